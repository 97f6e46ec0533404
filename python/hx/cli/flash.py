"""The ``flash`` commands: read, write (and verify), erase, and update (erase, write and verify
in one) a board's flash.

A range is checked against the board's user flash before anything is read, written or erased,
so that a command the board would refuse halfway changes nothing. Files are sent as they are
read, a sector at a time: standard input and other files that are not regular files are taken
as they come (their length is not known beforehand, so the command stops when such input goes on
past the end of the user flash, having written the user flash up to it)."""

import argparse
from typing import Any, Optional, Set, Tuple

from ..face import Board, Error, FlashLayout
from .io import Bar, CommandFailure, PartialTransfer, emit, input_pieces, output
from .options import MAX_TRANSFER, Options, board, bounded, command

__all__ = ["add_commands"]

_address = bounded("an address", 0xFFFFFFFF)


def _user_flash(b: Board) -> FlashLayout:
    layout = b.info.system_flash
    if layout.sector_size <= 0 or layout.page_size <= 0 or layout.max_user_sector < layout.min_user_sector:
        raise CommandFailure("%s has no user flash" % b.serial)
    return layout


def _user_range(layout: FlashLayout) -> Tuple[int, int]:
    """The user flash's first byte and the byte after its last."""
    return layout.min_user_sector * layout.sector_size, (layout.max_user_sector + 1) * layout.sector_size


def _check_range(b: Board, layout: FlashLayout, address: int, count: Optional[int]) -> None:
    """CommandFailure unless ``count`` bytes from ``address`` lie in the user flash (None: the
    start alone, for input whose length is not known)."""
    first, end = _user_range(layout)
    last = address + max(count or 1, 1) - 1
    if not first <= address <= last < end:
        shown = "0x%08X to 0x%08X" % (address, last) if count and count > 1 else "0x%08X" % address
        raise CommandFailure("flash bytes %s of %s lie outside its user flash (0x%08X to 0x%08X)"
                             % (shown, b.serial, first, end - 1))


def _flash_read(args: argparse.Namespace) -> int:
    with board(args) as b:
        _check_range(b, _user_flash(b), args.address, args.size)
        with Bar(args.size, "flash read") as bar:
            data = b.flash_read(args.address, args.size, progress=bar)
        serial = b.serial
    with output(args.output) as f:
        f.write(data)
    if args.output == "-":
        return 0
    emit(args, "read %d bytes of flash at 0x%08X of %s into %s" % (len(data), args.address, serial, args.output),
         {"serial": serial, "address": args.address, "bytes": len(data), "file": args.output})
    return 0


def _send(args: argparse.Namespace, b: Board, layout: FlashLayout, label: str, erase: bool, verify: bool) -> int:
    """Writes the file of ``args`` to flash from ``args.address`` a sector at a time, erasing each
    sector first (``erase``) and reading each piece back (``verify``); the bytes written."""
    size = layout.sector_size
    erased: Set[int] = set()
    with input_pieces(args.file, size) as (total, pieces), Bar(total, label) as bar:
        _check_range(b, layout, args.address, total)
        done = 0
        source = "standard input" if args.file == "-" else args.file
        end = _user_range(layout)[1]
        for piece in pieces:
            address = args.address + done
            if address + len(piece) > end:  # input of a length not known beforehand, going on past the flash
                raise PartialTransfer(CommandFailure(
                    "%s goes on past the end of the user flash (0x%08X), and nothing beyond it was %s"
                    % (source, end - 1, "erased or written" if erase else "written")), done, total)
            if erase and len(piece) % layout.page_size:  # the board would refuse it once its sector is erased
                raise PartialTransfer(CommandFailure(
                    "flash is written in whole pages of %d bytes: %s ends %d bytes past one, and nothing more was "
                    "erased" % (layout.page_size, source, len(piece) % layout.page_size)), done, total)
            try:
                if erase:
                    for sector in range(address // size, (address + len(piece) - 1) // size + 1):
                        if sector not in erased:
                            b.flash_erase(sector)
                            erased.add(sector)
                b.flash_write(address, piece)
                if verify:
                    back = b.flash_read(address, len(piece))
            except Error as error:
                raise PartialTransfer(error, done, total) from None
            if verify and back != piece:
                wrong = next(i for i in range(len(piece)) if back[i] != piece[i])
                raise CommandFailure("flash verify failed at 0x%08X: wrote 0x%02X, read back 0x%02X (%d bytes had "
                                     "been written and verified before it)"
                                     % (address + wrong, piece[wrong], back[wrong], done))
            done += len(piece)
            bar(done, total)
    return done


def _flash_write(args: argparse.Namespace) -> int:
    with board(args) as b:
        count = _send(args, b, _user_flash(b), "flash write", erase=False, verify=args.verify)
        serial = b.serial
    emit(args, "wrote %d bytes of flash at 0x%08X of %s%s" % (count, args.address, serial,
                                                              ", verified" if args.verify else ""),
         {"serial": serial, "address": args.address, "bytes": count, "verified": args.verify})
    return 0


def _flash_update(args: argparse.Namespace) -> int:
    with board(args) as b:
        layout = _user_flash(b)
        if args.address is None:
            args.address = layout.min_user_sector * layout.sector_size
        elif args.address % layout.sector_size:
            raise ValueError("ADDRESS 0x%08X is not the first byte of a sector (sectors are %d bytes)"
                             % (args.address, layout.sector_size))
        count = _send(args, b, layout, "flash update", erase=True, verify=True)
        serial = b.serial
    sectors = -(-count // layout.sector_size)
    emit(args, "updated %d bytes of flash at 0x%08X of %s: %d sector%s erased, written and verified"
         % (count, args.address, serial, sectors, "" if sectors == 1 else "s"),
         {"serial": serial, "address": args.address, "bytes": count, "sectors": sectors, "verified": True})
    return 0


def _flash_erase(args: argparse.Namespace) -> int:
    with board(args) as b:
        layout = _user_flash(b)
        sector = layout.sector_size
        last = args.sector + args.count - 1
        if args.count and not layout.min_user_sector <= args.sector <= last <= layout.max_user_sector:
            raise CommandFailure("sector%s %s of %s %s outside its user sectors (%d to %d)" % (
                "s" if args.count > 1 else "", "%d to %d" % (args.sector, last) if args.count > 1 else args.sector,
                b.serial, "lie" if args.count > 1 else "lies", layout.min_user_sector, layout.max_user_sector))
        with Bar(args.count * sector, "flash erase") as bar:
            b.flash_erase(args.sector, args.count, progress=lambda done, total: bar(done * sector, total * sector))
        serial = b.serial
    emit(args, "erased %d sector%s from sector %d of %s" % (args.count, "" if args.count == 1 else "s", args.sector,
                                                            serial),
         {"serial": serial, "sector": args.sector, "count": args.count})
    return 0


def add_commands(commands: Any, options: Options) -> None:
    flash = command(commands, "flash", "read, write, erase or update the board's flash", _flash_read, [options.json])
    flash_actions = flash.add_subparsers(dest="action", metavar="ACTION", title="actions")
    flash_actions.required = True
    read = command(flash_actions, "read", "read flash into a file", _flash_read, [options.serial, options.json])
    read.add_argument("address", metavar="ADDRESS", type=_address, help="the first byte")
    read.add_argument("size", metavar="SIZE", type=bounded("a size", MAX_TRANSFER), help="the number of bytes")
    read.add_argument("-o", "--output", metavar="FILE", required=True, help='the file to write ("-" standard output)')
    write = command(flash_actions, "write", "write a file to erased flash", _flash_write,
                    [options.serial, options.json],
                    epilog="Writing only clears bits: erase the sectors first (or use flash update). ADDRESS and the "
                           "file's length are whole pages.")
    write.add_argument("address", metavar="ADDRESS", type=_address, help="the first byte (page-aligned)")
    write.add_argument("file", metavar="FILE", help='the file to write ("-" standard input)')
    write.add_argument("--verify", action="store_true", help="read each piece back and compare it")
    erase = command(flash_actions, "erase", "erase flash sectors", _flash_erase, [options.serial, options.json])
    erase.add_argument("sector", metavar="SECTOR", type=bounded("a sector", 0xFFFFFFFF), help="the first sector's number")
    erase.add_argument("count", metavar="COUNT", type=bounded("a count of sectors", 0xFFFFFFFF), nargs="?", default=1,
                       help="the number of sectors (1)")
    update = command(flash_actions, "update", "erase the sectors a file covers, write it and verify it", _flash_update,
                     [options.serial, options.json],
                     epilog="Each sector is erased just before it is written, and each piece read back and compared.")
    update.add_argument("address", metavar="ADDRESS", type=_address, nargs="?", default=None,
                        help="the first byte, the start of a sector (the first user sector by default)")
    update.add_argument("file", metavar="FILE", help='the file to write ("-" standard input)')
