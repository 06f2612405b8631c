"""asyncio layer over quotegate.

    async with MdClient() as md:
        await md.connect("tcp://127.0.0.1:17002")
        await md.login("0001", "10001", "123456")
        with md.quotes() as quotes:
            await md.subscribe(["cu2409", "rb2410"])
            async for snapshot in quotes: ...

Subscription replies carry no request id of the caller's, so ``subscribe`` and ``unsubscribe`` wait
for one reply per instrument code. Codes longer than the 15 characters a request carries raise
ValueError before anything is sent.
"""
from . import CZantuVextLoginRequest, CZantuVextLogoutRecord, CZantuVextMdApi, CZantuVextMdSpi
from ._aiocore import (DEFAULT_TIMEOUT, Client, ConnectTimeout, Reply, ReplyError, RequestError, Stream,
                       WaitTimeout)

__all__ = ["MdClient", "Reply", "ReplyError", "RequestError", "Stream", "WaitTimeout",
           "ConnectTimeout", "DEFAULT_TIMEOUT"]


class MdClient(Client):
    def __init__(self, loop=None):
        super().__init__(CZantuVextMdApi.CreateVextMdApi(), CZantuVextMdSpi, loop)

    async def login(self, broker, user, password, timeout=DEFAULT_TIMEOUT):
        request = CZantuVextLoginRequest(BrokerCode=broker, UserCode=user, LoginPassword=password)
        (reply,) = await self.request("SubmitLogin", request, timeout)
        return reply

    async def logout(self, timeout=DEFAULT_TIMEOUT):
        return await self.request("SubmitLogout", CZantuVextLogoutRecord(), timeout)

    def quotes(self):
        return self.stream("OnMarketSnapshot")

    async def subscribe(self, codes, timeout=DEFAULT_TIMEOUT):
        """Subscribes and returns {code: status} once every code has its reply; a code the front
        refused (an unknown instrument) has a status with a non-zero ErrorCode, the others ErrorCode 0
        (or None). WaitTimeout names the codes still without a reply after `timeout` seconds."""
        return await self._per_code("SubscribeQuotes", "OnSubscribeReply", codes, timeout)

    async def unsubscribe(self, codes, timeout=DEFAULT_TIMEOUT):
        """As subscribe, for OnUnsubscribeReply."""
        return await self._per_code("UnsubscribeQuotes", "OnUnsubscribeReply", codes, timeout)

    async def _per_code(self, operation, callback, codes, timeout):
        codes = list(codes)
        statuses = {}
        with self.stream(callback) as replies:
            self.call(operation, codes)
            deadline = None if timeout is None else self.loop.time() + timeout
            while len(statuses) < len(set(codes)):
                left = None if deadline is None else max(0.0, deadline - self.loop.time())
                try:
                    reply = await replies.next(left)
                except WaitTimeout:
                    missing = [c for c in codes if c not in statuses]
                    raise WaitTimeout("%s: no %s for %s within %g s"
                                      % (operation, callback, ", ".join(missing), timeout)) from None
                if reply.record is not None and reply.record.InstrumentCode in codes:
                    statuses[reply.record.InstrumentCode] = reply.status
        return statuses
