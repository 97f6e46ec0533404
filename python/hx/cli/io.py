"""What the commands share for their input and output: the progress bar, JSON and text output,
the files a command reads and writes (a failure leaves a file as it was), and the failures a
command reports besides the library's."""

import argparse
import contextlib
import dataclasses
import enum
import importlib
import json
import os
import stat
import sys
from typing import IO, Any, BinaryIO, Dict, Iterator, Optional, Tuple

from ..face import Error

__all__ = ["progress_bar", "Bar", "jsonable", "emit", "shown", "output", "read_input", "input_pieces", "pieces",
           "CommandFailure", "PartialTransfer"]


def progress_bar(total: int, label: str, file: Optional[IO[str]] = None, rate: bool = True) -> Any:
    """A tqdm bar over ``total`` bytes while standard output is a terminal, else None.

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

    def __init__(self, total: int, label: str) -> None:
        self._bar = progress_bar(total, label)

    def __enter__(self) -> "Bar":
        return self

    def __exit__(self, *exc_info: object) -> None:
        if self._bar is not None:
            self._bar.close()

    def __call__(self, done: int, total: int) -> None:
        if self._bar is not None:
            self._bar.update(done - self._bar.n)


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
        yield sys.stdout.buffer
        sys.stdout.buffer.flush()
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


def read_input(path: str) -> bytes:
    """The bytes of a file a command sends (``-`` is standard input)."""
    if path == "-":
        return sys.stdin.buffer.read()
    with open(path, "rb") as f:
        return f.read()


@contextlib.contextmanager
def input_pieces(path: str, chunk: int) -> Iterator[Tuple[int, Iterator[memoryview]]]:
    """The length of a file a command sends and its pieces (as ``pieces`` cuts them), read as they
    are sent: a regular file through one buffer of ``chunk`` bytes, anything else (``-`` is
    standard input) read whole first."""
    if path == "-" or not stat.S_ISREG(os.stat(path).st_mode):
        data = memoryview(read_input(path))
        yield len(data), (data[offset:offset + size] for offset, size in pieces(len(data), chunk))
        return
    with open(path, "rb") as f:
        total = os.fstat(f.fileno()).st_size
        buffer = bytearray(min(chunk, total))

        def read() -> Iterator[memoryview]:
            for _, size in pieces(total, chunk):
                view = memoryview(buffer)[:size]
                if f.readinto(view) != size:
                    raise OSError("%s: the file became shorter while it was sent" % path)
                yield view

        yield total, read()


class CommandFailure(Exception):
    """A command could not do its work for a reason the library did not report (a setting that
    is not there): exit code 1, the message on standard error."""


class PartialTransfer(Exception):
    """A transfer failed after moving ``done`` of its ``total`` bytes; ``error`` is the library's
    failure."""

    def __init__(self, error: Error, done: int, total: int) -> None:
        super().__init__(str(error))
        self.error, self.done, self.total = error, done, total


def pieces(total: int, chunk: int) -> Iterator[Tuple[int, int]]:
    """(offset, size) pieces covering ``total`` bytes: the remainder first, then whole chunks, so
    that a length the board refuses is refused by the first call, before any byte moved."""
    first = total % chunk
    if first:
        yield 0, first
    for offset in range(first, total, chunk):
        yield offset, chunk
