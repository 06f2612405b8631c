"""The asyncio core shared by ordergate.aio and quotegate.aio (copied into each package).

Callbacks arrive on the library's threads. Each one is put in an inbox and handed to the event loop
with ``loop.call_soon_threadsafe`` (once per batch: a callback that finds a hand-over pending only
appends). On the loop, a reply is matched to the request that is waiting for it by request id and its
records are gathered until the last one; every other callback goes to the streams that listen to it.
"""
import asyncio
import collections
import itertools


class RequestError(Exception):
    """An operation returned non-zero: -1 not connected (or not started), -3 not offered."""

    def __init__(self, operation, result):
        super().__init__("%s returned %d" % (operation, result))
        self.operation = operation
        self.result = result


class ReplyError(Exception):
    """The server answered a request with a non-zero ErrorCode."""

    def __init__(self, status, records):
        super().__init__("%d %s" % (status.ErrorCode, status.ErrorText))
        self.status = status
        self.records = records


# A reply callback that no request is waiting for, as a stream hands it out.
Reply = collections.namedtuple("Reply", "callback record status requestId isLast")

_END = object()


class Stream:
    """``async for`` over the callbacks of some names, from the moment the stream is made until
    ``close()`` (or the client's close). Push callbacks (orders, trades, quotes) give their record,
    events (OnConnected, OnDisconnected) the tuple of their arguments, replies a ``Reply``."""

    def __init__(self, client, names):
        self._client = client
        self._names = names
        self._queue = asyncio.Queue()
        for name in names:
            client._streams.setdefault(name, set()).add(self)

    def __aiter__(self):
        return self

    async def __anext__(self):
        item = await self._queue.get()
        if item is _END:
            self._queue.put_nowait(_END)  # ended for good
            raise StopAsyncIteration
        return item

    async def next(self, timeout=None):
        """The next item, waiting at most `timeout` seconds (asyncio.TimeoutError)."""
        return await asyncio.wait_for(self.__anext__(), timeout)

    def close(self):
        for name in self._names:
            self._client._streams.get(name, set()).discard(self)
        self._queue.put_nowait(_END)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def _spi_class(base, post):
    """A subclass of the callback class `base` that posts every callback to the loop."""

    def make(name, kind):
        if kind in ("REPLY", "REFUSED"):
            def callback(self, record, status, requestId, isLast):
                post((name, record, status, requestId, isLast))
        elif kind == "PUSH":
            def callback(self, record):
                post((name, record))
        else:
            def callback(self, *args):
                post((name, args))
        callback.__name__ = name
        return callback

    methods = {name: make(name, kind) for name, kind in base._callbacks.items()}
    return type("Aio" + base.__name__, (base,), methods)


class Client:
    """One API object driven from an event loop. Make it inside the loop (or pass `loop`)."""

    def __init__(self, api, spi_base, loop=None):
        self.api = api
        self.loop = loop or asyncio.get_running_loop()
        self._ids = itertools.count(1)
        self._pending = {}  # requestId -> [future, records, error status]
        self._streams = {}  # callback name -> set of Stream
        self._inbox = collections.deque()
        self._handover_pending = False
        self.spi = _spi_class(spi_base, self._post)()
        self.api.SetSpi(self.spi)

    # ---- library threads

    def _post(self, item):
        self._inbox.append(item)
        if not self._handover_pending:
            self._handover_pending = True
            try:
                self.loop.call_soon_threadsafe(self._drain)
            except RuntimeError:  # the loop is closed: nobody is listening any more
                self._inbox.clear()

    # ---- the loop

    def _drain(self):
        self._handover_pending = False
        while self._inbox:
            item = self._inbox.popleft()
            if len(item) == 5:
                self._reply(*item)
            else:
                self._publish(item[0], item[1])

    def _publish(self, name, item):
        for stream in tuple(self._streams.get(name, ())):
            stream._queue.put_nowait(item)

    def _reply(self, name, record, status, requestId, isLast):
        waiting = self._pending.get(requestId)
        if waiting is None:
            self._publish(name, Reply(name, record, status, requestId, isLast))
            return
        future, records, _ = waiting
        if record is not None:
            records.append(record)
        if status is not None and status.ErrorCode != 0:
            waiting[2] = status
        if isLast:
            del self._pending[requestId]
            if future.done():
                return
            if waiting[2] is not None:
                future.set_exception(ReplyError(waiting[2], records))
            else:
                future.set_result(records)

    def next_id(self):
        return next(self._ids)

    def stream(self, *names):
        """A Stream over the callbacks of these names."""
        return Stream(self, names)

    def call(self, operation, *args):
        """Calls an operation that has no reply to wait for; raises RequestError unless it returns 0."""
        result = getattr(self.api, operation)(*args)
        if result not in (0, None):
            raise RequestError(operation, result)
        return result

    async def request(self, operation, record=None):
        """Sends `operation(record, requestId)` and returns the records of its reply (gathered until the
        last callback, null records left out); raises ReplyError when the status says so."""
        requestId = self.next_id()
        future = self.loop.create_future()
        self._pending[requestId] = [future, [], None]
        try:
            self.call(operation, record, requestId)
        except BaseException:
            del self._pending[requestId]
            raise
        return await future

    async def connect(self, *fronts):
        """Registers the fronts, starts the object and waits for OnConnected."""
        with self.stream("OnConnected") as connected:
            for front in fronts:
                self.api.AddFront(front)
            self.api.Init()
            await connected.next()

    def close(self):
        """Releases the API object; pending requests fail with asyncio.CancelledError, streams end."""
        self.api.Release()
        for future, _, _ in self._pending.values():
            future.cancel()
        self._pending.clear()
        for streams in list(self._streams.values()):
            for stream in list(streams):
                stream.close()

    async def __aenter__(self):
        return self

    async def __aexit__(self, *exc):
        self.close()
