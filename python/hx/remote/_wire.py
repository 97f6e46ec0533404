"""What crosses the wire between the board server and its clients, in one place for both sides:
values (arguments and results of board calls), failures (as gRPC status and trailing metadata),
and the raw chunks of transfers.

A value is built only from plain data: ints, bools, floats, texts, bytes, lists, mappings and the
records named in ``_RECORDS`` (made from their field values, never by running code the peer sent).
"""

import dataclasses
import enum
import operator
import socket
import time
import typing
from typing import Any, Callable, Dict, Iterable, Mapping, Optional, Tuple, Type

import grpc

from ..face.board import BoardInfo, FlashLayout
from ..face.clock import Clock22150, Clock22393
from ..face.enums import Status
from ..face.errors import (BoardBusyError, ConnectionLostError, Error, ScriptError, SessionLostError,
                           TimeoutError as BoardTimeoutError, error_class)
from ..compat import hxTFPGAResetProfile
from ..face.settings import Sensor
from .v1 import remote_pb2 as pb

__all__ = ["encode", "decode", "failure_of", "raise_failure", "abort_with", "chunk_payload", "chunk_message",
           "CHUNK_BYTES", "SLACK_BYTES", "DEFAULT_MAX_MESSAGE_BYTES", "metadata_of", "Unencodable", "frame", "Frames"]

# Transfers move in chunks of this many bytes; a message may exceed its payload by the slack.
CHUNK_BYTES = 1 << 20
SLACK_BYTES = 64 << 10
DEFAULT_MAX_MESSAGE_BYTES = 8 << 20

_INT64 = (-(1 << 63), (1 << 63) - 1)


class Unencodable(TypeError):
    """A value of a kind that does not cross the wire."""


class _Opaque:
    """Stands on the server for an argument of a kind that does not travel: the board's checks
    refuse it by its type's name, as they refuse the object itself on the client."""

    __slots__ = ()


_OPAQUE_TYPES: Dict[str, type] = {}


def _opaque(name: str) -> object:
    cls = _OPAQUE_TYPES.get(name)
    if cls is None:
        if len(_OPAQUE_TYPES) > 256:
            _OPAQUE_TYPES.clear()
        cls = _OPAQUE_TYPES[name] = type(name if name.isidentifier() else "object", (_Opaque,), {"__slots__": ()})
    return cls()


# --- records ---------------------------------------------------------------------------------

def _write_only_copy(settings: Mapping[str, Any]) -> Dict[str, Any]:
    """A configuration's write-only settings, its loop filters in a dict of their own."""
    copy = dict(settings)
    if "loop_filters" in copy:
        copy["loop_filters"] = dict(copy["loop_filters"])
    return copy


def _clock_fields(clock: Any) -> Dict[str, Any]:
    # beside what the library reads back, what was set of what it does not, and where it was read
    kept = {"write_only": _write_only_copy(clock.write_only), "read_from": clock.read_from}
    if isinstance(clock, Clock22393):
        return dict(kept, reference=clock.reference,
                    plls=[[p.p, p.q, p.enabled] for p in clock.plls],
                    outputs=[[int(o.source), o.divider, o.enabled] for o in clock.outputs])
    return dict(kept, reference=clock.reference, vco=[clock.vco_p, clock.vco_q],
                dividers=[[int(d.source), d.divider] for d in clock.dividers],
                outputs=[[int(o.source), o.enabled] for o in clock.outputs])


_READ_FROM = (None, "chip", "eeprom")


def apply_clock(clock: Any, fields: Dict[str, Any], new: bool = True) -> None:
    """Gives ``clock`` the configuration of ``fields`` (what ``_clock_fields`` made of one). On a
    configuration read from a board (``new`` False), what the library does not read back stays as
    the board holds it unless the fields set it: a 22150's reference, which takes its external
    oscillator's setting with it, only then too."""
    write_only = _write_only_copy(fields.get("write_only") or {})
    read_from = fields.get("read_from")
    if read_from not in _READ_FROM:
        raise ValueError("read_from must be one of %r, not %r" % (_READ_FROM, read_from))
    if "crystal_load" in write_only:
        clock.set_crystal_load(write_only["crystal_load"])
    if isinstance(clock, Clock22393):
        clock.reference = fields["reference"]
        for pll, (p, q, enabled) in zip(clock.plls, fields["plls"]):
            pll.set(p, q, enabled)
        for number, value in write_only.get("loop_filters", {}).items():
            if not 0 <= operator.index(number) < len(clock.plls):
                raise ValueError("no PLL %r" % (number,))
            clock.plls[number].set_loop_filter(value)
        for output, (source, divider, enabled) in zip(clock.outputs, fields["outputs"]):
            output.source, output.divider, output.enabled = source, divider, enabled
    else:
        if new or "external" in write_only:
            clock.set_reference(fields["reference"], external=bool(write_only.get("external", False)))
        clock.set_vco(*fields["vco"])
        for divider, (source, value) in zip(clock.dividers, fields["dividers"]):
            divider.set(source, value)
        for output, (source, enabled) in zip(clock.outputs, fields["outputs"]):
            output.source, output.enabled = source, enabled
    clock.write_only.clear()  # in place: the parts of a 22393 keep what is set in the same
    clock.write_only.update(write_only)
    clock.read_from = read_from


def _clock(cls: type) -> Callable[[Dict[str, Any]], Any]:
    def build(fields: Dict[str, Any]) -> Any:
        clock = cls()
        apply_clock(clock, fields)
        return clock
    return build


def written_clock(board: Any, clock: Any) -> Any:
    """What ``board.write_clock(clock)`` programs on a board server: a configuration read from the
    board (as the client's was) with the client's changes, so that what the library does not read
    back stays as the board holds it, as it does when a program reads and writes a board of its own;
    a new configuration as it is."""
    if not isinstance(clock, (Clock22150, Clock22393)) or clock.read_from is None:
        return clock  # a new configuration, or what write_clock refuses
    current = board.read_clock(eeprom=clock.read_from == "eeprom")
    if type(current) is not type(clock):
        return clock
    apply_clock(current, _clock_fields(clock), new=False)
    return current


def _profile(fields: Dict[str, Any]) -> hxTFPGAResetProfile:
    rebuild, _ = hxTFPGAResetProfile().__reduce__()[:2]
    return rebuild(hxTFPGAResetProfile, fields)


def _dataclass(cls: type) -> Callable[[Dict[str, Any]], Any]:
    hints = typing.get_type_hints(cls)

    def build(fields: Dict[str, Any]) -> Any:
        values = {}
        for field in dataclasses.fields(cls):
            value, kind = fields[field.name], hints[field.name]
            if isinstance(kind, type) and issubclass(kind, enum.Enum):
                value = kind(value)
            elif getattr(kind, "__origin__", None) is tuple:
                value = tuple(value)
            values[field.name] = value
        return cls(**values)
    return build


# type name -> what makes the object from its decoded fields
_RECORDS: Dict[str, Callable[[Dict[str, Any]], Any]] = {
    "BoardInfo": _dataclass(BoardInfo), "FlashLayout": _dataclass(FlashLayout), "Sensor": _dataclass(Sensor),
    "hxTFPGAResetProfile": _profile, "Clock22393": _clock(Clock22393), "Clock22150": _clock(Clock22150),
}


def _record_fields(value: Any) -> Optional[Tuple[str, Dict[str, Any]]]:
    if dataclasses.is_dataclass(value) and not isinstance(value, type) and type(value).__name__ in _RECORDS:
        return type(value).__name__, {f.name: getattr(value, f.name) for f in dataclasses.fields(value)}
    if isinstance(value, hxTFPGAResetProfile):
        return "hxTFPGAResetProfile", value.__reduce__()[1][1]
    if isinstance(value, (Clock22393, Clock22150)):
        return type(value).__name__, _clock_fields(value)
    return None


# --- values ----------------------------------------------------------------------------------

def encode(value: Any, into: Optional["pb.Value"] = None) -> "pb.Value":
    """The wire form of a value; an object of no kind that travels goes by its type's name."""
    out = pb.Value() if into is None else into
    if value is None:
        out.none = True
    elif value is True or value is False:
        out.flag = value
    elif type(value) is int or isinstance(value, int) and not isinstance(value, bool):
        number = int(value)
        if _INT64[0] <= number <= _INT64[1]:
            out.int = number
        else:
            out.big = str(number)
    elif isinstance(value, float):
        out.real = value
    elif isinstance(value, str):
        out.text = str.__str__(value)
    elif isinstance(value, (bytes, bytearray)):
        out.data = bytes(value)
    elif isinstance(value, Mapping):
        for key, item in value.items():
            entry = out.map.items.add()
            encode(key, entry.key)
            encode(item, entry.value)
        if not value:
            out.map.SetInParent()
    elif isinstance(value, (list, tuple)):
        out.list.SetInParent()
        out.list.tuple = isinstance(value, tuple)
        for item in value:
            encode(item, out.list.items.add())
    else:
        record = _record_fields(value)
        if record is not None:
            out.record.type = record[0]
            for name, item in record[1].items():
                encode(item, out.record.fields[name])
            return out
        if hasattr(type(value), "__index__"):
            try:
                return encode(operator.index(value), out)
            except TypeError:
                pass
        try:
            view = memoryview(value)
        except TypeError:
            view = None
        if view is not None:
            with view:
                if view.c_contiguous:
                    out.data = view.tobytes()
                    return out
        if isinstance(value, Iterable) and not isinstance(value, (str, bytes)) and view is None:
            out.list.SetInParent()
            for item in value:
                encode(item, out.list.items.add())
            return out
        out.opaque = type(value).__name__
    return out


def decode(value: "pb.Value") -> Any:
    kind = value.WhichOneof("kind")
    if kind is None or kind == "none":
        return None
    if kind in ("int", "flag", "real", "text", "data"):
        return getattr(value, kind)
    if kind == "list":
        items = [decode(item) for item in value.list.items]
        return tuple(items) if value.list.tuple else items
    if kind == "map":
        return {decode(item.key): decode(item.value) for item in value.map.items}
    if kind == "big":
        return int(value.big)
    if kind == "record":
        build = _RECORDS.get(value.record.type)
        fields = {name: decode(item) for name, item in value.record.fields.items()}
        if build is None:
            return _opaque(value.record.type)
        try:
            return build(fields)
        except (KeyError, TypeError, ValueError, IndexError, OverflowError):
            return _opaque(value.record.type)
    return _opaque(value.opaque)


# --- failures --------------------------------------------------------------------------------

_CODES: Dict[int, grpc.StatusCode] = {
    Status.DEVICE_NOT_OPEN: grpc.StatusCode.FAILED_PRECONDITION, Status.FAILED: grpc.StatusCode.FAILED_PRECONDITION,
    Status.INVALID_ENDPOINT: grpc.StatusCode.INVALID_ARGUMENT, Status.INVALID_PARAMETER: grpc.StatusCode.INVALID_ARGUMENT,
    Status.INVALID_BLOCK_SIZE: grpc.StatusCode.INVALID_ARGUMENT, Status.DATA_ALIGNMENT_ERROR: grpc.StatusCode.INVALID_ARGUMENT,
    Status.I2C_RESTRICTED_ADDRESS: grpc.StatusCode.INVALID_ARGUMENT,
    Status.INVALID_BITSTREAM: grpc.StatusCode.INVALID_ARGUMENT, Status.INVALID_RESET_PROFILE: grpc.StatusCode.INVALID_ARGUMENT,
    Status.TIMEOUT: grpc.StatusCode.DEADLINE_EXCEEDED, Status.UNSUPPORTED_FEATURE: grpc.StatusCode.UNIMPLEMENTED,
}

# The Python exceptions of arguments a board refuses, sent by name and raised again by the client.
_EXCEPTIONS: Dict[str, Type[Exception]] = {cls.__name__: cls for cls in
                                           (TypeError, ValueError, KeyError, IndexError, OverflowError, LookupError)}

_SERVER_ERRORS: Dict[str, Type[Error]] = {"busy": BoardBusyError, "session-lost": SessionLostError,
                                          "connection-lost": ConnectionLostError}


def failure_of(error: BaseException) -> "pb.Failure":
    """The wire form of a failure raised on the server."""
    out = pb.Failure()
    if isinstance(error, Error):
        out.status, out.name, out.message, out.operation = int(error.code), error.name, error.message, error.operation
        kind = next((name for name, cls in _SERVER_ERRORS.items() if isinstance(error, cls)), "")
        out.error = kind
        if isinstance(error, BoardBusyError):
            out.session = error.session
            out.grpc_code = grpc.StatusCode.ABORTED.value[0]
        elif isinstance(error, SessionLostError):
            out.grpc_code = grpc.StatusCode.NOT_FOUND.value[0]
        else:
            out.grpc_code = _CODES.get(int(error.code), grpc.StatusCode.UNKNOWN).value[0]
        if type(error).__name__ == "ScriptError":
            out.error = "script"
    elif type(error) in _EXCEPTIONS.values():
        out.exception = type(error).__name__
        out.message = error.args[0] if len(error.args) == 1 and isinstance(error.args[0], str) else str(error)
        if isinstance(error, KeyError) and error.args:
            out.message = repr(error.args[0])
        out.grpc_code = grpc.StatusCode.INVALID_ARGUMENT.value[0]
    else:
        out.exception = "RuntimeError"
        out.message = "%s: %s" % (type(error).__name__, error)
        out.grpc_code = grpc.StatusCode.INTERNAL.value[0]
    return out


def metadata_of(failure: "pb.Failure") -> Tuple[Tuple[str, str], ...]:
    """The trailing metadata that carries a failure."""
    pairs = [("hx-status", str(failure.status)), ("hx-status-name", failure.name), ("hx-message", failure.message),
             ("hx-operation", failure.operation), ("hx-exception", failure.exception), ("hx-error", failure.error),
             ("hx-session", failure.session)]
    return tuple((key, _ascii(value)) for key, value in pairs if value)


def _ascii(text: str) -> str:
    # metadata values are printable ASCII: other characters travel as escapes
    return text.encode("ascii", "backslashreplace").decode("ascii").replace("\n", "\\n")


def _unascii(text: str) -> str:
    try:
        return text.replace("\\n", "\n").encode("ascii").decode("unicode_escape") if "\\" in text else text
    except UnicodeDecodeError:
        return text


def abort_with(context: grpc.ServicerContext, error: BaseException) -> None:
    """Ends the RPC with the failure of ``error`` (never returns)."""
    failure = failure_of(error)
    context.set_trailing_metadata(metadata_of(failure))
    context.abort(_grpc_code(failure.grpc_code), _ascii(failure.message or failure.name or "failed"))


def _grpc_code(value: int) -> grpc.StatusCode:
    for code in grpc.StatusCode:
        if code.value[0] == value:
            return code
    return grpc.StatusCode.UNKNOWN


def failure_from_rpc(error: grpc.RpcError) -> "pb.Failure":
    """A failure as an RPC ended with it: from its trailing metadata, else from its gRPC status."""
    out = pb.Failure()
    trailing = dict(error.trailing_metadata() or ()) if hasattr(error, "trailing_metadata") else {}
    code = error.code() if hasattr(error, "code") else grpc.StatusCode.UNKNOWN
    out.grpc_code = code.value[0]
    if "hx-status" in trailing or "hx-exception" in trailing or "hx-error" in trailing:
        out.status = int(trailing.get("hx-status", "0"))
        out.name = trailing.get("hx-status-name", "")
        out.message = _unascii(trailing.get("hx-message", ""))
        out.operation = trailing.get("hx-operation", "")
        out.exception = _unascii(trailing.get("hx-exception", ""))
        out.error = trailing.get("hx-error", "")
        out.session = _unascii(trailing.get("hx-session", ""))
    else:
        out.message = (error.details() if hasattr(error, "details") else "") or code.name
    return out


def raise_failure(failure: "pb.Failure", operation: str, partial: bool = False) -> None:
    """Raises on the client the exception a failure stands for."""
    raise exception_of(failure, operation, partial) from None


def exception_of(failure: "pb.Failure", operation: str, partial: bool = False) -> BaseException:
    code = _grpc_code(failure.grpc_code)
    if failure.error == "busy":
        return BoardBusyError(failure.message, failure.status or Status.FAILED, failure.operation or operation,
                              session=failure.session)
    if failure.error == "session-lost":
        return SessionLostError(failure.message, Status.DEVICE_NOT_OPEN, failure.operation or operation)
    if failure.error == "script":
        return ScriptError(failure.message, failure.status, failure.operation or operation)
    if failure.name or failure.status:
        cls = error_class(failure.status)
        return cls(failure.message, failure.status, failure.operation)
    if failure.exception in _EXCEPTIONS:
        cls_ = _EXCEPTIONS[failure.exception]
        if cls_ is KeyError:
            return KeyError(_literal(failure.message))
        return cls_(failure.message)
    if failure.exception == "RuntimeError":
        return RuntimeError(failure.message)
    if code == grpc.StatusCode.DEADLINE_EXCEEDED:
        return BoardTimeoutError("no answer from the board server in time", Status.TIMEOUT, operation)
    if code in (grpc.StatusCode.UNAVAILABLE, grpc.StatusCode.CANCELLED):
        text = "the connection to the board server was lost"
        if partial:
            text += "; the operation may have taken effect in part"
        return ConnectionLostError("%s (%s)" % (text, failure.message), Status.COMMUNICATION_ERROR, operation)
    if code == grpc.StatusCode.RESOURCE_EXHAUSTED:
        return ValueError("%s(): %s" % (operation, failure.message))
    if code in (grpc.StatusCode.UNAUTHENTICATED, grpc.StatusCode.PERMISSION_DENIED):
        return PermissionError("%s: %s" % (operation, failure.message))
    return Error(failure.message or code.name, Status.FAILED, operation)


def _literal(text: str) -> Any:
    import ast
    try:
        return ast.literal_eval(text)
    except (ValueError, SyntaxError):
        return text


# --- chunks ----------------------------------------------------------------------------------
# A chunk is the message Chunk {bytes data = 1}, or Upload {bytes data = 2}: one tag byte, the
# length as a varint, the payload. Clients take the payload as a view of the message the
# transport received, and write it straight into the caller's buffer.

def chunk_payload(message: bytes) -> memoryview:
    """The payload of a serialized chunk, without a copy."""
    view = memoryview(message)
    if not view:
        return view
    length, shift, at = 0, 0, 1
    while True:
        byte = view[at]
        length |= (byte & 0x7F) << shift
        at += 1
        if byte < 0x80:
            break
        shift += 7
    return view[at:at + length]


def chunk_message(payload: Any, field: int = 1) -> bytes:
    """A serialized chunk (field 1 of Chunk, or field 2 of Upload) around ``payload``."""
    size = len(payload)
    header = bytearray([(field << 3) | 2])
    while True:
        byte = size & 0x7F
        size >>= 7
        if size:
            header.append(byte | 0x80)
        else:
            header.append(byte)
            break
    return bytes(header) + payload


# --- frames of the calls socket --------------------------------------------------------------
# On the same host a session's small calls may travel over a plain stream socket (CallsHello in
# remote.proto): each message framed by its length, 4 bytes little-endian.

_HEAD = 4


def frame(message: bytes) -> bytes:
    """A serialized message framed for the calls socket."""
    return len(message).to_bytes(_HEAD, "little") + message


class Frames:
    """The frames that come on a stream socket, one at a time. What came of a frame that is not
    complete when a read times out stays for the next read.

    A read raises ``socket.timeout`` when the deadline (a time.monotonic(); None: none) passes,
    ``EOFError`` when the peer closed the socket, ``ValueError`` for a frame longer than ``limit``.
    """

    def __init__(self, sock: socket.socket, limit: int) -> None:
        self._socket, self._limit = sock, limit
        self._buffer = bytearray()

    def read(self, deadline: Optional[float] = None) -> bytes:
        buffer = self._buffer
        while True:
            if len(buffer) >= _HEAD:
                size = int.from_bytes(buffer[:_HEAD], "little")
                if size > self._limit:
                    raise ValueError("a frame of %d bytes is beyond the limit of %d" % (size, self._limit))
                end = _HEAD + size
                if len(buffer) >= end:
                    message = bytes(buffer[_HEAD:end])
                    del buffer[:end]
                    return message
                wanted = end - len(buffer)
            else:
                wanted = _HEAD - len(buffer)
            if deadline is not None:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise socket.timeout("timed out")
                self._socket.settimeout(left)
            data = self._socket.recv(min(max(wanted, 1 << 16), 1 << 20))  # memory as the bytes come
            if not data:
                raise EOFError("the peer closed the socket")
            if not buffer and len(data) >= _HEAD and int.from_bytes(data[:_HEAD], "little") == len(data) - _HEAD \
                    and len(data) - _HEAD <= self._limit:
                return data[_HEAD:]  # one whole frame, as most reads are
            buffer += data
