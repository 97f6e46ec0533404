"""The command line ``hx`` (also ``python -m hx``), built on the PEP 8 face.

Exit codes: 0 success, 1 a failure of the board or the library (its message on standard error,
no traceback), 2 a usage error, 130 Ctrl-C. A closed standard output (``hx monitor | head -1``)
ends the command quietly. ``--json`` prints what a command found as JSON for scripts; commands
that print as things happen (``monitor``, ``sensors --watch``) print one JSON document a line.
Long transfers and flash operations show a progress bar on standard error while standard output
is a terminal.
"""

import argparse
import contextlib
import dataclasses
import enum
import importlib
import json
import os
import stat
import sys
import time
from typing import IO, Any, BinaryIO, Callable, Dict, Iterator, List, Optional, Sequence, Tuple

import hx

__all__ = ["build_parser", "main", "progress_bar"]

# Pipe transfers move this much per call, so that a bar moves and memory stays small.
PIPE_CHUNK = 1 << 20


# --- shared pieces --------------------------------------------------------------------------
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


class _Bar:
    """A progress bar as a ``progress(done, total)`` callback of the PEP 8 face (or a no-op)."""

    def __init__(self, total: int, label: str) -> None:
        self._bar = progress_bar(total, label)

    def __enter__(self) -> "_Bar":
        return self

    def __exit__(self, *exc_info: object) -> None:
        if self._bar is not None:
            self._bar.close()

    def __call__(self, done: int, total: int) -> None:
        if self._bar is not None:
            self._bar.update(done - self._bar.n)


def number(value: str) -> int:
    """An integer argument: decimal, or with a prefix 0x, 0o or 0b."""
    try:
        return int(value, 0)
    except ValueError:
        raise argparse.ArgumentTypeError("not an integer: %r" % value) from None


def size(value: str) -> int:
    result = number(value)
    if result < 0:
        raise argparse.ArgumentTypeError("a size is not negative: %r" % value)
    return result


def seconds(value: str) -> float:
    try:
        result = float(value)
    except ValueError:
        raise argparse.ArgumentTypeError("not a number of seconds: %r" % value) from None
    if not 0 <= result < float("inf"):
        raise argparse.ArgumentTypeError("seconds are not negative and not infinite: %r" % value)
    return result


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


def board(args: argparse.Namespace) -> hx.Board:
    """The board a command names, with the design of ``--configure`` loaded when given."""
    opened = hx.open(args.serial, realm=args.realm)
    design = getattr(args, "configure", None)
    if design is not None:
        try:
            opened.configure(design)
        except BaseException:
            opened.close()
            raise
    return opened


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

    def __init__(self, error: hx.Error, done: int, total: int) -> None:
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


# --- commands ---------------------------------------------------------------------------------
def _list(args: argparse.Namespace) -> int:
    found = hx.boards(args.realm)
    text = "\n".join("%-12s %-16s %-6s %s" % (info.serial, info.model_name, info.interface.name, info.device_id)
                     for info in found)
    emit(args, text, found)
    return 0


def _info(args: argparse.Namespace) -> int:
    with board(args) as b:
        info = b.info
    text = "\n".join("%-30s %s" % (field.name, shown(getattr(info, field.name)))
                     for field in dataclasses.fields(info))
    emit(args, text, info)
    return 0


def _configure(args: argparse.Namespace) -> int:
    with board(args) as b:
        b.configure(args.file)
        serial = b.serial
    emit(args, "configured %s from %s" % (serial, args.file), {"serial": serial, "file": args.file})
    return 0


def _wires(args: argparse.Namespace) -> int:
    with board(args) as b:
        if args.action == "get":
            b.update_wire_outs()
            value = b.wire_out(args.endpoint)
            emit(args, "0x%08X" % value, {"endpoint": args.endpoint, "value": value})
        else:
            mask = 0xFFFFFFFF if args.mask is None else args.mask
            b.set_wire_in(args.endpoint, args.value, mask=mask)
            b.update_wire_ins()
            value = b.wire_in(args.endpoint)
            emit(args, "wire-in 0x%02X = 0x%08X" % (args.endpoint, value),
                 {"endpoint": args.endpoint, "value": value, "mask": mask})
    return 0


def _pipe_call(args: argparse.Namespace, plain: Callable[[int, Any], int],
               block: Callable[[int, int, Any], int]) -> Callable[[Any], int]:
    """The transfer of one piece: the block-pipe form when --block-size is given."""
    if args.block_size is None:
        return lambda data: plain(args.endpoint, data)
    return lambda data: block(args.endpoint, args.block_size, data)


def _pipe_read(args: argparse.Namespace) -> int:
    chunk = _chunk(args)
    started = time.perf_counter()
    with board(args) as b, output(args.output) as f, _Bar(args.size, "pipe-out 0x%02X" % args.endpoint) as bar:
        buffer = bytearray(min(chunk, args.size))
        done = 0
        for _, piece in pieces(args.size, chunk):
            view = memoryview(buffer)[:piece]
            try:
                _pipe_call(args, b.read_pipe_into, b.read_block_pipe_into)(view)
            except hx.Error as error:
                raise PartialTransfer(error, done, args.size) from None
            f.write(view)
            done += piece
            bar(done, args.size)
        serial = b.serial
    seconds = time.perf_counter() - started
    _report(args, "read", "from pipe-out", serial, args.size, seconds, args.output)
    return 0


def _pipe_write(args: argparse.Namespace) -> int:
    chunk = _chunk(args)
    started = time.perf_counter()
    with input_pieces(args.file, chunk) as (total, data), board(args) as b, \
            _Bar(total, "pipe-in 0x%02X" % args.endpoint) as bar:
        done = 0
        for piece in data:
            try:
                _pipe_call(args, b.write_pipe, b.write_block_pipe)(piece)
            except hx.Error as error:
                raise PartialTransfer(error, done, total) from None
            done += len(piece)
            bar(done, total)
        serial = b.serial
    seconds = time.perf_counter() - started
    _report(args, "wrote", "to pipe-in", serial, total, seconds, args.file)
    return 0


def _chunk(args: argparse.Namespace) -> int:
    if args.block_size is None or args.block_size <= 0:
        return PIPE_CHUNK
    block: int = args.block_size
    return max(block, PIPE_CHUNK - PIPE_CHUNK % block)


def _report(args: argparse.Namespace, verb: str, where: str, serial: str, count: int, seconds: float,
            file: str) -> None:
    if verb == "read" and file == "-":  # the data went to standard output, and nothing else goes there
        return
    data = {"serial": serial, "endpoint": args.endpoint, "bytes": count, "seconds": round(seconds, 6), "file": file}
    text = "%s %d bytes %s 0x%02X of %s in %.3f s" % (verb, count, where, args.endpoint, serial, seconds)
    emit(args, text, data)


def _flash_read(args: argparse.Namespace) -> int:
    with board(args) as b, _Bar(args.size, "flash read") as bar:
        data = b.flash_read(args.address, args.size, progress=bar)
        serial = b.serial
    with output(args.output) as f:
        f.write(data)
    if args.output == "-":
        return 0
    emit(args, "read %d bytes of flash at 0x%08X of %s into %s" % (len(data), args.address, serial, args.output),
         {"serial": serial, "address": args.address, "bytes": len(data), "file": args.output})
    return 0


def _flash_write(args: argparse.Namespace) -> int:
    data = read_input(args.file)
    count = len(data)
    with board(args) as b, _Bar(count, "flash write") as bar:
        b.flash_write(args.address, data, progress=bar)
        serial = b.serial
    emit(args, "wrote %d bytes of flash at 0x%08X of %s" % (count, args.address, serial),
         {"serial": serial, "address": args.address, "bytes": count})
    return 0


def _flash_erase(args: argparse.Namespace) -> int:
    with board(args) as b:
        sector = b.info.system_flash.sector_size
        with _Bar(args.count * sector, "flash erase") as bar:
            b.flash_erase(args.sector, args.count, progress=lambda done, total: bar(done * sector, total * sector))
        serial = b.serial
    emit(args, "erased %d sector%s from sector %d of %s" % (args.count, "" if args.count == 1 else "s", args.sector,
                                                            serial),
         {"serial": serial, "sector": args.sector, "count": args.count})
    return 0


def _sensor_table(serial: str, sensors: Dict[str, hx.Sensor]) -> List[str]:
    if not sensors:
        return ["%s has no sensors" % serial]
    lines = ["%-10s %-12s %10s %10s %10s" % ("name", "type", "value", "min", "max")]
    lines += ["%-10s %-12s %10g %10g %10g" % (name, s.type.name, s.value, s.min, s.max) for name, s in sensors.items()]
    return lines


def _sensors(args: argparse.Namespace) -> int:
    if not args.watch and (args.count is not None or args.interval is not None):
        args.parser.error("--count and --interval go with --watch")
    with board(args) as b:
        serial = b.serial
        if not args.watch:
            sensors = b.sensors()
            emit(args, "\n".join(_sensor_table(serial, sensors)), sensors)
            return 0
        live = sys.stdout.isatty() and not getattr(args, "json", False)
        drawn = 0
        reading = 0
        while args.count is None or reading < args.count:
            if reading:
                time.sleep(1.0 if args.interval is None else args.interval)
            sensors = b.sensors()
            reading += 1
            if getattr(args, "json", False):
                emit(args, "", sensors, document=False)
                continue
            lines = _sensor_table(serial, sensors)
            if live and drawn:  # over the table drawn before
                sys.stdout.write("\x1b[%dF\x1b[J" % drawn)
            elif drawn:
                print()
            print("\n".join(lines), flush=True)
            drawn = len(lines)
    return 0


def _settings(args: argparse.Namespace) -> int:
    with board(args) as b:
        settings = b.settings
        if args.action in (None, "list"):
            values = dict(settings)
            emit(args, "\n".join("%-24s %s" % item for item in values.items()), values)
        elif args.action == "get":
            try:
                value = settings[args.key]
            except KeyError:
                raise CommandFailure("no setting %r on %s" % (args.key, b.serial)) from None
            emit(args, str(value), value)
        elif args.action == "set":
            new: hx.SettingValue = args.value
            if args.int:
                try:
                    new = int(args.value, 0)
                except ValueError:
                    raise ValueError("VALUE is no integer: %r" % args.value) from None
            settings[args.key] = new
            settings.save()
            emit(args, "%s = %s" % (args.key, new), {args.key: new})
        else:
            try:
                del settings[args.key]
            except KeyError:
                raise CommandFailure("no setting %r on %s" % (args.key, b.serial)) from None
            settings.save()
            emit(args, "deleted %s" % args.key, {"deleted": args.key})
    return 0


def _monitor(args: argparse.Namespace) -> int:
    with hx.watch(args.realm) as watcher:
        if sys.stderr.isatty():
            print("watching for boards; Ctrl-C ends", file=sys.stderr, flush=True)
        seen = 0
        if args.count == 0:
            return 0
        for event in watcher.events(timeout=args.timeout):
            emit(args, "%s %s" % ("connected" if event.connected else "removed  ", event.serial),
                 {"serial": event.serial, "connected": event.connected}, document=False)
            seen += 1
            if args.count is not None and seen >= args.count:
                break
    return 0


def script_argument(value: str) -> hx.ScriptValue:
    """A script argument: ``str:TEXT``, ``int:N``, ``hex:BYTES`` or ``bool:true|false`` as written;
    without a prefix ``true`` and ``false`` are bools, an integer is a number, anything else a str."""
    kind, _, rest = value.partition(":")
    try:
        if kind == "str":
            return rest
        if kind == "int":
            return number(rest)
        if kind == "hex":
            return bytes.fromhex(rest)
        if kind == "bool":
            if rest not in ("true", "false"):
                raise ValueError("a bool is true or false")
            return rest == "true"
    except (ValueError, argparse.ArgumentTypeError) as error:
        raise argparse.ArgumentTypeError("%r: %s" % (value, error)) from None
    if value in ("true", "false"):
        return value == "true"
    try:
        return int(value, 0)
    except ValueError:
        return value


def _script_result(value: hx.ScriptValue) -> str:
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, bytes):
        return value.hex()
    return str(value)


def _lua(args: argparse.Namespace) -> int:
    with board(args) as b:
        script = b.lua()
        if args.script == "-":
            script.load(sys.stdin.read(), "stdin")
        else:
            script.load_file(args.script)
        if args.function is None:
            return 0
        results = script.call(args.function, *args.arguments)
    emit(args, "\n".join(_script_result(value) for value in results), list(results))
    return 0


def _demo(args: argparse.Namespace) -> int:
    from . import demo

    return demo.main([])


# --- the parser -------------------------------------------------------------------------------
def build_parser() -> argparse.ArgumentParser:
    """The parser of the ``hx`` command line (each command's ``run`` is in its defaults)."""
    top = argparse.ArgumentParser(
        prog="hx", description="Drive FPGA boards through the hxDrovel library (the simulated boards by default).",
        epilog="Exit codes: 0 success, 1 a failure of the board or the library (its message on standard error), "
               "2 a usage error. Integers may be written in decimal or with 0x, 0o, 0b.")
    top.add_argument("--version", action="version",
                     version="hx %s, library %s" % (hx.__version__, hx.GetAPIVersionString()))
    commands = top.add_subparsers(dest="command", metavar="COMMAND", title="commands")
    commands.required = True

    json_option = argparse.ArgumentParser(add_help=False)
    # not set when not given, so that an action's parser keeps what its command's parser was given
    json_option.add_argument("--json", action="store_true", default=argparse.SUPPRESS,
                             help="print the result as JSON")
    realm_option = argparse.ArgumentParser(add_help=False)
    realm_option.add_argument("--realm", default=None, help="a realm of boards: local, test (all by default)")
    serial = argparse.ArgumentParser(add_help=False, parents=[realm_option])
    serial.add_argument("serial", metavar="SERIAL", help='the board\'s serial number ("" the first board)')
    design = argparse.ArgumentParser(add_help=False)
    design.add_argument("-c", "--configure", metavar="DESIGN", default=argparse.SUPPRESS,
                        help="load this design file into the FPGA first")
    any_serial = argparse.ArgumentParser(add_help=False, parents=[realm_option])
    any_serial.add_argument("serial", metavar="SERIAL", nargs="?", default="",
                            help="the board's serial number (the first board when left out)")

    def command(where: Any, name: str, help: str, run: Callable[[argparse.Namespace], int],
                parents: Sequence[argparse.ArgumentParser], **options: Any) -> argparse.ArgumentParser:
        sub: argparse.ArgumentParser = where.add_parser(name, help=help, description=help[0].upper() + help[1:] + ".",
                                                        parents=list(parents), **options)
        sub.set_defaults(run=run, parser=sub)
        return sub

    command(commands, "list", "list the boards", _list, [realm_option, json_option])
    command(commands, "info", "describe a board", _info, [any_serial, json_option])
    configure = command(commands, "configure", "load a design file into a board's FPGA", _configure,
                        [realm_option, json_option])
    configure.add_argument("serial", metavar="SERIAL", nargs="?", default="",
                           help="the board's serial number (the first board when left out)")
    configure.add_argument("file", metavar="FILE", help="the design file")

    wires = command(commands, "wires", "read a wire-out or set a wire-in", _wires, [serial, design, json_option])
    wire_actions = wires.add_subparsers(dest="action", metavar="ACTION", title="actions")
    wire_actions.required = True
    get = command(wire_actions, "get", "latch the wire-outs and print one", _wires, [json_option])
    get.add_argument("endpoint", metavar="EP", type=number, help="a wire-out endpoint (0x20 to 0x3F)")
    set_ = command(wire_actions, "set", "set a wire-in and send the wire-ins", _wires, [json_option],
                   epilog="The board's other wire-ins are sent as well, as a newly opened board holds them.")
    set_.add_argument("endpoint", metavar="EP", type=number, help="a wire-in endpoint (0x00 to 0x1F)")
    set_.add_argument("value", metavar="VALUE", type=number, help="the value")
    set_.add_argument("mask", metavar="MASK", type=number, nargs="?", default=None,
                      help="the bits of VALUE that are set (all by default)")

    pipe = command(commands, "pipe", "move data through a pipe", _pipe_read, [json_option])
    pipe_actions = pipe.add_subparsers(dest="action", metavar="ACTION", title="actions")
    pipe_actions.required = True
    block = argparse.ArgumentParser(add_help=False)
    block.add_argument("--block-size", metavar="BYTES", type=size, default=None,
                       help="move the data through a block pipe in blocks of this many bytes")
    read = command(pipe_actions, "read", "read from a pipe-out into a file", _pipe_read,
                   [serial, design, block, json_option])
    read.add_argument("endpoint", metavar="EP", type=number, help="a pipe-out endpoint (0xA0 to 0xBF)")
    read.add_argument("size", metavar="SIZE", type=size, help="the number of bytes")
    read.add_argument("-o", "--output", metavar="FILE", required=True, help='the file to write ("-" standard output)')
    write = command(pipe_actions, "write", "write a file to a pipe-in", _pipe_write,
                    [serial, design, block, json_option])
    write.add_argument("endpoint", metavar="EP", type=number, help="a pipe-in endpoint (0x80 to 0x9F)")
    write.add_argument("file", metavar="FILE", help='the file to send ("-" standard input)')

    flash = command(commands, "flash", "read, write or erase the board's flash", _flash_read, [json_option])
    flash_actions = flash.add_subparsers(dest="action", metavar="ACTION", title="actions")
    flash_actions.required = True
    read = command(flash_actions, "read", "read flash into a file", _flash_read, [serial, json_option])
    read.add_argument("address", metavar="ADDRESS", type=size, help="the first byte")
    read.add_argument("size", metavar="SIZE", type=size, help="the number of bytes")
    read.add_argument("-o", "--output", metavar="FILE", required=True, help='the file to write ("-" standard output)')
    write = command(flash_actions, "write", "write a file to erased flash", _flash_write, [serial, json_option],
                    epilog="Writing only clears bits: erase the sectors first. ADDRESS and the file's length are "
                           "whole pages.")
    write.add_argument("address", metavar="ADDRESS", type=size, help="the first byte (page-aligned)")
    write.add_argument("file", metavar="FILE", help='the file to write ("-" standard input)')
    erase = command(flash_actions, "erase", "erase flash sectors", _flash_erase, [serial, json_option])
    erase.add_argument("sector", metavar="SECTOR", type=size, help="the first sector's number")
    erase.add_argument("count", metavar="COUNT", type=size, nargs="?", default=1, help="the number of sectors (1)")

    sensors = command(commands, "sensors", "read a board's sensors", _sensors, [any_serial, json_option])
    sensors.add_argument("--watch", action="store_true", help="keep reading them as a live table, until Ctrl-C")
    sensors.add_argument("--interval", type=seconds, default=None, help="seconds between readings with --watch (1)")
    sensors.add_argument("--count", type=size, default=None, help="stop after this many readings with --watch")

    settings = command(commands, "settings", "list, read, change or delete a board's settings", _settings,
                       [serial, json_option])
    setting_actions = settings.add_subparsers(dest="action", metavar="ACTION", title="actions")
    command(setting_actions, "list", "list the settings (the default)", _settings, [json_option])
    get = command(setting_actions, "get", "print a setting", _settings, [json_option])
    get.add_argument("key", metavar="KEY")
    set_ = command(setting_actions, "set", "change a setting and save the settings to the board", _settings,
                   [json_option])
    set_.add_argument("--int", action="store_true", help="store VALUE as an unsigned 32-bit int (else as text)")
    set_.add_argument("key", metavar="KEY")
    set_.add_argument("value", metavar="VALUE")
    delete = command(setting_actions, "delete", "delete a setting and save the settings to the board", _settings,
                     [json_option])
    delete.add_argument("key", metavar="KEY")

    monitor = command(commands, "monitor", "print boards as they are connected and removed, until Ctrl-C", _monitor,
                      [realm_option, json_option], aliases=["watch"])
    monitor.add_argument("--count", type=size, default=None, help="stop after this many events")
    monitor.add_argument("--timeout", type=seconds, default=None, help="stop after this many seconds without an event")

    lua = command(commands, "lua", "run a Lua script on a board, and one of its functions", _lua,
                  [serial, design, json_option],
                  epilog="Arguments: an integer is a number, true and false are bools, anything else a string; "
                         "str:TEXT, int:N, bool:true|false and hex:BYTES say the kind. Results print one a line "
                         "(bytes in hex).")
    lua.add_argument("script", metavar="SCRIPT", help='the Lua file ("-" standard input)')
    lua.add_argument("function", metavar="FUNCTION", nargs="?", default=None, help="a global function to call")
    lua.add_argument("arguments", metavar="ARGS", nargs="*", type=script_argument, help="its arguments")

    command(commands, "demo", "a tour of the binding on the simulated boards", _demo, [])
    return top


# --- running ----------------------------------------------------------------------------------
def _quiet_stdout() -> None:
    """Standard output's reader went away: what is left to flush goes nowhere."""
    try:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        os.close(devnull)
    except (OSError, ValueError, AttributeError):  # a stand-in without a descriptor
        pass


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Runs the command line with ``argv`` (``sys.argv[1:]`` by default); the exit code."""
    arguments: List[str] = list(sys.argv[1:] if argv is None else argv)
    try:
        parser = build_parser()
        args = parser.parse_args(arguments)
        try:
            code = int(args.run(args))
        except PartialTransfer as partial:
            print("hx: %s" % partial.error, file=sys.stderr)
            if partial.done:
                print("hx: %d of %d bytes had moved when it failed" % (partial.done, partial.total), file=sys.stderr)
            return 1
        except (hx.Error, CommandFailure) as error:
            print("hx: %s" % error, file=sys.stderr)
            return 1
        except BrokenPipeError:
            raise
        except OSError as error:  # a file the command reads or writes
            print("hx: %s" % error, file=sys.stderr)
            return 1
        except ValueError as error:  # an argument outside what the board takes
            args.parser.error(str(error))
        sys.stdout.flush()
        return code
    except KeyboardInterrupt:
        return 130
    except BrokenPipeError:  # the reader went away (hx list | head -1)
        _quiet_stdout()
        return 0
