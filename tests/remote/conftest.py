"""Board servers for the remote tests: real ``hx serve`` processes."""

import pytest

pytest.importorskip("grpc", reason="the board server's tests need grpcio (the remote extra)")

from remote_harness import ServerProcess  # noqa: E402


@pytest.fixture
def start_server(tmp_path):
    """Starts servers for one test: start_server(options..., listeners=N); all stopped at its end."""
    started = []

    def start(*options, listeners=1, prefix=(), env=None, name=None):
        log = tmp_path / ("%s.log" % (name or "serve-%d" % len(started)))
        server = ServerProcess(options, log, prefix=prefix, env=env, expect=listeners)
        started.append(server)
        return server
    yield start
    for server in started:
        if server.process.poll() is None:
            server.kill()


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    """One server for a module: a Unix socket and loopback TCP, Lua allowed, test control, short
    leases and keepalive."""
    directory = tmp_path_factory.mktemp("serve")
    process = ServerProcess(["--listen", "unix://%s/serve.sock" % directory, "--listen", "127.0.0.1:0",
                             "--allow-lua", "--test-control", "--lease-grace", "2", "--keepalive", "1"],
                            directory / "serve.log", expect=2)
    yield process
    code = process.stop()
    assert code == 0, process.log()


@pytest.fixture(params=["unix", "grpc"])
def realm(request, server):
    """The module server's realm, over the Unix socket and over loopback TCP."""
    return server.realm(request.param)
