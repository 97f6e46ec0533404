"""Command line: ``python -m hx demo`` runs the demonstration on the simulated boards."""

import sys


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if not argv or argv[0] in ("-h", "--help"):
        print("usage: python -m hx demo")
        return 0
    if argv[0] == "demo":
        from . import demo

        return demo.main(argv[1:])
    print("unknown command: %s" % argv[0], file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
