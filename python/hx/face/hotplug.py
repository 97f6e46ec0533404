"""Hot-plug: ``hx.watch()`` tells when boards are connected and removed.

From a plain loop (Ctrl-C ends the wait)::

    with hx.watch() as watcher:
        for event in watcher.events(timeout=5):    # ends after 5 seconds without an event
            print(event.serial, "connected" if event.connected else "removed")

From a coroutine, with no thread and no polling (``async with`` gives an ``hx.AsyncWatcher``)::

    async with hx.watch() as watcher:
        async for event in watcher:
            ...
        event = await watcher.get(timeout=2)       # or None after 2 seconds without one

The library queues the changes and signals them on a file descriptor; the events are taken from
its queue one at a time on the caller's thread (by ``events`` and ``get``, or by the running event
loop's reader), in the order they happened, each exactly once. A wait that is cancelled or times
out loses nothing: an event taken meanwhile waits for the next call. Closing a watcher ends every
wait on it, in any thread, quietly: ``events()`` and ``async for`` stop, ``get()`` gives None.
"""

import collections
import logging
import math
import os
import select
import threading
import time
from typing import TYPE_CHECKING, Any, AsyncIterator, Deque, Iterator, List, NamedTuple, Optional, Set

from .._native import callback_descriptor as _callback_descriptor
from ..compat import CallbackInfo, DrovelEmulateTestDeviceConnection, DrovelManager
from .args import text
from .enums import Status
from .errors import failure
from .realms import library_devices, library_realm, provider

if TYPE_CHECKING:  # asyncio is imported when a coroutine first waits, not with hx
    import asyncio

__all__ = ["watch", "Watcher", "AsyncWatcher", "Event", "emulate_connection"]

logger = logging.getLogger("hx")


class Event(NamedTuple):
    """A board was connected (``connected`` True) or removed."""

    serial: str
    """The board's serial number."""
    connected: bool
    """True when the board was connected, False when it was removed."""


class _Manager(DrovelManager):
    # Called by the library's monitor loop, on the thread that takes events, one event per loop.
    def __init__(self, realm: str, queue: Deque[Event]) -> None:
        super().__init__(realm)
        self.queue = queue

    def OnDeviceAdded(self, serial: str) -> None:
        self.queue.append(Event(serial, True))
        self.ExitMonitorLoop(0)

    def OnDeviceRemoved(self, serial: str) -> None:
        self.queue.append(Event(serial, False))
        self.ExitMonitorLoop(0)


# The longest a wait on the main thread sleeps between looks at the signals Python has caught.
_SIGNAL_SLICE = 0.25


class EventSource:
    """Where a watcher's events come from during one run of watching, from its start to its
    close: ``fd`` is readable while events wait to be taken, ``take()`` moves them into the
    watcher's queue, and ``stop()`` ends the run and makes ``wake``, a pipe of its own, readable
    to end every wait.

    Each wait holds the source while it selects on (or has the event loop watch) its descriptors,
    and they close when the last holder lets go, so a close in another thread never closes a
    descriptor under a wait. A subclass gives ``fd``, ``take`` and what stopping does
    (``_stopping``)."""

    fd: int

    def __init__(self) -> None:
        self.wake, self._woken = os.pipe()
        self.stopped = False

    def take(self) -> None:
        """Moves the events that ``fd`` signals into the watcher's queue; after a stop, nothing."""
        raise NotImplementedError

    def ready(self, timeout: Optional[float]) -> bool:
        """Waits until ``fd`` signals an event (True), or a stop or ``timeout`` seconds (False);
        Ctrl-C ends it."""
        if threading.current_thread() is not threading.main_thread():
            readable, _, _ = select.select([self.fd, self.wake], [], [], timeout)
            return self.fd in readable and not self.stopped
        # On the main thread, where Python runs its signal handlers, the wait goes in slices: a
        # Ctrl-C that lands after the interpreter's last look at its signals but before select()
        # starts interrupts no system call, and would otherwise wait for the next event.
        deadline = None if timeout is None else time.monotonic() + timeout
        while True:
            left = _SIGNAL_SLICE if deadline is None else min(_SIGNAL_SLICE, max(0.0, deadline - time.monotonic()))
            readable, _, _ = select.select([self.fd, self.wake], [], [], left)
            if readable or (deadline is not None and time.monotonic() >= deadline):
                return self.fd in readable and not self.stopped

    def stop(self) -> None:
        """Ends the run: no event is taken from now on and every wait ends."""
        if self.stopped:
            return
        self.stopped = True
        self._stopping()
        os.write(self._woken, b"!")  # readable from now on

    def _stopping(self) -> None:
        """What stopping does at the source (the library's manager stops monitoring)."""

    def __del__(self) -> None:
        for fd in (getattr(self, "wake", -1), getattr(self, "_woken", -1)):
            if fd >= 0:
                os.close(fd)


class _Session(EventSource):
    """The library's monitoring for one run: its manager, its callback record and its event
    descriptor (which the library closes when the manager goes)."""

    def __init__(self, realm: str, queue: Deque[Event]) -> None:
        super().__init__()
        self.manager = _Manager(realm, queue)
        self.info = CallbackInfo()
        try:
            self.manager.StartMonitoring(self.info)
        except RuntimeError as error:
            raise failure("StartMonitoring", Status.FAILED, message=str(error)) from None
        self.fd = _callback_descriptor(self.info)
        self.taking = threading.Lock()  # one monitor loop at a time

    def take(self) -> None:
        with self.taking:
            if self.stopped:
                return
            # the override ends the loop after one event; with nothing queued it returns after 1 ms
            result = self.manager.EnterMonitorLoop(self.info, 1)
            if result not in (0, Status.TIMEOUT) and not self.stopped:
                raise failure("EnterMonitorLoop", result)

    def _stopping(self) -> None:
        try:
            self.manager.StopMonitoring()
        except RuntimeError:
            pass


def _seconds(timeout: Optional[float], function: str) -> Optional[float]:
    """A wait's ``timeout`` in seconds (None: no limit), checked."""
    if timeout is None:
        return None
    if isinstance(timeout, bool) or not hasattr(type(timeout), "__float__") and not hasattr(type(timeout), "__index__"):
        raise TypeError("%s(): timeout must be a number of seconds or None, not %s" % (function, type(timeout).__name__))
    seconds = float(timeout)
    if not seconds >= 0:
        raise ValueError("%s(): timeout must be 0 seconds or more (None: no limit), not %r" % (function, timeout))
    if seconds == math.inf:
        return None
    if seconds > threading.TIMEOUT_MAX:  # as a lock's wait refuses it
        raise OverflowError("%s(): timeout is too large: at most %d seconds (None or inf: no limit)"
                            % (function, threading.TIMEOUT_MAX))
    return seconds


class Watcher:
    """Watches the boards of a realm from ``start`` (or entering it as a context) to ``close``.

    ``events(timeout)`` yields the events as they come, ``get(timeout)`` gives the next one and
    ``get_nowait()`` one already signalled; ``async with`` gives the same watcher for coroutines
    (``hx.AsyncWatcher``). Boards present when watching starts are not reported. Any thread may
    wait on a watcher and any thread may close it: the waits end quietly. Waiting on a watcher
    that is closed already raises ValueError.
    """

    def __init__(self, realm: Optional[str] = None) -> None:
        """A watcher of ``realm`` (None: every realm), not started yet."""
        self._queue: Deque[Event] = collections.deque()
        self._realm = library_realm(realm, "watch")
        library_devices(self._realm, "watch")  # an unknown realm is refused here, with the library's text
        self._session: Optional[EventSource] = None
        self._closed = False
        self._starting = threading.Lock()
        self._async: Optional[AsyncWatcher] = None

    # --- life ----------------------------------------------------------------------------------
    def start(self) -> "Watcher":
        """Starts watching (entering the watcher as a context does it too); the watcher itself."""
        self._started("start")
        return self

    def _started(self, function: str) -> EventSource:
        """The source of this run of watching, started on first use; ValueError once closed."""
        with self._starting:
            if self._closed:
                raise ValueError("%s(): the watcher is closed" % function)
            if self._session is None:
                self._session = _Session(self._realm, self._queue)
                logger.debug("watching boards (event descriptor %d)", self._session.fd)
            return self._session

    def close(self) -> None:
        """Stops watching; events not yet taken are dropped, and every wait on the watcher ends.
        A closed watcher cannot restart."""
        with self._starting:
            self._closed = True
            session, self._session = self._session, None
        if session is not None:
            session.stop()
            logger.debug("stopped watching boards")
        self._queue.clear()

    def __enter__(self) -> "Watcher":
        """Starts watching; the watcher itself."""
        return self.start()

    def __exit__(self, *exc_info: object) -> None:
        """Closes the watcher."""
        self.close()

    async def __aenter__(self) -> "AsyncWatcher":
        """Starts watching; the watcher as coroutines use it (``hx.AsyncWatcher``)."""
        self.start()
        return self._asynchronous()

    async def __aexit__(self, *exc_info: object) -> None:
        """Closes the watcher."""
        self.close()

    @property
    def closed(self) -> bool:
        """True once ``close`` ran (or the ``with`` block ended)."""
        return self._closed

    # --- taking events -------------------------------------------------------------------------
    def _pop(self) -> Optional[Event]:
        """The next event taken from the library, or None; nothing once closed."""
        try:
            return None if self._closed else self._queue.popleft()
        except IndexError:
            return None

    def events(self, timeout: Optional[float] = None) -> Iterator[Event]:
        """Yields the events in order; ends after ``timeout`` seconds without one (None: never)
        and when the watcher is closed.

        The wait is in ``select``, so Ctrl-C (KeyboardInterrupt) ends it at once.
        """
        seconds = _seconds(timeout, "events")
        session = self._started("events")
        deadline = None if seconds is None else time.monotonic() + seconds
        while True:
            event = self._pop()
            if event is not None:
                yield event
                deadline = None if seconds is None else time.monotonic() + seconds
                continue
            left = None if deadline is None else max(0.0, deadline - time.monotonic())
            if self._closed or not session.ready(left):
                return
            session.take()

    def get(self, timeout: Optional[float] = None) -> Optional[Event]:
        """The next event; None when ``timeout`` seconds pass without one or the watcher is closed
        meanwhile."""
        for event in self.events(timeout):
            return event
        return None

    def get_nowait(self) -> Optional[Event]:
        """The next event if one has happened, else None, without waiting."""
        event = self._pop()
        if event is None:
            session = self._started("get_nowait")
            if session.ready(0):
                session.take()
                event = self._pop()
        return event

    # --- asyncio -------------------------------------------------------------------------------
    def _asynchronous(self) -> "AsyncWatcher":
        if self._async is None:
            self._async = AsyncWatcher(self)
        return self._async

    def __aiter__(self) -> "AsyncWatcher":
        """The events as an async iterator (``async for event in watcher``), the watcher started."""
        self.start()
        return self._asynchronous()

    def __repr__(self) -> str:
        return "<hx.Watcher %s>" % ("closed" if self._closed else "watching" if self._session else "not started")


class AsyncWatcher:
    """A watcher as coroutines use it, what ``async with hx.watch() as watcher`` gives.

    ``await watcher.get(timeout)`` gives the next event (None after ``timeout`` seconds without
    one, or when the watcher is closed meanwhile), ``get_nowait()`` one already signalled, and
    ``async for event in watcher`` every event until the watcher is closed. Waiting on a watcher
    that is closed already raises ValueError. The wait is on the library's event
    descriptor, through the running loop's reader: no thread and no polling. A wait cancelled
    (``asyncio.wait_for``, a task's cancel) leaves the watcher as it was and loses no event.
    """

    def __init__(self, watcher: Watcher) -> None:
        """The coroutines' view of ``watcher``; ``async with`` makes it."""
        self._watcher = watcher
        self._waiting: "Set[asyncio.Future[None]]" = set()
        self._loop: "Optional[asyncio.AbstractEventLoop]" = None
        self._session: Optional[EventSource] = None

    @property
    def watcher(self) -> Watcher:
        """The watcher underneath (``events`` and ``get`` for threads)."""
        return self._watcher

    @property
    def closed(self) -> bool:
        """True once the watcher is closed."""
        return self._watcher.closed

    def close(self) -> None:
        """Closes the watcher; every wait on it ends."""
        self._watcher.close()

    def get_nowait(self) -> Optional[Event]:
        """The next event if one has happened, else None, without waiting."""
        return self._watcher.get_nowait()

    async def get(self, timeout: Optional[float] = None) -> Optional[Event]:
        """The next event; None when ``timeout`` seconds pass without one (None: no limit) or the
        watcher is closed meanwhile."""
        import asyncio

        seconds = _seconds(timeout, "get")
        watcher = self._watcher
        session = watcher._started("get")
        loop = asyncio.get_running_loop()
        deadline = None if seconds is None else loop.time() + seconds
        while True:
            event = watcher._pop()
            if event is not None or watcher.closed or session.stopped:
                return event
            left = None if deadline is None else deadline - loop.time()
            if left is not None and left <= 0:
                return None
            await self._signalled(session, loop, left)

    async def _signalled(self, session: EventSource, loop: "asyncio.AbstractEventLoop", timeout: Optional[float]) -> None:
        """Waits until the library's reader took an event, the watcher stopped, or ``timeout``."""
        import asyncio

        if self._waiting and (self._loop is not loop or self._session is not session):
            raise RuntimeError("get(): the watcher is waited on in another event loop")
        waiter: "asyncio.Future[None]" = loop.create_future()
        if not self._waiting:
            self._loop, self._session = loop, session
            loop.add_reader(session.fd, self._on_readable)
            loop.add_reader(session.wake, self._on_readable)
        self._waiting.add(waiter)
        try:
            await asyncio.wait({waiter}, timeout=timeout)
            if waiter.done() and not waiter.cancelled() and waiter.exception() is not None:
                raise waiter.exception()  # type: ignore[misc]
        finally:
            self._waiting.discard(waiter)
            if not waiter.done():
                waiter.cancel()
            if not self._waiting:
                loop.remove_reader(session.fd)
                loop.remove_reader(session.wake)
                self._loop = self._session = None

    def _on_readable(self) -> None:
        # the loop's reader: take the event the library signals, then wake every waiting coroutine
        session = self._session
        if session is None:
            return
        error: Optional[BaseException] = None
        try:
            session.take()
        except Exception as failed:  # raised in the coroutines that wait, not in the loop
            error = failed
        if not (error or self._watcher._queue or session.stopped):
            return
        waiting: List[Any] = [w for w in self._waiting if not w.done()]
        for waiter in waiting:
            if error is not None:
                waiter.set_exception(error)
            else:
                waiter.set_result(None)

    def __aiter__(self) -> "AsyncWatcher":
        """The watcher itself: ``async for event in watcher``."""
        return self

    async def __anext__(self) -> Event:
        """The next event; StopAsyncIteration once the watcher is closed."""
        event = await self.get()
        if event is None:
            raise StopAsyncIteration
        return event

    async def __aenter__(self) -> "AsyncWatcher":
        """The watcher itself, started."""
        self._watcher.start()
        return self

    async def __aexit__(self, *exc_info: object) -> None:
        """Closes the watcher."""
        self.close()

    def __repr__(self) -> str:
        return "<hx.AsyncWatcher of %r>" % self._watcher


def emulate_connection(serial: str, connected: bool = True) -> None:
    """Connects (or removes, ``connected=False``) an emulated test board; every watcher is told.

    Raises ``hx.Error`` when the library refuses (a board of that serial is already there, or
    none is to remove).
    """
    serial = text(serial, "serial", "emulate_connection")
    status = DrovelEmulateTestDeviceConnection(serial, bool(connected))
    if status != 0:
        raise failure("EmulateTestDeviceConnection", status,
                      message="cannot %s test board %r" % ("connect" if connected else "remove", serial))


def watch(realm: Optional[str] = None) -> Watcher:
    """A watcher of the boards of a realm (all by default); start it with ``with`` or ``async with``."""
    served = provider(realm, "watch")
    if served is not None:
        watcher: Watcher = served.watch(text(realm, "realm", "watch"))
        return watcher
    return Watcher(realm)


for _cls in (Watcher, AsyncWatcher, Event):
    _cls.__module__ = "hx"
del _cls
