"""The ``flash`` commands: read, write and erase a board's flash."""

import argparse
from typing import Any

from .io import Bar, emit, output, read_input
from .options import Options, board, command, size

__all__ = ["add_commands"]


def _flash_read(args: argparse.Namespace) -> int:
    with board(args) as b, Bar(args.size, "flash read") as bar:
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
    with board(args) as b, Bar(count, "flash write") as bar:
        b.flash_write(args.address, data, progress=bar)
        serial = b.serial
    emit(args, "wrote %d bytes of flash at 0x%08X of %s" % (count, args.address, serial),
         {"serial": serial, "address": args.address, "bytes": count})
    return 0


def _flash_erase(args: argparse.Namespace) -> int:
    with board(args) as b:
        sector = b.info.system_flash.sector_size
        with Bar(args.count * sector, "flash erase") as bar:
            b.flash_erase(args.sector, args.count, progress=lambda done, total: bar(done * sector, total * sector))
        serial = b.serial
    emit(args, "erased %d sector%s from sector %d of %s" % (args.count, "" if args.count == 1 else "s", args.sector,
                                                            serial),
         {"serial": serial, "sector": args.sector, "count": args.count})
    return 0


def add_commands(commands: Any, options: Options) -> None:
    flash = command(commands, "flash", "read, write or erase the board's flash", _flash_read, [options.json])
    flash_actions = flash.add_subparsers(dest="action", metavar="ACTION", title="actions")
    flash_actions.required = True
    read = command(flash_actions, "read", "read flash into a file", _flash_read, [options.serial, options.json])
    read.add_argument("address", metavar="ADDRESS", type=size, help="the first byte")
    read.add_argument("size", metavar="SIZE", type=size, help="the number of bytes")
    read.add_argument("-o", "--output", metavar="FILE", required=True, help='the file to write ("-" standard output)')
    write = command(flash_actions, "write", "write a file to erased flash", _flash_write,
                    [options.serial, options.json],
                    epilog="Writing only clears bits: erase the sectors first. ADDRESS and the file's length are "
                           "whole pages.")
    write.add_argument("address", metavar="ADDRESS", type=size, help="the first byte (page-aligned)")
    write.add_argument("file", metavar="FILE", help='the file to write ("-" standard input)')
    erase = command(flash_actions, "erase", "erase flash sectors", _flash_erase, [options.serial, options.json])
    erase.add_argument("sector", metavar="SECTOR", type=size, help="the first sector's number")
    erase.add_argument("count", metavar="COUNT", type=size, nargs="?", default=1, help="the number of sectors (1)")
