"""``python -m hx``: the command line ``hx`` (see ``hx --help``)."""

import sys

from .cli import build_parser, main

__all__ = ["build_parser", "main"]

if __name__ == "__main__":
    sys.exit(main())
