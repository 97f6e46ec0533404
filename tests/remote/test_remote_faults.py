"""A board server and its clients when something goes wrong: either side killed in the middle of a
transfer, a server stopped by a signal, deadlines, and messages at and beyond the size limit."""

import signal
import threading
import time

import pytest

import hx
import hx.remote
from remote_harness import spawn_client, wait_line

FLASH = 256 * 65536  # the first user sector of board A


class Killed(Exception):
    pass


@pytest.mark.parametrize("sig", [signal.SIGKILL, signal.SIGTERM])
@pytest.mark.parametrize("direction", ["upload", "download"])
def test_a_server_ended_mid_transfer(start_server, tmp_path, sig, direction):
    server = start_server("--listen", "unix://%s/k.sock" % tmp_path)
    board = hx.open("SIMA000001", realm=server.addresses[0], timeout=5)
    codes = []
    stopped = threading.Event()

    def progress(done, total):  # an upload's progress runs on a thread of the transport
        if not codes:
            codes.append(server.stop(sig))
            stopped.set()
    with pytest.raises(hx.ConnectionLostError, match="in part"):
        if direction == "upload":
            board.configure(b"HXSIMBIT" + bytes(6 << 20), progress=progress)
        else:
            board.flash_read(FLASH, 16 << 20, progress=progress)
    assert stopped.wait(20)
    assert codes == [0 if sig == signal.SIGTERM else -signal.SIGKILL]
    if sig == signal.SIGTERM:
        assert "closed (the server stopped)" in server.log()
    board.close()


MID_TRANSFER = r"""
import sys, threading, hx
board = hx.open(sys.argv[2], realm=sys.argv[1])
def progress(done, total):
    print("moving", flush=True)
    threading.Event().wait()
if sys.argv[3] == "upload":
    board.configure(b"HXSIMBIT" + bytes(6 << 20), progress=progress)
else:
    board.flash_read(%d, 4 << 20, progress=progress)
""" % FLASH


@pytest.mark.parametrize("direction", ["upload", "download"])
def test_a_client_killed_mid_transfer_frees_the_board(server, direction):
    realm = server.realm("unix")
    serial = "KILL%s" % direction[:6].upper()
    hx.remote.emulate_connection(realm, serial)
    try:
        client = spawn_client(MID_TRANSFER, realm, serial, direction)
        try:
            wait_line(client, "moving")
            client.kill()
            client.wait(10)
        finally:
            client.kill()
            client.wait(10)
        killed = time.monotonic()
        while True:  # the lease of the server (2 s) ends the session
            try:
                board = hx.open(serial, realm=realm)
                break
            except hx.BoardBusyError:
                assert time.monotonic() - killed < 10, "the killed client's board was never freed"
                time.sleep(0.1)
        with board:
            assert not board.info.design_loaded  # a cut upload loads nothing
    finally:
        hx.remote.emulate_connection(realm, serial, connected=False)


def test_a_call_waits_for_a_reservation_until_its_deadline(realm):
    with hx.open("SIMB000002", realm=realm, session="deadline", shared=True) as holder, \
            hx.open("SIMB000002", realm=realm, session="deadline", shared=True, timeout=0.5) as waiter:
        with holder.reserve(1):
            started = time.monotonic()
            with pytest.raises((hx.BoardBusyError, hx.TimeoutError)):
                waiter.wire_in(0x00)
            assert 0.45 <= time.monotonic() - started < 0.6


def test_deadlines_follow_the_boards_timeout(realm):
    with hx.open("SIMA000001", realm=realm, timeout=0.5) as board, hx.open("SIMA000001", timeout=0.5) as local:
        board.configure(b"HXSIMBIT deadlines")
        local.configure(b"HXSIMBIT deadlines")
        try:
            local.read_pipe(0xA2, 16)
        except hx.InvalidEndpointError:
            pytest.skip("the simulated library has no pipe-out 0xA2 that never fills")
        except hx.TimeoutError:
            pass
        started = time.monotonic()
        with pytest.raises(hx.TimeoutError) as remote_error:
            board.read_pipe(0xA2, 16)  # a source the design never fills
        took = time.monotonic() - started
        with pytest.raises(hx.TimeoutError) as local_error:
            local.read_pipe(0xA2, 16)
        assert 0.45 <= took < 1.5
        assert remote_error.value.code == local_error.value.code
        board.timeout = 2.0
        assert board.timeout == 2.0
        with pytest.raises(ValueError):
            board.timeout = -1


LIMIT = (1 << 20) + (64 << 10)


def test_messages_at_and_beyond_the_size_limit(start_server, tmp_path):
    from hx.remote.v1 import remote_pb2 as pb
    from hx.remote import _wire

    server = start_server("--listen", "unix://%s/m.sock" % tmp_path, "--max-message-bytes", str(LIMIT))
    assert hx.remote.server_info(server.addresses[0])["max_message_bytes"] == LIMIT

    def size_of(n):
        call = pb.Call(method="i2c_write", id=(1 << 64) - 1)  # the largest number a call gets
        _wire.encode(0x50, call.args.add())
        _wire.encode(bytes(n), call.args.add())
        return call.ByteSize()
    n = LIMIT - size_of(0)
    while size_of(n) > LIMIT:
        n -= 1
    assert size_of(n) == LIMIT
    with hx.open("SIMA000001", realm=server.addresses[0]) as board:
        board.configure(b"HXSIMBIT limits")
        board.i2c_write(0x50, bytes(n))        # at the limit: the board answers
        with pytest.raises(ValueError, match="limit of %d" % LIMIT):
            board.i2c_write(0x50, bytes(n + 1))
        data = bytes(range(256)) * (12 << 12)   # 12 MiB: chunks fit any limit the server takes
        assert board.write_pipe(0x80, data) == len(data)
        assert board.read_pipe(0xA0, len(data)) == data


@pytest.mark.parametrize("limit", [LIMIT - 1, 1 << 31])
def test_a_limit_that_cannot_carry_a_chunk_is_refused(start_server, tmp_path, limit):
    import subprocess
    import sys

    done = subprocess.run([sys.executable, "-m", "hx", "serve", "--listen", "unix://%s/x.sock" % tmp_path,
                           "--max-message-bytes", str(limit)], capture_output=True, text=True, timeout=60)
    assert done.returncode == 2 and "max_message_bytes" in done.stderr
