"""The board calls by what they do, one list for the server (scopes) and the client (retries)."""

from typing import FrozenSet

__all__ = ["IDEMPOTENT", "LUA", "VOID", "scope_of"]

# Reads that change nothing on the board: a client retries them when its connection is lost, and
# the monitor scope may make them. Everything else (writes, pipes, triggers, flash, register and
# I2C reads, which a design may act on) is sent at most once.
IDEMPOTENT: FrozenSet[str] = frozenset({
    "serial", "model", "device_id", "info", "last_transfer_length", "is_open", "wire_in", "wire_out",
    "is_triggered", "trigger_out", "sensors", "read_clock", "reset_profile", "settings.items", "settings.get",
})

# Scripts run on the server's host: they need the admin scope, and a server that allows them.
LUA: FrozenSet[str] = frozenset({"lua.new", "lua.load", "lua.prepend", "lua.call", "lua.drop"})


def scope_of(method: str) -> str:
    """The scope a call needs."""
    if method in LUA:
        return "admin"
    if method in IDEMPOTENT:
        return "monitor"
    return "control"


# Calls that answer nothing: inside a batch (``board.batch()``) they are sent without waiting.
VOID: FrozenSet[str] = frozenset({
    "set_wire_in", "update_wire_ins", "update_wire_outs", "trigger_in", "update_trigger_outs", "write_register",
    "write_registers", "i2c_write", "reset", "set_reset_profile", "write_clock", "load_default_clock",
    "set_device_id", "settings.set", "settings.delete", "settings.save",
})
