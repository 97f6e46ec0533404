"""Connection monitoring: what one delivery costs on a thread of the library (a manager started
without a callback record) against one inside the monitor loop on the caller's thread (record
mode), where the thread already has its Python state. The goal: within 2x of the loop's cost.
Beside it, each mode against a nanobind manager that calls the overrides of a Python subclass
the same way (build/bench's nb_peer.Manager: the interpreter lock taken for each event).

The goal's case measures delivery alone: the events are queued first (on the library's thread,
its first delivery waits until they all are), then the clock runs while they are delivered: the
library's queue, the trampoline, the interpreter lock, the Python override; only the delivering
thread differs. A line without a goal times events emulated while they are delivered, where the
emulating thread and the library's thread also hand the interpreter lock to each other for every
event.
"""

import threading
import time

from hx.compat import CallbackInfo, DrovelEmulateTestDeviceConnection, DrovelManager

import nb_peer
from timing import measure

EVENTS = 4000  # per run: EVENTS / 2 boards plugged in and pulled out again


def counter(manager_class):
    """A manager of the given binding that counts its events and ends when it has them all."""

    class Counter(manager_class):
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

    return Counter


class Binding:
    def __init__(self, manager_class, record_class):
        self.counter, self.record = counter(manager_class), record_class


OURS = Binding(DrovelManager, CallbackInfo)
NANOBIND = Binding(nb_peer.Manager, nb_peer.CallbackInfo)


def emulate_all():
    for i in range(EVENTS // 2):
        serial = "BENCH%d" % (i % 64)
        DrovelEmulateTestDeviceConnection(serial, True)
        DrovelEmulateTestDeviceConnection(serial, False)


def on_library_thread(binding, backlog=False):
    """Seconds per event delivered on the library's thread; with backlog, the events are all
    queued before the clock starts (the first delivery waits at a gate until then)."""
    gate = threading.Event() if backlog else None
    manager = binding.counter(EVENTS + backlog, gate)
    manager.StartMonitoring()
    if backlog:
        DrovelEmulateTestDeviceConnection("BENCHFIRST", True)  # its delivery waits at the gate
        emulate_all()
    started = time.perf_counter()
    if backlog:
        gate.set()
    else:
        emulate_all()
    delivered = manager.done.wait(60)
    elapsed = time.perf_counter() - started
    manager.StopMonitoring()
    if backlog:
        DrovelEmulateTestDeviceConnection("BENCHFIRST", False)
    assert delivered and manager.count == EVENTS + backlog, manager.count
    return elapsed / EVENTS


def in_monitor_loop(binding, backlog=False):
    """Seconds per event delivered inside the monitor loop; with backlog, the events are all
    queued before the clock starts."""
    manager = binding.counter(EVENTS)
    info = binding.record()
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
    thread, loop, peer_thread, peer_loop, emulated, emulated_loop = measure(
        lambda: on_library_thread(OURS, backlog=True), lambda: in_monitor_loop(OURS, backlog=True),
        lambda: on_library_thread(NANOBIND, backlog=True), lambda: in_monitor_loop(NANOBIND, backlog=True),
        lambda: on_library_thread(OURS), lambda: in_monitor_loop(OURS))
    queued = "per event, delivering %d queued events" % EVENTS
    return [("one delivery on the library's thread vs inside the monitor loop", thread, loop, 2.0, queued),
            ("one delivery on the library's thread vs nanobind's", thread, peer_thread, None,
             queued + "; nanobind takes the lock with a new thread state for each event"),
            ("one delivery inside the monitor loop vs nanobind's", loop, peer_loop, None, queued),
            ("emulated while delivered: library's thread vs monitor loop", emulated, emulated_loop, None,
             "per event, emulation and delivery; the two threads hand the lock over for each event")]


if __name__ == "__main__":  # with bench/ and build/bench on sys.path
    for name, ours, peer, goal, note in cases():
        goal = "no goal" if goal is None else "goal <= %s" % goal
        print("%s: %.2f us vs %.2f us, ratio %.2f (%s); %s" % (name, ours * 1e6, peer * 1e6, ours / peer, goal, note))
