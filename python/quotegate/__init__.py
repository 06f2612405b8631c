"""The market-data library quotegate for Python.

Names mirror the C++ interface: ``CZantuVextMdApi.CreateVextMdApi()``, every operation under its C++
name with its parameters in order (lists for the instrument codes), ``CZantuVextMdSpi`` to subclass
(call ``super().__init__()``), and every public record as a class with the C++ member names. The
asyncio layer is ``quotegate.aio``; ``quotegate.recording`` reads the recordings of quote_recorder.
"""
from ._quotegate import *  # noqa: F401,F403
from ._quotegate import CZantuVextMdApi, CZantuVextMdSpi  # noqa: F401
from ._codes import ZantuVextCode  # noqa: F401
