"""A native object deleted on one thread while calls on other threads, running without the
interpreter lock, are using it: the object is destroyed once the last of those calls is over, never
under them, whatever the number of calls in flight and whichever module of the binding family the
calls and the delete come through; the deleted wrapper refuses later calls.

Calls in flight are counted at the tests' module gate (_hxfamily.gate_*): a gated call marks its
objects and waits, with the lock released, until the test opens the gate. Under the sanitizer build
a destruction under a call is a use-after-free report."""

import contextlib
import threading
import time

import pytest

import _hx
import _hxfamily as family
import hx
from hx import _native
from hx.compat import CallbackInfo, DrovelManager
from helpers import join_all

JOIN_SECONDS = 60


def wait_for(condition, seconds=30.0):
    deadline = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < deadline, "timed out"
        time.sleep(0.001)


@contextlib.contextmanager
def small_stacks():
    """Hundreds of threads, each with a stack of 1 MiB."""
    previous = threading.stack_size(1 << 20)
    try:
        yield
    finally:
        threading.stack_size(previous)


def start(target, count):
    threads = [threading.Thread(target=target) for _ in range(count)]
    for t in threads:
        t.start()
    return threads


# The table of uses starts with room for 64 and grows; 256 was once its fixed size.
@pytest.mark.parametrize("calls", [1, 64, 65, 300])
def test_a_device_is_destroyed_after_the_last_call_in_flight(sim, gate, calls):
    dev = hx.hxCDrovel()
    results, errors = [], []

    def gated():
        try:
            results.append(family.gate_device(dev))
        except Exception as error:  # pragma: no cover - reported below
            errors.append(error)

    with small_stacks():
        threads = start(gated, calls)
    try:
        assert family.gate_await(calls, 30000), "the calls did not reach the gate"
        _hx.delete_hxCDrovel(dev)  # through _hx, while the calls run through _hxfamily
        assert sim.call_count("hxDrovel_Destruct") == 0
    finally:
        family.gate_open()
        join_all(threads)
    assert not errors and len(results) == calls
    assert sim.call_count("hxDrovel_Destruct") == 1
    with pytest.raises(TypeError, match="^in method 'gate_device', argument 1 of type "):
        family.gate_device(dev)


def test_a_second_delete_of_a_handed_over_object_destroys_nothing_more(sim, gate):
    dev = hx.hxCDrovel()
    with small_stacks():
        threads = start(lambda: family.gate_device(dev), 2)
    try:
        assert family.gate_await(2, 30000)
        _hx.delete_hxCDrovel(dev)
        _hx.delete_hxCDrovel(dev)  # the wrapper forgot the address: nothing to do
    finally:
        family.gate_open()
        join_all(threads)
    assert sim.call_count("hxDrovel_Destruct") == 1


def test_a_delete_that_releases_the_lock_is_refused_to_calls_that_start_meanwhile(gate):
    entry = family.new_entry(1, 7)
    deleting = threading.Thread(target=lambda: family.gate_delete_entry(entry))
    deleting.start()
    try:
        assert family.gate_await(1, 30000)
        # the destruction has begun (and waits, the lock released): the wrapper forgot the entry
        with pytest.raises(TypeError, match="^in method 'entry_data', argument 1 of type "):
            family.entry_data(entry)
    finally:
        family.gate_open()
        join_all([deleting])


def test_a_buffer_stays_exported_while_a_call_uses_it(gate):
    buffer = bytearray(16)
    worker = threading.Thread(target=lambda: family.gate_buffer(buffer))
    worker.start()
    try:
        assert family.gate_await(1, 30000)
        with pytest.raises(BufferError):
            buffer.extend(b"x" * 4096)
    finally:
        family.gate_open()
        join_all([worker])
    buffer.extend(b"ok")  # released afterwards
    assert len(buffer) == 18


# Transfers of the library itself, on threads that run them until the wrapper refuses them, each
# once under way before the delete. A destruction handed over shows as no destruction right after
# the delete; it is tried on a few devices, since a delete may meet all threads between two calls.
TRANSFERS = {  # (the call, the bytes it moves)
    "_hx.ReadFromPipeOut": (lambda dev, data: _hx.hxCDrovel_ReadFromPipeOut(dev, 0xA1, data), 4 << 20),
    "_hx.WriteToPipeIn": (lambda dev, data: _hx.hxCDrovel_WriteToPipeIn(dev, 0x81, data), 4 << 20),
    "_native.write_pipe": (lambda dev, data: _native.write_pipe(dev, 0x81, bytes(data)), 4 << 20),
    "_native.write_block_pipe": (lambda dev, data: _native.write_block_pipe(dev, 0x81, 1024, data), 4 << 20),
    "_native.flash_write": (lambda dev, data: _native.flash_write(dev, 256 * 65536, data), 1 << 20),
}


@pytest.mark.parametrize("transfer", sorted(TRANSFERS))
def test_a_device_deleted_while_transfers_run_on_other_threads(sim, transfer):
    (call, size), threads_per_device = TRANSFERS[transfer], 3
    handed_over = False
    for attempt in range(1, 21):
        dev = hx.hxCDrovel()
        assert dev.OpenBySerial("") == 0 and dev.ConfigureFPGAFromMemory(b"HXSIMBIT x") == 0
        under_way, lock, outcomes = threading.Event(), threading.Lock(), []
        started = [0]

        def transfers():
            data = bytearray(size)
            try:
                while True:
                    outcomes.append(call(dev, data))
                    with lock:
                        started[0] += 1
                        if started[0] == threads_per_device:
                            under_way.set()
            except TypeError:
                outcomes.append("deleted")

        threads = start(transfers, threads_per_device)
        try:
            assert under_way.wait(JOIN_SECONDS)
            _hx.delete_hxCDrovel(dev)
            handed_over = sim.call_count("hxDrovel_Destruct") == attempt - 1
        finally:
            join_all(threads)
        assert sim.call_count("hxDrovel_Destruct") == attempt
        assert outcomes.count("deleted") == threads_per_device
        assert set(outcomes) <= {size, 0, "deleted"}  # 0: the flash write's status
        if handed_over:
            break
    assert handed_over


def test_a_delete_without_calls_in_progress_destroys_at_once(sim):
    dev = hx.hxCDrovel()
    _hx.delete_hxCDrovel(dev)
    assert sim.call_count("hxDrovel_Destruct") == 1


class Quiet(DrovelManager):
    def OnDeviceAdded(self, serial):
        pass

    OnDeviceRemoved = OnDeviceAdded


def test_a_manager_deleted_during_its_monitor_loop_on_another_thread(sim):
    manager, info = Quiet(), CallbackInfo()
    manager.StartMonitoring(info)
    results = []
    # the loop ends by its own time-out: the deleted wrapper can no longer end it
    loop = threading.Thread(target=lambda: results.append(_hx.DrovelManager_EnterMonitorLoop(manager, info, 1000)))
    loop.start()
    try:
        wait_for(lambda: sim.call_count("hxDrovelManager_EnterMonitorLoopWithTimeout") == 1)
        _hx.delete_DrovelManager(manager)
        assert sim.call_count("hxDrovelManager_Destruct") == 0  # the loop is still using it
    finally:
        join_all([loop])
    assert results == [hx.hxCDrovel_Timeout]
    assert sim.call_count("hxDrovelManager_Destruct") == 1  # destroyed once the loop was over
    with pytest.raises(TypeError, match="^in method 'DrovelManager_StopMonitoring', argument 1 of type "):
        _hx.DrovelManager_StopMonitoring(manager)
