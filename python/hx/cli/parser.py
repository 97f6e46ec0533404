"""The parser of the command line ``hx``, each group of commands adding its own, and the running
of a command: exit codes, the failures it reports, closed and failing standard streams, Ctrl-C."""

import argparse
import sys
from typing import List, Optional, Sequence

from .._version import __version__
from ..compat import GetAPIVersionString
from ..face import Error
from . import boards, clock, completion, demo, doctor, endpoints, flash, lua, monitor, registers, serve, settings
from .io import CommandFailure, PartialTransfer, quiet_stdout, report, standard_streams
from .options import Options

__all__ = ["build_parser", "main"]

# The groups of commands, in the order the help lists them.
GROUPS = (boards, endpoints, registers, flash, clock, settings, monitor, lua, serve, doctor, completion, demo)


def build_parser() -> argparse.ArgumentParser:
    """The parser of the ``hx`` command line (each command's ``run`` is in its defaults)."""
    options = Options()
    top = argparse.ArgumentParser(
        prog="hx", description="Drive FPGA boards through the hxDrovel library (the simulated boards by default).",
        epilog="Exit codes: 0 success, 1 a failure of the board or the library (its message on standard error), "
               "2 a usage error, 130 Ctrl-C. Integers may be written in decimal or with 0x, 0o, 0b.",
        parents=[options.json])
    top.add_argument("--version", action="version", version="hx %s, library %s" % (__version__, GetAPIVersionString()))
    top.set_defaults(top=top)  # the whole parser, for the shell completion
    commands = top.add_subparsers(dest="command", metavar="COMMAND", title="commands")
    commands.required = True
    for group in GROUPS:
        group.add_commands(commands, options)
    return top


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Runs the command line with ``argv`` (``sys.argv[1:]`` by default); the exit code."""
    arguments: List[str] = list(sys.argv[1:] if argv is None else argv)
    with standard_streams():
        return _run(arguments)


def _parse(arguments: List[str]) -> argparse.Namespace:
    """The parsed arguments. --help, --version and usage errors exit as argparse makes them, after
    what they printed is flushed: a standard output that fails is then the command's failure."""
    try:
        return build_parser().parse_args(arguments)
    except SystemExit:
        sys.stdout.flush()
        raise


def _run(arguments: List[str]) -> int:
    args: Optional[argparse.Namespace] = None
    try:
        args = _parse(arguments)
        code = int(args.run(args))
        sys.stdout.flush()
        return code
    except KeyboardInterrupt:
        return 130
    except BrokenPipeError:  # the reader went away (hx list | head -1)
        quiet_stdout(sys.stdout)
        return 0
    except (Error, CommandFailure, PartialTransfer) as error:  # (hx.Error before the built-ins it derives from)
        report(str(error))
        return 1
    except OSError as error:  # a file the command reads or writes
        report(str(error))
        return 1
    except ValueError as error:  # an argument outside what the board takes
        if args is None:
            report(str(error))
            return 1
        args.parser.error(str(error))
        raise  # (error() exits)
    except MemoryError:
        report("out of memory")
        return 1
    except Exception as error:  # nothing above expected it: still one line, no traceback
        report("unexpected %s: %s" % (type(error).__name__, error))
        return 1
