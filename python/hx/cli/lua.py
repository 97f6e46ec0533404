"""The ``lua`` command: a Lua script run on a board, and one of its functions."""

import argparse
from typing import Any

from ..face import ScriptValue
from .io import CommandFailure, emit, read_input
from .options import Options, board, command, library_path, number, text

__all__ = ["add_commands", "script_argument", "MAX_SCRIPT"]

# The most bytes of a script taken from standard input (a script, not a stream).
MAX_SCRIPT = 64 << 20


def script_argument(value: str) -> ScriptValue:
    """A script argument: ``str:TEXT``, ``int:N``, ``hex:BYTES`` or ``bool:true|false`` as written;
    without a prefix ``true`` and ``false`` are bools, an integer is a number, anything else a str."""
    text(value)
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


def _script_result(value: ScriptValue) -> str:
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, bytes):
        return value.hex()
    return str(value)


def _lua(args: argparse.Namespace) -> int:
    with board(args) as b:
        script = b.lua()
        if args.script == "-":
            try:
                code = read_input("-", limit=MAX_SCRIPT).decode("utf-8")
            except UnicodeDecodeError as error:
                raise CommandFailure("the script on standard input is not UTF-8 text (byte %d)" % error.start) from None
            script.load(code, "stdin")
        else:
            script.load_file(args.script)
        if args.function is None:
            return 0
        results = script.call(args.function, *args.arguments)
    emit(args, "\n".join(_script_result(value) for value in results), list(results))
    return 0


def add_commands(commands: Any, options: Options) -> None:
    lua = command(commands, "lua", "run a Lua script on a board, and one of its functions", _lua,
                  [options.serial, options.design, options.json],
                  epilog="Arguments: an integer is a number, true and false are bools, anything else a string; "
                         "str:TEXT, int:N, bool:true|false and hex:BYTES say the kind. Results print one a line "
                         "(bytes in hex).")
    lua.add_argument("script", metavar="SCRIPT", type=library_path, help='the Lua file ("-" standard input)')
    lua.add_argument("function", metavar="FUNCTION", type=text, nargs="?", default=None,
                     help="a global function to call")
    lua.add_argument("arguments", metavar="ARGS", nargs="*", type=script_argument, help="its arguments")
