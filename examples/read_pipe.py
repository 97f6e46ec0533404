"""Read a stream from the FPGA design into a buffer, without copying, while other threads run.

Run: python examples/read_pipe.py   (uses the first board the library sees)

Prints::

    read 8388608 bytes in ... ms, first words [0, 1, 2, 3]
"""
import time

import hx


def main() -> None:
    with hx.open() as board:                       # the first board; closed when the block ends
        board.configure(b"HXSIMBIT" + bytes(1024))  # the simulated boards take any HXSIMBIT design
        data = bytearray(8 << 20)
        start = time.perf_counter()
        moved = board.read_pipe_into(0xA1, data)    # the design's counter source; raises on failure
        seconds = time.perf_counter() - start
        words = memoryview(data).cast("I")
        print("read %d bytes in %.1f ms, first words %s" % (moved, seconds * 1e3, list(words[:4])))


if __name__ == "__main__":
    main()
