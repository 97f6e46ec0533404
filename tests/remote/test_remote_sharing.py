"""Many client processes sharing one board of a server: every call answered, every board event
seen once, in order, by every watcher."""

import json

import pytest

import hx
import hx.remote
from remote_harness import spawn_client, wait_line

CLIENT = r"""
import json, sys, time, hx
realm, serial, number, calls, expected = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
board = hx.open(serial, realm=realm, session="farm", shared=True)
watcher = hx.watch(realm=realm).start()
print("ready", flush=True)
sys.stdin.readline()
latencies = []
for n in range(calls):
    address = number * 32 + n % 32
    started = time.perf_counter()
    board.write_register(address, n)
    value = board.read_register(address)
    latencies.append(time.perf_counter() - started)
    assert value == n, (address, value, n)
events = []
for event in watcher.events(timeout=20):
    events.append([event.serial, event.connected, event.gap])
    if len(events) == expected:
        break
watcher.close()
board.close()
print("result " + json.dumps({"events": events, "latencies": latencies}), flush=True)
"""


@pytest.mark.parametrize("clients", [2, 16])
def test_clients_share_a_board_and_see_every_event(server, clients):
    realm = server.realm("unix")
    plugged = ["SH%02d%06d" % (clients, n) for n in range(3)]
    expected = [[serial, connected, False] for serial in plugged for connected in (True, False)]
    with hx.open("SIMB000002", realm=realm, session="farm", shared=True) as owner:
        owner.configure(b"HXSIMBIT shared by many")
        processes = [spawn_client(CLIENT, realm, "SIMB000002", n, 50, len(expected)) for n in range(clients)]
        try:
            for process in processes:
                wait_line(process, "ready", timeout=60)
            for process in processes:
                process.stdin.write("go\n")
                process.stdin.flush()
            for serial in plugged:
                hx.remote.emulate_connection(realm, serial)
                hx.remote.emulate_connection(realm, serial, connected=False)
            results = [json.loads(wait_line(process, "result ", timeout=120)[len("result "):])
                       for process in processes]
            for process in processes:
                assert process.wait(30) == 0, process.stderr.read()
        finally:
            for process in processes:
                if process.poll() is None:
                    process.kill()
                    process.wait(10)
    for result in results:
        assert result["events"] == expected
    latencies = sorted(latency for result in results for latency in result["latencies"])
    assert len(latencies) == clients * 50
    print("%d clients: p99 of a register write and read %.2f ms" % (clients, latencies[int(len(latencies) * 0.99)] * 1e3))


def _events(realm, since, count):
    from hx.remote._client import connection
    from hx.remote.v1 import remote_pb2 as pb

    stream = connection(realm).hub.WatchBoards(pb.WatchRequest(since_seq=since), timeout=20)
    try:
        start = next(stream)
        return start, [next(stream) for _ in range(count)]
    finally:
        stream.cancel()


def test_a_watch_resumes_after_its_last_event_and_flags_a_gap(server):
    realm = server.realm("unix")
    start, _ = _events(realm, 0, 0)
    hx.remote.emulate_connection(realm, "GAP0000001")
    hx.remote.emulate_connection(realm, "GAP0000001", connected=False)
    _, resumed = _events(realm, start.seq, 2)
    assert [(e.serial, e.connected, e.gap) for e in resumed] == [("GAP0000001", True, False),
                                                                  ("GAP0000001", False, False)]
    for _ in range(520):  # more events than the server keeps
        hx.remote.emulate_connection(realm, "GAP0000002")
        hx.remote.emulate_connection(realm, "GAP0000002", connected=False)
    _, late = _events(realm, start.seq + 2, 1)
    assert late[0].gap and late[0].seq > start.seq + 3


def test_async_watchers_of_a_server(server):
    import asyncio

    realm = server.realm("grpc")

    async def main():
        async with hx.watch(realm=realm) as watcher:
            hx.remote.emulate_connection(realm, "ASYNC00001")
            hx.remote.emulate_connection(realm, "ASYNC00001", connected=False)
            seen = []
            async for event in watcher:
                seen.append(tuple(event))
                if len(seen) == 2:
                    return seen
    assert asyncio.run(asyncio.wait_for(main(), 20)) == [("ASYNC00001", True), ("ASYNC00001", False)]
