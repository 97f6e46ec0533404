"""Hot-plug: ``hx.watch()`` tells when boards are connected and removed.

    with hx.watch() as watcher:
        for event in watcher.events(timeout=5):    # Ctrl-C ends the wait
            print(event.serial, "connected" if event.connected else "removed")

    async with hx.watch() as watcher:              # in a coroutine: no thread, no polling
        async for event in watcher:
            ...

The library queues the changes and signals them on a file descriptor; the events are taken from
its queue one at a time on the caller's thread (by ``events`` or by the running event loop's
reader), in the order they happened, each exactly once.
"""

import asyncio
import collections
import logging
import select
from typing import AsyncIterator, Deque, Iterator, NamedTuple, Optional

from .._native import callback_descriptor as _callback_descriptor
from ..compat import CallbackInfo, DrovelEmulateTestDeviceConnection, DrovelManager
from .args import text
from .enums import Status
from .errors import failure
from .realms import library_devices, provider

__all__ = ["watch", "Watcher", "Event", "emulate_connection"]

logger = logging.getLogger("hx")


class Event(NamedTuple):
    """A board was connected (``connected`` True) or removed."""

    serial: str
    connected: bool


class _Manager(DrovelManager):
    # Called by the library's monitor loop, on the watcher's thread, one event per loop.
    def __init__(self, realm: str, queue: Deque[Event]) -> None:
        super().__init__(realm)
        self.queue = queue

    def OnDeviceAdded(self, serial: str) -> None:
        self.queue.append(Event(serial, True))
        self.ExitMonitorLoop(0)

    def OnDeviceRemoved(self, serial: str) -> None:
        self.queue.append(Event(serial, False))
        self.ExitMonitorLoop(0)


class Watcher:
    """Watches the boards of a realm from ``start`` (or entering it as a context) to ``close``.

    ``events(timeout)`` yields the events as they come; ``async for`` does the same in a
    coroutine. Boards present when watching starts are not reported.
    """

    def __init__(self, realm: Optional[str] = None) -> None:
        self._queue: Deque[Event] = collections.deque()
        realm = "" if realm is None else text(realm, "realm", "watch")
        library_devices(realm, "watch")  # an unknown realm is refused here, with the library's text
        self._manager: Optional[_Manager] = _Manager(realm, self._queue)
        self._info = CallbackInfo()
        self._fd = -1
        self._waiter: "Optional[asyncio.Future[None]]" = None
        self._loop: Optional[asyncio.AbstractEventLoop] = None

    # --- life ----------------------------------------------------------------------------------
    def start(self) -> "Watcher":
        """Starts watching (entering the watcher as a context does it too)."""
        if self._fd < 0:
            manager = self._live()
            try:
                manager.StartMonitoring(self._info)
            except RuntimeError as error:
                raise failure("StartMonitoring", Status.Failed, message=str(error)) from None
            self._fd = _callback_descriptor(self._info)
            logger.debug("watching boards (event descriptor %d)", self._fd)
        return self

    def close(self) -> None:
        """Stops watching; events not yet taken are dropped."""
        self._stop_reader()
        if self._manager is not None:
            if self._fd >= 0:
                try:
                    self._manager.StopMonitoring()
                except RuntimeError:
                    pass
            self._manager = None
            logger.debug("stopped watching boards")
        self._fd = -1
        if self._waiter is not None and not self._waiter.done():
            self._waiter.set_result(None)

    def __enter__(self) -> "Watcher":
        return self.start()

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    async def __aenter__(self) -> "Watcher":
        return self.start()

    async def __aexit__(self, *exc_info: object) -> None:
        self.close()

    @property
    def closed(self) -> bool:
        """True once ``close`` ran (or the ``with`` block ended); a closed watcher cannot restart."""
        return self._manager is None

    def _live(self) -> _Manager:
        if self._manager is None:
            raise ValueError("the watcher is closed")
        return self._manager

    # --- taking events -------------------------------------------------------------------------
    def _take(self) -> None:
        """Delivers the next event the library has queued (called while the descriptor is readable)."""
        manager = self._live()
        # the override ends the loop after one event; with nothing queued it returns at once
        result = manager.EnterMonitorLoop(self._info, 1)
        if result not in (0, Status.Timeout):
            raise failure("EnterMonitorLoop", result)

    def _taken(self) -> Iterator[Event]:
        """Hands out the events taken from the library so far, in order."""
        while self._queue:
            yield self._queue.popleft()

    def _ready(self, timeout: Optional[float]) -> bool:
        readable, _, _ = select.select([self._fd], [], [], timeout)
        return bool(readable)

    def events(self, timeout: Optional[float] = None) -> Iterator[Event]:
        """Yields the events in order; ends after ``timeout`` seconds without one (None: never).

        The wait is in ``select``, so Ctrl-C (KeyboardInterrupt) ends it at once.
        """
        self.start()
        while True:
            yield from self._taken()
            if self.closed or not self._ready(timeout):
                return
            self._take()

    def get(self, timeout: Optional[float] = None) -> Optional[Event]:
        """The next event, or None when ``timeout`` seconds pass without one."""
        for event in self.events(timeout):
            return event
        return None

    # --- asyncio -------------------------------------------------------------------------------
    def __aiter__(self) -> AsyncIterator[Event]:
        return self._async_events()

    async def _async_events(self) -> AsyncIterator[Event]:
        self.start()
        while True:
            for event in self._taken():
                yield event
            if self.closed:
                return
            await self._wait_readable()

    async def _wait_readable(self) -> None:
        loop = asyncio.get_running_loop()
        waiter = loop.create_future()
        self._waiter, self._loop = waiter, loop
        loop.add_reader(self._fd, self._on_readable)
        try:
            await waiter
        finally:
            self._stop_reader()

    def _on_readable(self) -> None:
        waiter = self._waiter
        try:
            self._take()
        except BaseException as error:  # raised in the coroutine that waits, not in the loop
            self._stop_reader()
            if waiter is not None and not waiter.done():
                waiter.set_exception(error)
            return
        if self._queue and waiter is not None and not waiter.done():
            waiter.set_result(None)

    def _stop_reader(self) -> None:
        if self._loop is not None and self._fd >= 0:
            self._loop.remove_reader(self._fd)
        self._loop = None

    def __repr__(self) -> str:
        return "<hx.Watcher %s>" % ("closed" if self.closed else "watching" if self._fd >= 0 else "not started")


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


for _cls in (Watcher, Event):
    _cls.__module__ = "hx"
del _cls
