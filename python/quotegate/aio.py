"""asyncio layer over quotegate.

    async with MdClient() as md:
        await md.connect("tcp://127.0.0.1:17002")
        await md.login("0001", "10001", "123456")
        with md.quotes() as quotes:
            await md.subscribe(["cu2409", "rb2410"])
            async for snapshot in quotes: ...

Subscription replies carry no request id of the caller's, so ``subscribe`` and ``unsubscribe`` wait
for one reply per instrument code.
"""
from . import CZantuVextLoginRequest, CZantuVextLogoutRecord, CZantuVextMdApi, CZantuVextMdSpi
from ._aiocore import Client, Reply, ReplyError, RequestError, Stream

__all__ = ["MdClient", "Reply", "ReplyError", "RequestError", "Stream"]


class MdClient(Client):
    def __init__(self, loop=None):
        super().__init__(CZantuVextMdApi.CreateVextMdApi(), CZantuVextMdSpi, loop)

    async def login(self, broker, user, password):
        request = CZantuVextLoginRequest(BrokerCode=broker, UserCode=user, LoginPassword=password)
        (reply,) = await self.request("SubmitLogin", request)
        return reply

    async def logout(self):
        return await self.request("SubmitLogout", CZantuVextLogoutRecord())

    def quotes(self):
        return self.stream("OnMarketSnapshot")

    async def subscribe(self, codes):
        """Subscribes and returns the status of each code once every code has its reply."""
        return await self._per_code("SubscribeQuotes", "OnSubscribeReply", codes)

    async def unsubscribe(self, codes):
        return await self._per_code("UnsubscribeQuotes", "OnUnsubscribeReply", codes)

    async def _per_code(self, operation, callback, codes):
        codes = list(codes)
        statuses = {}
        with self.stream(callback) as replies:
            self.call(operation, codes)
            while len(statuses) < len(set(codes)):
                reply = await replies.next()
                if reply.record is not None and reply.record.InstrumentCode in codes:
                    statuses[reply.record.InstrumentCode] = reply.status
        failed = [s for s in statuses.values() if s is not None and s.ErrorCode != 0]
        if failed:
            raise ReplyError(failed[0], list(statuses))
        return statuses
