"""The trading library ordergate for Python.

Names mirror the C++ interface: ``CZantuVextTraderApi.CreateVextTraderApi()``, every operation under
its C++ name with its parameters in order, ``CZantuVextTraderSpi`` to subclass (call
``super().__init__()``), and every public record as a class with the C++ member names. The asyncio
layer is ``ordergate.aio``.
"""
from ._ordergate import *  # noqa: F401,F403
from ._ordergate import CZantuVextTraderApi, CZantuVextTraderSpi  # noqa: F401
from ._codes import ZantuVextCode  # noqa: F401
