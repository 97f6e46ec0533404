"""hx.watch: hot-plug events in order, once each, from a plain loop or from asyncio's reader."""

import asyncio
import os
import select
import signal
import subprocess
import sys
import threading
import time

import pytest

import hx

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


JOIN = 10  # seconds a thread of a test may take before the test fails


def joined(thread):
    thread.join(JOIN)
    assert not thread.is_alive(), "the thread did not end"


def waiting_thread(call):
    """A thread running ``call()``, its result or exception kept, and an event set as it starts
    to wait in select (or finds its wake-up pending)."""
    from hx.face import hotplug

    waiting, outcome = threading.Event(), {}
    real_select = select.select

    def signalling_select(*args):
        if threading.current_thread() is thread:
            waiting.set()
        return real_select(*args)

    def run():
        try:
            outcome["result"] = call()
        except BaseException as error:  # noqa: B902 (kept for the test to see)
            outcome["error"] = error

    thread = threading.Thread(target=run, daemon=True)  # a wait that never ends fails the test, not the run
    hotplug.select = type("select", (), {"select": staticmethod(signalling_select)})
    thread.start()
    return thread, waiting, outcome


@pytest.fixture
def real_select():
    from hx.face import hotplug

    yield
    hotplug.select = select


@pytest.mark.parametrize("wait", [lambda w: list(w.events()), lambda w: list(w.events(timeout=60)),
                                  lambda w: w.get(), lambda w: w.get(timeout=60)],
                         ids=["events", "events(timeout)", "get", "get(timeout)"])
def test_closing_ends_a_wait_in_another_thread_quietly(real_select, wait):
    watcher = hx.watch().start()
    thread, waiting, outcome = waiting_thread(lambda: wait(watcher))
    assert waiting.wait(JOIN)
    watcher.close()
    joined(thread)
    assert outcome == {"result": [] if isinstance(outcome.get("result"), list) else None}


def test_a_close_while_the_library_loop_runs_ends_the_wait_quietly(monkeypatch):
    from hx.face import hotplug

    watcher = hx.watch().start()
    real_loop = hotplug._Manager.EnterMonitorLoop

    def closed_first(manager, info, timeout):
        closer = threading.Thread(target=watcher.close, daemon=True)
        closer.start()
        joined(closer)  # monitoring stopped under the waiter: the library's loop now fails
        return real_loop(manager, info, timeout)

    monkeypatch.setattr(hotplug._Manager, "EnterMonitorLoop", closed_first)
    plug("SIMX000001", True)
    assert list(watcher.events(timeout=5)) == [] and watcher.closed


def test_get_nowait_takes_what_has_happened_without_waiting():
    with hx.watch() as watcher:
        assert watcher.get_nowait() is None
        plug("SIMX000001", True)
        plug("SIMX000001", False)
        assert watcher.get_nowait() == ("SIMX000001", True)
        assert watcher.get(timeout=0) == ("SIMX000001", False)
        assert watcher.get_nowait() is None
    with pytest.raises(ValueError, match="closed"):
        watcher.get_nowait()


@pytest.mark.parametrize("timeout, error", [(-1, ValueError), (float("nan"), ValueError), ("1", TypeError),
                                            (1e300, OverflowError)])
def test_a_wait_refuses_a_timeout_below_zero_or_too_large(timeout, error):
    with hx.watch() as watcher:
        with pytest.raises(error, match="events\\(\\): timeout"):
            list(watcher.events(timeout))
        with pytest.raises(error, match="get\\(\\): timeout"):
            asyncio.run(watcher._asynchronous().get(timeout))


def test_an_async_wait_that_times_out_or_is_cancelled_leaves_the_watcher_whole():
    async def main():
        async with hx.watch() as watcher:
            iterator = watcher.__aiter__()
            for _ in range(3):   # a wait that times out ends neither the iteration nor the watcher
                with pytest.raises(asyncio.TimeoutError):
                    await asyncio.wait_for(iterator.__anext__(), 0.05)
            waiting = asyncio.ensure_future(watcher.get())
            while not watcher._waiting:   # the task is waiting on the library's descriptor
                await asyncio.sleep(0)
            plug("SIMX000001", True)     # signalled while the wait is cancelled: kept for the next one
            waiting.cancel()
            with pytest.raises(asyncio.CancelledError):
                await waiting
            assert await asyncio.wait_for(iterator.__anext__(), 5) == ("SIMX000001", True)
            assert await watcher.get(timeout=0.01) is None
            plug("SIMX000001", False)
            assert await watcher.get(timeout=5) == ("SIMX000001", False)
            return watcher

    watcher = asyncio.run(asyncio.wait_for(main(), 20))
    assert watcher.closed and not watcher._waiting


def test_coroutines_waiting_together_each_get_the_events():
    async def main():
        async with hx.watch() as watcher:
            tasks = [asyncio.ensure_future(watcher.get(timeout=10)) for _ in range(3)]
            while len(watcher._waiting) < 3:
                await asyncio.sleep(0)
            for n in range(3):
                plug("SIMX%06d" % n, True)
            return sorted(await asyncio.gather(*tasks))

    assert asyncio.run(asyncio.wait_for(main(), 20)) == [("SIMX%06d" % n, True) for n in range(3)]


def test_closing_from_another_thread_ends_an_async_iteration():
    async def main():
        async with hx.watch() as watcher:
            iteration = asyncio.ensure_future(collect(watcher))
            while not watcher._waiting:
                await asyncio.sleep(0)
            closer = threading.Thread(target=watcher.close, daemon=True)
            closer.start()
            got = await asyncio.wait_for(iteration, JOIN)
            joined(closer)
            with pytest.raises(ValueError, match="closed"):  # waiting on a closed watcher is a mistake
                await watcher.get()
            return got

    async def collect(watcher):
        return [event async for event in watcher]

    assert asyncio.run(main()) == []


@pytest.mark.no_sim
def test_asyncio_is_imported_when_a_coroutine_first_waits():
    code = ("import sys, hx\n"
            "assert 'asyncio' not in sys.modules\n"
            "w = hx.watch().start()\n"
            "assert w.get_nowait() is None and list(w.events(timeout=0)) == []\n"
            "assert 'asyncio' not in sys.modules\n"
            "import asyncio\n"
            "async def main():\n"
            "    async with w as watcher:\n"
            "        return await watcher.get(timeout=0)\n"
            "print(asyncio.run(main()))\n")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60,
                          env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert (done.returncode, done.stdout.strip()) == (0, "None"), done.stderr


WAITING_CHILD = ("import hx, signal, sys, threading\n"
                 "w = hx.watch().start()\n"
                 "{before}"
                 "print('waiting', flush=True)\n"
                 "try:\n"
                 "    list(w.events())\n"
                 "except KeyboardInterrupt:\n"
                 "    print('interrupted', flush=True)\n")


def _interrupted(code, interrupt=lambda child: None):
    child = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, text=True,
                             env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    try:
        assert child.stdout.readline().strip() == "waiting"
        interrupt(child)
        out, _ = child.communicate(timeout=10)
    finally:
        child.kill()
    return out.strip()


@pytest.mark.no_sim
def test_ctrl_c_ends_a_wait_without_timeout():
    def ctrl_c(child):
        time.sleep(0.2)
        child.send_signal(signal.SIGINT)

    assert _interrupted(WAITING_CHILD.format(before=""), ctrl_c) == "interrupted"


@pytest.mark.no_sim
def test_a_ctrl_c_that_interrupts_no_system_call_still_ends_the_wait():
    """A SIGINT caught while the main thread's select() goes on (here: delivered to another
    thread, as one landing just before select() starts would be) is seen within a slice."""
    later = ("threading.Timer(0.2, lambda: signal.pthread_kill(threading.get_ident(), signal.SIGINT)).start()\n")
    assert _interrupted(WAITING_CHILD.format(before=later)) == "interrupted"
