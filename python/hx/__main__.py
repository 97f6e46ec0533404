"""Command line: ``python -m hx`` (or ``hx``) lists, describes and watches boards, and runs the demo.

    hx list [--realm REALM]        the boards, one a line
    hx info [SERIAL]               everything a board tells about itself
    hx sensors [SERIAL]            its sensors as they read now
    hx configure FILE [SERIAL]     loads a design into the FPGA
    hx watch [--realm REALM] [--timeout SECONDS]
                                   boards as they come and go, until Ctrl-C
    hx demo                        a tour on the simulated boards
"""

import argparse
import dataclasses
import sys
from typing import List, Optional, Sequence

import hx


def _list(args: argparse.Namespace) -> int:
    for info in hx.boards(args.realm):
        print("%-12s %-16s %-6s %s" % (info.serial, info.model_name, info.interface.name, info.device_id))
    return 0


def _info(args: argparse.Namespace) -> int:
    with hx.open(args.serial, realm=args.realm) as board:
        info = board.info
        for field in dataclasses.fields(hx.BoardInfo):
            value = getattr(info, field.name)
            print("%-30s %s" % (field.name, value.name if hasattr(value, "name") else value))
    return 0


def _sensors(args: argparse.Namespace) -> int:
    with hx.open(args.serial, realm=args.realm) as board:
        for name, sensor in board.sensors().items():
            print("%-10s %-12s %g" % (name, sensor.type.name, sensor.value))
    return 0


def _configure(args: argparse.Namespace) -> int:
    with hx.open(args.serial, realm=args.realm) as board:
        board.configure(args.file)
        print("configured %s from %s" % (board.serial, args.file))
    return 0


def _watch(args: argparse.Namespace) -> int:
    with hx.watch(args.realm) as watcher:
        print("watching for boards; Ctrl-C ends", flush=True)
        for event in watcher.events(timeout=args.timeout):
            print("%s %s" % ("connected" if event.connected else "removed  ", event.serial), flush=True)
    return 0


def _demo(args: argparse.Namespace) -> int:
    from . import demo

    return demo.main([])


def parser() -> argparse.ArgumentParser:
    top = argparse.ArgumentParser(prog="hx", description="FPGA boards through the hxDrovel library.")
    top.add_argument("--version", action="version", version="hx %s, library %s" % (
        hx.__version__, hx.GetAPIVersionString()))
    commands = top.add_subparsers(dest="command", metavar="COMMAND")
    commands.required = True

    def command(name: str, help: str, run: object, serial: bool = False) -> argparse.ArgumentParser:
        sub = commands.add_parser(name, help=help, description=help)
        sub.set_defaults(run=run)
        sub.add_argument("--realm", default=None, help="a realm of boards (local, test; all by default)")
        if serial:
            sub.add_argument("serial", nargs="?", default="", help="the board's serial number (the first board)")
        return sub

    command("list", "list the boards", _list)
    command("info", "describe a board", _info, serial=True)
    command("sensors", "read a board's sensors", _sensors, serial=True)
    configure = commands.add_parser("configure", help="load a design into a board's FPGA")
    configure.set_defaults(run=_configure)
    configure.add_argument("file", help="the design file")
    configure.add_argument("serial", nargs="?", default="", help="the board's serial number (the first board)")
    configure.add_argument("--realm", default=None, help="a realm of boards")
    watch = command("watch", "show boards as they are connected and removed", _watch)
    watch.add_argument("--timeout", type=float, default=None, help="stop after this many seconds without a change")
    command("demo", "a tour on the simulated boards", _demo)
    return top


def main(argv: Optional[Sequence[str]] = None) -> int:
    arguments: List[str] = list(sys.argv[1:] if argv is None else argv)
    args = parser().parse_args(arguments)
    try:
        return int(args.run(args))
    except hx.Error as error:
        print("hx: %s" % error, file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130
    except BrokenPipeError:  # the reader went away (hx list | head)
        sys.stderr.close()
        return 0


if __name__ == "__main__":
    sys.exit(main())
