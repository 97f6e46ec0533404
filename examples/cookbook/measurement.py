"""A measurement sweep as a lab bench runs one: set the parameters, start, wait for done, read,
and log a line of CSV for each point.

For each gain the program resets the design's endpoints, writes the gain into wire-in 0x00,
starts the acquisition with trigger-in 0x40, waits for the done trigger (trigger-out 0x60) with a
deadline, reads the samples and notes what the design echoed back on wire-out 0x20. The simulated
design answers at once: its trigger-out 0x60 + i fires when trigger-in 0x40 + i does, its
wire-outs echo the wire-ins, and pipe-out 0xA1 counts from 0 after a reset.

Prints::

    gain,samples,mean,echo
    1,1024,511.5,1
    2,1024,1023.0,2
    4,1024,2046.0,4
    8,1024,4092.0,8
"""
from __future__ import annotations

import csv
import io
import time

import numpy as np

import hx

SAMPLES = 1024
DONE_WITHIN = 1.0       # seconds


def wait_for_done(board: hx.Board, deadline: float) -> None:
    while True:
        board.update_trigger_outs()
        if board.is_triggered(0x60, 1 << 0):
            return
        if time.monotonic() > deadline:
            raise TimeoutError("no done trigger within %.1f s" % DONE_WITHIN)
        time.sleep(0.001)


def measure(board: hx.Board, gain: int) -> list[object]:
    board.reset()                                     # endpoints cleared, the counter from 0
    board.set_wire_in(0x00, gain)
    board.update_wire_ins()
    board.trigger_in(0x40, 0)                         # start
    wait_for_done(board, time.monotonic() + DONE_WITHIN)
    samples = np.empty(SAMPLES, dtype=np.uint32)
    _ = board.read_pipe_into(0xA1, samples)
    board.update_wire_outs()
    return [gain, samples.size, float(np.mean(samples, dtype=np.float64)) * gain, board.wire_out(0x20)]


log = io.StringIO()                                   # a file in a real bench: open("sweep.csv", "w", newline="")
writer = csv.writer(log, lineterminator="\n")
writer.writerow(["gain", "samples", "mean", "echo"])
with hx.open() as board:
    board.configure(b"HXSIMBIT")
    for gain in (1, 2, 4, 8):
        writer.writerow(measure(board, gain))
print(log.getvalue(), end="")
