"""Which flat functions release the interpreter lock: those that call into the device library for
work that may take long (transfers, flash, scripts, settings, enumeration, monitoring) release it;
those that touch only memory the binding owns (records, containers, iterators, script values,
buffers, the callback record) and the device methods listed as held keep it.

How it is seen: another thread spins on Python code while a C-level loop (no Python code between
the calls, so the interpreter never offers the lock there) calls the function many times. With a
tiny switch interval that thread is always waiting for the lock, so it runs during a call exactly
when the call releases the lock: a releasing function lets it make progress of many times the
number of calls, a holding one none at all (the counter is read inside the same C loop, just
before the first call and just after the last). The loop holds the lock between two calls for
longer than the waiting thread waits before it asks for the lock, so every release hands the lock
over; without that pause, a lock given back and taken again within a few instructions can keep
the waiting thread asleep for a whole run of a releasing function. Results are
kept until the count is taken, since releasing one (a device, an engine) may release the lock. Every table
holds both kinds, so each case is checked against a control of the other kind."""

import itertools
import operator
import sys
import threading

import pytest

import _hx
import hx
from hx.compat import CallbackInfo, DrovelManager, hxBuffer, hxCDeviceSettings, hxCScriptValue

CALLS = 300
HOLD = range(10000)  # summing it takes a few hundred microseconds, all in C
pytestmark = pytest.mark.usefixtures("quiet_collector")


def progress_during(function, args, calls):
    """How far a spinning thread gets while `function(*args)` runs `calls` times from C."""
    counter, stop, ready = [0], [False], threading.Event()

    def spin():
        ready.set()
        while not stop[0]:
            counter[0] += 1

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    spinner = threading.Thread(target=spin)
    spinner.start()
    ready.wait()
    try:
        # Between two calls the loop holds the lock for longer than the waiting thread waits
        # before it asks for it, so a call that releases the lock always hands it over.
        paced = zip(itertools.repeat(args, calls), map(sum, itertools.repeat(HOLD)))
        loop = itertools.starmap(function, map(operator.itemgetter(0), paced))
        # The counter is read just before the first call and just after the last inside the same
        # C loop, so the thread can only have run while a call released the lock.
        count = map(operator.getitem, itertools.repeat(counter, 1), itertools.repeat(0, 1))
        again = map(operator.getitem, itertools.repeat(counter, 1), itertools.repeat(0, 1))
        # The results are kept until the count is taken: releasing one (a device) may release the lock.
        results = list(itertools.chain(count, loop, again))
        progress = results[-1] - results[0]
        del results
        return progress
    finally:
        stop[0] = True
        sys.setswitchinterval(interval)
        spinner.join()


def releases(function, args, calls=CALLS):
    """True when the function releases the lock: the spinning thread took at least one step per
    call. On a loaded machine a run may still mislead, so the verdict is that of most of five
    runs, taken as soon as three agree."""
    seen = []
    while max(seen.count(True), seen.count(False)) < 3:
        seen.append(progress_during(function, args, calls) >= calls)
    return seen.count(True) >= 3


class Board:
    def __init__(self):
        self.dev = hx.hxCDrovel()
        assert self.dev.OpenBySerial("SIMA000001") == 0
        self.settings = hxCDeviceSettings()
        assert self.dev.GetDeviceSettings(self.settings) == 0
        self.settings.SetInt("k", 1)
        self.engine = self.dev.CreateLuaScriptEngine()
        self.engine.LoadScript("function f(...) return ... end", "f")
        self.devices = _hx.new_hxCDrovelDevices()
        self.value, self.buffer = hxCScriptValue(7), hxBuffer(4)
        self.info, self.entry = hx.hxTDeviceInfo(), hx.hxTRegisterEntry()
        self.profile = hx.hxTFPGAResetProfile()
        self.strings, self.entries = hx.hxStrings(["a", "b"]), hx.hxTRegisterEntries(2)
        self.values = hx.hxCScriptValues([self.value])
        self.iterator = self.strings.begin()

        class Quiet(DrovelManager):
            def OnDeviceAdded(self, serial):
                pass

            OnDeviceRemoved = OnDeviceAdded

        self.manager, self.record = Quiet(), CallbackInfo()
        self.pipe = bytearray(16)


@pytest.fixture
def board():
    return Board()


def case(name, args, released):
    return pytest.param(name, args, released, id=name)


RELEASED, HELD = True, False
# (flat function, arguments from the board, releases the lock)
POLICY = {
    "scripting": [
        case("hxCScriptEngine_RunScriptFunction", lambda b: (b.engine, "f", [b.value]), RELEASED),
        case("hxCScriptEngine_RunScriptFunction", lambda b: (b.engine, "f"), RELEASED),
        case("hxCScriptEngine_LoadScript", lambda b: (b.engine, "x = 1", "x"), RELEASED),
        case("hxCScriptEngine_PrependToScriptPath", lambda b: (b.engine, "."), RELEASED),
        case("hxCDrovel_CreateLuaScriptEngine", lambda b: (b.dev,), HELD),
        case("hxCScriptValue_GetNumber", lambda b: (b.value,), HELD),
        case("new_hxCScriptValue", lambda b: (5,), HELD),
        case("hxBuffer_GetSize", lambda b: (b.buffer,), HELD),
        case("hxBuffer___setitem__", lambda b: (b.buffer, 1, 9), HELD),
    ],
    "settings": [
        case("hxCDeviceSettings_SetInt", lambda b: (b.settings, "k", 2), RELEASED),
        case("hxCDeviceSettings_GetInt", lambda b: (b.settings, "k"), RELEASED),
        case("hxCDeviceSettings_List", lambda b: (b.settings,), RELEASED),
        case("hxCDrovel_GetDeviceSettings", lambda b: (b.dev, b.settings), HELD),
        case("hxCDrovel_GetDeviceSensors", lambda b: (b.dev,), HELD),
    ],
    "enumeration": [
        case("hxCDrovelDevices_GetCount", lambda b: (b.devices,), RELEASED),
        case("hxCDrovelDevices_GetSerial", lambda b: (b.devices, 0), RELEASED),
        case("new_hxCDrovelDevices", lambda b: ("local",), RELEASED),
        case("hxCDrovel_GetDeviceCount", lambda b: (b.dev,), HELD),
        case("hxCDrovel_GetDeviceListSerial", lambda b: (b.dev, 0), HELD),
    ],
    "monitoring": [
        case("DrovelManager_StopMonitoring", lambda b: (b.manager,), RELEASED),
        case("DrovelManager_ExitMonitorLoop", lambda b: (b.manager, 0), RELEASED),
        case("DrovelManager_Open", lambda b: (b.manager, "nowhere"), RELEASED),
        case("DrovelEmulateTestDeviceConnection", lambda b: ("NOBODY", False), RELEASED),
        case("CallbackInfo_IsUsed", lambda b: (b.record,), HELD),
        case("new_CallbackInfo", lambda b: (), HELD),
    ],
    "records": [
        case("hxTDeviceInfo_productID_get", lambda b: (b.info,), HELD),
        case("hxTDeviceInfo_deviceID_set", lambda b: (b.info, "x" * 32), HELD),
        case("hxTRegisterEntry_data_set", lambda b: (b.entry, 5), HELD),
        case("hxTFPGAResetProfile_registerEntries_set", lambda b: (b.profile, b.profile.registerEntries), HELD),
        case("new_hxTDeviceInfo", lambda b: (), HELD),
        case("hxCDrovel_GetAPIVersionMajor", lambda b: (), RELEASED),
    ],
    "containers": [
        case("hxStrings___len__", lambda b: (b.strings,), HELD),
        case("hxStrings___getitem__", lambda b: (b.strings, slice(0, 2)), HELD),
        case("hxTRegisterEntries_reserve", lambda b: (b.entries, 64), HELD),
        case("hxCScriptValues___len__", lambda b: (b.values,), HELD),
        case("SwigPyIterator_value", lambda b: (b.iterator,), HELD),
        case("SwigPyIterator_equal", lambda b: (b.iterator, b.iterator), HELD),
        case("hxCDrovel_ReadFromPipeOut", lambda b: (b.dev, 0xA1, b.pipe), RELEASED),
    ],
    "device": [
        case("hxCDrovel_GetWireOutValue", lambda b: (b.dev, 0x20), HELD),
        case("hxCDrovel_WriteToPipeIn", lambda b: (b.dev, 0x80, b.pipe), RELEASED),
        case("hxCDrovel_FlashRead", lambda b: (b.dev, 256 * 65536, b.pipe), RELEASED),
        case("hxCDrovel_WriteRegister", lambda b: (b.dev, 1, 2), HELD),
    ],
}


@pytest.mark.parametrize("name, args, released", [p for cases in POLICY.values() for p in cases])
def test_lock_policy(board, name, args, released):
    assert releases(getattr(_hx, name), args(board)) is released


@pytest.mark.parametrize("subsystem", sorted(POLICY))
def test_every_subsystem_has_a_control_of_the_other_kind(subsystem):
    assert {p.values[2] for p in POLICY[subsystem]} == {RELEASED, HELD}
