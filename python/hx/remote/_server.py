"""The board server: the boards of this host, held in sessions, served over gRPC.

A session holds one board, opened here through the PEP 8 face; its creator and the clients
attached to it each have a token of their own. Calls of a session run one at a time, in order;
a reservation lets one client's calls run alone. A client whose session stream is gone keeps
its place for the lease grace time, then is detached (a creator's leaving closes the session).
"""

import collections
import hashlib
import logging
import mmap
import os
import re
import secrets
import signal
import socket
import stat
import threading
import time
import uuid
from concurrent import futures
from typing import Any, Callable, Deque, Dict, FrozenSet, Iterator, List, Optional, Tuple

import grpc
from google.protobuf.message import DecodeError

from ..face import board as face
from ..face.args import INT32, ranged
from ..face.errors import (BoardBusyError, Error, InvalidParameterError, SessionLostError, UnsupportedFeatureError,
                           failure as _failure)
from ..face.enums import Status
from ..face.hotplug import emulate_connection, watch
from ..face.realms import library_devices, provider
from . import _wire
from ._calls import LUA, scope_of
from ._config import ALL_SCOPES, ConfigError, Credentials, ServerConfig, calls_socket, default_socket, \
    parse_listener, private_directory
from .v1 import remote_pb2 as pb
from .v1 import remote_pb2_grpc as pb_grpc

__all__ = ["Server"]

logger = logging.getLogger("hx.remote")

_RING = 1024                      # board events kept for watchers that resume
_UPLOAD_DATA = b"\x12"            # the tag of Upload's data: field 2, length-delimited
_DESIGNS = 8                      # designs kept by digest
_SCRATCH_KEPT = 256 << 20         # the largest transfer buffer a session keeps between transfers
_DESIGN_BYTES = 256 << 20
_HELLO_S = 10.0                   # how long a new connection to a calls socket may take to say who it is


class _Attachment:
    __slots__ = ("token", "session", "creator", "streams", "timer", "peer", "failed_batch", "segment")

    def __init__(self, token: str, session: "_Session", creator: bool, peer: str) -> None:
        self.token, self.session, self.creator, self.peer = token, session, creator, peer
        self.streams = 0
        self.failed_batch = 0
        self.timer: Optional[threading.Timer] = None
        self.segment: Optional[_Segment] = None


_SEGMENT_NAME = re.compile(r"hx-[A-Za-z0-9_-]{16,64}\Z")


class _Segment:
    """A client's shared-memory segment, mapped here: /dev/shm/NAME, a regular file of this user."""

    def __init__(self, name: str) -> None:
        if not _SEGMENT_NAME.match(name):
            raise ValueError("no shared-memory segment is named %r" % name)
        descriptor = os.open(os.path.join("/dev/shm", name), os.O_RDWR | os.O_NOFOLLOW | os.O_CLOEXEC)
        try:
            info = os.fstat(descriptor)
            if not stat.S_ISREG(info.st_mode) or info.st_uid != os.geteuid() or info.st_mode & 0o077:
                raise ValueError("the segment %s is not this user's alone" % name)
            self.name, self.size = name, info.st_size
            self.map = mmap.mmap(descriptor, info.st_size) if info.st_size else None
        finally:
            os.close(descriptor)

    def close(self) -> None:
        if self.map is not None:
            try:
                self.map.close()
            except BufferError:
                pass  # a transfer still uses it: the mapping goes with its last view
            self.map = None


class _Session:
    def __init__(self, name: str, board: face.Board, serial: str, shared: bool) -> None:
        self.name, self.board, self.serial, self.shared = name, board, serial, shared
        self.attachments: Dict[str, _Attachment] = {}
        self.turns = threading.Condition()
        self.running = False
        self.reserved_by: Optional[str] = None
        self.scripts: Dict[int, Any] = {}
        self.closed = False
        self._scratch: Optional[bytearray] = None

    def scratch(self, size: int) -> bytearray:
        """A buffer of ``size`` bytes for a transfer, the session's last one when it is as large
        (one transfer at a time uses it: it is taken, then given back)."""
        taken, self._scratch = self._scratch, None
        if taken is None or len(taken) < size:
            return bytearray(size)
        return taken

    def give_back(self, buffer: bytearray) -> None:
        if len(buffer) <= _SCRATCH_KEPT:  # a larger one goes back to the system at once
            self._scratch = buffer

    def turn(self, token: str, timeout: Optional[float]) -> "_Turn":
        """The session's board for one call (``with session.turn(token, timeout):``): after the
        call before it, and not while another client holds a reservation."""
        return _Turn(self, token, timeout)

    def begin(self, token: str, timeout: Optional[float]) -> None:
        """Takes the session's board for one call (``end()`` gives it back), waiting for it at most
        ``timeout`` seconds."""
        with self.turns:
            if self.closed or self.running or self.reserved_by not in (None, token):
                if not self.turns.wait_for(lambda: self.closed or not self.running and self.reserved_by in (None, token),
                                           timeout):
                    if self.reserved_by not in (None, token):
                        raise BoardBusyError("board %s is reserved by another client of session %r"
                                             % (self.serial, self.name), session=self.name)
                    raise _failure("call", Status.TIMEOUT, message="the board was busy until the call's deadline")
                if self.closed:
                    raise SessionLostError("session %r was closed" % self.name)
            self.running = True

    def end(self) -> None:
        with self.turns:
            self.running = False
            self.turns.notify_all()


class _Turn:
    __slots__ = ("session", "token", "timeout")

    def __init__(self, session: _Session, token: str, timeout: Optional[float]) -> None:
        self.session, self.token, self.timeout = session, token, timeout

    def __enter__(self) -> None:
        self.session.begin(self.token, self.timeout)

    def __exit__(self, *exc_info: object) -> None:
        self.session.end()


class _Designs:
    """Designs received, by SHA-256, the most recent kept."""

    def __init__(self) -> None:
        self._kept: "collections.OrderedDict[bytes, bytes]" = collections.OrderedDict()
        self._lock = threading.Lock()

    def get(self, digest: bytes) -> Optional[bytes]:
        with self._lock:
            design = self._kept.get(digest)
            if design is not None:
                self._kept.move_to_end(digest)
            return design

    def put(self, digest: bytes, design: bytes) -> None:
        with self._lock:
            self._kept[digest] = design
            while len(self._kept) > _DESIGNS or sum(map(len, self._kept.values())) > _DESIGN_BYTES:
                self._kept.popitem(last=False)


class _Events:
    """The board events of the farm, numbered, in a bounded ring; one watcher thread fills it."""

    def __init__(self) -> None:
        self.ring: Deque[Tuple[int, str, bool]] = collections.deque(maxlen=_RING)
        self.seq = 0
        self.changed = threading.Condition()
        self._stop = threading.Event()
        self._watcher = watch()
        self._watcher.start()
        self._thread = threading.Thread(target=self._run, name="hx-serve-watch", daemon=True)
        self._thread.start()

    def _run(self) -> None:
        while not self._stop.is_set():
            for event in self._watcher.events(timeout=0.2):
                with self.changed:
                    self.seq += 1
                    self.ring.append((self.seq, event.serial, event.connected))
                    self.changed.notify_all()
                if self._stop.is_set():
                    break
        self._watcher.close()

    def stop(self) -> None:
        self._stop.set()
        with self.changed:
            self.changed.notify_all()
        self._thread.join(5)


class _CallSockets:
    """The calls sockets beside the server's Unix sockets: on this host, a session's small calls
    as the Call and Reply messages of its stream, framed on a plain stream socket, each connection
    served by a thread of its own, the calls answered in order as on the stream."""

    def __init__(self, server: "Server") -> None:
        self._server = server
        self._listeners: List[socket.socket] = []
        self._connections: Dict[socket.socket, threading.Thread] = {}
        self._threads: List[threading.Thread] = []
        self._lock = threading.Lock()
        self._stopping = False

    @property
    def listening(self) -> bool:
        return bool(self._listeners)

    def listen(self, path: str) -> bool:
        """Listens on ``path`` (owner-only, beside the Unix socket); False when it cannot."""
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            Server._prepare_socket(path)
            listener.bind(path)
            os.chmod(path, 0o600)
            listener.listen(64)
        except (OSError, ConfigError) as error:
            listener.close()
            logger.warning("no calls socket at %s (%s): this host's clients make their calls on gRPC", path, error)
            return False
        thread = threading.Thread(target=self._accept, args=(listener,), name="hx-serve-calls", daemon=True)
        self._listeners.append(listener)
        self._threads.append(thread)
        thread.start()
        return True

    def _accept(self, listener: socket.socket) -> None:
        while True:
            try:
                connection, _ = listener.accept()
            except OSError:
                return  # the listener was closed: the server stops
            with self._lock:
                if self._stopping:
                    connection.close()
                    return
                thread = threading.Thread(target=self._serve, args=(connection,), name="hx-serve-calls", daemon=True)
                self._connections[connection] = thread
            thread.start()

    def _serve(self, connection: socket.socket) -> None:
        server = self._server
        frames = _wire.Frames(connection, server.config.max_message_bytes)
        try:
            attachment, scopes = self._welcome(connection, frames)
            if attachment is None:
                return
            logger.debug("the calls of %s on session %r come on the calls socket", attachment.peer,
                         attachment.session.name)
            server.stream_started(attachment)
            try:
                while True:
                    call = pb.Call.FromString(frames.read())
                    reply = pb.Reply(id=call.id)
                    if call.method:
                        _answer(server, attachment, scopes, call, reply, call.timeout_s or None)
                    connection.sendall(_wire.frame(reply.SerializeToString()))
            finally:
                server.stream_ended(attachment)
        except (OSError, EOFError, ValueError, DecodeError):
            pass  # the client went away, or broke the framing: the connection ends
        finally:
            with self._lock:
                self._connections.pop(connection, None)
            connection.close()

    def _welcome(self, connection: socket.socket, frames: "_wire.Frames") -> Tuple[Optional[_Attachment],
                                                                                    FrozenSet[str]]:
        """Reads the hello and answers it: the attachment and scopes of the caller, or None."""
        server = self._server
        hello = pb.CallsHello.FromString(frames.read(time.monotonic() + _HELLO_S))
        connection.settimeout(None)  # then the connection's calls come when its client makes them
        reply = pb.Reply()
        attachment, scopes = None, frozenset()  # type: Tuple[Optional[_Attachment], FrozenSet[str]]
        try:
            scopes = server.scopes_of(hello.authorization, secure=True)  # a socket of this host, as the Unix socket
            attachment = server.attached(hello.token)
            if attachment is None:
                reply.failure.CopyFrom(_wire.failure_of(_unknown_session()))
        except _Refused as refused:
            reply.failure.grpc_code = refused.code.value[0]
            reply.failure.message = refused.text
        connection.sendall(_wire.frame(reply.SerializeToString()))
        return (attachment if not reply.HasField("failure") else None), scopes

    def stop(self) -> None:
        """Closes the listeners and every connection (a call under way ends first on the board)."""
        with self._lock:
            self._stopping = True
            connections = dict(self._connections)
        for listener in self._listeners:
            _shut(listener)
        for connection in connections:
            _shut(connection)
        deadline = time.monotonic() + 5
        for thread in self._threads + list(connections.values()):
            thread.join(max(deadline - time.monotonic(), 0))


def _shut(sock: socket.socket) -> None:
    """Wakes whatever waits on a socket, and closes it."""
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    sock.close()


class Server:
    """A running board server (``hx serve``): ``start()``, then ``wait()`` or ``stop()``."""

    def __init__(self, config: ServerConfig) -> None:
        self.warnings = config.check()
        self.config = config
        self.server_id = uuid.uuid4().hex
        self.credentials = Credentials.from_file(config.tokens_file) if config.tokens_file else None
        self._lock = threading.RLock()
        self._sessions: Dict[str, _Session] = {}
        self._tokens: Dict[str, _Attachment] = {}
        self._holders: Dict[str, _Session] = {}
        self._designs = _Designs()
        self._events: Optional[_Events] = None
        self._server: Optional[grpc.Server] = None
        self._sockets: List[str] = []
        self.addresses: List[str] = []
        self._stopped = threading.Event()
        self._calls = _CallSockets(self)

    # --- life ------------------------------------------------------------------------------
    def start(self) -> List[str]:
        """Binds every listener and starts serving; the addresses clients reach it at."""
        config = self.config
        limit = config.max_message_bytes
        keepalive = int(config.keepalive_time_s * 1000)
        options = [("grpc.max_receive_message_length", limit), ("grpc.max_send_message_length", limit),
                   ("grpc.keepalive_time_ms", keepalive),
                   ("grpc.keepalive_timeout_ms", int(config.keepalive_timeout_s * 1000)),
                   ("grpc.keepalive_permit_without_calls", 1), ("grpc.http2.max_pings_without_data", 0),
                   ("grpc.http2.min_ping_interval_without_data_ms", min(keepalive, 1000) // 2),
                   ("grpc.http2.max_ping_strikes", 0), ("grpc.so_reuseport", 0)]
        self._events = _Events()
        server = grpc.server(futures.ThreadPoolExecutor(max_workers=256, thread_name_prefix="hx-serve"),
                             options=options, maximum_concurrent_rpcs=1024)
        pb_grpc.add_HubServicer_to_server(_Hub(self), server)
        pb_grpc.add_SessionsServicer_to_server(_SessionsService(self), server)
        server.add_generic_rpc_handlers((_board_handler(self),))
        tls = config.tls()
        listen = config.listen or ["unix://" + default_socket()]
        calls: List[str] = []
        for address in listen:
            kind, host, port = parse_listener(address)
            if kind == "unix":
                self._prepare_socket(host)
                if not server.add_insecure_port("unix:" + host):
                    raise ConfigError("cannot listen on the Unix socket %s" % host)
                os.chmod(host, 0o600)
                self._sockets.append(host)
                self.addresses.append("unix://" + host)
                calls.append(calls_socket(host))
                continue
            if tls is not None:
                credentials = grpc.ssl_server_credentials([(tls[0], tls[1])], root_certificates=tls[2],
                                                          require_client_auth=tls[2] is not None)
                bound = server.add_secure_port("%s:%d" % (host, port), credentials)
                scheme = "grpcs"
            else:
                bound = server.add_insecure_port("%s:%d" % (host, port))
                scheme = "grpc"
            if not bound:
                raise ConfigError("cannot listen on %s" % address)
            self.addresses.append("%s://%s:%d" % (scheme, host, bound))
        self._server = server
        server.start()
        for path in calls:
            if self._calls.listen(path):
                self._sockets.append(path)
        for warning in self.warnings:
            logger.warning(warning)
        logger.info("serving boards at %s", ", ".join(self.addresses))
        return self.addresses

    @staticmethod
    def _prepare_socket(path: str) -> None:
        private_directory(os.path.dirname(path))
        if os.path.exists(path):
            probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                probe.connect(path)
            except OSError:
                os.unlink(path)  # a socket nobody serves any more
            else:
                raise ConfigError("another server already listens on %s" % path)
            finally:
                probe.close()

    def stop(self, grace: float = 1.0) -> None:
        """Stops serving: transfers are aborted, every session is closed."""
        if self._stopped.is_set():
            return
        self._stopped.set()
        if self._server is not None:
            self._server.stop(grace).wait(grace + 5)
        self._calls.stop()
        with self._lock:
            sessions = list(self._sessions.values())
        for session in sessions:
            self._close_session(session, "the server stopped")
        if self._events is not None:
            self._events.stop()
        for path in self._sockets:
            try:
                os.unlink(path)
            except OSError:
                pass
        logger.info("stopped")

    def serve_forever(self) -> None:
        """Serves until SIGINT or SIGTERM, then stops cleanly."""
        done = threading.Event()

        def on_signal(number: int, frame: Any) -> None:
            logger.info("signal %d: stopping", number)
            done.set()
        previous = [(sig, signal.signal(sig, on_signal)) for sig in (signal.SIGINT, signal.SIGTERM)]
        try:
            while not done.wait(0.5):
                pass
        finally:
            for sig, handler in previous:
                signal.signal(sig, handler)
            self.stop()

    # --- who calls -------------------------------------------------------------------------
    def scopes(self, context: grpc.ServicerContext) -> FrozenSet[str]:
        """The scopes of the caller's credential; aborts the RPC when it has none it may use."""
        if self.credentials is None:
            return ALL_SCOPES
        header = dict(context.invocation_metadata()).get("authorization", "")
        secure = context.peer().startswith("unix:") or \
            context.auth_context().get("transport_security_type") == [b"ssl"]
        try:
            return self.scopes_of(header, secure)
        except _Refused as refused:
            context.abort(refused.code, refused.text)
            raise  # not reached: abort raises

    def scopes_of(self, header: str, secure: bool) -> FrozenSet[str]:
        """The scopes of an authorization header ("Bearer TOKEN") that came over a transport
        (``secure``: TLS or this host's Unix socket); raises _Refused when none may be used."""
        if self.credentials is None:
            return ALL_SCOPES
        if not header.startswith("Bearer "):
            raise _Refused(grpc.StatusCode.UNAUTHENTICATED, "this server wants a bearer token")
        if not secure:
            raise _Refused(grpc.StatusCode.UNAUTHENTICATED, "tokens are accepted only over TLS or the Unix socket")
        found = self.credentials.scopes(header[len("Bearer "):])
        if found is None:
            raise _Refused(grpc.StatusCode.UNAUTHENTICATED, "the token is not known")
        return found[1]

    def require(self, context: grpc.ServicerContext, scope: str) -> None:
        if scope not in self.scopes(context):
            context.abort(grpc.StatusCode.PERMISSION_DENIED, "this needs the %s scope" % scope)

    def attachment(self, context: grpc.ServicerContext) -> _Attachment:
        found = self.attached(dict(context.invocation_metadata()).get("hx-token", ""))
        if found is None:
            _wire.abort_with(context, _unknown_session())
        return found  # type: ignore[return-value]

    def attached(self, token: str) -> Optional[_Attachment]:
        """The attachment of a session token, or None."""
        with self._lock:
            return self._tokens.get(token) if token else None

    # --- sessions --------------------------------------------------------------------------
    def open(self, request: "pb.OpenRequest", peer: str) -> "pb.OpenReply":
        shared = request.mode == pb.SHARED
        name = request.session
        with self._lock:
            session = self._sessions.get(name) if name else None
            if session is not None:
                if request.behaviour == pb.CREATE or not shared or not session.shared:
                    raise BoardBusyError("session %r already holds board %s%s" % (
                        name, session.serial, "" if session.shared else " exclusively"), session=name)
                if request.serial and request.serial != session.serial:
                    raise BoardBusyError("session %r holds board %s, not %s" % (name, session.serial, request.serial),
                                         session=name)
                attachment = self._attach(session, False, peer)
                logger.info("client %s attached to session %r (board %s)", peer, name, session.serial)
                return pb.OpenReply(token=attachment.token, session=name, created=False, serial=session.serial)
            if request.behaviour == pb.ATTACH:
                raise SessionLostError("there is no session %r to attach to" % name)
            if request.serial and request.serial in self._holders:
                holder = self._holders[request.serial]
                raise BoardBusyError("board %s is held by session %r" % (request.serial, holder.name),
                                     session=holder.name)
        board = face.open(request.serial, realm=library_realm(request.realm, "open"))
        try:
            _timeout(board, request.timeout_ms)
            serial = board.serial
        except Error:
            board.close()
            raise
        with self._lock:
            holder = self._holders.get(serial)
            taken = self._sessions.get(name) if name else None
            if holder is not None or taken is not None:
                board.close()
                busy = holder or taken
                raise BoardBusyError("board %s is held by session %r" % (serial, busy.name),  # type: ignore[union-attr]
                                     session=busy.name)  # type: ignore[union-attr]
            if not name:
                name = "anonymous-" + secrets.token_hex(4)
            session = _Session(name, board, serial, shared)
            self._sessions[name] = session
            self._holders[serial] = session
            attachment = self._attach(session, True, peer)
        logger.info("session %r opened on board %s (%s) by %s", name, serial, "shared" if shared else "exclusive", peer)
        return pb.OpenReply(token=attachment.token, session=name, created=True, serial=serial)

    def _attach(self, session: _Session, creator: bool, peer: str) -> _Attachment:
        attachment = _Attachment(secrets.token_urlsafe(32), session, creator, peer)
        session.attachments[attachment.token] = attachment
        self._tokens[attachment.token] = attachment
        self._start_grace(attachment)
        return attachment

    def close(self, attachment: _Attachment, why: str = "closed by its client") -> None:
        if attachment.creator:
            self._close_session(attachment.session, why)
            return
        with self._lock:
            self._forget(attachment)
        self._release(attachment)
        logger.info("client %s detached from session %r (%s)", attachment.peer, attachment.session.name, why)

    def _forget(self, attachment: _Attachment) -> None:
        self._tokens.pop(attachment.token, None)
        attachment.session.attachments.pop(attachment.token, None)
        if attachment.timer is not None:
            attachment.timer.cancel()
        segment, attachment.segment = attachment.segment, None
        if segment is not None:
            segment.close()

    def _close_session(self, session: _Session, why: str) -> None:
        with self._lock:
            if session.closed:
                return
            for attachment in list(session.attachments.values()):
                self._forget(attachment)
            if self._sessions.get(session.name) is session:
                del self._sessions[session.name]
            if self._holders.get(session.serial) is session:
                del self._holders[session.serial]
        with session.turns:
            session.closed = True
            session.reserved_by = None
            session.turns.notify_all()
            # a call running now ends first: the board closes after it
            session.turns.wait_for(lambda: not session.running, 30)
            session.scripts.clear()
            session.board.close()
        logger.info("session %r on board %s closed (%s)", session.name, session.serial, why)

    def reserve(self, attachment: _Attachment, timeout: Optional[float]) -> None:
        session = attachment.session
        with session.turns:
            if not session.turns.wait_for(lambda: session.closed or session.reserved_by in (None, attachment.token),
                                          timeout):
                raise BoardBusyError("board %s stays reserved by another client of session %r"
                                     % (session.serial, session.name), session=session.name)
            if session.closed:
                raise SessionLostError("session %r was closed" % session.name)
            session.reserved_by = attachment.token

    def _release(self, attachment: _Attachment) -> None:
        session = attachment.session
        with session.turns:
            if session.reserved_by == attachment.token:
                session.reserved_by = None
                session.turns.notify_all()

    # --- leases ----------------------------------------------------------------------------
    def stream_started(self, attachment: _Attachment) -> None:
        with self._lock:
            attachment.streams += 1
            if attachment.timer is not None:
                attachment.timer.cancel()
                attachment.timer = None

    def stream_ended(self, attachment: _Attachment) -> None:
        with self._lock:
            attachment.streams -= 1
            if attachment.streams or attachment.token not in self._tokens:
                return
            self._start_grace(attachment)
        logger.info("the stream of %s on session %r ended: its lease runs for %g s", attachment.peer,
                    attachment.session.name, self.config.lease_grace_s)
        self._release(attachment)  # a reservation ends with its holder's connection

    def _start_grace(self, attachment: _Attachment) -> None:
        if attachment.timer is not None:
            attachment.timer.cancel()
        timer = threading.Timer(self.config.lease_grace_s, lambda: self._expire(attachment, timer))
        timer.daemon = True
        attachment.timer = timer
        timer.start()

    def _expire(self, attachment: _Attachment, timer: threading.Timer) -> None:
        with self._lock:
            # a stream came back, or a newer grace began, since this timer started
            if attachment.streams or attachment.token not in self._tokens or attachment.timer is not timer:
                return
        logger.info("the lease of %s on session %r expired", attachment.peer, attachment.session.name)
        self.close(attachment, "its client's lease expired")

    # --- calls -----------------------------------------------------------------------------
    def run(self, attachment: _Attachment, method: str, args: List[Any], kwargs: Dict[str, Any],
            timeout: Optional[float]) -> Any:
        function = _METHODS.get(method)
        if function is None:
            raise UnsupportedFeatureError("the server has no call %r" % method, Status.UNSUPPORTED_FEATURE, method)
        if method in LUA and not self.config.allow_lua:
            raise UnsupportedFeatureError("this server runs no Lua scripts (allow_lua is off)",
                                          Status.UNSUPPORTED_FEATURE, "CreateLuaScriptEngine")
        session = attachment.session
        session.begin(attachment.token, timeout)
        try:
            return function(session, *args, **kwargs)
        finally:
            session.end()

    def sessions_of(self, serial: str) -> List[str]:
        with self._lock:
            session = self._holders.get(serial)
            return [session.name] if session is not None else []


def _unknown_session() -> SessionLostError:
    return SessionLostError("the server knows no such session (closed, expired, or the server restarted)")


def library_realm(realm: str, function: str) -> Optional[str]:
    """A realm of this host's library a client asked for ("": all of them); a realm of a scheme
    (another server's) is refused: a server reaches no other server for its clients."""
    if not realm:
        return None
    if provider(realm, function) is not None or "://" in realm:
        raise InvalidParameterError("%s(): a board server serves its own library's realms, not %r" % (function, realm),
                                    Status.INVALID_PARAMETER, function)
    library_devices(realm, function)  # an unknown realm is refused with the library's text
    return realm


def _deadline(context: grpc.ServicerContext) -> Optional[float]:
    remaining = context.time_remaining()
    return None if remaining is None or remaining > 1e8 else max(remaining, 0.0)


# --- the calls a session's board answers -------------------------------------------------------

def _getter(name: str) -> Callable[..., Any]:
    return lambda session: getattr(session.board, name)


def _method(name: str) -> Callable[..., Any]:
    return lambda session, *args, **kwargs: getattr(session.board, name)(*args, **kwargs)


def _write_clock(session: _Session, clock: Any, **options: Any) -> None:
    session.board.write_clock(_wire.written_clock(session.board, clock), **options)


def _set_device_id(session: _Session, value: Any) -> None:
    session.board.device_id = value


def _set_timeout(session: _Session, milliseconds: Any) -> None:
    # the client sends the library's milliseconds (0: no limit)
    _timeout(session.board, milliseconds)


def _timeout(board: face.Board, milliseconds: Any) -> None:
    number = ranged(milliseconds, "milliseconds", "set_timeout", 0, INT32[1])
    board.timeout = None if number == 0 else number / 1000


def _settings(operation: str) -> Callable[..., Any]:
    def run(session: _Session, *args: Any) -> Any:
        settings = session.board.settings
        if operation == "items":
            return [[key, settings[key]] for key in settings]
        if operation == "get":
            return settings[args[0]]
        if operation == "set":
            settings[args[0]] = args[1]
            return None
        if operation == "delete":
            del settings[args[0]]
            return None
        settings.save()
        return None
    return run


def _lua_new(session: _Session) -> int:
    script = session.board.lua()
    number = max(session.scripts, default=0) + 1
    session.scripts[number] = script
    return number


def _script(session: _Session, number: Any) -> Any:
    script = session.scripts.get(number) if isinstance(number, int) else None
    if script is None:
        raise ValueError("the script engine is gone (its session was closed)")
    return script


def _lua_load(session: _Session, number: int, code: Any, name: Any) -> None:
    _script(session, number).load(code, name)


def _lua_prepend(session: _Session, number: int, directory: Any) -> None:
    _script(session, number).prepend_path(directory)


def _lua_call(session: _Session, number: int, name: Any, *args: Any) -> Any:
    return list(_script(session, number).call(name, *args))


def _lua_drop(session: _Session, number: int) -> None:
    session.scripts.pop(number, None)


_METHODS: Dict[str, Callable[..., Any]] = {
    "serial": _getter("serial"), "model": _getter("model"), "device_id": _getter("device_id"),
    "info": _getter("info"), "last_transfer_length": _getter("last_transfer_length"), "is_open": _getter("is_open"),
    "set_device_id": _set_device_id, "set_timeout": _set_timeout, "write_clock": _write_clock,
    "settings.items": _settings("items"), "settings.get": _settings("get"), "settings.set": _settings("set"),
    "settings.delete": _settings("delete"), "settings.save": _settings("save"),
    "lua.new": _lua_new, "lua.load": _lua_load, "lua.prepend": _lua_prepend, "lua.call": _lua_call,
    "lua.drop": _lua_drop,
}
for _name in ("reset", "reset_profile", "set_reset_profile", "set_wire_in", "wire_in", "update_wire_ins",
              "update_wire_outs", "wire_out", "trigger_in", "update_trigger_outs", "is_triggered", "trigger_out",
              "read_pipe", "write_pipe", "read_block_pipe", "write_block_pipe",
              "read_register", "write_register", "read_registers", "write_registers", "i2c_read", "i2c_write",
              "flash_erase", "read_clock", "load_default_clock", "sensors"):
    _METHODS[_name] = _method(_name)
del _name


# --- services ----------------------------------------------------------------------------------

def _guarded(function: Callable[..., Any]) -> Callable[..., Any]:
    """An RPC whose failures end it with the library's status in the trailing metadata."""
    def run(self: Any, request: Any, context: grpc.ServicerContext) -> Any:
        try:
            return function(self, request, context)
        except (Error, TypeError, ValueError, KeyError, IndexError, OverflowError) as error:
            _wire.abort_with(context, error)
    run.__name__ = function.__name__
    return run


class _Hub(pb_grpc.HubServicer):
    def __init__(self, server: Server) -> None:
        self.server = server

    @_guarded
    def GetServerInfo(self, request: "pb.Empty", context: grpc.ServicerContext) -> "pb.ServerInfo":
        self.server.require(context, "monitor")
        from .._version import __version__
        from ..compat import GetAPIVersionString
        config = self.server.config
        features = ["sessions", "reserve", "watch", "designs-by-digest", "batches", "shared-memory"] + (
            ["calls-socket"] if self.server._calls.listening else []) + (["lua"] if config.allow_lua else [])
        authentication = (["token"] if self.server.credentials else []) + (["client-certificate"]
                                                                            if config.tls_client_ca else [])
        return pb.ServerInfo(server_id=self.server.server_id, version=__version__,
                             library_version=str(GetAPIVersionString()),
                             realms=["local", "test"], features=features, authentication=authentication,
                             max_message_bytes=config.max_message_bytes, chunk_bytes=_wire.CHUNK_BYTES)

    @_guarded
    def ListBoards(self, request: "pb.ListRequest", context: grpc.ServicerContext) -> "pb.BoardList":
        self.server.require(context, "monitor")
        reply = pb.BoardList()
        for info in face.boards(library_realm(request.realm, "boards")):
            entry = reply.boards.add()
            entry.info.CopyFrom(_wire.encode(info).record)
            entry.sessions.extend(self.server.sessions_of(info.serial))
        return reply

    def WatchBoards(self, request: "pb.WatchRequest", context: grpc.ServicerContext) -> Iterator["pb.BoardEvent"]:
        self.server.require(context, "monitor")
        try:
            library_realm(request.realm, "watch")
        except Error as error:
            _wire.abort_with(context, error)
        events = self.server._events
        assert events is not None
        with events.changed:
            last = request.since_seq if 0 < request.since_seq <= events.seq else events.seq
            newest = events.seq
        yield pb.BoardEvent(seq=newest, start=True)
        gap = request.since_seq > 0 and request.since_seq != last  # a sequence of an earlier server
        while context.is_active() and not self.server._stopped.is_set():
            with events.changed:
                events.changed.wait_for(lambda: events.seq > last or self.server._stopped.is_set(), 0.5)
                pending = [entry for entry in events.ring if entry[0] > last]
                if pending and pending[0][0] > last + 1:
                    gap = True
            for seq, serial, connected in pending:
                yield pb.BoardEvent(seq=seq, serial=serial, connected=connected, gap=gap)
                gap = False
                last = seq

    def _test_control(self, context: grpc.ServicerContext) -> None:
        self.server.require(context, "admin")
        if not self.server.config.test_control:
            context.abort(grpc.StatusCode.PERMISSION_DENIED, "this server was started without test control")

    @_guarded
    def EmulateConnection(self, request: "pb.EmulateRequest", context: grpc.ServicerContext) -> "pb.Empty":
        self._test_control(context)
        emulate_connection(request.serial, request.connected)
        return pb.Empty()

    @_guarded
    def Simulate(self, request: "pb.SimulateRequest", context: grpc.ServicerContext) -> "pb.Empty":
        self._test_control(context)
        control = _simulator()
        if control is None:
            context.abort(grpc.StatusCode.UNIMPLEMENTED, "the device library is not the simulated one")
        if request.clear:
            control.hxsim_ClearOverride(request.function.encode() if request.function else None)
        else:
            control.hxsim_Override(request.function.encode(), request.result)
        return pb.Empty()


_SIMULATOR: List[Any] = []


def _simulator() -> Any:
    """The test control of the simulated library this process uses, or None for another library."""
    if not _SIMULATOR:
        import ctypes
        from .._loading import DEFAULT_NAME, library_folder
        try:
            library = ctypes.CDLL(os.path.join(library_folder(), DEFAULT_NAME))
            library.hxsim_Override.argtypes = [ctypes.c_char_p, ctypes.c_longlong]
            library.hxsim_ClearOverride.argtypes = [ctypes.c_char_p]
        except (OSError, AttributeError):
            library = None
        _SIMULATOR.append(library)
    return _SIMULATOR[0]


class _SessionsService(pb_grpc.SessionsServicer):
    def __init__(self, server: Server) -> None:
        self.server = server

    @_guarded
    def Open(self, request: "pb.OpenRequest", context: grpc.ServicerContext) -> "pb.OpenReply":
        self.server.require(context, "monitor")
        return self.server.open(request, context.peer())

    @_guarded
    def Close(self, request: "pb.Empty", context: grpc.ServicerContext) -> "pb.Empty":
        self.server.scopes(context)
        self.server.close(self.server.attachment(context))
        return pb.Empty()

    @_guarded
    def Reserve(self, request: "pb.ReserveRequest", context: grpc.ServicerContext) -> "pb.Empty":
        self.server.require(context, "control")
        timeout = None if request.timeout_s < 0 else request.timeout_s
        self.server.reserve(self.server.attachment(context), timeout)
        return pb.Empty()

    @_guarded
    def Release(self, request: "pb.Empty", context: grpc.ServicerContext) -> "pb.Empty":
        self.server.scopes(context)
        self.server._release(self.server.attachment(context))
        return pb.Empty()

    def Attach(self, requests: Iterator["pb.Call"], context: grpc.ServicerContext) -> Iterator["pb.Reply"]:
        scopes = self.server.scopes(context)
        attachment = self.server.attachment(context)
        self.server.stream_started(attachment)
        ended = threading.Event()

        def gone() -> None:
            if not ended.is_set():
                ended.set()
                self.server.stream_ended(attachment)
        context.add_callback(gone)
        try:
            for call in requests:
                reply = pb.Reply(id=call.id)
                if call.method:
                    _answer(self.server, attachment, scopes, call, reply, call.timeout_s or None)
                yield reply
        finally:
            gone()


def _answer(server: Server, attachment: _Attachment, scopes: FrozenSet[str], call: "pb.Call", reply: "pb.Reply",
            timeout: Optional[float]) -> None:
    """Runs a call and puts its result, or its failure, into the reply."""
    if call.batch and call.batch == attachment.failed_batch:
        reply.failure.error = "skipped"
        reply.failure.message = "not run: an earlier call of its batch failed"
        return
    try:
        needed = scope_of(call.method)
        if needed not in scopes:
            raise _Refused(grpc.StatusCode.PERMISSION_DENIED, "this needs the %s scope" % needed)
        if attachment.token not in server._tokens:
            raise SessionLostError("the session was closed")
        args = [_wire.decode(value) for value in call.args]
        kwargs = {key: _wire.decode(value) for key, value in call.kwargs.items()} if call.kwargs else {}
        _wire.encode(server.run(attachment, call.method, args, kwargs, timeout), reply.value)
    except _Refused as refused:
        reply.failure.grpc_code = refused.code.value[0]
        reply.failure.message = refused.text
    except (Error, TypeError, ValueError, KeyError, IndexError, OverflowError) as error:
        reply.failure.CopyFrom(_wire.failure_of(error))
    except Exception as error:  # a fault of the server itself: the client is told, the server goes on
        logger.exception("call %s failed", call.method)
        reply.failure.CopyFrom(_wire.failure_of(error))
    if call.batch and reply.HasField("failure"):
        attachment.failed_batch = call.batch


class _Refused(Exception):
    def __init__(self, code: grpc.StatusCode, text: str) -> None:
        super().__init__(text)
        self.code, self.text = code, text


def _board_handler(server: Server) -> grpc.GenericRpcHandler:
    """The Board service, written out by hand: its chunk messages are made and taken as raw
    bytes (one copy on each side) instead of through message objects."""

    def session_of(context: grpc.ServicerContext, method: str) -> Tuple[_Attachment, FrozenSet[str]]:
        scopes = server.scopes(context)
        needed = scope_of(method)
        if needed not in scopes:
            context.abort(grpc.StatusCode.PERMISSION_DENIED, "this needs the %s scope" % needed)
        return server.attachment(context), scopes

    def invoke(call: "pb.Call", context: grpc.ServicerContext) -> "pb.Reply":
        scopes = server.scopes(context)
        attachment = server.attachment(context)
        reply = pb.Reply(id=call.id)
        _answer(server, attachment, scopes, call, reply, _deadline(context))
        if reply.HasField("failure"):
            failure = reply.failure
            context.set_trailing_metadata(_wire.metadata_of(failure))
            context.abort(_wire._grpc_code(failure.grpc_code), _wire._ascii(failure.message or "failed"))
        return reply

    def read(method: str) -> Callable[..., Iterator[bytes]]:
        def handler(request: "pb.TransferRequest", context: grpc.ServicerContext) -> Iterator[bytes]:
            attachment, _ = session_of(context, method)
            session = attachment.session
            scratch = session.scratch(request.length) if method != "flash_read" else None
            try:
                with session.turn(attachment.token, _deadline(context)):
                    board = session.board
                    if scratch is None:
                        data: Any = board.flash_read(request.address, request.length)
                    else:
                        data = memoryview(scratch)[:request.length]
                        if request.block_size:
                            board.read_block_pipe_into(request.endpoint, request.block_size, data)
                        else:
                            board.read_pipe_into(request.endpoint, data)
            except (Error, TypeError, ValueError) as error:
                _wire.abort_with(context, error)
            try:
                view = memoryview(data)
                for offset in range(0, len(view), _wire.CHUNK_BYTES):
                    if not context.is_active():
                        return  # the client went away: the rest is dropped
                    if server._stopped.is_set():
                        context.abort(grpc.StatusCode.UNAVAILABLE, "the server is stopping: the transfer was aborted")
                    yield _wire.chunk_message(view[offset:offset + _wire.CHUNK_BYTES])
            finally:
                if scratch is not None:
                    del view, data
                    session.give_back(scratch)
        return handler

    def upload(method: str) -> Callable[..., Any]:
        def handler(requests: Iterator["pb.Upload"], context: grpc.ServicerContext) -> Any:
            attachment, _ = session_of(context, method)
            session = attachment.session
            head, scratch, filled = None, None, 0
            data = memoryview(b"")
            try:
                for message in requests:
                    if server._stopped.is_set():
                        context.abort(grpc.StatusCode.UNAVAILABLE, "the server is stopping: the transfer was aborted")
                    if head is None:
                        part = pb.Upload.FromString(message)
                        if part.WhichOneof("part") != "head":
                            raise ValueError("%s(): an upload starts with its head" % method)
                        head = part.head
                        if not 0 <= head.length <= 0xFFFFFFFF:
                            raise ValueError("%s(): a length of %d bytes cannot be sent" % (method, head.length))
                        scratch = session.scratch(head.length)
                        data = memoryview(scratch)[:head.length]
                        continue
                    if message[:1] != _UPLOAD_DATA:
                        raise ValueError("%s(): an upload holds one head, then its data" % method)
                    piece = _wire.chunk_payload(message)  # taken as it came, without a message object
                    if filled + len(piece) > len(data):
                        raise ValueError("%s(): more data came than the head announced" % method)
                    data[filled:filled + len(piece)] = piece
                    filled += len(piece)
                if head is None or filled != len(data):
                    raise ValueError("%s(): the upload ended before its data" % method)
                return _written(session, attachment, method, head, data, context)
            except (Error, TypeError, ValueError) as error:
                _wire.abort_with(context, error)
            finally:
                data.release()
                if scratch is not None:
                    session.give_back(scratch)
        return handler

    def _written(session: _Session, attachment: _Attachment, method: str, head: "pb.UploadHead", data: memoryview,
                 context: grpc.ServicerContext) -> Any:
        """What an upload asked for, done with its data."""
        if method == "configure":
            design = bytes(data)
            digest = hashlib.sha256(design).digest()
            if head.sha256 and digest != head.sha256:
                raise ValueError("configure(): the design does not match its digest")
            server._designs.put(digest, design)
            logger.debug("design %s received (%d bytes)", digest.hex()[:16], len(design))
        with session.turn(attachment.token, _deadline(context)):
            board = session.board
            if method == "configure":
                board.configure(data)
                return pb.Empty()
            if method == "flash_write":
                board.flash_write(head.address, data)
                return pb.Empty()
            if head.block_size:
                return pb.Count(count=board.write_block_pipe(head.endpoint, head.block_size, data))
            return pb.Count(count=board.write_pipe(head.endpoint, data))

    def configure_stored(request: "pb.Digest", context: grpc.ServicerContext) -> "pb.Empty":
        attachment, _ = session_of(context, "configure")
        design = server._designs.get(request.sha256)
        if design is None:
            context.abort(grpc.StatusCode.NOT_FOUND, "no design of that digest is kept here")
        try:
            with attachment.session.turn(attachment.token, _deadline(context)):
                attachment.session.board.configure(design)  # type: ignore[arg-type]
            logger.debug("design %s loaded by its digest", request.sha256.hex()[:16])
        except (Error, TypeError, ValueError) as error:
            _wire.abort_with(context, error)
        return pb.Empty()

    def shared(request: "pb.SharedTransfer", context: grpc.ServicerContext) -> "pb.Count":
        transfer = request.transfer
        attachment, _ = session_of(context, "write_pipe" if request.write else "read_pipe")
        if not context.peer().startswith("unix:"):
            context.abort(grpc.StatusCode.FAILED_PRECONDITION, "shared memory serves clients of the Unix socket only")
        segment = attachment.segment
        try:
            if segment is None or segment.name != request.segment:
                fresh = _Segment(request.segment)
                previous, attachment.segment = attachment.segment, fresh
                segment = fresh
                if previous is not None:
                    previous.close()
        except (OSError, ValueError) as error:
            context.abort(grpc.StatusCode.NOT_FOUND, "the shared-memory segment cannot be used: %s" % error)
        if segment.map is None or not 0 <= transfer.length <= segment.size:
            context.abort(grpc.StatusCode.INVALID_ARGUMENT, "the transfer does not fit its shared-memory segment")
        try:
            with attachment.session.turn(attachment.token, _deadline(context)):
                board = attachment.session.board
                with memoryview(segment.map) as whole, whole[:transfer.length] as view:
                    if request.write:
                        moved = (board.write_block_pipe(transfer.endpoint, transfer.block_size, view)
                                 if transfer.block_size else board.write_pipe(transfer.endpoint, view))
                    elif transfer.block_size:
                        moved = board.read_block_pipe_into(transfer.endpoint, transfer.block_size, view)
                    else:
                        moved = board.read_pipe_into(transfer.endpoint, view)
        except (Error, TypeError, ValueError) as error:
            _wire.abort_with(context, error)
        return pb.Count(count=moved)

    identity = None
    handlers = {
        "Invoke": grpc.unary_unary_rpc_method_handler(invoke, pb.Call.FromString, pb.Reply.SerializeToString),
        "ReadPipe": grpc.unary_stream_rpc_method_handler(read("read_pipe"), pb.TransferRequest.FromString, identity),
        "FlashRead": grpc.unary_stream_rpc_method_handler(read("flash_read"), pb.TransferRequest.FromString, identity),
        "WritePipe": grpc.stream_unary_rpc_method_handler(upload("write_pipe"), identity,
                                                          pb.Count.SerializeToString),
        "Configure": grpc.stream_unary_rpc_method_handler(upload("configure"), identity,
                                                          pb.Empty.SerializeToString),
        "FlashWrite": grpc.stream_unary_rpc_method_handler(upload("flash_write"), identity,
                                                           pb.Empty.SerializeToString),
        "ShareTransfer": grpc.unary_unary_rpc_method_handler(shared, pb.SharedTransfer.FromString,
                                                             pb.Count.SerializeToString),
        "ConfigureStored": grpc.unary_unary_rpc_method_handler(configure_stored, pb.Digest.FromString,
                                                               pb.Empty.SerializeToString),
    }
    return grpc.method_handlers_generic_handler("hx.remote.v1.Board", handlers)
