"""Connection monitoring: what one delivery costs on a thread of the library (a manager started
without a callback record) against one inside the monitor loop on the caller's thread (record
mode), where the thread already has its Python state. The goal: within 2x of the loop's cost.

The goal's case measures delivery alone on both sides: the events are queued first (on the
library's thread, its first delivery waits until they all are), then the clock runs while they
are delivered: the library's queue, the trampoline, the interpreter lock, the Python override;
only the delivering thread differs. A second line, without a goal, times events emulated while
they are delivered, where the emulating thread and the library's thread also hand the
interpreter lock to each other for every event.
"""

import threading
import time

import _hx
from hx.compat import CallbackInfo, DrovelEmulateTestDeviceConnection, DrovelManager

EVENTS = 4000  # per run: EVENTS / 2 boards plugged in and pulled out again
RUNS = 5


class Counter(DrovelManager):
    def __init__(self, expected, gate=None):
        super().__init__("test")
        self.count, self.expected, self.done, self.gate = 0, expected, threading.Event(), gate

    def OnDeviceAdded(self, serial):
        self._one()

    def OnDeviceRemoved(self, serial):
        self._one()

    def _one(self):
        if self.gate is not None:  # the first delivery waits until every event is queued
            self.gate.wait()
            self.gate = None
        self.count += 1
        if self.count == self.expected:
            self.done.set()
            self.ExitMonitorLoop(0)


def emulate_all():
    for i in range(EVENTS // 2):
        serial = "BENCH%d" % (i % 64)
        DrovelEmulateTestDeviceConnection(serial, True)
        DrovelEmulateTestDeviceConnection(serial, False)


def on_library_thread(backlog=False):
    """Seconds per event delivered on the library's thread; with backlog, the events are all
    queued before the clock starts (the first delivery waits at a gate until then)."""
    gate = threading.Event() if backlog else None
    manager = Counter(EVENTS + backlog, gate)
    manager.StartMonitoring()
    if backlog:
        DrovelEmulateTestDeviceConnection("BENCHFIRST", True)  # its delivery waits at the gate
        emulate_all()
    started = time.perf_counter()
    if backlog:
        gate.set()
    else:
        emulate_all()
    manager.done.wait(60)
    elapsed = time.perf_counter() - started
    manager.StopMonitoring()
    if backlog:
        DrovelEmulateTestDeviceConnection("BENCHFIRST", False)
    assert manager.count == EVENTS + backlog, manager.count
    return elapsed / EVENTS


def in_monitor_loop(backlog=False):
    """Seconds per event delivered inside the monitor loop; with backlog, the events are all
    queued before the clock starts."""
    manager = Counter(EVENTS)
    info = CallbackInfo()
    manager.StartMonitoring(info)
    if backlog:
        emulate_all()
    started = time.perf_counter()
    if not backlog:
        emulate_all()
    manager.EnterMonitorLoop(info, 60000)
    elapsed = time.perf_counter() - started
    manager.StopMonitoring()
    assert manager.count == EVENTS, manager.count
    return elapsed / EVENTS


def cases():
    on_library_thread(), in_monitor_loop()  # warm up: threads, caches
    backlog = min(on_library_thread(backlog=True) for _ in range(RUNS))
    backlog_loop = min(in_monitor_loop(backlog=True) for _ in range(RUNS))
    thread = min(on_library_thread() for _ in range(RUNS))
    loop = min(in_monitor_loop() for _ in range(RUNS))
    return [("one delivery on the library's thread vs inside the monitor loop", backlog, backlog_loop, 2.0,
             "per event, delivering %d queued events; best of %d runs" % (EVENTS, RUNS)),
            ("emulated while delivered: library's thread vs monitor loop", thread, loop, None,
             "per event, emulation and delivery; the two threads hand the lock over for each event")]


if __name__ == "__main__":
    for name, ours, peer, goal, note in cases():
        goal = "no goal" if goal is None else "goal <= %s" % goal
        print("%s: %.2f us vs %.2f us, ratio %.2f (%s); %s" % (name, ours * 1e6, peer * 1e6, ours / peer, goal, note))
