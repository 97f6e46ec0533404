"""A native object deleted on one thread while a call on another thread, running without the
interpreter lock, is using it: the object is destroyed once that call is over, never under it,
and the deleted wrapper refuses later calls."""

import threading
import time

import pytest

import _hx
import hx
from hx.compat import CallbackInfo, DrovelManager


def wait_for(condition, seconds=10.0):
    deadline = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < deadline, "timed out"
        time.sleep(0.001)


class Quiet(DrovelManager):
    def OnDeviceAdded(self, serial):
        pass

    OnDeviceRemoved = OnDeviceAdded


def test_a_manager_deleted_during_its_monitor_loop_on_another_thread(sim):
    manager, info = Quiet(), CallbackInfo()
    manager.StartMonitoring(info)
    results = []
    loop = threading.Thread(target=lambda: results.append(_hx.DrovelManager_EnterMonitorLoop(manager, info, 300)))
    loop.start()
    wait_for(lambda: sim.call_count("hxDrovelManager_EnterMonitorLoopWithTimeout") == 1)
    _hx.delete_DrovelManager(manager)
    assert sim.call_count("hxDrovelManager_Destruct") == 0  # the loop is still using it
    loop.join()
    assert results == [hx.hxCDrovel_Timeout]
    assert sim.call_count("hxDrovelManager_Destruct") == 1  # destroyed once the loop was over
    with pytest.raises(TypeError, match="^in method 'DrovelManager_StopMonitoring', argument 1 of type "):
        _hx.DrovelManager_StopMonitoring(manager)


def test_a_device_deleted_while_transfers_run_on_other_threads(sim):
    """Under the sanitizer build a destruction under a transfer is a use-after-free report."""
    big = 4 << 20
    for _ in range(40):
        dev = hx.hxCDrovel()
        assert dev.OpenBySerial("") == 0 and dev.ConfigureFPGAFromMemory(b"HXSIMBIT x") == 0
        started, outcomes = threading.Barrier(3), []

        def transfers():
            buffer = bytearray(big)
            started.wait()
            try:
                for _ in range(4):
                    outcomes.append(_hx.hxCDrovel_ReadFromPipeOut(dev, 0xA1, buffer))
            except TypeError:
                outcomes.append("deleted")

        threads = [threading.Thread(target=transfers) for _ in range(2)]
        for t in threads:
            t.start()
        started.wait()
        time.sleep(0.0002)
        _hx.delete_hxCDrovel(dev)
        for t in threads:
            t.join()
        assert set(outcomes) <= {big, "deleted"}
    assert sim.call_count("hxDrovel_Destruct") == 40


def test_a_delete_without_calls_in_progress_destroys_at_once(sim):
    dev = hx.hxCDrovel()
    _hx.delete_hxCDrovel(dev)
    assert sim.call_count("hxDrovel_Destruct") == 1
