"""The device object: call overhead of a short held call, pipe reads from 4 B to 16 MiB, and reads
on two boards from two threads. Peers: the same library functions bound with nanobind
(build/bench's nb_peer: a method, a function, a pipe read into any writable buffer with the
interpreter lock released), with pybind11 where it builds (pb_peer), called through ctypes, and
timed in a C++ loop."""

import ctypes
import operator
import os
import threading
import time

import _hx
from hx import hxCDrovel

import nb_peer
from timing import ROUNDS, measure, per_round

try:
    import pb_peer
except ImportError:  # pybind11 is not installed
    pb_peer = None

BITSTREAM = b"HXSIMBIT benchmark design"
COUNTER = 0xA1
CALLS = 100_000
SIZES = (4, 64, 1 << 10, 4 << 10, 64 << 10, 1 << 20, 4 << 20, 16 << 20)


def open_board(device, serial):
    assert device.OpenBySerial(serial) == 0, serial
    assert device.ConfigureFPGAFromMemory(BITSTREAM) == 0
    return device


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
    return (clock() - start) / n


def reads_for(size, seconds):
    """Reads per run: about `seconds` of work at any size (at about 40 GB/s and 100 ns a call)."""
    return max(2, int(seconds / (size / 4e10 + 1e-7)))


def threaded_reads(devices, buffers, n):
    """Seconds for every device to make n reads into its buffer, each device on its own thread
    (any object with the binding's ReadFromPipeOut method)."""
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
        t.join(60)
    assert not any(t.is_alive() for t in threads), "a benchmark thread did not finish"
    return time.perf_counter() - start


def threaded_calls(loop, devices, size, n):
    """The same for the C++ loop of the peer (which releases the interpreter lock): the longest of
    the loops' own times, each timed around its reads only."""
    ready = threading.Barrier(len(devices))
    times = []

    def work(device):
        ready.wait()
        times.append(loop(device, COUNTER, size, n))

    threads = [threading.Thread(target=work, args=(device,)) for device in devices]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    assert not any(t.is_alive() for t in threads) and min(times) > 0, "a C++ loop failed"
    return max(times)


def ctypes_function():
    from hx import _loading
    lib = ctypes.CDLL(os.path.join(_loading.library_folder(), _loading.DEFAULT_NAME))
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


def size_text(size):
    for unit, scale in (("MiB", 1 << 20), ("KiB", 1 << 10)):
        if size >= scale:
            return "%d %s" % (size // scale, unit)
    return "%d B" % size


_transfers = {}


def transfers(dev, peer):
    """Per size: Figures of seconds per read of ours, the nanobind method's and the C++ loop's.
    Both bindings read into the same buffer. Large reads, whose time the memory's load from the
    rest of the machine sways, run in more and shorter rounds, so that each pair of runs sees
    the same load."""
    for size in SIZES:
        large = size >= 1 << 16
        n = reads_for(size, 1.5e-3 if large else 4e-3)
        buffer = bytearray(size)
        dev.ReadFromPipeOut(COUNTER, buffer)  # touch the buffer's pages
        _transfers[size] = measure(lambda: read_loop(dev, buffer, n), lambda: read_loop(peer, buffer, n),
                                   lambda: nb_peer.read_loop(peer, COUNTER, size, n) / n,
                                   rounds=101 if large else ROUNDS)
    return _transfers


def call_rows(dev, peer):
    """One short held call: the native method and the flat function against their peers."""
    c_function, handle = ctypes_function()
    runs = [lambda: method_loop(dev), lambda: method_loop(peer),
            lambda: function_loop(_hx.hxCDrovel_GetWireOutValue, dev),
            lambda: function_loop(nb_peer.get_wire_out_value, peer),
            lambda: function_loop(c_function, handle, CALLS // 4),
            lambda: nb_peer.wire_out_loop(peer, 0x20, CALLS) / CALLS]
    if pb_peer:
        pb_device = open_board(pb_peer.Device(), "SIMA000001")
        runs += [lambda: method_loop(pb_device), lambda: function_loop(pb_peer.get_wire_out_value, pb_device)]
    figures = measure(*runs)
    method, peer_method, function, peer_function, via_ctypes, alone = figures[:6]
    library = "library call alone %.0f ns" % (alone * 1e9)
    rows = [
        ("dev.GetWireOutValue(0x20) vs nanobind method", method, peer_method, 1.0, "per call; " + library),
        ("_hx.hxCDrovel_GetWireOutValue(dev, 0x20) vs nanobind function", function, peer_function, 1.0, "per call"),
    ]
    if pb_peer:
        rows += [("dev.GetWireOutValue(0x20) vs pybind11 method", method, figures[6], None, "per call"),
                 ("_hx.hxCDrovel_GetWireOutValue(dev, 0x20) vs pybind11 function", function, figures[7], None,
                  "per call")]
    else:
        rows.append(("pybind11 peer", 0.0, 0.0, None, "not built: pybind11 is not installed"))
    rows += [("dev.GetWireOutValue(0x20) vs ctypes", method, via_ctypes, None, "per call"),
             ("_hx.hxCDrovel_GetWireOutValue(dev, 0x20) vs ctypes", function, via_ctypes, None, "per call")]
    return rows


def two_thread_rows(dev, peer):
    """Two boards from two threads against one thread making as many reads, ours beside the
    nanobind method's: the bindings release the interpreter lock around each read, so the threads'
    library calls overlap; the C++ loops show what the machine itself allows. The goal: our
    speed-up at least 0.95 of nanobind's, round by round (a ratio of two-thread time fractions of
    at most 1 / 0.95)."""
    board_b = open_board(hxCDrovel(), "SIMB000002")
    peer_b = open_board(nb_peer.Device(), "SIMB000002")
    rows = []
    for size, count in ((1 << 20, 256), (4 << 20, 64)):
        buffers = [bytearray(size), bytearray(size)]
        two, one, nb_two, nb_one, c_two, c_one = measure(
            lambda: threaded_reads([dev, board_b], buffers, count),
            lambda: threaded_reads([dev], buffers, 2 * count),
            lambda: threaded_reads([peer, peer_b], buffers, count),
            lambda: threaded_reads([peer], buffers, 2 * count),
            lambda: threaded_calls(nb_peer.read_loop, [peer, peer_b], size, count),
            lambda: threaded_calls(nb_peer.read_loop, [peer], size, 2 * count), rounds=51)
        ours, nanobind = per_round(operator.truediv, two, one), per_round(operator.truediv, nb_two, nb_one)
        machine = per_round(operator.truediv, c_one, c_two)
        rows.append(("2 threads on boards A and B, %s reads: speed-up vs nanobind's" % size_text(size),
                     ours, nanobind, 1 / 0.95,
                     "figures: two-thread time / one-thread time; speed-up ours %.2fx, nanobind %.2fx, "
                     "C++ loops %.2fx" % (1 / ours, 1 / nanobind, machine)))
    return rows


def cases():
    dev = open_board(hxCDrovel(), "SIMA000001")
    peer = open_board(nb_peer.Device(), "SIMA000001")
    rows = call_rows(dev, peer)
    for size, (ours, nanobind, c_loop) in transfers(dev, peer).items():
        rows.append(("dev.ReadFromPipeOut(0xA1, %s) vs nanobind method" % size_text(size), ours, nanobind, 1.0,
                     "per read, into one buffer; %.0f, %.0f and C++ loop %.0f MiB/s" % tuple(
                         size / t / 2 ** 20 for t in (ours, nanobind, c_loop))))
    return rows + two_thread_rows(dev, peer)


def plots():
    """Pipe-read throughput against transfer size: ours, nanobind's and the C++ loop's."""
    labels = ("ours: dev.ReadFromPipeOut", "nanobind: dev.ReadFromPipeOut", "C++ loop")
    series = {label: [] for label in labels}
    for size, figures in sorted(_transfers.items()):
        for label, t in zip(labels, figures):
            series[label].append((size, per_round(lambda seconds: size / seconds / 2 ** 20, t, unit="MiB/s")))
    return [{"title": "Pipe-read throughput (simulated board)", "xlabel": "bytes per read", "xbase": 2,
             "ylabel": "MiB/s", "xscale": "log", "yscale": "log", "series": series}]
