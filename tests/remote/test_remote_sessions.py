"""Sessions of a board server: exclusive and shared, attach and detach, reservations, leases, and
the failures they raise (each hx.Error subclass arrives as the same class)."""

import threading
import time

import pytest

import hx
import hx.remote
from remote_harness import spawn_client, wait_line

SERIAL = "SIMA000001"
FAILURES = [status for status in hx.Status if status != hx.Status.NoError]


@pytest.fixture
def test_board(server):
    """A test board of its own plugged into the server's farm for one test."""
    realm = server.realm("unix")
    serial = "RT%08d" % (abs(hash(time.monotonic())) % 10**8)
    hx.remote.emulate_connection(realm, serial)
    yield serial
    hx.remote.emulate_connection(realm, serial, connected=False)


@pytest.mark.parametrize("status", FAILURES, ids=[status.name for status in FAILURES])
def test_each_failure_arrives_as_its_class(sim, realm, status):
    sim.override("hxDrovel_UpdateWireIns", int(status))
    hx.remote.simulate(realm, "hxDrovel_UpdateWireIns", int(status))
    try:
        with hx.open(SERIAL) as local, hx.open(SERIAL, realm=realm) as remote:
            with pytest.raises(hx.Error) as expected:
                local.update_wire_ins()
            with pytest.raises(hx.Error) as got:
                remote.update_wire_ins()
    finally:
        hx.remote.simulate(realm, "hxDrovel_UpdateWireIns", None)
    assert type(got.value) is type(expected.value) is hx.face.errors.error_class(status)
    assert (got.value.code, got.value.name, got.value.message, got.value.operation, str(got.value)) == \
        (expected.value.code, expected.value.name, expected.value.message, expected.value.operation,
         str(expected.value))


def test_script_errors_arrive_as_script_errors(realm):
    with hx.open(SERIAL, realm=realm) as board:
        script = board.lua("function boom() error('remote boom') end")
        with pytest.raises(hx.ScriptError, match="remote boom"):
            script.call("boom")


def test_an_exclusive_board_is_busy_naming_its_session(server, test_board):
    realm = server.realm("unix")
    with hx.open(test_board, realm=realm, session="acquisition"):
        for shared in (False, True):
            with pytest.raises(hx.BoardBusyError, match="acquisition") as busy:
                hx.open(test_board, realm=server.realm("grpc"), shared=shared)
            assert busy.value.session == "acquisition"
        with pytest.raises(hx.BoardBusyError, match="exclusively"):
            hx.open(test_board, realm=realm, session="acquisition", shared=True)
    hx.open(test_board, realm=realm).close()  # free again once its session closed


def test_shared_sessions_attach_and_detach(server, test_board):
    realm = server.realm("unix")
    creator = hx.open(test_board, realm=realm, session="shared-1", shared=True)
    attached = hx.open(test_board, realm=server.realm("grpc"), session="shared-1", shared=True)
    assert (creator.created, attached.created) == (True, False)
    assert attached.session == creator.session == "shared-1"
    creator.configure(b"HXSIMBIT shared")
    attached.set_wire_in(0x03, 77)
    assert creator.wire_in(0x03) == 77  # one board, one host copy of its wire-ins
    attached.close()                    # detaches only
    assert creator.wire_in(0x03) == 77
    late = hx.open("", realm=realm, session="shared-1", shared=True)
    assert late.serial == test_board
    creator.close()                     # the creator's close closes the session
    with pytest.raises(hx.SessionLostError):
        late.wire_in(0x03)
    assert not late.is_open
    late.close()
    hx.open(test_board, realm=realm).close()


def test_reservations_inside_a_shared_session(server, test_board):
    realm = server.realm("unix")
    with hx.open(test_board, realm=realm, session="reserved", shared=True) as first, \
            hx.open(test_board, realm=realm, session="reserved", shared=True) as second:
        first.configure(b"HXSIMBIT reserve")
        reservation = first.reserve(1.0)
        started = time.monotonic()
        with pytest.raises(hx.BoardBusyError, match="reserved"):
            second.reserve(0.3)
        assert 0.25 <= time.monotonic() - started < 3
        done = threading.Event()
        result = []
        worker = threading.Thread(target=lambda: (result.append(second.wire_in(0x00)), done.set()))
        worker.start()
        assert not done.wait(0.3)       # the other client's call waits for the reservation
        first.set_wire_in(0x00, 5)      # while the holder's calls run
        reservation.release()
        assert done.wait(10)
        worker.join(10)
        assert result == [5]
        with second.reserve(1.0):
            second.set_wire_in(0x00, 6)
        assert first.wire_in(0x00) == 6


HOLDER = r"""
import sys, hx
board = hx.open(sys.argv[2], realm=sys.argv[1], session=sys.argv[3], shared=sys.argv[4] == "shared")
if sys.argv[4] == "shared":
    board.reserve(5)
print("holding", flush=True)
sys.stdin.read()
"""


def test_a_reservation_ends_with_its_holders_process(server, test_board):
    realm = server.realm("unix")
    with hx.open(test_board, realm=realm, session="gone", shared=True) as board:
        holder = spawn_client(HOLDER, realm, test_board, "gone", "shared")
        try:
            wait_line(holder, "holding")
            with pytest.raises(hx.BoardBusyError):
                board.reserve(0)
            holder.kill()
            holder.wait(10)
            with board.reserve(10):  # released once the server sees the connection gone
                pass
        finally:
            holder.kill()
            holder.wait(10)


def test_a_lost_client_keeps_its_board_for_the_grace_time(server, test_board):
    realm = server.realm("unix")
    holder = spawn_client(HOLDER, realm, test_board, "leased", "exclusive")
    try:
        wait_line(holder, "holding")
        holder.kill()
        holder.wait(10)
        killed = time.monotonic()
        with pytest.raises(hx.BoardBusyError, match="leased"):
            hx.open(test_board, realm=realm)
        while True:  # the server's grace time is 2 s
            try:
                hx.open(test_board, realm=realm).close()
                break
            except hx.BoardBusyError:
                assert time.monotonic() - killed < 10, "the lease never ended"
                time.sleep(0.1)
        assert time.monotonic() - killed >= 1.5
    finally:
        holder.kill()
        holder.wait(10)


def test_a_restarted_server_knows_no_session(start_server, tmp_path):
    socket = "unix://%s/restart.sock" % tmp_path
    first = start_server("--listen", socket)
    board = hx.open("", realm=socket)
    assert first.stop() == 0
    second = start_server("--listen", socket)
    with pytest.raises(hx.SessionLostError):
        board.wire_in(0x00)
    board.close()
    assert second.stop() == 0
    assert "session" in first.log() and "closed (the server stopped)" in first.log()
