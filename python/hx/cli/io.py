"""What the commands share for their input and output: the standard streams (closed ones and
failing ones reported as failures of the command), the progress bar, JSON and text output, the
files a command reads and writes (a failure leaves a file as it was; input that is not a regular
file is taken as it comes, in pieces), and the failures a command reports besides the library's."""

import argparse
import contextlib
import dataclasses
import enum
import importlib
import io
import json
import os
import stat
import sys
from typing import IO, Any, BinaryIO, Dict, Iterator, List, Optional, Tuple

from ..face import Error

__all__ = ["progress_bar", "Bar", "jsonable", "emit", "shown", "output", "read_input", "input_pieces", "pieces",
           "standard_streams", "quiet_stdout", "report", "lines_of", "CommandFailure", "PartialTransfer"]


class CommandFailure(Exception):
    """A command could not do its work for a reason the library did not report (a setting that
    is not there, a closed standard stream): exit code 1, the message on standard error."""


class PartialTransfer(Exception):
    """A transfer failed after moving ``done`` of its ``total`` bytes (None: input whose length
    was not known beforehand); ``error`` is the library's failure (or the command's)."""

    def __init__(self, error: Exception, done: int, total: Optional[int]) -> None:
        super().__init__(str(error))
        self.error, self.done, self.total = error, done, total

    def __str__(self) -> str:
        if not self.done:
            return str(self.error)
        moved = "%d of %d bytes" % (self.done, self.total) if self.total is not None else "%d bytes" % self.done
        return "%s; %s had moved when it failed" % (self.error, moved)


# --- the standard streams ---------------------------------------------------------------------
class _Stream(io.TextIOBase):
    """A standard stream as a command sees it: a stream that was closed when the command started,
    or one whose writes fail, raises CommandFailure naming it (a reader that went away is still
    BrokenPipeError, which ends a command quietly)."""

    def __init__(self, name: str, target: Any) -> None:
        super().__init__()
        self._name, self._target = name, target

    def _failure(self, error: Optional[OSError] = None) -> CommandFailure:
        if error is None:
            return CommandFailure("standard %s is closed" % self._name)
        return CommandFailure("cannot %s standard %s: %s" % ("read" if self._name == "input" else "write to",
                                                             self._name, error.strerror or error))

    def _call(self, function: str, *args: Any) -> Any:
        if self._target is None:
            raise self._failure()
        return self._relay(self._target, function, *args)

    def _relay(self, target: Any, function: str, *args: Any) -> Any:
        """``target.function(*args)`` of this stream (or of its binary side), its failures named."""
        try:
            return getattr(target, function)(*args)
        except BrokenPipeError:
            raise
        except OSError as error:
            if self._name == "output":  # what is still buffered would fail again when Python exits
                quiet_stdout(self._target)
            raise self._failure(error) from None

    def write(self, text: str) -> int:
        return int(self._call("write", text))

    def read(self, size: Optional[int] = -1) -> str:
        return str(self._call("read", size))

    def readline(self, size: Optional[int] = -1) -> str:  # type: ignore[override]
        return str(self._call("readline", size))

    def flush(self) -> None:
        if self._target is not None and self._name == "output":
            self._call("flush")

    def close(self) -> None:  # the stream it stands for is not its own
        pass

    def isatty(self) -> bool:
        return self._target is not None and bool(self._target.isatty())

    def fileno(self) -> int:
        return int(self._call("fileno"))

    @property
    def buffer(self) -> Any:  # the binary stream beneath, with the same failures
        if self._target is None:
            raise self._failure()
        return _Binary(self, self._target.buffer)

    @property
    def encoding(self) -> Any:  # type: ignore[override]
        return getattr(self._target, "encoding", "utf-8")


class _Binary(io.RawIOBase):
    """The binary side of a ``_Stream``."""

    def __init__(self, text: _Stream, target: Any) -> None:
        super().__init__()
        self._text, self._target = text, target

    def _call(self, function: str, *args: Any) -> Any:
        return self._text._relay(self._target, function, *args)

    def write(self, data: Any) -> int:
        return int(self._call("write", data))

    def readinto(self, buffer: Any) -> int:
        return int(self._call("readinto", buffer) or 0)

    def read(self, size: int = -1) -> bytes:
        return bytes(self._call("read", size))

    def flush(self) -> None:
        if self._text._name == "output":
            self._call("flush")

    def close(self) -> None:  # the stream it stands for is not its own
        pass

    def readable(self) -> bool:
        return self._text._name == "input"

    def writable(self) -> bool:
        return self._text._name != "input"

    def fileno(self) -> int:
        return int(self._call("fileno"))


@contextlib.contextmanager
def standard_streams() -> Iterator[None]:
    """The standard streams of a command while it runs: closed ones and failing ones raise
    CommandFailure naming them, messages to a closed standard error go nowhere, and names that
    are not UTF-8 print as the bytes they were given."""
    saved = sys.stdin, sys.stdout, sys.stderr
    errors = getattr(sys.stdout, "errors", None)
    reconfigure = getattr(sys.stdout, "reconfigure", None)
    if reconfigure is not None and errors == "strict":
        with contextlib.suppress(Exception):
            reconfigure(errors="surrogateescape")
    sys.stdin = _Stream("input", sys.stdin)
    sys.stdout = _Stream("output", sys.stdout)
    discard = None
    if sys.stderr is None:
        discard = sys.stderr = open(os.devnull, "w")
    try:
        yield
    finally:
        sys.stdin, sys.stdout, sys.stderr = saved
        if discard is not None:
            discard.close()
        if reconfigure is not None and errors == "strict":
            with contextlib.suppress(Exception):
                reconfigure(errors="strict")


def quiet_stdout(stream: Any) -> None:
    """Standard output (``stream``) failed or its reader went away: what is left to flush goes
    nowhere."""
    try:
        descriptor = stream.fileno()
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, descriptor)
        os.close(devnull)
    except (OSError, ValueError, AttributeError):  # no descriptor (closed, or a stand-in)
        pass


def report(message: str) -> None:
    """A failure's message on standard error: one line, "hx: " first."""
    line = " ".join(part.strip() for part in str(message).splitlines() if part.strip())
    try:
        print("hx: %s" % line, file=sys.stderr, flush=True)
    except (OSError, ValueError):  # standard error is gone as well: the exit code tells
        pass


# --- progress -----------------------------------------------------------------------------------
def progress_bar(total: Optional[int], label: str, file: Optional[IO[str]] = None, rate: bool = True) -> Any:
    """A tqdm bar over ``total`` bytes (None: not known) while standard output is a terminal, else None.

    The bar is drawn on ``file`` (standard error by default). ``rate=False`` leaves out the bar's
    rate, for callers that report a measured rate of their own.
    """
    if not sys.stdout.isatty():
        return None
    try:
        tqdm = importlib.import_module("tqdm").tqdm
    except ImportError:  # the commands work without a bar too
        return None
    options: Dict[str, Any] = {}
    if not rate:
        options["bar_format"] = "{desc}: {percentage:3.0f}%|{bar}| {n_fmt}/{total_fmt}{unit} [{elapsed}]"
    return tqdm(total=total, desc=label, unit="iB", unit_scale=True, unit_divisor=1024,
                file=sys.stderr if file is None else file, leave=False, mininterval=0.2, **options)


class Bar:
    """A progress bar as a ``progress(done, total)`` callback of the PEP 8 face (or a no-op)."""

    def __init__(self, total: Optional[int], label: str) -> None:
        self._bar = progress_bar(total, label)

    def __enter__(self) -> "Bar":
        return self

    def __exit__(self, *exc_info: object) -> None:
        if self._bar is not None:
            self._bar.close()

    def __call__(self, done: int, total: Optional[int]) -> None:
        if self._bar is not None:
            self._bar.update(done - self._bar.n)


# --- output -------------------------------------------------------------------------------------
def jsonable(value: Any) -> Any:
    """A value of the PEP 8 face as plain JSON data: records as objects, enumerations by name,
    bytes as ``{"bytes": "<hex>"}``."""
    if dataclasses.is_dataclass(value) and not isinstance(value, type):
        return {field.name: jsonable(getattr(value, field.name)) for field in dataclasses.fields(value)}
    if isinstance(value, enum.Enum):
        return value.name
    if isinstance(value, (bytes, bytearray, memoryview)):
        return {"bytes": bytes(value).hex()}
    if isinstance(value, dict):
        return {str(key): jsonable(item) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [jsonable(item) for item in value]
    return value


def emit(args: argparse.Namespace, text: str, data: Any, document: bool = True) -> None:
    """Prints ``text``, or ``data`` as JSON with ``--json`` (one line when not a ``document``)."""
    if getattr(args, "json", False):
        print(json.dumps(jsonable(data), indent=2 if document else None), flush=not document)
    elif text:
        print(text, flush=not document)


def shown(value: Any) -> str:
    if isinstance(value, enum.Enum):
        return value.name
    if isinstance(value, bool):
        return "yes" if value else "no"
    if isinstance(value, tuple):
        return ".".join(str(part) for part in value)
    if dataclasses.is_dataclass(value) and not isinstance(value, type):
        return ", ".join("%s %s" % (f.name, getattr(value, f.name)) for f in dataclasses.fields(value))
    return str(value)


@contextlib.contextmanager
def output(path: str) -> Iterator[BinaryIO]:
    """The binary file a command writes: ``-`` is standard output. A regular file is written under
    a temporary name and takes its place only when the command succeeds, so a failure leaves what
    was there before."""
    if path == "-":
        stream: BinaryIO = sys.stdout.buffer
        yield stream
        stream.flush()
        return
    target = os.path.realpath(path)  # through a symbolic link: the link stays
    try:
        special = not stat.S_ISREG(os.stat(target).st_mode)
    except FileNotFoundError:
        special = False
    if special:  # a device or a named pipe: written in place
        with open(target, "wb") as f:
            yield f
        return
    partial = os.path.join(os.path.dirname(target), ".%s.hx-partial-%d" % (os.path.basename(target), os.getpid()))
    try:
        try:
            f = open(partial, "xb")
        except OSError as error:
            raise OSError(error.errno, "cannot write %s: %s" % (path, error.strerror)) from None
        with f:
            yield f
        os.replace(partial, target)
    finally:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(partial)


# --- input --------------------------------------------------------------------------------------
def read_input(path: str, limit: int) -> bytes:
    """The bytes of a file a command reads whole (``-`` is standard input); CommandFailure when
    there are more than ``limit``, so that input without end is not taken without end."""
    with _opened(path) as (f, _):
        data = f.read(limit + 1)
    if len(data) > limit:
        raise CommandFailure("%s holds more than %d bytes" % ("standard input" if path == "-" else path, limit))
    return bytes(data)


@contextlib.contextmanager
def _opened(path: str) -> Iterator[Tuple[BinaryIO, Optional[int]]]:
    """A file a command reads (``-`` standard input), and its length when it is a regular file."""
    if path == "-":
        yield sys.stdin.buffer, None
        return
    with open(path, "rb") as f:
        status = os.fstat(f.fileno())
        yield f, status.st_size if stat.S_ISREG(status.st_mode) else None


def _fill(f: BinaryIO, view: memoryview) -> int:
    """Reads into ``view`` until it is full or the input ends; the bytes read."""
    got = 0
    while got < len(view):
        count = f.readinto(view[got:])  # type: ignore[attr-defined]
        if not count:
            break
        got += count
    return got


@contextlib.contextmanager
def input_pieces(path: str, chunk: int) -> Iterator[Tuple[Optional[int], Iterator[memoryview]]]:
    """The length of a file a command sends and its pieces, read into one buffer of ``chunk``
    bytes as they are sent. A regular file's length is known: its pieces are those of ``pieces``
    (the remainder first). Anything else (``-`` standard input, a pipe, a device) has the length
    None and comes in whole chunks as it arrives, the rest last, so that endless input is sent
    as it comes in bounded memory until the board refuses it or Ctrl-C ends the command."""
    with _opened(path) as (f, total):
        buffer = bytearray(chunk if total is None else min(chunk, total))
        shown_name = "standard input" if path == "-" else path

        def known(length: int) -> Iterator[memoryview]:
            for _, size in pieces(length, chunk):
                view = memoryview(buffer)[:size]
                if _fill(f, view) != size:
                    raise CommandFailure("%s became shorter while it was sent" % shown_name)
                yield view

        def streamed() -> Iterator[memoryview]:
            while True:
                got = _fill(f, memoryview(buffer))
                if got:
                    yield memoryview(buffer)[:got]
                if got < chunk:
                    return

        yield total, known(total) if total is not None else streamed()


def pieces(total: int, chunk: int) -> Iterator[Tuple[int, int]]:
    """(offset, size) pieces covering ``total`` bytes: the remainder first, then whole chunks, so
    that a length the board refuses is refused by the first call, before any byte moved."""
    first = total % chunk
    if first:
        yield 0, first
    for offset in range(first, total, chunk):
        yield offset, chunk


def lines_of(path: str, limit: int = 64 << 20) -> List[str]:
    """The lines of a text file a command reads (``-`` standard input), as UTF-8, of at most
    ``limit`` bytes."""
    data = read_input(path, limit)
    try:
        return data.decode("utf-8").splitlines()
    except UnicodeDecodeError as error:
        raise CommandFailure("%s is not UTF-8 text (byte %d)" % ("standard input" if path == "-" else path,
                                                                 error.start)) from None
