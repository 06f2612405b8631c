"""asyncio layer over ordergate.

    async with TraderClient() as trader:
        await trader.connect("tcp://127.0.0.1:17001")
        reply = await trader.login("0001", "10001", "123456")
        with trader.orders() as orders:
            trader.submit_order(CZantuVextInputOrder(...))
            async for order in orders: ...
        positions = await trader.request("QueryPositions", CZantuVextPositionQuery())

``request(operation, record)`` sends any query or request with a fresh request id and returns the
records of its reply. Orders and trades arrive through ``orders()`` and ``trades()``; rejected orders
and cancellations through ``rejections()`` (``Reply`` items with the echoed record and the status).
"""
from . import CZantuVextLoginRequest, CZantuVextLogoutRecord, CZantuVextTraderApi, CZantuVextTraderSpi
from ._aiocore import (DEFAULT_TIMEOUT, Client, ConnectTimeout, Reply, ReplyError, RequestError, Stream,
                       WaitTimeout)

__all__ = ["TraderClient", "Reply", "ReplyError", "RequestError", "Stream", "WaitTimeout",
           "ConnectTimeout", "DEFAULT_TIMEOUT"]


class TraderClient(Client):
    def __init__(self, loop=None):
        super().__init__(CZantuVextTraderApi.CreateVextTraderApi(), CZantuVextTraderSpi, loop)

    async def connect(self, *fronts, private_resume=2, public_resume=2, timeout=DEFAULT_TIMEOUT):
        """Resume modes: 0 from the start, 1 from the last notification received, 2 only new ones."""
        self.api.SetPrivateResumeMode(private_resume)
        self.api.SetPublicResumeMode(public_resume)
        await super().connect(*fronts, timeout=timeout)

    async def login(self, broker, user, password, timeout=DEFAULT_TIMEOUT):
        """The login reply record (ReplyError when refused)."""
        request = CZantuVextLoginRequest(BrokerCode=broker, UserCode=user, LoginPassword=password)
        (reply,) = await self.request("SubmitLogin", request, timeout)
        return reply

    async def logout(self, timeout=DEFAULT_TIMEOUT):
        return await self.request("SubmitLogout", CZantuVextLogoutRecord(), timeout)

    def submit_order(self, order):
        """Sends the order and returns its request id; no reply follows an accepted order."""
        requestId = self.next_id()
        self.call("SubmitOrder", order, requestId)
        return requestId

    def cancel_order(self, action):
        requestId = self.next_id()
        self.call("SubmitOrderCancel", action, requestId)
        return requestId

    def orders(self):
        return self.stream("OnOrderUpdate")

    def trades(self):
        return self.stream("OnTradeUpdate")

    def rejections(self):
        return self.stream("OnOrderInsertReply", "OnOrderCancelReply")
