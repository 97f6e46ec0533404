"""The ``monitor`` command (also ``watch``): boards as they are connected and removed."""

import argparse
import sys
from typing import Any

from ..face import watch
from .io import emit
from .options import Options, command, seconds, size

__all__ = ["add_commands"]


def _monitor(args: argparse.Namespace) -> int:
    with watch(args.realm) as watcher:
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


def add_commands(commands: Any, options: Options) -> None:
    monitor = command(commands, "monitor", "print boards as they are connected and removed, until Ctrl-C", _monitor,
                      [options.realm, options.json], aliases=["watch"])
    monitor.add_argument("--count", type=size, default=None, help="stop after this many events")
    monitor.add_argument("--timeout", type=seconds, default=None, help="stop after this many seconds without an event")
