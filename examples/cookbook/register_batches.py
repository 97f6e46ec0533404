"""Register batches: a configuration written in one call, read back into a numpy array.

A batch moves many registers in one library call. ``write_registers`` takes a mapping (or
(address, value) pairs, in order); ``read_registers_into`` fills a numpy array of ``uint32``
without building a list. A batch stops at its first bad address and says which entry it was.

Prints::

    wrote 64 registers in one batch
    read back: the same 64 values
    refused: WriteRegisters: Failed (entry 2: registers are 0x000 to 0x3FF) [-1]
"""
from __future__ import annotations

import numpy as np

import hx

BASE = 0x100
CONFIGURATION = {BASE + n: (n * 0x01010101) & 0xFFFFFFFF for n in range(64)}

with hx.open() as board:
    board.configure(b"HXSIMBIT")
    board.write_registers(CONFIGURATION)
    print("wrote %d registers in one batch" % len(CONFIGURATION))

    values = np.zeros(len(CONFIGURATION), dtype=np.uint32)
    _ = board.read_registers_into(list(CONFIGURATION), values)
    same = np.array_equal(values, np.array(list(CONFIGURATION.values()), dtype=np.uint32))
    print("read back:", "the same %d values" % values.size if same else "a difference")

    try:
        board.write_registers([(0x10, 1), (0x11, 2), (0x400, 3)])    # the third is no register
    except hx.FailedError as error:
        print("refused:", error)
