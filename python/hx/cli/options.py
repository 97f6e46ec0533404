"""The pieces of the parser that the commands share: the kinds of values an argument holds (each
refusing what the board could not take as a usage error, before anything is sent or allocated),
the options several commands take (``--json``, ``--realm``, a serial, ``--configure``), the way a
command is added, and the board a command names."""

import argparse
import math
import os
from typing import Any, Callable, Sequence

from ..face import Board, Realm
from ..face import open as open_board
from ..face.realms import schemes

__all__ = ["number", "size", "bounded", "seconds", "text", "library_path", "realm", "Options", "command", "board",
           "MAX_SECONDS", "MAX_BLOCK_SIZE", "MAX_TRANSFER"]

# The longest wait a command takes (about 31 years): more is not a wait but a mistake.
MAX_SECONDS = 1e9
# A block pipe's block size is a 32-bit int of the library.
MAX_BLOCK_SIZE = 0x7FFFFFFF
# The library counts a transfer's bytes in a 64-bit signed int.
MAX_TRANSFER = 0x7FFFFFFFFFFFFFFF


def shown(value: str) -> str:
    """An argument as the user typed it, for a message: bytes that are not UTF-8 as escapes."""
    return "'%s'" % os.fsencode(value).decode("utf-8", "backslashreplace")


def number(value: str) -> int:
    """An integer argument: decimal, or with a prefix 0x, 0o or 0b."""
    try:
        return int(value, 0)
    except ValueError:
        raise argparse.ArgumentTypeError("not an integer: %s" % shown(value)) from None


def size(value: str) -> int:
    result = number(value)
    if result < 0:
        raise argparse.ArgumentTypeError("a size is not negative: %s" % shown(value))
    return result


def bounded(what: str, high: int) -> Callable[[str], int]:
    """The argument type of a size of at most ``high`` (``what`` names it in the refusal)."""
    def convert(value: str) -> int:
        result = size(value)
        if result > high:
            raise argparse.ArgumentTypeError("%s is at most %d, not %s" % (what, high, shown(value)))
        return result

    return convert


def seconds(value: str) -> float:
    try:
        result = float(value)
    except ValueError:
        raise argparse.ArgumentTypeError("not a number of seconds: %s" % shown(value)) from None
    if not 0 <= result <= MAX_SECONDS or math.isnan(result):
        raise argparse.ArgumentTypeError("seconds are from 0 to %g: %s" % (MAX_SECONDS, shown(value)))
    return result


def text(value: str) -> str:
    """A text argument that the library takes (a serial, a key, a Lua name): UTF-8."""
    try:
        value.encode("utf-8")
    except UnicodeEncodeError:
        raise argparse.ArgumentTypeError("not UTF-8 text: %s" % shown(value)) from None
    return value


def library_path(value: str) -> str:
    """A file that the device library opens itself (a design, a Lua script): a UTF-8 name."""
    try:
        value.encode("utf-8")
    except UnicodeEncodeError:
        raise argparse.ArgumentTypeError("the device library opens only files whose names are UTF-8, not %s"
                                         % shown(value)) from None
    return value


def realm(value: str) -> str:
    """A realm argument: a realm of the library (``local``, ``test``, in any case; "" every one of
    them) or a realm of a scheme the package serves (``grpc://host:port``); any other is a usage
    error."""
    text(value)
    scheme, separator, _ = value.partition("://")
    if (separator and scheme.lower() in schemes()) or value == "":
        return value
    try:
        return Realm(value).value
    except ValueError:
        raise argparse.ArgumentTypeError("unknown realm %s (the realms are %s)" % (shown(value), _realm_names())) \
            from None


def _realm_names() -> str:
    return ", ".join([member.value for member in Realm] + ["%s://..." % scheme for scheme in schemes()])


class Options:
    """The options that several commands take, as parent parsers of theirs."""

    def __init__(self) -> None:
        self.json = argparse.ArgumentParser(add_help=False)
        # not set when not given, so that an action's parser keeps what its command's (or the top
        # parser) was given: --json goes before or after the command
        self.json.add_argument("--json", action="store_true", default=argparse.SUPPRESS,
                               help="print the result as JSON")
        self.realm = argparse.ArgumentParser(add_help=False)
        # a default taken from $HX_REALM goes through realm() too (argparse converts a str default)
        self.realm.add_argument("--realm", type=realm, default=os.environ.get("HX_REALM") or None,
                                help="a realm of boards: %s, in any case (all by default), or a board "
                                     "server's: unix:///PATH, grpc://HOST:PORT, grpcs://HOST:PORT "
                                     "($HX_REALM)" % ", ".join(member.value for member in Realm))
        self.serial = argparse.ArgumentParser(add_help=False, parents=[self.realm])
        self.serial.add_argument("serial", metavar="SERIAL", type=text,
                                 help='the board\'s serial number ("" the first board)')
        self.design = argparse.ArgumentParser(add_help=False)
        self.design.add_argument("-c", "--configure", metavar="DESIGN", type=library_path, default=argparse.SUPPRESS,
                                 help="load this design file into the FPGA first")
        self.any_serial = argparse.ArgumentParser(add_help=False, parents=[self.realm])
        self.any_serial.add_argument("serial", metavar="SERIAL", type=text, nargs="?", default="",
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
