"""Clients of a board server: realms ``grpc://HOST:PORT``, ``grpcs://HOST:PORT``, ``unix:///PATH``.

A realm may carry options after "?": ``ca``, ``cert``, ``key`` (files of PEM, for TLS and mutual
TLS), ``server_name`` (the name the server's certificate carries), ``token_file`` (a file holding
the bearer token; else $HX_TOKEN), ``realm`` (the server's own realm: local, test), ``calls``
(``stream``, the default, or ``unary``), ``keepalive`` (seconds between pings), ``connect_timeout``
(seconds one attempt to connect may take, 1), ``sideband`` (``on``, the default, or ``off``: on this
host, transfers through shared memory and the session's calls through the server's calls socket,
instead of gRPC).

The boards are ``hx.Board`` objects whose methods run on the server; their failures raise the
same ``hx.Error`` subclasses as a local board's.
"""

import array
import hashlib
import itertools
import os
import queue
import socket
import threading
import time
import warnings
import atexit
import collections
import weakref
from typing import Any, Callable, Deque, Dict, Iterable, Iterator, List, Mapping, Optional, Tuple
from urllib.parse import parse_qs, unquote, urlsplit

import grpc
from google.protobuf.message import DecodeError

from ..face.args import (INT32, UINT32, UNSIGNED_BUFFER_LIMIT, buffer_error, index, path as path_of, ranged, text,
                         timeout_ms, uint32, view_of, words_view)
from ..face.board import Board, BoardInfo
from ..face.enums import BoardModel, Status
from ..face.errors import (ConnectionLostError, DeviceNotOpenError, Error, FileError, ScriptError, SessionLostError,
                           TimeoutError as BoardTimeoutError, UnsupportedFeatureError, failure)
from ..face.script import Script
from ..face.settings import Settings
from ..face.hotplug import Event, EventSource, Watcher
from . import _wire
from ._calls import IDEMPOTENT, VOID
from ._config import calls_socket, default_socket
from .v1 import remote_pb2 as pb
from .v1 import remote_pb2_grpc as pb_grpc

__all__ = ["RemoteBoard", "RemoteWatcher", "WatchEvent", "Reservation", "connection", "open_board", "list_boards",
           "watch_boards", "emulate_connection", "simulate", "server_info", "Batch"]

_SMALL = 64 << 10          # pipe transfers up to this size ride the session's stream
_RECEIVE_LIMIT = 64 << 20  # what a client takes in one message
_BACKOFF_CAP_MS = 1000     # a healed network is used again within about a second
_DEFAULT_TIMEOUT = 10.0
_SEGMENT_CAP = 256 << 20   # the largest shared-memory segment a board keeps
_ID_BYTES = 11             # the number a call gets on the session's stream: a tag and up to 10 bytes
_WINDOW = 128              # calls on a calls socket whose answers are not read yet, at most
_DIAL_S = 1.0              # how long connecting to a calls socket may take


# --- connections -------------------------------------------------------------------------------

class Connection:
    """One channel to one server, shared by every board and watcher of the realm in this process."""

    def __init__(self, realm: str) -> None:
        self.realm = realm
        parts = urlsplit(realm)
        options = {key: values[-1] for key, values in parse_qs(parts.query).items()}
        self.scheme = parts.scheme
        self.server_realm = options.get("realm", "")
        self.unary = options.get("calls", "stream") == "unary"
        keepalive_ms = int(float(options.get("keepalive", "5")) * 1000)
        # how long one attempt to connect may take (TCP, TLS and HTTP/2's greeting): short enough that
        # a healed network is used again at once, longer on a slow link (?connect_timeout=S)
        connect_ms = int(float(options.get("connect_timeout", "1")) * 1000)
        channel_options = [
            ("grpc.max_receive_message_length", _RECEIVE_LIMIT), ("grpc.max_send_message_length", _RECEIVE_LIMIT),
            ("grpc.keepalive_time_ms", keepalive_ms), ("grpc.keepalive_timeout_ms", keepalive_ms),
            ("grpc.keepalive_permit_without_calls", 1), ("grpc.http2.max_pings_without_data", 0),
            ("grpc.initial_reconnect_backoff_ms", 100), ("grpc.min_reconnect_backoff_ms", connect_ms),
            ("grpc.max_reconnect_backoff_ms", _BACKOFF_CAP_MS), ("grpc.enable_retries", 0),
        ]
        token = self._token(options)
        self.socket_path: Optional[str] = None
        if parts.scheme == "unix":
            socket_path = self.socket_path = unquote(parts.path) or default_socket()
            self.target = "unix:" + socket_path
            self.channel = grpc.insecure_channel(self.target, options=channel_options)
        elif parts.scheme in ("grpc", "grpcs"):
            if not parts.hostname or parts.port is None:
                raise ValueError("a realm %s:// names HOST:PORT, not %r" % (parts.scheme, realm))
            host = "[%s]" % parts.hostname if ":" in parts.hostname else parts.hostname
            self.target = "%s:%d" % (host, parts.port)
            if parts.scheme == "grpcs":
                credentials = grpc.ssl_channel_credentials(
                    root_certificates=_file(options.get("ca")), private_key=_file(options.get("key")),
                    certificate_chain=_file(options.get("cert")))
                if "server_name" in options:
                    channel_options.append(("grpc.ssl_target_name_override", options["server_name"]))
                self.channel = grpc.secure_channel(self.target, credentials, options=channel_options)
            else:
                token = None  # a token never travels in the clear
                self.channel = grpc.insecure_channel(self.target, options=channel_options)
        else:
            raise ValueError("unknown realm scheme %r" % parts.scheme)
        self.credentials: Tuple[Tuple[str, str], ...] = (("authorization", "Bearer " + token),) if token else ()
        self.hub = pb_grpc.HubStub(self.channel)
        self.sessions = pb_grpc.SessionsStub(self.channel)
        board = "/hx.remote.v1.Board/"
        self.invoke = self.channel.unary_unary(board + "Invoke", pb.Call.SerializeToString, pb.Reply.FromString)
        raw = _raw
        self.read_pipe = self.channel.unary_stream(board + "ReadPipe", pb.TransferRequest.SerializeToString, raw)
        self.flash_read = self.channel.unary_stream(board + "FlashRead", pb.TransferRequest.SerializeToString, raw)
        self.write_pipe = self.channel.stream_unary(board + "WritePipe", raw, pb.Count.FromString)
        self.configure = self.channel.stream_unary(board + "Configure", raw, pb.Empty.FromString)
        self.flash_write = self.channel.stream_unary(board + "FlashWrite", raw, pb.Empty.FromString)
        self.configure_stored = self.channel.unary_unary(board + "ConfigureStored", pb.Digest.SerializeToString,
                                                         pb.Empty.FromString)
        self.share_transfer = self.channel.unary_unary(board + "ShareTransfer", pb.SharedTransfer.SerializeToString,
                                                       pb.Count.FromString)
        # on this host (the Unix socket), while the server takes them: transfers through shared
        # memory, and the session's small calls through the server's calls socket
        sideband = options.get("sideband", "on")
        if sideband not in ("on", "off"):
            raise ValueError("a realm's sideband option is on or off, not %r" % sideband)
        same_host = parts.scheme == "unix" and sideband == "on"
        self.shared_memory = same_host and os.path.isdir("/dev/shm")
        self.calls_path: Optional[str] = None
        if same_host and not self.unary and self.socket_path is not None:
            self.calls_path = calls_socket(self.socket_path)
        self._info: Optional[pb.ServerInfo] = None

    @staticmethod
    def _token(options: Dict[str, str]) -> Optional[str]:
        name = options.get("token_file")
        if name:
            try:
                with open(name, encoding="utf-8") as file:
                    return file.read().strip() or None
            except OSError as error:
                raise FileError("cannot read the token file %s: %s" % (name, error.strerror), Status.FILE_ERROR,
                                "open") from None
        return os.environ.get("HX_TOKEN") or None

    def reachable(self, operation: str) -> None:
        """Refuses at once a Unix socket that is not there (no server to wait for)."""
        if self.socket_path is not None and not os.path.exists(self.socket_path):
            raise ConnectionLostError("no board server listens at %s" % self.socket_path, Status.COMMUNICATION_ERROR,
                                      operation)

    def info(self, timeout: Optional[float]) -> "pb.ServerInfo":
        if self._info is None:
            self._info = self.unary_call(self.hub.GetServerInfo, pb.Empty(), "GetServerInfo", timeout, retry=True)
        return self._info

    def unary_call(self, stub: Any, request: Any, operation: str, timeout: Optional[float], retry: bool,
                   metadata: Tuple[Tuple[str, str], ...] = ()) -> Any:
        """One unary RPC: a lost connection retried until the deadline for calls that change
        nothing, raised as ConnectionLostError for the others."""
        deadline = None if timeout is None else time.monotonic() + timeout
        while True:
            try:
                return stub(request, timeout=_remaining(deadline), metadata=self.credentials + metadata,
                            wait_for_ready=True)
            except grpc.RpcError as error:
                if retry and error.code() == grpc.StatusCode.UNAVAILABLE and not _expired(deadline):
                    time.sleep(0.05)
                    continue
                _wire.raise_failure(_wire.failure_from_rpc(error), operation, partial=not retry)


_CONNECTIONS: Dict[str, Connection] = {}
_CONNECTIONS_LOCK = threading.Lock()


def connection(realm: str) -> Connection:
    with _CONNECTIONS_LOCK:
        found = _CONNECTIONS.get(realm)
        if found is None:
            if not _CONNECTIONS:
                # after the boards' own ends at exit (registered later, run earlier): the channels
                # close before the interpreter goes, so gRPC's threads are not left waiting
                atexit.register(_close_connections)
            found = _CONNECTIONS[realm] = Connection(realm)
        return found


def _close_connections() -> None:
    with _CONNECTIONS_LOCK:
        connections = list(_CONNECTIONS.values())
        _CONNECTIONS.clear()
    for each in connections:
        each.channel.close()


def _raw(data: bytes) -> bytes:
    return data


def _file(name: Optional[str]) -> Optional[bytes]:
    if not name:
        return None
    try:
        with open(name, "rb") as file:
            return file.read()
    except OSError as error:
        raise FileError("cannot read %s: %s" % (name, error.strerror), Status.FILE_ERROR, "open") from None


def _remaining(deadline: Optional[float]) -> Optional[float]:
    return None if deadline is None else max(deadline - time.monotonic(), 0.0)


def _expired(deadline: Optional[float]) -> bool:
    return deadline is not None and time.monotonic() >= deadline


# --- the session stream ------------------------------------------------------------------------

class _Pending:
    """A call sent, until its answer comes or its route is lost (``reply`` None): ``answered`` is
    held until then, ``route`` is the calls socket it went on (None: the gRPC stream)."""

    __slots__ = ("answered", "finished", "reply", "route", "id")

    def __init__(self, number: int, route: "Optional[_CallSocket]" = None) -> None:
        self.answered = threading.Lock()
        self.answered.acquire()
        self.finished = False
        self.reply: Optional[pb.Reply] = None
        self.route, self.id = route, number

    def finish(self, reply: Optional["pb.Reply"]) -> None:
        self.reply, self.finished = reply, True
        self.answered.release()


_CLOSE = object()


class _Lost(Exception):
    """The stream broke before a call sent on it was answered."""


class _SessionStream:
    """The session's long-lived two-way stream: calls in order, answers matched by id. While it
    is up the server knows the client is there; when it breaks, it is opened again with the same
    token (the lease), in the background, until the session is closed or the server forgets it.

    On this host (a Unix socket) the calls go over the server's calls socket while it takes them:
    the same messages, answered in the same order, without gRPC's threads between the caller and
    the socket; the gRPC stream stays open beside it and carries the calls when it is gone."""

    def __init__(self, connection: Connection, token: str) -> None:
        self._connection = connection
        self._token = token
        self._metadata = connection.credentials + (("hx-token", token),)
        self._ids = itertools.count(1)
        self._pending: Dict[int, _Pending] = {}
        self._lock = threading.Lock()
        self._up = threading.Event()
        self._closed = False
        self.lost: Optional[SessionLostError] = None
        self._requests: "Optional[queue.SimpleQueue[Any]]" = None
        self._call: Any = None
        self._fast: Optional[_CallSocket] = None
        self._started = False
        self._ending = threading.Event()
        self._thread = threading.Thread(target=self._run, name="hx-remote-session", daemon=True)
        self._thread.start()

    def _run(self) -> None:
        backoff = 0.05
        while not self._closed:
            requests: "queue.SimpleQueue[Any]" = queue.SimpleQueue()
            call = self._connection.sessions.Attach(iter(requests.get, _CLOSE), metadata=self._metadata,
                                                    wait_for_ready=True)
            requests.put(pb.Call(id=0))  # the heartbeat whose answer says the stream is up
            with self._lock:
                self._requests, self._call = requests, call
            if self._closed:
                call.cancel()
            failure: Optional[grpc.RpcError] = None
            try:
                for reply in call:
                    if reply.id:
                        self._resolve(reply.id, reply)
                    elif not self._up.is_set():  # the heartbeat's answer: the stream is up
                        self._up.set()
                        backoff = 0.05
                        if self._started:  # up again: the calls socket too, when it broke meanwhile
                            self._redial(None)
            except grpc.RpcError as error:
                failure = error
            with self._lock:
                self._up.clear()
                self._requests = None
                pending, self._pending = self._pending, {}
            if failure is not None and failure.code() == grpc.StatusCode.NOT_FOUND:
                self.lost = SessionLostError(_wire.failure_from_rpc(failure).message or "the session is gone")
                self._closed = True
            for entry in pending.values():
                entry.finish(None)
            if self._closed or self._ending.wait(backoff):
                break
            backoff = min(backoff * 2, _BACKOFF_CAP_MS / 1000)

    def _redial(self, deadline: Optional[float]) -> None:
        """Connects the server's calls socket when it is on this host and takes this session's
        calls (trying at most until the deadline, or for a second), unless it is connected."""
        fast, connection = self._fast, self._connection
        if connection.calls_path is None or self._closed or fast is not None and not fast.broken:
            return
        if fast is not None:
            fast.close()
        self._fast = None
        timeout = _DIAL_S if deadline is None else min(_DIAL_S, max(deadline - time.monotonic(), 0.001))
        try:
            if "calls-socket" not in connection.info(timeout).features:
                return
        except Exception:  # whatever kept the server from saying: the calls go on gRPC
            return
        authorization = dict(connection.credentials).get("authorization", "")
        self._fast = _CallSocket.dial(connection.calls_path, self._token, authorization, timeout)

    @property
    def up(self) -> bool:
        return self._up.is_set()

    def start(self, timeout: Optional[float]) -> None:
        """Waits until the stream is up (its heartbeat answered), then connects the calls socket
        when there is one (within what is left of the timeout; the calls go on gRPC otherwise)."""
        deadline = None if timeout is None else time.monotonic() + timeout
        while not self._closed:
            if self._up.wait(0.05 if deadline is None else min(0.05, _remaining(deadline) or 0.001)):
                self._redial(deadline)
                self._started = True
                return
            if _expired(deadline):
                raise ConnectionLostError("the board server did not answer on the session's stream",
                                          Status.COMMUNICATION_ERROR, "open")
        if self.lost is not None:
            raise self.lost

    def _resolve(self, number: int, reply: "pb.Reply") -> None:
        with self._lock:
            entry = self._pending.pop(number, None)
        if entry is not None:
            entry.finish(reply)

    def send(self, call: "pb.Call", operation: str, deadline: Optional[float]) -> _Pending:
        """Sends a call once the stream is up (within the deadline); its answer comes to the entry."""
        while True:
            if self.lost is not None:
                raise SessionLostError(self.lost.message, Status.DEVICE_NOT_OPEN, operation)
            if self._closed:
                raise SessionLostError("the session is closed", Status.DEVICE_NOT_OPEN, operation)
            fast = self._fast
            if fast is not None:
                number = call.id = next(self._ids)
                entry = fast.send(call, number, operation, deadline)
                if entry is not None:
                    return entry
                if self._fast is fast:
                    self._fast = None  # it broke: the gRPC stream carries the calls now
                fast.close()
                continue
            # a call not yet sent waits for the stream to be up
            if not self._up.is_set() and \
                    not self._up.wait(0.05 if deadline is None else min(0.05, _remaining(deadline) or 0.0)):
                if _expired(deadline):
                    raise ConnectionLostError("the connection to the board server is down", Status.COMMUNICATION_ERROR,
                                              operation)
                continue
            number = call.id = next(self._ids)
            entry = _Pending(number)
            with self._lock:
                requests = self._requests
                if requests is None:
                    continue
                self._pending[number] = entry
            requests.put(call)
            return entry

    def wait(self, entry: _Pending, call: "pb.Call", operation: str, deadline: Optional[float]) -> "pb.Reply":
        """The answer of a call sent, by its deadline."""
        if entry.route is not None:
            answered = entry.route.wait(entry, deadline)
        else:
            answered = entry.answered.acquire(True, -1 if deadline is None else max(deadline - time.monotonic(), 0))
            if not answered:
                with self._lock:
                    self._pending.pop(entry.id, None)
        if not answered:
            raise BoardTimeoutError("no answer from the board server in time", Status.TIMEOUT, operation)
        if entry.reply is not None:
            return entry.reply
        if self.lost is not None:
            raise SessionLostError(self.lost.message, Status.DEVICE_NOT_OPEN, operation)
        raise _Lost()

    def call(self, call: "pb.Call", operation: str, deadline: Optional[float], retry: bool) -> "pb.Reply":
        while True:
            entry = self.send(call, operation, deadline)
            try:
                return self.wait(entry, call, operation, deadline)
            except _Lost:
                if retry and not _expired(deadline):
                    continue
                raise ConnectionLostError("the connection to the board server was lost during the call; the "
                                          "operation may have taken effect in part", Status.COMMUNICATION_ERROR,
                                          operation) from None

    def close(self) -> None:
        self._closed = True
        self._ending.set()
        fast, self._fast = self._fast, None
        if fast is not None:
            fast.close()
        with self._lock:
            requests, call = self._requests, self._call
        if requests is not None:
            requests.put(_CLOSE)
        if call is not None and not self._up.is_set():
            call.cancel()  # a stream still waiting for its server
        self._thread.join(5)
        if self._thread.is_alive() and call is not None:
            call.cancel()
            self._thread.join(5)
        fast = self._fast  # dialled while closing
        if fast is not None:
            fast.close()


class _CallSocket:
    """A session's calls on the server's calls socket (this host): Call frames, answered in order
    by Reply frames. A caller that waits for its answer reads the frames itself while no other
    thread does, so that nothing stands between it and the socket; the others wait for that reader
    to hand them theirs, and one of them reads on after it."""

    def __init__(self, sock: socket.socket) -> None:
        # reads and writes go through two objects of one connection, each with a timeout of its own
        self._reader, self._writer = sock, sock.dup()
        self._writer.settimeout(sock.gettimeout() or _DIAL_S)
        self._frames = _wire.Frames(sock, _RECEIVE_LIMIT)
        self._sending = threading.Lock()
        self._turn = threading.Condition(threading.Lock())
        self._pending: Deque[_Pending] = collections.deque()  # sent, in order, not yet answered
        self._reading = False
        self._waiting = 0  # callers waiting for the reader
        self.broken = False

    @classmethod
    def dial(cls, path: str, token: str, authorization: str, timeout: float) -> "Optional[_CallSocket]":
        """Connects and says whose calls come; None when the server takes none there."""
        deadline = time.monotonic() + timeout
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.settimeout(timeout)
            sock.connect(path)
            fast = cls(sock)
            fast._writer.sendall(_wire.frame(pb.CallsHello(token=token, authorization=authorization)
                                             .SerializeToString()))
            welcome = pb.Reply.FromString(fast._frames.read(deadline))
        except (OSError, EOFError, ValueError, DecodeError):
            sock.close()
            return None
        if welcome.HasField("failure"):
            fast.close()
            return None
        return fast

    def send(self, call: "pb.Call", number: int, operation: str, deadline: Optional[float]) -> Optional[_Pending]:
        """Sends a call; None when the socket is broken (nothing was sent)."""
        if self.broken:
            return None
        if len(self._pending) >= _WINDOW and not self._drain(deadline):
            raise BoardTimeoutError("no answer from the board server in time", Status.TIMEOUT, operation)
        data = _wire.frame(call.SerializeToString())
        entry = _Pending(number, self)
        with self._sending:
            with self._turn:
                if self.broken:
                    return None
                self._pending.append(entry)
            sent = 0
            try:
                self._writer.settimeout(_left(deadline))
                while sent < len(data):
                    sent += self._writer.send(data[sent:] if sent else data)
            except OSError:
                if not sent:  # nothing of it left: the call goes another way
                    with self._turn:
                        if entry in self._pending:
                            self._pending.remove(entry)
                    self._break()
                    return None
                self._break()  # a frame cut short: what was sent of the call may have been run
        return entry

    def _drain(self, deadline: Optional[float]) -> bool:
        # a batch sends without reading: its answers are read before the socket's buffers could fill
        with self._turn:
            oldest = self._pending[0] if len(self._pending) >= _WINDOW else None
        return oldest is None or self.wait(oldest, deadline)

    def wait(self, entry: _Pending, deadline: Optional[float]) -> bool:
        """Waits for the answer of ``entry`` until the deadline; False when it did not come."""
        turn = self._turn
        with turn:
            while not entry.finished:
                if not self._reading:
                    self._reading = True
                    break
                left = None if deadline is None else deadline - time.monotonic()
                if left is not None and left <= 0:
                    return False
                self._waiting += 1
                try:
                    turn.wait(left)
                finally:
                    self._waiting -= 1
            else:
                return True
        broken = False
        try:
            while not entry.finished:
                try:
                    reply = pb.Reply.FromString(self._frames.read(time.monotonic() + _left(deadline)))
                except socket.timeout:
                    if deadline is None:
                        continue
                    return False
                except (OSError, EOFError, ValueError, DecodeError):
                    broken = True
                    return True
                with turn:
                    first = self._pending.popleft() if self._pending else None
                    if first is None or first.id != reply.id:
                        if first is not None:
                            self._pending.appendleft(first)
                        broken = True  # an answer of no call sent: the socket is no longer to be trusted
                        return True
                    first.finish(reply)
                    if self._waiting:
                        turn.notify_all()
            return True
        finally:
            with turn:
                self._reading = False
                if self._waiting:
                    turn.notify_all()  # another waiter reads on
            if broken:
                self._break()

    def _break(self) -> None:
        """The socket is lost: every call waiting on it is answered with nothing."""
        with self._turn:
            if self.broken:
                return
            self.broken = True
            pending, self._pending = self._pending, collections.deque()
            for entry in pending:
                entry.finish(None)
            self._turn.notify_all()
        for sock in (self._reader, self._writer):
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def close(self) -> None:
        self._break()
        with self._sending:
            self._writer.close()
        self._reader.close()


def _left(deadline: Optional[float]) -> float:
    # a socket of the calls socket always has a timeout (reads and writes share its descriptor's
    # blocking mode): no deadline waits an hour at a time
    return 3600.0 if deadline is None else max(deadline - time.monotonic(), 1e-6)


# --- boards ------------------------------------------------------------------------------------

class RemoteBoard(Board):
    """A board held by a board server, in a session: the methods of ``hx.Board``, run there.

    ``session`` names the session, ``created`` tells whether this client made it (closing then
    closes the board for every client attached to it), ``realm`` is the server's realm.
    """

    __slots__ = ("_connection", "_token", "_stream", "_timeout", "_closed", "_serial", "session", "created", "realm",
                 "_metadata", "_batch", "_batched", "_batches", "_segment", "_ending")

    def __init__(self, connection: Connection, reply: "pb.OpenReply", timeout: Optional[float]) -> None:
        self._device = None  # type: ignore[assignment]
        self._this = None
        self._settings = None
        self._connection = connection
        self._token = reply.token
        self._metadata = connection.credentials + (("hx-token", reply.token),)
        self._timeout = timeout
        self._closed = False
        self._serial = reply.serial
        self.session = reply.session
        self.created = reply.created
        self.realm = connection.realm
        self._stream = _SessionStream(connection, reply.token)
        self._batch = 0
        self._batched: List[Tuple[_Pending, Any, str]] = []
        self._batches = itertools.count(1)
        self._segment: Optional[_SharedSegment] = None
        # a board dropped without close(), or still open at the interpreter's exit, ends its session
        self._ending = weakref.finalize(self, _end_session, connection, self._metadata, self._stream,
                                        5.0 if timeout is None else min(timeout, 5.0))

    # --- calls -------------------------------------------------------------------------------
    def _call(self, method: str, *args: Any, **kwargs: Any) -> Any:
        if self._closed:
            raise failure(method, Status.DEVICE_NOT_OPEN, message="the board was closed", cls=DeviceNotOpenError)
        call = pb.Call(method=method)
        for value in args:
            _wire.encode(value, call.args.add())
        for key, value in kwargs.items():
            _wire.encode(value, call.kwargs[key])
        limit = self._connection.info(self._timeout).max_message_bytes
        size = call.ByteSize() + _ID_BYTES
        if size > limit:
            raise ValueError("%s(): the call takes %d bytes, more than the board server's limit of %d"
                             % (method, size, limit))
        retry = method in IDEMPOTENT
        deadline = None if self._timeout is None else time.monotonic() + self._timeout
        call.timeout_s = self._timeout or 0.0
        if self._batch and not self._connection.unary:
            if method in VOID:
                call.batch = self._batch
                self._batched.append((self._stream.send(call, method, deadline), call, method))
                return None
            self._flush()
        if self._connection.unary:
            reply = self._connection.unary_call(self._connection.invoke, call, method, _remaining(deadline), retry,
                                                self._metadata)
        else:
            reply = self._stream.call(call, method, deadline, retry)
            if reply.HasField("failure"):
                _wire.raise_failure(reply.failure, method)
        return _wire.decode(reply.value)

    def batch(self) -> "Batch":
        """A batch: inside ``with board.batch():`` the calls that answer nothing (wires, triggers,
        register writes, ...) are sent without waiting for their answers, so that many of them
        take about one round trip. Their failures are raised when the batch ends, or at the
        first call that answers a value; calls after a failed one are not run. While a batch
        lasts, the board's calls from every thread join it."""
        return Batch(self)

    def _flush(self) -> None:
        """Waits for the answers of the batch so far; raises the first failure."""
        batched, self._batched = self._batched, []
        first: Optional[BaseException] = None
        deadline = None if self._timeout is None else time.monotonic() + self._timeout
        for entry, call, method in batched:
            try:
                reply = self._stream.wait(entry, call, method, deadline)
            except _Lost:
                reply = None
                error: Optional[BaseException] = ConnectionLostError(
                    "the connection to the board server was lost during a batch; its calls may have taken effect "
                    "in part", Status.COMMUNICATION_ERROR, method)
            except Error as lost:
                reply, error = None, lost
            else:
                error = None
                if reply.HasField("failure") and reply.failure.error != "skipped":
                    error = _wire.exception_of(reply.failure, method)
            if first is None and error is not None:
                first = error
        if first is not None:
            raise first

    def _deadline(self, chunks: int) -> Optional[float]:
        # each chunk of a transfer may take the board's timeout on the server
        return None if self._timeout is None else self._timeout * (chunks + 1)

    def _rpc_failure(self, error: grpc.RpcError, operation: str) -> BaseException:
        return _wire.exception_of(_wire.failure_from_rpc(error), operation, partial=True)

    # --- life --------------------------------------------------------------------------------
    def close(self) -> None:
        """Closes the session this client created (the board is released), or detaches from a
        session it attached to; later calls raise ``DeviceNotOpenError``."""
        if self._closed:
            return
        self._closed = True
        self._ending()
        if self._segment is not None:
            self._segment.close()

    @property
    def is_open(self) -> bool:
        """True until the board is closed here, its session ends on the server, or the board is removed."""
        if self._closed or self._stream.lost is not None:
            return False
        try:
            return bool(self._call("is_open"))
        except SessionLostError:
            return False

    @property
    def connected(self) -> bool:
        """True while the session's stream to the server is up (it comes back on its own after a
        lost connection, within the server's lease)."""
        return self._stream.up

    @property
    def device(self) -> Any:
        """Remote boards have no compatibility object: those classes work on local boards only."""
        raise UnsupportedFeatureError("a board of a board server has no hx.hxCDrovel object: the compatibility "
                                      "classes reach local boards only", Status.UNSUPPORTED_FEATURE, "device")

    @property
    def timeout(self) -> Optional[float]:
        """Seconds a call may take (None: no limit); the library's transfer timeout on the server too."""
        return self._timeout

    @timeout.setter
    def timeout(self, seconds: Optional[float]) -> None:
        milliseconds = timeout_ms(seconds, "Board.timeout")
        self._call("set_timeout", milliseconds)
        self._timeout = None if milliseconds == 0 else milliseconds / 1000

    def set_timeout(self, milliseconds: Any) -> None:
        """Sets the time-out in milliseconds (0: no limit). Deprecated: set ``timeout``, in seconds."""
        warnings.warn("Board.set_timeout(milliseconds) is deprecated; set Board.timeout in seconds",
                      DeprecationWarning, stacklevel=2)
        milliseconds = ranged(milliseconds, "milliseconds", "set_timeout", 0, INT32[1])
        self.timeout = None if milliseconds == 0 else milliseconds / 1000

    def reserve(self, timeout: Optional[float] = None) -> "Reservation":
        """Reserves the board for this client alone inside a shared session, until the
        reservation is released (``with board.reserve(5):``), or this client goes away.

        Waits ``timeout`` seconds for another client's reservation to end (None: as long as it
        takes); raises ``hx.BoardBusyError`` when it does not.
        """
        milliseconds = timeout_ms(timeout, "reserve(): timeout")
        timeout = None if milliseconds == 0 else milliseconds / 1000
        if self._closed:
            raise failure("reserve", Status.DEVICE_NOT_OPEN, message="the board was closed", cls=DeviceNotOpenError)
        wait = None if timeout is None else timeout + (self._timeout or 5.0)
        self._connection.unary_call(self._connection.sessions.Reserve,
                                    pb.ReserveRequest(timeout_s=-1.0 if timeout is None else float(timeout)),
                                    "reserve", wait, False, self._metadata)
        return Reservation(self)

    def _release(self) -> None:
        if not self._closed:
            self._connection.unary_call(self._connection.sessions.Release, pb.Empty(), "release",
                                        self._timeout or 5.0, True, self._metadata)

    # --- identity ------------------------------------------------------------------------------
    @property
    def serial(self) -> str:
        """The board's serial number."""
        return str(self._call("serial"))

    @property
    def model(self) -> Any:
        """The board's model."""
        return BoardModel(self._call("model"))

    @property
    def device_id(self) -> str:
        """The board's device ID, a name the user may change (at most 32 bytes)."""
        return str(self._call("device_id"))

    @device_id.setter
    def device_id(self, value: str) -> None:
        self._call("set_device_id", value)

    @property
    def info(self) -> BoardInfo:
        """The board's full description."""
        return self._call("info")  # type: ignore[no-any-return]

    @property
    def last_transfer_length(self) -> int:
        """The number of bytes the last pipe transfer moved."""
        return int(self._call("last_transfer_length"))

    # --- configuration ---------------------------------------------------------------------------
    def configure(self, design: Any, progress: Optional[Callable[[int, int], Any]] = None) -> None:
        """Loads a design into the FPGA: a file here (str or os.PathLike) or the bytes of one.

        The server keeps designs by their SHA-256: one it already has is not sent again.
        ``progress(done, total)`` follows the upload.
        """
        if isinstance(design, str) or hasattr(design, "__fspath__"):
            name = path_of(design, "design", "configure")
            try:
                with open(name, "rb") as file:
                    data: Any = file.read()
            except OSError as error:
                raise failure("ConfigureFPGA", Status.FILE_ERROR,
                              message="cannot read the design file %s: %s" % (name, error.strerror)) from None
        else:
            problem = buffer_error("configure", "design", design, writable=False, limit=UNSIGNED_BUFFER_LIMIT)
            if problem is not None:
                if isinstance(problem, TypeError):
                    raise TypeError("configure(): design must be a path (str, os.PathLike) or a bytes-like object, "
                                    "not %s" % type(design).__name__)
                raise problem
            data = view_of(design).cast("B")
        if self._closed:
            raise failure("ConfigureFPGA", Status.DEVICE_NOT_OPEN, message="the board was closed", cls=DeviceNotOpenError)
        digest = hashlib.sha256(data).digest()
        try:
            self._connection.configure_stored(pb.Digest(sha256=digest), timeout=self._deadline(1),
                                              metadata=self._metadata, wait_for_ready=True)
            if progress is not None:
                progress(len(data), len(data))
            return
        except grpc.RpcError as error:
            if error.code() != grpc.StatusCode.NOT_FOUND or dict(error.trailing_metadata() or ()).get("hx-error"):
                raise self._rpc_failure(error, "ConfigureFPGA") from None
        head = pb.UploadHead(length=len(data), sha256=digest)
        self._upload(self._connection.configure, head, data, "ConfigureFPGA", progress)

    def _upload(self, stub: Any, head: "pb.UploadHead", data: Any, operation: str,
                progress: Optional[Callable[[int, int], Any]]) -> Any:
        view = memoryview(data).cast("B") if not isinstance(data, memoryview) else data
        total = len(view)

        def parts() -> Iterator[bytes]:
            yield pb.Upload(head=head).SerializeToString()
            for offset in range(0, total, _wire.CHUNK_BYTES):
                piece = view[offset:offset + _wire.CHUNK_BYTES]
                yield _wire.chunk_message(piece, field=2)
                if progress is not None:
                    progress(offset + len(piece), total)
        chunks = (total + _wire.CHUNK_BYTES - 1) // _wire.CHUNK_BYTES
        try:
            return stub(parts(), timeout=self._deadline(chunks), metadata=self._metadata, wait_for_ready=True)
        except grpc.RpcError as error:
            raise self._rpc_failure(error, operation) from None

    def reset(self) -> None:
        """Resets the design's endpoints, keeping the design."""
        self._call("reset")

    def reset_profile(self, method: Any) -> Any:
        """The board's reset profile for a configuration method (``hx.ConfigurationMethod``)."""
        return self._call("reset_profile", method)

    def set_reset_profile(self, method: Any, profile: Any) -> None:
        """Stores ``profile`` as the board's reset profile for the configuration method."""
        self._call("set_reset_profile", method, profile)

    # --- wires and triggers --------------------------------------------------------------------
    def set_wire_in(self, endpoint: Any, value: Any, mask: Any = 0xFFFFFFFF) -> None:
        """Changes the bits of ``mask`` in the host's copy of wire-in ``endpoint``."""
        self._call("set_wire_in", endpoint, value, mask)

    def wire_in(self, endpoint: Any) -> int:
        """The host's copy of wire-in ``endpoint``."""
        return int(self._call("wire_in", endpoint))

    def update_wire_ins(self) -> None:
        """Sends every wire-in value set with ``set_wire_in`` to the design."""
        self._call("update_wire_ins")

    def update_wire_outs(self) -> None:
        """Latches the design's wire-outs for ``wire_out``."""
        self._call("update_wire_outs")

    def wire_out(self, endpoint: Any) -> int:
        """The latched value of wire-out ``endpoint`` (0x20 to 0x3F)."""
        return int(self._call("wire_out", endpoint))

    def trigger_in(self, endpoint: Any, bit: Any) -> None:
        """Fires bit ``bit`` (0 to 31) of trigger-in ``endpoint``."""
        self._call("trigger_in", endpoint, bit)

    def update_trigger_outs(self) -> None:
        """Latches the design's trigger-outs."""
        self._call("update_trigger_outs")

    def is_triggered(self, endpoint: Any, mask: Any) -> bool:
        """True when the latched trigger-out ``endpoint`` has a bit of ``mask`` set."""
        return bool(self._call("is_triggered", endpoint, mask))

    def trigger_out(self, endpoint: Any) -> int:
        """The latched bits of trigger-out ``endpoint`` (0x60 to 0x7F)."""
        return int(self._call("trigger_out", endpoint))

    # --- pipes -----------------------------------------------------------------------------------
    def read_pipe(self, endpoint: Any, size: Any) -> bytearray:
        """Reads ``size`` bytes from pipe-out ``endpoint`` into a new bytearray."""
        data = bytearray(ranged(size, "size", "read_pipe", 0, INT32[1]))
        self.read_pipe_into(endpoint, data)
        return data

    def read_pipe_into(self, endpoint: Any, buffer: Any) -> int:
        """Fills the writable ``buffer`` from pipe-out ``endpoint``; the bytes moved.

        Large reads come in chunks written straight into the buffer's memory."""
        return self._read("read_pipe_into", "read_pipe", endpoint, 0, buffer)

    def read_block_pipe(self, endpoint: Any, block_size: Any, size: Any) -> bytearray:
        """Reads ``size`` bytes from block pipe-out ``endpoint`` in blocks of ``block_size``."""
        data = bytearray(ranged(size, "size", "read_block_pipe", 0, INT32[1]))
        self.read_block_pipe_into(endpoint, block_size, data)
        return data

    def read_block_pipe_into(self, endpoint: Any, block_size: Any, buffer: Any) -> int:
        """Fills the writable ``buffer`` from block pipe-out ``endpoint`` in blocks of ``block_size``."""
        endpoint = index(endpoint, "endpoint", "read_block_pipe_into")
        block_size = ranged(block_size, "block_size", "read_block_pipe_into", *INT32)
        return self._read("read_block_pipe_into", "read_block_pipe", endpoint, block_size, buffer)

    def _read(self, function: str, method: str, endpoint: Any, block_size: int, buffer: Any) -> int:
        endpoint = _endpoint(endpoint, function)
        problem = buffer_error(function, "buffer", buffer, writable=True)
        if problem is not None:
            raise problem
        target = view_of(buffer).cast("B")
        size = len(target)
        if size <= _SMALL:
            args = (endpoint, block_size, size) if block_size else (endpoint, size)
            data = self._call(method, *args)
            target[:len(data)] = data
            return len(data)
        if self._closed:
            raise failure("ReadFromPipeOut", Status.DEVICE_NOT_OPEN, message="the board was closed", cls=DeviceNotOpenError)
        request = pb.TransferRequest(endpoint=endpoint, block_size=block_size, length=size)
        chunks = (size + _wire.CHUNK_BYTES - 1) // _wire.CHUNK_BYTES
        operation = "ReadFromBlockPipeOut" if block_size else "ReadFromPipeOut"
        moved = self._shared(request, None, target, chunks, operation)
        if moved is not None:
            return moved
        return self._receive(self._connection.read_pipe, request, target, chunks, operation, None)

    def _shared(self, request: "pb.TransferRequest", source: Optional[memoryview], target: Optional[memoryview],
                chunks: int, operation: str) -> Optional[int]:
        """A transfer through the board's shared-memory segment; None when the server takes none
        (another host, an older server): the stream then carries it."""
        if not self._connection.shared_memory or request.length > _SEGMENT_CAP:
            return None
        segment = self._segment
        if segment is None or segment.size < request.length:
            if segment is not None:
                segment.close()
            self._segment = segment = _SharedSegment(request.length)
            weakref.finalize(self, segment.close)
        if source is not None:
            with memoryview(segment.map) as whole:
                whole[:request.length] = source
        try:
            reply = self._connection.share_transfer(
                pb.SharedTransfer(transfer=request, segment=segment.name, write=source is not None),
                timeout=self._deadline(chunks), metadata=self._metadata, wait_for_ready=True)
        except grpc.RpcError as error:
            if error.code() in (grpc.StatusCode.NOT_FOUND, grpc.StatusCode.FAILED_PRECONDITION,
                                grpc.StatusCode.UNIMPLEMENTED) and not dict(error.trailing_metadata() or ()):
                self._connection.shared_memory = False
                return None
            raise self._rpc_failure(error, operation) from None
        segment.shared()
        moved = int(reply.count)
        if target is not None:
            with memoryview(segment.map) as whole:
                target[:moved] = whole[:moved]
        return moved

    def _receive(self, stub: Any, request: Any, target: memoryview, chunks: int, operation: str,
                 progress: Optional[Callable[[int, int], Any]]) -> int:
        filled = 0
        total = len(target)
        try:
            for message in stub(request, timeout=self._deadline(chunks), metadata=self._metadata, wait_for_ready=True):
                payload = _wire.chunk_payload(message)
                end = filled + len(payload)
                if end > total:
                    raise Error("the board server sent more than was asked for", Status.FAILED, operation)
                target[filled:end] = payload
                filled = end
                if progress is not None:
                    progress(filled, total)
        except grpc.RpcError as error:
            raise self._rpc_failure(error, operation) from None
        if filled != total:
            raise ConnectionLostError("the board server sent %d of %d bytes" % (filled, total),
                                      Status.COMMUNICATION_ERROR, operation)
        return filled

    def write_pipe(self, endpoint: Any, data: Any) -> int:
        """Sends the whole of ``data`` (any buffer) to pipe-in ``endpoint``; the bytes moved."""
        return self._write("write_pipe", endpoint, 0, data)

    def write_block_pipe(self, endpoint: Any, block_size: Any, data: Any) -> int:
        """Sends ``data`` (any buffer) to block pipe-in ``endpoint`` in blocks of ``block_size``."""
        endpoint = index(endpoint, "endpoint", "write_block_pipe")
        block_size = ranged(block_size, "block_size", "write_block_pipe", *INT32)
        return self._write("write_block_pipe", endpoint, block_size, data)

    def _write(self, method: str, endpoint: Any, block_size: int, data: Any) -> int:
        endpoint = _endpoint(endpoint, method)
        problem = buffer_error(method, "data", data, writable=False)
        if problem is not None:
            raise problem
        view = view_of(data).cast("B")
        if len(view) <= _SMALL:
            args = (endpoint, block_size, view.tobytes()) if block_size else (endpoint, view.tobytes())
            return int(self._call(method, *args))
        if self._closed:
            raise failure("WriteToPipeIn", Status.DEVICE_NOT_OPEN, message="the board was closed", cls=DeviceNotOpenError)
        operation = "WriteToBlockPipeIn" if block_size else "WriteToPipeIn"
        chunks = (len(view) + _wire.CHUNK_BYTES - 1) // _wire.CHUNK_BYTES
        moved = self._shared(pb.TransferRequest(endpoint=endpoint, block_size=block_size, length=len(view)), view,
                             None, chunks, operation)
        if moved is not None:
            return moved
        head = pb.UploadHead(endpoint=endpoint, block_size=block_size, length=len(view))
        reply = self._upload(self._connection.write_pipe, head, view, operation, None)
        return int(reply.count)

    # --- registers and I2C -----------------------------------------------------------------------
    def read_register(self, address: Any) -> int:
        """The value of register ``address``."""
        return int(self._call("read_register", address))

    def write_register(self, address: Any, value: Any) -> None:
        """Writes ``value`` to register ``address``."""
        self._call("write_register", address, value)

    def read_registers(self, addresses: Iterable[Any]) -> List[int]:
        """The values of the registers at ``addresses``, read in one batch, in order."""
        return [int(value) for value in self._call("read_registers", _listed(addresses))]

    def read_registers_into(self, addresses: Iterable[Any], out: Any) -> int:
        """Reads the registers at ``addresses`` in one batch into ``out`` (32-bit unsigned items,
        one per address), in order; their number."""
        addresses = list(addresses)
        with words_view(out, len(addresses), "read_registers_into") as view:
            view[:] = memoryview(array.array("I", self.read_registers(addresses)))
        return len(addresses)

    def write_registers(self, values: Any) -> None:
        """Writes registers in one batch: a mapping of address to value, or (address, value) pairs."""
        self._call("write_registers", values if isinstance(values, Mapping) else _listed(values))

    def i2c_read(self, address: Any, count: Any) -> bytearray:
        """Reads ``count`` bytes from the I2C device at 7-bit ``address`` into a new bytearray."""
        return bytearray(self._call("i2c_read", address, count))

    def i2c_write(self, address: Any, data: Any) -> None:
        """Sends ``data`` (any buffer) to the I2C device at 7-bit ``address``."""
        address = ranged(address, "address", "i2c_write", *INT32)
        problem = buffer_error("i2c_write", "data", data, writable=False)
        if problem is not None:
            raise problem
        self._call("i2c_write", address, view_of(data).tobytes())

    # --- flash -----------------------------------------------------------------------------------
    def flash_read(self, address: Any, count: Any, progress: Optional[Callable[[int, int], Any]] = None) -> bytearray:
        """Reads ``count`` bytes of flash from ``address`` into a new bytearray; ``progress(done,
        total)`` follows it."""
        address = uint32(address, "address", "flash_read")
        count = ranged(count, "count", "flash_read", 0, INT32[1])
        if address + count > UINT32[1] + 1:
            raise ValueError("flash_read(): the range ends beyond the 32-bit address space")
        if self._closed:
            raise failure("FlashRead", Status.DEVICE_NOT_OPEN, message="the board was closed", cls=DeviceNotOpenError)
        data = bytearray(count)
        chunks = (count + _wire.CHUNK_BYTES - 1) // _wire.CHUNK_BYTES
        self._receive(self._connection.flash_read, pb.TransferRequest(address=address, length=count),
                      memoryview(data), chunks, "FlashRead", progress)
        return data

    def flash_write(self, address: Any, data: Any, progress: Optional[Callable[[int, int], Any]] = None) -> None:
        """Writes ``data`` (any buffer) to erased flash at ``address``; ``progress(done, total)``
        follows the upload."""
        address = uint32(address, "address", "flash_write")
        problem = buffer_error("flash_write", "data", data, writable=False)
        if problem is not None:
            raise problem
        if self._closed:
            raise failure("FlashWrite", Status.DEVICE_NOT_OPEN, message="the board was closed", cls=DeviceNotOpenError)
        view = view_of(data).cast("B")
        self._upload(self._connection.flash_write, pb.UploadHead(address=address, length=len(view)), view,
                     "FlashWrite", progress)

    def flash_erase(self, sector: Any, count: Any = 1, progress: Optional[Callable[[int, int], Any]] = None) -> None:
        """Erases ``count`` flash sectors from sector number ``sector``; ``progress(done, total)``
        counts sectors."""
        if progress is None:
            self._call("flash_erase", sector, count)
            return
        sector = index(sector, "sector", "flash_erase")
        count = index(count, "count", "flash_erase")
        if sector < 0 or count < 0:
            raise ValueError("flash_erase(): sector and count must not be negative")
        for n in range(count):
            self._call("flash_erase", sector + n, 1)
            progress(n + 1, count)

    # --- clocks, settings, sensors, scripts -----------------------------------------------------
    def read_clock(self, *, eeprom: bool = False) -> Any:
        """The configuration of the board's clock synthesiser (see ``hx.Board.read_clock``)."""
        return self._call("read_clock", eeprom=bool(eeprom))

    def write_clock(self, clock: Any, *, eeprom: bool = False) -> None:
        """Programs the board's clock synthesiser (or its EEPROM copy) with ``clock``."""
        self._call("write_clock", clock, eeprom=bool(eeprom))

    def load_default_clock(self) -> None:
        """Programs the clock synthesiser with the configuration stored in its EEPROM."""
        self._call("load_default_clock")

    @property
    def settings(self) -> Settings:
        """The board's settings, a mapping kept on the server for the session; ``save()`` stores it."""
        if self._settings is None:
            self._settings = RemoteSettings(self)
        return self._settings

    def sensors(self) -> Dict[str, Any]:
        """The board's sensors as they read now, by name."""
        return dict(self._call("sensors"))

    def lua(self, code: Optional[str] = None, *, path: Any = None) -> Script:
        """A new Lua engine on the server bound to this board, with ``code`` and then the file
        ``path`` (read here) loaded. Needs the admin scope and a server that allows Lua."""
        if path is not None:
            name = path_of(path, "path", "lua")
        script = RemoteScript(self, int(self._call("lua.new")))
        if code is not None:
            script.load(code)
        if path is not None:
            script.load_file(name)
        return script

    def __repr__(self) -> str:
        if self._closed:
            return "<hx.Board (closed) at %s>" % self.realm
        return "<hx.Board %s session %r at %s>" % (self._serial, self.session, self.realm)


def _end_session(connection: Connection, metadata: Tuple[Tuple[str, str], ...], stream: "_SessionStream",
                 timeout: float) -> None:
    """Closes a board's session on the server (or detaches), and its stream."""
    try:
        if stream.lost is None:
            # not waiting for a server that cannot be reached: the end of its lease closes it
            connection.sessions.Close(pb.Empty(), timeout=timeout, metadata=metadata, wait_for_ready=False)
    except grpc.RpcError:
        pass  # the server let go of the session already, or cannot be reached
    finally:
        stream.close()


class _SharedSegment:
    """A shared-memory segment of this client's (/dev/shm/hx-..., owner-only) that the server maps
    to move a board's transfers; its name is removed once the server has mapped it, so that
    nothing is left behind when either side ends."""

    def __init__(self, size: int) -> None:
        import mmap
        import secrets

        self.size = max(size, 1 << 20)
        self.name = "hx-" + secrets.token_urlsafe(24)
        self._path: Optional[str] = os.path.join("/dev/shm", self.name)
        descriptor = os.open(self._path, os.O_RDWR | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
        try:
            os.ftruncate(descriptor, self.size)
            self.map = mmap.mmap(descriptor, self.size)
        except BaseException:
            os.unlink(self._path)
            raise
        finally:
            os.close(descriptor)

    def shared(self) -> None:
        """The server has mapped the segment: its name is no longer needed."""
        if self._path is not None:
            try:
                os.unlink(self._path)
            except OSError:
                pass
            self._path = None

    def close(self) -> None:
        self.shared()
        if not self.map.closed:
            self.map.close()


def _endpoint(value: Any, function: str) -> int:
    """An endpoint as an int within the library's range, refused as the board refuses it."""
    number = index(value, "endpoint", function)
    if not INT32[0] <= number <= INT32[1]:
        raise ValueError("%s(): endpoint must be from %d to %d, not %d" % (function, INT32[0], INT32[1], number))
    return number


def _listed(values: Any) -> Any:
    try:
        return list(values)
    except TypeError:
        return values  # the board's check refuses it by its type


class Batch:
    """A batch of calls on a remote board (``board.batch()``)."""

    def __init__(self, board: RemoteBoard) -> None:
        self._board = board
        self._outer = 0

    def __enter__(self) -> "Batch":
        board = self._board
        self._outer = board._batch
        if not board._batch:
            board._batch = next(board._batches)
        return self

    def __exit__(self, *exc_info: object) -> None:
        board = self._board
        if self._outer:
            return
        try:
            board._flush()
        finally:
            board._batch = 0


class Reservation:
    """A reservation of a shared board (``board.reserve()``); ``release()`` or the end of a
    ``with`` block ends it."""

    def __init__(self, board: RemoteBoard) -> None:
        self._board: Optional[RemoteBoard] = board

    def release(self) -> None:
        board, self._board = self._board, None
        if board is not None:
            board._release()

    def __enter__(self) -> "Reservation":
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.release()


class RemoteSettings(Settings):
    """The settings of a remote board: every access goes to the session's settings on the server."""

    def __init__(self, board: RemoteBoard) -> None:  # noqa: super-init-not-called (nothing local to load)
        self._board = board

    def __getitem__(self, key: str) -> Any:
        return self._board._call("settings.get", key)

    def __setitem__(self, key: str, value: Any) -> None:
        self._board._call("settings.set", key, value)

    def __delitem__(self, key: str) -> None:
        self._board._call("settings.delete", key)

    def _names(self) -> Tuple[str, ...]:
        return tuple(key for key, _ in self._board._call("settings.items"))

    def save(self) -> None:
        """Stores the settings into the board (later readers of the board see them)."""
        self._board._call("settings.save")

    def __repr__(self) -> str:
        return "hx.Settings(%r)" % dict(self._board._call("settings.items"))


class RemoteScript(Script):
    """A Lua engine on the board server, bound to the session's board."""

    def __init__(self, board: RemoteBoard, number: int) -> None:
        super().__init__(None)
        self._board, self._number = board, number

    def load(self, code: str, name: str = "script") -> "Script":
        self._board._call("lua.load", self._number, code, name)
        return self

    def load_file(self, file: Any) -> "Script":
        """Runs the Lua file at ``file`` (a file of this host, sent to the server)."""
        name = path_of(file, "file", "load_file")
        try:
            with open(name, encoding="utf-8") as source:
                code = source.read()
        except OSError as error:
            raise failure("LoadFile", -1, message="cannot open %s: %s" % (name, error.strerror), cls=ScriptError) \
                from None
        return self.load(code, "@" + name)

    def prepend_path(self, directory: Any) -> None:
        """Puts ``directory`` (a directory of the server's host) first in Lua's ``require`` path."""
        self._board._call("lua.prepend", self._number, path_of(directory, "directory", "prepend_path"))

    def call(self, name: str, *args: Any) -> Tuple[Any, ...]:
        return tuple(self._board._call("lua.call", self._number, name, *args))

    def __repr__(self) -> str:
        return "<hx.Script %d at %s>" % (self._number, self._board.realm)


# --- the hub: listing, opening, watching ---------------------------------------------------------

def open_board(realm: str, serial: str = "", *, timeout: Optional[float] = _DEFAULT_TIMEOUT,
               session: Optional[str] = None, shared: bool = False) -> RemoteBoard:
    """Opens a board of a board server in a session (see ``hx.open``)."""
    serial = text(serial, "serial", "open")
    if session is not None:
        session = text(session, "session", "open")
    milliseconds = timeout_ms(timeout, "open(): timeout")
    timeout = None if milliseconds == 0 else milliseconds / 1000
    conn = connection(realm)
    conn.reachable("OpenBySerial")
    request = pb.OpenRequest(serial=serial, realm=conn.server_realm, session=session or "",
                             mode=pb.SHARED if shared else pb.EXCLUSIVE, timeout_ms=milliseconds)
    reply = conn.unary_call(conn.sessions.Open, request, "OpenBySerial", timeout, False)
    board = RemoteBoard(conn, reply, timeout)
    try:
        board._stream.start(timeout)
    except BaseException:
        board._closed = True
        board._stream.close()
        raise
    return board


def list_boards(realm: str, timeout: Optional[float] = _DEFAULT_TIMEOUT) -> List[BoardInfo]:
    """The boards a board server holds, described (see ``hx.boards``)."""
    conn = connection(realm)
    conn.reachable("boards")
    reply = conn.unary_call(conn.hub.ListBoards, pb.ListRequest(realm=conn.server_realm), "boards", timeout, True)
    return [_wire.decode(pb.Value(record=entry.info)) for entry in reply.boards]


def server_info(realm: str, timeout: Optional[float] = _DEFAULT_TIMEOUT) -> Dict[str, Any]:
    """What the board server at ``realm`` says of itself."""
    info = connection(realm).info(timeout)
    return {"server_id": info.server_id, "version": info.version, "library_version": info.library_version,
            "realms": list(info.realms), "features": list(info.features),
            "authentication": list(info.authentication), "max_message_bytes": info.max_message_bytes,
            "chunk_bytes": info.chunk_bytes}


def simulate(realm: str, function: str, result: Optional[int] = None,
             timeout: Optional[float] = _DEFAULT_TIMEOUT) -> None:
    """Makes every later call of a function of a board server's simulated library return
    ``result`` (None: clears the override; "" and None: clears all). Needs test control."""
    conn = connection(realm)
    request = pb.SimulateRequest(function=function, clear=result is None, result=result or 0)
    conn.unary_call(conn.hub.Simulate, request, "Simulate", timeout, False)


def emulate_connection(realm: str, serial: str, connected: bool = True,
                       timeout: Optional[float] = _DEFAULT_TIMEOUT) -> None:
    """Plugs a test board into (or removes it from) the simulated farm of a board server (admin)."""
    conn = connection(realm)
    conn.unary_call(conn.hub.EmulateConnection, pb.EmulateRequest(serial=text(serial, "serial", "emulate_connection"),
                                                                  connected=bool(connected)),
                    "EmulateTestDeviceConnection", timeout, False)


class WatchEvent(Event):
    """An event of a remote watcher: ``gap`` is True on the first event after a reconnection
    when events in between were lost (the server no longer had them)."""

    gap: bool = False


class _StreamSource(EventSource):
    """The events of a watch stream: the stream's thread queues them and writes to a pipe, which
    ``take`` drains (the events are in the queue already)."""

    def __init__(self) -> None:
        super().__init__()
        self.fd, self._signal = os.pipe()
        os.set_blocking(self.fd, False)

    def signal(self) -> None:
        os.write(self._signal, b"x")

    def take(self) -> None:
        try:
            os.read(self.fd, 4096)
        except (BlockingIOError, OSError):
            pass

    def __del__(self) -> None:
        super().__del__()
        for descriptor in (getattr(self, "fd", -1), getattr(self, "_signal", -1)):
            if descriptor >= 0:
                os.close(descriptor)


class RemoteWatcher(Watcher):
    """Watches the boards of a board server; resumes after a lost connection from the last event
    it had, and marks the next event with ``gap`` when some were missed."""

    def __init__(self, realm: str) -> None:  # noqa: super-init-not-called (no local manager)
        self._connection = connection(realm)
        self._connection.reachable("watch")
        self._queue: Deque[Event] = collections.deque()
        self._seq = 0
        self._closed = False
        self._session: Optional[EventSource] = None
        self._async = None
        self._call: Any = None
        self._thread: Optional[threading.Thread] = None
        self._ready_event = threading.Event()
        self._error: Optional[BaseException] = None
        self._lock = threading.Lock()

    def _started(self, function: str) -> EventSource:
        with self._lock:
            if self._closed:
                raise ValueError("%s(): the watcher is closed" % function)
            source = self._session
            if source is None:
                source = self._session = _StreamSource()
                self._thread = threading.Thread(target=self._run, args=(source,), name="hx-remote-watch",
                                                daemon=True)
                self._thread.start()
        if not self._ready_event.wait(_DEFAULT_TIMEOUT):
            raise ConnectionLostError("the board server did not answer the watch", Status.COMMUNICATION_ERROR,
                                      "watch")
        if self._error is not None:
            raise self._error
        return source

    def _run(self, source: _StreamSource) -> None:
        gap = False
        while not self._closed:
            request = pb.WatchRequest(realm=self._connection.server_realm, since_seq=self._seq)
            with self._lock:
                if self._closed:
                    break
                self._call = self._connection.hub.WatchBoards(request, metadata=self._connection.credentials,
                                                              wait_for_ready=True)
            try:
                for event in self._call:
                    if event.start:
                        if not self._seq:
                            self._seq = event.seq
                        self._ready_event.set()
                        continue
                    item = WatchEvent(event.serial, event.connected)
                    if event.gap or gap:
                        item.gap = True
                        gap = False
                    self._seq = event.seq
                    self._queue.append(item)
                    source.signal()
            except grpc.RpcError as error:
                if self._closed:
                    break
                failure = _wire.failure_from_rpc(error)
                if error.code() != grpc.StatusCode.UNAVAILABLE and not self._ready_event.is_set():
                    self._error = _wire.exception_of(failure, "watch")
                    self._ready_event.set()
                    return
                time.sleep(0.1)

    def close(self) -> None:
        with self._lock:
            self._closed = True
            call, source, self._session = self._call, self._session, None
        if call is not None:
            call.cancel()
        if source is not None:
            source.stop()  # every wait ends; the pipes close when the last wait lets go
        if self._thread is not None:
            self._thread.join(5)
        self._queue.clear()

    def __repr__(self) -> str:
        return "<hx.Watcher %s at %s>" % ("closed" if self._closed else "watching" if self._session else "not started",
                                         self._connection.realm)


def watch_boards(realm: str) -> RemoteWatcher:
    return RemoteWatcher(realm)
