"""Timeouts of the simulated boards: pipe-out 0xA2 is a source the design never fills, so a read of
it waits for the device object's timeout, and a close, a reset or the board's removal ends the
wait early, without holding up any other call."""
import ctypes
import threading
import time

import pytest

from simlib import (SERIAL_A, SERIAL_B, NO_ERROR, TIMEOUT, DEVICE_NOT_OPEN, BITSTREAM, cbuf, read_pipe,
                    write_pipe)

SILENT = 0xA2
LONG = 60000  # ms: longer than any test may take, so only an early end makes it pass


class Reader(threading.Thread):
    """Reads `length` bytes of pipe-out 0xA2 on its own thread (ctypes releases the interpreter
    lock for the call); `result`, `data` and `seconds` once it ends."""

    def __init__(self, lib, d, length=16, block=None):
        super().__init__(daemon=True)
        self.lib, self.d, self.length, self.block = lib, d, length, block
        self.result = None

    def run(self):
        began = time.monotonic()
        self.result, self.data = read_with_sentinel(self.lib, self.d, self.length, self.block)
        self.seconds = time.monotonic() - began


def read_with_sentinel(lib, d, length, block=None):
    out = bytearray(b"\x5a" * length)
    if block is None:
        r = lib.hxDrovel_ReadFromPipeOut(d, SILENT, length, cbuf(out))
    else:
        r = lib.hxDrovel_ReadFromBlockPipeOut(d, SILENT, block, length, cbuf(out))
    return r, bytes(out)


def until(condition, seconds=10.0):
    """Waits until condition() holds; fails the test when it does not within `seconds`."""
    deadline = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < deadline, "condition not reached"
        threading.Event().wait(0.001)


def waiting(sim, calls=1, fn="hxDrovel_ReadFromPipeOut"):
    """Waits until the reader has made its call."""
    until(lambda: sim.call_count(fn) >= calls)


def ended_by(reader, trigger, seconds=10.0):
    """Runs trigger() until the reader ends (a trigger that comes before the reader's wait began
    is repeated), within `seconds`."""
    deadline = time.monotonic() + seconds
    while reader.is_alive():
        assert time.monotonic() < deadline, "the wait did not end"
        trigger()
        reader.join(0.05)


@pytest.mark.parametrize("block", [None, 16])
def test_a_read_of_the_silent_pipe_waits_for_the_timeout_and_moves_nothing(lib, dev, block):
    lib.hxDrovel_SetTimeout(dev, 50)
    began = time.monotonic()
    assert read_with_sentinel(lib, dev, 64, block) == (TIMEOUT, b"\x5a" * 64)
    assert time.monotonic() - began >= 0.05
    assert lib.hxDrovel_GetLastTransferLength(dev) == 0
    message = lib.hxDrovel_GetLastErrorMessage(dev)
    op = b"ReadFromPipeOut" if block is None else b"ReadFromBlockPipeOut"
    assert message == op + b": Timeout (pipe-out 0xA2 gave no data within 50 ms)"


def test_the_rules_of_a_transfer_come_before_the_wait(lib, dev, open_device):
    lib.hxDrovel_SetTimeout(dev, LONG)
    assert read_with_sentinel(lib, dev, 6)[0] == -18          # alignment
    assert read_with_sentinel(lib, dev, 64, block=24)[0] == -10  # block size
    assert read_with_sentinel(lib, dev, 0) == (0, b"")        # nothing to wait for
    assert write_pipe(lib, dev, SILENT, bytes(4)) == -9       # a pipe-out
    no_design = open_device(SERIAL_B)
    lib.hxDrovel_SetTimeout(no_design, LONG)
    assert read_with_sentinel(lib, no_design, 4)[0] == -1     # no design loaded


@pytest.mark.parametrize("timeout, limit", [(None, b"10000 ms"), (0, b"no time limit"), (-1, b"no time limit"),
                                            (LONG, b"60000 ms")])
def test_a_close_from_another_thread_ends_the_wait(sim, lib, dev, timeout, limit):
    if timeout is not None:
        lib.hxDrovel_SetTimeout(dev, timeout)
    reader = Reader(lib, dev)
    reader.start()
    waiting(sim)
    ended_by(reader, lambda: lib.hxDrovel_Close(dev))
    assert (reader.result, reader.data) == (DEVICE_NOT_OPEN, b"\x5a" * 16)
    assert lib.hxDrovel_GetLastErrorMessage(dev) == (
        b"ReadFromPipeOut: Device not open (the board was closed, reset or removed while waiting for pipe-out "
        b"0xA2 (" + limit + b"))")


def reopen_on_b(lib, d):
    assert lib.hxDrovel_OpenBySerial(d, SERIAL_B) == NO_ERROR


@pytest.mark.parametrize("how", ["reset", "reopen", "removal"])
def test_a_reset_a_reopen_or_the_boards_removal_ends_the_wait(sim, lib, open_device, how):
    if how == "removal":
        assert lib.hxDrovelManager_EmulateTestDeviceConnection(b"SIMT000009", 1) == NO_ERROR
        d = open_device(b"SIMT000009", design=True)
        trigger = lambda: lib.hxDrovelManager_EmulateTestDeviceConnection(b"SIMT000009", 0)  # noqa: E731
    else:
        d = open_device(design=True)
        trigger = sim.reset if how == "reset" else lambda: reopen_on_b(lib, d)
    lib.hxDrovel_SetTimeout(d, LONG)
    reader = Reader(lib, d, block=None if how == "reset" else 16)
    reader.start()
    waiting(sim, fn="hxDrovel_ReadFromPipeOut" if how == "reset" else "hxDrovel_ReadFromBlockPipeOut")
    ended_by(reader, trigger)
    assert reader.result == DEVICE_NOT_OPEN and reader.seconds < LONG / 1000


def test_a_wait_holds_up_no_other_call(sim, lib, dev, open_device):
    lib.hxDrovel_SetTimeout(dev, 0)
    reader = Reader(lib, dev)
    reader.start()
    waiting(sim)
    done = []

    def others():
        same_board, other_board = open_device(SERIAL_A), open_device(SERIAL_B, design=True)
        assert write_pipe(lib, same_board, 0x80, b"abcd") == 4
        assert read_pipe(lib, same_board, 0xA0, 4) == (4, b"abcd")
        assert lib.hxDrovel_ConfigureFPGAFromMemory(same_board, BITSTREAM, len(BITSTREAM)) == NO_ERROR
        assert read_pipe(lib, other_board, 0xA1, 8)[0] == 8
        assert lib.hxDrovel_SetWireInValue(dev, 1, 5, 0xFFFFFFFF) == NO_ERROR  # the waiting object itself
        assert lib.hxDrovel_GetDeviceCount(dev) == 2
        done.append(True)

    worker = threading.Thread(target=others, daemon=True)
    worker.start()
    worker.join(10)
    assert done == [True] and reader.is_alive()
    ended_by(reader, lambda: lib.hxDrovel_Close(dev))
    assert reader.result == DEVICE_NOT_OPEN


def test_the_binding_releases_the_interpreter_lock_while_a_read_waits(sim):
    """A read through _hx waits without the interpreter lock: this thread closes the board while
    it waits. (With the lock held, nothing here would run until the read timed out.)"""
    import hx

    device = hx.hxCDrovel()
    assert device.OpenBySerial(SERIAL_A.decode()) == 0 and device.ConfigureFPGAFromMemory(BITSTREAM) == 0
    device.SetTimeout(30)
    assert device.ReadFromPipeOut(SILENT, bytearray(4)) == hx.hxCDrovel.Timeout
    device.SetTimeout(20000)
    got = []
    reader = threading.Thread(target=lambda: got.append(device.ReadFromPipeOut(SILENT, bytearray(4))), daemon=True)
    reader.start()
    waiting(sim, calls=2)
    ended_by(reader, device.Close)
    assert got == [hx.hxCDrovel.DeviceNotOpen]


def test_the_face_raises_its_timeout_error(sim):
    import hx

    device = hx.hxCDrovel()
    assert device.OpenBySerial(SERIAL_A.decode()) == 0
    board = hx.Board(device)
    board.configure(b"HXSIMBIT")
    device.SetTimeout(20)
    with pytest.raises(hx.TimeoutError, match="pipe-out 0xA2 gave no data within 20 ms"):
        board.read_pipe(SILENT, 8)
