"""Connection monitoring end to end: emulated test boards, both delivery modes, failures, lifetime."""

import gc
import os
import subprocess
import sys
import textwrap
import threading
import weakref

import pytest

import _hx
import hx
from hx.compat import CallbackInfo, DrovelEmulateTestDeviceConnection, DrovelManager
from test_method_table import convention
from helpers import overload_message

pytestmark = pytest.mark.usefixtures("quiet_collector")


MANAGER = "Halvex::DrovelManager *"
SAFETY_MS = 60000  # only bounds a broken run; every loop below ends through ExitMonitorLoop

START = ("Halvex::DrovelManager::StartMonitoring(Halvex::DrovelManager::CallbackInfo *)",
         "Halvex::DrovelManager::StartMonitoring()")
ENTER = ("Halvex::DrovelManager::EnterMonitorLoop(Halvex::DrovelManager::CallbackInfo const *,int)",
         "Halvex::DrovelManager::EnterMonitorLoop(Halvex::DrovelManager::CallbackInfo const *)",
         "Halvex::DrovelManager::EnterMonitorLoop()")
EXIT = ("Halvex::DrovelManager::ExitMonitorLoop(int)", "Halvex::DrovelManager::ExitMonitorLoop()")





def emulate(serial, connected):
    assert DrovelEmulateTestDeviceConnection(serial, connected) == 0


class Monitor(DrovelManager):
    """Records each event with its thread; raises for serials in `raising`; after `exit_after`
    events ends the monitor loop with `code`."""

    def __init__(self, exit_after=None, code=0, raising=()):
        super().__init__("test")
        self.events, self.exit_after, self.code, self.raising = [], exit_after, code, set(raising)

    def _event(self, kind, serial):
        self.events.append((kind, serial, threading.get_ident()))
        if len(self.events) == self.exit_after:
            self.ExitMonitorLoop(self.code)
        if serial in self.raising:
            raise ValueError(serial)

    def OnDeviceAdded(self, serial):
        self._event("added", serial)

    def OnDeviceRemoved(self, serial):
        self._event("removed", serial)

    def seen(self):
        return [(kind, serial) for kind, serial, _ in self.events]


@pytest.fixture
def monitor():
    made = []

    def make(*args, cls=Monitor, **kwargs):
        made.append(cls(*args, **kwargs))
        return made[-1]

    yield make
    for m in made:
        m.StopMonitoring()


class Unraisable(list):
    """Errors reported as unraisable while it is entered. It is entered inside the test itself:
    some pytest versions put a hook of their own in place for the test's call, over any a fixture
    installed."""

    def __enter__(self):
        self.previous = sys.unraisablehook
        sys.unraisablehook = lambda u: self.append((u.exc_type, str(u.exc_value), u.object))
        return self

    def __exit__(self, *exc):
        sys.unraisablehook = self.previous


@pytest.fixture
def unraisable():
    if not hasattr(sys, "unraisablehook"):
        pytest.skip("the interpreter has no hook for unraisable errors (3.8 and later)")
    return Unraisable()


@pytest.mark.no_sim
@pytest.mark.parametrize("kind, names", [
    ("none", ["new_CallbackInfo"]),
    ("one", ["DrovelManager_StopMonitoring", "CallbackInfo_IsUsed", "delete_CallbackInfo",
             "CallbackInfo_swigregister"]),
    ("tuple", ["DrovelManager_StartMonitoring", "DrovelManager_EnterMonitorLoop", "DrovelManager_ExitMonitorLoop",
               "DrovelManager_Open", "CallbackInfo_swiginit", "DrovelEmulateTestDeviceConnection"]),
])
def test_calling_conventions(kind, names):
    assert {name: convention(getattr(_hx, name)) for name in names} == {name: kind for name in names}


class TestDelivery:
    def test_record_mode_delivers_inside_the_loop_on_the_calling_thread(self, monitor):
        m = monitor(exit_after=2, code=7)
        info = CallbackInfo()
        assert not info.IsUsed()
        m.StartMonitoring(info)
        assert info.IsUsed()
        emulate("EMU1", True)
        emulate("EMU1", False)
        assert m.events == []
        assert m.EnterMonitorLoop(info, SAFETY_MS) == 7
        main = threading.get_ident()
        assert m.events == [("added", "EMU1", main), ("removed", "EMU1", main)]

    def test_thread_mode_delivers_from_a_library_thread(self, monitor):
        m = monitor(exit_after=2, code=5)
        m.StartMonitoring()
        emulate("EMU1", True)
        emulate("SIMB000002", False)
        assert m.EnterMonitorLoop(None, SAFETY_MS) == 5
        assert m.seen() == [("added", "EMU1"), ("removed", "SIMB000002")]
        assert threading.get_ident() not in {thread for _, _, thread in m.events}

    def test_a_library_thread_keeps_one_thread_state_while_it_delivers(self, monitor):
        """threading.local values last from one delivery to the next on the library's thread, and
        go with its thread state once monitoring stops."""
        local = threading.local()
        kept = []

        class Kept:
            pass

        class Counting(Monitor):
            def _event(self, kind, serial):
                if not hasattr(local, "seen"):
                    local.seen = 0
                    local.marker = Kept()
                    kept.append(weakref.ref(local.marker))
                local.seen += 1
                super()._event(kind, serial)

        m = monitor(exit_after=6, cls=Counting)
        m.StartMonitoring()
        for i in range(3):
            emulate("EMU%d" % i, True)
            emulate("EMU%d" % i, False)
        assert m.EnterMonitorLoop(None, SAFETY_MS) == 0
        assert len({thread for _, _, thread in m.events}) == 1
        assert len(kept) == 1 and kept[0]() is not None  # one state: made once, still there
        m.StopMonitoring()                              # the library's thread ends
        gc.collect()
        assert kept[0]() is None

    def test_boards_present_at_the_start_are_not_reported_and_open_works_in_a_callback(self, monitor):
        opened = []

        class Opener(Monitor):
            def OnDeviceAdded(self, serial):
                opened.append(self.Open(serial))
                super().OnDeviceAdded(serial)

        m = monitor(exit_after=1, cls=Opener)
        info = CallbackInfo()
        m.StartMonitoring(info)
        emulate("EMU2", True)
        assert m.EnterMonitorLoop(info, SAFETY_MS) == 0
        assert m.seen() == [("added", "EMU2")]
        assert opened[0].GetSerialNumber() == "EMU2" and opened[0].thisown

    def test_serial_bytes_that_are_not_utf8_arrive_escaped(self, sim, monitor):
        m = monitor(exit_after=1)
        info = CallbackInfo()
        m.StartMonitoring(info)
        assert sim.lib.hxDrovelManager_EmulateTestDeviceConnection(b"\xffA", 1) == 0
        m.EnterMonitorLoop(info, SAFETY_MS)
        assert m.seen() == [("added", "\udcffA")]

    def test_context_manager_stops_monitoring(self, sim):
        with Monitor() as m:
            m.StartMonitoring()
        assert sim.call_count("hxDrovelManager_StopMonitoring") == 1


class TestOverrideFailures:
    def test_record_mode_failure_ends_the_loop_which_raises_it(self, monitor):
        m = monitor(raising={"EMU1"}, exit_after=2, code=9)
        info = CallbackInfo()
        m.StartMonitoring(info)
        emulate("EMU1", True)
        emulate("EMU2", True)
        with pytest.raises(ValueError, match="^EMU1$"):
            m.EnterMonitorLoop(info, SAFETY_MS)
        assert m.seen() == [("added", "EMU1")]  # the loop ended at the failure
        assert m.EnterMonitorLoop(info, SAFETY_MS) == 9  # the next event waited, and the manager still works
        assert m.seen() == [("added", "EMU1"), ("added", "EMU2")]

    def test_thread_mode_failure_is_reported_as_unraisable(self, monitor, unraisable):
        m = monitor(raising={"EMU1"}, exit_after=2, code=3)
        with unraisable:
            m.StartMonitoring()
            emulate("EMU1", True)
            emulate("EMU1", False)
            assert m.EnterMonitorLoop(None, SAFETY_MS) == 3
            m.StopMonitoring()  # returns once no delivery runs: every report is made
        assert unraisable == [(ValueError, "EMU1", "DrovelManager.OnDeviceAdded"),
                              (ValueError, "EMU1", "DrovelManager.OnDeviceRemoved")]

    def test_a_missing_override_fails_each_delivery(self, monitor, unraisable):
        class AddedOnly(DrovelManager):
            def OnDeviceAdded(self, serial):
                self.ExitMonitorLoop(4)

        m = monitor(cls=AddedOnly)
        with unraisable:
            m.StartMonitoring()
            emulate("SIMB000002", False)
            emulate("EMU1", True)
            assert m.EnterMonitorLoop(None, SAFETY_MS) == 4
            m.StopMonitoring()
        assert unraisable == [(RuntimeError,
                               "SWIG director pure virtual method called Halvex::DrovelManager::OnDeviceRemoved",
                               "DrovelManager.OnDeviceRemoved")]


class TestLifetime:
    def test_releasing_a_monitoring_manager_stops_it_first(self, sim):
        m = Monitor()
        m.StartMonitoring()
        stops, destroyed = sim.call_count("hxDrovelManager_StopMonitoring"), sim.call_count("hxDrovelManager_Destruct")
        del m
        assert sim.call_count("hxDrovelManager_StopMonitoring") == stops + 1
        assert sim.call_count("hxDrovelManager_Destruct") == destroyed + 1
        emulate("EMU1", True)  # nobody is told, nothing breaks

    def test_exiting_while_events_arrive_on_a_library_thread(self):
        # Events keep arriving while the interpreter shuts down; deliveries must stop entering
        # Python before it does, or the library's thread is ended inside the callback.
        script = textwrap.dedent("""
            import ctypes, threading
            import simctl
            from hx.compat import DrovelManager

            class Quiet(DrovelManager):
                def OnDeviceAdded(self, serial): pass
                def OnDeviceRemoved(self, serial): pass

            emulate = ctypes.CDLL(simctl.library_path()).hxDrovelManager_EmulateTestDeviceConnection
            running = threading.Event()

            def connect():
                for i in range(10 ** 9):
                    emulate(b"E%d" % (i % 8), 1)
                    emulate(b"E%d" % (i % 8), 0)
                    if i == 200:
                        running.set()

            manager = Quiet()
            manager.StartMonitoring()
            threading.Thread(target=connect, daemon=True).start()
            running.wait()
        """)
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
        done = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, timeout=SAFETY_MS / 1000)
        assert (done.returncode, done.stderr) == (0, "")

    @pytest.mark.parametrize("fail", [False, True])
    def test_a_manager_its_own_callback_destroys(self, sim, fail):
        class SelfDestroying(DrovelManager):
            def OnDeviceAdded(self, serial):
                _hx.delete_DrovelManager(self)
                if fail:
                    raise ValueError("gone")

        m = SelfDestroying()
        info = CallbackInfo()
        m.StartMonitoring(info)
        emulate("EMU1", True)
        if fail:
            with pytest.raises(ValueError, match="^gone$"):
                m.EnterMonitorLoop(info, SAFETY_MS)
        else:
            assert m.EnterMonitorLoop(info, SAFETY_MS) == hx.hxCDrovel_Failed  # monitoring ended with the manager
        assert sim.call_count("hxDrovelManager_Destruct") >= 1

    def test_open_result_is_not_owned_by_its_wrapper(self, sim, monitor):
        m = monitor()
        dev = _hx.DrovelManager_Open(m, "SIMA000001")
        assert isinstance(dev, hx.hxCDrovel) and not dev.thisown and dev.IsOpen()
        del dev  # the device object stays (and leaks): its wrapper does not own it
        assert sim.call_count("hxDrovel_Destruct") == 0
        taken = _hx.DrovelManager_Open(m, "SIMB000002")
        taken.thisown = True
        del taken
        assert sim.call_count("hxDrovel_Destruct") == 1

    def test_proxy_open_owns_the_device(self, sim, monitor):
        m = monitor()
        dev = m.Open("SIMA000001")
        assert dev.thisown and dev.GetSerialNumber() == "SIMA000001"
        del dev
        assert sim.call_count("hxDrovel_Destruct") == 1
        assert m.Open("NOSUCH") is None
        assert _hx.DrovelManager_Open(m, None) is None
        assert sim.last_call("hxDrovelManager_Open") == "ptr,null"


class TestFlatFunctions:
    @pytest.mark.parametrize("args, library, text", [
        (("M",), "hxDrovelManager_StartMonitoringWithCBInfo", "ptr,null"),
        (("M", None), "hxDrovelManager_StartMonitoringWithCBInfo", "ptr,null"),
        (("M", "I"), "hxDrovelManager_StartMonitoringWithCBInfo", "ptr,ptr"),
    ])
    def test_start_monitoring_arguments(self, sim, monitor, args, library, text):
        objects = {"M": monitor(), "I": CallbackInfo()}
        assert _hx.DrovelManager_StartMonitoring(*[objects.get(a, a) for a in args]) is None
        assert sim.last_call(library) == text

    @pytest.mark.parametrize("name, args, text, result", [
        ("DrovelManager_EnterMonitorLoop", ("M",), "ptr,null,0", hx.hxCDrovel_Failed),
        ("DrovelManager_EnterMonitorLoop", ("M", None), "ptr,null,0", hx.hxCDrovel_Failed),
        ("DrovelManager_EnterMonitorLoop", ("M", None, 250), "ptr,null,250", hx.hxCDrovel_Failed),
        ("DrovelManager_EnterMonitorLoop", ("M", "I", -1), "ptr,ptr,-1", hx.hxCDrovel_Failed),
        ("DrovelManager_ExitMonitorLoop", ("M",), "ptr,0", None),
        ("DrovelManager_ExitMonitorLoop", ("M", -9), "ptr,-9", None),
        ("DrovelEmulateTestDeviceConnection", ("EMU1", True), '"EMU1",1', 0),
        ("DrovelEmulateTestDeviceConnection", ("SIMA000001", True), '"SIMA000001",1', hx.hxCDrovel_Failed),
        ("DrovelEmulateTestDeviceConnection", ("NOSUCH", False), '"NOSUCH",0', hx.hxCDrovel_Failed),
    ])
    def test_library_arguments_and_results(self, sim, monitor, name, args, text, result):
        objects = {"M": monitor(), "I": CallbackInfo()}
        assert getattr(_hx, name)(*[objects.get(a, a) if isinstance(a, str) else a for a in args]) == result
        library = {"DrovelManager_EnterMonitorLoop": "hxDrovelManager_EnterMonitorLoopWithTimeout",
                   "DrovelManager_ExitMonitorLoop": "hxDrovelManager_ExitMonitorLoop",
                   "DrovelEmulateTestDeviceConnection": "hxDrovelManager_EmulateTestDeviceConnection"}[name]
        assert sim.last_call(library) == text

    @pytest.mark.parametrize("call, library, text", [
        (lambda m: m.StartMonitoring(), "hxDrovelManager_StartMonitoringWithCBInfo",
         "Failed to start monitoring devices connection."),
        (lambda m: m.StopMonitoring(), "hxDrovelManager_StopMonitoring", "Failed to stop monitoring devices connection."),
    ])
    def test_refused_start_and_stop_raise(self, sim, monitor, call, library, text):
        m = monitor()
        sim.override(library, -1)
        with pytest.raises(RuntimeError) as e:
            call(m)
        assert str(e.value) == text
        sim.clear_override()

    @pytest.mark.parametrize("name, args, error, text", [
        ("DrovelManager_StartMonitoring", ("M", 5), TypeError, overload_message("DrovelManager_StartMonitoring", *START)),
        ("DrovelManager_StartMonitoring", ("M", "M"), TypeError, overload_message("DrovelManager_StartMonitoring", *START)),
        ("DrovelManager_StartMonitoring", (None,), TypeError,
         "in method 'DrovelManager_StartMonitoring', argument 1 of type '%s'" % MANAGER),
        ("DrovelManager_StartMonitoring", ("M", None, None), TypeError,
         "DrovelManager_StartMonitoring expected at most 2 arguments, got 3\nAdditional information:\n"
         + overload_message("DrovelManager_StartMonitoring", *START)),
        ("DrovelManager_EnterMonitorLoop", ("M", 250), TypeError, overload_message("DrovelManager_EnterMonitorLoop", *ENTER)),
        ("DrovelManager_EnterMonitorLoop", ("M", None, 2 ** 31), TypeError, overload_message("DrovelManager_EnterMonitorLoop", *ENTER)),
        ("DrovelManager_EnterMonitorLoop", ("M", None, 1.0), TypeError, overload_message("DrovelManager_EnterMonitorLoop", *ENTER)),
        ("DrovelManager_EnterMonitorLoop", (), TypeError, overload_message("DrovelManager_EnterMonitorLoop", *ENTER)),
        ("DrovelManager_EnterMonitorLoop", (None, None, 0), TypeError,
         "in method 'DrovelManager_EnterMonitorLoop', argument 1 of type '%s'" % MANAGER),
        ("DrovelManager_EnterMonitorLoop", ("M", None, 0, 0), TypeError,
         "DrovelManager_EnterMonitorLoop expected at most 3 arguments, got 4\nAdditional information:\n"
         + overload_message("DrovelManager_EnterMonitorLoop", *ENTER)),
        ("DrovelManager_ExitMonitorLoop", ("M", "0"), TypeError, overload_message("DrovelManager_ExitMonitorLoop", *EXIT)),
        ("DrovelManager_ExitMonitorLoop", ("M", -2 ** 31 - 1), TypeError, overload_message("DrovelManager_ExitMonitorLoop", *EXIT)),
        ("DrovelManager_ExitMonitorLoop", (None,), TypeError,
         "in method 'DrovelManager_ExitMonitorLoop', argument 1 of type '%s'" % MANAGER),
        ("DrovelManager_StopMonitoring", (None,), TypeError,
         "in method 'DrovelManager_StopMonitoring', argument 1 of type '%s'" % MANAGER),
        ("DrovelManager_StopMonitoring", ("I",), TypeError,
         "in method 'DrovelManager_StopMonitoring', argument 1 of type '%s'" % MANAGER),
        ("DrovelManager_Open", (None, "x"), TypeError, "in method 'DrovelManager_Open', argument 1 of type '%s'" % MANAGER),
        ("DrovelManager_Open", ("M", 5), TypeError, "in method 'DrovelManager_Open', argument 2 of type 'char const *'"),
        ("delete_DrovelManager", ("I",), TypeError, "in method 'delete_DrovelManager', argument 1 of type '%s'" % MANAGER),
        ("DrovelEmulateTestDeviceConnection", ("x", 1), TypeError,
         "in method 'DrovelEmulateTestDeviceConnection', argument 2 of type 'bool'"),
        ("DrovelEmulateTestDeviceConnection", (None, True), ValueError,
         "invalid null reference in method 'DrovelEmulateTestDeviceConnection', argument 1 of type 'std::string const &'"),
        ("DrovelEmulateTestDeviceConnection", ("x",), TypeError, "DrovelEmulateTestDeviceConnection expected 2 arguments, got 1"),
        ("CallbackInfo_IsUsed", (None,), TypeError,
         "in method 'CallbackInfo_IsUsed', argument 1 of type 'Halvex::DrovelManager::CallbackInfo const *'"),
        ("CallbackInfo_IsUsed", ("M",), TypeError,
         "in method 'CallbackInfo_IsUsed', argument 1 of type 'Halvex::DrovelManager::CallbackInfo const *'"),
    ])
    def test_argument_errors(self, sim, monitor, name, args, error, text):
        objects = {"M": monitor(), "I": CallbackInfo()}
        with pytest.raises(error) as e:
            getattr(_hx, name)(*[objects.get(a, a) if isinstance(a, str) else a for a in args])
        assert type(e.value) is error and str(e.value) == text

    def test_callback_info_lifetime(self):
        info = _hx.new_CallbackInfo()
        assert _hx.CallbackInfo_IsUsed(info) is False
        assert _hx.delete_CallbackInfo(info) is None
        assert _hx.delete_CallbackInfo(None) is None


# --- user programs ------------------------------------------------------------------------------

def test_program_hot_plug_watcher_in_its_own_loop():
    """A hot-plug watcher: open each board as it arrives, forget it when it leaves, and run the
    library's loop until two boards are there."""

    class Watcher(hx.DrovelManager):
        def __init__(self):
            hx.DrovelManager.__init__(self, hx.hxREALM_TEST)
            self.boards = {}

        def OnDeviceAdded(self, serial):
            board = self.Open(serial)
            self.boards[serial] = board.GetSerialNumber() if board is not None else None
            if len(self.boards) == 2:
                self.ExitMonitorLoop(5)

        def OnDeviceRemoved(self, serial):
            self.boards.pop(serial, None)
            self.ExitMonitorLoop(6)

    info = hx.CallbackInfo()
    with Watcher() as watcher:
        watcher.StartMonitoring(info)
        assert info.IsUsed()
        for serial in ("HOT1", "HOT2"):
            assert hx.DrovelEmulateTestDeviceConnection(serial, True) == hx.hxCDrovel.NoError
        assert watcher.EnterMonitorLoop(info, SAFETY_MS) == 5
        assert watcher.boards == {"HOT1": "HOT1", "HOT2": "HOT2"}
        hx.DrovelEmulateTestDeviceConnection("HOT1", False)
        assert watcher.EnterMonitorLoop(info, SAFETY_MS) == 6
        assert watcher.boards == {"HOT2": "HOT2"}


def test_program_waits_for_a_board_on_another_thread():
    """Events delivered by the library's own thread while the program waits on an Event."""
    arrived = threading.Event()

    class Waiter(hx.DrovelManager):
        def __init__(self):
            super().__init__(hx.hxREALM_TEST)
            self.serials = []

        def OnDeviceAdded(self, serial):
            self.serials.append(serial)
            arrived.set()

        def OnDeviceRemoved(self, serial):
            pass

    waiter = Waiter()
    waiter.StartMonitoring()
    try:
        hx.DrovelEmulateTestDeviceConnection("LATE1", True)
        assert arrived.wait(SAFETY_MS / 1000)
        assert waiter.serials == ["LATE1"]
    finally:
        waiter.StopMonitoring()
