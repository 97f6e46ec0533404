"""The ``monitor`` command (also ``watch``): boards as they are connected and removed."""

import argparse
import sys
from typing import Any, Callable, Optional

from ..face import emulate_connection, watch
from .io import emit
from .options import Options, command, seconds, size, text

__all__ = ["add_commands"]


def _emulator(realm: Optional[str]) -> Callable[[str, bool], None]:
    """What connects and removes a simulated test board where ``realm`` is: this process's
    library, or a board server's (started with --test-control)."""
    if realm is None or "://" not in realm:
        return emulate_connection
    from ..remote import emulate_connection as on_server

    return lambda serial, connected: on_server(realm, serial, connected)


def _monitor(args: argparse.Namespace) -> int:
    emulate = _emulator(args.realm)
    with watch(args.realm) as watcher:
        if sys.stderr.isatty():
            print("watching for boards; Ctrl-C ends", file=sys.stderr, flush=True)
        for serial in args.emulate:  # once watching, so that the watcher is told
            emulate(serial, True)
            emulate(serial, False)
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
                      [options.realm, options.json], aliases=["watch"],
                      epilog="With --json a line an event. Through a board server (--realm) it shows the server's "
                             "boards coming and going.")
    monitor.add_argument("--count", type=size, default=None, help="stop after this many events")
    monitor.add_argument("--timeout", type=seconds, default=None, help="stop after this many seconds without an event")
    monitor.add_argument("--emulate", metavar="SERIAL", type=text, action="append", default=[],
                         help="connect a simulated test board of this serial once watching, and remove it again "
                              "(repeatable; on a board server, one started with --test-control)")
