"""The commands about boards as a whole: ``list``, ``info`` and ``configure``."""

import argparse
import dataclasses
from typing import Any

from ..face import boards
from .io import emit, shown
from .options import Options, board, command, library_path, text

__all__ = ["add_commands"]


def _list(args: argparse.Namespace) -> int:
    found = boards(args.realm)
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


def add_commands(commands: Any, options: Options) -> None:
    command(commands, "list", "list the boards", _list, [options.realm, options.json])
    command(commands, "info", "describe a board", _info, [options.any_serial, options.json])
    configure = command(commands, "configure", "load a design file into a board's FPGA", _configure,
                        [options.realm, options.json])
    configure.add_argument("serial", metavar="SERIAL", type=text, nargs="?", default="",
                           help="the board's serial number (the first board when left out)")
    configure.add_argument("file", metavar="FILE", type=library_path, help="the design file")
