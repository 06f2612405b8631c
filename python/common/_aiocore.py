"""The asyncio core shared by ordergate.aio and quotegate.aio (copied into each package).

Callbacks arrive on the library's threads. Each one is put in an inbox and handed to the event loop
with ``loop.call_soon_threadsafe`` (once per batch: a callback that finds a hand-over pending only
appends). On the loop, a reply is matched to the request that is waiting for it by request id and its
records are gathered until the last one; every other callback goes to the streams that listen to it.

Every awaitable takes ``timeout`` (seconds, default ``DEFAULT_TIMEOUT``; None waits for ever) and
raises ``WaitTimeout`` naming what it waited for, ``ConnectTimeout`` for ``connect``.
"""
import asyncio
import collections
import itertools
import socket

# Seconds an awaitable waits unless told otherwise: a reply of simfront or of a live front comes in
# milliseconds, so this only ends waits that would otherwise never end.
DEFAULT_TIMEOUT = 10.0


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


class WaitTimeout(asyncio.TimeoutError):
    """An awaitable ran out of time; the message says what it waited for."""


class ConnectTimeout(WaitTimeout):
    """No front connected in time; ``fronts`` were tried, ``reason`` is what the last one said."""

    def __init__(self, message, fronts, reason):
        super().__init__(message)
        self.fronts = fronts
        self.reason = reason


def split_front(front):
    """(host, port) of "tcp://host:port" or "host:port", as the libraries read it; ValueError for an
    address they would never connect to."""
    entry = front.split("://", 1)[1] if "://" in front else front
    host, colon, port = entry.partition(":")
    port = port.strip()
    if not colon or not port.isdigit() or not 1 <= int(port) <= 65535:
        raise ValueError("front %r is not host:port with a port from 1 to 65535" % (front,))
    return host, int(port)


def _probe(front):
    """Why a front did not connect, as far as a plain TCP connection can tell."""
    host, port = split_front(front)
    try:
        with socket.create_connection((host, port), timeout=1.0):
            return "%s accepts TCP connections but sent nothing the library took as a front" % front
    except OSError as error:
        return "%s: %s" % (front, error.strerror or error)


async def _within(awaitable, timeout, what):
    try:
        return await asyncio.wait_for(awaitable, timeout)
    except asyncio.TimeoutError:
        raise WaitTimeout("%s: nothing within %g s" % (what, timeout)) from None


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

    async def next(self, timeout=DEFAULT_TIMEOUT):
        """The next item, waiting at most `timeout` seconds (WaitTimeout; None: for ever)."""
        return await _within(self.__anext__(), timeout, "the next of " + ", ".join(self._names))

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

    async def request(self, operation, record=None, timeout=DEFAULT_TIMEOUT):
        """Sends `operation(record, requestId)` and returns the records of its reply (gathered until the
        last callback, null records left out); raises ReplyError when the status says so and WaitTimeout
        when no last reply came within `timeout` seconds."""
        requestId = self.next_id()
        future = self.loop.create_future()
        self._pending[requestId] = [future, [], None]
        try:
            self.call(operation, record, requestId)
        except BaseException:
            del self._pending[requestId]
            raise
        try:
            return await _within(future, timeout, "the reply to %s (request %d)" % (operation, requestId))
        finally:
            self._pending.pop(requestId, None)

    async def connect(self, *fronts, timeout=DEFAULT_TIMEOUT):
        """Registers the fronts, starts the object and waits for OnConnected. ValueError without a
        usable front; ConnectTimeout, naming the fronts tried and the last one's reason, when none
        connected within `timeout` seconds."""
        if not fronts:
            raise ValueError("connect() needs at least one front, e.g. 'tcp://127.0.0.1:17001'")
        for front in fronts:
            split_front(front)
        with self.stream("OnConnected") as connected:
            for front in fronts:
                self.api.AddFront(front)
            self.api.Init()
            try:
                await connected.next(timeout)
            except WaitTimeout:
                reason = await self.loop.run_in_executor(None, _probe, fronts[-1])
                raise ConnectTimeout("no front connected within %g s; tried %s; last: %s"
                                     % (timeout, ", ".join(fronts), reason), list(fronts), reason) from None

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
