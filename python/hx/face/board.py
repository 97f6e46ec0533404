"""Boards: ``hx.boards()``, ``hx.open()`` and ``hx.Board``, whose every failure raises, for example::

    with hx.open() as board:                       # the first board; closed when the block ends
        board.configure("design.bit")
        board.set_wire_in(0x00, 0x1234)
        board.update_wire_ins()
        data = board.read_pipe(0xA0, 4096)         # a bytearray, filled without a copy

Integers are anything with ``__index__`` (numpy integers too); buffers are any C-contiguous buffer
(bytes, bytearray, memoryview slices, array.array, numpy arrays; read-only ones for writes), handed
to the library without a copy while other Python threads run.
"""

import array
import builtins
import functools
import logging
import math
import operator
import sys
import types
import warnings
from dataclasses import dataclass
from typing import Any, Callable, Dict, Iterable, List, Mapping, Optional, Tuple, TypeVar, Union, cast

import _hx

from .._native import (flash_write as _flash_write, i2c_write as _i2c_write, write_block_pipe as _write_block_pipe,
                       write_pipe as _write_pipe)
from ..compat import hxCDrovel, hxTDeviceInfo, hxTFPGAResetProfile, hxTRegisterEntries, hxTRegisterEntry
from .args import (INT32, UINT32, UNSIGNED_BUFFER_LIMIT, BufferLike, PathLike, SupportsIndex, buffer_error,
                   endpoint_error, index, path, ranged, status_of, text, timeout_ms, uint32, view_of, words_view)
from .clock import Clock, Clock22150, Clock22393
from .endpoints import TRIGGER_OUT, WIRE_OUT, EndpointRange
from .enums import BoardModel, FpgaVendor, Interface, Status, UsbSpeed
from .errors import BoardNotFoundError, DeviceNotOpenError, Error, UnsupportedFeatureError, failure
from .realms import library_devices, provider
from .script import Script, no_engine_message
from .settings import Sensor, Settings

__all__ = ["Board", "BoardInfo", "FlashLayout", "boards", "open", "Progress", "BufferLike", "PathLike"]

logger = logging.getLogger("hx")

# progress(done, total), called as long work proceeds
Progress = Callable[[int, int], Any]

# The flat functions of the hot paths, called straight from the method bodies.
# They are given the caller's arguments as they come: an int-like object is converted only after the
# flat function refused it.
_GetWireOutValue: Callable[..., int] = _hx.hxCDrovel_GetWireOutValue
_ReadFromPipeOut: Callable[..., int] = _hx.hxCDrovel_ReadFromPipeOut
_IsOpen = _hx.hxCDrovel_IsOpen
_WIRE_OUT_FIRST, _WIRE_OUT_LAST = WIRE_OUT.first, WIRE_OUT.last

_FLASH_CHUNK = 1 << 16

_Transfer = TypeVar("_Transfer", bound=Callable[..., int])
_Function = TypeVar("_Function", bound=Callable[..., Any])

# The library's time-out of a device object after its construction, in milliseconds
_LIBRARY_TIMEOUT_MS = 10000


def _exists(this: object) -> bool:
    """False once the device object underneath was deleted (its flat functions then refuse it)."""
    try:
        _IsOpen(this)
    except TypeError:
        return False
    return True


def _deleted(this: object) -> bool:
    """True for a wrapped pointer whose object was deleted (its address is then 0)."""
    return hasattr(type(this), "own") and int(this) == 0  # type: ignore[call-overload]


def _device_checked(method: _Function) -> _Function:
    """``method`` of ``Board``, raising ``DeviceNotOpenError`` in place of the TypeError that the
    flat functions raise for a device object that was deleted (``_hx.delete_hxCDrovel``) under the
    board; every other exception passes unchanged."""
    @functools.wraps(method)
    def checked(self: "Board", *args: Any, **kwargs: Any) -> Any:
        try:
            return method(self, *args, **kwargs)
        except TypeError:
            if not _deleted(self._this):
                raise
        raise failure(method.__name__.lstrip("_"), Status.DEVICE_NOT_OPEN, message="the board's device object was deleted",
                      cls=DeviceNotOpenError)
    return cast(_Function, checked)




def _first(self: "Board", endpoint: Any, buffer: Any) -> int:
    # The body of every method that _flat_first makes: its own globals name _flat, _method and
    # _operation (see there).
    try:
        moved: int = _flat(self._this, endpoint, buffer)  # type: ignore[name-defined]  # noqa: F821
    except (TypeError, OverflowError):  # an int-like endpoint, or an argument the flat function refused
        return _method(self, endpoint, buffer)  # type: ignore[name-defined, no-any-return]  # noqa: F821
    if moved < 0:
        raise failure(_operation, moved, self._this)  # type: ignore[name-defined]  # noqa: F821
    return moved


def _flat_first(flat: Callable[..., int], operation: str) -> Callable[[_Transfer], _Transfer]:
    """Puts the flat function ``flat`` in front of a transfer method of ``Board``: called with the
    caller's endpoint and buffer as they come, it is the whole of the common call; only when it
    refuses them (an int-like endpoint, a buffer it does not take) does the method itself run,
    with its checks. A negative result raises the failure of ``operation``.

    The method made is ``_first`` with globals of its own that name ``flat``, the method and
    ``operation``, so that the common call costs what a method written out by hand costs (the
    cells of a closure cost some 10 ns more a call, a twentieth of a small read)."""
    def put(method: _Transfer) -> _Transfer:
        names = {"_flat": flat, "_method": _device_checked(method), "_operation": operation, "failure": failure,
                 "__builtins__": builtins}
        first = types.FunctionType(_first.__code__, names, method.__name__)
        return _hot(functools.update_wrapper(first, method))  # type: ignore[return-value]
    return put


def _hot(method: _Function) -> _Function:
    """Marks a method of ``Board`` on a hot path: it checks for a deleted device object on its slow
    path only (the other methods are made ``_device_checked`` whole)."""
    method._hx_hot = True  # type: ignore[attr-defined]
    return method


@dataclass(frozen=True)
class FlashLayout:
    """The layout of a flash memory: sectors, pages, and the sectors open to users.

    ``sector_count`` sectors of ``sector_size`` bytes, written in pages of ``page_size`` bytes;
    programs may erase, write and read the sectors ``min_user_sector`` to ``max_user_sector``
    (their first byte is ``sector * sector_size``). A board without such a flash has all zeros.
    """

    sector_count: int
    """The number of sectors."""
    sector_size: int
    """The size of a sector in bytes (what ``flash_erase`` erases at once)."""
    page_size: int
    """The size of a page in bytes (``flash_write`` writes whole pages)."""
    min_user_sector: int
    """The first sector open to programs."""
    max_user_sector: int
    """The last sector open to programs."""

    @classmethod
    def _from_record(cls, r: Any) -> "FlashLayout":
        return cls(r.sectorCount, r.sectorSize, r.pageSize, r.minUserSector, r.maxUserSector)


@dataclass(frozen=True)
class BoardInfo:
    """What a board is: its identity, how it is attached, its widths, flash and features.

    - identity: ``serial``, ``model`` (and its display name ``model_name``), ``device_id`` (a name
      the user may change), ``product_name``, ``product_id``;
    - how it is attached: ``interface`` and ``usb_speed``; ``interface_count`` interfaces, this
      one ``interface_index``;
    - versions, as (major, minor): ``firmware_version``, ``host_interface_version``;
    - the design's endpoints: ``design_loaded``, and the widths in bits of the wires, triggers,
      pipes, register addresses and register data;
    - memories: ``system_flash`` and ``fpga_flash`` (``FlashLayout``), ``has_fmc_eeprom``;
    - features: ``has_pll22150``, ``has_pll22393`` (its clock synthesiser), ``has_reset_profiles``,
      ``fpga_vendor``, ``configures_from_system_flash``, ``has_quad_config_flash``.
    """

    serial: str
    """The board's serial number."""
    model: BoardModel
    """The board's model (``hx.BoardModel``)."""
    model_name: str
    """The model's display name."""
    device_id: str
    """A name the user may give the board (``Board.device_id``)."""
    product_name: str
    """The product's name."""
    product_id: int
    """The product's number."""
    interface: Interface
    """How the board is attached (``hx.Interface``)."""
    usb_speed: UsbSpeed
    """The USB speed (``hx.UsbSpeed``; ``UNKNOWN`` for PCI Express)."""
    firmware_version: Tuple[int, int]
    """The board's firmware version, (major, minor)."""
    host_interface_version: Tuple[int, int]
    """The host interface's version, (major, minor)."""
    has_pll22150: bool
    """True when the board carries a 22150 clock synthesiser (``Clock22150``)."""
    has_pll22393: bool
    """True when the board carries a 22393 clock synthesiser (``Clock22393``)."""
    design_loaded: bool
    """True while a design is loaded into the FPGA (``Board.configure``)."""
    wire_width: int
    """The width of the wires in bits."""
    trigger_width: int
    """The width of the triggers in bits."""
    pipe_width: int
    """The width of the pipes in bits."""
    register_address_width: int
    """The width of a register address in bits."""
    register_data_width: int
    """The width of a register value in bits."""
    system_flash: FlashLayout
    """The layout of the flash that ``flash_read``, ``flash_write`` and ``flash_erase`` reach."""
    fpga_flash: FlashLayout
    """The layout of the FPGA's configuration flash (all zeros without one)."""
    has_fmc_eeprom: bool
    """True when the board has an FMC EEPROM."""
    has_reset_profiles: bool
    """True when the board keeps reset profiles (``Board.reset_profile``)."""
    fpga_vendor: FpgaVendor
    """The FPGA's maker (``hx.FpgaVendor``)."""
    interface_count: int
    """The number of interfaces the board has."""
    interface_index: int
    """The number of this one."""
    configures_from_system_flash: bool
    """True when the FPGA loads its design from the system flash at power-up."""
    has_quad_config_flash: bool
    """True when the configuration flash is a quad-SPI one."""

    @classmethod
    def _from_record(cls, r: hxTDeviceInfo, model: int) -> "BoardInfo":
        return cls(
            serial=r.serialNumber, model=BoardModel(model), model_name=_hx.hxCDrovel_GetBoardModelString(model),
            device_id=r.deviceID, product_name=r.productName, product_id=r.productID,
            interface=Interface(r.deviceInterface), usb_speed=UsbSpeed(r.usbSpeed),
            firmware_version=(r.deviceMajorVersion, r.deviceMinorVersion),
            host_interface_version=(r.hostInterfaceMajorVersion, r.hostInterfaceMinorVersion),
            has_pll22150=r.isPLL22150Supported, has_pll22393=r.isPLL22393Supported, design_loaded=r.isDrovelEnabled,
            wire_width=r.wireWidth, trigger_width=r.triggerWidth, pipe_width=r.pipeWidth,
            register_address_width=r.registerAddressWidth, register_data_width=r.registerDataWidth,
            system_flash=FlashLayout._from_record(r.flashSystem), fpga_flash=FlashLayout._from_record(r.flashFPGA),
            has_fmc_eeprom=r.hasFMCEEPROM, has_reset_profiles=r.hasResetProfiles,
            fpga_vendor=FpgaVendor(r.fpgaVendor), interface_count=r.interfaceCount,
            interface_index=r.interfaceIndex, configures_from_system_flash=r.configuresFromSystemFlash,
            has_quad_config_flash=r.hasQuadConfigFlash)


def boards(realm: Optional[str] = None) -> List[BoardInfo]:
    """The boards of a realm (``hx.Realm.LOCAL``, ``hx.Realm.TEST``; all by default), described.

    Each board is opened for a moment to read its description; a board that cannot be opened
    (removed meanwhile) is left out.
    """
    served = provider(realm, "boards")
    if served is not None:
        described: List[BoardInfo] = served.boards(text(realm, "realm", "boards"))
        return described
    found = []
    devices = library_devices(realm, "boards")
    for serial in devices:
        device = devices.Open(serial)
        if device is None:
            continue
        try:
            found.append(Board(device).info)
        except Error:
            continue
        finally:
            device.Close()
    return found


def open(serial: str = "", *, realm: Optional[str] = None, timeout: Optional[float] = 10.0,
         session: Optional[str] = None, shared: bool = False) -> "Board":
    """Opens the board with this serial number ("" the first board) as a ``Board``.

    ``realm`` looks for it among the boards of that realm; ``timeout`` is the board's time-out in
    seconds (``Board.timeout``; None: no limit). Raises ``hx.BoardNotFoundError`` (a
    ``DeviceNotOpenError`` and a ``LookupError``) naming the serial and the serials there are when
    there is no such board.

    A realm of a board server (``unix:///PATH``, ``grpc://HOST:PORT``, ``grpcs://HOST:PORT``)
    opens the board there, in a session: ``session`` names it, and ``shared=True`` attaches to it
    (or creates it) so that other clients use the board too.
    """
    serial = text(serial, "serial", "open")
    milliseconds = timeout_ms(timeout, "open(): timeout")
    served = provider(realm, "open")
    if served is not None:
        remote: Board = served.open(serial, text(realm, "realm", "open"), timeout=timeout, session=session,
                                    shared=shared)
        return remote
    if session is not None or shared:
        raise ValueError("open(): sessions are kept by board servers; realm %r is none of theirs" % (realm,))
    if realm is None:
        device = hxCDrovel()
        status = device.OpenBySerial(serial)
        if status == Status.DEVICE_NOT_OPEN:
            raise _not_found(serial, realm)
        if status != Status.NO_ERROR:
            raise failure("OpenBySerial", status, message="cannot open %s" % _wanted(serial))
    else:
        found = library_devices(realm, "open").Open(serial)
        if found is None:
            raise _not_found(serial, realm)
        device = found
    board = Board(device)
    if milliseconds != _LIBRARY_TIMEOUT_MS:
        board._set_timeout_ms(milliseconds)
    logger.debug("opened %s", board.serial)
    return board


def _wanted(serial: str) -> str:
    return "board %r" % serial if serial else "a board"


def _not_found(serial: str, realm: Optional[str]) -> BoardNotFoundError:
    """The failure of opening a board that is not there, naming the serials there are."""
    serials = tuple(library_devices(realm, "open"))
    place = "" if realm is None else " in realm %r" % str(realm)
    there = ("the boards there are %s" % ", ".join(map(repr, serials))) if serials else "there are no boards"
    error = BoardNotFoundError("no %s%s to open; %s" % (_wanted(serial), place, there), Status.DEVICE_NOT_OPEN,
                               "OpenBySerial", serials)
    logger.debug("raising %s: %s", type(error).__name__, error)
    return error





class Board:
    """One open FPGA board. Used as a context manager, it is closed when the block ends.

    ``hx.open()`` makes one; ``Board(device)`` takes an ``hxCDrovel`` object of the compatibility
    classes. Every failure raises an ``hx.Error`` subclass with the library's own message; once
    the board is closed (or its device object deleted), every call raises ``DeviceNotOpenError``.
    """

    __slots__ = ("_device", "_this", "_settings", "_timeout_ms", "__weakref__")

    def __init__(self, device: hxCDrovel) -> None:
        """A board around ``device``, an ``hx.hxCDrovel`` object (open or not)."""
        this = getattr(device, "this", None) if isinstance(device, hxCDrovel) else None
        if this is None:
            raise TypeError("Board(): device must be an hx.hxCDrovel device object, not %s" % type(device).__name__)
        if not _exists(this):
            if not _deleted(this):
                raise TypeError("Board(): device must be an hx.hxCDrovel device object; this one holds another "
                                "native object")
            raise failure("Board", Status.DEVICE_NOT_OPEN, message="the device object was deleted",
                          cls=DeviceNotOpenError)
        self._device = device
        self._this = this
        self._settings: Optional[Settings] = None
        self._timeout_ms = _LIBRARY_TIMEOUT_MS

    # --- life ----------------------------------------------------------------------------------
    def __enter__(self) -> "Board":
        """The board itself: ``with hx.open() as board:`` closes it when the block ends."""
        return self

    def __exit__(self, *exc_info: object) -> None:
        """Closes the board."""
        self.close()

    def close(self) -> None:
        """Detaches from the board; later calls raise ``DeviceNotOpenError``. Closing a closed
        board does nothing."""
        if not _exists(self._this):
            return
        if _IsOpen(self._this):
            logger.debug("closing %s", self._device.GetSerialNumber())
        _hx.hxCDrovel_Close(self._this)

    @property
    def is_open(self) -> bool:
        """True until the board is closed (or removed, or the library closed it, or its device
        object was deleted)."""
        return _exists(self._this) and bool(_IsOpen(self._this))

    @property
    def device(self) -> hxCDrovel:
        """The compatibility object underneath (status codes as ints)."""
        return self._device

    def _fail(self, operation: str, code: int) -> Error:
        return failure(operation, code, self._this)

    def _check(self, operation: str, status: int) -> None:
        if status != 0:
            raise failure(operation, status, self._this)

    def _require_open(self, operation: str) -> None:
        if not _IsOpen(self._this):
            raise failure(operation, Status.DEVICE_NOT_OPEN, self._this, cls=DeviceNotOpenError)

    # --- identity ------------------------------------------------------------------------------
    @property
    def serial(self) -> str:
        """The board's serial number."""
        self._require_open("GetSerialNumber")
        return str(_hx.hxCDrovel_GetSerialNumber(self._this))

    @property
    def model(self) -> BoardModel:
        """The board's model."""
        self._require_open("GetBoardModel")
        return BoardModel(_hx.hxCDrovel_GetBoardModel(self._this))

    @property
    def device_id(self) -> str:
        """The board's device ID, a name the user may change (at most 32 bytes)."""
        self._require_open("GetDeviceID")
        return str(_hx.hxCDrovel_GetDeviceID(self._this))

    @device_id.setter
    def device_id(self, value: str) -> None:
        value = text(value, "device_id", "device_id")
        if len(value.encode("utf-8", "surrogateescape")) > 32:
            raise ValueError("device_id holds at most 32 bytes of UTF-8")
        self._require_open("SetDeviceID")
        _hx.hxCDrovel_SetDeviceID(self._this, value)

    @property
    def info(self) -> BoardInfo:
        """The board's full description."""
        record = hxTDeviceInfo()
        self._check("GetDeviceInfo", _hx.hxCDrovel_GetDeviceInfo(self._this, record))
        return BoardInfo._from_record(record, _hx.hxCDrovel_GetBoardModel(self._this))

    @property
    def timeout(self) -> Optional[float]:
        """The longest a transfer waits for the board, in seconds; None: no limit.

        10.0 unless ``hx.open(..., timeout=)`` or an assignment chose another. The library counts
        whole milliseconds: a value is rounded up to one, and 0 is the shortest wait (0.001).
        A transfer that waits longer moves nothing and raises ``hx.TimeoutError``. Below 0 is a
        ValueError. (A ``Board`` made around a device object starts from the library's 10.0,
        whatever the object was given before.)
        """
        return None if self._timeout_ms == 0 else self._timeout_ms / 1000

    @timeout.setter
    def timeout(self, seconds: Optional[float]) -> None:
        self._set_timeout_ms(timeout_ms(seconds, "Board.timeout"))

    def _set_timeout_ms(self, milliseconds: int) -> None:
        _hx.hxCDrovel_SetTimeout(self._this, milliseconds)
        self._timeout_ms = milliseconds

    def set_timeout(self, milliseconds: SupportsIndex) -> None:
        """Sets the time-out in milliseconds (0: no limit). Deprecated: set ``timeout``, in seconds."""
        warnings.warn("Board.set_timeout(milliseconds) is deprecated; set Board.timeout in seconds",
                      DeprecationWarning, stacklevel=2)
        milliseconds = ranged(milliseconds, "milliseconds", "set_timeout", 0, INT32[1])
        self.timeout = None if milliseconds == 0 else milliseconds / 1000

    @property
    def last_transfer_length(self) -> int:
        """The number of bytes the last pipe transfer moved."""
        return int(_hx.hxCDrovel_GetLastTransferLength(self._this))

    # --- FPGA configuration --------------------------------------------------------------------
    def configure(self, design: Union[PathLike, BufferLike]) -> None:
        """Loads a design into the FPGA: a file (str or os.PathLike) or the bytes of one.

        Loading clears the design's endpoints. Raises ``hx.FileError`` when the file cannot be
        read and ``hx.InvalidBitstreamError`` when it holds no design for the board.
        """
        if isinstance(design, str) or hasattr(design, "__fspath__"):
            file = path(design, "design", "configure")
            self._check("ConfigureFPGA", _hx.hxCDrovel_ConfigureFPGA(self._this, file))
            logger.debug("configured %s from %s", self._device.GetSerialNumber(), file)
            return
        problem = buffer_error("configure", "design", design, writable=False, limit=UNSIGNED_BUFFER_LIMIT)
        if problem is not None:
            if isinstance(problem, TypeError):
                raise TypeError("configure(): design must be a path (str, os.PathLike) or a bytes-like object, not %s"
                                % type(design).__name__)
            raise problem
        self._check("ConfigureFPGAFromMemory", _hx.hxCDrovel_ConfigureFPGAFromMemory(self._this, design))
        logger.debug("configured %s from %d bytes", self._device.GetSerialNumber(), view_of(design).nbytes)

    def reset(self) -> None:
        """Resets the design's endpoints, keeping the design."""
        self._check("ResetFPGA", _hx.hxCDrovel_ResetFPGA(self._this))

    def reset_profile(self, method: SupportsIndex) -> hxTFPGAResetProfile:
        """The board's reset profile for a configuration method (``hx.ConfigurationMethod``)."""
        profile = hxTFPGAResetProfile()
        method = ranged(method, "method", "reset_profile", *INT32)
        self._check("GetFPGAResetProfile", _hx.hxCDrovel_GetFPGAResetProfile(self._this, method, profile))
        return profile

    def set_reset_profile(self, method: SupportsIndex, profile: hxTFPGAResetProfile) -> None:
        """Stores ``profile`` as the board's reset profile for the configuration method."""
        if not isinstance(profile, hxTFPGAResetProfile):
            raise TypeError("set_reset_profile(): profile must be an hx.hxTFPGAResetProfile, not %s"
                            % type(profile).__name__)
        method = ranged(method, "method", "set_reset_profile", *INT32)
        self._check("SetFPGAResetProfile", _hx.hxCDrovel_SetFPGAResetProfile(self._this, method, profile))

    # --- wires and triggers --------------------------------------------------------------------
    def set_wire_in(self, endpoint: SupportsIndex, value: SupportsIndex, mask: SupportsIndex = 0xFFFFFFFF) -> None:
        """Changes the bits of ``mask`` in the host's copy of wire-in ``endpoint`` to those of
        ``value``; ``update_wire_ins`` sends them."""
        endpoint = ranged(endpoint, "endpoint", "set_wire_in", *INT32)
        value, mask = uint32(value, "value", "set_wire_in"), uint32(mask, "mask", "set_wire_in")
        self._check("SetWireInValue", _hx.hxCDrovel_SetWireInValue(self._this, endpoint, value, mask))

    def wire_in(self, endpoint: SupportsIndex) -> int:
        """The host's copy of wire-in ``endpoint``."""
        status, value = _hx.hxCDrovel_GetWireInValue(self._this, ranged(endpoint, "endpoint", "wire_in", *INT32))
        self._check("GetWireInValue", status)
        return int(value)

    def update_wire_ins(self) -> None:
        """Sends every wire-in value set with ``set_wire_in`` to the design."""
        self._check("UpdateWireIns", _hx.hxCDrovel_UpdateWireIns(self._this))

    def update_wire_outs(self) -> None:
        """Latches the design's wire-outs for ``wire_out``."""
        self._check("UpdateWireOuts", _hx.hxCDrovel_UpdateWireOuts(self._this))

    @_hot
    def wire_out(self, endpoint: SupportsIndex) -> int:
        """The latched value of wire-out ``endpoint`` (0x20 to 0x3F: ``hx.face.endpoints.WIRE_OUT``),
        0 to 0xFFFFFFFF."""
        try:
            value: int = _GetWireOutValue(self._this, endpoint)
        except (TypeError, OverflowError):  # an int-like object, or no int: the slow path tells
            return self._wire_out(endpoint)
        if not value and not (_WIRE_OUT_FIRST <= endpoint <= _WIRE_OUT_LAST  # type: ignore[operator]
                              and _IsOpen(self._this)):
            # the flat function took it, so it is an int
            raise self._no_value("GetWireOutValue", int(endpoint), WIRE_OUT)
        return value

    @_device_checked
    def _wire_out(self, endpoint: object) -> int:
        # wire_out of an endpoint the flat function refused: an int-like object, or a deleted device
        at = _retry_index(endpoint, "wire_out")
        value: int = _GetWireOutValue(self._this, at)
        if not value and not (WIRE_OUT.holds(at) and _IsOpen(self._this)):
            raise self._no_value("GetWireOutValue", at, WIRE_OUT)
        return value

    def trigger_in(self, endpoint: SupportsIndex, bit: SupportsIndex) -> None:
        """Fires bit ``bit`` (0 to 31) of trigger-in ``endpoint``."""
        endpoint = ranged(endpoint, "endpoint", "trigger_in", *INT32)
        bit = ranged(bit, "bit", "trigger_in", *INT32)
        self._check("ActivateTriggerIn", _hx.hxCDrovel_ActivateTriggerIn(self._this, endpoint, bit))

    def update_trigger_outs(self) -> None:
        """Latches the design's trigger-outs for ``is_triggered`` and ``trigger_out``."""
        self._check("UpdateTriggerOuts", _hx.hxCDrovel_UpdateTriggerOuts(self._this))

    def is_triggered(self, endpoint: SupportsIndex, mask: SupportsIndex) -> bool:
        """True when the latched trigger-out ``endpoint`` (0x60 to 0x7F) has a bit of ``mask`` set."""
        endpoint = index(endpoint, "endpoint", "is_triggered")
        mask = uint32(mask, "mask", "is_triggered")
        if not TRIGGER_OUT.holds(endpoint) or not _IsOpen(self._this):
            raise self._no_value("IsTriggered", endpoint, TRIGGER_OUT)
        return bool(_hx.hxCDrovel_IsTriggered(self._this, endpoint, mask))

    def trigger_out(self, endpoint: SupportsIndex) -> int:
        """The latched bits of trigger-out ``endpoint`` (0x60 to 0x7F: ``hx.face.endpoints.TRIGGER_OUT``)."""
        endpoint = index(endpoint, "endpoint", "trigger_out")
        if not TRIGGER_OUT.holds(endpoint) or not _IsOpen(self._this):
            raise self._no_value("GetTriggerOutVector", endpoint, TRIGGER_OUT)
        return int(_hx.hxCDrovel_GetTriggerOutVector(self._this, endpoint))

    def _no_value(self, operation: str, endpoint: int, endpoints: EndpointRange) -> Error:
        # the calls without a status: the documented endpoint range, or the board is not open
        if not _IsOpen(self._this):
            return failure(operation, Status.DEVICE_NOT_OPEN, self._this, cls=DeviceNotOpenError)
        return endpoint_error(operation, endpoint, endpoints)

    # --- pipes and block pipes -----------------------------------------------------------------
    def _transfer(self, flat: Callable[..., int], operation: str, function: str, writable: bool, endpoint: object,
                  buffer: object, block_size: Optional[SupportsIndex] = None) -> int:
        """One transfer with every check: the endpoint (any ``__index__`` int in the library's
        range), the block size when there is one, then ``flat``; a refused buffer is explained in
        this layer's terms and a negative result raises the failure of ``operation``."""
        at = index(endpoint, "endpoint", function)
        size = None if block_size is None else ranged(block_size, "block_size", function, *INT32)
        at = _retry_index(at, function)
        try:
            moved = flat(self._this, at, buffer) if size is None else flat(self._this, at, size, buffer)
        except (TypeError, OverflowError):
            raise _transfer_error(function, at, buffer, writable) from None
        if moved < 0:
            raise failure(operation, moved, self._this)
        return int(moved)

    def read_pipe(self, endpoint: SupportsIndex, size: SupportsIndex) -> bytearray:
        """Reads ``size`` bytes from pipe-out ``endpoint`` into a new bytearray."""
        endpoint = _retry_index(endpoint, "read_pipe")
        data = bytearray(ranged(size, "size", "read_pipe", 0, INT32[1]))
        self.read_pipe_into(endpoint, data)
        return data

    @_flat_first(_ReadFromPipeOut, "ReadFromPipeOut")
    def read_pipe_into(self, endpoint: SupportsIndex, buffer: BufferLike) -> int:
        """Fills the writable ``buffer`` from pipe-out ``endpoint``; the bytes moved.

        The library writes into the buffer's own memory (no copy) with the interpreter lock
        released, so other threads run meanwhile; the buffer cannot be resized until it returns.
        """
        return self._transfer(_ReadFromPipeOut, "ReadFromPipeOut", "read_pipe_into", True, endpoint, buffer)

    @_flat_first(_write_pipe, "WriteToPipeIn")
    def write_pipe(self, endpoint: SupportsIndex, data: BufferLike) -> int:
        """Sends the whole of ``data`` (any buffer) to pipe-in ``endpoint``; the bytes moved."""
        return self._transfer(_write_pipe, "WriteToPipeIn", "write_pipe", False, endpoint, data)

    def read_block_pipe(self, endpoint: SupportsIndex, block_size: SupportsIndex, size: SupportsIndex) -> bytearray:
        """Reads ``size`` bytes from block pipe-out ``endpoint`` in blocks of ``block_size``."""
        endpoint = _retry_index(endpoint, "read_block_pipe")
        block_size = ranged(block_size, "block_size", "read_block_pipe", *INT32)
        data = bytearray(ranged(size, "size", "read_block_pipe", 0, INT32[1]))
        self.read_block_pipe_into(endpoint, block_size, data)
        return data

    def read_block_pipe_into(self, endpoint: SupportsIndex, block_size: SupportsIndex, buffer: BufferLike) -> int:
        """Fills the writable ``buffer`` from block pipe-out ``endpoint`` in blocks of ``block_size``."""
        return self._transfer(_hx.hxCDrovel_ReadFromBlockPipeOut, "ReadFromBlockPipeOut", "read_block_pipe_into", True,
                              endpoint, buffer, block_size)

    def write_block_pipe(self, endpoint: SupportsIndex, block_size: SupportsIndex, data: BufferLike) -> int:
        """Sends ``data`` (any buffer) to block pipe-in ``endpoint`` in blocks of ``block_size``."""
        return self._transfer(_write_block_pipe, "WriteToBlockPipeIn", "write_block_pipe", False,
                              endpoint, data, block_size)

    # --- registers and I2C ---------------------------------------------------------------------
    def read_register(self, address: SupportsIndex) -> int:
        """The value of register ``address``."""
        address = uint32(address, "address", "read_register")
        try:
            return int(_hx.hxCDrovel_ReadRegister(self._this, address))
        except RuntimeError as error:
            code = status_of(error)
            if code is None:
                raise
            raise failure("ReadRegister", code, self._this) from None

    def write_register(self, address: SupportsIndex, value: SupportsIndex) -> None:
        """Writes ``value`` to register ``address``."""
        address = uint32(address, "address", "write_register")
        value = uint32(value, "value", "write_register")
        self._check("WriteRegister", _hx.hxCDrovel_WriteRegister(self._this, address, value))

    def read_registers(self, addresses: Iterable[SupportsIndex]) -> List[int]:
        """The values of the registers at ``addresses``, read in one batch, in order."""
        return [int(entry.data) for entry in self._read_batch(addresses, "read_registers")]

    def read_registers_into(self, addresses: Iterable[SupportsIndex], out: BufferLike) -> int:
        """Reads the registers at ``addresses`` in one batch into ``out``, in order; their number.

        ``out`` is any writable C-contiguous buffer of 32-bit unsigned items, one per address: a
        numpy array of ``uint32`` (of any shape), an ``array.array("I")``, a memoryview cast to
        "I". The values are written into its memory.
        """
        addresses = list(addresses)
        view = words_view(out, len(addresses), "read_registers_into")
        with view:
            values = array.array("I", [entry.data for entry in self._read_batch(addresses, "read_registers_into")])
            view[:] = memoryview(values)
        return len(values)

    def _read_batch(self, addresses: Iterable[SupportsIndex], function: str) -> hxTRegisterEntries:
        entries = hxTRegisterEntries([hxTRegisterEntry(address=uint32(a, "address", function)) for a in addresses])
        self._check("ReadRegisters", _hx.hxCDrovel_ReadRegisters(self._this, entries))
        return entries

    def write_registers(self, values: Union[Mapping[int, SupportsIndex],
                                            Iterable[Tuple[SupportsIndex, SupportsIndex]]]) -> None:
        """Writes registers in one batch: a mapping of address to value, or (address, value) pairs,
        in order."""
        pairs = values.items() if isinstance(values, Mapping) else values
        entries = []
        for pair in pairs:
            try:
                address, value = pair
            except (TypeError, ValueError):
                raise TypeError("write_registers(): each item must be an (address, value) pair, not %r"
                                % (pair,)) from None
            entries.append(hxTRegisterEntry(address=uint32(address, "address", "write_registers"),
                                            data=uint32(value, "value", "write_registers")))
        self._check("WriteRegisters", _hx.hxCDrovel_WriteRegisters(self._this, hxTRegisterEntries(entries)))

    def i2c_read(self, address: SupportsIndex, count: SupportsIndex) -> bytearray:
        """Reads ``count`` bytes from the I2C device at 7-bit ``address`` into a new bytearray."""
        address = ranged(address, "address", "i2c_read", *INT32)
        data = bytearray(ranged(count, "count", "i2c_read", 0, INT32[1]))
        self._check("ReadI2C", _hx.hxCDrovel_ReadI2C(self._this, address, data))
        return data

    def i2c_write(self, address: SupportsIndex, data: BufferLike) -> None:
        """Sends ``data`` (any buffer) to the I2C device at 7-bit ``address``."""
        address = ranged(address, "address", "i2c_write", *INT32)
        try:
            status = _i2c_write(self._this, address, data)
        except (TypeError, OverflowError):
            raise _transfer_error("i2c_write", 0, data, False, name="data") from None
        self._check("WriteI2C", status)

    # --- flash ---------------------------------------------------------------------------------
    def _flash(self) -> FlashLayout:
        return self.info.system_flash

    def flash_read(self, address: SupportsIndex, count: SupportsIndex,
                   progress: Optional[Progress] = None) -> bytearray:
        """Reads ``count`` bytes of flash from ``address`` into a new bytearray; ``progress(done,
        total)`` follows it."""
        address = uint32(address, "address", "flash_read")
        count = ranged(count, "count", "flash_read", 0, INT32[1])
        if address + count > UINT32[1] + 1:
            raise ValueError("flash_read(): the range ends beyond the 32-bit address space")
        data = bytearray(count)
        view = memoryview(data)
        chunk = self._flash().sector_size or _FLASH_CHUNK if progress is not None else count or 1
        for offset in range(0, count, chunk):
            size = min(chunk, count - offset)
            self._check("FlashRead", _hx.hxCDrovel_FlashRead(self._this, address + offset, view[offset:offset + size]))
            if progress is not None:
                progress(offset + size, count)
        return data

    def flash_write(self, address: SupportsIndex, data: BufferLike, progress: Optional[Progress] = None) -> None:
        """Writes ``data`` (any buffer) to flash at ``address``; ``progress(done, total)`` follows it.

        The range must be erased first (``flash_erase``): writing only clears bits.
        """
        address = uint32(address, "address", "flash_write")
        problem = buffer_error("flash_write", "data", data, writable=False)
        if problem is not None:
            raise problem
        view = view_of(data).cast("B")
        total = len(view)
        page = self._flash().page_size
        # in page-aligned pieces, so that each piece is accepted exactly when the whole would be
        aligned = page > 0 and address % page == 0 and total % page == 0
        chunk = max(page, _FLASH_CHUNK - _FLASH_CHUNK % page) if aligned and progress is not None else total or 1
        for offset in range(0, max(total, 1), chunk):
            piece = view[offset:offset + chunk]
            self._check("FlashWrite", _flash_write(self._this, address + offset, piece))
            if progress is not None:
                progress(offset + len(piece), total)

    def flash_erase(self, sector: SupportsIndex, count: SupportsIndex = 1, progress: Optional[Progress] = None) -> None:
        """Erases ``count`` flash sectors from sector number ``sector`` (all bytes become 0xFF);
        ``progress(done, total)`` counts sectors.

        Sector numbers are those of ``info.system_flash``; only its user sectors may be erased.
        """
        sector = index(sector, "sector", "flash_erase")
        count = index(count, "count", "flash_erase")
        if sector < 0 or count < 0:
            raise ValueError("flash_erase(): sector and count must not be negative")
        size = self._flash().sector_size
        for n in range(count):
            address = (sector + n) * size
            if address > UINT32[1]:
                raise ValueError("flash_erase(): sector %d lies beyond the 32-bit address space" % (sector + n))
            self._check("FlashEraseSector", _hx.hxCDrovel_FlashEraseSector(self._this, address))
            if progress is not None:
                progress(n + 1, count)

    # --- clock synthesisers --------------------------------------------------------------------
    def read_clock(self, *, eeprom: bool = False) -> Clock:
        """The configuration of the board's clock synthesiser, from the chip or its EEPROM copy.

        A ``Clock22393`` or a ``Clock22150``, whichever chip the board carries; a board with
        neither raises ``hx.UnsupportedFeatureError``. Changing it changes nothing on the board
        until ``write_clock``.
        """
        info = self.info
        for chip, present, configuration in (("22393", info.has_pll22393, Clock22393),
                                             ("22150", info.has_pll22150, Clock22150)):
            if present:
                clock = configuration()
                name = ("GetEepromPLL%sConfiguration" if eeprom else "GetPLL%sConfiguration") % chip
                self._check(name, getattr(_hx, "hxCDrovel_" + name)(self._this, clock.native))
                clock.read_from = "eeprom" if eeprom else "chip"
                return clock
        raise failure("GetPLLConfiguration", Status.UNSUPPORTED_FEATURE, message="the board has no clock synthesiser",
                      cls=UnsupportedFeatureError)

    def write_clock(self, clock: Clock, *, eeprom: bool = False) -> None:
        """Programs the board's clock synthesiser (or its EEPROM copy) with ``clock``."""
        if isinstance(clock, Clock22393):
            name = "SetEepromPLL22393Configuration" if eeprom else "SetPLL22393Configuration"
        elif isinstance(clock, Clock22150):
            name = "SetEepromPLL22150Configuration" if eeprom else "SetPLL22150Configuration"
        else:
            raise TypeError("write_clock(): clock must be an hx.Clock22150 or hx.Clock22393, not %s"
                            % type(clock).__name__)
        self._check(name, getattr(_hx, "hxCDrovel_" + name)(self._this, clock.native))

    def load_default_clock(self) -> None:
        """Programs the clock synthesiser with the configuration stored in its EEPROM."""
        self._check("LoadDefaultPLLConfiguration", _hx.hxCDrovel_LoadDefaultPLLConfiguration(self._this))

    # --- settings, sensors, scripts ------------------------------------------------------------
    @property
    def settings(self) -> Settings:
        """The board's settings, a mapping loaded from the board on first use; ``save()`` stores it."""
        if self._settings is None:
            self._settings = Settings(self._this)
        return self._settings

    def sensors(self) -> Dict[str, Sensor]:
        """The board's sensors as they read now, by name (empty for a board without sensors)."""
        try:
            records = _hx.hxCDrovel_GetDeviceSensors(self._this)
        except RuntimeError as error:
            code = status_of(error)
            if code is None:
                raise
            raise failure("GetDeviceSensors", code, self._this) from None
        return {record.name: Sensor._from_record(record) for record in records}

    def lua(self, code: Optional[str] = None, *, path: Optional[PathLike] = None) -> Script:
        """A new Lua engine bound to this board, with ``code`` and then the file ``path`` loaded.

        Raises ``hx.UnsupportedFeatureError`` when the library has no script engine and
        ``hx.ScriptError`` when the code fails to load.
        """
        self._require_open("CreateLuaScriptEngine")
        try:
            engine = _hx.hxCDrovel_CreateLuaScriptEngine(self._this)
        except RuntimeError as error:
            if status_of(error) != Status.UNSUPPORTED_FEATURE:
                raise
            raise failure("CreateLuaScriptEngine", Status.UNSUPPORTED_FEATURE, message=no_engine_message(str(error)),
                          cls=UnsupportedFeatureError) from None
        script = Script(engine, self._this)
        if code is not None:
            script.load(code)
        if path is not None:
            script.load_file(path)
        return script

    def __repr__(self) -> str:
        if not self.is_open:
            return "<hx.Board (closed)>"
        return "<hx.Board %s %s>" % (self._device.GetSerialNumber(), self.model.name)


def _guard(cls: type) -> None:
    """Makes every public method and property of ``cls`` but the hot ones ``_device_checked``."""
    for name, value in list(vars(cls).items()):
        if name.startswith("_") or name in ("close", "is_open", "device") or getattr(value, "_hx_hot", False):
            continue
        if isinstance(value, property):
            setattr(cls, name, property(value.fget and _device_checked(value.fget),
                                        value.fset and _device_checked(value.fset), None, value.__doc__))
        elif isinstance(value, types.FunctionType):
            setattr(cls, name, _device_checked(value))


_guard(Board)


def _retry_index(value: object, function: str) -> int:
    """The endpoint a flat function refused, as an int when it is one (``__index__``) and within
    the library's range; else the error in this layer's terms."""
    endpoint = index(value, "endpoint", function)
    if not INT32[0] <= endpoint <= INT32[1]:
        if function == "wire_out":
            raise endpoint_error("GetWireOutValue", endpoint, WIRE_OUT)
        raise ValueError("%s(): endpoint must be from %d to %d, not %d" % (function, INT32[0], INT32[1], endpoint))
    return endpoint


def _transfer_error(function: str, endpoint: int, buffer: object, writable: bool, name: str = "buffer") -> Exception:
    """Why a transfer's flat function refused its arguments, in the terms of this layer."""
    if not INT32[0] <= endpoint <= INT32[1]:
        return ValueError("%s(): endpoint must be from %d to %d, not %d" % (function, INT32[0], INT32[1], endpoint))
    problem = buffer_error(function, name if writable or name != "buffer" else "data", buffer, writable)
    return problem or TypeError("%s(): the library refused the arguments" % function)


for _cls in (Board, BoardInfo, FlashLayout):
    _cls.__module__ = "hx"
del _cls
