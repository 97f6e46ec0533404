"""Endpoint transfers of the device object: wires, triggers, pipes, block pipes, registers, I2C
and transfer settings; what each passes to the library and how its result comes back, the
buffer rules, and the simulated design's behaviour end to end."""

import array
import re
import threading


import pytest

import _hx
import hx
from hx import hxCDrovel
from helpers import join_all

pytestmark = pytest.mark.usefixtures("collect_garbage")

SERIAL_A, SERIAL_B = "SIMA000001", "SIMB000002"
BITSTREAM = b"HXSIMBIT design"
FIFO = 16 << 20
D = object()  # stands for the open device in the tables


def opened(serial=SERIAL_A, design=True):
    d = hxCDrovel()
    assert d.OpenBySerial(serial) == 0
    if design:
        assert d.ConfigureFPGAFromMemory(BITSTREAM) == 0
    return d


def call(name, args, device):
    return getattr(_hx, name)(*[device if a is D else a for a in args])


def counter_words(first, count):
    return array.array("I", range(first, first + count)).tobytes()


# --- what each function passes to the library -------------------------------------------------

CALLS = [
    # (flat function, arguments, library function, its call text)
    ("hxCDrovel_UpdateWireIns", (D,), "hxDrovel_UpdateWireIns", "ptr"),
    ("hxCDrovel_GetWireInValue", (D, 3), "hxDrovel_GetWireInValue", "ptr,3,ptr"),
    ("hxCDrovel_SetWireInValue", (D, 1, 5), "hxDrovel_SetWireInValue", "ptr,1,5,4294967295"),
    ("hxCDrovel_SetWireInValue", (D, 1, 5, 0), "hxDrovel_SetWireInValue", "ptr,1,5,0"),
    ("hxCDrovel_SetWireInValue", (D, -1, 4294967295, 2), "hxDrovel_SetWireInValue", "ptr,-1,4294967295,2"),
    ("hxCDrovel_UpdateWireOuts", (D,), "hxDrovel_UpdateWireOuts", "ptr"),
    ("hxCDrovel_GetWireOutValue", (D, 0x21), "hxDrovel_GetWireOutValue", "ptr,33"),
    ("hxCDrovel_ActivateTriggerIn", (D, 0x41, 31), "hxDrovel_ActivateTriggerIn", "ptr,65,31"),
    ("hxCDrovel_UpdateTriggerOuts", (D,), "hxDrovel_UpdateTriggerOuts", "ptr"),
    ("hxCDrovel_IsTriggered", (D, 0x60, 0x80000000), "hxDrovel_IsTriggered", "ptr,96,2147483648"),
    ("hxCDrovel_GetTriggerOutVector", (D, 0x7F), "hxDrovel_GetTriggerOutVector", "ptr,127"),
    ("hxCDrovel_WriteToPipeIn", (D, 0x80, bytearray(12)), "hxDrovel_WriteToPipeIn", "ptr,128,12,ptr"),
    ("hxCDrovel_WriteToPipeIn", (D, 0x80, bytearray()), "hxDrovel_WriteToPipeIn", "ptr,128,0,ptr"),
    ("hxCDrovel_ReadFromPipeOut", (D, 0xA1, bytearray(8)), "hxDrovel_ReadFromPipeOut", "ptr,161,8,ptr"),
    ("hxCDrovel_WriteToBlockPipeIn", (D, 0x80, 16, bytearray(32)), "hxDrovel_WriteToBlockPipeIn", "ptr,128,16,32,ptr"),
    ("hxCDrovel_ReadFromBlockPipeOut", (D, 0xA1, 0, bytearray(32)), "hxDrovel_ReadFromBlockPipeOut", "ptr,161,0,32,ptr"),
    ("hxCDrovel_GetLastTransferLength", (D,), "hxDrovel_GetLastTransferLength", "ptr"),
    ("hxCDrovel_ReadRegister", (D, 0x3FF), "hxDrovel_ReadRegister", "ptr,1023,ptr"),
    ("hxCDrovel_WriteRegister", (D, 4294967295, 7), "hxDrovel_WriteRegister", "ptr,4294967295,7"),
    ("hxCDrovel_ReadI2C", (D, 0x50, bytearray(3)), "hxDrovel_ReadI2C", "ptr,80,3,ptr"),
    ("hxCDrovel_WriteI2C", (D, -1, bytearray(2)), "hxDrovel_WriteI2C", "ptr,-1,2,ptr"),
    ("hxCDrovel_EnableAsynchronousTransfers", (D, True), "hxDrovel_EnableAsynchronousTransfers", "ptr,1"),
    ("hxCDrovel_EnableAsynchronousTransfers", (D, False), "hxDrovel_EnableAsynchronousTransfers", "ptr,0"),
    ("hxCDrovel_SetBTPipePollingInterval", (D, -5), "hxDrovel_SetBTPipePollingInterval", "ptr,-5"),
    ("hxCDrovel_IsHighSpeed", (D,), "hxDrovel_IsHighSpeed", "ptr"),
    ("hxCDrovel_IsDrovelEnabled", (D,), "hxDrovel_IsDrovelEnabled", "ptr"),
    ("hxCDrovel_IsDrovel3Supported", (D,), "hxDrovel_IsDrovel3Supported", "ptr"),
    ("hxCDrovel_GetHostInterfaceWidth", (D,), "hxDrovel_GetHostInterfaceWidth", "ptr"),
]


@pytest.mark.parametrize("name, args, library, text", CALLS)
def test_arguments_reach_the_library(sim, dev, name, args, library, text):
    call(name, args, dev)
    assert sim.last_call(library) == text


RESULTS = [
    # (flat function, arguments, library function, its result, what Python gets)
    ("hxCDrovel_UpdateWireIns", (D,), "hxDrovel_UpdateWireIns", -8, -8),
    ("hxCDrovel_GetWireInValue", (D, 0), "hxDrovel_GetWireInValue", -9, [-9, 0]),
    ("hxCDrovel_SetWireInValue", (D, 0, 1), "hxDrovel_SetWireInValue", -9, -9),
    ("hxCDrovel_UpdateWireOuts", (D,), "hxDrovel_UpdateWireOuts", 3, 3),
    ("hxCDrovel_GetWireOutValue", (D, 0x20), "hxDrovel_GetWireOutValue", -1, 4294967295),
    ("hxCDrovel_GetWireOutValue", (D, 0x20), "hxDrovel_GetWireOutValue", 0x80000000, 0x80000000),
    ("hxCDrovel_ActivateTriggerIn", (D, 0x40, 0), "hxDrovel_ActivateTriggerIn", -20, -20),
    ("hxCDrovel_UpdateTriggerOuts", (D,), "hxDrovel_UpdateTriggerOuts", -1, -1),
    ("hxCDrovel_IsTriggered", (D, 0x60, 1), "hxDrovel_IsTriggered", 1, True),
    ("hxCDrovel_IsTriggered", (D, 0x60, 1), "hxDrovel_IsTriggered", 2, False),
    ("hxCDrovel_GetTriggerOutVector", (D, 0x60), "hxDrovel_GetTriggerOutVector", -1, 4294967295),
    ("hxCDrovel_WriteToPipeIn", (D, 0x80, bytearray(4)), "hxDrovel_WriteToPipeIn", -17, -17),
    ("hxCDrovel_ReadFromPipeOut", (D, 0xA0, bytearray(4)), "hxDrovel_ReadFromPipeOut", 2 ** 31 - 1, 2 ** 31 - 1),
    ("hxCDrovel_WriteToBlockPipeIn", (D, 0x80, 16, bytearray(16)), "hxDrovel_WriteToBlockPipeIn", -10, -10),
    ("hxCDrovel_ReadFromBlockPipeOut", (D, 0xA0, 16, bytearray(16)), "hxDrovel_ReadFromBlockPipeOut", -(2 ** 31), -(2 ** 31)),
    ("hxCDrovel_GetLastTransferLength", (D,), "hxDrovel_GetLastTransferLength", 99, 99),
    ("hxCDrovel_ReadRegister", (D, 0), "hxDrovel_ReadRegister", 0, 0),
    ("hxCDrovel_WriteRegister", (D, 0, 0), "hxDrovel_WriteRegister", -1, -1),
    ("hxCDrovel_ReadI2C", (D, 0x50, bytearray(1)), "hxDrovel_ReadI2C", -13, -13),
    ("hxCDrovel_WriteI2C", (D, 0x50, bytearray(1)), "hxDrovel_WriteI2C", -12, -12),
    ("hxCDrovel_EnableAsynchronousTransfers", (D, True), "hxDrovel_EnableAsynchronousTransfers", -1, None),
    ("hxCDrovel_SetBTPipePollingInterval", (D, 1), "hxDrovel_SetBTPipePollingInterval", -15, -15),
    ("hxCDrovel_IsHighSpeed", (D,), "hxDrovel_IsHighSpeed", 2, False),
    ("hxCDrovel_IsDrovelEnabled", (D,), "hxDrovel_IsDrovelEnabled", 2, False),
    ("hxCDrovel_IsDrovel3Supported", (D,), "hxDrovel_IsDrovel3Supported", 2, False),
    ("hxCDrovel_IsDrovel3Supported", (D,), "hxDrovel_IsDrovel3Supported", 1, True),
    ("hxCDrovel_GetHostInterfaceWidth", (D,), "hxDrovel_GetHostInterfaceWidth", 64, 64),
]


@pytest.mark.parametrize("name, args, library, value, expected", RESULTS)
def test_library_results_map(sim, dev, name, args, library, value, expected):
    sim.override(library, value)
    got = call(name, args, dev)
    assert got == expected and type(got) is type(expected)


@pytest.mark.parametrize("status", [hxCDrovel.Failed, hxCDrovel.DeviceNotOpen, 5])
def test_a_failed_register_read_raises(sim, dev, status):
    sim.override("hxDrovel_ReadRegister", status)
    with pytest.raises(RuntimeError) as info:
        dev.ReadRegister(0)
    assert str(info.value) == "Error %d" % status and type(info.value) is RuntimeError
    assert info.value.status == status  # the status as data, beside the text


def test_register_read_of_a_closed_device_raises_not_open():
    with pytest.raises(RuntimeError, match="^Error -8$"):
        hxCDrovel().ReadRegister(0)


PIPES = [("WriteToPipeIn", (0x80,)), ("ReadFromPipeOut", (0xA1,)),
         ("WriteToBlockPipeIn", (0x80, 16)), ("ReadFromBlockPipeOut", (0xA1, 16))]


@pytest.mark.parametrize("method, leading", PIPES)
def test_each_pipe_function_and_its_twin_make_the_same_call(sim, method, leading):
    library = "hxDrovel_" + method
    results, texts = [], []
    for name in (method, method + "Thr"):
        d = opened()
        buffer = bytearray(64)
        results.append(getattr(d, name)(*leading, buffer))
        texts.append(sim.last_call(library))
        results.append(bytes(buffer))
    assert results[0] == results[2] == 64 and results[1] == results[3]
    assert texts[0] == texts[1]
    sim.override(library, -4)
    assert getattr(_hx, "hxCDrovel_" + method + "Thr")(opened(), *leading, bytearray(4)) == -4


# --- argument errors ----------------------------------------------------------------------------

SET_WIRE = ("Wrong number or type of arguments for overloaded function 'hxCDrovel_SetWireInValue'.\n"
            "  Possible C/C++ prototypes are:\n"
            "    HalvexLegacy::hxCDrovel::SetWireInValue(int,UINT32,UINT32)\n"
            "    HalvexLegacy::hxCDrovel::SetWireInValue(int,UINT32)\n")
BUFFER_TYPE = "(char *data, int length)"


def buffer_error(name, position):
    return "in method '%s', argument %d of type '%s'" % (name, position, BUFFER_TYPE)


ARGUMENT_ERRORS = [
    ("hxCDrovel_GetWireInValue", (D, "0"), TypeError, "in method 'hxCDrovel_GetWireInValue', argument 2 of type 'int'"),
    ("hxCDrovel_GetWireOutValue", (D, 2 ** 31), OverflowError, "in method 'hxCDrovel_GetWireOutValue', argument 2 of type 'int'"),
    ("hxCDrovel_SetWireInValue", (D, 0, -1), TypeError, SET_WIRE),
    ("hxCDrovel_SetWireInValue", (D, 0, 1, 2 ** 32), TypeError, SET_WIRE),
    ("hxCDrovel_SetWireInValue", (D, 2 ** 31, 1), TypeError, SET_WIRE),
    ("hxCDrovel_SetWireInValue", (D, 0), TypeError, SET_WIRE),
    ("hxCDrovel_SetWireInValue", (), TypeError, SET_WIRE),
    ("hxCDrovel_SetWireInValue", (None, 0, 1), TypeError,
     "in method 'hxCDrovel_SetWireInValue', argument 1 of type 'HalvexLegacy::hxCDrovel *'"),
    ("hxCDrovel_ActivateTriggerIn", (D, 0x40, "1"), TypeError, "in method 'hxCDrovel_ActivateTriggerIn', argument 3 of type 'int'"),
    ("hxCDrovel_IsTriggered", (D, 0x60, -1), OverflowError, "in method 'hxCDrovel_IsTriggered', argument 3 of type 'UINT32'"),
    ("hxCDrovel_GetTriggerOutVector", (D, None), TypeError, "in method 'hxCDrovel_GetTriggerOutVector', argument 2 of type 'int'"),
    ("hxCDrovel_WriteToPipeIn", (D, 0x80, b"abcd"), TypeError, buffer_error("hxCDrovel_WriteToPipeIn", 3)),
    ("hxCDrovel_WriteToPipeIn", (D, 0x80, memoryview(b"abcd")), TypeError, buffer_error("hxCDrovel_WriteToPipeIn", 3)),
    ("hxCDrovel_WriteToPipeInThr", (D, 0x80, "abcd"), TypeError, buffer_error("hxCDrovel_WriteToPipeInThr", 3)),
    ("hxCDrovel_ReadFromPipeOut", (D, 0xA1, None), TypeError, buffer_error("hxCDrovel_ReadFromPipeOut", 3)),
    ("hxCDrovel_ReadFromPipeOutThr", (D, 0xA1, b"abcd"), TypeError, buffer_error("hxCDrovel_ReadFromPipeOutThr", 3)),
    ("hxCDrovel_ReadFromPipeOut", (D, "A1", bytearray(4)), TypeError, "in method 'hxCDrovel_ReadFromPipeOut', argument 2 of type 'int'"),
    ("hxCDrovel_WriteToBlockPipeIn", (D, 0x80, 16, b"x" * 16), TypeError, buffer_error("hxCDrovel_WriteToBlockPipeIn", 4)),
    ("hxCDrovel_WriteToBlockPipeInThr", (D, 0x80, 16, 5), TypeError, buffer_error("hxCDrovel_WriteToBlockPipeInThr", 4)),
    ("hxCDrovel_ReadFromBlockPipeOut", (D, 0xA1, 1.0, bytearray(16)), TypeError,
     "in method 'hxCDrovel_ReadFromBlockPipeOut', argument 3 of type 'int'"),
    ("hxCDrovel_ReadFromBlockPipeOutThr", (D, 0xA1, 16, b"x" * 16), TypeError, buffer_error("hxCDrovel_ReadFromBlockPipeOutThr", 4)),
    ("hxCDrovel_ReadRegister", (D, -1), OverflowError, "in method 'hxCDrovel_ReadRegister', argument 2 of type 'UINT32'"),
    ("hxCDrovel_WriteRegister", (D, 0, 2 ** 32), OverflowError, "in method 'hxCDrovel_WriteRegister', argument 3 of type 'UINT32'"),
    ("hxCDrovel_WriteRegister", (D, "0", 1), TypeError, "in method 'hxCDrovel_WriteRegister', argument 2 of type 'UINT32'"),
    ("hxCDrovel_ReadI2C", (D, 0x50, b"x"), TypeError, buffer_error("hxCDrovel_ReadI2C", 3)),
    ("hxCDrovel_WriteI2C", (D, 0x50, b"x"), TypeError, buffer_error("hxCDrovel_WriteI2C", 3)),
    ("hxCDrovel_WriteI2C", (D, 2 ** 31, bytearray(1)), OverflowError, "in method 'hxCDrovel_WriteI2C', argument 2 of type 'int'"),
    ("hxCDrovel_EnableAsynchronousTransfers", (D, 1), TypeError, "in method 'hxCDrovel_EnableAsynchronousTransfers', argument 2 of type 'bool'"),
    ("hxCDrovel_EnableAsynchronousTransfers", (D, None), TypeError, "in method 'hxCDrovel_EnableAsynchronousTransfers', argument 2 of type 'bool'"),
    ("hxCDrovel_SetBTPipePollingInterval", (D, "1"), TypeError, "in method 'hxCDrovel_SetBTPipePollingInterval', argument 2 of type 'int'"),
]


@pytest.mark.parametrize("name, args, exception, text", ARGUMENT_ERRORS)
def test_argument_errors(sim, dev, name, args, exception, text):
    library = "hxDrovel_" + name[len("hxCDrovel_"):].replace("Thr", "")
    with pytest.raises(exception) as info:
        call(name, args, dev)
    assert str(info.value) == text and type(info.value) is exception
    assert sim.call_count(library) == 0


def test_wire_in_value_accepts_bool_and_int_subclasses(sim, dev):
    assert dev.SetWireInValue(True, 7) == 0
    assert sim.last_call("hxDrovel_SetWireInValue") == "ptr,1,7,4294967295"


# --- buffers ------------------------------------------------------------------------------------

@pytest.mark.parametrize("make", [bytearray, lambda n: memoryview(bytearray(n)), lambda n: array.array("B", bytes(n)),
                                  lambda n: memoryview(bytearray(n + 8))[8:]])
def test_writable_buffers_are_filled_in_place(dev, make):
    buffer = make(16)
    assert dev.ReadFromPipeOut(0xA1, buffer) == 16
    assert bytes(buffer) == counter_words(0, 4)


def test_a_read_fills_only_the_given_slice(dev):
    whole = bytearray(b"\xee" * 24)
    assert dev.ReadFromPipeOut(0xA1, memoryview(whole)[4:20]) == 16
    assert whole == b"\xee" * 4 + counter_words(0, 4) + b"\xee" * 4


# Every function that fills the caller's buffer refuses one whose items are Python objects before
# the library is called (its bytes would overwrite the object pointers).
FILLING = [("hxCDrovel_ReadFromPipeOut", (0xA1,)), ("hxCDrovel_ReadFromPipeOutThr", (0xA1,)),
           ("hxCDrovel_ReadFromBlockPipeOut", (0xA1, 16)), ("hxCDrovel_ReadFromBlockPipeOutThr", (0xA1, 16)),
           ("hxCDrovel_FlashRead", (256 * 65536,)), ("hxCDrovel_ReadI2C", (0x50,))]


@pytest.mark.parametrize("name, leading", FILLING)
def test_no_call_fills_a_buffer_of_python_objects(sim, dev, name, leading):
    np = pytest.importorskip("numpy")
    objects = np.array(["one", "two"] * 8, dtype=object)
    with pytest.raises(TypeError, match=r"^%s$" % re.escape(buffer_error(name, len(leading) + 2))):
        getattr(_hx, name)(dev, *leading, objects)
    assert objects.tolist() == ["one", "two"] * 8
    assert sim.call_count("hxDrovel_" + name[len("hxCDrovel_"):].replace("Thr", "")) == 0


# --- the simulated design, end to end ---------------------------------------------------------

def test_wire_loopback_and_the_sink_counter(dev):
    for i, value in enumerate([0, 1, 0xFFFFFFFF, 0x12345678]):
        assert dev.SetWireInValue(i, value) == 0
    # a masked set keeps the bits outside the mask and takes the value's bits inside it
    assert dev.SetWireInValue(4, 0x0F0F0F0F) == 0
    assert dev.SetWireInValue(4, 0xFFFF0000, 0x00FFFF00) == 0
    assert dev.GetWireInValue(4) == [0, 0x0FFF000F]
    assert dev.UpdateWireOuts() == 0 and dev.GetWireOutValue(0x20 + 3) == 0  # not sent yet
    assert dev.UpdateWireIns() == 0 and dev.UpdateWireOuts() == 0
    assert [dev.GetWireOutValue(0x20 + i) for i in range(5)] == [0, 1, 0xFFFFFFFF, 0x12345678, 0x0FFF000F]
    assert dev.WriteToPipeIn(0x81, bytearray(4096)) == 4096
    assert dev.UpdateWireOuts() == 0 and dev.GetWireOutValue(0x3F) == 4096


@pytest.mark.parametrize("call, args", [
    ("SetWireInValue", (0x20, 1)), ("GetWireInValue", (-1,)), ("ActivateTriggerIn", (0x60, 0)),
    ("WriteToPipeIn", (0xA0, bytearray(4))), ("ReadFromPipeOut", (0x80, bytearray(4))),
    ("ReadFromPipeOut", (0xA3, bytearray(4))),
])
def test_invalid_endpoints(dev, call, args):
    got = getattr(dev, call)(*args)
    assert (got[0] if isinstance(got, list) else got) == hxCDrovel.InvalidEndpoint


def test_wire_and_trigger_outputs_outside_their_range_read_0(dev):
    assert dev.GetWireOutValue(0x1F) == 0 and dev.GetTriggerOutVector(0x40) == 0
    assert dev.IsTriggered(0x80, 0xFFFFFFFF) is False
    assert "GetTriggerOutVector" in dev.GetLastErrorMessage() or "IsTriggered" in dev.GetLastErrorMessage()


def test_triggers(dev):
    assert dev.ActivateTriggerIn(0x42, 0) == 0 and dev.ActivateTriggerIn(0x42, 31) == 0
    assert dev.ActivateTriggerIn(0x42, 32) == hxCDrovel.InvalidParameter
    assert not dev.IsTriggered(0x62, 1)  # not latched yet
    assert dev.UpdateTriggerOuts() == 0
    assert dev.GetTriggerOutVector(0x62) == 0x80000001
    assert dev.IsTriggered(0x62, 1) and dev.IsTriggered(0x62, 0x80000000) and not dev.IsTriggered(0x62, 2)
    assert not dev.IsTriggered(0x63, 0xFFFFFFFF)
    assert dev.UpdateTriggerOuts() == 0 and dev.GetTriggerOutVector(0x62) == 0  # cleared by the latch


def test_pipe_loopback_keeps_order_and_refuses_what_does_not_fit(dev):
    first, second = bytearray(range(256)) * 16, bytearray(b"\x5a" * 1024)
    assert dev.WriteToPipeIn(0x80, first) == 4096 and dev.GetLastTransferLength() == 4096
    assert dev.WriteToPipeIn(0x80, second) == 1024
    assert dev.WriteToPipeIn(0x80, bytearray(FIFO)) == hxCDrovel.FIFOOverflow  # queues nothing
    out = bytearray(5120)
    assert dev.ReadFromPipeOut(0xA0, bytearray(5124)) == hxCDrovel.FIFOUnderflow  # reads nothing
    assert dev.ReadFromPipeOut(0xA0, out) == 5120 and out == first + second
    assert dev.ReadFromPipeOut(0xA0, bytearray(4)) == hxCDrovel.FIFOUnderflow


def test_the_fifo_holds_16_mib(dev):
    data = bytearray(FIFO)
    data[-4:] = b"last"
    assert dev.WriteToPipeIn(0x80, data) == FIFO
    assert dev.WriteToPipeIn(0x80, bytearray(4)) == hxCDrovel.FIFOOverflow
    back = bytearray(FIFO)
    assert dev.ReadFromPipeOut(0xA0, back) == FIFO and back[-4:] == b"last"


def test_the_counter_source_counts_across_reads_and_restarts(dev):
    a, b = bytearray(40), bytearray(8)
    assert dev.ReadFromPipeOut(0xA1, a) == 40 and dev.ReadFromPipeOut(0xA1, b) == 8
    assert a + b == counter_words(0, 12)
    assert dev.ResetFPGA() == 0 and dev.ReadFromPipeOut(0xA1, b) == 8 and b == counter_words(0, 2)


@pytest.mark.parametrize("length", [1, 2, 6, 4097])
def test_lengths_must_be_multiples_of_4(dev, length):
    assert dev.WriteToPipeIn(0x80, bytearray(length)) == hxCDrovel.DataAlignmentError
    assert dev.ReadFromPipeOut(0xA1, bytearray(length)) == hxCDrovel.DataAlignmentError


@pytest.mark.parametrize("block, length, moved", [
    (16, 64, 64), (16384, 16384, 16384), (1024, 4096, 4096),
    (8, 64, hxCDrovel.InvalidBlockSize), (32768, 32768, hxCDrovel.InvalidBlockSize),
    (24, 48, hxCDrovel.InvalidBlockSize), (64, 96, hxCDrovel.InvalidBlockSize), (0, 64, hxCDrovel.InvalidBlockSize),
])
def test_block_pipes(dev, block, length, moved):
    data = bytearray(range(256)) * (length // 256 + 1)
    data = data[:length]
    assert dev.WriteToBlockPipeIn(0x80, block, data) == moved
    back = bytearray(length)
    assert dev.ReadFromBlockPipeOut(0xA0, block, back) == (moved if moved > 0 else hxCDrovel.InvalidBlockSize)
    if moved > 0:
        assert back == data


def test_endpoints_before_a_design_is_loaded_fail():
    d = opened(design=False)
    assert d.UpdateWireIns() == d.UpdateTriggerOuts() == hxCDrovel.Failed
    assert d.ReadFromPipeOut(0xA1, bytearray(4)) == d.WriteToPipeIn(0x80, bytearray(4)) == hxCDrovel.Failed
    with pytest.raises(RuntimeError, match="^Error -1$"):
        d.ReadRegister(0)


def test_registers(dev):
    assert dev.ReadRegister(0x3FF) == 0
    assert dev.WriteRegister(0x3FF, 0xCAFEF00D) == 0 and dev.WriteRegister(0, 1) == 0
    assert dev.ReadRegister(0x3FF) == 0xCAFEF00D
    assert dev.WriteRegister(0x400, 1) == hxCDrovel.Failed
    with pytest.raises(RuntimeError, match="^Error -1$"):
        dev.ReadRegister(0x400)
    assert dev.ConfigureFPGAFromMemory(BITSTREAM) == 0 and dev.ReadRegister(0x3FF) == 0  # cleared by loading


def test_i2c_eeprom(dev):
    assert dev.WriteI2C(0x50, bytearray([0xFE, 1, 2, 3])) == 0  # offset 0xFE, wraps at 256
    back = bytearray(3)
    assert dev.ReadI2C(0x50, back) == 0 and back == bytes([1, 2, 3])
    assert dev.ReadI2C(0x51, back) == hxCDrovel.I2CNack
    assert dev.WriteI2C(0x50, bytearray()) == dev.ReadI2C(0x50, bytearray()) == hxCDrovel.InvalidParameter


def test_settings_and_capabilities_of_both_boards(dev):
    b = opened(SERIAL_B)
    dev.EnableAsynchronousTransfers(True)
    assert dev.SetBTPipePollingInterval(10) == 0 and dev.SetBTPipePollingInterval(-1) == hxCDrovel.InvalidParameter
    assert (dev.IsHighSpeed(), dev.IsDrovel3Supported(), dev.GetHostInterfaceWidth()) == (True, True, 32)
    assert (b.IsHighSpeed(), b.IsDrovel3Supported(), b.GetHostInterfaceWidth()) == (True, False, 16)
    assert dev.IsDrovelEnabled() and b.IsDrovelEnabled()
    closed = hxCDrovel()
    assert closed.GetWireInValue(0) == [hxCDrovel.DeviceNotOpen, 0]
    assert (closed.IsHighSpeed(), closed.GetHostInterfaceWidth(), closed.GetLastTransferLength()) == (False, 0, 0)


def test_two_device_objects_share_one_board(dev):
    other = opened(design=False)
    assert other.IsDrovelEnabled()
    assert dev.WriteToPipeIn(0x80, bytearray(b"abcd")) == 4
    back = bytearray(4)
    assert other.ReadFromPipeOut(0xA0, back) == 4 and back == b"abcd"
    assert opened(SERIAL_B).ReadFromPipeOut(0xA0, back) == hxCDrovel.FIFOUnderflow  # another board


# --- register batches ---------------------------------------------------------------------------

def entry(address, data=0):
    return hx.hxTRegisterEntry(address=address, data=data)


def test_a_register_batch_is_written_in_order(sim, dev):
    assert dev.WriteRegisters([entry(5, 1), entry(6, 2), entry(5, 3)]) == 0
    assert sim.last_call("hxDrovel_WriteRegisters") == "ptr,3,ptr"
    assert (dev.ReadRegister(5), dev.ReadRegister(6)) == (3, 2)
    assert dev.WriteRegisters((entry(1, 1), entry(0x400, 2), entry(3, 3))) == hxCDrovel.Failed  # stops at the bad one
    assert (dev.ReadRegister(1), dev.ReadRegister(3)) == (1, 0)


def test_an_empty_batch_passes_no_entries(sim, dev):
    assert dev.WriteRegisters([]) == 0
    assert sim.last_call("hxDrovel_WriteRegisters") == "ptr,0,null"


def test_a_batch_read_fills_the_container_in_place(sim, dev):
    for address, value in ((7, 70), (8, 80)):
        dev.WriteRegister(address, value)
    batch = hx.hxTRegisterEntries([entry(8), entry(7), entry(8)])
    assert dev.ReadRegisters(batch) == 0
    assert [(e.address, e.data) for e in batch] == [(8, 80), (7, 70), (8, 80)]
    assert sim.last_call("hxDrovel_ReadRegisters") == "ptr,3,ptr"
    assert dev.ReadRegisters(hx.hxTRegisterEntries()) == 0
    assert sim.last_call("hxDrovel_ReadRegisters") == "ptr,0,null"
    assert dev.WriteRegisters(hx.hxTRegisterEntries([entry(9, 90)])) == 0 and dev.ReadRegister(9) == 90
    sim.override("hxDrovel_ReadRegisters", -8)
    assert dev.ReadRegisters(batch) == -8


@pytest.mark.parametrize("name, value, exception, type_string", [
    ("hxCDrovel_ReadRegisters", None, ValueError, "hxTRegisterEntries &"),
    ("hxCDrovel_ReadRegisters", [], TypeError, "hxTRegisterEntries &"),
    ("hxCDrovel_ReadRegisters", "entries", TypeError, "hxTRegisterEntries &"),
    ("hxCDrovel_WriteRegisters", None, ValueError, "hxTRegisterEntries const &"),
    ("hxCDrovel_WriteRegisters", 5, TypeError, "hxTRegisterEntries const &"),
    ("hxCDrovel_WriteRegisters", [entry(1), "entry"], TypeError, "hxTRegisterEntries const &"),
])
def test_register_batch_argument_errors(sim, dev, name, value, exception, type_string):
    with pytest.raises(exception) as info:
        getattr(_hx, name)(dev, value)
    prefix = "invalid null reference " if exception is ValueError else ""
    assert str(info.value).startswith("%sin method '%s', argument 2 of type '%s'" % (prefix, name, type_string))
    assert type(info.value) is exception
    assert sim.call_count(name.replace("hxCDrovel_", "hxDrovel_")) == 0


# --- programs as a user of the package writes them -------------------------------------------------

def test_program_streams_through_the_design_from_a_worker_thread():
    """Sets up the design through wires and registers, streams through the pipes from a worker
    thread, and checks the design's answers through triggers and a register batch."""
    import hx

    dev = hx.hxCDrovel()
    if dev.OpenBySerial("") != hx.hxCDrovel.NoError:
        raise SystemExit("no board")
    assert dev.ConfigureFPGAFromMemory(b"HXSIMBIT" + bytes(32)) == hx.hxCDrovel.NoError
    dev.SetTimeout(1000)
    dev.EnableAsynchronousTransfers(True)

    dev.SetWireInValue(0x00, 0xFFFF0001)
    dev.SetWireInValue(0x00, 0x00000000, 0xFFFF0000)  # clear the high half only
    dev.UpdateWireIns()
    dev.UpdateWireOuts()
    assert dev.GetWireOutValue(0x20) == 0x00000001
    status, value = dev.GetWireInValue(0x00)
    assert (status, value) == (hx.hxCDrovel.NoError, 1)

    config = hx.hxTRegisterEntries()
    for address in range(8):
        entry = hx.hxTRegisterEntry()
        entry.address, entry.data = 0x100 + address, 0x1000 * address
        config.push_back(entry)
    assert dev.WriteRegisters(config) == hx.hxCDrovel.NoError
    assert dev.WriteRegisters([hx.hxTRegisterEntry(address=0x200, data=0xFFFFFFFF)]) == hx.hxCDrovel.NoError
    assert dev.ReadRegister(0x200) == 0xFFFFFFFF
    readback = hx.hxTRegisterEntries([hx.hxTRegisterEntry(address=e.address) for e in config])
    assert dev.ReadRegisters(readback) == hx.hxCDrovel.NoError
    assert [e.data for e in readback] == [0x1000 * a for a in range(8)]

    payload = bytearray(range(256)) * 64
    received = bytearray(len(payload))
    results = {}

    def worker():
        results["in"] = dev.WriteToBlockPipeIn(0x80, 1024, payload)
        results["out"] = dev.ReadFromPipeOut(0xA0, memoryview(received))

    thread = threading.Thread(target=worker)
    thread.start()
    join_all([thread])
    assert results == {"in": len(payload), "out": len(payload)} and received == payload
    assert dev.GetLastTransferLength() == len(payload)
    words = array.array("I", bytes(64))
    assert dev.ReadFromPipeOut(0xA1, words) == 64 and list(words) == list(range(16))
    assert dev.WriteToPipeIn(0x80, bytearray(3)) == hx.hxCDrovel.DataAlignmentError

    dev.ActivateTriggerIn(0x41, 3)
    dev.UpdateTriggerOuts()
    assert dev.IsTriggered(0x61, 1 << 3) and not dev.IsTriggered(0x61, 1 << 4)
    assert dev.GetTriggerOutVector(0x61) == 1 << 3

    eeprom = bytearray(b"\x10hello")
    assert dev.WriteI2C(0x50, eeprom) == hx.hxCDrovel.NoError
    echo = bytearray(5)
    assert dev.ReadI2C(0x50, echo) == hx.hxCDrovel.NoError and echo == b"hello"

    dev.Close()
    with pytest.raises(RuntimeError, match=r"^Error %d$" % hx.hxCDrovel.DeviceNotOpen):
        dev.ReadRegister(0x100)
    assert dev.UpdateWireOuts() == hx.hxCDrovel.DeviceNotOpen
