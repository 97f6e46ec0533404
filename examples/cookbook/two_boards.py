"""Two boards on two threads, each streaming from its own board at the same time.

The transfers release the interpreter lock, so the threads' reads overlap in the library. Each
thread opens and closes its own board; the main thread waits for both with a time limit and
reports what each moved (or the error it met).

Prints::

    SIMA000001: 64 MiB in 16 pieces, the counter unbroken
    SIMB000002: 64 MiB in 16 pieces, the counter unbroken
"""
from __future__ import annotations

import threading
import numpy as np

import hx

PIECE = 4 << 20
PIECES = 16


def stream(serial: str, results: dict[str, str]) -> None:
    try:
        with hx.open(serial) as board:
            board.configure(b"HXSIMBIT")
            words = np.empty(PIECE // 4, dtype=np.uint32)
            expected = 0
            for _ in range(PIECES):
                _ = board.read_pipe_into(0xA1, words)
                if not np.array_equal(words, np.arange(expected, expected + words.size, dtype=np.uint32)):
                    raise ValueError("the counter jumped near word %d" % expected)
                expected += words.size
            results[serial] = "%d MiB in %d pieces, the counter unbroken" % (PIECE * PIECES >> 20, PIECES)
    except (hx.Error, ValueError) as error:
        results[serial] = "failed: %s" % error


results: dict[str, str] = {}
threads = [threading.Thread(target=stream, args=(info.serial, results)) for info in hx.boards()]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join(timeout=60)
    if thread.is_alive():
        raise SystemExit("a board did not finish in 60 s")
for serial in sorted(results):
    print("%s: %s" % (serial, results[serial]))
