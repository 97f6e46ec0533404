"""Remote boards: the board server ``hx serve`` and its clients.

A board server holds the boards of its host and serves them over gRPC, on a Unix socket (by
default, in a per-user runtime directory) or on TCP. Programs reach it through realms::

    board = hx.open("SIMA000001", realm="unix:///run/user/1000/hx/serve.sock", session="acquisition")
    hx.boards(realm="grpcs://lab-host:7700?ca=lab-ca.pem")
    with hx.watch(realm="grpc://127.0.0.1:7700") as watcher: ...

and get the same ``hx.Board`` objects, methods and exceptions as for a local board. The
compatibility classes (``hx.hxCDrovel`` and the rest) stay local.
"""

from typing import List, Optional

from ..face.board import BoardInfo
from ._config import ConfigError, ServerConfig, new_token
from ._server import Server
from ._client import (Batch, RemoteBoard, RemoteWatcher, Reservation, WatchEvent, emulate_connection, list_boards,
                      open_board, server_info, simulate, watch_boards)

__all__ = ["open", "boards", "watch", "RemoteBoard", "RemoteWatcher", "WatchEvent", "Reservation", "Batch", "server_info",
           "emulate_connection", "simulate", "SCHEMES",
           "Server", "ServerConfig", "ConfigError", "new_token"]

# The realm schemes a board server is reached by.
SCHEMES = ("grpc", "grpcs", "unix")


# hx.open, hx.boards and hx.watch hand realms of these schemes to the three functions below (the
# roof registers this module as their provider, hx.face.realms).


def open(serial: str, realm: str, *, timeout: Optional[float] = 10.0, session: Optional[str] = None,
         shared: bool = False) -> RemoteBoard:
    """Opens board ``serial`` of the board server at ``realm`` (see ``hx.open``)."""
    return open_board(realm, serial, timeout=timeout, session=session, shared=shared)


def boards(realm: str) -> List[BoardInfo]:
    """The boards of the board server at ``realm``, described (see ``hx.boards``)."""
    return list_boards(realm)


def watch(realm: str) -> RemoteWatcher:
    """A watcher of the boards of the board server at ``realm`` (see ``hx.watch``)."""
    return watch_boards(realm)
