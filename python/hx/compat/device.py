"""The device object and the clock-synthesiser configurations, for example::

    with hx.hxCDrovel() as dev:                 # closes the board when the block ends
        if dev.OpenBySerial("") == hx.hxCDrovel.NoError:
            dev.ConfigureFPGA("design.bit")
            buf = bytearray(4096)
            dev.ReadFromPipeOut(0xA0, buf)      # filled in place, no copy

Methods return the library's status codes (``hxCDrovel.NoError`` is 0, failures are negative)
unchanged; only ``ReadRegister`` raises (RuntimeError "Error <status>", whose ``status`` attribute
is the status as an int). Byte buffers are any
writable buffer (bytearray, writable memoryview, array) and are read or filled in place; the
pipe, block-pipe, flash and register-read calls let other Python threads run meanwhile.
"""

from __future__ import annotations

from typing import Any

import _hx

from .proxy import NativeMethod, Proxy, register

__all__ = ["hxCDrovel", "Drovel", "hxCPLL22150", "hxCPLL22393", "PLL22150", "PLL22393"]


def _scoped_constants(cls, prefix):
    """Gives ``cls`` the module constants named ``prefix + NAME`` as ``cls.NAME``."""
    for name, value in vars(_hx).items():
        if name.startswith(prefix) and isinstance(value, int) and not isinstance(value, bool):
            short = name[len(prefix):]
            if short in cls.__dict__:
                raise RuntimeError("constant %s would hide %s.%s" % (name, cls.__name__, short))
            setattr(cls, short, value)


class hxCDrovel(Proxy):
    """One FPGA board: open it, configure its FPGA, and exchange data with the design.

    A new object is attached to no board; ``OpenBySerial`` attaches it. Used as a context
    manager, the board is closed when the block ends. Status results are the codes
    ``hxCDrovel.NoError``, ``hxCDrovel.Timeout``, ... (``GetErrorString`` gives their texts);
    board models are ``hxCDrovel.brdUnknown`` and the ``hxCDrovel.brd*`` numbers.
    """

    def __init__(self):
        _hx.hxCDrovel_swiginit(self, _hx.new_hxCDrovel())

    def __enter__(self) -> hxCDrovel:
        return self

    def __exit__(self, *exc_info: Any) -> None:
        self.Close()

    # --- opening, state, the board list ----------------------------------------------------
    OpenBySerial = NativeMethod(_hx.hxCDrovel_OpenBySerial, 'serial=""',
                                'Opens the board with this serial number ("" opens the first board); a '
                                "status.")
    Close = NativeMethod(_hx.hxCDrovel_Close, "", "Detaches the object from its board.")
    IsOpen = NativeMethod(_hx.hxCDrovel_IsOpen, "", "True while the object is attached to a board.")
    IsRemote = NativeMethod(_hx.hxCDrovel_IsRemote, "", "True when the board is reached over a network.")
    GetDeviceCount = NativeMethod(_hx.hxCDrovel_GetDeviceCount, "",
                                  "The number of boards attached to this computer (refreshes the board "
                                  "list).")
    GetDeviceListModel = NativeMethod(_hx.hxCDrovel_GetDeviceListModel, "index",
                                      "The board model (a ``brd*`` number) of entry ``index`` of the board "
                                      "list.")
    GetDeviceListSerial = NativeMethod(_hx.hxCDrovel_GetDeviceListSerial, "index",
                                       "The serial number of entry ``index`` of the board list (at most 10 "
                                       "characters).")
    SetTimeout = NativeMethod(_hx.hxCDrovel_SetTimeout, "timeout",
                              "Sets the time-out of the board's transfers, in milliseconds.")

    # --- identity ----------------------------------------------------------------------------
    GetBoardModel = NativeMethod(_hx.hxCDrovel_GetBoardModel, "",
                                 "The open board's model (a ``brd*`` number).")
    GetDeviceMajorVersion = NativeMethod(_hx.hxCDrovel_GetDeviceMajorVersion, "",
                                         "The major version of the board's firmware.")
    GetDeviceMinorVersion = NativeMethod(_hx.hxCDrovel_GetDeviceMinorVersion, "",
                                         "The minor version of the board's firmware.")
    GetSerialNumber = NativeMethod(_hx.hxCDrovel_GetSerialNumber, "", "The open board's serial number.")
    GetDeviceID = NativeMethod(_hx.hxCDrovel_GetDeviceID, "",
                               "The open board's device ID, a name the user may change (``SetDeviceID``).")
    SetDeviceID = NativeMethod(_hx.hxCDrovel_SetDeviceID, "deviceID",
                               "Stores a new device ID (at most 32 bytes) on the board.")
    GetDeviceInfo = NativeMethod(_hx.hxCDrovel_GetDeviceInfo, "info",
                                 "Fills the ``hxTDeviceInfo`` record ``info`` with the board's description; "
                                 "a status.")
    GetLastErrorMessage = NativeMethod(_hx.hxCDrovel_GetLastErrorMessage, "",
                                       "The text of this object's last failure, or None when nothing has "
                                       "failed.")

    # --- without a board ---------------------------------------------------------------------
    @staticmethod
    def GetErrorString(code: int) -> str:
        """The text of the status ``code`` ("" for an unknown code)."""
        return _hx.hxCDrovel_GetErrorString(code)

    @staticmethod
    def GetBoardModelString(model: int) -> str:
        """The display name of the board model ``model``."""
        return _hx.hxCDrovel_GetBoardModelString(model)

    @staticmethod
    def FindUSBDeviceModel(usbVID: int, usbPID: int) -> int:
        """The board model with these USB vendor and product identifiers, or ``brdUnknown``."""
        return _hx.hxCDrovel_FindUSBDeviceModel(usbVID, usbPID)

    @staticmethod
    def AddCustomDevice(match, info=None):
        """Registers a custom board: an ``hxTDeviceMatchInfo`` and optionally its
        ``hxTDeviceInfo``; a status."""
        return _hx.hxCDrovel_AddCustomDevice(match, info)

    @staticmethod
    def RemoveCustomDevice(productID: int) -> int:
        """Removes the custom board registered with ``productID``; a status."""
        return _hx.hxCDrovel_RemoveCustomDevice(productID)

    @staticmethod
    def GetAPIVersionMajor() -> int:
        """The major version of the device library."""
        return _hx.hxCDrovel_GetAPIVersionMajor()

    @staticmethod
    def GetAPIVersionMinor() -> int:
        """The minor version of the device library."""
        return _hx.hxCDrovel_GetAPIVersionMinor()

    @staticmethod
    def GetAPIVersionMicro() -> int:
        """The micro version of the device library."""
        return _hx.hxCDrovel_GetAPIVersionMicro()

    @staticmethod
    def GetAPIVersionString() -> Optional[str]:
        """The device library's version as text, for example "1.0.0"."""
        return _hx.hxCDrovel_GetAPIVersionString()

    @staticmethod
    def CheckAPIVersion(major: int, minor: int, micro: int) -> bool:
        """True when the device library is at least version major.minor.micro."""
        return _hx.hxCDrovel_CheckAPIVersion(major, minor, micro)

    # --- FPGA configuration, reset profiles, flash -------------------------------------------
    ConfigureFPGA = NativeMethod(_hx.hxCDrovel_ConfigureFPGA, "path",
                                 "Loads the configuration file at ``path`` into the FPGA; a status.")
    ConfigureFPGAFromMemory = NativeMethod(_hx.hxCDrovel_ConfigureFPGAFromMemory, "data",
                                           "Loads a configuration held in memory (bytes, bytearray, "
                                           "memoryview); a status.")
    ResetFPGA = NativeMethod(_hx.hxCDrovel_ResetFPGA, "",
                             "Resets the design's endpoints, keeping the loaded configuration; a status.")
    GetFPGAResetProfile = NativeMethod(_hx.hxCDrovel_GetFPGAResetProfile, "method, profile",
                                       "Fills the ``hxTFPGAResetProfile`` ``profile`` with the board's "
                                       "profile for the configuration method "
                                       "(``hxFPGACONFIGURATIONMETHOD_*``); a status.")
    SetFPGAResetProfile = NativeMethod(_hx.hxCDrovel_SetFPGAResetProfile, "method, profile",
                                       "Stores ``profile`` as the board's reset profile for the "
                                       "configuration method; a status.")
    FlashEraseSector = NativeMethod(_hx.hxCDrovel_FlashEraseSector, "address",
                                    "Erases the flash sector starting at ``address``; a status.")
    FlashWrite = NativeMethod(_hx.hxCDrovel_FlashWrite, "address, data",
                              "Writes the whole of ``data`` (a writable buffer) to flash at ``address``; a "
                              "status.")
    FlashRead = NativeMethod(_hx.hxCDrovel_FlashRead, "address, data",
                             "Fills ``data`` from flash starting at ``address``; a status.")

    # --- wires and triggers ------------------------------------------------------------------
    UpdateWireIns = NativeMethod(_hx.hxCDrovel_UpdateWireIns, "",
                                 "Sends every wire-in value set with ``SetWireInValue`` to the design; a "
                                 "status.")
    GetWireInValue = NativeMethod(_hx.hxCDrovel_GetWireInValue, "endpoint",
                                  "``[status, value]``: the host's copy of wire-in ``endpoint``.")
    SetWireInValue = NativeMethod(_hx.hxCDrovel_SetWireInValue, "endpoint, value, mask=0xFFFFFFFF",
                                  "Changes the bits of ``mask`` in the host's copy of wire-in ``endpoint`` "
                                  "to those of ``value`` (sent by ``UpdateWireIns``); a status.")
    UpdateWireOuts = NativeMethod(_hx.hxCDrovel_UpdateWireOuts, "",
                                  "Latches every wire-out of the design for ``GetWireOutValue``; a status.")
    GetWireOutValue = NativeMethod(_hx.hxCDrovel_GetWireOutValue, "endpoint",
                                   "The latched value of wire-out ``endpoint`` (0 to 0xFFFFFFFF).")
    ActivateTriggerIn = NativeMethod(_hx.hxCDrovel_ActivateTriggerIn, "endpoint, bit",
                                     "Fires bit ``bit`` of trigger-in ``endpoint``; a status.")
    UpdateTriggerOuts = NativeMethod(_hx.hxCDrovel_UpdateTriggerOuts, "",
                                     "Latches every trigger-out of the design for ``IsTriggered``; a status.")
    IsTriggered = NativeMethod(_hx.hxCDrovel_IsTriggered, "endpoint, mask",
                               "True when the latched trigger-out ``endpoint`` has a bit of ``mask`` set.")
    GetTriggerOutVector = NativeMethod(_hx.hxCDrovel_GetTriggerOutVector, "endpoint",
                                       "The latched bits of trigger-out ``endpoint``.")

    # --- pipes and block pipes -------------------------------------------------------------
    WriteToPipeIn = NativeMethod(_hx.hxCDrovel_WriteToPipeIn, "endpoint, data",
                                 "Sends the whole of ``data`` to pipe-in ``endpoint``; the bytes moved, or a"
                                 " negative status.")
    ReadFromPipeOut = NativeMethod(_hx.hxCDrovel_ReadFromPipeOut, "endpoint, data",
                                   "Fills ``data`` from pipe-out ``endpoint``; the bytes moved, or a "
                                   "negative status.")
    WriteToBlockPipeIn = NativeMethod(_hx.hxCDrovel_WriteToBlockPipeIn, "endpoint, blockSize, data",
                                      "Sends ``data`` to block pipe-in ``endpoint`` in blocks of "
                                      "``blockSize`` bytes; the bytes moved, or a negative status.")
    ReadFromBlockPipeOut = NativeMethod(_hx.hxCDrovel_ReadFromBlockPipeOut, "endpoint, blockSize, data",
                                        "Fills ``data`` from block pipe-out ``endpoint`` in blocks of "
                                        "``blockSize`` bytes; the bytes moved, or a negative status.")
    WriteToPipeInThr = NativeMethod(_hx.hxCDrovel_WriteToPipeInThr, "endpoint, data",
                                    "The same as ``WriteToPipeIn``.")
    ReadFromPipeOutThr = NativeMethod(_hx.hxCDrovel_ReadFromPipeOutThr, "endpoint, data",
                                      "The same as ``ReadFromPipeOut``.")
    WriteToBlockPipeInThr = NativeMethod(_hx.hxCDrovel_WriteToBlockPipeInThr, "endpoint, blockSize, data",
                                         "The same as ``WriteToBlockPipeIn``.")
    ReadFromBlockPipeOutThr = NativeMethod(_hx.hxCDrovel_ReadFromBlockPipeOutThr, "endpoint, blockSize, data",
                                           "The same as ``ReadFromBlockPipeOut``.")
    GetLastTransferLength = NativeMethod(_hx.hxCDrovel_GetLastTransferLength, "",
                                         "The number of bytes the last pipe transfer moved.")

    # --- registers and I2C -------------------------------------------------------------------
    ReadRegister = NativeMethod(_hx.hxCDrovel_ReadRegister, "address",
                                'The value of register ``address``; raises RuntimeError "Error <status>" on '
                                "failure.")
    WriteRegister = NativeMethod(_hx.hxCDrovel_WriteRegister, "address, data",
                                 "Writes ``data`` to register ``address``; a status.")
    ReadRegisters = NativeMethod(_hx.hxCDrovel_ReadRegisters, "entries",
                                 "Reads the register of each entry of the ``hxTRegisterEntries`` ``entries``"
                                 " into its ``data``, in order; a status.")
    WriteRegisters = NativeMethod(_hx.hxCDrovel_WriteRegisters, "entries",
                                  "Writes each ``hxTRegisterEntry`` of ``entries`` (an "
                                  "``hxTRegisterEntries`` or any sequence of entries), in order; a status.")
    ReadI2C = NativeMethod(_hx.hxCDrovel_ReadI2C, "address, data",
                           "Fills ``data`` from the I2C device at 7-bit ``address``; a status.")
    WriteI2C = NativeMethod(_hx.hxCDrovel_WriteI2C, "address, data",
                            "Sends ``data`` to the I2C device at 7-bit ``address``; a status.")

    # --- transfer settings and capabilities --------------------------------------------------
    EnableAsynchronousTransfers = NativeMethod(_hx.hxCDrovel_EnableAsynchronousTransfers, "enable",
                                               "Turns asynchronous transfers on or off (a bool).")
    SetBTPipePollingInterval = NativeMethod(_hx.hxCDrovel_SetBTPipePollingInterval, "interval",
                                            "Sets the polling interval of block pipes; a status.")
    IsHighSpeed = NativeMethod(_hx.hxCDrovel_IsHighSpeed, "",
                               "True when the board is connected at high speed or faster.")
    IsDrovelEnabled = NativeMethod(_hx.hxCDrovel_IsDrovelEnabled, "",
                                   "True when the loaded design has the host interface built in.")
    IsDrovel3Supported = NativeMethod(_hx.hxCDrovel_IsDrovel3Supported, "",
                                      "True when the board supports the third-generation host interface.")
    GetHostInterfaceWidth = NativeMethod(_hx.hxCDrovel_GetHostInterfaceWidth, "",
                                         "The width of the host interface, in bits.")

    # --- clock synthesiser configurations ----------------------------------------------------
    GetPLL22150Configuration = NativeMethod(_hx.hxCDrovel_GetPLL22150Configuration, "pll",
                                            "Fills ``pll`` from the board's 22150 chip; a status.")
    SetPLL22150Configuration = NativeMethod(_hx.hxCDrovel_SetPLL22150Configuration, "pll",
                                            "Programs the board's 22150 chip with ``pll``; a status.")
    GetEepromPLL22150Configuration = NativeMethod(_hx.hxCDrovel_GetEepromPLL22150Configuration, "pll",
                                                  "Fills ``pll`` from the board's stored 22150 "
                                                  "configuration; a status.")
    SetEepromPLL22150Configuration = NativeMethod(_hx.hxCDrovel_SetEepromPLL22150Configuration, "pll",
                                                  "Stores ``pll`` as the board's 22150 configuration; a "
                                                  "status.")
    GetPLL22393Configuration = NativeMethod(_hx.hxCDrovel_GetPLL22393Configuration, "pll",
                                            "Fills ``pll`` from the board's 22393 chip; a status.")
    SetPLL22393Configuration = NativeMethod(_hx.hxCDrovel_SetPLL22393Configuration, "pll",
                                            "Programs the board's 22393 chip with ``pll``; a status.")
    GetEepromPLL22393Configuration = NativeMethod(_hx.hxCDrovel_GetEepromPLL22393Configuration, "pll",
                                                  "Fills ``pll`` from the board's stored 22393 "
                                                  "configuration; a status.")
    SetEepromPLL22393Configuration = NativeMethod(_hx.hxCDrovel_SetEepromPLL22393Configuration, "pll",
                                                  "Stores ``pll`` as the board's 22393 configuration; a "
                                                  "status.")
    LoadDefaultPLLConfiguration = NativeMethod(_hx.hxCDrovel_LoadDefaultPLLConfiguration, "",
                                               "Programs the board's clock chip with its stored "
                                               "configuration; a status.")

    # --- settings, sensors, scripting (served by the device services) ------------------------
    GetDeviceSettings = NativeMethod(_hx.hxCDrovel_GetDeviceSettings, "settings",
                                     "Attaches ``settings`` (an ``hxCDeviceSettings``) to the board and "
                                     "loads its stored settings; a status.")
    GetDeviceSensors = NativeMethod(_hx.hxCDrovel_GetDeviceSensors, "",
                                    "The board's current sensor readings, as new ``hxTDeviceSensor`` "
                                    'records. Raises RuntimeError "Error <status>" when the board cannot be '
                                    "asked (not open, say).")
    CreateLuaScriptEngine = NativeMethod(_hx.hxCDrovel_CreateLuaScriptEngine, "",
                                         "A new Lua script engine whose scripts work on this board (their "
                                         "global ``device``).")


class Drovel(hxCDrovel):
    """A device object under its newer name; accepted wherever an ``hxCDrovel`` is."""

    def __init__(self):
        _hx.Drovel_swiginit(self, _hx.new_Drovel())


class hxCPLL22150(Proxy):
    """A configuration of the 22150 clock synthesiser, held by the library.

    Build it with the Set methods or fill it from a board (``hxCDrovel.GetPLL22150Configuration``);
    the library computes the frequencies (MHz). Clock sources are ``ClkSrc_*``, divider sources
    ``DivSrc_*``.
    """

    def __init__(self):
        _hx.hxCPLL22150_swiginit(self, _hx.new_hxCPLL22150())
    SetCrystalLoad = NativeMethod(_hx.hxCPLL22150_SetCrystalLoad, "load",
                                  "Sets the crystal load capacitance, in pF.")
    SetReference = NativeMethod(_hx.hxCPLL22150_SetReference, "frequency, extOsc",
                                "Sets the reference frequency (MHz) and whether it comes from an external "
                                "oscillator.")
    GetReference = NativeMethod(_hx.hxCPLL22150_GetReference, "", "The reference frequency, in MHz.")
    SetVCOParameters = NativeMethod(_hx.hxCPLL22150_SetVCOParameters, "p, q",
                                    "Sets the VCO's multiplier P and divider Q; False (nothing changed) when"
                                    " out of range.")
    GetVCOP = NativeMethod(_hx.hxCPLL22150_GetVCOP, "", "The VCO's multiplier P.")
    GetVCOQ = NativeMethod(_hx.hxCPLL22150_GetVCOQ, "", "The VCO's divider Q.")
    GetVCOFrequency = NativeMethod(_hx.hxCPLL22150_GetVCOFrequency, "",
                                   "The VCO frequency (reference x P / Q), in MHz.")
    SetDiv1 = NativeMethod(_hx.hxCPLL22150_SetDiv1, "source, divider",
                           "Sets divider 1's source (``DivSrc_*``) and divider.")
    SetDiv2 = NativeMethod(_hx.hxCPLL22150_SetDiv2, "source, divider",
                           "Sets divider 2's source (``DivSrc_*``) and divider.")
    GetDiv1Source = NativeMethod(_hx.hxCPLL22150_GetDiv1Source, "", "Divider 1's source (``DivSrc_*``).")
    GetDiv2Source = NativeMethod(_hx.hxCPLL22150_GetDiv2Source, "", "Divider 2's source (``DivSrc_*``).")
    GetDiv1Divider = NativeMethod(_hx.hxCPLL22150_GetDiv1Divider, "", "Divider 1's divider.")
    GetDiv2Divider = NativeMethod(_hx.hxCPLL22150_GetDiv2Divider, "", "Divider 2's divider.")
    SetOutputSource = NativeMethod(_hx.hxCPLL22150_SetOutputSource, "output, source",
                                   "Sets the clock source (``ClkSrc_*``) of ``output``.")
    SetOutputEnable = NativeMethod(_hx.hxCPLL22150_SetOutputEnable, "output, enable",
                                   "Turns ``output`` on or off.")
    GetOutputSource = NativeMethod(_hx.hxCPLL22150_GetOutputSource, "output",
                                   "The clock source (``ClkSrc_*``) of ``output``.")
    GetOutputFrequency = NativeMethod(_hx.hxCPLL22150_GetOutputFrequency, "output",
                                      "The frequency of ``output``, in MHz.")
    IsOutputEnabled = NativeMethod(_hx.hxCPLL22150_IsOutputEnabled, "output", "True when ``output`` is on.")


class hxCPLL22393(Proxy):
    """A configuration of the 22393 clock synthesiser (three PLLs, six outputs), held by the
    library.

    Build it with the Set methods or fill it from a board (``hxCDrovel.GetPLL22393Configuration``);
    the library computes the frequencies (MHz). Clock sources are ``ClkSrc_*``.
    """

    def __init__(self):
        _hx.hxCPLL22393_swiginit(self, _hx.new_hxCPLL22393())
    SetCrystalLoad = NativeMethod(_hx.hxCPLL22393_SetCrystalLoad, "load",
                                  "Sets the crystal load capacitance, in pF; False when refused.")
    SetReference = NativeMethod(_hx.hxCPLL22393_SetReference, "frequency",
                                "Sets the reference frequency, in MHz.")
    GetReference = NativeMethod(_hx.hxCPLL22393_GetReference, "", "The reference frequency, in MHz.")
    SetPLLParameters = NativeMethod(_hx.hxCPLL22393_SetPLLParameters, "n, p, q, enable=True",
                                    "Sets PLL ``n``'s multiplier P and divider Q and turns it on or off; "
                                    "False (nothing changed) when out of range.")
    SetPLLLF = NativeMethod(_hx.hxCPLL22393_SetPLLLF, "n, lf",
                            "Sets PLL ``n``'s loop filter; False when refused.")
    SetOutputDivider = NativeMethod(_hx.hxCPLL22393_SetOutputDivider, "n, divider",
                                    "Sets the divider of output ``n``; False (nothing changed) when out of "
                                    "range.")
    SetOutputSource = NativeMethod(_hx.hxCPLL22393_SetOutputSource, "n, source",
                                   "Sets the clock source (``ClkSrc_*``) of output ``n``; False when "
                                   "refused.")
    SetOutputEnable = NativeMethod(_hx.hxCPLL22393_SetOutputEnable, "n, enable",
                                   "Turns output ``n`` on or off.")
    GetPLLP = NativeMethod(_hx.hxCPLL22393_GetPLLP, "n", "PLL ``n``'s multiplier P.")
    GetPLLQ = NativeMethod(_hx.hxCPLL22393_GetPLLQ, "n", "PLL ``n``'s divider Q.")
    GetPLLFrequency = NativeMethod(_hx.hxCPLL22393_GetPLLFrequency, "n",
                                   "PLL ``n``'s frequency (reference x P / Q), in MHz.")
    GetOutputDivider = NativeMethod(_hx.hxCPLL22393_GetOutputDivider, "n", "The divider of output ``n``.")
    GetOutputSource = NativeMethod(_hx.hxCPLL22393_GetOutputSource, "n",
                                   "The clock source (``ClkSrc_*``) of output ``n``.")
    GetOutputFrequency = NativeMethod(_hx.hxCPLL22393_GetOutputFrequency, "n",
                                      "The frequency of output ``n``, in MHz.")
    IsOutputEnabled = NativeMethod(_hx.hxCPLL22393_IsOutputEnabled, "n", "True when output ``n`` is on.")
    IsPLLEnabled = NativeMethod(_hx.hxCPLL22393_IsPLLEnabled, "n", "True when PLL ``n`` is on.")


class PLL22150(hxCPLL22150):
    """A 22150 configuration under its newer name; accepted wherever an ``hxCPLL22150`` is."""

    def __init__(self):
        _hx.PLL22150_swiginit(self, _hx.new_PLL22150())


class PLL22393(hxCPLL22393):
    """A 22393 configuration under its newer name; accepted wherever an ``hxCPLL22393`` is."""

    def __init__(self):
        _hx.PLL22393_swiginit(self, _hx.new_PLL22393())


_scoped_constants(hxCDrovel, "hxCDrovel_")
_scoped_constants(hxCPLL22150, "hxCPLL22150_")
_scoped_constants(hxCPLL22393, "hxCPLL22393_")

for _cls in (hxCDrovel, Drovel, hxCPLL22150, hxCPLL22393, PLL22150, PLL22393):
    _cls.__module__ = "hx"
    register(_cls)
del _cls
