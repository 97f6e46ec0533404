"""The method table: every flat function of the built subsystems, with its calling convention."""

import ctypes

import pytest

import _hx

pytestmark = pytest.mark.no_sim

RECORD_FIELDS = {
    "hxTDeviceInfo": "deviceID serialNumber productName productID deviceInterface usbSpeed deviceMajorVersion "
                     "deviceMinorVersion hostInterfaceMajorVersion hostInterfaceMinorVersion isPLL22150Supported "
                     "isPLL22393Supported isDrovelEnabled wireWidth triggerWidth pipeWidth registerAddressWidth "
                     "registerDataWidth flashSystem flashFPGA hasFMCEEPROM hasResetProfiles fpgaVendor interfaceCount "
                     "interfaceIndex configuresFromSystemFlash hasQuadConfigFlash",
    "hxTFlashLayout": "sectorCount sectorSize pageSize minUserSector maxUserSector",
    "hxTFPGAResetProfile": "magic configFileLocation configFileLength doneWaitUS resetWaitUS registerWaitUS padBytes1 "
                           "wireInValues registerEntryCount registerEntries triggerEntryCount triggerEntries padBytes2",
    "hxTRegisterEntry": "address data",
    "hxTTriggerEntry": "address mask",
    "hxTDeviceMatchInfo": "productName productBaseID productID usbVID usbPID pciDID",
    "hxTDeviceSensor": "id type name description min max step value",
}
CONTAINER_ONE = ("__nonzero__ __bool__ __len__ pop empty size capacity clear get_allocator begin end rbegin rend "
                 "front back pop_back iterator").split()
CONTAINER_TUPLE = ("__getitem__ __setitem__ __delitem__ __getslice__ __setslice__ __delslice__ append reserve swap "
                   "push_back assign resize insert erase").split()
CONTAINERS = ["hxStrings", "hxCScriptValues", "hxDeviceSensors", "hxTRegisterEntries"]
ITERATOR_ONE = "value copy next __next__ previous".split()
ITERATOR_TUPLE = "incr decr distance equal advance __eq__ __ne__ __iadd__ __isub__ __add__ __sub__".split()

DEVICE_ONE = ("Close IsOpen IsRemote GetDeviceCount GetBoardModel GetDeviceMajorVersion GetDeviceMinorVersion "
              "GetSerialNumber GetDeviceID GetLastErrorMessage GetErrorString GetBoardModelString RemoveCustomDevice "
              "ResetFPGA UpdateWireIns UpdateWireOuts UpdateTriggerOuts GetLastTransferLength IsHighSpeed "
              "IsDrovelEnabled IsDrovel3Supported GetHostInterfaceWidth LoadDefaultPLLConfiguration").split()
DEVICE_NONE = "GetAPIVersionMajor GetAPIVersionMinor GetAPIVersionMicro GetAPIVersionString".split()
DEVICE_TUPLE = ("OpenBySerial GetDeviceListModel GetDeviceListSerial SetTimeout SetDeviceID GetDeviceInfo "
                "FindUSBDeviceModel AddCustomDevice CheckAPIVersion ConfigureFPGA ConfigureFPGAFromMemory "
                "GetFPGAResetProfile SetFPGAResetProfile FlashEraseSector FlashWrite FlashRead GetWireInValue "
                "SetWireInValue GetWireOutValue ActivateTriggerIn IsTriggered GetTriggerOutVector WriteToPipeIn "
                "ReadFromPipeOut WriteToBlockPipeIn ReadFromBlockPipeOut WriteToPipeInThr ReadFromPipeOutThr "
                "WriteToBlockPipeInThr ReadFromBlockPipeOutThr ReadRegister WriteRegister ReadRegisters WriteRegisters "
                "ReadI2C WriteI2C EnableAsynchronousTransfers SetBTPipePollingInterval GetPLL22150Configuration "
                "SetPLL22150Configuration GetEepromPLL22150Configuration SetEepromPLL22150Configuration "
                "GetPLL22393Configuration SetPLL22393Configuration GetEepromPLL22393Configuration "
                "SetEepromPLL22393Configuration").split()
PLL22150_ONE = ("GetReference GetVCOP GetVCOQ GetVCOFrequency GetDiv1Source GetDiv2Source GetDiv1Divider "
                "GetDiv2Divider").split()
PLL22150_TUPLE = ("SetCrystalLoad SetReference SetVCOParameters SetDiv1 SetDiv2 SetOutputSource SetOutputEnable "
                  "GetOutputSource GetOutputFrequency IsOutputEnabled").split()
PLL22393_ONE = ["GetReference"]
PLL22393_TUPLE = ("SetCrystalLoad SetReference SetPLLParameters SetPLLLF SetOutputDivider SetOutputSource "
                  "SetOutputEnable GetPLLP GetPLLQ GetPLLFrequency GetOutputDivider GetOutputSource "
                  "GetOutputFrequency IsOutputEnabled IsPLLEnabled").split()


def lifetime(cls, one, none, tuple_, registered=True, constructed=True):
    if constructed:
        none.add("new_" + cls)
    one.add("delete_" + cls)
    if registered:
        one.add(cls + "_swigregister")
        tuple_.add(cls + "_swiginit")


def expected():
    """Per subsystem: (marker function, one-object, no-argument and tuple functions)."""
    groups = {}
    one, none, tuple_ = set(), set(), set()
    for record, fields in RECORD_FIELDS.items():
        lifetime(record, one, none, tuple_)
        for field in fields.split():
            one.add("%s_%s_get" % (record, field))
            tuple_.add("%s_%s_set" % (record, field))
    groups["records"] = ("new_hxTDeviceInfo", one, none, tuple_)

    one, none, tuple_ = set(), set(), set()
    for cls in CONTAINERS:
        one.update(cls + "_" + m for m in CONTAINER_ONE)
        tuple_.update(cls + "_" + m for m in CONTAINER_TUPLE)
        one.update({"delete_" + cls, cls + "_swigregister"})
        tuple_.update({"new_" + cls, cls + "_swiginit"})
    one.update("SwigPyIterator_" + m for m in ITERATOR_ONE)
    tuple_.update("SwigPyIterator_" + m for m in ITERATOR_TUPLE)
    one.update({"delete_SwigPyIterator", "SwigPyIterator_swigregister"})
    groups["containers"] = ("new_hxTRegisterEntries", one, none, tuple_)

    one, none, tuple_ = set(), set(), set()
    one.update("hxCDrovel_" + m for m in DEVICE_ONE)
    none.update("hxCDrovel_" + m for m in DEVICE_NONE)
    none.update(DEVICE_NONE)
    tuple_.update("hxCDrovel_" + m for m in DEVICE_TUPLE)
    tuple_.add("CheckAPIVersion")
    for cls in ("hxCDrovel", "Drovel"):
        lifetime(cls, one, none, tuple_)
    groups["device"] = ("new_hxCDrovel", one, none, tuple_)

    one, none, tuple_ = set(), set(), set()
    one.update("hxCPLL22150_" + m for m in PLL22150_ONE)
    tuple_.update("hxCPLL22150_" + m for m in PLL22150_TUPLE)
    one.update("hxCPLL22393_" + m for m in PLL22393_ONE)
    tuple_.update("hxCPLL22393_" + m for m in PLL22393_TUPLE)
    for cls in ("hxCPLL22150", "hxCPLL22393", "PLL22150", "PLL22393"):
        lifetime(cls, one, none, tuple_)
    groups["pll"] = ("new_hxCPLL22150", one, none, tuple_)

    one, none, tuple_ = set(), set(), set()
    one.update({"hxCDrovel_GetDeviceSensors", "hxCDrovel_CreateLuaScriptEngine"})
    tuple_.add("hxCDrovel_GetDeviceSettings")
    lifetime("hxCDeviceSettings", one, none, tuple_)
    one.update({"hxCDeviceSettings_List", "hxCDeviceSettings_Save"})
    tuple_.update("hxCDeviceSettings_" + m for m in "GetString GetInt SetString SetInt Delete".split())
    for cls in ("hxCDrovelDevices", "DrovelDevices"):
        lifetime(cls, one, none, tuple_, constructed=False)
        tuple_.add("new_" + cls)
    one.add("hxCDrovelDevices_GetCount")
    tuple_.update({"hxCDrovelDevices_GetSerial", "hxCDrovelDevices_Open"})
    lifetime("DrovelManager", one, none, tuple_, constructed=False)
    tuple_.add("new_DrovelManager")
    one.update({"disown_DrovelManager", "DrovelManager_StopMonitoring"})
    tuple_.update("DrovelManager_" + m for m in
                  "StartMonitoring EnterMonitorLoop ExitMonitorLoop Open OnDeviceAdded OnDeviceRemoved".split())
    lifetime("CallbackInfo", one, none, tuple_)
    one.add("CallbackInfo_IsUsed")
    tuple_.add("DrovelEmulateTestDeviceConnection")
    lifetime("hxBuffer", one, none, tuple_, constructed=False)
    tuple_.update({"new_hxBuffer", "hxBuffer___getitem__", "hxBuffer___setitem__"})
    one.update({"hxBuffer_IsEmpty", "hxBuffer_GetSize"})
    lifetime("hxCScriptValue", one, none, tuple_, constructed=False)
    tuple_.add("new_hxCScriptValue")
    one.update("hxCScriptValue_" + m for m in
               "IsNumber GetNumber IsBool GetBool IsString GetString IsBuffer GetBuffer".split())
    one.update({"delete_hxCScriptEngine", "hxCScriptEngine_swigregister"})
    tuple_.update("hxCScriptEngine_" + m for m in "LoadScript LoadFile PrependToScriptPath RunScriptFunction".split())
    groups["services"] = ("new_hxCDeviceSettings", one, none, tuple_)
    return groups


GROUPS = expected()


def functions():
    return {n for n, v in vars(_hx).items() if callable(v) and not n.startswith("__")}


def convention(function):
    """'none', 'one' or 'tuple', told from how the function refuses seven arguments."""
    try:
        result = function(*[None] * 7)
    except TypeError as e:
        text = str(e)
    else:
        # the iterator operators answer every failure, a wrong count too, with NotImplemented
        assert result is NotImplemented, "%s accepted seven arguments" % function.__name__
        return "tuple"
    if "takes no arguments" in text:
        return "none"
    if "takes exactly one argument" in text:
        return "one"
    assert " expected " in text or "Wrong number or type" in text, text
    return "tuple"


@pytest.mark.parametrize("group", sorted(GROUPS))
def test_built_groups_are_complete_with_their_conventions(group):
    marker, one, none, tuple_ = GROUPS[group]
    present = functions()
    assert marker in present
    assert (one | none | tuple_) - present == set()
    wrong = {}
    for names, kind in ((one, "one"), (none, "none"), (tuple_, "tuple")):
        for name in names:
            got = convention(getattr(_hx, name))
            if got != kind:
                wrong[name] = got
    assert wrong == {}


def test_the_whole_table():
    """The module's functions are exactly the subsystems' functions, each in one subsystem only and
    with one convention."""
    known = {"one": set(), "none": set(), "tuple": set()}
    named = 0
    for _, one, none, tuple_ in GROUPS.values():
        known["one"] |= one
        known["none"] |= none
        known["tuple"] |= tuple_
        named += len(one) + len(none) + len(tuple_)
    everything = known["one"] | known["none"] | known["tuple"]
    assert named == len(everything) == 517
    assert functions() == everything


def native_entry(function):
    """The C function behind a built-in function: its method record's entry (CPython layout: the
    record follows the object header, the entry follows the record's name)."""
    record = ctypes.c_void_p.from_address(id(function) + 2 * ctypes.sizeof(ctypes.c_void_p)).value
    return ctypes.c_void_p.from_address(record + ctypes.sizeof(ctypes.c_void_p)).value


def test_every_swiginit_shares_one_entry():
    inits = [getattr(_hx, n) for n in functions() if n.endswith("_swiginit")]
    assert len(inits) == 24
    assert all(getattr(_hx, n).__name__ == n for n in functions() if n.endswith("_swiginit"))
    assert len({native_entry(f) for f in inits}) == 1
    # the reading sees different functions as different
    others = {native_entry(getattr(_hx, n)) for n in ("hxTDeviceInfo_swigregister", "hxStrings_swigregister",
                                                       "new_hxStrings", "hxCDrovel_IsOpen")}
    assert len(others) == 4 and not others & {native_entry(inits[0])}
