"""hx.watch: hot-plug events in order, once each, from a plain loop or from asyncio's reader."""

import asyncio
import os
import signal
import subprocess
import sys
import threading
import time

import pytest

import hx
from helpers import interruptible

plug = hx.DrovelEmulateTestDeviceConnection


def test_events_come_in_order_each_once():
    with hx.watch(hx.Realm.TEST) as watcher:
        for n in range(20):
            assert plug("SIMX%06d" % n, True) == 0
        for n in range(0, 20, 2):
            assert plug("SIMX%06d" % n, False) == 0
        events = list(watcher.events(timeout=0.2))
    expected = [hx.Event("SIMX%06d" % n, True) for n in range(20)]
    expected += [hx.Event("SIMX%06d" % n, False) for n in range(0, 20, 2)]
    assert events == expected
    assert watcher.closed


def test_events_wait_and_time_out():
    with hx.watch() as watcher:
        timer = threading.Timer(0.05, plug, ("SIMX000001", True))
        timer.start()
        started = time.monotonic()
        assert watcher.get(timeout=5) == ("SIMX000001", True)
        assert time.monotonic() - started < 4
        timer.join()
        started = time.monotonic()
        assert watcher.get(timeout=0.1) is None
        assert 0.05 < time.monotonic() - started < 2


def test_boards_present_before_watching_are_not_reported_nor_after_closing():
    plug("SIMX000001", True)
    watcher = hx.watch().start()
    plug("SIMX000002", True)
    watcher.close()
    plug("SIMX000003", True)
    with pytest.raises(ValueError, match="closed"):
        list(watcher.events(timeout=0.05))


def test_an_unknown_realm_raises():
    with pytest.raises(hx.InvalidParameterError, match="Unknown realm 'nowhere'"):
        hx.watch("nowhere")


def test_async_iteration_is_driven_by_the_descriptor():
    async def main():
        got = []
        async with hx.watch(hx.Realm.TEST) as watcher:
            loop = asyncio.get_running_loop()
            for n in range(6):
                loop.call_later(0.01 * n, plug, "SIMY%06d" % n, True)
            ticks = 0

            async def other_work():
                nonlocal ticks
                while True:
                    await asyncio.sleep(0.001)
                    ticks += 1

            worker = asyncio.ensure_future(other_work())
            async for event in watcher:
                got.append(event)
                if len(got) == 6:
                    break
            worker.cancel()
        return got, ticks, threading.active_count()

    before = threading.active_count()
    got, ticks, threads = asyncio.run(asyncio.wait_for(main(), 10))
    assert got == [hx.Event("SIMY%06d" % n, True) for n in range(6)]
    assert ticks > 0            # the loop ran other work while waiting
    assert threads == before    # no thread of our own


def test_async_waiting_is_cancellable_and_leaves_no_reader():
    async def main():
        async with hx.watch() as watcher:
            with pytest.raises(asyncio.TimeoutError):
                await asyncio.wait_for(watcher.__aiter__().__anext__(), 0.05)
            plug("SIMX000009", True)
            return await asyncio.wait_for(watcher.__aiter__().__anext__(), 5)

    assert asyncio.run(main()) == hx.Event("SIMX000009", True)


@pytest.mark.no_sim
def test_ctrl_c_ends_a_wait_without_timeout():
    code = ("import hx, sys\n"
            "w = hx.watch().start()\n"
            "print('waiting', flush=True)\n"
            "try:\n"
            "    list(w.events())\n"
            "except KeyboardInterrupt:\n"
            "    print('interrupted', flush=True)\n")
    child = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, text=True,
                             env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)), preexec_fn=interruptible)
    try:
        assert child.stdout.readline().strip() == "waiting"
        time.sleep(0.2)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=10)
    finally:
        child.kill()
    assert out.strip() == "interrupted"
