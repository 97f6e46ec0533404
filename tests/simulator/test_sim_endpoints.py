"""The endpoints of the simulated design: wires and triggers, pipes (FIFO order and limits, the counter
source, lengths and block sizes), registers and the I2C EEPROM."""
import ctypes

import pytest

from simctl import RegisterEntry
from simlib import (BITSTREAM, FIFO_CAPACITY, NO_ERROR, FAILED, INVALID_ENDPOINT, INVALID_BLOCK_SIZE,
                    I2C_NACK, FIFO_UNDERFLOW, FIFO_OVERFLOW, ALIGNMENT, INVALID_PARAMETER, read_pipe,
                    write_pipe, counter_words)


# ---- wires and triggers -----------------------------------------------------------------------

def test_wires_loop_back_through_the_design(lib, dev):
    slot = ctypes.c_uint32(0xDEAD)
    assert lib.hxDrovel_SetWireInValue(dev, 0x03, 0xFFFF00FF, 0xFFFFFFFF) == NO_ERROR
    assert lib.hxDrovel_SetWireInValue(dev, 0x03, 0x00001234, 0x0000FF0F) == NO_ERROR
    assert lib.hxDrovel_GetWireInValue(dev, 0x03, ctypes.byref(slot)) == NO_ERROR and slot.value == 0xFFFF12F4
    lib.hxDrovel_UpdateWireOuts(dev)
    assert lib.hxDrovel_GetWireOutValue(dev, 0x23) == 0  # not sent yet
    lib.hxDrovel_UpdateWireIns(dev)
    assert lib.hxDrovel_GetWireOutValue(dev, 0x23) == 0  # not latched yet
    lib.hxDrovel_UpdateWireOuts(dev)
    assert lib.hxDrovel_GetWireOutValue(dev, 0x23) == 0xFFFF12F4
    assert write_pipe(lib, dev, 0x81, bytes(4096)) == 4096
    lib.hxDrovel_UpdateWireOuts(dev)
    assert lib.hxDrovel_GetWireOutValue(dev, 0x3F) == 4096


@pytest.mark.parametrize("call, expected", [
    (lambda L, d: L.hxDrovel_SetWireInValue(d, 0x20, 1, 1), INVALID_ENDPOINT),
    (lambda L, d: L.hxDrovel_GetWireInValue(d, -1, ctypes.byref(ctypes.c_uint32())), INVALID_ENDPOINT),
    (lambda L, d: L.hxDrovel_GetWireOutValue(d, 0x1F), 0),
    (lambda L, d: L.hxDrovel_ActivateTriggerIn(d, 0x60, 0), INVALID_ENDPOINT),
    (lambda L, d: L.hxDrovel_ActivateTriggerIn(d, 0x40, 32), INVALID_PARAMETER),
    (lambda L, d: L.hxDrovel_IsTriggered(d, 0x40, 1), 0),
    (lambda L, d: L.hxDrovel_GetTriggerOutVector(d, 0x80), 0),
])
def test_endpoint_ranges(lib, dev, call, expected):
    assert call(lib, dev) == expected


def test_triggers_latch_and_clear(lib, dev):
    lib.hxDrovel_ActivateTriggerIn(dev, 0x45, 0)
    lib.hxDrovel_ActivateTriggerIn(dev, 0x45, 31)
    assert lib.hxDrovel_IsTriggered(dev, 0x65, 0xFFFFFFFF) == 0  # not latched yet
    lib.hxDrovel_UpdateTriggerOuts(dev)
    assert lib.hxDrovel_GetTriggerOutVector(dev, 0x65) == 0x80000001
    assert [lib.hxDrovel_IsTriggered(dev, 0x65, m) for m in (1, 2, 0x80000000)] == [1, 0, 1]
    assert lib.hxDrovel_GetTriggerOutVector(dev, 0x64) == 0
    lib.hxDrovel_UpdateTriggerOuts(dev)
    assert lib.hxDrovel_GetTriggerOutVector(dev, 0x65) == 0


# ---- pipes ------------------------------------------------------------------------------------

def test_fifo_keeps_order_across_the_ring_end(lib, dev):
    chunk = 4 << 20
    data = [bytes([i]) * chunk for i in range(5)]
    assert write_pipe(lib, dev, 0x80, b"".join(data[:3])) == 3 * chunk
    assert read_pipe(lib, dev, 0xA0, 2 * chunk) == (2 * chunk, data[0] + data[1])
    assert write_pipe(lib, dev, 0x80, data[3] + data[4]) == 2 * chunk  # wraps around the ring
    r, out = read_pipe(lib, dev, 0xA0, 3 * chunk)
    assert r == 3 * chunk and out == data[2] + data[3] + data[4]
    assert lib.hxDrovel_GetLastTransferLength(dev) == 3 * chunk


def test_fifo_overflow_and_underflow_move_nothing(lib, dev):
    assert write_pipe(lib, dev, 0x80, bytes(FIFO_CAPACITY - 8)) == FIFO_CAPACITY - 8
    assert write_pipe(lib, dev, 0x80, b"12345678abcd") == FIFO_OVERFLOW
    assert lib.hxDrovel_GetLastTransferLength(dev) == 0
    assert write_pipe(lib, dev, 0x80, b"12345678") == 8  # exactly full
    assert read_pipe(lib, dev, 0xA0, FIFO_CAPACITY + 4)[0] == FIFO_UNDERFLOW
    r, out = read_pipe(lib, dev, 0xA0, FIFO_CAPACITY)
    assert r == FIFO_CAPACITY and out[-8:] == b"12345678"
    assert read_pipe(lib, dev, 0xA0, 4) == (FIFO_UNDERFLOW, bytes(4))


def test_counter_source_continues_across_reads_and_restarts(lib, dev):
    assert read_pipe(lib, dev, 0xA1, 8) == (8, counter_words(0, 2))
    assert read_pipe(lib, dev, 0xA1, 4 * 67, block=None) == (4 * 67, counter_words(2, 67))
    assert read_pipe(lib, dev, 0xA1, 64, block=16) == (64, counter_words(69, 16))
    lib.hxDrovel_ResetFPGA(dev)
    assert read_pipe(lib, dev, 0xA1, 4) == (4, counter_words(0, 1))
    assert lib.hxDrovel_IsDrovelEnabled(dev) == 1


def test_counter_fills_unaligned_buffers(lib, dev):
    raw = ctypes.create_string_buffer(4 * 40 + 1)
    at = ctypes.cast(ctypes.addressof(raw) + 1, ctypes.c_void_p)
    assert lib.hxDrovel_ReadFromPipeOut(dev, 0xA1, 160, at) == 160
    assert raw.raw[1:161] == counter_words(0, 40)


@pytest.mark.parametrize("length, block, expected", [
    (0, None, 0), (6, None, ALIGNMENT), (-4, None, INVALID_PARAMETER),
    (64, 16, 64), (16384, 16384, 16384), (32, 8, INVALID_BLOCK_SIZE), (65536, 32768, INVALID_BLOCK_SIZE),
    (48, 24, INVALID_BLOCK_SIZE), (64, 0, INVALID_BLOCK_SIZE), (48, 32, INVALID_BLOCK_SIZE), (18, 16, ALIGNMENT),
])
def test_transfer_lengths_and_block_sizes(lib, dev, length, block, expected):
    data = bytearray(range(256)) * 64
    if length >= 0:
        assert write_pipe(lib, dev, 0x80, data[:length], block) == expected
        assert read_pipe(lib, dev, 0xA0, length, block)[0] == expected
        if expected > 0:
            assert read_pipe(lib, dev, 0xA0, 4)[0] == FIFO_UNDERFLOW
    else:
        assert lib.hxDrovel_WriteToPipeIn(dev, 0x80, length, None) == expected


@pytest.mark.parametrize("write_ep, read_ep", [(0xA0, 0x80), (0x82, 0xA3), (0x7F, 0x00)])
def test_pipe_endpoints(lib, dev, write_ep, read_ep):
    assert write_pipe(lib, dev, write_ep, bytes(4)) == INVALID_ENDPOINT
    assert read_pipe(lib, dev, read_ep, 4)[0] == INVALID_ENDPOINT


# ---- registers and I2C ------------------------------------------------------------------------

def entries(*pairs):
    arr = (RegisterEntry * len(pairs))(*[RegisterEntry(a, d) for a, d in pairs])
    return arr


def test_registers_and_batches(lib, dev):
    value = ctypes.c_uint32()
    assert lib.hxDrovel_WriteRegister(dev, 0x3FF, 0xFFFFFFFF) == NO_ERROR
    assert lib.hxDrovel_ReadRegister(dev, 0x3FF, ctypes.byref(value)) == NO_ERROR and value.value == 0xFFFFFFFF
    assert lib.hxDrovel_ReadRegister(dev, 0x400, ctypes.byref(value)) == FAILED
    assert lib.hxDrovel_WriteRegister(dev, 0x400, 1) == FAILED
    batch = entries((1, 11), (2, 22), (0x400, 33), (3, 44))
    assert lib.hxDrovel_WriteRegisters(dev, 4, batch) == FAILED  # stops at the bad entry
    back = entries((1, 0), (2, 0), (3, 7), (0x1000, 9))
    assert lib.hxDrovel_ReadRegisters(dev, 4, back) == FAILED
    assert [(e.address, e.data) for e in back] == [(1, 11), (2, 22), (3, 0), (0x1000, 9)]
    assert lib.hxDrovel_ReadRegisters(dev, 0, None) == NO_ERROR
    assert lib.hxDrovel_ReadRegisters(dev, 1, None) == INVALID_PARAMETER
    lib.hxDrovel_ConfigureFPGAFromMemory(dev, BITSTREAM, len(BITSTREAM))
    assert lib.hxDrovel_ReadRegister(dev, 1, ctypes.byref(value)) == NO_ERROR and value.value == 0


def test_i2c_eeprom(lib, open_device):
    d = open_device()  # the EEPROM needs no design
    assert lib.hxDrovel_WriteI2C(d, 0x50, 4, b"\xfe\x01\x02\x03") == NO_ERROR  # wraps after 0xFF
    out = ctypes.create_string_buffer(4)
    assert lib.hxDrovel_ReadI2C(d, 0x50, 4, out) == NO_ERROR and out.raw == b"\x01\x02\x03\xff"
    assert lib.hxDrovel_WriteI2C(d, 0x50, 1, b"\x00") == NO_ERROR  # sets the offset only
    assert lib.hxDrovel_ReadI2C(d, 0x50, 2, out) == NO_ERROR and out.raw[:2] == b"\x03\xff"
    assert lib.hxDrovel_ReadI2C(d, 0x51, 4, out) == I2C_NACK
    assert lib.hxDrovel_WriteI2C(d, 0x50, 0, b"") == INVALID_PARAMETER
    assert lib.hxDrovel_ReadI2C(d, 0x50, 0, out) == INVALID_PARAMETER
