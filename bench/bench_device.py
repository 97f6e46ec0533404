"""The device object: call overhead of a short held call, pipe throughput, and transfers on two
boards from two threads. Peers: the same library function bound with nanobind (build/bench's
nb_peer), called through ctypes, and timed in a C++ loop."""

import ctypes
import gc
import os
import threading
import time

import _hx
from hx import hxCDrovel

import nb_peer

BITSTREAM = b"HXSIMBIT benchmark design"
COUNTER = 0xA1
CALLS = 200_000
REPEATS = 9


def open_board(device, serial):
    assert device.OpenBySerial(serial) == 0, serial
    assert device.ConfigureFPGAFromMemory(BITSTREAM) == 0
    return device


def best_of(*runs, repeats=REPEATS):
    """Runs each measurement in turn, `repeats` times, and keeps the fastest of each."""
    best = [float("inf")] * len(runs)
    enabled = gc.isenabled()
    gc.disable()
    try:
        for _ in range(repeats):
            for i, run in enumerate(runs):
                best[i] = min(best[i], run())
    finally:
        if enabled:
            gc.enable()
    return best


# The loops share their bytecode between the binding and its peer, so only the call differs.
def method_loop(device, n=CALLS):
    clock = time.perf_counter
    start = clock()
    for _ in range(n):
        device.GetWireOutValue(0x20)
    return (clock() - start) / n


def function_loop(function, device, n=CALLS):
    clock = time.perf_counter
    start = clock()
    for _ in range(n):
        function(device, 0x20)
    return (clock() - start) / n


def read_loop(device, buffer, n):
    clock = time.perf_counter
    start = clock()
    for _ in range(n):
        device.ReadFromPipeOut(COUNTER, buffer)
    return clock() - start


def threaded_reads(devices, size, n):
    """Seconds for every device to make n reads of size bytes, each device on its own thread."""
    buffers = [bytearray(size) for _ in devices]
    ready = threading.Barrier(len(devices) + 1)

    def work(device, buffer):
        ready.wait()
        for _ in range(n):
            device.ReadFromPipeOut(COUNTER, buffer)

    threads = [threading.Thread(target=work, args=pair) for pair in zip(devices, buffers)]
    for t in threads:
        t.start()
    ready.wait()
    start = time.perf_counter()
    for t in threads:
        t.join()
    return time.perf_counter() - start


def threaded_calls(loop, devices, size, n):
    """The same for the C++ loop of the peer (which releases the interpreter lock)."""
    threads = [threading.Thread(target=loop, args=(device, COUNTER, size, n)) for device in devices]
    start = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return time.perf_counter() - start


def ctypes_function():
    spec_dir = os.path.dirname(_hx.__file__)
    lib = ctypes.CDLL(os.path.join(spec_dir, "libhxdrovel.so"))
    for name, restype, argtypes in [
            ("hxDrovel_Construct", ctypes.c_void_p, []),
            ("hxDrovel_OpenBySerial", ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p]),
            ("hxDrovel_ConfigureFPGAFromMemory", ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_uint32]),
            ("hxDrovel_GetWireOutValue", ctypes.c_uint32, [ctypes.c_void_p, ctypes.c_int])]:
        getattr(lib, name).restype = restype
        getattr(lib, name).argtypes = argtypes
    handle = lib.hxDrovel_Construct()
    assert lib.hxDrovel_OpenBySerial(handle, b"SIMA000001") == 0
    assert lib.hxDrovel_ConfigureFPGAFromMemory(handle, BITSTREAM, len(BITSTREAM)) == 0
    return lib.hxDrovel_GetWireOutValue, handle


def cases():
    dev = open_board(hxCDrovel(), "SIMA000001")
    peer = open_board(nb_peer.Device(), "SIMA000001")
    flat, peer_function = _hx.hxCDrovel_GetWireOutValue, nb_peer.Device.GetWireOutValue
    c_function, handle = ctypes_function()

    method, peer_method, function, peer_call, via_ctypes, alone = best_of(
        lambda: method_loop(dev), lambda: method_loop(peer),
        lambda: function_loop(flat, dev), lambda: function_loop(peer_function, peer),
        lambda: function_loop(c_function, handle), lambda: nb_peer.wire_out_loop(peer, 0x20, CALLS) / CALLS)
    library = "library call alone %.0f ns" % (alone * 1e9)
    rows = [
        ("dev.GetWireOutValue(0x20) vs nanobind method", method, peer_method, "per call; goal <= 1.3; " + library),
        ("_hx.hxCDrovel_GetWireOutValue(dev, 0x20) vs nanobind", function, peer_call, "per call; goal <= 1.0"),
        ("dev.GetWireOutValue(0x20) vs ctypes", method, via_ctypes, "per call"),
        ("_hx.hxCDrovel_GetWireOutValue(dev, 0x20) vs ctypes", function, via_ctypes, "per call"),
    ]

    for size, count, goal in ((4 << 10, 50_000, ""), (1 << 20, 400, "; goal: throughput >= 0.97 (ratio <= 1.031)")):
        buffer = bytearray(size)
        dev.ReadFromPipeOut(COUNTER, buffer)  # touch the buffer's pages
        ours, c_loop = best_of(lambda: read_loop(dev, buffer, count),
                               lambda: nb_peer.read_loop(peer, COUNTER, size, count), repeats=9)
        rows.append(("dev.ReadFromPipeOut(0xA1, %s) vs C++ loop" % ("%d KiB" % (size >> 10) if size < 1 << 20 else "1 MiB"),
                     ours / count, c_loop / count,
                     "per read; %.0f vs %.0f MiB/s%s" % (size / (ours / count) / 2 ** 20, size / (c_loop / count) / 2 ** 20, goal)))

    # Two boards from two threads: the binding releases the interpreter lock around each read, so
    # the threads' library calls overlap; the C++ loops show what the machine itself allows.
    board_b = open_board(hxCDrovel(), "SIMB000002")
    peer_b = open_board(nb_peer.Device(), "SIMB000002")
    for size, count in ((1 << 20, 256), (4 << 20, 64)):
        label = "%d MiB reads" % (size >> 20)
        two, one, c_two, c_one = best_of(
            lambda: threaded_reads([dev, board_b], size, count),
            lambda: threaded_reads([dev], size, 2 * count),
            lambda: threaded_calls(nb_peer.read_loop, [peer, peer_b], size, count),
            lambda: threaded_calls(nb_peer.read_loop, [peer], size, 2 * count), repeats=5)
        rows.append(("2 threads on boards A and B vs 1 thread, %s" % label, two, one,
                     "same bytes; speed-up %.2fx (goal >= 1.8); C++ loops: %.2fx" % (one / two, c_one / c_two)))
    return rows
