"""Every flat function keeps or releases the interpreter lock around its calls into the device
library as it declares (`_hx.__lock_policy__`, from the declarations in C++; docs/lock_policy.rst is
generated from it): a function declared released makes at least one library call without the lock,
one declared held makes every library call with it.

How it is seen: the tests' module installs a hook at the entry of every function of the simulated
library (library/hxsim.h) that asks the interpreter whether the calling thread holds the lock
(PyGILState_Check), so the verdict is exact, whatever the load of the machine. Each function is
called once with arguments that reach the library; functions of memory the binding owns alone
(records, containers, iterators, registration) call no library function for their work and are
declared held."""

import ctypes
import re

import pytest

import _hx
import _hxfamily as family
import hx
from hx.compat import CallbackInfo, Drovel, DrovelDevices, DrovelManager, PLL22150, PLL22393
from test_pll import METHODS as PLL_METHODS

DESIGN = b"HXSIMBIT design"
USER_FLASH = 256 * 65536  # board A's first user sector
POLICY = _hx.__lock_policy__


class Quiet(DrovelManager):
    def OnDeviceAdded(self, serial):
        pass

    OnDeviceRemoved = OnDeviceAdded


class Board:
    """Board A open with a design, and one of every library object the functions work on."""

    def __init__(self, tmp_path):
        self.dev = hx.hxCDrovel()
        assert self.dev.OpenBySerial("SIMA000001") == 0 and self.dev.ConfigureFPGAFromMemory(DESIGN) == 0
        self.design = tmp_path / "design.bit"
        self.design.write_bytes(DESIGN)
        self.script = tmp_path / "lib.lua"
        self.script.write_text("function twice(x) return 2 * x end")
        self.settings = hx.hxCDeviceSettings()
        assert self.dev.GetDeviceSettings(self.settings) == 0
        self.settings.SetInt("k", 1)
        self.settings.SetString("s", "v")
        self.engine = self.dev.CreateLuaScriptEngine()
        self.engine.LoadScript("function f(...) return ... end", "f")
        self.devices = hx.hxCDrovelDevices()
        self.buffer = hx.hxBuffer(4)
        self.number, self.truth, self.text = hx.hxCScriptValue(7), hx.hxCScriptValue(True), hx.hxCScriptValue("t")
        self.bytes = hx.hxCScriptValue(self.buffer)
        self.info, self.match = hx.hxTDeviceInfo(), hx.hxTDeviceMatchInfo()
        self.profile = hx.hxTFPGAResetProfile()
        self.profile.magic = 0xBE097C3D
        self.entries = hx.hxTRegisterEntries(2)
        self.pll22150, self.pll22393 = hx.hxCPLL22150(), hx.hxCPLL22393()
        self.manager, self.record = Quiet(), CallbackInfo()


def device(*args):
    return lambda b: (b.dev,) + tuple(a(b) if callable(a) else a for a in args)


def fresh(make):
    return lambda b: (make(),)


# What each function that calls the library is given: (arguments from the board, in order).
DEVICE = {
    "ActivateTriggerIn": (0x40, 1), "Close": (), "ConfigureFPGA": (lambda b: str(b.design),),
    "ConfigureFPGAFromMemory": (DESIGN,), "CreateLuaScriptEngine": (), "EnableAsynchronousTransfers": (True,),
    "FlashEraseSector": (USER_FLASH,), "FlashRead": (USER_FLASH, bytearray(256)),
    "FlashWrite": (USER_FLASH, bytearray(256)), "GetBoardModel": (), "GetDeviceCount": (), "GetDeviceID": (),
    "GetDeviceInfo": (lambda b: b.info,), "GetDeviceListModel": (0,), "GetDeviceListSerial": (0,),
    "GetDeviceMajorVersion": (), "GetDeviceMinorVersion": (), "GetDeviceSensors": (),
    "GetDeviceSettings": (lambda b: b.settings,), "GetEepromPLL22150Configuration": (lambda b: b.pll22150,),
    "GetEepromPLL22393Configuration": (lambda b: b.pll22393,), "GetFPGAResetProfile": (0, lambda b: b.profile),
    "GetHostInterfaceWidth": (), "GetLastErrorMessage": (), "GetLastTransferLength": (),
    "GetPLL22150Configuration": (lambda b: b.pll22150,), "GetPLL22393Configuration": (lambda b: b.pll22393,),
    "GetSerialNumber": (), "GetTriggerOutVector": (0x60,), "GetWireInValue": (0,), "GetWireOutValue": (0x20,),
    "IsDrovel3Supported": (), "IsDrovelEnabled": (), "IsHighSpeed": (), "IsOpen": (), "IsRemote": (),
    "IsTriggered": (0x60, 1), "LoadDefaultPLLConfiguration": (), "OpenBySerial": ("SIMA000001",),
    "ReadFromBlockPipeOut": (0xA1, 16, bytearray(16)), "ReadFromBlockPipeOutThr": (0xA1, 16, bytearray(16)),
    "ReadFromPipeOut": (0xA1, bytearray(4)), "ReadFromPipeOutThr": (0xA1, bytearray(4)),
    "ReadI2C": (0x50, bytearray(1)), "ReadRegister": (0,), "ReadRegisters": (lambda b: b.entries,),
    "ResetFPGA": (), "SetBTPipePollingInterval": (1,), "SetDeviceID": ("id",),
    "SetEepromPLL22150Configuration": (lambda b: b.pll22150,),
    "SetEepromPLL22393Configuration": (lambda b: b.pll22393,), "SetFPGAResetProfile": (0, lambda b: b.profile),
    "SetPLL22150Configuration": (lambda b: b.pll22150,), "SetPLL22393Configuration": (lambda b: b.pll22393,),
    "SetTimeout": (1000,), "SetWireInValue": (0, 1), "UpdateTriggerOuts": (), "UpdateWireIns": (),
    "UpdateWireOuts": (), "WriteI2C": (0x50, bytearray(1)), "WriteRegister": (0, 1),
    "WriteRegisters": (lambda b: b.entries,), "WriteToBlockPipeIn": (0x81, 16, bytearray(16)),
    "WriteToBlockPipeInThr": (0x81, 16, bytearray(16)), "WriteToPipeIn": (0x81, bytearray(4)),
    "WriteToPipeInThr": (0x81, bytearray(4)),
}
# The device's functions without an object, also at module level (the version functions).
STATIC = {
    "hxCDrovel_GetErrorString": (-2,), "hxCDrovel_GetBoardModelString": (1,), "hxCDrovel_FindUSBDeviceModel": (1, 2),
    "hxCDrovel_AddCustomDevice": (lambda b: b.match,), "hxCDrovel_RemoveCustomDevice": (1,),
}
for _prefix in ("hxCDrovel_", ""):
    STATIC.update({_prefix + "GetAPIVersionMajor": (), _prefix + "GetAPIVersionMinor": (),
                   _prefix + "GetAPIVersionMicro": (), _prefix + "GetAPIVersionString": (),
                   _prefix + "CheckAPIVersion": (1, 0, 0)})

RECIPES = {"hxCDrovel_" + name: device(*args) for name, args in DEVICE.items()}
RECIPES.update({name: (lambda args: lambda b: tuple(a(b) if callable(a) else a for a in args))(args)
                for name, args in STATIC.items()})
for _cls, _methods in PLL_METHODS.items():
    RECIPES.update({"%s_%s" % (_cls, name): (lambda cls, args: lambda b: (getattr(b, "pll" + cls[-5:]),) + args)(_cls, args)
                    for name, args in _methods.items()})
RECIPES.update({
    # lives of the library's objects
    "new_hxCDrovel": lambda b: (), "delete_hxCDrovel": fresh(hx.hxCDrovel),
    "new_Drovel": lambda b: (), "delete_Drovel": fresh(Drovel),
    "new_hxCPLL22150": lambda b: (), "delete_hxCPLL22150": fresh(hx.hxCPLL22150),
    "new_hxCPLL22393": lambda b: (), "delete_hxCPLL22393": fresh(hx.hxCPLL22393),
    "new_PLL22150": lambda b: (), "delete_PLL22150": fresh(PLL22150),
    "new_PLL22393": lambda b: (), "delete_PLL22393": fresh(PLL22393),
    # settings
    "new_hxCDeviceSettings": lambda b: (), "delete_hxCDeviceSettings": fresh(hx.hxCDeviceSettings),
    "hxCDeviceSettings_GetString": lambda b: (b.settings, "s"), "hxCDeviceSettings_GetInt": lambda b: (b.settings, "k"),
    "hxCDeviceSettings_SetString": lambda b: (b.settings, "s", "w"), "hxCDeviceSettings_SetInt": lambda b: (b.settings, "k", 2),
    "hxCDeviceSettings_List": lambda b: (b.settings,), "hxCDeviceSettings_Delete": lambda b: (b.settings, "k"),
    "hxCDeviceSettings_Save": lambda b: (b.settings,),
    # enumeration
    "new_hxCDrovelDevices": lambda b: ("local",), "delete_hxCDrovelDevices": fresh(hx.hxCDrovelDevices),
    "new_DrovelDevices": lambda b: (), "delete_DrovelDevices": fresh(DrovelDevices),
    "hxCDrovelDevices_GetCount": lambda b: (b.devices,), "hxCDrovelDevices_GetSerial": lambda b: (b.devices, 0),
    "hxCDrovelDevices_Open": lambda b: (b.devices, "SIMA000001"),
    # monitoring
    "new_DrovelManager": lambda b: (Quiet.__new__(Quiet),), "delete_DrovelManager": fresh(Quiet),
    "DrovelManager_StartMonitoring": lambda b: (b.manager, b.record),
    "DrovelManager_StopMonitoring": lambda b: (b.manager,),
    "DrovelManager_EnterMonitorLoop": lambda b: (b.manager, b.record, 1),
    "DrovelManager_ExitMonitorLoop": lambda b: (b.manager, 0),
    "DrovelManager_Open": lambda b: (b.manager, "nowhere"),
    "DrovelEmulateTestDeviceConnection": lambda b: ("NOBODY", False),
    # byte buffers, script values, the engine
    "new_hxBuffer": lambda b: (4,), "delete_hxBuffer": fresh(lambda: hx.hxBuffer(4)),
    "hxBuffer_IsEmpty": lambda b: (b.buffer,), "hxBuffer_GetSize": lambda b: (b.buffer,),
    "hxBuffer___getitem__": lambda b: (b.buffer, 0), "hxBuffer___setitem__": lambda b: (b.buffer, 0, 9),
    "new_hxCScriptValue": lambda b: (b.buffer,), "delete_hxCScriptValue": fresh(lambda: hx.hxCScriptValue(1)),
    "hxCScriptValue_IsNumber": lambda b: (b.number,), "hxCScriptValue_GetNumber": lambda b: (b.number,),
    "hxCScriptValue_IsBool": lambda b: (b.truth,), "hxCScriptValue_GetBool": lambda b: (b.truth,),
    "hxCScriptValue_IsString": lambda b: (b.text,), "hxCScriptValue_GetString": lambda b: (b.text,),
    "hxCScriptValue_IsBuffer": lambda b: (b.bytes,), "hxCScriptValue_GetBuffer": lambda b: (b.bytes,),
    "delete_hxCScriptEngine": lambda b: (b.dev.CreateLuaScriptEngine(),),
    "hxCScriptEngine_LoadScript": lambda b: (b.engine, "x = 1", "x"),
    "hxCScriptEngine_LoadFile": lambda b: (b.engine, str(b.script)),
    "hxCScriptEngine_PrependToScriptPath": lambda b: (b.engine, "."),
    "hxCScriptEngine_RunScriptFunction": lambda b: (b.engine, "f", [b.number]),
})

# Functions that reach no library function at all, whatever their policy: the director's own
# bookkeeping and the base methods a Python override replaces.
NO_LIBRARY_CALL = {
    "disown_DrovelManager": lambda b: (b.manager,),
    "DrovelManager_OnDeviceAdded": lambda b: (b.manager, "x"),
    "DrovelManager_OnDeviceRemoved": lambda b: (b.manager, "x"),
}
# Functions of memory the binding owns: records, containers and their iterators, the callback
# record, registration and instance initialisation.
IN_MEMORY = re.compile(r"^(new_|delete_)?(hxT[A-Za-z]+|hxStrings|hxCScriptValues|hxDeviceSensors|SwigPyIterator"
                       r"|CallbackInfo)(_|$)|_swigregister$|_swiginit$")


@pytest.fixture
def board(tmp_path):
    return Board(tmp_path)


@pytest.fixture
def probe(sim):
    """Calls `function(*args)` and gives [(library function, lock held), ...] of the calls it made."""
    set_hook = ctypes.cast(sim.lib.hxsim_SetCallHook, ctypes.c_void_p).value

    def run(function, args):
        family.lock_probe_start(set_hook)
        try:
            result = function(*args)
        except (RuntimeError, TypeError) as error:  # a refusal of the library, reported as such
            result = error
        finally:
            calls = family.lock_probe_stop()
        del result  # after the probe: releasing what the call made may call the library again
        return calls

    yield run
    family.lock_probe_stop()


def test_every_function_has_a_declared_policy_and_a_way_to_check_it():
    assert len(POLICY) == 517 and set(POLICY.values()) == {"held", "released"}
    unchecked = [n for n in POLICY if n not in RECIPES and n not in NO_LIBRARY_CALL and not IN_MEMORY.search(n)]
    assert unchecked == []
    assert not set(RECIPES) - set(POLICY) and not set(NO_LIBRARY_CALL) - set(POLICY)


@pytest.mark.parametrize("name", sorted(RECIPES))
def test_library_calls_keep_or_release_the_lock_as_declared(board, probe, name):
    calls = probe(getattr(_hx, name), RECIPES[name](board))
    assert calls, "%s reached no library function" % name
    released = [function for function, held in calls if not held]
    if POLICY[name] == "released":
        assert released, "%s made every library call with the lock held: %s" % (name, calls)
    else:
        assert not released, "%s made library calls without the lock: %s" % (name, released)


@pytest.mark.parametrize("name", sorted(NO_LIBRARY_CALL))
def test_functions_that_call_no_library_function(board, probe, name):
    assert probe(getattr(_hx, name), NO_LIBRARY_CALL[name](board)) == []


@pytest.mark.parametrize("name", sorted(n for n in POLICY if IN_MEMORY.search(n) and n not in RECIPES))
def test_functions_of_the_binding_s_own_memory_keep_the_lock(name):
    assert POLICY[name] == "held"


def test_a_script_value_inside_a_container_keeps_the_lock_where_a_lone_one_releases_it(board, probe):
    """A container's memory is touched only with the lock held: an element given to a function
    that otherwise releases the lock keeps it for the call."""
    values = hx.hxCScriptValues([board.bytes])
    element = values[0]
    assert [held for _, held in probe(_hx.hxCScriptValue_GetBuffer, (element,))][:1] == [True]
    assert [held for _, held in probe(_hx.hxCScriptValue_GetBuffer, (board.bytes,))][:1] == [False]


# A script value made from a bool or an int (or with no value) is made with the lock held; one that
# copies bytes of any length (a text, a buffer, another value) releases it, through the class as
# through the constructor function.
VALUE_SOURCES = {"none": (lambda b: (), False), "bool": (lambda b: (True,), False), "int": (lambda b: (7,), False),
                 "text": (lambda b: ("t",), True), "buffer": (lambda b: (b.buffer,), True),
                 "copy": (lambda b: (b.number,), True)}


@pytest.mark.parametrize("make", [_hx.new_hxCScriptValue, hx.hxCScriptValue], ids=["function", "class"])
@pytest.mark.parametrize("source", list(VALUE_SOURCES))
def test_making_a_value_releases_the_lock_only_to_copy_bytes(board, probe, make, source):
    arguments, releases = VALUE_SOURCES[source]
    calls = probe(make, arguments(board))
    assert (calls or not releases) and all(held is not releases for _, held in calls), calls
