"""Handling failures: every one raises an ``hx.Error`` whose class says what went wrong.

Each class also derives from the built-in exception that fits, so a program may catch the
built-in (``ValueError``, ``OSError``, ``LookupError``, ...) where it does not care about boards.
``code`` is an ``hx.Status``, ``message`` the library's own text, ``operation`` what failed.

Prints::

    no such board; these are there: SIMA000001, SIMB000002
    no design: ReadFromPipeOut failed with FAILED (Failed (no FPGA design loaded))
    0xA0 has nothing queued yet: FIFOUnderflowError
    a length of 6 bytes: DataAlignmentError
    no data within 0.1 s: Timeout, and the board is still open: True
    not a wire-out: GetWireOutValue: wire-out endpoints are 0x20 to 0x3F, not 0x10 [-9]
    the board is closed: DeviceNotOpenError
"""
from __future__ import annotations

import hx


def main() -> None:
    try:
        _ = hx.open("SIMX999999")
    except hx.BoardNotFoundError as error:       # also a LookupError and a DeviceNotOpenError
        print("no such board; these are there:", ", ".join(error.serials))

    board = hx.open()
    try:
        _ = board.read_pipe(0xA1, 16)
    except hx.Error as error:
        print("no design: %s failed with %s (%s)" % (error.operation, error.code.name, error.message))

    board.configure(b"HXSIMBIT")
    try:
        _ = board.read_pipe(0xA0, 16)                # pipe-out 0xA0 gives back what pipe-in 0x80 took
    except OSError as error:                         # hx.FIFOUnderflowError is an OSError
        print("0xA0 has nothing queued yet:", type(error).__name__)

    try:
        _ = board.write_pipe(0x80, b"sixbyt")        # pipes move whole 32-bit words
    except ValueError as error:                      # hx.DataAlignmentError is a ValueError
        print("a length of 6 bytes:", type(error).__name__)

    board.timeout = 0.1                          # seconds; pipe-out 0xA2 is never filled
    try:
        _ = board.read_pipe(0xA2, 16)
    except hx.TimeoutError as error:             # also the built-in TimeoutError
        print("no data within %g s: %s, and the board is still open: %s" % (board.timeout or 0, error.name,
                                                                            board.is_open))

    try:
        _ = board.wire_out(0x10)
    except hx.InvalidEndpointError as error:
        print("not a wire-out:", error)

    board.close()
    try:
        board.update_wire_outs()
    except hx.DeviceNotOpenError as error:
        print("the board is closed:", type(error).__name__)


main()
