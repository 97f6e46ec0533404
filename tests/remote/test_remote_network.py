"""A board server and a client in two network namespaces: partitions (nftables) seen on both
sides, deadlines that hold, a client back soon after the network heals, and a link with 20 ms of
delay (a vde switch with wirefilter: this kernel has no netem) where batching pays off.

Needs root and iproute2, nftables, vde-switch and vde-wirefilter (the Makefile installs them);
all traffic stays inside the namespaces the test makes."""

import json
import os
import shutil
import subprocess
import sys
import time

import pytest

from remote_harness import ServerProcess, spawn_client, wait_line

TOOLS = ["ip", "nft", "vde_switch", "wirefilter"]
pytestmark = [
    pytest.mark.skipif(os.geteuid() != 0, reason="network namespaces need root"),
    pytest.mark.skipif(any(shutil.which(tool) is None for tool in TOOLS),
                       reason="needs %s (Debian: iproute2 nftables vde-switch vde-wirefilter)" % ", ".join(TOOLS)),
]

SERVER_ADDRESS, CLIENT_ADDRESS = "10.77.0.1", "10.77.0.2"
PORT = 7700


def run(*command, check=True):
    return subprocess.run([str(part) for part in command], check=check, capture_output=True, text=True, timeout=30)


class Namespaces:
    """Namespaces made for one test, removed with everything in them at its end."""

    def __init__(self):
        self.names = []
        self.children = []

    def add(self, role):
        name = "hxr%d%s" % (os.getpid(), role)
        run("ip", "netns", "add", name)
        self.names.append(name)
        run("ip", "-n", name, "link", "set", "lo", "up")
        return name

    def start(self, namespace, *command, log):
        child = subprocess.Popen(["ip", "netns", "exec", namespace] + [str(part) for part in command],
                                 stdin=subprocess.PIPE, stdout=log, stderr=subprocess.STDOUT)
        self.children.append(child)
        return child

    def close(self):
        for child in self.children:
            child.kill()
            child.wait(10)
        for name in self.names:
            run("ip", "netns", "del", name, check=False)


@pytest.fixture
def namespaces():
    made = Namespaces()
    try:
        yield made
    finally:
        made.close()


def veth_pair(namespaces):
    """A server's and a client's namespace joined by a veth pair."""
    server, client = namespaces.add("s"), namespaces.add("c")
    try:
        run("ip", "link", "add", "hxr%ds0" % os.getpid(), "netns", server, "type", "veth",
            "peer", "name", "hxr%dc0" % os.getpid(), "netns", client)
    except subprocess.CalledProcessError as error:
        pytest.skip("no veth pair: %s" % error.stderr.strip())
    for namespace, device, address in ((server, "hxr%ds0", SERVER_ADDRESS), (client, "hxr%dc0", CLIENT_ADDRESS)):
        device = device % os.getpid()
        run("ip", "-n", namespace, "addr", "add", address + "/24", "dev", device)
        run("ip", "-n", namespace, "link", "set", device, "up")
    return server, client


def serve_in(namespace, tmp_path, *options):
    server = ServerProcess(["--listen", "%s:%d" % (SERVER_ADDRESS, PORT), "--insecure", "--keepalive", "0.5",
                            "--lease-grace", "10"] + list(options), tmp_path / "serve.log",
                           prefix=["ip", "netns", "exec", namespace], expect=1)
    return server


def client_in(namespace, code, *args):
    return spawn_client(code, *args, prefix=["ip", "netns", "exec", namespace])


PARTITIONED = r"""
import json, sys, time, hx
realm = sys.argv[1]
board = hx.open("SIMA000001", realm=realm + "?keepalive=0.5", timeout=1.0, session="net")
board.configure(b"HXSIMBIT net")
board.set_wire_in(0x00, 42)
print("ready", flush=True)

def timed(call):
    started = time.monotonic()
    try:
        call()
        return ["ok", time.monotonic() - started]
    except hx.Error as error:
        return [type(error).__name__, time.monotonic() - started]

sys.stdin.readline()                   # the network is cut
cut = time.monotonic()
while board.connected and time.monotonic() - cut < 10:
    time.sleep(0.01)
report = {"detected": time.monotonic() - cut}
report["read"] = timed(lambda: board.wire_in(0x00))
report["write"] = timed(lambda: board.set_wire_in(0x00, 43))
print("partitioned " + json.dumps(report), flush=True)
sys.stdin.readline()                   # the network is back
healed = time.monotonic()
while True:
    try:
        value = board.wire_in(0x00)
        break
    except hx.Error:
        assert time.monotonic() - healed < 10
print("healed " + json.dumps({"back": time.monotonic() - healed, "value": value, "session": board.session}),
      flush=True)
board.close()
"""


def test_a_partition_and_its_healing(namespaces, tmp_path):
    server_ns, client_ns = veth_pair(namespaces)
    server = serve_in(server_ns, tmp_path)
    try:
        assert "PLAINTEXT on the non-loopback address" in server.log()  # --insecure warns
        client = client_in(client_ns, PARTITIONED, "grpc://%s:%d" % (SERVER_ADDRESS, PORT))
        try:
            wait_line(client, "ready", timeout=30)
            rules = ("table inet hxcut {\n"
                     "  chain input { type filter hook input priority 0; policy drop; iifname \"lo\" accept; }\n"
                     "  chain output { type filter hook output priority 0; policy drop; oifname \"lo\" accept; }\n"
                     "}\n")
            subprocess.run(["ip", "netns", "exec", server_ns, "nft", "-f", "-"], input=rules, text=True, check=True,
                           timeout=30)
            cut = time.time()
            client.stdin.write("cut\n")
            client.stdin.flush()
            report = json.loads(wait_line(client, "partitioned ", timeout=30)[len("partitioned "):])
            server_saw = wait_for_log(server, "ended: its lease runs", since=cut, timeout=10)
            run("ip", "netns", "exec", server_ns, "nft", "delete", "table", "inet", "hxcut")
            client.stdin.write("healed\n")
            client.stdin.flush()
            healed = json.loads(wait_line(client, "healed ", timeout=30)[len("healed "):])
            assert client.wait(30) == 0, client.stderr.read()
        finally:
            if client.poll() is None:
                client.kill()
                client.wait(10)
        assert report["detected"] < 3.0             # the client's keepalive
        assert server_saw < 3.0                      # the server's keepalive
        for kind in ("read", "write"):               # nothing waits past the board's timeout (1 s)
            outcome, took = report[kind]
            assert outcome in ("ConnectionLostError", "TimeoutError"), report
            assert 1.0 <= took < 1.05, report
        assert healed["back"] < 2.0
        assert healed["value"] == 42 and healed["session"] == "net"  # reattached: the same session
    finally:
        assert server.stop() == 0


def wait_for_log(server, text, since, timeout):
    """Seconds from ``since`` (a time.time()) to the time the server logged ``text``."""
    import datetime

    while True:
        for line in server.log().splitlines():
            if text in line:
                stamp = datetime.datetime.strptime(line[:23], "%Y-%m-%d %H:%M:%S,%f")
                return stamp.timestamp() - since
        assert time.time() - since < timeout, "the server never logged %r" % text
        time.sleep(0.02)


def delayed_link(namespaces, tmp_path, milliseconds):
    """A server's and a client's namespace joined through a third one whose vde switch and
    wirefilter delay every frame by ``milliseconds`` each way."""
    pid = os.getpid()
    server, middle, client = namespaces.add("s"), namespaces.add("m"), namespaces.add("c")
    for side, namespace, address in (("s", server, SERVER_ADDRESS), ("c", client, CLIENT_ADDRESS)):
        outer, inner, bridge, tap = ("hxr%d%s%s" % (pid, side, part) for part in ("0", "1", "b", "t"))
        run("ip", "link", "add", outer, "netns", namespace, "type", "veth", "peer", "name", inner, "netns", middle)
        run("ip", "-n", namespace, "addr", "add", address + "/24", "dev", outer)
        run("ip", "-n", namespace, "link", "set", outer, "up")
        try:
            run("ip", "-n", middle, "tuntap", "add", tap, "mode", "tap")
        except subprocess.CalledProcessError as error:
            pytest.skip("no tap devices: %s" % error.stderr.strip())
        run("ip", "-n", middle, "link", "add", bridge, "type", "bridge")
        for device in (inner, tap):
            run("ip", "-n", middle, "link", "set", device, "master", bridge)
        for device in (inner, tap, bridge):
            run("ip", "-n", middle, "link", "set", device, "up")
    switch = tmp_path / "switch"
    log = open(tmp_path / "vde.log", "wb")
    namespaces.start(middle, "vde_switch", "--hub", "--tap", "hxr%dst" % pid, "--sock", switch, log=log)
    deadline = time.monotonic() + 10
    while not (switch / "ctl").exists():
        assert time.monotonic() < deadline, "vde_switch did not start"
        time.sleep(0.02)
    namespaces.start(middle, "wirefilter", "-v", "%s:tap://hxr%dct" % (switch, pid), "-d", str(milliseconds),
                     log=log)
    return server, client


BATCHED = r"""
import json, sys, time, hx
realm = sys.argv[1]
board = hx.open("SIMA000001", realm=realm, timeout=10)
board.configure(b"HXSIMBIT delay")
board.wire_in(0x00)

def calls():
    for endpoint in range(16):
        board.set_wire_in(endpoint, endpoint)
    board.update_wire_ins()

started = time.monotonic()
for _ in range(20):
    board.wire_in(0x00)
round_trip = (time.monotonic() - started) / 20
started = time.monotonic()
calls()
one_by_one = time.monotonic() - started
started = time.monotonic()
with board.batch():
    calls()
batched = time.monotonic() - started
board.update_wire_outs()
print("result " + json.dumps({"round_trip": round_trip, "one_by_one": one_by_one, "batched": batched,
                              "wire": board.wire_out(0x2F)}), flush=True)
board.close()
"""


def test_a_delayed_link_pays_for_each_round_trip_but_batches_take_one(namespaces, tmp_path):
    server_ns, client_ns = delayed_link(namespaces, tmp_path, 10)
    server = serve_in(server_ns, tmp_path)
    try:
        client = client_in(client_ns, BATCHED, "grpc://%s:%d" % (SERVER_ADDRESS, PORT))
        try:
            result = json.loads(wait_line(client, "result ", timeout=60)[len("result "):])
            assert client.wait(30) == 0, client.stderr.read()
        finally:
            if client.poll() is None:
                client.kill()
                client.wait(10)
        print("round trip %.1f ms; 17 calls one by one %.1f ms, batched %.1f ms"
              % (result["round_trip"] * 1e3, result["one_by_one"] * 1e3, result["batched"] * 1e3))
        assert result["round_trip"] >= 0.019                    # 10 ms each way
        assert result["one_by_one"] >= 17 * 0.019
        assert result["batched"] < 4 * result["round_trip"]     # about one round trip for all 17
        assert result["wire"] == 15
    finally:
        assert server.stop() == 0
