"""A flash update with verify: erase the sectors an image needs, write it, read it back.

Flash is written in whole pages, and only erased flash takes new bits, so the image is padded to a
page and the sectors it spans are erased first. ``progress(done, total)`` follows each step; the
read-back is compared with the image before the update counts as done.

Prints::

    image of 100000 bytes at 0x1000000: sectors 256 to 257
    erase: 2 of 2 sectors
    write: 100096 of 100096 bytes
    verified 100000 bytes
"""
from __future__ import annotations

import os
import tempfile

import hx


def update(board: hx.Board, image: bytes) -> None:
    layout = board.info.system_flash
    first = layout.min_user_sector
    address = first * layout.sector_size
    padded = image + b"\xff" * (-len(image) % layout.page_size)
    sectors = -(-len(padded) // layout.sector_size)
    print("image of %d bytes at 0x%X: sectors %d to %d" % (len(image), address, first, first + sectors - 1))

    def report(step: str, unit: str) -> "hx.Progress":
        def progress(done: int, total: int) -> None:
            if done == total:
                print("%s: %d of %d %s" % (step, done, total, unit))
        return progress

    board.flash_erase(first, sectors, progress=report("erase", "sectors"))
    board.flash_write(address, padded, progress=report("write", "bytes"))
    back = board.flash_read(address, len(image))
    if bytes(back) != image:
        raise SystemExit("verify failed at byte %d" % next(n for n in range(len(image)) if back[n] != image[n]))
    print("verified %d bytes" % len(image))


with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "firmware.bin")
    with open(path, "wb") as output:
        _ = output.write(bytes(range(256)) * 390 + bytes(160))   # 100000 bytes
    with open(path, "rb") as data:
        image = data.read()
    with hx.open() as board:
        update(board, image)
