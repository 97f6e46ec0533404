"""Read a stream from the FPGA design into a buffer, without copying, while other threads run.

Run: python examples/read_pipe.py   (uses the first board the library sees)
"""
import os
import tempfile
import time

import hx


def configure(dev):
    """Loads a design; the simulated boards accept any file that starts with HXSIMBIT."""
    with tempfile.NamedTemporaryFile(suffix=".bit", delete=False) as f:
        f.write(b"HXSIMBIT" + bytes(1024))
    try:
        status = dev.ConfigureFPGA(f.name)
    finally:
        os.unlink(f.name)
    if status != hx.hxCDrovel.NoError:
        raise RuntimeError("configuration failed: " + hx.hxCDrovel.GetErrorString(status))


def main():
    with hx.hxCDrovel() as dev:
        if dev.OpenBySerial("") != hx.hxCDrovel.NoError:
            raise SystemExit("no board")
        configure(dev)
        data = bytearray(8 << 20)
        start = time.perf_counter()
        moved = dev.ReadFromPipeOut(0xA1, data)        # the design's counter source
        seconds = time.perf_counter() - start
        if moved < 0:
            raise RuntimeError(hx.hxCDrovel.GetErrorString(moved))
        words = memoryview(data).cast("I")
        print("read %d bytes in %.1f ms, first words %s" % (moved, seconds * 1e3, list(words[:4])))


if __name__ == "__main__":
    main()
