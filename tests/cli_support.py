"""What the tests of the command line share: running ``hx`` in this process or in one of its own,
and a design file."""

import os
import struct
import subprocess
import sys

import pytest

from hx.__main__ import main

DESIGN = b"HXSIMBIT"
MiB = 1 << 20


def run(capsys, *argv):
    """Runs ``hx argv`` in this process: (exit code, standard output, standard error)."""
    try:
        code = main([str(a) for a in argv])
    except SystemExit as stop:
        code = stop.code
    out, err = capsys.readouterr()
    return code, out, err


def hx_process(*argv, **options):
    """``python -m hx argv`` in a process of its own (its own simulated world)."""
    return subprocess.run([sys.executable, "-m", "hx"] + [os.fsencode(a) if isinstance(a, str) else
                                                          a if isinstance(a, bytes) else str(a) for a in argv],
                          capture_output=True, timeout=120, **options)


def counter_words(first, count):
    return struct.pack("<%dI" % count, *range(first, first + count))


@pytest.fixture
def design(tmp_path):
    path = tmp_path / "design.bit"
    path.write_bytes(DESIGN + os.urandom(64))
    return path


@pytest.fixture
def configured(capsys, design):
    """Board A with a design loaded (the state stays in this process's simulated world)."""
    assert run(capsys, "configure", "SIMA000001", design)[0] == 0
    return "SIMA000001"
