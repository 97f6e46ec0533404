"""The small calls of a session: on this host through the server's calls socket, elsewhere (and
with ``sideband=off``) on the session's gRPC stream. Either way the same answers, in order, to
every thread, with batches and deadlines as on the stream; the calls socket is its owner's only,
takes the server's tokens and scopes, and a server that cannot offer it serves on gRPC."""

import os
import signal
import socket
import stat
import threading
import time

import pytest

import hx
import hx.remote
from hx.remote import _wire
from hx.remote.v1 import remote_pb2 as pb
from remote_harness import calls_hello

DESIGN = b"HXSIMBIT calls"


@pytest.fixture(params=["unix", "unix?sideband=off", "grpc"])
def route(request, server):
    """The realm of each route of a session's calls: the calls socket, and the gRPC stream over
    the Unix socket and over loopback TCP."""
    scheme, _, option = request.param.partition("?")
    realm = server.realm(scheme)
    return realm + ("?" + option if option else "")


def test_this_hosts_calls_take_the_calls_socket(server):
    realm = server.realm("unix")
    path = realm[len("unix://"):] + ".calls"
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o600
    assert "calls-socket" in hx.remote.server_info(realm)["features"]
    with hx.open("SIMB000002", realm=realm, session="both-ways", shared=True) as fast, \
            hx.open("SIMB000002", realm=realm + "?sideband=off", session="both-ways", shared=True) as slow:
        fast.configure(DESIGN)
        fast.set_wire_in(0x01, 0x55)
        assert slow.wire_in(0x01) == 0x55  # one session, whichever way its calls come
        slow.set_wire_in(0x01, 0x66)
        assert fast.wire_in(0x01) == 0x66
    log = server.log()
    assert "the calls of %s on session 'both-ways' come on the calls socket" % "unix:" in log
    assert log.count("on session 'both-ways' come on the calls socket") == 1
    with pytest.raises(ValueError, match="sideband"):
        hx.open("SIMB000002", realm=realm + "?sideband=maybe")


@pytest.mark.parametrize("length, offered", [(101, True), (102, False)])
def test_a_server_that_cannot_offer_a_calls_socket_serves_on_grpc(start_server, tmp_path, length, offered):
    # a Unix socket's path holds at most 107 bytes: beside a longer socket path no calls socket fits
    filler = length - len(str(tmp_path)) - len("/.sock")
    assert filler > 0
    path = "%s/%s.sock" % (tmp_path, "x" * filler)
    assert len(path) == length
    server = start_server("--listen", "unix://" + path)
    realm = server.addresses[0]
    assert ("calls-socket" in hx.remote.server_info(realm)["features"]) is offered
    assert os.path.exists(path + ".calls") is offered
    with hx.open("SIMB000002", realm=realm, session="fits") as board:
        board.configure(DESIGN)
        board.set_wire_in(0x02, 7)
        assert board.wire_in(0x02) == 7
    assert ("come on the calls socket" in server.log()) is offered
    assert ("no calls socket" in server.log()) is not offered
    assert server.stop() == 0
    assert not os.path.exists(path) and not os.path.exists(path + ".calls")


def test_a_broken_calls_socket_hands_the_calls_to_grpc(server):
    with hx.open("SIMB000002", realm=server.realm("unix")) as board:
        board.configure(DESIGN)
        fast = board._stream._fast
        fast._reader.shutdown(socket.SHUT_RDWR)  # the socket breaks under the session
        board.set_wire_in(0x05, 3)  # nothing of it went out there: it goes on gRPC, exactly once
        board.update_wire_ins()
        assert board.wire_in(0x05) == 3
        assert fast.broken and board._stream._fast is None


def test_every_thread_gets_its_own_answers(route):
    threads, calls = 8, 100
    failures = []
    start = threading.Barrier(threads)
    with hx.open("SIMA000001", realm=route) as board:
        board.configure(DESIGN)

        def work(number):
            try:
                start.wait(10)
                for n in range(calls):
                    address = number * 64 + n % 64
                    board.write_register(address, number << 16 | n)
                    value = board.read_register(address)
                    if value != number << 16 | n:
                        failures.append((number, n, value))
            except Exception as error:  # reported below, with the thread's number
                failures.append((number, repr(error)))
        workers = [threading.Thread(target=work, args=(number,)) for number in range(threads)]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join(60)
        assert not any(worker.is_alive() for worker in workers), "a thread never got its answer"
    assert failures == []


def _waiting(board):
    """True once a call of the board was sent and its caller waits for the answer, reading the
    calls socket itself when there is one (the test's view into the client)."""
    fast = board._stream._fast
    if fast is None:
        return bool(board._stream._pending)
    with fast._turn:
        return bool(fast._pending) and fast._reading


def test_a_caller_that_gives_up_hands_the_answers_on(route):
    # A waits for its answer behind a reservation and gives up at its deadline (0.5 s); B, whose call
    # was sent after A's, waits meanwhile: A's late answer is dropped and B gets its own, at once
    base = route.split("?")[0]
    with hx.open("SIMA000001", realm=base, session="late", shared=True) as holder, \
            hx.open("SIMA000001", realm=route, session="late", shared=True, timeout=0.5) as waiter:
        holder.configure(DESIGN)
        holder.set_wire_in(0x03, 0x33)
        outcomes = {}
        reservation = holder.reserve(5)
        first = threading.Thread(target=lambda: outcomes.update(a=_raised(lambda: waiter.wire_in(0x03))))
        first.start()
        deadline = time.monotonic() + 10
        while not _waiting(waiter):
            assert time.monotonic() < deadline, "A's call was never sent"
            time.sleep(0.005)
        waiter._timeout = 20.0  # B's deadline, far beyond A's: only A gives up
        second = threading.Thread(target=lambda: outcomes.update(b=waiter.wire_in(0x03)))
        second.start()
        first.join(10)
        assert isinstance(outcomes.get("a"), (hx.TimeoutError, hx.BoardBusyError)), outcomes
        reservation.release()
        second.join(5)
        assert not second.is_alive(), "B waited for an answer nobody read"
        assert outcomes["b"] == 0x33
        assert [waiter.wire_in(0x03), waiter.serial] == [0x33, "SIMA000001"]


def test_a_batch_longer_than_the_calls_in_flight(route):
    with hx.open("SIMA000001", realm=route) as board:
        board.configure(DESIGN)
        board.write_register(0x3FE, 0)
        with board.batch():
            for n in range(1000):  # far more than a socket's buffers hold answers of
                board.write_register(n % 0x3FE, n)
        assert board.read_registers([999 % 0x3FE, 998 % 0x3FE]) == [999, 998]
        with pytest.raises(hx.FailedError, match="registers are"):
            with board.batch():
                for n in range(200):
                    board.write_register(n, 1)
                board.write_register(0x400, 1)   # refused by the library
                for n in range(200):
                    board.write_register(0x3FE, 2)  # not run
        assert [board.read_register(199), board.read_register(0x3FE)] == [1, 0]


def _closed_by_the_server(peer):
    try:
        return peer.recv(1) == b""
    except ConnectionResetError:
        return True


def test_the_calls_socket_refuses_strangers_and_broken_frames(server):
    realm = server.realm("unix")
    path = realm[len("unix://"):] + ".calls"
    peer, _, answer = calls_hello(path, "no-such-session-token")
    assert answer.failure.error == "session-lost"
    assert _closed_by_the_server(peer)
    peer.close()
    for bad in (b"\xff\xff\xff\x7f", b"\x04\x00\x00\x00\xff\xff\xff\xff"):  # 2 GiB announced; no message
        peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        peer.settimeout(10)
        peer.connect(path)
        peer.sendall(bad)
        assert _closed_by_the_server(peer)
        peer.close()
    with hx.open("SIMB000002", realm=realm) as board:  # the server serves on
        assert board.serial == "SIMB000002"


def test_a_session_on_the_calls_socket_answers_as_on_the_stream(server):
    realm = server.realm("unix")
    with hx.open("SIMB000002", realm=realm + "?sideband=off") as board:
        board.configure(DESIGN)
        peer, frames, answer = calls_hello(realm[len("unix://"):] + ".calls", board._token)
        try:
            assert not answer.HasField("failure")
            for number, (method, args) in enumerate([("set_wire_in", (0x04, 9)), ("wire_in", (0x04,)),
                                                     ("wire_out", (0x100,))], 1):
                call = pb.Call(id=number, method=method, timeout_s=5)
                for value in args:
                    _wire.encode(value, call.args.add())
                peer.sendall(_wire.frame(call.SerializeToString()))
            replies = [pb.Reply.FromString(frames.read(time.monotonic() + 10)) for _ in range(3)]
        finally:
            peer.close()
        assert [reply.id for reply in replies] == [1, 2, 3]
        assert _wire.decode(replies[1].value) == 9
        with hx.open("SIMB000002") as local:
            expected = _raised(lambda: local.wire_out(0x100))
        got = _wire.exception_of(replies[2].failure, "wire_out")
        assert (type(got), str(got)) == (type(expected), str(expected))
        assert board.wire_in(0x04) == 9  # one session: the stream's client sees what the socket did


def test_a_server_killed_under_a_call_on_the_calls_socket(start_server, tmp_path):
    server = start_server("--listen", "unix://%s/k.sock" % tmp_path)
    board = hx.open("SIMA000001", realm=server.addresses[0], timeout=20)
    board.configure(DESIGN)
    fast = board._stream._fast
    assert fast is not None
    server.process.send_signal(signal.SIGSTOP)  # the call is sent, and nobody answers it
    outcome = []
    caller = threading.Thread(target=lambda: outcome.append(_raised(lambda: board.read_pipe(0xA1, 16))))
    caller.start()
    deadline = time.monotonic() + 10
    while not fast._pending:  # sent: it waits for its answer
        assert time.monotonic() < deadline and caller.is_alive(), outcome
        time.sleep(0.01)
    killed = time.monotonic()
    assert server.kill() == -signal.SIGKILL
    caller.join(10)
    assert not caller.is_alive()
    assert time.monotonic() - killed < 5  # at once, not at the call's deadline
    error = outcome[0]
    assert isinstance(error, hx.ConnectionLostError) and "in part" in str(error)
    board.close()


def _raised(call):
    try:
        call()
    except Exception as error:  # the class and text are the test's
        return error
    return None
