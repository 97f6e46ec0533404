"""Who may reach a board server: TLS and mutual TLS, bearer tokens and their scopes, plaintext
refused beyond loopback, the Unix socket for its owner only, scripts and test control off by
default. Certificates are made for each run (openssl), never kept."""

import json
import os
import shutil
import stat
import subprocess
import time

import pytest

import hx
import hx.remote

pytestmark = pytest.mark.skipif(shutil.which("openssl") is None, reason="openssl makes the test certificates")


@pytest.fixture(scope="module")
def pki(tmp_path_factory):
    """A throwaway CA, a server certificate for 127.0.0.1 and localhost, and a client certificate."""
    where = tmp_path_factory.mktemp("pki")

    def openssl(*args):
        subprocess.run(["openssl"] + list(args), cwd=where, check=True, capture_output=True, timeout=60)
    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *key, "-keyout", "ca.key", "-out", "ca.pem", "-days", "1", "-subj", "/CN=hx test CA")
    (where / "server.ext").write_text("subjectAltName=DNS:localhost,IP:127.0.0.1\n")
    for name in ("server", "client"):
        openssl("req", *key, "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=hx test " + name)
        extension = ["-extfile", "server.ext"] if name == "server" else []
        openssl("x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                "-out", name + ".pem", "-days", "1", *extension)
    return where


def test_tls(start_server, pki):
    server = start_server("--listen", "127.0.0.1:0", "--tls-cert", pki / "server.pem", "--tls-key", pki / "server.key")
    realm = server.addresses[0]
    assert realm.startswith("grpcs://127.0.0.1:")
    with hx.open("", realm="%s?ca=%s" % (realm, pki / "ca.pem")) as board:
        assert board.serial == "SIMA000001"
    with pytest.raises((hx.ConnectionLostError, hx.TimeoutError)):
        hx.open("", realm=realm + "?x=untrusted", timeout=1.5)  # the server's CA is not the system's


def test_mutual_tls(start_server, pki):
    server = start_server("--listen", "127.0.0.1:0", "--tls-cert", pki / "server.pem", "--tls-key", pki / "server.key",
                          "--tls-client-ca", pki / "ca.pem")
    base = "%s?ca=%s" % (server.addresses[0], pki / "ca.pem")
    with hx.open("", realm="%s&cert=%s&key=%s" % (base, pki / "client.pem", pki / "client.key")) as board:
        assert board.is_open
    with pytest.raises((hx.ConnectionLostError, hx.TimeoutError)):
        hx.open("", realm=base + "&no=certificate", timeout=1.5)


@pytest.fixture
def tokens(tmp_path):
    """A tokens file holding a monitor, a control and an admin token, by digest."""
    entries, plain = [], {}
    for scope in ("monitor", "control", "admin"):
        made = subprocess.run([os.sys.executable, "-m", "hx", "serve", "--new-token", scope, "--token-name", scope],
                              capture_output=True, text=True, check=True, timeout=60)
        plain[scope] = made.stdout.strip()
        entries.append(json.loads(made.stderr))
        (tmp_path / (scope + ".token")).write_text(plain[scope] + "\n")
    (tmp_path / "tokens.json").write_text(json.dumps({"tokens": entries}))
    assert all(token not in (tmp_path / "tokens.json").read_text() for token in plain.values())
    return tmp_path, plain


def test_tokens_and_scopes(start_server, tokens):
    where, plain = tokens
    server = start_server("--listen", "unix://%s/t.sock" % where, "--tokens-file", where / "tokens.json",
                          "--allow-lua")
    realm = server.addresses[0]

    def as_(scope):
        return "%s?token_file=%s" % (realm, where / (scope + ".token"))
    with pytest.raises(PermissionError, match="bearer token"):
        hx.boards(realm=realm)
    (where / "wrong.token").write_text("not-a-token")
    with pytest.raises(PermissionError, match="not known"):
        hx.boards(realm=as_("wrong"))
    assert [info.serial for info in hx.boards(realm=as_("monitor"))] == ["SIMA000001", "SIMB000002"]
    with hx.open("SIMA000001", realm=as_("monitor")) as board:
        assert board.wire_out(0x20) == 0
        with pytest.raises(PermissionError, match="control scope"):
            board.set_wire_in(0x00, 1)
        with pytest.raises(PermissionError, match="control scope"):
            board.read_pipe(0xA1, 2 << 20)
    with hx.open("SIMA000001", realm=as_("control")) as board:
        board.configure(b"HXSIMBIT tokens")
        board.set_wire_in(0x00, 1)
        with pytest.raises(PermissionError, match="admin scope"):
            board.lua("x = 1")
    with hx.open("SIMA000001", realm=as_("admin")) as board:
        assert board.lua("function f() return 7 end").call("f") == (7,)
    log = server.log()
    assert all(token not in log for token in plain.values())


def test_the_calls_socket_takes_the_same_tokens_and_scopes(start_server, tokens):
    import grpc
    from hx.remote import _wire
    from hx.remote.v1 import remote_pb2 as pb
    from remote_harness import calls_hello

    where, plain = tokens
    server = start_server("--listen", "unix://%s/c.sock" % where, "--tokens-file", where / "tokens.json")
    realm = server.addresses[0]
    path = realm[len("unix://"):] + ".calls"
    with hx.open("SIMA000001", realm="%s?token_file=%s" % (realm, where / "control.token")) as board:
        board.configure(b"HXSIMBIT calls and tokens")
        assert board._stream._fast is not None  # the control client's own calls come on the socket
        for authorization, refusal in (("", "bearer token"), ("Bearer not-a-token", "not known")):
            peer, _, answer = calls_hello(path, board._token, authorization)
            peer.close()
            assert answer.failure.grpc_code == grpc.StatusCode.UNAUTHENTICATED.value[0]
            assert refusal in answer.failure.message
        # the session's token with a monitor token: the calls keep the monitor scope
        peer, frames, answer = calls_hello(path, board._token, "Bearer " + plain["monitor"])
        try:
            assert not answer.HasField("failure")
            replies = []
            for number, method in enumerate(("set_wire_in", "wire_in"), 1):
                call = pb.Call(id=number, method=method, timeout_s=5)
                for value in ((0x00, 1) if method == "set_wire_in" else (0x00,)):
                    _wire.encode(value, call.args.add())
                peer.sendall(_wire.frame(call.SerializeToString()))
                replies.append(pb.Reply.FromString(frames.read(time.monotonic() + 10)))
        finally:
            peer.close()
        assert replies[0].failure.grpc_code == grpc.StatusCode.PERMISSION_DENIED.value[0]
        assert "control scope" in replies[0].failure.message
        assert not replies[1].HasField("failure") and _wire.decode(replies[1].value) == 0
    assert all(token not in server.log() for token in plain.values())


def test_tokens_never_travel_in_plaintext(start_server, tokens):
    where, plain = tokens
    server = start_server("--listen", "127.0.0.1:0", "--tokens-file", where / "tokens.json")
    with pytest.raises(PermissionError, match="bearer token"):
        hx.boards(realm="%s?token_file=%s" % (server.addresses[0], where / "admin.token"))


@pytest.mark.parametrize("address", ["0.0.0.0:0", "[::]:0", "example.invalid:7700"])
def test_plaintext_beyond_loopback_is_refused(address):
    done = subprocess.run([os.sys.executable, "-m", "hx", "serve", "--listen", address], capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 2
    assert "refusing to serve plaintext" in done.stderr and "--insecure" in done.stderr


def test_the_socket_is_its_owners_only(start_server, tmp_path):
    directory = tmp_path / "private" / "hx"
    start_server("--listen", "unix://%s/s.sock" % directory)
    assert stat.S_IMODE(os.stat(directory).st_mode) == 0o700
    assert stat.S_IMODE(os.stat(directory / "s.sock").st_mode) == 0o600
    assert stat.S_IMODE(os.stat(directory / "s.sock.calls").st_mode) == 0o600  # the calls socket beside it


@pytest.mark.parametrize("mode", [0o1777, 0o777, 0o755])
def test_a_socket_in_a_directory_shared_by_everyone_is_refused(start_server, tmp_path, mode):
    directory = tmp_path / "shared"
    directory.mkdir()
    directory.chmod(mode)
    address = "unix://%s/s.sock" % directory
    if mode & 0o1002:  # /tmp's kind: never made private, the server refuses to start there
        done = subprocess.run([os.sys.executable, "-m", "hx", "serve", "--listen", address], capture_output=True,
                              text=True, timeout=60)
        assert done.returncode == 2 and "shared by everyone" in done.stderr
        assert stat.S_IMODE(os.stat(directory).st_mode) == mode
    else:  # the user's own directory is made private
        start_server("--listen", address)
        assert stat.S_IMODE(os.stat(directory).st_mode) == 0o700


def test_scripts_and_test_control_are_off_by_default(start_server, tmp_path):
    server = start_server("--listen", "unix://%s/d.sock" % tmp_path)
    realm = server.addresses[0]
    with hx.open("", realm=realm) as board:
        with pytest.raises(hx.UnsupportedFeatureError, match="allow_lua"):
            board.lua("x = 1")
    with pytest.raises(PermissionError, match="test control"):
        hx.remote.emulate_connection(realm, "NOPE000001")


def test_session_tokens_are_random(server):
    realm = server.realm("unix")
    first = hx.open("SIMA000001", realm=realm, session="one", shared=True)
    second = hx.open("SIMA000001", realm=realm, session="one", shared=True)
    try:
        assert first._token != second._token and min(len(first._token), len(second._token)) >= 43
    finally:
        second.close()
        first.close()


@pytest.mark.parametrize("segment", ["../../etc/passwd", "hx-short", "hx-" + "a" * 65, "hx-%s/x" % ("a" * 20),
                                     "hx-" + "b" * 24])
def test_shared_memory_takes_only_a_clients_own_segment(server, segment):
    import grpc
    from hx.remote._client import connection
    from hx.remote.v1 import remote_pb2 as pb

    realm = server.realm("unix")
    with hx.open("SIMB000002", realm=realm) as board:
        request = pb.SharedTransfer(transfer=pb.TransferRequest(endpoint=0xA1, length=16), segment=segment)
        with pytest.raises(grpc.RpcError) as refused:
            connection(realm).share_transfer(request, metadata=board._metadata, timeout=10)
        assert refused.value.code() == grpc.StatusCode.NOT_FOUND


def test_shared_memory_is_for_the_unix_socket_only(server):
    import grpc
    from hx.remote._client import connection
    from hx.remote.v1 import remote_pb2 as pb

    realm = server.realm("grpc")
    with hx.open("SIMB000002", realm=realm) as board:
        request = pb.SharedTransfer(transfer=pb.TransferRequest(endpoint=0xA1, length=16), segment="hx-" + "c" * 24)
        with pytest.raises(grpc.RpcError) as refused:
            connection(realm).share_transfer(request, metadata=board._metadata, timeout=10)
        assert refused.value.code() == grpc.StatusCode.FAILED_PRECONDITION


def test_transfers_through_shared_memory_leave_nothing_behind(server):
    before = {name for name in os.listdir("/dev/shm") if name.startswith("hx-")}
    with hx.open("SIMB000002", realm=server.realm("unix")) as board:
        board.configure(b"HXSIMBIT shared memory")
        data = os.urandom(3 << 20)
        assert board.write_pipe(0x80, data) == len(data)
        assert board.read_pipe(0xA0, len(data)) == data
        assert board._segment is not None  # the transfers went through it
    assert {name for name in os.listdir("/dev/shm") if name.startswith("hx-")} == before


@pytest.mark.parametrize("inner", ["grpc://127.0.0.1:1", "unix:///tmp/elsewhere.sock", "nowhere"])
def test_a_server_reaches_only_its_own_librarys_realms(server, inner):
    with pytest.raises(hx.InvalidParameterError):
        hx.open("", realm=server.realm("unix") + "?realm=" + inner)
