"""Connection monitoring: what one delivery costs on a thread of the library (a manager started
without a callback record) against one inside the monitor loop on the caller's thread (record
mode), where the thread already has its Python state. The goal: within 2x of the loop's cost.

Both measure the whole path of one event: the emulated connection, the library's queue, the
trampoline, the interpreter lock, the Python override; only the delivering thread differs.
"""

import threading
import time

import _hx
from hx._services import CallbackInfo, DrovelEmulateTestDeviceConnection, DrovelManager

EVENTS = 4000  # per run: EVENTS / 2 boards plugged in and pulled out again
RUNS = 5


class Counter(DrovelManager):
    def __init__(self, expected):
        super().__init__("test")
        self.count, self.expected, self.done = 0, expected, threading.Event()

    def OnDeviceAdded(self, serial):
        self._one()

    def OnDeviceRemoved(self, serial):
        self._one()

    def _one(self):
        self.count += 1
        if self.count == self.expected:
            self.done.set()
            self.ExitMonitorLoop(0)


def emulate_all():
    for i in range(EVENTS // 2):
        serial = "BENCH%d" % (i % 64)
        DrovelEmulateTestDeviceConnection(serial, True)
        DrovelEmulateTestDeviceConnection(serial, False)


def on_library_thread():
    manager = Counter(EVENTS)
    manager.StartMonitoring()
    started = time.perf_counter()
    emulate_all()
    manager.done.wait(60)
    elapsed = time.perf_counter() - started
    manager.StopMonitoring()
    assert manager.count == EVENTS, manager.count
    return elapsed / EVENTS


def in_monitor_loop():
    manager = Counter(EVENTS)
    info = CallbackInfo()
    manager.StartMonitoring(info)
    started = time.perf_counter()
    emulate_all()
    manager.EnterMonitorLoop(info, 60000)
    elapsed = time.perf_counter() - started
    manager.StopMonitoring()
    assert manager.count == EVENTS, manager.count
    return elapsed / EVENTS


def cases():
    on_library_thread(), in_monitor_loop()  # warm up: threads, caches
    thread = min(on_library_thread() for _ in range(RUNS))
    loop = min(in_monitor_loop() for _ in range(RUNS))
    return [("one delivery on the library's thread vs inside the monitor loop", thread, loop, 2.0,
             "per event, emulation and delivery; best of %d runs of %d events" % (RUNS, EVENTS))]


if __name__ == "__main__":
    for name, ours, peer, goal, note in cases():
        print("%s: %.2f us vs %.2f us, ratio %.2f (goal <= %s); %s" % (name, ours * 1e6, peer * 1e6, ours / peer, goal, note))
