"""The commands on a design's registers and a board's I2C bus: ``registers`` (read, write, batch
from a file) and ``i2c`` (read, write)."""

import argparse
import re
from typing import Any, List, Optional, Tuple

from .io import CommandFailure, emit, lines_of
from .options import Options, board, bounded, command

__all__ = ["add_commands", "parse_batch", "MAX_I2C"]

_word = bounded("a 32-bit value", 0xFFFFFFFF)
# The most bytes one I2C read takes from the command line (a device's memory, not a stream).
MAX_I2C = 0x10000

# One entry of a batch: (line number, address, the value to write or None to read).
Entry = Tuple[int, int, Optional[int]]


def parse_batch(lines: List[str], name: str) -> List[Entry]:
    """The entries of a batch file: ``ADDRESS VALUE`` writes, ``ADDRESS`` alone reads; ``#`` starts
    a comment; blank lines are skipped. Every line is checked before anything is sent."""
    entries: List[Entry] = []
    for number_, line in enumerate(lines, 1):
        words = line.split("#", 1)[0].split()
        if not words:
            continue
        if len(words) > 2:
            raise CommandFailure("%s:%d: a line holds an address and, to write, a value: %r" % (name, number_, line))
        try:
            address = _word(words[0])
            value = _word(words[1]) if len(words) == 2 else None
        except argparse.ArgumentTypeError as error:
            raise CommandFailure("%s:%d: %s" % (name, number_, error)) from None
        entries.append((number_, address, value))
    return entries


def _runs(entries: List[Entry]) -> List[List[Entry]]:
    """The entries cut where they change between reads and writes, each run one batch of the library."""
    runs: List[List[Entry]] = []
    for entry in entries:
        if runs and (runs[-1][0][2] is None) == (entry[2] is None):
            runs[-1].append(entry)
        else:
            runs.append([entry])
    return runs


def _registers(args: argparse.Namespace) -> int:
    if args.action == "write" and len(args.pairs) % 2:
        args.parser.error("ADDRESS VALUE pairs: %d numbers given" % len(args.pairs))
    if args.action == "batch":
        entries = parse_batch(lines_of(args.file), "standard input" if args.file == "-" else args.file)
    elif args.action == "read":
        entries = [(0, address, None) for address in args.addresses]
    else:
        entries = [(0, address, value) for address, value in zip(args.pairs[::2], args.pairs[1::2])]
    read: List[Tuple[int, int]] = []
    written = 0
    with board(args) as b:
        for run in _runs(entries):
            if run[0][2] is None:
                values = b.read_registers([address for _, address, _ in run])
                read += [(address, value) for (_, address, _), value in zip(run, values)]
            else:
                b.write_registers([(address, value or 0) for _, address, value in run])
                written += len(run)
        serial = b.serial
    if args.action == "write":
        emit(args, "wrote %d register%s of %s" % (written, "" if written == 1 else "s", serial),
             {"serial": serial, "written": [{"address": a, "value": v} for _, a, v in entries]})
    else:
        emit(args, "\n".join("0x%08X" % value for _, value in read),
             [{"address": address, "value": value} for address, value in read])
    return 0


def hex_bytes(value: str) -> bytes:
    """Bytes written in hex, with or without blanks between them (``00ff`` or ``"00 ff"``)."""
    digits = re.sub(r"\s+", "", value)
    try:
        return bytes.fromhex(digits)
    except ValueError:
        raise argparse.ArgumentTypeError("not bytes in hex: %r" % value) from None


def _i2c(args: argparse.Namespace) -> int:
    with board(args) as b:
        if args.action == "read":
            data = bytes(b.i2c_read(args.address, args.count))
            emit(args, data.hex(), {"address": args.address, "data": data.hex()})
        else:
            data = b"".join(args.data)
            b.i2c_write(args.address, data)
            emit(args, "wrote %d byte%s to I2C device 0x%02X" % (len(data), "" if len(data) == 1 else "s",
                                                                  args.address),
                 {"address": args.address, "data": data.hex()})
    return 0


def add_commands(commands: Any, options: Options) -> None:
    registers = command(commands, "registers", "read and write a design's registers", _registers,
                        [options.serial, options.design, options.json])
    actions = registers.add_subparsers(dest="action", metavar="ACTION", title="actions")
    actions.required = True
    read = command(actions, "read", "read registers in one batch and print their values, one a line", _registers,
                   [options.json])
    read.add_argument("addresses", metavar="ADDRESS", type=_word, nargs="+", help="a register's address")
    write = command(actions, "write", "write registers in one batch", _registers, [options.json])
    write.add_argument("pairs", metavar="ADDRESS VALUE", type=_word, nargs="+",
                       help="a register's address and its new value")
    batch = command(actions, "batch", "read and write registers as a file lists them, in order", _registers,
                    [options.json],
                    epilog="Each line of FILE is ADDRESS VALUE (a write) or ADDRESS alone (a read); # starts a "
                           "comment. Every line is checked before the first is sent; reads and writes that follow "
                           "each other go in one batch. The values read print one a line, in order.")
    batch.add_argument("file", metavar="FILE", help='the file ("-" standard input)')

    i2c = command(commands, "i2c", "read from or write to a device on the board's I2C bus", _i2c,
                  [options.serial, options.json])
    i2c_actions = i2c.add_subparsers(dest="action", metavar="ACTION", title="actions")
    i2c_actions.required = True
    i2c_read = command(i2c_actions, "read", "read bytes and print them in hex", _i2c, [options.json])
    i2c_read.add_argument("address", metavar="ADDRESS", type=bounded("a 7-bit address", 0x7F),
                          help="the device's 7-bit address")
    i2c_read.add_argument("count", metavar="COUNT", type=bounded("a count of bytes", MAX_I2C),
                          help="the number of bytes")
    i2c_write = command(i2c_actions, "write", "write bytes given in hex", _i2c, [options.json])
    i2c_write.add_argument("address", metavar="ADDRESS", type=bounded("a 7-bit address", 0x7F),
                           help="the device's 7-bit address")
    i2c_write.add_argument("data", metavar="HEX", type=hex_bytes, nargs="+", help="bytes in hex (00ff or 00 ff)")
