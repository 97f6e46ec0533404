"""Remote boards against a raw socket on the same path, measured in the same rounds.

A real ``hx serve`` and a raw-socket server (a plain Python socket loop: the floor any transport
over that path has) run in processes of their own; the client side runs here, or inside a network
namespace for the veth pair. Lines:

- a 256 MiB ``read_pipe_into`` (and ``write_pipe``) over the Unix socket and over a veth pair,
  against the raw socket moving the same bytes in 1 MiB pieces (goals: reads >= 0.40x its speed,
  writes >= 0.35x, so the time ratios <= 2.5 and 2.86);
- ``wire_out`` over the session's stream (<= 5x a raw-socket ping-pong) and as a unary call (<= 8x);
  on the Unix socket the session's calls take the server's calls socket, and the session's gRPC
  stream (``sideband=off``) is measured beside it;
- as references without a goal, a bare grpcio echo (a unary call and a two-way stream on raw
  bytes, in a server process of its own on the same path): the floor of any use of grpcio there,
  against the raw ping-pong and against ours;
- streaming over TLS against plaintext on loopback TCP (>= 0.45x its speed: <= 2.22 in time);
- 16 client processes on one shared board: every call answered, the 99th percentile printed.

    .venv/bin/python bench/bench_remote.py            (or as part of make bench)
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from timing import Figure, Measurement, measure  # noqa: E402

MIB = 1 << 20
SIZE = 256 * MIB
PINGS = 1000
TRANSFER_ROUNDS = int(os.environ.get("HX_BENCH_REMOTE_ROUNDS", "7"))
PING_ROUNDS = 15

# The raw-socket server: "P" answers one byte; "R" + 8 bytes of length sends that many bytes in
# 1 MiB pieces; "W" + length takes that many and answers one byte.
RAW_SERVER = r"""
import os, socket, sys, threading
address = sys.argv[1]
if address.startswith("unix:"):
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    path = address[5:]
    if os.path.exists(path):
        os.unlink(path)
    listener.bind(path)
else:
    host, port = address.rsplit(":", 1)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((host, int(port)))
listener.listen(64)
print("raw " + str(listener.getsockname()), flush=True)
block = bytearray(1 << 20)

def serve(connection):
    if connection.family != socket.AF_UNIX:
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    sink = bytearray(1 << 20)
    view = memoryview(sink)
    head = bytearray(9)
    while True:
        got = connection.recv_into(head, 9, socket.MSG_WAITALL)
        if got < 9:
            return
        length = int.from_bytes(head[1:], "little")
        if head[0] == ord("P"):
            connection.sendall(b"p")
        elif head[0] == ord("R"):
            while length:
                piece = min(length, len(block))
                connection.sendall(memoryview(block)[:piece])
                length -= piece
        elif head[0] == ord("W"):
            while length:
                got = connection.recv_into(view, min(length, len(sink)))
                if not got:
                    return
                length -= got
            connection.sendall(b"w")

while True:
    connection, _ = listener.accept()
    threading.Thread(target=serve, args=(connection,), daemon=True).start()
"""


# A bare grpcio echo: generic handlers on raw bytes (no message made or taken), a unary method and a
# two-way stream, in a thread pool as grpcio's synchronous server runs them.
ECHO_SERVER = r"""
import sys
from concurrent import futures
import grpc

def unary(request, context):
    return request

def stream(requests, context):
    for request in requests:
        yield request

server = grpc.server(futures.ThreadPoolExecutor(max_workers=8))
server.add_generic_rpc_handlers((grpc.method_handlers_generic_handler("echo.Echo", {
    "Unary": grpc.unary_unary_rpc_method_handler(unary),
    "Stream": grpc.stream_stream_rpc_method_handler(stream)}),))
port = server.add_insecure_port(sys.argv[1])
server.start()
print("echo %d" % port, flush=True)
server.wait_for_termination()
"""

ECHOED = bytes(20)  # about a wire_out call's size


class EchoClient:
    """The bare echo's client: a unary call with a deadline, a round trip on one open stream."""

    def __init__(self, target):
        import queue
        import grpc

        self.channel = grpc.insecure_channel(target)
        self._unary = self.channel.unary_unary("/echo.Echo/Unary")
        self._requests = queue.SimpleQueue()
        self._stream = self.channel.stream_stream("/echo.Echo/Stream")(iter(self._requests.get, None))

    def unary(self):
        self._unary(ECHOED, timeout=60)

    def stream(self):
        self._requests.put(ECHOED)
        next(self._stream)

    def close(self):
        self._requests.put(None)
        for _ in self._stream:
            pass
        self.channel.close()


class RawClient:
    def __init__(self, address):
        if address.startswith("unix:"):
            self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.socket.connect(address[5:])
        else:
            host, port = address.rsplit(":", 1)
            self.socket = socket.create_connection((host, int(port)))
            self.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.reply = bytearray(1)

    def ping(self):
        self.socket.sendall(b"P\0\0\0\0\0\0\0\0")
        self.socket.recv_into(self.reply, 1)

    def read_into(self, target):
        view = memoryview(target).cast("B")
        self.socket.sendall(b"R" + len(view).to_bytes(8, "little"))
        filled = 0
        while filled < len(view):
            got = self.socket.recv_into(view[filled:], min(len(view) - filled, MIB))
            if not got:
                raise ConnectionError("the raw server went away")
            filled += got

    def write(self, data):
        view = memoryview(data).cast("B")
        self.socket.sendall(b"W" + len(view).to_bytes(8, "little"))
        for offset in range(0, len(view), MIB):
            self.socket.sendall(view[offset:offset + MIB])
        self.socket.recv_into(self.reply, 1)


def _wait_prefix(process, prefix, timeout=30):
    found = []

    def read():
        for line in process.stdout:
            line = line.decode() if isinstance(line, bytes) else line
            if line.startswith(prefix):
                found.append(line.strip())
                return
    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    reader.join(timeout)
    if not found:
        process.kill()
        raise RuntimeError("no %r from %s" % (prefix, process.args))
    return found[0]


class Processes:
    """Child processes of the benchmark, ended by their ids when it is done."""

    def __init__(self, state):
        self.children = []
        self.state = state  # the servers' farm keeps its non-volatile memory here

    def start(self, command, prefix=()):
        child = subprocess.Popen(list(prefix) + list(command), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 stdin=subprocess.DEVNULL, env=dict(os.environ, HXSIM_STATE_DIR=self.state))
        self.children.append(child)
        return child

    def serve(self, listen, *options, prefix=()):
        child = self.start([sys.executable, "-m", "hx", "serve", "--listen", listen, "--log-level", "warning"]
                           + list(options), prefix)
        return _wait_prefix(child, "hx serve: listening on ")[len("hx serve: listening on "):]

    def raw(self, address, prefix=()):
        child = self.start([sys.executable, "-c", RAW_SERVER, address], prefix)
        _wait_prefix(child, "raw ")

    def echo(self, address, prefix=()):
        child = self.start([sys.executable, "-c", ECHO_SERVER, address], prefix)
        _wait_prefix(child, "echo ")

    def close(self):
        for child in self.children:
            if child.poll() is None:
                child.send_signal(signal.SIGTERM)
        for child in self.children:
            try:
                child.wait(15)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait(10)


def _pings(call, n=PINGS):
    clock = time.perf_counter
    started = clock()
    for _ in range(n):
        call()
    return (clock() - started) / n


def _timed(call):
    started = time.perf_counter()
    call()
    return time.perf_counter() - started


def measure_path(realm, raw_address, echo_target, transfers=True, pings=True):
    """Samples of each figure over one path: the remote board, the raw socket and the bare grpcio
    echo, interleaved."""
    import hx

    board = hx.open("SIMA000001", realm=realm, timeout=60, session="bench", shared=True)
    board.configure(b"HXSIMBIT benchmark design")
    unary = hx.open("SIMB000002", realm=_with(realm, "calls=unary"), timeout=60)
    unary.configure(b"HXSIMBIT benchmark design")
    raw = RawClient(raw_address)
    echo = EchoClient(echo_target)
    target = bytearray(SIZE)
    data = bytes(SIZE)
    samples = {}
    if transfers:
        names = ("read", "raw_read", "write", "raw_write")
        figures = measure(lambda: _timed(lambda: board.read_pipe_into(0xA1, target)),
                          lambda: _timed(lambda: raw.read_into(target)),
                          lambda: _timed(lambda: board.write_pipe(0x81, data)),
                          lambda: _timed(lambda: raw.write(data)), rounds=TRANSFER_ROUNDS)
        samples.update(zip(names, (list(f.samples) for f in figures)))
    if pings:
        runs = {"stream": lambda: _pings(lambda: board.wire_out(0x20)),
                "unary": lambda: _pings(lambda: unary.wire_out(0x20)), "raw_ping": lambda: _pings(raw.ping),
                "echo_stream": lambda: _pings(echo.stream), "echo_unary": lambda: _pings(echo.unary)}
        grpc_stream = None
        if realm.startswith("unix:"):  # the session's calls took the calls socket: its gRPC stream beside it
            grpc_stream = hx.open("SIMA000001", realm=_with(realm, "sideband=off"), timeout=60, session="bench",
                                  shared=True)
            runs["grpc_stream"] = lambda: _pings(lambda: grpc_stream.wire_out(0x20))
        figures = measure(*runs.values(), rounds=PING_ROUNDS)
        samples.update(zip(runs, (list(f.samples) for f in figures)))
        if grpc_stream is not None:
            grpc_stream.close()
    board.close()
    unary.close()
    echo.close()
    return samples


def _with(realm, option):
    return realm + ("&" if "?" in realm else "?") + option


def _figures(samples, groups):
    """Figures of one measurement per group of names, from the samples a process reported."""
    figures = {}
    for names in groups:
        names = [name for name in names if name in samples]
        if not names:
            continue
        measurement = Measurement(len(samples[names[0]]), True)
        for name in names:
            figures[name] = Figure(samples[name], measurement)
    return figures


GROUPS = (("read", "raw_read", "write", "raw_write"),
          ("stream", "unary", "raw_ping", "echo_stream", "echo_unary", "grpc_stream"))

SHARED_CLIENT = r"""
import json, sys, time, hx
board = hx.open("SIMA000001", realm=sys.argv[1], session="bench", shared=True, timeout=60)
print("ready", flush=True)
sys.stdin.readline()
latencies = []
for n in range(int(sys.argv[2])):
    started = time.perf_counter()
    board.wire_out(0x20)
    latencies.append(time.perf_counter() - started)
board.close()
print("result " + json.dumps(latencies), flush=True)
"""


def shared_board(realm, clients=16, calls=500):
    """p50 and p99 of wire_out with 16 client processes on one shared board; every call answered."""
    import hx

    owner = hx.open("SIMA000001", realm=realm, session="bench", shared=True)
    owner.configure(b"HXSIMBIT benchmark design")
    children = [subprocess.Popen([sys.executable, "-c", SHARED_CLIENT, realm, str(calls)], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, text=True) for _ in range(clients)]
    try:
        for child in children:
            _wait_prefix(child, "ready", 60)
        for child in children:
            child.stdin.write("go\n")
            child.stdin.flush()
        latencies = []
        for child in children:
            latencies += json.loads(_wait_prefix(child, "result ", 120)[len("result "):])
    finally:
        for child in children:
            if child.poll() is None:
                child.kill()
            child.wait(10)
        owner.close()
    latencies.sort()
    return len(latencies), latencies[len(latencies) // 2], latencies[int(len(latencies) * 0.99)]


def _certificates(where):
    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    with open(os.path.join(where, "server.ext"), "w") as file:
        file.write("subjectAltName=IP:127.0.0.1\n")
    for command in (["req", "-x509", *key, "-keyout", "ca.key", "-out", "ca.pem", "-days", "1", "-subj", "/CN=bench CA"],
                    ["req", *key, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=bench"],
                    ["x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                     "-out", "server.pem", "-days", "1", "-extfile", "server.ext"]):
        subprocess.run(["openssl"] + command, cwd=where, check=True, capture_output=True)


# --- between network namespaces --------------------------------------------------------------

def _namespaced():
    return os.geteuid() == 0 and all(shutil.which(tool) for tool in ("ip",))


class VethPair:
    """Two namespaces joined by a veth pair (10.78.0.1 serves, 10.78.0.2 calls), removed at the end."""

    def __init__(self):
        pid = os.getpid()
        self.server, self.client = "hxb%ds" % pid, "hxb%dc" % pid
        commands = [["ip", "netns", "add", self.server], ["ip", "netns", "add", self.client],
                    ["ip", "link", "add", "hxb%da" % pid, "netns", self.server, "type", "veth", "peer", "name",
                     "hxb%db" % pid, "netns", self.client],
                    ["ip", "-n", self.server, "addr", "add", "10.78.0.1/24", "dev", "hxb%da" % pid],
                    ["ip", "-n", self.client, "addr", "add", "10.78.0.2/24", "dev", "hxb%db" % pid]]
        for namespace, device in ((self.server, "hxb%da" % pid), (self.client, "hxb%db" % pid)):
            commands += [["ip", "-n", namespace, "link", "set", "lo", "up"],
                         ["ip", "-n", namespace, "link", "set", device, "up"]]
        try:
            for command in commands:
                subprocess.run(command, check=True, capture_output=True, timeout=30)
        except BaseException:
            self.close()
            raise

    def close(self):
        for namespace in (self.server, self.client):
            subprocess.run(["ip", "netns", "del", namespace], capture_output=True, timeout=30)


# --- the table ---------------------------------------------------------------------------------

def _lines(area, figures):
    lines = []
    if "read" in figures:
        lines.append(("%s: read_pipe_into 256 MiB vs raw socket (time)" % area, figures["read"], figures["raw_read"],
                      2.5, "throughput >= 0.40x raw"))
        lines.append(("%s: write_pipe 256 MiB vs raw socket (time)" % area, figures["write"], figures["raw_write"],
                      1 / 0.35, "throughput >= 0.35x raw"))
    if "stream" in figures:
        raw, fast = figures["raw_ping"], "grpc_stream" in figures
        lines.append(("%s: wire_out on the session stream vs raw ping-pong" % area, figures["stream"], raw, 5.0,
                      "through the calls socket" if fast else ""))
        if fast:
            lines.append(("%s: wire_out on the gRPC session stream (sideband=off) vs raw ping-pong" % area,
                          figures["grpc_stream"], raw, None, ""))
        lines.append(("%s: wire_out as a unary call vs raw ping-pong" % area, figures["unary"], raw, 8.0, ""))
        lines.append(("%s: bare grpcio two-way stream echo vs raw ping-pong" % area, figures["echo_stream"], raw,
                      None, "reference: the floor of a stream on grpcio"))
        lines.append(("%s: bare grpcio unary echo vs raw ping-pong" % area, figures["echo_unary"], raw, None,
                      "reference: the floor of a unary call on grpcio"))
        lines.append(("%s: wire_out on the gRPC session stream vs the bare stream echo" % area,
                      figures["grpc_stream" if fast else "stream"], figures["echo_stream"], None, ""))
        lines.append(("%s: wire_out as a unary call vs the bare unary echo" % area, figures["unary"],
                      figures["echo_unary"], None, ""))
    return lines


def cases():
    import hx  # noqa: F401 (the realms; grpc is needed)
    try:
        import grpc  # noqa: F401
    except ImportError:
        return [("remote: skipped (grpcio is not installed: the remote extra)", 1.0, 1.0, None, "")]
    rows = []
    where = tempfile.mkdtemp(prefix="hx-bench-remote-")
    processes = Processes(os.path.join(where, "state"))
    try:
        unix = processes.serve("unix://%s/serve.sock" % where, "--test-control")
        processes.raw("unix:%s/raw.sock" % where)
        processes.echo("unix:%s/echo.sock" % where)
        rows += _lines("Unix socket", _figures(measure_path(unix, "unix:%s/raw.sock" % where,
                                                            "unix:%s/echo.sock" % where), GROUPS))

        count, p50, p99 = shared_board(unix)
        rows.append(("Unix socket: 16 client processes on one shared board, wire_out p99", p99, p50, None,
                     "%d calls answered; p50 %.2f ms, p99 %.2f ms" % (count, p50 * 1e3, p99 * 1e3)))

        plain = processes.serve("127.0.0.1:0")
        if shutil.which("openssl"):
            _certificates(where)
            secure = processes.serve("127.0.0.1:0", "--tls-cert", os.path.join(where, "server.pem"), "--tls-key",
                                     os.path.join(where, "server.key"))
            import hx as _hx_face
            tls_realm = "%s?ca=%s" % (secure, os.path.join(where, "ca.pem"))
            boards = [_hx_face.open("SIMA000001", realm=r, timeout=60) for r in (tls_realm, plain)]
            for board in boards:
                board.configure(b"HXSIMBIT benchmark design")
            target = bytearray(SIZE)
            tls, clear = measure(*(lambda b=b: _timed(lambda: b.read_pipe_into(0xA1, target)) for b in boards),
                                 rounds=TRANSFER_ROUNDS)
            for board in boards:
                board.close()
            rows.append(("loopback TCP: read_pipe_into 256 MiB over TLS vs plaintext (time)", tls, clear, 1 / 0.45,
                         "TLS throughput >= 0.45x plaintext"))

        if _namespaced():
            pair = VethPair()
            try:
                prefix = ["ip", "netns", "exec", pair.server]
                veth = processes.serve("10.78.0.1:7701", "--insecure", prefix=prefix)
                processes.raw("10.78.0.1:7702", prefix=prefix)
                processes.echo("10.78.0.1:7703", prefix=prefix)
                child = subprocess.run(["ip", "netns", "exec", pair.client, sys.executable, os.path.abspath(__file__),
                                        "--child", veth, "10.78.0.1:7702", "10.78.0.1:7703"], capture_output=True,
                                       text=True, timeout=900)
                if child.returncode != 0:
                    raise RuntimeError("the client in the namespace failed: %s" % child.stderr[-2000:])
                rows += _lines("veth pair", _figures(json.loads(child.stdout.strip().splitlines()[-1]), GROUPS))
            finally:
                processes.close()
                pair.close()
    finally:
        processes.close()
        shutil.rmtree(where, ignore_errors=True)
    return rows


def main():
    if len(sys.argv) >= 5 and sys.argv[1] == "--child":
        print(json.dumps(measure_path(sys.argv[2], sys.argv[3], sys.argv[4])))
        return
    for name, ours, peer, goal, note in cases():
        verdict = "" if goal is None else ("met" if ours / peer <= goal else "MISSED")
        print("%-80s %10.4f ms %10.4f ms %7.3fx  goal %-6s %s %s" % (name, ours * 1e3, peer * 1e3, ours / peer,
                                                                     "" if goal is None else "%.2f" % goal,
                                                                     verdict, note))


if __name__ == "__main__":
    main()
