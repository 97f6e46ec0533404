"""A 256 MiB acquisition into a numpy array, in pieces, without a copy.

The design's pipe-out 0xA1 streams 32-bit words counting up. Each ``read_pipe_into`` fills a view
of the one array in place (the library writes into the array's memory, with the interpreter lock
released), so the whole acquisition takes 256 MiB once and moves each byte once. The check after
it is numpy's: the words must count up without a gap.

Prints::

    read 268435456 bytes in 16 pieces of 16 MiB
    words 0 to 67108863, none missing
"""
from __future__ import annotations

import numpy as np
import numpy.typing as npt

import hx

TOTAL = 256 << 20           # bytes
PIECE = 16 << 20            # bytes a transfer


def acquire(board: hx.Board) -> npt.NDArray[np.uint32]:
    data = np.empty(TOTAL // 4, dtype=np.uint32)
    words = PIECE // 4
    for start in range(0, data.size, words):
        _ = board.read_pipe_into(0xA1, data[start:start + words])   # a view: filled in place
    return data


with hx.open() as board:
    board.configure(b"HXSIMBIT")
    data = acquire(board)
    print("read %d bytes in %d pieces of %d MiB" % (data.nbytes, TOTAL // PIECE, PIECE >> 20))
    unbroken = np.array_equal(data, np.arange(data.size, dtype=np.uint32))
    print("words %d to %d, %s" % (data[0], data[-1], "none missing" if unbroken else "some missing"))
