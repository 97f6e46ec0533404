"""Real board servers (``hx serve`` in processes of their own) and client processes, for the
remote tests."""

import os
import queue
import signal
import subprocess
import sys
import threading
import time

STARTUP_S = 20.0


class ServerProcess:
    """``hx serve`` with the given options, started and waited for until it listens."""

    def __init__(self, options, log_path, prefix=(), env=None, expect=None):
        command = list(prefix) + [sys.executable, "-m", "hx", "serve", "--log-level", "debug"] + list(options)
        self.log_path = str(log_path)
        self._log = open(self.log_path, "wb")
        # the server's farm keeps its non-volatile memory apart from the tests' own farm
        state = self.log_path + ".state"
        os.makedirs(state, exist_ok=True)
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=self._log, stdin=subprocess.DEVNULL,
                                        env=dict(os.environ, HXSIM_STATE_DIR=state, **(env or {})))
        self._lines = queue.Queue()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.addresses = []
        if expect is not None:
            self.wait_listening(expect)

    def _read(self):
        for line in self.process.stdout:
            self._lines.put(line.decode())
        self._lines.put(None)

    def wait_listening(self, count):
        deadline = time.monotonic() + STARTUP_S
        while len(self.addresses) < count:
            try:
                line = self._lines.get(timeout=max(deadline - time.monotonic(), 0.01))
            except queue.Empty:
                raise AssertionError("hx serve did not listen in time:\n" + self.log()) from None
            if line is None:
                raise AssertionError("hx serve exited (%s):\n%s" % (self.process.wait(10), self.log()))
            if line.startswith("hx serve: listening on "):
                self.addresses.append(line.split("listening on ", 1)[1].strip())
        return self.addresses

    def realm(self, scheme):
        return next(address for address in self.addresses if address.startswith(scheme + "://"))

    def log(self):
        if not self._log.closed:
            self._log.flush()
        with open(self.log_path, encoding="utf-8", errors="replace") as file:
            return file.read()

    def stop(self, sig=signal.SIGTERM, timeout=15):
        """Signals the server and waits for it to end; its exit code."""
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(10)
            raise AssertionError("hx serve did not stop within %s s:\n%s" % (timeout, self.log())) from None
        self._reader.join(10)
        self._log.close()
        return code

    def kill(self):
        return self.stop(signal.SIGKILL)


def run_client(code, *args, timeout=60, env=None):
    """Runs a client program in a process of its own; its standard output."""
    done = subprocess.run([sys.executable, "-c", code] + [str(a) for a in args], capture_output=True, text=True,
                          timeout=timeout, env=dict(os.environ, **(env or {})))
    assert done.returncode == 0, done.stderr
    return done.stdout


def spawn_client(code, *args, env=None, prefix=()):
    """Starts a client program in a process of its own (its output on pipes)."""
    return subprocess.Popen(list(prefix) + [sys.executable, "-c", code] + [str(a) for a in args], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, stdin=subprocess.PIPE, text=True,
                            env=dict(os.environ, **(env or {})))


def wait_line(process, prefix, timeout=20):
    """The first line of a process's output that starts with ``prefix`` (reading ends at it)."""
    result = queue.Queue()

    def read():
        for line in process.stdout:
            if line.startswith(prefix):
                result.put(line)
                return
        result.put(None)
    threading.Thread(target=read, daemon=True).start()
    try:
        line = result.get(timeout=timeout)
    except queue.Empty:
        raise AssertionError("no %r from the client in %s s" % (prefix, timeout)) from None
    assert line is not None, "the client ended without %r: %s" % (prefix, process.stderr.read())
    return line.strip()


def calls_hello(path, token, authorization=""):
    """A connection to a server's calls socket that said its hello: (socket, its frames, the
    server's answer)."""
    import socket

    from hx.remote import _wire
    from hx.remote.v1 import remote_pb2 as pb

    peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    peer.settimeout(10)
    peer.connect(path)
    peer.sendall(_wire.frame(pb.CallsHello(token=token, authorization=authorization).SerializeToString()))
    frames = _wire.Frames(peer, 1 << 20)
    return peer, frames, pb.Reply.FromString(frames.read(time.monotonic() + 10))
