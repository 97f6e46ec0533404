"""A tour of the binding on the simulated boards: ``python -m hx demo``.

Every step prints what it does and what the board answered. It uses the PEP 8 face: failures
raise ``hx.Error`` subclasses with the library's own message, buffers are filled in place while
other Python threads run, and long work reports its progress.
"""

import argparse
import os
import sys
import tempfile
import time
from typing import Any, Callable, Optional, Sequence

from .. import face
from ..compat import GetAPIVersionString
from .io import progress_bar
from .options import Options, command

__all__ = ["main", "add_commands"]

MiB = 1 << 20
COUNTER_SOURCE, LOOPBACK_IN, LOOPBACK_OUT = 0xA1, 0x80, 0xA0
FIFO_SIZE = 16 * MiB


def say(text: str = "") -> None:
    print(text, flush=True)


class Transfer:
    """What a transfer loop measured: the bytes, the seconds spent in the transfer calls alone, and
    the seconds of the whole loop (the calls, checking the data and drawing the bar)."""

    def __init__(self, total: int, busy: float, elapsed: float) -> None:
        self.total, self.busy, self.elapsed = total, busy, elapsed

    def __str__(self) -> str:
        rate = "%.0f MiB/s" % (self.total / self.busy / MiB) if self.busy else "too fast to time"
        return "%s in the transfer calls (%.1f ms of them, in a loop of %.1f ms with the checks and the bar)" % (
            rate, self.busy * 1e3, self.elapsed * 1e3)


def transfer_loop(total: int, chunk: int, label: str, step: Callable[[int, int], float]) -> Transfer:
    """Runs step(offset, size) over total bytes in chunks; step returns the seconds its transfer
    calls took. The bar (on a terminal) shows how far the loop is, and no rate: the one rate the
    tour gives is the one it measured in the transfer calls."""
    bar = progress_bar(total, label, file=sys.stdout, rate=False)
    busy = 0.0
    started = time.perf_counter()
    try:
        for offset in range(0, total, chunk):
            size = min(chunk, total - offset)
            busy += step(offset, size)
            if bar is not None:
                bar.update(size)
    finally:
        if bar is not None:
            bar.close()
    return Transfer(total, busy, time.perf_counter() - started)


def boards() -> None:
    say("== The simulated boards ==")
    found = face.boards()
    say("library version %s; %d boards:" % (GetAPIVersionString(), len(found)))
    for info in found:
        say("  %s: %s (%s), %s at %s speed, clock chip %s" % (
            info.serial, info.model_name, info.model.name, info.interface.name, info.usb_speed.name,
            "22393" if info.has_pll22393 else "22150" if info.has_pll22150 else "none"))
    say()


def identity(board: face.Board) -> None:
    say("== Board A: identity ==")
    info = board.info
    say("serial %s, device ID %r, firmware %d.%d, model %s" % (
        board.serial, board.device_id, info.firmware_version[0], info.firmware_version[1], info.model_name))
    flash = info.system_flash
    say("system flash: %d sectors of %d bytes, user sectors %d to %d; reset profiles: %s" % (
        flash.sector_count, flash.sector_size, flash.min_user_sector, flash.max_user_sector,
        "yes" if info.has_reset_profiles else "no"))
    say()


def configure(board: face.Board) -> None:
    say("== FPGA configuration ==")
    with tempfile.NamedTemporaryFile(prefix="hxdemo-", suffix=".bit", delete=False) as f:
        f.write(b"HXSIMBIT" + os.urandom(1024))
        path = f.name
    try:
        say("design loaded before: %s" % board.info.design_loaded)
        board.configure(path)
        say("configure(%r): design loaded: %s" % (os.path.basename(path), board.info.design_loaded))
    finally:
        os.unlink(path)
    try:
        board.configure(path)
    except face.FileError as error:
        say("the same file once deleted raises %s: %s" % (type(error).__name__, error))
    say("the loaded design stays: %s" % board.info.design_loaded)
    say()


def wires_and_triggers(board: face.Board) -> None:
    say("== Wires and triggers ==")
    for i, value in enumerate([0x12345678, 0xCAFEF00D, 0xFFFFFFFF]):
        board.set_wire_in(i, value)
    board.set_wire_in(3, 0xABCD0000, mask=0xFFFF0000)  # only the masked bits change
    board.update_wire_ins()
    board.update_wire_outs()
    for i in range(4):
        say("  wire-in 0x%02X = 0x%08X  ->  wire-out 0x%02X = 0x%08X" % (
            i, board.wire_in(i), 0x20 + i, board.wire_out(0x20 + i)))
    board.trigger_in(0x40, 5)
    board.update_trigger_outs()
    say("  trigger-in 0x40 bit 5 -> trigger-out 0x60 = 0x%08X, is_triggered(0x60, 1 << 5) = %s" % (
        board.trigger_out(0x60), board.is_triggered(0x60, 1 << 5)))
    say()


def pipes(board: face.Board) -> None:
    say("== Pipes ==")
    total, chunk = 64 * MiB, 4 * MiB
    buffer = bytearray(chunk)
    mismatches = []

    def read_counter(offset: int, size: int) -> float:
        view = memoryview(buffer)[:size]
        start = time.perf_counter()
        board.read_pipe_into(COUNTER_SOURCE, view)  # fills the bytearray in place
        seconds = time.perf_counter() - start
        words = view.cast("I")
        first = offset // 4
        if words[0] != first or words[-1] != first + size // 4 - 1:
            mismatches.append(offset)
        elif offset == 0 and words.tolist() != list(range(size // 4)):
            mismatches.append(offset)
        return seconds

    measured = transfer_loop(total, chunk, "pipe-out 0xA1 (counter)", read_counter)
    say("read %d MiB of counter words from pipe-out 0xA1: %s; words checked: %s" % (
        total // MiB, measured, "all in order" if not mismatches else "MISMATCH at %s" % mismatches))

    data = os.urandom(16 * MiB)  # bytes: writes take read-only buffers
    back = bytearray(len(data))

    def loop(offset: int, size: int) -> float:
        start = time.perf_counter()
        board.write_pipe(LOOPBACK_IN, memoryview(data)[offset:offset + size])
        board.read_pipe_into(LOOPBACK_OUT, memoryview(back)[offset:offset + size])
        return time.perf_counter() - start

    measured = transfer_loop(len(data), 1 * MiB, "loopback 0x80 -> 0xA0", loop)
    say("looped %d MiB through pipe-in 0x80 and pipe-out 0xA0: %s; data %s" % (
        len(data) // MiB, measured, "identical" if back == data else "DIFFERENT"))
    for what, call in (("a write larger than the FIFO", lambda: board.write_pipe(LOOPBACK_IN, bytes(FIFO_SIZE + 4))),
                       ("a read from the empty FIFO", lambda: board.read_pipe(LOOPBACK_OUT, 4))):
        try:
            call()
        except face.Error as error:
            say("%s raises %s: %s" % (what, type(error).__name__, error))
    say()


def registers(board: face.Board) -> None:
    say("== Registers ==")
    written = {address: (address * 0x9E3779B1) & 0xFFFFFFFF for address in range(0x100, 0x110)}
    board.write_registers(written)
    read = board.read_registers(written)
    say("wrote 16 registers in one batch and read them back: %s; register 0x100 = 0x%08X" % (
        "identical" if read == list(written.values()) else "DIFFERENT", board.read_register(0x100)))
    try:
        board.read_register(0x400)
    except face.Error as error:
        say("reading register 0x400 (outside the design) raises %s: %s" % (type(error).__name__, error))
    say()


def flash(board: face.Board) -> None:
    say("== Flash ==")
    layout = board.info.system_flash
    sector = layout.min_user_sector
    address = sector * layout.sector_size
    board.flash_erase(sector)
    page = os.urandom(layout.page_size * 4)
    board.flash_write(address, page)
    back = board.flash_read(address, len(page) + layout.page_size)
    say("erased sector %d, wrote %d bytes, read back %d: written part %s, the rest erased (0xFF): %s" % (
        sector, len(page), len(back), "identical" if back[:len(page)] == page else "DIFFERENT",
        back[len(page):] == b"\xff" * layout.page_size))
    try:
        board.flash_erase(0)
    except face.Error as error:
        say("erasing sector 0 (not a user sector) raises %s: %s" % (type(error).__name__, error))
    say()


def clock(board: face.Board) -> None:
    say("== Clock synthesiser ==")
    chip = board.read_clock()
    assert isinstance(chip, face.Clock22393)
    say("22393, reference %.3f MHz" % chip.reference)
    for pll in chip.plls:
        say("  %r" % pll)
    chip.plls[0].set(50, 12)  # 48 MHz x 50 / 12 = 200 MHz
    output = chip.outputs[0]
    output.source = face.ClockSource22393.PLL0_0
    output.divider = 4
    output.enabled = True
    try:
        chip.outputs[1].divider = 200
    except ValueError as error:
        say("an out-of-range divider raises ValueError: %s" % error)
    board.write_clock(chip)
    for out in board.read_clock().outputs:
        say("  %r" % out)
    say()


def sensors_and_settings(board: face.Board) -> None:
    say("== Sensors and settings ==")
    for name, sensor in board.sensors().items():
        say("  %-7s %-12s %8.3f (%g to %g)" % (name, sensor.type.name, sensor.value, sensor.min, sensor.max))
    settings = board.settings
    settings["demo.runs"] = int(settings.get("demo.runs", 0)) + 1
    settings["demo.user"] = os.environ.get("USER", "someone")
    settings.save()
    say("settings saved to the board: %r" % dict(settings))
    say()


def hotplug() -> None:
    say("== Hot-plug ==")
    with face.watch(face.Realm.TEST) as watcher:
        face.emulate_connection("SIMD000042")
        face.emulate_connection("SIMD000042", connected=False)
        for event in watcher.events(timeout=1):
            say("  %s %s" % (event.serial, "connected" if event.connected else "removed"))
    say()


def main(argv: Optional[Sequence[str]] = None) -> int:
    started = time.perf_counter()
    boards()
    with face.open("SIMA000001") as board:  # closed when the block ends
        identity(board)
        configure(board)
        wires_and_triggers(board)
        pipes(board)
        registers(board)
        flash(board)
        clock(board)
        sensors_and_settings(board)
    hotplug()
    say("board closed: is_open -> %s. The tour took %.1f s." % (board.is_open, time.perf_counter() - started))
    return 0


def _demo(args: argparse.Namespace) -> int:
    return main([])


def add_commands(commands: Any, options: Options) -> None:
    command(commands, "demo", "a tour of the binding on the simulated boards", _demo, [])
