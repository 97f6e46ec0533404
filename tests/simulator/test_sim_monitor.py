"""Enumeration of the realms, and connection monitoring in record and thread mode."""
import ctypes
import select
import threading

import pytest

from simctl import CallbackInfo, DeviceCallback
from simlib import SERIAL_A, SERIAL_B, NO_ERROR, FAILED, TIMEOUT, DEVICE_NOT_OPEN, INVALID_PARAMETER, text_of


# ---- enumeration and monitoring ---------------------------------------------------------------

@pytest.mark.parametrize("realm", [b"", b"local", b"test"])
def test_realms_list_every_board(lib, realm):
    err = ctypes.c_void_p()
    assert lib.hxDrovelManager_EmulateTestDeviceConnection(b"SIMT000003", 1) == NO_ERROR
    d = lib.hxDrovelDevices_Construct(realm, ctypes.byref(err))
    assert d and err.value is None
    serials = [text_of(lib.hxDrovelDevices_GetSerial, d, i, size=11)[1] for i in range(lib.hxDrovelDevices_GetCount(d))]
    assert serials == [SERIAL_A, SERIAL_B, b"SIMT000003"]
    assert text_of(lib.hxDrovelDevices_GetSerial, d, 3, size=11) == (INVALID_PARAMETER, b"")
    opened = [lib.hxDrovelDevices_Open(d, s) for s in (b"", SERIAL_B, b"SIMX")]
    assert opened[2] is None
    assert [text_of(lib.hxDrovel_GetSerialNumber, h, size=11)[1] for h in opened[:2]] == [SERIAL_A, SERIAL_B]
    for h in opened[:2]:
        lib.hxDrovel_Destruct(h)
    lib.hxDrovelDevices_Destruct(d)


def test_unknown_realm(lib):
    err = ctypes.c_void_p()
    assert lib.hxDrovelDevices_Construct(b"lab", ctypes.byref(err)) is None
    assert lib.hxError_GetMessage(err) == b"Unknown realm 'lab'"
    lib.hxError_Free(err)


class Recorder:
    """Manager callbacks that record (kind, serial, thread) and can run an action per event."""

    def __init__(self, lib, realm=b""):
        self.events, self.action, self.arrived = [], None, threading.Event()
        self.added = DeviceCallback(lambda ctx, serial: self._on("added", serial))
        self.removed = DeviceCallback(lambda ctx, serial: self._on("removed", serial))
        self.handle = lib.hxDrovelManager_ConstructWithCallbacks(None, realm, self.added, self.removed)

    def _on(self, kind, serial):
        self.events.append((kind, serial, threading.get_ident()))
        if self.action:
            self.action()
        self.arrived.set()


@pytest.fixture
def manager(lib):
    made = []

    def make():
        made.append(Recorder(lib))
        return made[-1]

    yield make
    for m in made:
        lib.hxDrovelManager_Destruct(m.handle)


def readable(fd):
    return bool(select.select([fd], [], [], 0)[0])


def test_record_mode_delivers_inside_the_loop_on_the_callers_thread(lib, manager):
    m = manager()
    info = CallbackInfo(fd=-1)
    assert lib.hxDrovelManager_StartMonitoringWithCBInfo(m.handle, ctypes.byref(info)) == NO_ERROR
    assert info.fd >= 0 and not readable(info.fd)
    emulate = lib.hxDrovelManager_EmulateTestDeviceConnection
    assert emulate(b"SIMT000003", 1) == NO_ERROR and emulate(b"SIMT000003", 1) == FAILED
    assert emulate(b"SIMT000003", 0) == NO_ERROR and emulate(b"SIMT000003", 0) == FAILED
    assert readable(info.fd) and m.events == []
    assert lib.hxDrovelManager_EnterMonitorLoopWithTimeout(m.handle, ctypes.byref(info), 20) == TIMEOUT
    me = threading.get_ident()
    assert m.events == [("added", b"SIMT000003", me), ("removed", b"SIMT000003", me)]
    assert not readable(info.fd)
    m.action = lambda: lib.hxDrovelManager_ExitMonitorLoop(m.handle, 7)
    emulate(b"SIMB000002", 0)
    assert lib.hxDrovelManager_EnterMonitorLoopWithTimeout(m.handle, None, 0) == 7
    assert m.events[-1][:2] == ("removed", SERIAL_B)


def test_thread_mode_delivers_from_a_library_thread(lib, manager):
    m, quiet = manager(), manager()
    assert lib.hxDrovelManager_StartMonitoringWithCBInfo(m.handle, None) == NO_ERROR
    assert lib.hxDrovelManager_EmulateTestDeviceConnection(b"SIMT000003", 1) == NO_ERROR
    assert m.arrived.wait(10)
    assert m.events[0][:2] == ("added", b"SIMT000003") and m.events[0][2] != threading.get_ident()
    assert lib.hxDrovelManager_StopMonitoring(m.handle) == NO_ERROR
    lib.hxDrovelManager_EmulateTestDeviceConnection(b"SIMT000003", 0)
    assert lib.hxDrovelManager_EnterMonitorLoopWithTimeout(m.handle, None, 10) == FAILED  # not monitoring
    assert len(m.events) == 1 and quiet.events == []  # neither stopped nor never-started managers hear


def test_stop_waits_for_a_running_delivery(lib, manager):
    m = manager()
    entered, release = threading.Event(), threading.Event()
    finished = []

    def slow():
        entered.set()
        release.wait(10)
        finished.append(True)

    m.action = slow
    lib.hxDrovelManager_StartMonitoringWithCBInfo(m.handle, None)
    lib.hxDrovelManager_EmulateTestDeviceConnection(b"SIMT000003", 1)
    assert entered.wait(10)
    stopper = threading.Thread(target=lib.hxDrovelManager_StopMonitoring, args=(m.handle,))
    stopper.start()
    stopper.join(0.05)
    assert stopper.is_alive()  # still waiting for the delivery
    release.set()
    stopper.join(10)
    assert finished == [True] and not stopper.is_alive()


def test_manager_open_and_removed_boards(lib, manager):
    m = manager()
    lib.hxDrovelManager_EmulateTestDeviceConnection(b"SIMT000003", 1)
    d = lib.hxDrovelManager_Open(m.handle, b"SIMT000003")
    assert d and lib.hxDrovel_GetBoardModel(d) == 15
    assert lib.hxDrovelManager_Open(m.handle, b"SIMX") is None
    lib.hxDrovelManager_EmulateTestDeviceConnection(b"SIMT000003", 0)
    assert lib.hxDrovel_IsOpen(d) == 0 and lib.hxDrovel_UpdateWireIns(d) == DEVICE_NOT_OPEN
    lib.hxDrovel_Destruct(d)
    assert lib.hxDrovelManager_EmulateTestDeviceConnection(b"", 1) == INVALID_PARAMETER
    assert lib.hxDrovelManager_EmulateTestDeviceConnection(b"X" * 11, 1) == INVALID_PARAMETER


def test_destruct_while_monitoring_and_from_a_callback(lib):
    for start in (None, CallbackInfo(fd=-1)):
        rec = Recorder(lib)
        rec.action = lambda: lib.hxDrovelManager_Destruct(rec.handle)
        lib.hxDrovelManager_StartMonitoringWithCBInfo(rec.handle, ctypes.byref(start) if start else None)
        lib.hxDrovelManager_EmulateTestDeviceConnection(b"SIMT000003", 1)
        if start is None:
            assert rec.arrived.wait(10)
        else:
            assert lib.hxDrovelManager_EnterMonitorLoopWithTimeout(rec.handle, None, 0) == FAILED
        lib.hxDrovelManager_EmulateTestDeviceConnection(b"SIMT000003", 0)
        assert len(rec.events) == 1
    quiet = Recorder(lib)
    lib.hxDrovelManager_StartMonitoringWithCBInfo(quiet.handle, None)
    lib.hxDrovelManager_Destruct(quiet.handle)
