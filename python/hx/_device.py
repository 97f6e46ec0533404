"""The device object and the clock-synthesiser configurations.

    with hx.hxCDrovel() as dev:                 # closes the board when the block ends
        if dev.OpenBySerial("") == hx.hxCDrovel.NoError:
            dev.ConfigureFPGA("design.bit")
            buf = bytearray(4096)
            dev.ReadFromPipeOut(0xA0, buf)      # filled in place, no copy

Methods return the library's status codes (``hxCDrovel.NoError`` is 0, failures are negative)
unchanged; only ``ReadRegister`` raises (RuntimeError "Error <status>"). Byte buffers are any
writable buffer (bytearray, writable memoryview, array) and are read or filled in place; the
pipe, block-pipe, flash and register-read calls let other Python threads run meanwhile.
"""

from __future__ import annotations

from typing import List, Optional, Sequence, Union

import _hx

from ._proxy import Proxy, register

__all__ = ["hxCDrovel", "Drovel", "hxCPLL22150", "hxCPLL22393", "PLL22150", "PLL22393"]

# Any object exposing a writable byte buffer (bytearray, writable memoryview, array.array).
WritableBuffer = Union[bytearray, memoryview]
# Any object exposing a byte buffer, read-only ones included.
ReadableBuffer = Union[bytes, bytearray, memoryview]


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

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.Close()

    # --- opening, state, the board list ----------------------------------------------------
    def OpenBySerial(self, serial: str = "") -> int:
        """Opens the board with this serial number ("" opens the first board); a status."""
        return _hx.hxCDrovel_OpenBySerial(self, serial)

    def Close(self) -> None:
        """Detaches the object from its board."""
        _hx.hxCDrovel_Close(self)

    def IsOpen(self) -> bool:
        """True while the object is attached to a board."""
        return _hx.hxCDrovel_IsOpen(self)

    def IsRemote(self) -> bool:
        """True when the board is reached over a network."""
        return _hx.hxCDrovel_IsRemote(self)

    def GetDeviceCount(self) -> int:
        """The number of boards attached to this computer (refreshes the board list)."""
        return _hx.hxCDrovel_GetDeviceCount(self)

    def GetDeviceListModel(self, index: int) -> int:
        """The board model (a ``brd*`` number) of entry ``index`` of the board list."""
        return _hx.hxCDrovel_GetDeviceListModel(self, index)

    def GetDeviceListSerial(self, index: int) -> str:
        """The serial number of entry ``index`` of the board list (at most 10 characters)."""
        return _hx.hxCDrovel_GetDeviceListSerial(self, index)

    def SetTimeout(self, timeout: int) -> None:
        """Sets the time-out of the board's transfers, in milliseconds."""
        _hx.hxCDrovel_SetTimeout(self, timeout)

    # --- identity ----------------------------------------------------------------------------
    def GetBoardModel(self) -> int:
        """The open board's model (a ``brd*`` number)."""
        return _hx.hxCDrovel_GetBoardModel(self)

    def GetDeviceMajorVersion(self) -> int:
        """The major version of the board's firmware."""
        return _hx.hxCDrovel_GetDeviceMajorVersion(self)

    def GetDeviceMinorVersion(self) -> int:
        """The minor version of the board's firmware."""
        return _hx.hxCDrovel_GetDeviceMinorVersion(self)

    def GetSerialNumber(self) -> str:
        """The open board's serial number."""
        return _hx.hxCDrovel_GetSerialNumber(self)

    def GetDeviceID(self) -> str:
        """The open board's device ID, a name the user may change (``SetDeviceID``)."""
        return _hx.hxCDrovel_GetDeviceID(self)

    def SetDeviceID(self, deviceID: str) -> None:
        """Stores a new device ID (at most 32 bytes) on the board."""
        _hx.hxCDrovel_SetDeviceID(self, deviceID)

    def GetDeviceInfo(self, info) -> int:
        """Fills the ``hxTDeviceInfo`` record ``info`` with the board's description; a status."""
        return _hx.hxCDrovel_GetDeviceInfo(self, info)

    def GetLastErrorMessage(self) -> Optional[str]:
        """The text of this object's last failure, or None when nothing has failed."""
        return _hx.hxCDrovel_GetLastErrorMessage(self)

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
    def AddCustomDevice(match, info=None) -> int:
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
    def ConfigureFPGA(self, path: str) -> int:
        """Loads the configuration file at ``path`` into the FPGA; a status."""
        return _hx.hxCDrovel_ConfigureFPGA(self, path)

    def ConfigureFPGAFromMemory(self, data: ReadableBuffer) -> int:
        """Loads a configuration held in memory (bytes, bytearray, memoryview); a status."""
        return _hx.hxCDrovel_ConfigureFPGAFromMemory(self, data)

    def ResetFPGA(self) -> int:
        """Resets the design's endpoints, keeping the loaded configuration; a status."""
        return _hx.hxCDrovel_ResetFPGA(self)

    def GetFPGAResetProfile(self, method: int, profile) -> int:
        """Fills the ``hxTFPGAResetProfile`` ``profile`` with the board's profile for the
        configuration method (``hxFPGACONFIGURATIONMETHOD_*``); a status."""
        return _hx.hxCDrovel_GetFPGAResetProfile(self, method, profile)

    def SetFPGAResetProfile(self, method: int, profile) -> int:
        """Stores ``profile`` as the board's reset profile for the configuration method; a status."""
        return _hx.hxCDrovel_SetFPGAResetProfile(self, method, profile)

    def FlashEraseSector(self, address: int) -> int:
        """Erases the flash sector starting at ``address``; a status."""
        return _hx.hxCDrovel_FlashEraseSector(self, address)

    def FlashWrite(self, address: int, data: WritableBuffer) -> int:
        """Writes the whole of ``data`` (a writable buffer) to flash at ``address``; a status."""
        return _hx.hxCDrovel_FlashWrite(self, address, data)

    def FlashRead(self, address: int, data: WritableBuffer) -> int:
        """Fills ``data`` from flash starting at ``address``; a status."""
        return _hx.hxCDrovel_FlashRead(self, address, data)

    # --- wires and triggers ------------------------------------------------------------------
    def UpdateWireIns(self) -> int:
        """Sends every wire-in value set with ``SetWireInValue`` to the design; a status."""
        return _hx.hxCDrovel_UpdateWireIns(self)

    def GetWireInValue(self, endpoint: int) -> List[int]:
        """``[status, value]``: the host's copy of wire-in ``endpoint``."""
        return _hx.hxCDrovel_GetWireInValue(self, endpoint)

    def SetWireInValue(self, endpoint: int, value: int, mask: int = 0xFFFFFFFF) -> int:
        """Changes the bits of ``mask`` in the host's copy of wire-in ``endpoint`` to those of
        ``value`` (sent by ``UpdateWireIns``); a status."""
        return _hx.hxCDrovel_SetWireInValue(self, endpoint, value, mask)

    def UpdateWireOuts(self) -> int:
        """Latches every wire-out of the design for ``GetWireOutValue``; a status."""
        return _hx.hxCDrovel_UpdateWireOuts(self)

    def GetWireOutValue(self, endpoint: int) -> int:
        """The latched value of wire-out ``endpoint`` (0 to 0xFFFFFFFF)."""
        return _hx.hxCDrovel_GetWireOutValue(self, endpoint)

    def ActivateTriggerIn(self, endpoint: int, bit: int) -> int:
        """Fires bit ``bit`` of trigger-in ``endpoint``; a status."""
        return _hx.hxCDrovel_ActivateTriggerIn(self, endpoint, bit)

    def UpdateTriggerOuts(self) -> int:
        """Latches every trigger-out of the design for ``IsTriggered``; a status."""
        return _hx.hxCDrovel_UpdateTriggerOuts(self)

    def IsTriggered(self, endpoint: int, mask: int) -> bool:
        """True when the latched trigger-out ``endpoint`` has a bit of ``mask`` set."""
        return _hx.hxCDrovel_IsTriggered(self, endpoint, mask)

    def GetTriggerOutVector(self, endpoint: int) -> int:
        """The latched bits of trigger-out ``endpoint``."""
        return _hx.hxCDrovel_GetTriggerOutVector(self, endpoint)

    # --- pipes and block pipes -------------------------------------------------------------
    def WriteToPipeIn(self, endpoint: int, data: WritableBuffer) -> int:
        """Sends the whole of ``data`` to pipe-in ``endpoint``; the bytes moved, or a
        negative status."""
        return _hx.hxCDrovel_WriteToPipeIn(self, endpoint, data)

    def ReadFromPipeOut(self, endpoint: int, data: WritableBuffer) -> int:
        """Fills ``data`` from pipe-out ``endpoint``; the bytes moved, or a negative status."""
        return _hx.hxCDrovel_ReadFromPipeOut(self, endpoint, data)

    def WriteToBlockPipeIn(self, endpoint: int, blockSize: int, data: WritableBuffer) -> int:
        """Sends ``data`` to block pipe-in ``endpoint`` in blocks of ``blockSize`` bytes; the
        bytes moved, or a negative status."""
        return _hx.hxCDrovel_WriteToBlockPipeIn(self, endpoint, blockSize, data)

    def ReadFromBlockPipeOut(self, endpoint: int, blockSize: int, data: WritableBuffer) -> int:
        """Fills ``data`` from block pipe-out ``endpoint`` in blocks of ``blockSize`` bytes;
        the bytes moved, or a negative status."""
        return _hx.hxCDrovel_ReadFromBlockPipeOut(self, endpoint, blockSize, data)

    def WriteToPipeInThr(self, endpoint: int, data: WritableBuffer) -> int:
        """The same as ``WriteToPipeIn``."""
        return _hx.hxCDrovel_WriteToPipeInThr(self, endpoint, data)

    def ReadFromPipeOutThr(self, endpoint: int, data: WritableBuffer) -> int:
        """The same as ``ReadFromPipeOut``."""
        return _hx.hxCDrovel_ReadFromPipeOutThr(self, endpoint, data)

    def WriteToBlockPipeInThr(self, endpoint: int, blockSize: int, data: WritableBuffer) -> int:
        """The same as ``WriteToBlockPipeIn``."""
        return _hx.hxCDrovel_WriteToBlockPipeInThr(self, endpoint, blockSize, data)

    def ReadFromBlockPipeOutThr(self, endpoint: int, blockSize: int, data: WritableBuffer) -> int:
        """The same as ``ReadFromBlockPipeOut``."""
        return _hx.hxCDrovel_ReadFromBlockPipeOutThr(self, endpoint, blockSize, data)

    def GetLastTransferLength(self) -> int:
        """The number of bytes the last pipe transfer moved."""
        return _hx.hxCDrovel_GetLastTransferLength(self)

    # --- registers and I2C -------------------------------------------------------------------
    def ReadRegister(self, address: int) -> int:
        """The value of register ``address``; raises RuntimeError "Error <status>" on failure."""
        return _hx.hxCDrovel_ReadRegister(self, address)

    def WriteRegister(self, address: int, data: int) -> int:
        """Writes ``data`` to register ``address``; a status."""
        return _hx.hxCDrovel_WriteRegister(self, address, data)

    def ReadRegisters(self, entries) -> int:
        """Reads the register of each entry of the ``hxTRegisterEntries`` ``entries`` into its
        ``data``, in order; a status."""
        return _hx.hxCDrovel_ReadRegisters(self, entries)

    def WriteRegisters(self, entries: Sequence) -> int:
        """Writes each ``hxTRegisterEntry`` of ``entries`` (an ``hxTRegisterEntries`` or any
        sequence of entries), in order; a status."""
        return _hx.hxCDrovel_WriteRegisters(self, entries)

    def ReadI2C(self, address: int, data: WritableBuffer) -> int:
        """Fills ``data`` from the I2C device at 7-bit ``address``; a status."""
        return _hx.hxCDrovel_ReadI2C(self, address, data)

    def WriteI2C(self, address: int, data: WritableBuffer) -> int:
        """Sends ``data`` to the I2C device at 7-bit ``address``; a status."""
        return _hx.hxCDrovel_WriteI2C(self, address, data)

    # --- transfer settings and capabilities --------------------------------------------------
    def EnableAsynchronousTransfers(self, enable: bool) -> None:
        """Turns asynchronous transfers on or off (a bool)."""
        _hx.hxCDrovel_EnableAsynchronousTransfers(self, enable)

    def SetBTPipePollingInterval(self, interval: int) -> int:
        """Sets the polling interval of block pipes; a status."""
        return _hx.hxCDrovel_SetBTPipePollingInterval(self, interval)

    def IsHighSpeed(self) -> bool:
        """True when the board is connected at high speed or faster."""
        return _hx.hxCDrovel_IsHighSpeed(self)

    def IsDrovelEnabled(self) -> bool:
        """True when the loaded design has the host interface built in."""
        return _hx.hxCDrovel_IsDrovelEnabled(self)

    def IsDrovel3Supported(self) -> bool:
        """True when the board supports the third-generation host interface."""
        return _hx.hxCDrovel_IsDrovel3Supported(self)

    def GetHostInterfaceWidth(self) -> int:
        """The width of the host interface, in bits."""
        return _hx.hxCDrovel_GetHostInterfaceWidth(self)

    # --- clock synthesiser configurations ----------------------------------------------------
    def GetPLL22150Configuration(self, pll: "hxCPLL22150") -> int:
        """Fills ``pll`` from the board's 22150 chip; a status."""
        return _hx.hxCDrovel_GetPLL22150Configuration(self, pll)

    def SetPLL22150Configuration(self, pll: "hxCPLL22150") -> int:
        """Programs the board's 22150 chip with ``pll``; a status."""
        return _hx.hxCDrovel_SetPLL22150Configuration(self, pll)

    def GetEepromPLL22150Configuration(self, pll: "hxCPLL22150") -> int:
        """Fills ``pll`` from the board's stored 22150 configuration; a status."""
        return _hx.hxCDrovel_GetEepromPLL22150Configuration(self, pll)

    def SetEepromPLL22150Configuration(self, pll: "hxCPLL22150") -> int:
        """Stores ``pll`` as the board's 22150 configuration; a status."""
        return _hx.hxCDrovel_SetEepromPLL22150Configuration(self, pll)

    def GetPLL22393Configuration(self, pll: "hxCPLL22393") -> int:
        """Fills ``pll`` from the board's 22393 chip; a status."""
        return _hx.hxCDrovel_GetPLL22393Configuration(self, pll)

    def SetPLL22393Configuration(self, pll: "hxCPLL22393") -> int:
        """Programs the board's 22393 chip with ``pll``; a status."""
        return _hx.hxCDrovel_SetPLL22393Configuration(self, pll)

    def GetEepromPLL22393Configuration(self, pll: "hxCPLL22393") -> int:
        """Fills ``pll`` from the board's stored 22393 configuration; a status."""
        return _hx.hxCDrovel_GetEepromPLL22393Configuration(self, pll)

    def SetEepromPLL22393Configuration(self, pll: "hxCPLL22393") -> int:
        """Stores ``pll`` as the board's 22393 configuration; a status."""
        return _hx.hxCDrovel_SetEepromPLL22393Configuration(self, pll)

    def LoadDefaultPLLConfiguration(self) -> int:
        """Programs the board's clock chip with its stored configuration; a status."""
        return _hx.hxCDrovel_LoadDefaultPLLConfiguration(self)

    # --- settings, sensors, scripting (served by the device services) ------------------------
    def GetDeviceSettings(self, settings) -> int:
        """Attaches ``settings`` (an ``hxCDeviceSettings``) to the board and loads its stored
        settings; a status."""
        return _hx.hxCDrovel_GetDeviceSettings(self, settings)

    def GetDeviceSensors(self) -> tuple:
        """The board's current sensor readings, as new ``hxTDeviceSensor`` records.

        Raises RuntimeError "Error <status>" when the board cannot be asked (not open, say).
        """
        return _hx.hxCDrovel_GetDeviceSensors(self)

    def CreateLuaScriptEngine(self):
        """A new Lua script engine whose scripts work on this board (their global ``device``)."""
        return _hx.hxCDrovel_CreateLuaScriptEngine(self)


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

    def SetCrystalLoad(self, load: float) -> None:
        """Sets the crystal load capacitance, in pF."""
        _hx.hxCPLL22150_SetCrystalLoad(self, load)

    def SetReference(self, frequency: float, extOsc: bool) -> None:
        """Sets the reference frequency (MHz) and whether it comes from an external oscillator."""
        _hx.hxCPLL22150_SetReference(self, frequency, extOsc)

    def GetReference(self) -> float:
        """The reference frequency, in MHz."""
        return _hx.hxCPLL22150_GetReference(self)

    def SetVCOParameters(self, p: int, q: int) -> bool:
        """Sets the VCO's multiplier P and divider Q; False (nothing changed) when out of range."""
        return _hx.hxCPLL22150_SetVCOParameters(self, p, q)

    def GetVCOP(self) -> int:
        """The VCO's multiplier P."""
        return _hx.hxCPLL22150_GetVCOP(self)

    def GetVCOQ(self) -> int:
        """The VCO's divider Q."""
        return _hx.hxCPLL22150_GetVCOQ(self)

    def GetVCOFrequency(self) -> float:
        """The VCO frequency (reference x P / Q), in MHz."""
        return _hx.hxCPLL22150_GetVCOFrequency(self)

    def SetDiv1(self, source: int, divider: int) -> None:
        """Sets divider 1's source (``DivSrc_*``) and divider."""
        _hx.hxCPLL22150_SetDiv1(self, source, divider)

    def SetDiv2(self, source: int, divider: int) -> None:
        """Sets divider 2's source (``DivSrc_*``) and divider."""
        _hx.hxCPLL22150_SetDiv2(self, source, divider)

    def GetDiv1Source(self) -> int:
        """Divider 1's source (``DivSrc_*``)."""
        return _hx.hxCPLL22150_GetDiv1Source(self)

    def GetDiv2Source(self) -> int:
        """Divider 2's source (``DivSrc_*``)."""
        return _hx.hxCPLL22150_GetDiv2Source(self)

    def GetDiv1Divider(self) -> int:
        """Divider 1's divider."""
        return _hx.hxCPLL22150_GetDiv1Divider(self)

    def GetDiv2Divider(self) -> int:
        """Divider 2's divider."""
        return _hx.hxCPLL22150_GetDiv2Divider(self)

    def SetOutputSource(self, output: int, source: int) -> None:
        """Sets the clock source (``ClkSrc_*``) of ``output``."""
        _hx.hxCPLL22150_SetOutputSource(self, output, source)

    def SetOutputEnable(self, output: int, enable: bool) -> None:
        """Turns ``output`` on or off."""
        _hx.hxCPLL22150_SetOutputEnable(self, output, enable)

    def GetOutputSource(self, output: int) -> int:
        """The clock source (``ClkSrc_*``) of ``output``."""
        return _hx.hxCPLL22150_GetOutputSource(self, output)

    def GetOutputFrequency(self, output: int) -> float:
        """The frequency of ``output``, in MHz."""
        return _hx.hxCPLL22150_GetOutputFrequency(self, output)

    def IsOutputEnabled(self, output: int) -> bool:
        """True when ``output`` is on."""
        return _hx.hxCPLL22150_IsOutputEnabled(self, output)


class hxCPLL22393(Proxy):
    """A configuration of the 22393 clock synthesiser (three PLLs, six outputs), held by the
    library.

    Build it with the Set methods or fill it from a board (``hxCDrovel.GetPLL22393Configuration``);
    the library computes the frequencies (MHz). Clock sources are ``ClkSrc_*``.
    """

    def __init__(self):
        _hx.hxCPLL22393_swiginit(self, _hx.new_hxCPLL22393())

    def SetCrystalLoad(self, load: float) -> bool:
        """Sets the crystal load capacitance, in pF; False when refused."""
        return _hx.hxCPLL22393_SetCrystalLoad(self, load)

    def SetReference(self, frequency: float) -> None:
        """Sets the reference frequency, in MHz."""
        _hx.hxCPLL22393_SetReference(self, frequency)

    def GetReference(self) -> float:
        """The reference frequency, in MHz."""
        return _hx.hxCPLL22393_GetReference(self)

    def SetPLLParameters(self, n: int, p: int, q: int, enable: bool = True) -> bool:
        """Sets PLL ``n``'s multiplier P and divider Q and turns it on or off; False (nothing
        changed) when out of range."""
        return _hx.hxCPLL22393_SetPLLParameters(self, n, p, q, enable)

    def SetPLLLF(self, n: int, lf: int) -> bool:
        """Sets PLL ``n``'s loop filter; False when refused."""
        return _hx.hxCPLL22393_SetPLLLF(self, n, lf)

    def SetOutputDivider(self, n: int, divider: int) -> bool:
        """Sets the divider of output ``n``; False (nothing changed) when out of range."""
        return _hx.hxCPLL22393_SetOutputDivider(self, n, divider)

    def SetOutputSource(self, n: int, source: int) -> bool:
        """Sets the clock source (``ClkSrc_*``) of output ``n``; False when refused."""
        return _hx.hxCPLL22393_SetOutputSource(self, n, source)

    def SetOutputEnable(self, n: int, enable: bool) -> None:
        """Turns output ``n`` on or off."""
        _hx.hxCPLL22393_SetOutputEnable(self, n, enable)

    def GetPLLP(self, n: int) -> int:
        """PLL ``n``'s multiplier P."""
        return _hx.hxCPLL22393_GetPLLP(self, n)

    def GetPLLQ(self, n: int) -> int:
        """PLL ``n``'s divider Q."""
        return _hx.hxCPLL22393_GetPLLQ(self, n)

    def GetPLLFrequency(self, n: int) -> float:
        """PLL ``n``'s frequency (reference x P / Q), in MHz."""
        return _hx.hxCPLL22393_GetPLLFrequency(self, n)

    def GetOutputDivider(self, n: int) -> int:
        """The divider of output ``n``."""
        return _hx.hxCPLL22393_GetOutputDivider(self, n)

    def GetOutputSource(self, n: int) -> int:
        """The clock source (``ClkSrc_*``) of output ``n``."""
        return _hx.hxCPLL22393_GetOutputSource(self, n)

    def GetOutputFrequency(self, n: int) -> float:
        """The frequency of output ``n``, in MHz."""
        return _hx.hxCPLL22393_GetOutputFrequency(self, n)

    def IsOutputEnabled(self, n: int) -> bool:
        """True when output ``n`` is on."""
        return _hx.hxCPLL22393_IsOutputEnabled(self, n)

    def IsPLLEnabled(self, n: int) -> bool:
        """True when PLL ``n`` is on."""
        return _hx.hxCPLL22393_IsPLLEnabled(self, n)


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
