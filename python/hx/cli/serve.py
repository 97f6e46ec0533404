"""``hx serve``: the board server (hx.remote), in the foreground until SIGINT or SIGTERM."""

import argparse
import json
import logging
import sys
from typing import Any

from .options import Options, command

__all__ = ["add_commands"]


def _run(args: argparse.Namespace) -> int:
    try:
        from ..remote import ConfigError, Server, ServerConfig, new_token
    except ImportError as error:
        print("hx serve: the board server needs grpcio (pip install 'hx[remote]'): %s" % error, file=sys.stderr)
        return 2

    if args.new_token is not None:
        token, entry = new_token(args.new_token, args.token_name)
        print(token)
        print(json.dumps(entry), file=sys.stderr)
        return 0
    logging.basicConfig(level=getattr(logging, args.log_level.upper()), stream=sys.stderr,
                        format="%(asctime)s hx serve %(levelname)s %(message)s")
    config = ServerConfig.from_file(args.config) if args.config else ServerConfig()
    given = {}
    if args.listen:
        given["listen"] = args.listen
    if args.tls_cert or args.tls_key or args.tls_client_ca:
        given["tls"] = {key: value for key, value in (("cert", args.tls_cert), ("key", args.tls_key),
                                                      ("client_ca", args.tls_client_ca)) if value}
    if args.keepalive is not None:
        given["keepalive"] = {"time_s": args.keepalive, "timeout_s": args.keepalive}
    for key in ("tokens_file", "max_message_bytes", "lease_grace_s"):
        if getattr(args, key) is not None:
            given[key] = getattr(args, key)
    if args.allow_lua:
        given["allow_lua"] = True
    if args.insecure:
        given["insecure"] = True
    if args.test_control:
        given["test_control"] = True
    try:
        config.update(given, "the command line")
        server = Server(config)
        addresses = server.start()
    except ConfigError as error:
        print("hx serve: %s" % error, file=sys.stderr)
        return 2
    for address in addresses:
        print("hx serve: listening on %s" % address, flush=True)
    server.serve_forever()
    return 0


def add_commands(commands: Any, options: Options) -> None:
    """``hx serve``."""
    serve = command(commands, "serve", "serve this host's boards to other processes and hosts (gRPC)", _run, [],
                    epilog="Listens on a Unix socket in the user's runtime directory unless --listen says otherwise. "
                           "A plaintext TCP listener on a non-loopback address needs --insecure. Stops cleanly on "
                           "SIGINT and SIGTERM (exit 0).")
    serve.add_argument("--config", metavar="FILE", help="a JSON configuration file (the options below override it)")
    serve.add_argument("--listen", metavar="ADDRESS", action="append", default=None,
                       help="unix:///PATH or HOST:PORT (again for more listeners)")
    serve.add_argument("--tls-cert", metavar="FILE", help="the server's certificate (PEM): TCP listeners use TLS")
    serve.add_argument("--tls-key", metavar="FILE", help="the key of the server's certificate (PEM)")
    serve.add_argument("--tls-client-ca", metavar="FILE", help="require client certificates signed by this CA (mutual TLS)")
    serve.add_argument("--tokens-file", metavar="FILE", help="require bearer tokens: their digests and scopes (JSON)")
    serve.add_argument("--max-message-bytes", metavar="BYTES", type=int, default=None,
                       help="the largest message taken or sent (8 MiB)")
    serve.add_argument("--keepalive", metavar="SECONDS", type=float, default=None,
                       help="seconds between keepalive pings, and to wait for their answer (5)")
    serve.add_argument("--lease-grace", dest="lease_grace_s", metavar="SECONDS", type=float, default=None,
                       help="how long a client that lost its connection keeps its session (30)")
    serve.add_argument("--allow-lua", action="store_true", help="let clients with the admin scope run Lua scripts here")
    serve.add_argument("--insecure", action="store_true", help="allow plaintext TCP on a non-loopback address")
    serve.add_argument("--test-control", action="store_true",
                       help="let admin clients steer the simulated library (test boards, overridden results)")
    serve.add_argument("--log-level", default="info", choices=["debug", "info", "warning", "error"],
                       help="what the server logs to standard error (info)")
    serve.add_argument("--new-token", metavar="SCOPE", choices=["monitor", "control", "admin"], default=None,
                       help="print a new bearer token, and its entry for the tokens file on standard error, and exit")
    serve.add_argument("--token-name", default="client", help="the name of the --new-token entry")
