"""The device object: its flat functions (names, calling conventions, argument errors, what each
passes to the library and how each result comes back), life, discovery, identity, FPGA
configuration, reset profiles and flash, end to end on the simulated boards."""

import mmap
import os

import gc

import pytest

import _hx
import hx
from hx import Drovel, hxCDrovel, hxCPLL22150, hxCPLL22393
from helpers import check_calling_convention
from helpers import overload_message as overload_text

pytestmark = pytest.mark.usefixtures("collect_garbage")

SERIAL_A, SERIAL_B = "SIMA000001", "SIMB000002"
BITSTREAM = b"HXSIMBIT design"
DEVICE = "HalvexLegacy::hxCDrovel *"
CONST_DEVICE = "HalvexLegacy::hxCDrovel const *"





# Every device method with valid arguments after the device (made fresh per test).
DEVICE_METHODS = {
    "OpenBySerial": lambda: (SERIAL_A,), "Close": tuple, "IsOpen": tuple, "IsRemote": tuple,
    "GetDeviceCount": tuple, "GetDeviceListModel": lambda: (0,), "GetDeviceListSerial": lambda: (0,),
    "SetTimeout": lambda: (10,), "GetBoardModel": tuple, "GetDeviceMajorVersion": tuple,
    "GetDeviceMinorVersion": tuple, "GetSerialNumber": tuple, "GetDeviceID": tuple,
    "SetDeviceID": lambda: ("x",), "GetDeviceInfo": lambda: (hx.hxTDeviceInfo(),),
    "GetLastErrorMessage": tuple,
    "ConfigureFPGA": lambda: ("/nonexistent.bit",), "ConfigureFPGAFromMemory": lambda: (BITSTREAM,),
    "ResetFPGA": tuple, "GetFPGAResetProfile": lambda: (0, hx.hxTFPGAResetProfile()),
    "SetFPGAResetProfile": lambda: (0, hx.hxTFPGAResetProfile()), "FlashEraseSector": lambda: (0,),
    "FlashWrite": lambda: (0, bytearray(256)), "FlashRead": lambda: (0, bytearray(256)),
    "UpdateWireIns": tuple, "GetWireInValue": lambda: (0,), "SetWireInValue": lambda: (0, 1),
    "UpdateWireOuts": tuple, "GetWireOutValue": lambda: (0x20,), "ActivateTriggerIn": lambda: (0x40, 0),
    "UpdateTriggerOuts": tuple, "IsTriggered": lambda: (0x60, 1), "GetTriggerOutVector": lambda: (0x60,),
    "WriteToPipeIn": lambda: (0x80, bytearray(4)), "ReadFromPipeOut": lambda: (0xA1, bytearray(4)),
    "WriteToBlockPipeIn": lambda: (0x80, 16, bytearray(16)),
    "ReadFromBlockPipeOut": lambda: (0xA1, 16, bytearray(16)),
    "WriteToPipeInThr": lambda: (0x80, bytearray(4)), "ReadFromPipeOutThr": lambda: (0xA1, bytearray(4)),
    "WriteToBlockPipeInThr": lambda: (0x80, 16, bytearray(16)),
    "ReadFromBlockPipeOutThr": lambda: (0xA1, 16, bytearray(16)),
    "GetLastTransferLength": tuple, "ReadRegister": lambda: (0,), "WriteRegister": lambda: (0, 1),
    "ReadI2C": lambda: (0x50, bytearray(1)), "WriteI2C": lambda: (0x50, bytearray(1)),
    "EnableAsynchronousTransfers": lambda: (True,), "SetBTPipePollingInterval": lambda: (1,),
    "IsHighSpeed": tuple, "IsDrovelEnabled": tuple, "IsDrovel3Supported": tuple,
    "GetHostInterfaceWidth": tuple,
    "GetPLL22150Configuration": lambda: (hxCPLL22150(),), "SetPLL22150Configuration": lambda: (hxCPLL22150(),),
    "GetEepromPLL22150Configuration": lambda: (hxCPLL22150(),),
    "SetEepromPLL22150Configuration": lambda: (hxCPLL22150(),),
    "GetPLL22393Configuration": lambda: (hxCPLL22393(),), "SetPLL22393Configuration": lambda: (hxCPLL22393(),),
    "GetEepromPLL22393Configuration": lambda: (hxCPLL22393(),),
    "SetEepromPLL22393Configuration": lambda: (hxCPLL22393(),),
    "LoadDefaultPLLConfiguration": tuple,
}
DEVICE_METHODS["WriteRegisters"] = lambda: ([],)
DEVICE_METHODS["ReadRegisters"] = lambda: (hx.hxTRegisterEntries(),)
DISPATCHERS = {"hxCDrovel_OpenBySerial": 2, "hxCDrovel_SetWireInValue": 4, "hxCDrovel_AddCustomDevice": 2}
VERSIONS = ["GetAPIVersionMajor", "GetAPIVersionMinor", "GetAPIVersionMicro", "GetAPIVersionString"]
# Functions without a device: name -> number of arguments.
STATIC = dict([("hxCDrovel_GetErrorString", 1), ("hxCDrovel_GetBoardModelString", 1),
               ("hxCDrovel_FindUSBDeviceModel", 2), ("hxCDrovel_RemoveCustomDevice", 1),
               ("new_hxCDrovel", 0), ("new_Drovel", 0), ("delete_hxCDrovel", 1), ("delete_Drovel", 1),
               ("hxCDrovel_swigregister", 1), ("Drovel_swigregister", 1),
               ("hxCDrovel_CheckAPIVersion", 3), ("CheckAPIVersion", 3)]
              + [(prefix + v, 0) for prefix in ("hxCDrovel_", "") for v in VERSIONS])
CONVENTIONS = sorted(
    [("hxCDrovel_" + m, 1 + len(args())) for m, args in DEVICE_METHODS.items()
     if "hxCDrovel_" + m not in DISPATCHERS] + list(STATIC.items()))


# --- the method table -------------------------------------------------------------------------

@pytest.mark.no_sim
@pytest.mark.parametrize("name, count", CONVENTIONS)
def test_calling_convention(name, count):
    check_calling_convention(getattr(_hx, name), name, count)


@pytest.mark.no_sim
@pytest.mark.parametrize("name, most", sorted(DISPATCHERS.items()))
def test_dispatcher_count_error_lists_the_prototypes(name, most):
    with pytest.raises(TypeError) as info:
        getattr(_hx, name)(*[None] * (most + 1))
    text = str(info.value)
    assert text.startswith("%s expected at most %d arguments, got %d\nAdditional information:\n"
                           "Wrong number or type of arguments for overloaded function '%s'.\n" % (name, most, most + 1, name))


@pytest.mark.no_sim
def test_swiginit_entries_exist():
    assert callable(_hx.hxCDrovel_swiginit) and callable(_hx.Drovel_swiginit)


# --- the device argument ----------------------------------------------------------------------

@pytest.mark.parametrize("method", sorted(DEVICE_METHODS))
@pytest.mark.parametrize("bad", [None, "device", 0], ids=["None", "str", "int"])
def test_device_argument_is_refused_unless_a_device(sim, method, bad):
    """None (the null device) and any other object raise argument 1's TypeError; nothing reaches
    the library."""
    name = "hxCDrovel_" + method
    type_string = CONST_DEVICE if method in ("GetLastErrorMessage", "GetTriggerOutVector") else DEVICE
    if bad is not None and name in DISPATCHERS:  # a failed check is the overload TypeError
        with pytest.raises(TypeError) as info:
            getattr(_hx, name)(bad, *DEVICE_METHODS[method]())
        with pytest.raises(TypeError) as whole:  # the dispatcher's whole text, prototypes included
            getattr(_hx, name)()
        assert str(info.value) == str(whole.value)
        assert str(info.value).startswith("Wrong number or type of arguments for overloaded function '%s'.\n" % name)
        return
    with pytest.raises(TypeError) as info:
        getattr(_hx, name)(bad, *DEVICE_METHODS[method]())
    assert str(info.value) == "in method '%s', argument 1 of type '%s'" % (name, type_string)


def test_a_pll_object_is_not_a_device():
    with pytest.raises(TypeError, match=r"^in method 'hxCDrovel_IsOpen', argument 1 of type 'HalvexLegacy::hxCDrovel \*'$"):
        _hx.hxCDrovel_IsOpen(hxCPLL22150())


@pytest.mark.parametrize("method", sorted(DEVICE_METHODS))
def test_every_method_takes_the_alias_class(sim, method):
    d = Drovel()
    assert d.OpenBySerial(SERIAL_A) == 0 and d.ConfigureFPGAFromMemory(BITSTREAM) == 0
    getattr(_hx, "hxCDrovel_" + method)(d, *DEVICE_METHODS[method]())
    # the library worked on the alias object's board
    assert hxCDrovel.GetErrorString(hxCDrovel.DeviceNotOpen) not in (d.GetLastErrorMessage() or "")


# --- object life ------------------------------------------------------------------------------

def test_construction_and_destruction_reach_the_library(sim):
    for cls in (hxCDrovel, Drovel):
        gc.collect()
        sim.reset()
        d = cls()
        assert sim.call_count("hxDrovel_Construct") == 1 and d.thisown
        del d
        assert sim.call_count("hxDrovel_Destruct") == 1


@pytest.mark.parametrize("cls", [hxCDrovel, Drovel])
def test_a_device_the_library_cannot_make_is_refused(sim, cls):
    sim.override("hxDrovel_Construct", 0)
    with pytest.raises(MemoryError, match="^the device library could not make a device object$"):
        cls()


@pytest.mark.parametrize("method, args, library, what", [
    ("OpenBySerial", ("SIMA000001\0SIMB000002",), "hxDrovel_OpenBySerial", "the serial number"),
    ("SetDeviceID", ("lab\0rig",), "hxDrovel_SetDeviceID", "the device ID"),
    ("ConfigureFPGA", ("design.bit\0.txt",), "hxDrovel_ConfigureFPGA", "the file name"),
])
def test_texts_with_an_embedded_nul_are_refused(sim, dev, method, args, library, what):
    """The library would see the text cut at the NUL: another board, name or file."""
    with pytest.raises(ValueError) as info:
        getattr(dev, method)(*args)
    assert str(info.value) == "embedded null character in " + what
    assert sim.call_count(library) == (1 if method == "OpenBySerial" else 0)  # the fixture's own open


def test_delete_functions(sim):
    gc.collect()
    sim.reset()
    assert _hx.delete_hxCDrovel(None) is None and _hx.delete_Drovel(None) is None
    assert sim.call_count("hxDrovel_Destruct") == 0
    with pytest.raises(TypeError, match=r"^in method 'delete_Drovel', argument 1 of type 'Drovel \*'$"):
        _hx.delete_Drovel(hxCDrovel())
    alias = Drovel()
    _hx.delete_hxCDrovel(alias)  # an alias object is a device object
    assert sim.call_count("hxDrovel_Destruct") == 2 and not alias.thisown


def test_context_manager_closes_the_board():
    with hxCDrovel() as d:
        assert d.OpenBySerial() == 0 and d.IsOpen()
    assert not d.IsOpen()


def test_class_scoped_constants():
    assert (hxCDrovel.NoError, hxCDrovel.Timeout, hxCDrovel.InvalidParameter) == (0, -2, -20)
    assert hxCDrovel.brdUnknown == 0 and hxCDrovel.brdAL10 == 1 and hxCDrovel.brdMR400 == 58
    assert Drovel.DeviceNotOpen == hx.hxCDrovel_DeviceNotOpen == -8
    assert hx.hxCPLL22150.ClkSrc_Div2By4 == 6 and hx.hxCPLL22150.DivSrc_VCO == 1
    assert hx.hxCPLL22393.ClkSrc_PLL2_180 == 7 and hx.PLL22393.ClkSrc_PLL0_0 == 2


# --- what each function passes to the library -------------------------------------------------

D = object()  # stands for the open device in the tables below
STATUS_CALLS = [
    # (flat function, arguments, library function, its call text)
    ("hxCDrovel_OpenBySerial", (D,), "hxDrovel_OpenBySerial", 'ptr,""'),
    ("hxCDrovel_OpenBySerial", (D, ""), "hxDrovel_OpenBySerial", 'ptr,""'),
    ("hxCDrovel_OpenBySerial", (D, "SIMB000002"), "hxDrovel_OpenBySerial", 'ptr,"SIMB000002"'),
    ("hxCDrovel_GetDeviceListModel", (D, 1), "hxDrovel_GetDeviceListModel", "ptr,1"),
    ("hxCDrovel_GetDeviceListSerial", (D, -3), "hxDrovel_GetDeviceListSerial", "ptr,-3,ptr"),
    ("hxCDrovel_SetTimeout", (D, 250), "hxDrovel_SetTimeout", "ptr,250"),
    ("hxCDrovel_SetDeviceID", (D, "lab rig é"), "hxDrovel_SetDeviceID", 'ptr,"lab rig é"'),
    ("hxCDrovel_GetDeviceInfo", (D, None), "hxDrovel_GetDeviceInfoWithSize", "ptr,null,284"),
    ("hxCDrovel_GetBoardModelString", (5,), "hxDrovel_GetBoardModelString", "null,5,ptr"),
    ("hxCDrovel_GetBoardModelString", (-7,), "hxDrovel_GetBoardModelString", "null,-7,ptr"),
    ("hxCDrovel_FindUSBDeviceModel", (0x1234, 4294967295), "hxDrovel_FindUSBDeviceModel", "4660,4294967295"),
    ("hxCDrovel_RemoveCustomDevice", (11001,), "hxDrovel_RemoveCustomDevice", "11001"),
    ("hxCDrovel_CheckAPIVersion", (1, 2, 3), "hxDrovel_CheckAPIVersion", "1,2,3"),
    ("CheckAPIVersion", (-1, 0, True), "hxDrovel_CheckAPIVersion", "-1,0,1"),
    ("hxCDrovel_ConfigureFPGA", (D, "/tmp/x y.bit"), "hxDrovel_ConfigureFPGA", 'ptr,"/tmp/x y.bit"'),
    ("hxCDrovel_ConfigureFPGAFromMemory", (D, b"HXSIMBIT12"), "hxDrovel_ConfigureFPGAFromMemory", "ptr,ptr,10"),
    ("hxCDrovel_GetFPGAResetProfile", (D, 7, None), "hxDrovel_GetFPGAResetProfileWithSize", "ptr,7,null,4096"),
    ("hxCDrovel_SetFPGAResetProfile", (D, -1, None), "hxDrovel_SetFPGAResetProfileWithSize", "ptr,-1,null,4096"),
    ("hxCDrovel_FlashEraseSector", (D, 4294967295), "hxDrovel_FlashEraseSector", "ptr,4294967295"),
    ("hxCDrovel_FlashWrite", (D, 0x1000000, bytearray(512)), "hxDrovel_FlashWrite", "ptr,16777216,512,ptr"),
    ("hxCDrovel_FlashRead", (D, 0x1000000, bytearray(3)), "hxDrovel_FlashRead", "ptr,16777216,3,ptr"),
]


def call(name, args, device):
    return getattr(_hx, name)(*[device if a is D else a for a in args])


@pytest.mark.parametrize("name, args, library, text", STATUS_CALLS)
def test_arguments_reach_the_library(sim, dev, name, args, library, text):
    call(name, args, dev)
    assert sim.last_call(library) == text


def test_add_custom_device_passes_the_records(sim):
    match = hx.hxTDeviceMatchInfo(productName="custom", productID=11001, usbVID=1, usbPID=2)
    _hx.hxCDrovel_AddCustomDevice(match)
    assert sim.last_call("hxDrovel_AddCustomDevice") == "ptr,null"
    _hx.hxCDrovel_AddCustomDevice(match, None)
    assert sim.last_call("hxDrovel_AddCustomDevice") == "ptr,null"
    _hx.hxCDrovel_AddCustomDevice(match, hx.hxTDeviceInfo())
    assert sim.last_call("hxDrovel_AddCustomDevice") == "ptr,ptr"


def test_error_string_asks_for_the_length_then_the_text(sim):
    assert hxCDrovel.GetErrorString(-2) == "Timeout"
    assert sim.call_count("hxDrovel_GetErrorString") == 2
    assert sim.last_call("hxDrovel_GetErrorString") == "-2,ptr,8"
    sim.reset()
    assert hxCDrovel.GetErrorString(12345) == ""
    assert sim.call_count("hxDrovel_GetErrorString") == 1 and sim.last_call("hxDrovel_GetErrorString") == "12345,null,0"


def test_error_string_keeps_every_reported_character(sim):
    sim.override("hxDrovel_GetErrorString", 3)  # reports a length, writes nothing
    assert hxCDrovel.GetErrorString(0) == "\0\0\0"
    assert sim.last_call("hxDrovel_GetErrorString") == "0,ptr,4"


# --- how each library result comes back -------------------------------------------------------

RESULTS = [
    # (flat function, arguments, library function, its result, what Python gets)
    ("hxCDrovel_OpenBySerial", (D, "x"), "hxDrovel_OpenBySerial", -8, -8),
    ("hxCDrovel_IsOpen", (D,), "hxDrovel_IsOpen", 1, True),
    ("hxCDrovel_IsOpen", (D,), "hxDrovel_IsOpen", 2, False),
    ("hxCDrovel_IsRemote", (D,), "hxDrovel_IsRemote", 1, True),
    ("hxCDrovel_IsRemote", (D,), "hxDrovel_IsRemote", 2, False),
    ("hxCDrovel_GetDeviceCount", (D,), "hxDrovel_GetDeviceCount", 7, 7),
    ("hxCDrovel_GetDeviceListModel", (D, 0), "hxDrovel_GetDeviceListModel", 999, 999),
    ("hxCDrovel_GetBoardModel", (D,), "hxDrovel_GetBoardModel", -4, -4),
    ("hxCDrovel_GetDeviceMajorVersion", (D,), "hxDrovel_GetDeviceMajorVersion", 9, 9),
    ("hxCDrovel_GetDeviceMinorVersion", (D,), "hxDrovel_GetDeviceMinorVersion", -9, -9),
    ("hxCDrovel_GetSerialNumber", (D,), "hxDrovel_GetSerialNumber", -8, ""),
    ("hxCDrovel_GetDeviceID", (D,), "hxDrovel_GetDeviceID", -8, ""),
    ("hxCDrovel_GetDeviceListSerial", (D, 0), "hxDrovel_GetDeviceListSerial", -8, ""),
    ("hxCDrovel_SetDeviceID", (D, "x"), "hxDrovel_SetDeviceID", -20, None),
    ("hxCDrovel_Close", (D,), "hxDrovel_Close", 0, None),
    ("hxCDrovel_SetTimeout", (D, 1), "hxDrovel_SetTimeout", 0, None),
    ("hxCDrovel_GetDeviceInfo", (D, None), "hxDrovel_GetDeviceInfoWithSize", -5, -5),
    ("hxCDrovel_GetLastErrorMessage", (D,), "hxDrovel_GetLastErrorMessage", 0, None),
    ("hxCDrovel_FindUSBDeviceModel", (1, 2), "hxDrovel_FindUSBDeviceModel", 58, 58),
    ("hxCDrovel_RemoveCustomDevice", (1,), "hxDrovel_RemoveCustomDevice", -1, -1),
    ("hxCDrovel_GetAPIVersionMajor", (), "hxDrovel_GetAPIVersionMajor", 7, 7),
    ("GetAPIVersionMinor", (), "hxDrovel_GetAPIVersionMinor", -3, -3),
    ("hxCDrovel_GetAPIVersionMicro", (), "hxDrovel_GetAPIVersionMicro", 2 ** 31 - 1, 2 ** 31 - 1),
    ("hxCDrovel_GetAPIVersionString", (), "hxDrovel_GetAPIVersionString", 0, None),
    ("GetAPIVersionString", (), "hxDrovel_GetAPIVersionString", 0, None),
    ("hxCDrovel_CheckAPIVersion", (1, 0, 0), "hxDrovel_CheckAPIVersion", 2, False),
    ("CheckAPIVersion", (9, 0, 0), "hxDrovel_CheckAPIVersion", 1, True),
    ("hxCDrovel_ConfigureFPGA", (D, "x"), "hxDrovel_ConfigureFPGA", -6, -6),
    ("hxCDrovel_ConfigureFPGAFromMemory", (D, b""), "hxDrovel_ConfigureFPGAFromMemory", 5, 5),
    ("hxCDrovel_ResetFPGA", (D,), "hxDrovel_ResetFPGA", -4, -4),
    ("hxCDrovel_GetFPGAResetProfile", (D, 0, None), "hxDrovel_GetFPGAResetProfileWithSize", -19, -19),
    ("hxCDrovel_SetFPGAResetProfile", (D, 0, None), "hxDrovel_SetFPGAResetProfileWithSize", -15, -15),
    ("hxCDrovel_FlashEraseSector", (D, 0), "hxDrovel_FlashEraseSector", -20, -20),
    ("hxCDrovel_FlashWrite", (D, 0, bytearray(1)), "hxDrovel_FlashWrite", 77, 77),
    ("hxCDrovel_FlashRead", (D, 0, bytearray(1)), "hxDrovel_FlashRead", -1, -1),
]


@pytest.mark.parametrize("name, args, library, value, expected", RESULTS)
def test_library_results_map(sim, dev, name, args, library, value, expected):
    sim.override(library, value)
    got = call(name, args, dev)
    assert got == expected and type(got) is type(expected)
    assert sim.call_count(library) >= 1


def test_version_functions_at_both_levels():
    assert _hx.GetAPIVersionString() == hxCDrovel.GetAPIVersionString() == "1.0.0"
    assert (hxCDrovel.GetAPIVersionMajor(), hxCDrovel.GetAPIVersionMinor(), _hx.GetAPIVersionMicro()) == (1, 0, 0)
    assert hxCDrovel.CheckAPIVersion(1, 0, 0) is True and _hx.CheckAPIVersion(1, 0, 1) is False


# --- argument errors ----------------------------------------------------------------------------



OPEN = overload_text("hxCDrovel_OpenBySerial", "HalvexLegacy::hxCDrovel::OpenBySerial(std::string)",
                     "HalvexLegacy::hxCDrovel::OpenBySerial()")
ADD = overload_text("hxCDrovel_AddCustomDevice",
                    "HalvexLegacy::hxCDrovel::AddCustomDevice(hxTDeviceMatchInfo const &,hxTDeviceInfo const *)",
                    "HalvexLegacy::hxCDrovel::AddCustomDevice(hxTDeviceMatchInfo const &)")
ARGUMENT_ERRORS = [
    ("hxCDrovel_GetDeviceListSerial", (D, "0"), TypeError, "in method 'hxCDrovel_GetDeviceListSerial', argument 2 of type 'int'"),
    ("hxCDrovel_GetDeviceListModel", (D, 2 ** 31), OverflowError, "in method 'hxCDrovel_GetDeviceListModel', argument 2 of type 'int'"),
    ("hxCDrovel_SetTimeout", (D, 1.5), TypeError, "in method 'hxCDrovel_SetTimeout', argument 2 of type 'int'"),
    ("hxCDrovel_OpenBySerial", (D, None), TypeError, "in method 'hxCDrovel_OpenBySerial', argument 2 of type 'std::string'"),
    ("hxCDrovel_OpenBySerial", (), TypeError, OPEN),
    ("hxCDrovel_OpenBySerial", (D, 5), TypeError, OPEN),
    ("hxCDrovel_OpenBySerial", (D, b"SIMA000001"), TypeError, OPEN),
    ("hxCDrovel_SetDeviceID", (D, None), ValueError,
     "invalid null reference in method 'hxCDrovel_SetDeviceID', argument 2 of type 'std::string const &'"),
    ("hxCDrovel_SetDeviceID", (D, 5), TypeError, "in method 'hxCDrovel_SetDeviceID', argument 2 of type 'std::string const &'"),
    ("hxCDrovel_GetDeviceInfo", (D, "info"), TypeError, "in method 'hxCDrovel_GetDeviceInfo', argument 2 of type 'hxTDeviceInfo *'"),
    ("hxCDrovel_GetErrorString", ("x",), TypeError, "in method 'hxCDrovel_GetErrorString', argument 1 of type 'int'"),
    ("hxCDrovel_GetBoardModelString", (2 ** 40,), OverflowError,
     "in method 'hxCDrovel_GetBoardModelString', argument 1 of type 'HalvexLegacy::hxCDrovel::BoardModel'"),
    ("hxCDrovel_FindUSBDeviceModel", (-1, 0), OverflowError, "in method 'hxCDrovel_FindUSBDeviceModel', argument 1 of type 'unsigned int'"),
    ("hxCDrovel_FindUSBDeviceModel", (0, "1"), TypeError, "in method 'hxCDrovel_FindUSBDeviceModel', argument 2 of type 'unsigned int'"),
    ("hxCDrovel_RemoveCustomDevice", (None,), TypeError, "in method 'hxCDrovel_RemoveCustomDevice', argument 1 of type 'int'"),
    ("hxCDrovel_CheckAPIVersion", (1, 2, "3"), TypeError, "in method 'hxCDrovel_CheckAPIVersion', argument 3 of type 'int'"),
    ("CheckAPIVersion", ("1", 2, 3), TypeError, "in method 'CheckAPIVersion', argument 1 of type 'int'"),
    ("hxCDrovel_AddCustomDevice", (None,), TypeError, ADD),
    ("hxCDrovel_AddCustomDevice", (), TypeError, ADD),
    ("hxCDrovel_AddCustomDevice", (D,), TypeError, ADD),
    ("hxCDrovel_ConfigureFPGA", (D, None), ValueError,
     "invalid null reference in method 'hxCDrovel_ConfigureFPGA', argument 2 of type 'std::string const &'"),
    ("hxCDrovel_ConfigureFPGA", (D, b"/x.bit"), TypeError, "in method 'hxCDrovel_ConfigureFPGA', argument 2 of type 'std::string const &'"),
    ("hxCDrovel_ConfigureFPGAFromMemory", (D, "HXSIMBIT"), TypeError,
     "in method 'hxCDrovel_ConfigureFPGAFromMemory', argument 2 of type '(unsigned char* data, unsigned long length)'"),
    ("hxCDrovel_ConfigureFPGAFromMemory", (D, None), TypeError,
     "in method 'hxCDrovel_ConfigureFPGAFromMemory', argument 2 of type '(unsigned char* data, unsigned long length)'"),
    ("hxCDrovel_GetFPGAResetProfile", (D, 0.0, None), TypeError,
     "in method 'hxCDrovel_GetFPGAResetProfile', argument 2 of type 'hxEFPGAConfigurationMethod'"),
    ("hxCDrovel_GetFPGAResetProfile", (D, 0, "p"), TypeError,
     "in method 'hxCDrovel_GetFPGAResetProfile', argument 3 of type 'hxTFPGAResetProfile *'"),
    ("hxCDrovel_SetFPGAResetProfile", (D, 0, "p"), TypeError,
     "in method 'hxCDrovel_SetFPGAResetProfile', argument 3 of type 'hxTFPGAResetProfile const *'"),
    ("hxCDrovel_FlashEraseSector", (D, -1), OverflowError, "in method 'hxCDrovel_FlashEraseSector', argument 2 of type 'UINT32'"),
    ("hxCDrovel_FlashEraseSector", (D, "0"), TypeError, "in method 'hxCDrovel_FlashEraseSector', argument 2 of type 'UINT32'"),
    ("hxCDrovel_FlashWrite", (D, 0, b"\0" * 256), TypeError, "in method 'hxCDrovel_FlashWrite', argument 3 of type '(char *data, int length)'"),
    ("hxCDrovel_FlashRead", (D, 0, b"\0" * 256), TypeError, "in method 'hxCDrovel_FlashRead', argument 3 of type '(char *data, int length)'"),
    ("hxCDrovel_FlashRead", (D, 2 ** 32, bytearray(1)), OverflowError, "in method 'hxCDrovel_FlashRead', argument 2 of type 'UINT32'"),
]


@pytest.mark.parametrize("name, args, exception, text", ARGUMENT_ERRORS)
def test_argument_errors(sim, dev, name, args, exception, text):
    before = {f: sim.call_count(f) for f in ("hxDrovel_OpenBySerial", "hxDrovel_FlashRead", "hxDrovel_FlashWrite")}
    with pytest.raises(exception) as info:
        call(name, args, dev)
    assert str(info.value) == text and type(info.value) is exception
    assert before == {f: sim.call_count(f) for f in before}


def test_a_match_record_taken_by_reference_refuses_an_info_record():
    with pytest.raises(TypeError) as info:
        _hx.hxCDrovel_AddCustomDevice(hx.hxTDeviceInfo())
    assert str(info.value) == overload_text(
        "hxCDrovel_AddCustomDevice",
        "HalvexLegacy::hxCDrovel::AddCustomDevice(hxTDeviceMatchInfo const &,hxTDeviceInfo const *)",
        "HalvexLegacy::hxCDrovel::AddCustomDevice(hxTDeviceMatchInfo const &)")


# --- buffers too large for the library's lengths ----------------------------------------------

@pytest.fixture
def sparse_file(tmp_path):
    """A memory map of a sparse file of 2^32 bytes (no memory is taken)."""
    path = tmp_path / "sparse"
    with open(path, "wb") as f:
        f.truncate(1 << 32)
    with open(path, "r+b") as f:
        m = mmap.mmap(f.fileno(), 0)
    yield m
    m.close()
    os.unlink(path)


def test_huge_buffers_are_refused(sim, dev, sparse_file):
    view = memoryview(sparse_file)
    with pytest.raises(OverflowError, match=r"^in method 'hxCDrovel_ConfigureFPGAFromMemory', argument 2 of type '\(unsigned char\* data, unsigned long length\)'$"):
        dev.ConfigureFPGAFromMemory(view)
    with pytest.raises(OverflowError, match=r"^in method 'hxCDrovel_FlashRead', argument 3 of type '\(char \*data, int length\)'$"):
        dev.FlashRead(0x1000000, view[:1 << 31])
    with pytest.raises(OverflowError, match=r"^in method 'hxCDrovel_ReadFromPipeOut', argument 3 of type '\(char \*data, int length\)'$"):
        dev.ReadFromPipeOut(0xA1, view[:1 << 31])
    view.release()
    assert sim.call_count("hxDrovel_FlashRead") == sim.call_count("hxDrovel_ReadFromPipeOut") == 0
    # the largest lengths that fit are passed on (the library refuses them by its own rules)
    assert dev.ConfigureFPGAFromMemory(memoryview(sparse_file)[:(1 << 32) - 1]) == hxCDrovel.InvalidBitstream
    assert sim.last_call("hxDrovel_ConfigureFPGAFromMemory") == "ptr,ptr,4294967295"


# --- life, discovery and identity on the simulated boards -------------------------------------

def test_board_list_and_opening():
    d = hxCDrovel()
    assert not d.IsOpen() and d.GetDeviceCount() == 2
    assert [d.GetDeviceListSerial(i) for i in range(2)] == [SERIAL_A, SERIAL_B]
    models = [d.GetDeviceListModel(i) for i in range(2)]
    assert [hxCDrovel.GetBoardModelString(m) for m in models] == ["HX-CD160 rev2", "HX-BR35"]
    assert d.OpenBySerial() == 0 and d.GetSerialNumber() == SERIAL_A
    assert d.OpenBySerial(SERIAL_B) == 0 and d.GetSerialNumber() == SERIAL_B and d.IsOpen()
    assert d.GetBoardModel() == models[1] and not d.IsRemote()
    assert d.OpenBySerial("NOSUCHBOARD") == hxCDrovel.DeviceNotOpen and not d.IsOpen()
    assert "NOSUCHBOARD" in d.GetLastErrorMessage()
    d.Close()
    assert not d.IsOpen()


def test_identity_of_board_a(dev):
    assert (dev.GetDeviceMajorVersion(), dev.GetDeviceMinorVersion()) == (2, 1)
    assert dev.GetDeviceID() == "Simulated board A"
    dev.SetDeviceID("renamed é")
    assert dev.GetDeviceID() == "renamed é"
    other = hxCDrovel()
    assert other.OpenBySerial(SERIAL_A) == 0 and other.GetDeviceID() == "renamed é"  # board state
    assert dev.SetDeviceID("x" * 33) is None and dev.GetDeviceID() == "renamed é"  # refused by the library
    assert dev.GetLastErrorMessage().startswith("SetDeviceID")


def test_device_information(dev):
    info = hx.hxTDeviceInfo()
    assert dev.GetDeviceInfo(info) == 0
    assert (info.serialNumber, info.deviceID, info.productName) == (SERIAL_A, "Simulated board A", "HX-CD160 rev2")
    assert (info.deviceInterface, info.usbSpeed) == (hx.hxDEVICEINTERFACE_USB3, hx.hxUSBSPEED_SUPER)
    assert info.isPLL22393Supported and not info.isPLL22150Supported and info.isDrovelEnabled
    assert info.flashSystem.sectorCount == 512 and info.flashSystem.minUserSector == 256
    assert info.hasResetProfiles and info.fpgaVendor == hx.hxFPGAVENDOR_XILINX and info.wireWidth == 32


def test_none_as_device_information_is_refused_by_the_library(dev):
    assert dev.GetDeviceInfo(None) == hxCDrovel.InvalidParameter


def test_a_closed_device_reports_not_open():
    d = hxCDrovel()
    assert d.GetLastErrorMessage() is None
    assert d.ResetFPGA() == hxCDrovel.DeviceNotOpen
    assert d.GetSerialNumber() == "" and d.GetDeviceInfo(hx.hxTDeviceInfo()) == hxCDrovel.DeviceNotOpen
    assert d.GetLastErrorMessage() is not None


def test_texts_and_models_without_a_device():
    assert hxCDrovel.GetErrorString(hxCDrovel.NoError) != ""
    assert hxCDrovel.GetErrorString(hxCDrovel.DeviceNotOpen) == hxCDrovel.GetErrorString(-8) != ""
    assert all(hxCDrovel.GetBoardModelString(m) for m in range(1, 59))
    assert hxCDrovel.GetBoardModelString(hxCDrovel.brdAL50rev2) == "HX-AL50 rev2"


def test_custom_devices():
    match = hx.hxTDeviceMatchInfo(productName="my board", productBaseID=hxCDrovel.brdKS45, productID=11001,
                                  usbVID=0x1234, usbPID=0x5678)
    assert hxCDrovel.FindUSBDeviceModel(0x1234, 0x5678) == hxCDrovel.brdUnknown
    assert hxCDrovel.AddCustomDevice(match, hx.hxTDeviceInfo(productName="my board")) == 0
    assert hxCDrovel.FindUSBDeviceModel(0x1234, 0x5678) == hxCDrovel.brdKS45
    assert hxCDrovel.RemoveCustomDevice(11001) == 0
    assert hxCDrovel.RemoveCustomDevice(11001) == hxCDrovel.Failed
    assert hxCDrovel.FindUSBDeviceModel(0x1234, 0x5678) == hxCDrovel.brdUnknown


# --- FPGA configuration, reset profiles and flash ---------------------------------------------

@pytest.mark.parametrize("content, status", [(b"HXSIMBIT" + bytes(100), 0), (b"HXSIMBI", -6), (b"BITSTREAM", -6), (b"", -6)])
def test_configuration_from_a_file_and_from_memory(tmp_path, board_a, content, status):
    path = tmp_path / "design.bit"
    path.write_bytes(content)
    assert board_a.ConfigureFPGA(str(path)) == status
    assert board_a.IsDrovelEnabled() is (status == 0)
    for data in (content, bytearray(content), memoryview(content)):
        assert board_a.ConfigureFPGAFromMemory(data) == status


def test_configuration_file_errors(tmp_path, board_a):
    assert board_a.ConfigureFPGA(str(tmp_path / "missing.bit")) == hxCDrovel.FileError
    assert board_a.ConfigureFPGA(str(tmp_path)) == hxCDrovel.FileError
    assert not board_a.IsDrovelEnabled()


def test_reset_keeps_the_design_and_clears_endpoints(dev):
    dev.SetWireInValue(0, 5)
    dev.UpdateWireIns()
    assert dev.ResetFPGA() == 0 and dev.IsDrovelEnabled()
    dev.UpdateWireOuts()
    assert dev.GetWireOutValue(0x20) == 0


def profile(magic=hx.hxFPGARESETPROFILE_MAGIC & 0xFFFFFFFF, **fields):
    return hx.hxTFPGAResetProfile(magic=magic, **fields)


def test_reset_profiles_round_trip(board_a):
    stored = profile(configFileLength=1234, doneWaitUS=5, registerEntryCount=1)
    assert board_a.SetFPGAResetProfile(hx.hxFPGACONFIGURATIONMETHOD_JTAG, stored) == 0
    got = hx.hxTFPGAResetProfile()
    assert board_a.GetFPGAResetProfile(hx.hxFPGACONFIGURATIONMETHOD_JTAG, got) == 0
    assert (got.magic, got.configFileLength, got.doneWaitUS, got.registerEntryCount) == (0xBE097C3D, 1234, 5, 1)
    untouched = hx.hxTFPGAResetProfile(doneWaitUS=77)
    assert board_a.GetFPGAResetProfile(hx.hxFPGACONFIGURATIONMETHOD_NVRAM, untouched) == hxCDrovel.InvalidResetProfile
    assert untouched.doneWaitUS == 77 and untouched.magic == 0


@pytest.mark.parametrize("method, record, status", [
    (0, lambda: profile(magic=1), hxCDrovel.InvalidResetProfile),
    (0, lambda: None, hxCDrovel.InvalidParameter),
    (2, lambda: profile(), hxCDrovel.InvalidParameter),
])
def test_reset_profile_refusals(board_a, method, record, status):
    assert board_a.SetFPGAResetProfile(method, record()) == status
    if record() is None:
        assert board_a.GetFPGAResetProfile(method, None) == hxCDrovel.InvalidParameter


def test_board_b_has_no_reset_profiles():
    d = hxCDrovel()
    d.OpenBySerial(SERIAL_B)
    assert d.SetFPGAResetProfile(0, profile()) == hxCDrovel.UnsupportedFeature


SECTOR = 65536
USER = 256 * SECTOR  # first user sector of board A


def test_flash_erase_write_read(board_a):
    assert board_a.FlashEraseSector(USER) == 0
    page = bytearray(range(256))
    assert board_a.FlashWrite(USER, page) == 0
    back = bytearray(512)
    assert board_a.FlashRead(USER, back) == 0
    assert back == page + b"\xff" * 256
    assert board_a.FlashWrite(USER, bytearray(b"\x0f" * 256)) == 0  # NOR flash: bits only clear
    assert board_a.FlashRead(USER, back) == 0 and back[:256] == bytes(b & 0x0F for b in page)
    again = hxCDrovel()
    again.OpenBySerial(SERIAL_A)
    one = bytearray(1)
    assert again.FlashRead(USER + 255, one) == 0 and one == b"\x0f"  # flash is board state
    assert board_a.FlashEraseSector(USER) == 0 and board_a.FlashRead(USER, back) == 0 and back == b"\xff" * 512


@pytest.mark.parametrize("call, args", [
    ("FlashEraseSector", (USER + 1,)), ("FlashEraseSector", (0,)),
    ("FlashWrite", (USER + 1, bytearray(256))), ("FlashWrite", (USER, bytearray(255))),
    ("FlashWrite", (USER, bytearray())), ("FlashWrite", (0, bytearray(256))),
    ("FlashRead", (USER - 1, bytearray(2))), ("FlashRead", (512 * SECTOR - 1, bytearray(2))),
])
def test_flash_refusals(board_a, call, args):
    assert getattr(board_a, call)(*args) == hxCDrovel.InvalidParameter


# --- programs as a user of the package writes them -------------------------------------------------

def test_program_inventory_of_the_attached_boards(tmp_path):
    """Lists every board with its description, loads a design from a file and keeps a reset profile."""
    import hx

    assert hx.hxCDrovel.CheckAPIVersion(1, 0, 0) and hx.GetAPIVersionString() == "1.0.0"
    scanner = hx.hxCDrovel()
    inventory = {}
    for i in range(scanner.GetDeviceCount()):
        serial = scanner.GetDeviceListSerial(i)
        board = hx.Drovel()
        if board.OpenBySerial(serial) != hx.hxCDrovel.NoError:
            continue
        info = hx.hxTDeviceInfo()
        assert board.GetDeviceInfo(info) == hx.hxCDrovel.NoError
        flash = info.flashSystem
        inventory[info.serialNumber] = dict(
            model=hx.hxCDrovel.GetBoardModelString(board.GetBoardModel()), id=board.GetDeviceID(),
            usb3=info.usbSpeed == hx.hxUSBSPEED_SUPER, clock="22393" if info.isPLL22393Supported else "22150",
            user_flash=(flash.maxUserSector - flash.minUserSector + 1) * flash.sectorSize,
            profiles=info.hasResetProfiles)
        board.Close()
    assert sorted(inventory) == [SERIAL_A, SERIAL_B]
    a, b = inventory[SERIAL_A], inventory[SERIAL_B]
    assert a["model"] and a["id"] == "Simulated board A" and a["usb3"] and not b["usb3"]
    assert (a["clock"], b["clock"]) == ("22393", "22150")
    assert (a["user_flash"], b["user_flash"]) == (256 * 65536, 32 * 65536)
    assert (a["profiles"], b["profiles"]) == (True, False)

    design = tmp_path / "top.bit"
    design.write_bytes(b"HXSIMBIT" + bytes(64))
    with hx.hxCDrovel() as dev:
        assert dev.OpenBySerial(SERIAL_A) == hx.hxCDrovel.NoError
        dev.SetDeviceID("bench 7")
        assert dev.GetDeviceID() == "bench 7"
        assert dev.ConfigureFPGA(str(design)) == hx.hxCDrovel.NoError and dev.IsDrovelEnabled()
        status = dev.ConfigureFPGA(str(tmp_path / "missing.bit"))
        assert status == hx.hxCDrovel.FileError and hx.hxCDrovel.GetErrorString(status)
        assert dev.GetLastErrorMessage()

        profile = hx.hxTFPGAResetProfile(magic=0xBE097C3D, doneWaitUS=100, registerEntryCount=1)
        profile.registerEntries.address, profile.registerEntries.data = 0x10, 0xCAFE
        assert dev.SetFPGAResetProfile(hx.hxFPGACONFIGURATIONMETHOD_NVRAM, profile) == hx.hxCDrovel.NoError
        stored = hx.hxTFPGAResetProfile()
        assert dev.GetFPGAResetProfile(hx.hxFPGACONFIGURATIONMETHOD_NVRAM, stored) == hx.hxCDrovel.NoError
        assert (stored.magic, stored.doneWaitUS, stored.registerEntryCount) == (0xBE097C3D, 100, 1)
        assert (stored.registerEntries.address, stored.registerEntries.data) == (0x10, 0xCAFE)
        assert dev.GetFPGAResetProfile(hx.hxFPGACONFIGURATIONMETHOD_JTAG, stored) == hx.hxCDrovel.InvalidResetProfile

        layout = hx.hxTDeviceInfo()
        dev.GetDeviceInfo(layout)
        sector = layout.flashSystem.minUserSector * layout.flashSystem.sectorSize
        page = bytearray(range(256))
        assert dev.FlashEraseSector(sector) == dev.FlashWrite(sector, page) == hx.hxCDrovel.NoError
        back = bytearray(256)
        assert dev.FlashRead(sector, back) == hx.hxCDrovel.NoError and back == page
    assert not dev.IsOpen()
