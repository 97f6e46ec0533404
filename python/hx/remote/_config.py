"""The board server's configuration: a JSON file and the same options on the command line.

    {
      "listen": ["unix:///run/user/1000/hx/serve.sock", "127.0.0.1:7700"],
      "tls": {"cert": "server.pem", "key": "server.key", "client_ca": "clients.pem"},
      "tokens_file": "tokens.json",
      "max_message_bytes": 8388608,
      "keepalive": {"time_s": 5, "timeout_s": 5},
      "lease_grace_s": 30,
      "allow_lua": false,
      "insecure": false,
      "test_control": false
    }

``test_control`` lets admin clients steer the simulated library (plug in test boards, override
what its functions return): for test farms only.

The tokens file lists the clients' bearer tokens by their SHA-256 digest, never the tokens
themselves: ``{"tokens": [{"name": "dashboard", "sha256": "<hex>", "scopes": ["monitor"]}]}``
(``hx serve --new-token SCOPE`` makes a token and prints its entry).
"""

import dataclasses
import hashlib
import hmac
import ipaddress
import json
import os
import secrets
import stat
from typing import Any, Dict, FrozenSet, List, Optional, Sequence, Tuple

from ._wire import CHUNK_BYTES, DEFAULT_MAX_MESSAGE_BYTES, SLACK_BYTES

__all__ = ["ServerConfig", "ConfigError", "Credentials", "SCOPES", "default_socket", "calls_socket", "parse_listener",
           "new_token"]

# Each scope includes those before it.
SCOPES = ("monitor", "control", "admin")


class ConfigError(ValueError):
    """A configuration the server cannot run with; the message says what and where."""


@dataclasses.dataclass
class ServerConfig:
    listen: List[str] = dataclasses.field(default_factory=list)
    tls_cert: Optional[str] = None
    tls_key: Optional[str] = None
    tls_client_ca: Optional[str] = None
    tokens_file: Optional[str] = None
    max_message_bytes: int = DEFAULT_MAX_MESSAGE_BYTES
    keepalive_time_s: float = 5.0
    keepalive_timeout_s: float = 5.0
    lease_grace_s: float = 30.0
    allow_lua: bool = False
    insecure: bool = False
    test_control: bool = False

    _KEYS = ("listen", "tls", "tokens_file", "max_message_bytes", "keepalive", "lease_grace_s", "allow_lua", "insecure",
             "test_control")

    @classmethod
    def from_file(cls, path: str) -> "ServerConfig":
        data = _json_file(path, "configuration")
        if not isinstance(data, dict):
            raise ConfigError("the configuration %s must hold a JSON object" % path)
        config = cls()
        config.update(data, path)
        return config

    def update(self, data: Dict[str, Any], where: str) -> None:
        unknown = sorted(set(data) - set(self._KEYS))
        if unknown:
            raise ConfigError("%s: unknown keys %s (known: %s)" % (where, ", ".join(unknown), ", ".join(self._KEYS)))
        if "listen" in data:
            listen = data["listen"]
            if isinstance(listen, str):
                listen = [listen]
            if not isinstance(listen, list) or not all(isinstance(item, str) for item in listen):
                raise ConfigError("%s: listen must be a list of addresses" % where)
            self.listen = list(listen)
        if "tls" in data:
            tls = data["tls"]
            if not isinstance(tls, dict) or set(tls) - {"cert", "key", "client_ca"}:
                raise ConfigError("%s: tls takes cert, key and client_ca" % where)
            self.tls_cert, self.tls_key, self.tls_client_ca = tls.get("cert"), tls.get("key"), tls.get("client_ca")
        if "keepalive" in data:
            keepalive = data["keepalive"]
            if not isinstance(keepalive, dict) or set(keepalive) - {"time_s", "timeout_s"}:
                raise ConfigError("%s: keepalive takes time_s and timeout_s" % where)
            self.keepalive_time_s = _seconds(keepalive.get("time_s", self.keepalive_time_s), "keepalive.time_s", where)
            self.keepalive_timeout_s = _seconds(keepalive.get("timeout_s", self.keepalive_timeout_s),
                                                "keepalive.timeout_s", where)
        if "tokens_file" in data:
            self.tokens_file = data["tokens_file"]
        if "max_message_bytes" in data:
            self.max_message_bytes = data["max_message_bytes"]
        if "lease_grace_s" in data:
            self.lease_grace_s = _seconds(data["lease_grace_s"], "lease_grace_s", where)
        for key in ("allow_lua", "insecure", "test_control"):
            if key in data:
                if not isinstance(data[key], bool):
                    raise ConfigError("%s: %s must be true or false" % (where, key))
                setattr(self, key, data[key])

    def check(self) -> List[str]:
        """Refuses what cannot run; the warnings of what runs unsafely."""
        limit = self.max_message_bytes
        if isinstance(limit, bool) or not isinstance(limit, int) or limit < CHUNK_BYTES + SLACK_BYTES or limit > 1 << 30:
            raise ConfigError("max_message_bytes must be from %d (a chunk of %d bytes and its slack) to %d, not %r"
                              % (CHUNK_BYTES + SLACK_BYTES, CHUNK_BYTES, 1 << 30, limit))
        if (self.tls_cert is None) != (self.tls_key is None):
            raise ConfigError("TLS needs both a certificate and its key")
        if self.tls_client_ca is not None and self.tls_cert is None:
            raise ConfigError("a client CA (mutual TLS) needs the server's own certificate and key")
        warnings = []
        for address in self.listen:
            kind, host, _ = parse_listener(address)
            if kind == "tcp" and self.tls_cert is None and not _loopback(host):
                if not self.insecure:
                    raise ConfigError("refusing to serve plaintext on the non-loopback address %s: configure TLS, "
                                      "or give --insecure to serve it anyway" % address)
                warnings.append("serving PLAINTEXT on the non-loopback address %s: anyone on the network can reach "
                                "the boards and read the traffic" % address)
        return warnings

    def tls(self) -> Optional[Tuple[bytes, bytes, Optional[bytes]]]:
        if self.tls_cert is None or self.tls_key is None:
            return None
        return (_read(self.tls_key, "TLS key"), _read(self.tls_cert, "TLS certificate"),
                _read(self.tls_client_ca, "client CA") if self.tls_client_ca else None)


def _json_file(path: str, what: str) -> Any:
    try:
        with open(path, encoding="utf-8") as file:
            return json.load(file)
    except OSError as error:
        raise ConfigError("cannot read the %s %s: %s" % (what, path, error.strerror)) from None
    except ValueError as error:
        raise ConfigError("the %s %s is no JSON: %s" % (what, path, error)) from None


def _seconds(value: Any, name: str, where: str) -> float:
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not 0 < value < 1e6:
        raise ConfigError("%s: %s must be a positive number of seconds, not %r" % (where, name, value))
    return float(value)


def _read(path: str, what: str) -> bytes:
    try:
        with open(path, "rb") as file:
            return file.read()
    except OSError as error:
        raise ConfigError("cannot read the %s %s: %s" % (what, path, error.strerror)) from None


def _loopback(host: str) -> bool:
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host.strip("[]")).is_loopback
    except ValueError:
        return False


def parse_listener(address: str) -> Tuple[str, str, int]:
    """("unix", path, 0) or ("tcp", host, port) of a listening address."""
    if address.startswith("unix:"):
        path = address[len("unix://"):] if address.startswith("unix://") else address[len("unix:"):]
        if not path.startswith("/"):
            raise ConfigError("a Unix socket address needs an absolute path: %s" % address)
        return "unix", path, 0
    host, sep, port = address.rpartition(":")
    if not sep or not host or not port.isdigit() or not 0 <= int(port) <= 65535:
        raise ConfigError("a TCP address is HOST:PORT, not %r" % address)
    return "tcp", host, int(port)


def default_socket() -> str:
    """The per-user Unix socket: $XDG_RUNTIME_DIR/hx/serve.sock, else /tmp/hx-UID/serve.sock."""
    runtime = os.environ.get("XDG_RUNTIME_DIR")
    if runtime and os.path.isdir(runtime) and os.stat(runtime).st_uid == os.getuid():
        return os.path.join(runtime, "hx", "serve.sock")
    return os.path.join("/tmp", "hx-%d" % os.getuid(), "serve.sock")


def calls_socket(path: str) -> str:
    """The calls socket beside the Unix socket ``path``: on this host, the sessions' small calls
    without gRPC (CallsHello in remote.proto)."""
    return path + ".calls"


def private_directory(path: str) -> None:
    """Makes the directory of a socket, readable by its owner only; refuses one another user owns,
    and a directory shared by everyone (/tmp, say), which stays as it is."""
    os.makedirs(path, mode=0o700, exist_ok=True)
    info = os.lstat(path)
    if not stat.S_ISDIR(info.st_mode) or info.st_uid != os.getuid():
        raise ConfigError("the socket directory %s is not a directory of this user" % path)
    if info.st_mode & (stat.S_ISVTX | stat.S_IWOTH):
        raise ConfigError("the socket directory %s is shared by everyone: give a socket in a directory of this "
                          "user's own" % path)
    if info.st_mode & 0o077:
        os.chmod(path, 0o700)


# --- tokens ----------------------------------------------------------------------------------

class Credentials:
    """The bearer tokens the server accepts, by digest, with their scopes."""

    def __init__(self, entries: Sequence[Tuple[str, bytes, FrozenSet[str]]]) -> None:
        self._entries = list(entries)

    @classmethod
    def from_file(cls, path: str) -> "Credentials":
        data = _json_file(path, "tokens file")
        tokens = data.get("tokens") if isinstance(data, dict) else None
        if not isinstance(tokens, list):
            raise ConfigError('the tokens file %s must hold {"tokens": [...]}' % path)
        entries = []
        for number, entry in enumerate(tokens, 1):
            where = "%s: token %d" % (path, number)
            if not isinstance(entry, dict) or set(entry) - {"name", "sha256", "scopes"}:
                raise ConfigError("%s: an entry holds name, sha256 and scopes" % where)
            if "token" in entry:
                raise ConfigError("%s: tokens are kept by their sha256 digest, not in the clear" % where)
            try:
                digest = bytes.fromhex(entry.get("sha256", ""))
            except ValueError:
                digest = b""
            if len(digest) != 32:
                raise ConfigError("%s: sha256 must be 64 hex digits" % where)
            scopes = entry.get("scopes")
            if not isinstance(scopes, list) or not scopes or set(scopes) - set(SCOPES):
                raise ConfigError("%s: scopes must be a list of %s" % (where, ", ".join(SCOPES)))
            entries.append((str(entry.get("name", "token %d" % number)), digest, _granted(scopes)))
        return cls(entries)

    def scopes(self, token: str) -> Optional[Tuple[str, FrozenSet[str]]]:
        """(name, scopes) of a token, or None; every entry is compared, in constant time."""
        digest = hashlib.sha256(token.encode("utf-8", "surrogateescape")).digest()
        found = None
        for name, expected, scopes in self._entries:
            if hmac.compare_digest(digest, expected):
                found = (name, scopes)
        return found


def _granted(scopes: Sequence[str]) -> FrozenSet[str]:
    top = max(SCOPES.index(scope) for scope in scopes)
    return frozenset(SCOPES[:top + 1])


ALL_SCOPES = frozenset(SCOPES)


def new_token(scope: str, name: str = "client") -> Tuple[str, Dict[str, Any]]:
    """A new random token and its entry for the tokens file."""
    if scope not in SCOPES:
        raise ConfigError("a scope is one of %s, not %r" % (", ".join(SCOPES), scope))
    token = secrets.token_urlsafe(32)
    return token, {"name": name, "sha256": hashlib.sha256(token.encode()).hexdigest(), "scopes": [scope]}
