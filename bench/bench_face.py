"""The PEP 8 face on its hot paths: ``board.wire_out`` and ``board.read_pipe_into`` against the flat
function they call, against one plain Python call over that function (what "at most one
Python-level call" allows), and against the compatibility method."""

import time

import _hx
import hx

from timing import measure

CALLS = 100_000
COUNTER = 0xA1


# One loop per call form, each with the same bytecode around the call.
def loop1(call, argument, n=CALLS):
    clock = time.perf_counter
    start = clock()
    for _ in range(n):
        call(argument)
    return (clock() - start) / n


def loop2(call, first, second, n=CALLS):
    clock = time.perf_counter
    start = clock()
    for _ in range(n):
        call(first, second)
    return (clock() - start) / n


def loop3(call, first, second, third, n=CALLS):
    clock = time.perf_counter
    start = clock()
    for _ in range(n):
        call(first, second, third)
    return (clock() - start) / n


def cases():
    board = hx.open("SIMA000001")
    board.configure(b"HXSIMBIT benchmark design")
    board.set_wire_in(0x00, 0x12345678)
    board.set_wire_in(0x01, 0)
    board.update_wire_ins()
    board.update_wire_outs()
    dev = board.device
    flat_wire, flat_read = _hx.hxCDrovel_GetWireOutValue, _hx.hxCDrovel_ReadFromPipeOut

    def one_call_wire(device, endpoint):  # the allowance: one Python-level call over the flat function
        return flat_wire(device, endpoint)

    def one_call_read(device, endpoint, buffer):
        return flat_read(device, endpoint, buffer)

    face, flat, allowance, compat, face_zero = measure(
        lambda: loop1(board.wire_out, 0x20), lambda: loop2(flat_wire, dev, 0x20),
        lambda: loop2(one_call_wire, dev, 0x20), lambda: loop1(dev.GetWireOutValue, 0x20),
        lambda: loop1(board.wire_out, 0x21))
    rows = [
        ("board.wire_out(0x20) vs one Python call over the flat function", face, allowance, 1.15,
         "per call; face %.0f ns, flat function alone %.0f ns" % (face * 1e9, flat * 1e9)),
        ("board.wire_out(0x20) vs _hx.hxCDrovel_GetWireOutValue", face, flat, None, "per call"),
        ("board.wire_out(0x20) vs dev.GetWireOutValue(0x20)", face, compat, None,
         "per call; the compatibility method is native (no Python frame), the face one Python call"),
        ("board.wire_out(0x21), a zero value, vs one Python call", face_zero, allowance, None,
         "per call; the library gives no status, so a zero result also asks whether the board is open"),
    ]

    for size, count in ((4, CALLS), (1 << 20, 200)):
        buffer = bytearray(size)  # one buffer for every form
        board.read_pipe_into(COUNTER, buffer)  # touch its pages
        label = "%d B" % size if size < 1024 else "1 MiB"
        face, flat, allowance, compat = measure(
            lambda: loop2(board.read_pipe_into, COUNTER, buffer, count),
            lambda: loop3(flat_read, dev, COUNTER, buffer, count),
            lambda: loop3(one_call_read, dev, COUNTER, buffer, count),
            lambda: loop2(dev.ReadFromPipeOut, COUNTER, buffer, count))
        rows += [
            ("board.read_pipe_into(0xA1, %s) vs one Python call over the flat function" % label, face, allowance,
             1.15 if size < 1024 else 1.03, "per read; flat function alone %.0f ns" % (flat * 1e9)),
            ("board.read_pipe_into(0xA1, %s) vs dev.ReadFromPipeOut" % label, face, compat, None,
             "per read; the compatibility method is native (no Python frame)"),
        ]
    board.close()
    return rows


if __name__ == "__main__":  # with bench/ on sys.path
    for name, ours, peer, goal, note in cases():
        print("%-78s %8.1f ns %8.1f ns %6.3f  goal %s  %s" % (name, ours * 1e9, peer * 1e9, ours / peer, goal, note))
