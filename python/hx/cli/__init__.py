"""The command line ``hx`` (also ``python -m hx``), built on the PEP 8 face, and the demo.

Exit codes: 0 success, 1 a failure of the board or the library (its message on standard error,
no traceback), 2 a usage error, 130 Ctrl-C. A closed standard output (``hx monitor | head -1``)
ends the command quietly. ``--json`` prints what a command found as JSON for scripts; commands
that print as things happen (``monitor``, ``sensors --watch``) print one JSON document a line.
Long transfers and flash operations show a progress bar on standard error while standard output
is a terminal.

Its modules: ``io`` (output, files and progress bars), ``options`` (what the parser's commands
share), one module per group of commands (``boards``, ``endpoints``, ``flash``, ``settings``,
``monitor``, ``lua``, ``demo``), and ``parser`` (the parser and the running of a command).
"""

from .parser import build_parser, main

__all__ = ["build_parser", "main"]
