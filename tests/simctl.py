"""ctypes access to the simulated device library (libhxdrovel.so) and its test control.

    sim = Sim()                      # the library the installed _hx loads, or $HX_SIMULATOR_LIBRARY
    sim.reset()                      # default world, no overrides, empty call log
    sim.override("hxDrovel_IsOpen", 2)
    sim.call_count("hxDrovel_IsOpen"), sim.last_call("hxDrovel_IsOpen")
    sim.lib.hxDrovel_Construct()     # every library function, with argtypes and restype declared

The process loads the library once: the _hx extension and this module share one world.
"""
import ctypes
import importlib.util
import os

__all__ = ["Sim", "library_path", "DeviceInfo", "FlashLayout", "ResetProfile", "RegisterEntry",
           "TriggerEntry", "MatchInfo", "DeviceSensor", "CallbackInfo", "DeviceCallback",
           "RESET_PROFILE_MAGIC"]

RESET_PROFILE_MAGIC = 0xBE097C3D


def library_path():
    """The simulator to load: $HX_SIMULATOR_LIBRARY, else the libhxdrovel.so in the installed hx
    package's library folder (which _hx loads)."""
    path = os.environ.get("HX_SIMULATOR_LIBRARY")
    if path:
        return path
    if importlib.util.find_spec("hx") is None:
        raise RuntimeError("hx is not installed and HX_SIMULATOR_LIBRARY is not set")
    from hx import _loading
    return os.path.join(_loading.library_folder(), _loading.DEFAULT_NAME)


# ---- records ---------------------------------------------------------------------------------

class FlashLayout(ctypes.Structure):
    _fields_ = [("sectorCount", ctypes.c_uint32), ("sectorSize", ctypes.c_uint32),
                ("pageSize", ctypes.c_uint32), ("minUserSector", ctypes.c_uint32),
                ("maxUserSector", ctypes.c_uint32)]


class DeviceInfo(ctypes.Structure):
    _fields_ = [("deviceID", ctypes.c_char * 33), ("serialNumber", ctypes.c_char * 11),
                ("productName", ctypes.c_char * 128), ("productID", ctypes.c_int32),
                ("deviceInterface", ctypes.c_int32), ("usbSpeed", ctypes.c_int32),
                ("deviceMajorVersion", ctypes.c_int32), ("deviceMinorVersion", ctypes.c_int32),
                ("hostInterfaceMajorVersion", ctypes.c_int32),
                ("hostInterfaceMinorVersion", ctypes.c_int32),
                ("isPLL22150Supported", ctypes.c_ubyte), ("isPLL22393Supported", ctypes.c_ubyte),
                ("isDrovelEnabled", ctypes.c_ubyte), ("wireWidth", ctypes.c_int32),
                ("triggerWidth", ctypes.c_int32), ("pipeWidth", ctypes.c_int32),
                ("registerAddressWidth", ctypes.c_int32), ("registerDataWidth", ctypes.c_int32),
                ("flashSystem", FlashLayout), ("flashFPGA", FlashLayout),
                ("hasFMCEEPROM", ctypes.c_ubyte), ("hasResetProfiles", ctypes.c_ubyte),
                ("fpgaVendor", ctypes.c_int32), ("interfaceCount", ctypes.c_int32),
                ("interfaceIndex", ctypes.c_int32), ("configuresFromSystemFlash", ctypes.c_ubyte),
                ("hasQuadConfigFlash", ctypes.c_ubyte)]


class RegisterEntry(ctypes.Structure):
    _fields_ = [("address", ctypes.c_uint32), ("data", ctypes.c_uint32)]


class TriggerEntry(ctypes.Structure):
    _fields_ = [("address", ctypes.c_uint32), ("mask", ctypes.c_uint32)]


class ResetProfile(ctypes.Structure):
    _fields_ = [("magic", ctypes.c_uint32), ("configFileLocation", ctypes.c_uint32),
                ("configFileLength", ctypes.c_uint32), ("doneWaitUS", ctypes.c_uint32),
                ("resetWaitUS", ctypes.c_uint32), ("registerWaitUS", ctypes.c_uint32),
                ("padBytes1", ctypes.c_uint32 * 28), ("wireInValues", ctypes.c_uint32 * 32),
                ("registerEntryCount", ctypes.c_uint32), ("registerEntries", RegisterEntry * 256),
                ("triggerEntryCount", ctypes.c_uint32), ("triggerEntries", TriggerEntry * 32),
                ("padBytes2", ctypes.c_uint8 * 1520)]


class MatchInfo(ctypes.Structure):
    _fields_ = [("productName", ctypes.c_char * 128), ("productBaseID", ctypes.c_int32),
                ("productID", ctypes.c_int32), ("usbVID", ctypes.c_uint32),
                ("usbPID", ctypes.c_uint32), ("pciDID", ctypes.c_uint32)]


class DeviceSensor(ctypes.Structure):
    _fields_ = [("id", ctypes.c_int32), ("type", ctypes.c_int32), ("name", ctypes.c_char * 64),
                ("description", ctypes.c_char * 256), ("min", ctypes.c_double),
                ("max", ctypes.c_double), ("step", ctypes.c_double), ("value", ctypes.c_double)]


class CallbackInfo(ctypes.Structure):
    _fields_ = [("fd", ctypes.c_int32), ("data1", ctypes.c_uint64), ("data2", ctypes.c_uint64)]


for _record, _size in [(FlashLayout, 20), (DeviceInfo, 284), (ResetProfile, 4096),
                       (RegisterEntry, 8), (TriggerEntry, 8), (MatchInfo, 148),
                       (DeviceSensor, 360), (CallbackInfo, 24)]:
    assert ctypes.sizeof(_record) == _size, _record

DeviceCallback = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p)

# ---- prototypes: "name result arguments", one letter per type --------------------------------
# I int, U UINT32, D double, B one-byte bool, L long long, S text (const char *),
# P any other address or handle, R a sensor record by value, N nothing.

_TYPES = {"I": ctypes.c_int, "U": ctypes.c_uint32, "D": ctypes.c_double, "B": ctypes.c_ubyte,
          "L": ctypes.c_longlong, "S": ctypes.c_char_p, "P": ctypes.c_void_p,
          "R": DeviceSensor, "N": None}

_PROTOTYPES = [
    "hxDrovel_Construct P",
    "hxDrovel_Destruct N P",
    "hxDrovel_OpenBySerial I PS",
    "hxDrovel_Close N P",
    "hxDrovel_IsOpen I P",
    "hxDrovel_IsRemote I P",
    "hxDrovel_GetDeviceCount I P",
    "hxDrovel_GetDeviceListModel I PI",
    "hxDrovel_GetDeviceListSerial I PIP",
    "hxDrovel_SetTimeout N PI",
    "hxDrovel_GetBoardModel I P",
    "hxDrovel_GetDeviceMajorVersion I P",
    "hxDrovel_GetDeviceMinorVersion I P",
    "hxDrovel_GetSerialNumber I PP",
    "hxDrovel_GetDeviceID I PP",
    "hxDrovel_SetDeviceID I PS",
    "hxDrovel_GetDeviceInfoWithSize I PPI",
    "hxDrovel_GetLastErrorMessage S P",
    "hxDrovel_GetErrorString I IPI",
    "hxDrovel_GetBoardModelString I PIP",
    "hxDrovel_FindUSBDeviceModel I UU",
    "hxDrovel_AddCustomDevice I PP",
    "hxDrovel_RemoveCustomDevice I I",
    "hxDrovel_GetAPIVersionMajor I",
    "hxDrovel_GetAPIVersionMinor I",
    "hxDrovel_GetAPIVersionMicro I",
    "hxDrovel_GetAPIVersionString S",
    "hxDrovel_CheckAPIVersion I III",
    "hxDrovel_ConfigureFPGA I PS",
    "hxDrovel_ConfigureFPGAFromMemory I PPU",
    "hxDrovel_ResetFPGA I P",
    "hxDrovel_GetFPGAResetProfileWithSize I PIPI",
    "hxDrovel_SetFPGAResetProfileWithSize I PIPI",
    "hxDrovel_FlashEraseSector I PU",
    "hxDrovel_FlashWrite I PUIP",
    "hxDrovel_FlashRead I PUIP",
    "hxDrovel_UpdateWireIns I P",
    "hxDrovel_GetWireInValue I PIP",
    "hxDrovel_SetWireInValue I PIUU",
    "hxDrovel_UpdateWireOuts I P",
    "hxDrovel_GetWireOutValue U PI",
    "hxDrovel_ActivateTriggerIn I PII",
    "hxDrovel_UpdateTriggerOuts I P",
    "hxDrovel_IsTriggered I PIU",
    "hxDrovel_GetTriggerOutVector U PI",
    "hxDrovel_WriteToPipeIn I PIIP",
    "hxDrovel_ReadFromPipeOut I PIIP",
    "hxDrovel_WriteToBlockPipeIn I PIIIP",
    "hxDrovel_ReadFromBlockPipeOut I PIIIP",
    "hxDrovel_GetLastTransferLength I P",
    "hxDrovel_ReadRegister I PUP",
    "hxDrovel_WriteRegister I PUU",
    "hxDrovel_ReadRegisters I PIP",
    "hxDrovel_WriteRegisters I PIP",
    "hxDrovel_ReadI2C I PIIP",
    "hxDrovel_WriteI2C I PIIP",
    "hxDrovel_EnableAsynchronousTransfers N PI",
    "hxDrovel_SetBTPipePollingInterval I PI",
    "hxDrovel_IsHighSpeed I P",
    "hxDrovel_IsDrovelEnabled I P",
    "hxDrovel_IsDrovel3Supported I P",
    "hxDrovel_GetHostInterfaceWidth I P",
    "hxDrovel_GetPLL22150Configuration I PP",
    "hxDrovel_SetPLL22150Configuration I PP",
    "hxDrovel_GetEepromPLL22150Configuration I PP",
    "hxDrovel_SetEepromPLL22150Configuration I PP",
    "hxDrovel_GetPLL22393Configuration I PP",
    "hxDrovel_SetPLL22393Configuration I PP",
    "hxDrovel_GetEepromPLL22393Configuration I PP",
    "hxDrovel_SetEepromPLL22393Configuration I PP",
    "hxDrovel_LoadDefaultPLLConfiguration I P",
    "hxDrovel_GetDeviceSettings I PP",
    "hxDrovel_GetDeviceSensors I PP",
    "hxPLL22150_Construct P",
    "hxPLL22150_Destruct N P",
    "hxPLL22150_SetCrystalLoad I PD",
    "hxPLL22150_SetReference I PDI",
    "hxPLL22150_GetReference D P",
    "hxPLL22150_SetVCOParameters I PII",
    "hxPLL22150_GetVCOP I P",
    "hxPLL22150_GetVCOQ I P",
    "hxPLL22150_GetVCOFrequency D P",
    "hxPLL22150_SetDiv1 I PII",
    "hxPLL22150_SetDiv2 I PII",
    "hxPLL22150_GetDiv1Source I P",
    "hxPLL22150_GetDiv2Source I P",
    "hxPLL22150_GetDiv1Divider I P",
    "hxPLL22150_GetDiv2Divider I P",
    "hxPLL22150_SetOutputSource I PII",
    "hxPLL22150_SetOutputEnable I PII",
    "hxPLL22150_GetOutputSource I PI",
    "hxPLL22150_GetOutputFrequency D PI",
    "hxPLL22150_IsOutputEnabled I PI",
    "hxPLL22393_Construct P",
    "hxPLL22393_Destruct N P",
    "hxPLL22393_SetCrystalLoad I PD",
    "hxPLL22393_SetReference I PD",
    "hxPLL22393_GetReference D P",
    "hxPLL22393_SetPLLParameters I PIIII",
    "hxPLL22393_SetPLLLF I PII",
    "hxPLL22393_SetOutputDivider I PII",
    "hxPLL22393_SetOutputSource I PII",
    "hxPLL22393_SetOutputEnable I PII",
    "hxPLL22393_GetPLLP I PI",
    "hxPLL22393_GetPLLQ I PI",
    "hxPLL22393_GetPLLFrequency D PI",
    "hxPLL22393_GetOutputDivider I PI",
    "hxPLL22393_GetOutputSource I PI",
    "hxPLL22393_GetOutputFrequency D PI",
    "hxPLL22393_IsOutputEnabled I PI",
    "hxPLL22393_IsPLLEnabled I PI",
    "hxDeviceSettings_Construct P",
    "hxDeviceSettings_Destruct N P",
    "hxDeviceSettings_GetString I PSIP",
    "hxDeviceSettings_GetInt I PSP",
    "hxDeviceSettings_SetString I PSS",
    "hxDeviceSettings_SetInt I PSU",
    "hxDeviceSettings_List I PP",
    "hxDeviceSettings_Delete I PS",
    "hxDeviceSettings_Save I P",
    "hxDeviceSettingNames_Construct P",
    "hxDeviceSettingNames_Destruct N P",
    "hxDeviceSettingNames_GetCount I P",
    "hxDeviceSettingNames_Get S PI",
    "hxDeviceSensors_Construct P",
    "hxDeviceSensors_Destruct N P",
    "hxDeviceSensors_GetSensorCount I P",
    "hxDeviceSensors_GetSensor R PI",
    "hxDrovelDevices_Construct P SP",
    "hxDrovelDevices_Destruct N P",
    "hxDrovelDevices_GetCount I P",
    "hxDrovelDevices_GetSerial I PIP",
    "hxDrovelDevices_Open P PS",
    "hxDrovelManager_ConstructWithCallbacks P PSPP",
    "hxDrovelManager_Destruct N P",
    "hxDrovelManager_StartMonitoringWithCBInfo I PP",
    "hxDrovelManager_StopMonitoring I P",
    "hxDrovelManager_EnterMonitorLoopWithTimeout I PPI",
    "hxDrovelManager_ExitMonitorLoop N PI",
    "hxDrovelManager_Open P PS",
    "hxDrovelManager_EmulateTestDeviceConnection I SI",
    "hxScriptEngine_ConstructLua P P",
    "hxScriptEngine_Destruct N P",
    "hxScriptEngine_LoadScript I PSSP",
    "hxScriptEngine_LoadFile I PSP",
    "hxScriptEngine_PrependToScriptPath I PS",
    "hxScriptEngine_RunScriptFunction I PSPPP",
    "hxScriptValue_NewInt P I",
    "hxScriptValue_NewBool P B",
    "hxScriptValue_NewString P S",
    "hxScriptValue_NewBuffer P P",
    "hxScriptValue_Copy P P",
    "hxScriptValue_Destruct N P",
    "hxScriptValue_GetAsInt B PP",
    "hxScriptValue_GetAsBool B PP",
    "hxScriptValue_GetAsString B PP",
    "hxScriptValue_GetAsBuffer B PP",
    "hxScriptValues_Construct P",
    "hxScriptValues_Destruct N P",
    "hxScriptValues_Add I PP",
    "hxScriptValues_GetCount I P",
    "hxScriptValues_Get P PI",
    "hxBuffer_Construct P U",
    "hxBuffer_Copy P P",
    "hxBuffer_Destruct N P",
    "hxBuffer_IsEmpty B P",
    "hxBuffer_GetSize U P",
    "hxBuffer_GetData P P",
    "hxError_GetMessage S P",
    "hxError_Free N P",
    "hxsim_Reset N",
    "hxsim_Override N SL",
    "hxsim_ClearOverride N S",
    "hxsim_CallCount I S",
    "hxsim_LastCall I SPI",
]


def _declare(lib):
    for line in _PROTOTYPES:
        name, result, *args = line.split(" ")
        fn = getattr(lib, name)
        fn.restype = _TYPES[result]
        fn.argtypes = [_TYPES[a] for a in (args[0] if args else "")]


class Sim:
    """The simulator's test control, and the raw library as `lib`."""

    def __init__(self, path=None):
        self.lib = ctypes.CDLL(path or library_path())
        _declare(self.lib)

    def reset(self):
        self.lib.hxsim_Reset()

    def override(self, fn, result):
        self.lib.hxsim_Override(fn.encode(), result)

    def clear_override(self, fn=None):
        self.lib.hxsim_ClearOverride(None if fn is None else fn.encode())

    def call_count(self, fn):
        return self.lib.hxsim_CallCount(fn.encode())

    def last_call(self, fn):
        """The argument text of the last call of fn, or None when it was never called."""
        n = self.lib.hxsim_LastCall(fn.encode(), None, 0)
        if n < 0:
            return None
        buf = ctypes.create_string_buffer(n + 1)
        self.lib.hxsim_LastCall(fn.encode(), buf, n + 1)
        return buf.raw[:n].decode("utf-8", "surrogateescape")
