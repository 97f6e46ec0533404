"""The parser of the command line ``hx``, each group of commands adding its own, and the running
of a command: exit codes, the failures it reports, a closed standard output, Ctrl-C."""

import argparse
import os
import sys
from typing import List, Optional, Sequence

from .._version import __version__
from ..compat import GetAPIVersionString
from ..face import Error
from . import boards, demo, endpoints, flash, lua, monitor, serve, settings
from .io import CommandFailure, PartialTransfer
from .options import Options

__all__ = ["build_parser", "main"]

# The groups of commands, in the order the help lists them.
GROUPS = (boards, endpoints, flash, settings, monitor, lua, demo, serve)


def build_parser() -> argparse.ArgumentParser:
    """The parser of the ``hx`` command line (each command's ``run`` is in its defaults)."""
    top = argparse.ArgumentParser(
        prog="hx", description="Drive FPGA boards through the hxDrovel library (the simulated boards by default).",
        epilog="Exit codes: 0 success, 1 a failure of the board or the library (its message on standard error), "
               "2 a usage error. Integers may be written in decimal or with 0x, 0o, 0b.")
    top.add_argument("--version", action="version", version="hx %s, library %s" % (__version__, GetAPIVersionString()))
    commands = top.add_subparsers(dest="command", metavar="COMMAND", title="commands")
    commands.required = True
    options = Options()
    for group in GROUPS:
        group.add_commands(commands, options)
    return top


# --- running ----------------------------------------------------------------------------------
def _quiet_stdout() -> None:
    """Standard output's reader went away: what is left to flush goes nowhere."""
    try:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        os.close(devnull)
    except (OSError, ValueError, AttributeError):  # a stand-in without a descriptor
        pass


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Runs the command line with ``argv`` (``sys.argv[1:]`` by default); the exit code."""
    arguments: List[str] = list(sys.argv[1:] if argv is None else argv)
    try:
        parser = build_parser()
        args = parser.parse_args(arguments)
        try:
            code = int(args.run(args))
        except PartialTransfer as partial:
            print("hx: %s" % partial.error, file=sys.stderr)
            if partial.done:
                print("hx: %d of %d bytes had moved when it failed" % (partial.done, partial.total), file=sys.stderr)
            return 1
        except (Error, CommandFailure) as error:
            print("hx: %s" % error, file=sys.stderr)
            return 1
        except BrokenPipeError:
            raise
        except OSError as error:  # a file the command reads or writes
            print("hx: %s" % error, file=sys.stderr)
            return 1
        except ValueError as error:  # an argument outside what the board takes
            args.parser.error(str(error))
        sys.stdout.flush()
        return code
    except KeyboardInterrupt:
        return 130
    except BrokenPipeError:  # the reader went away (hx list | head -1)
        _quiet_stdout()
        return 0
