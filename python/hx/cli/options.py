"""The pieces of the parser that the commands share: the kinds of numbers an argument holds, the
options several commands take (``--json``, ``--realm``, a serial, ``--configure``), the way a
command is added, and the board a command names."""

import argparse
import os
from typing import Any, Callable, Sequence

from ..face import Board, Realm
from ..face import open as open_board
from ..face.realms import schemes

__all__ = ["number", "size", "seconds", "realm", "Options", "command", "board"]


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


def realm(value: str) -> str:
    """A realm argument: a realm of the library (``local``, ``test``, in any case) or a realm of a
    scheme the package serves (``grpc://host:port``); any other is a usage error."""
    scheme, separator, _ = value.partition("://")
    if separator and scheme.lower() in schemes():
        return value
    try:
        return Realm(value).value
    except ValueError:
        raise argparse.ArgumentTypeError("unknown realm %r (the realms are %s)" % (value, _realm_names())) from None


def _realm_names() -> str:
    return ", ".join([member.value for member in Realm] + ["%s://..." % scheme for scheme in schemes()])


class Options:
    """The options that several commands take, as parent parsers of theirs."""

    def __init__(self) -> None:
        self.json = argparse.ArgumentParser(add_help=False)
        # not set when not given, so that an action's parser keeps what its command's parser was given
        self.json.add_argument("--json", action="store_true", default=argparse.SUPPRESS,
                               help="print the result as JSON")
        self.realm = argparse.ArgumentParser(add_help=False)
        # a default taken from $HX_REALM goes through realm() too (argparse converts a str default)
        self.realm.add_argument("--realm", type=realm, default=os.environ.get("HX_REALM") or None,
                                help="a realm of boards: %s, in any case (all by default), or a board "
                                     "server's: unix:///PATH, grpc://HOST:PORT, grpcs://HOST:PORT "
                                     "($HX_REALM)" % ", ".join(member.value for member in Realm))
        self.serial = argparse.ArgumentParser(add_help=False, parents=[self.realm])
        self.serial.add_argument("serial", metavar="SERIAL", help='the board\'s serial number ("" the first board)')
        self.design = argparse.ArgumentParser(add_help=False)
        self.design.add_argument("-c", "--configure", metavar="DESIGN", default=argparse.SUPPRESS,
                                 help="load this design file into the FPGA first")
        self.any_serial = argparse.ArgumentParser(add_help=False, parents=[self.realm])
        self.any_serial.add_argument("serial", metavar="SERIAL", nargs="?", default="",
                                     help="the board's serial number (the first board when left out)")


def command(where: Any, name: str, help: str, run: Callable[[argparse.Namespace], int],
            parents: Sequence[argparse.ArgumentParser], **options: Any) -> argparse.ArgumentParser:
    """Adds the command (or action) ``name`` to the subparsers ``where``; ``run(args)`` does it."""
    sub: argparse.ArgumentParser = where.add_parser(name, help=help, description=help[0].upper() + help[1:] + ".",
                                                    parents=list(parents), **options)
    sub.set_defaults(run=run, parser=sub)
    return sub


def board(args: argparse.Namespace) -> Board:
    """The board a command names, with the design of ``--configure`` loaded when given."""
    opened = open_board(args.serial, realm=args.realm)
    design = getattr(args, "configure", None)
    if design is not None:
        try:
            opened.configure(design)
        except BaseException:
            opened.close()
            raise
    return opened
