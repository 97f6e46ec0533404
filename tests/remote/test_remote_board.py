"""Every method of hx.Board run on a board server gives what it gives on a local board.

Each case runs once on board A of this process's simulated farm and once on board A of a real
``hx serve`` (over its Unix socket and over loopback TCP), and the outcomes, a value or the
exception's class and text, must be the same.
"""

import array
import os

import numpy
import pytest

import hx
import hx.remote

DESIGN = b"HXSIMBIT remote test design"
SERIAL = "SIMA000001"
MAGIC = 0xBE097C3D


def configured(board):
    board.configure(DESIGN)
    return board


def _wires(board):
    configured(board)
    board.set_wire_in(0x01, 0x1234)
    board.set_wire_in(0x02, 0xFFFF, 0x0F0F)
    board.update_wire_ins()
    board.update_wire_outs()
    return [board.wire_in(0x01), board.wire_in(0x02), board.wire_out(0x21), board.wire_out(0x22)]


def _triggers(board):
    configured(board)
    board.trigger_in(0x41, 3)
    board.update_trigger_outs()
    return [board.is_triggered(0x61, 0x8), board.is_triggered(0x61, 0x1), board.trigger_out(0x61)]


def _pipe_round_trip(size, write, read):
    def run(board):
        configured(board)
        data = numpy.arange(size // 4, dtype=numpy.uint32)
        moved = write(board, data)
        back = numpy.zeros(size // 4, dtype=numpy.uint32)
        got = read(board, back)
        return [moved, got, bool((back == data).all()), board.last_transfer_length]
    return run


def _counting(board):
    configured(board)
    small = board.read_pipe(0xA1, 16)
    large = numpy.empty(3 << 18, dtype=numpy.uint32)  # 3 MiB: in chunks
    board.read_pipe_into(0xA1, large)
    return [bytes(small), int(large[0]), int(large[-1]), bool((numpy.diff(large) == 1).all())]


def _block(board):
    configured(board)
    moved = board.write_block_pipe(0x80, 1024, bytes(range(256)) * 16)
    back = board.read_block_pipe(0xA0, 1024, 4096)
    into = bytearray(2 << 20)
    return [moved, bytes(back) == bytes(range(256)) * 16, board.read_block_pipe_into(0xA1, 16384, into)]


def _registers(board):
    configured(board)
    board.write_register(0x10, 0xDEADBEEF)
    board.write_registers({0x11: 1, 0x12: 2})
    board.write_registers([(0x13, 3)])
    words = numpy.zeros(3, dtype=numpy.uint32)
    moved = board.read_registers_into([0x11, 0x12, 0x13], words)
    return [board.read_register(0x10), board.read_registers([0x11, 0x12, 0x13]), moved, words.tolist()]


def _timeouts(board):
    seen = []
    for seconds in (2.5, 0, 1.1, None, 10):
        board.timeout = seconds
        seen.append(board.timeout)
    with pytest.warns(DeprecationWarning):
        board.set_timeout(5000)
    return seen + [board.timeout]


def _i2c(board):
    configured(board)
    board.i2c_write(0x50, bytes([0x10, 1, 2, 3]))
    board.i2c_write(0x50, bytes([0x10]))
    return board.i2c_read(0x50, 3)


def _flash(board):
    layout = board.info.system_flash
    sector = layout.min_user_sector
    steps = []
    board.flash_erase(sector, 2, progress=lambda done, total: steps.append(("erase", done, total)))
    data = bytes(range(256)) * (layout.sector_size // 256)
    board.flash_write(sector * layout.sector_size, data, progress=lambda done, total: steps.append(done == total))
    back = board.flash_read(sector * layout.sector_size, len(data), progress=lambda done, total: None)
    return [back == data, steps[:2], steps[-1], board.flash_read(sector * layout.sector_size + len(data), 4)]


def _clock(board):
    clock = board.read_clock()
    clock.outputs[0].divider = 7
    clock.outputs[1].enabled = True
    clock.plls[1].set(40, 10)
    board.write_clock(clock)
    back = board.read_clock()
    eeprom = board.read_clock(eeprom=True)
    board.load_default_clock()
    return [type(back).__name__, repr(back), [repr(o) for o in back.outputs], repr(eeprom), repr(board.read_clock())]


def _settings(board):
    settings = board.settings
    for key in list(settings):
        del settings[key]
    settings["gain"] = 3
    settings["name"] = "left"
    settings.save()
    fresh = board.settings
    return [isinstance(settings, hx.Settings), dict(fresh.items()), len(fresh), "gain" in fresh, fresh.get("none")]


def _profile(board):
    profile = hx.hxTFPGAResetProfile(magic=MAGIC, wireInValues=[5] * 32)
    board.set_reset_profile(hx.ConfigurationMethod.JTAG, profile)
    return board.reset_profile(hx.ConfigurationMethod.JTAG)


def _lua(board):
    configured(board)
    script = board.lua("function add(a, b) return a + b, 'sum', true end")
    script.load("function echo(x) return x end", "second")
    return [script.call("add", 2, 3), script.call("echo", b"\x00\x01"), script.call("echo", "text")]


def _device_id(board):
    before = board.device_id
    board.device_id = "remote test"
    after = board.device_id
    board.device_id = before  # the server's farm keeps it for the tests after this one
    return after


def _closed(board):
    board.close()
    board.close()
    return board.is_open


# name of a public member of hx.Board -> what the case does with it
CASES = {
    "serial": lambda b: b.serial,
    "model": lambda b: b.model,
    "device_id": lambda b: _device_id(b),
    "info": lambda b: configured(b).info,
    "is_open": lambda b: b.is_open,
    "timeout": _timeouts, "set_timeout": _timeouts,
    "last_transfer_length": lambda b: (configured(b).read_pipe(0xA1, 64), b.last_transfer_length)[1],
    "configure": lambda b: b.configure(b"not a design"),
    "reset": lambda b: (configured(b).read_pipe(0xA1, 8), b.reset(), bytes(b.read_pipe(0xA1, 8)))[2],
    "reset_profile": lambda b: b.reset_profile(7),
    "set_reset_profile": _profile,
    "set_wire_in": _wires, "wire_in": _wires, "update_wire_ins": _wires, "update_wire_outs": _wires,
    "wire_out": _wires,
    "trigger_in": _triggers, "update_trigger_outs": _triggers, "is_triggered": _triggers, "trigger_out": _triggers,
    "read_pipe": _counting, "read_pipe_into": _counting,
    "write_pipe": _pipe_round_trip(4 << 20, lambda b, d: b.write_pipe(0x80, d), lambda b, d: b.read_pipe_into(0xA0, d)),
    "read_block_pipe": _block, "read_block_pipe_into": _block, "write_block_pipe": _block,
    "read_register": _registers, "write_register": _registers, "read_registers": _registers,
    "write_registers": _registers, "read_registers_into": _registers,
    "i2c_read": _i2c, "i2c_write": _i2c,
    "flash_read": _flash, "flash_write": _flash, "flash_erase": _flash,
    "read_clock": _clock, "write_clock": _clock, "load_default_clock": _clock,
    "settings": _settings,
    "sensors": lambda b: b.sensors(),
    "lua": _lua,
    "close": _closed,
    "device": None,  # the compatibility object stays local: test_device_is_local_only
}

# what a local board and a remote one must refuse alike
REFUSED = [
    ("set_wire_in", lambda b: b.set_wire_in("x", 1)),
    ("set_wire_in", lambda b: b.set_wire_in(1, 1 << 40)),
    ("wire_out", lambda b: b.wire_out(0x100)),
    ("wire_out", lambda b: b.wire_out(numpy.int64(0x10))),
    ("read_pipe", lambda b: configured(b).read_pipe(0xA0, 16)),
    ("read_pipe", lambda b: configured(b).read_pipe(0xA1, 3)),
    ("read_pipe", lambda b: b.read_pipe(0xA1, -1)),
    ("read_pipe_into", lambda b: b.read_pipe_into(0xA1, b"read-only")),
    ("read_pipe_into", lambda b: b.read_pipe_into(1 << 33, bytearray(4))),
    ("read_pipe_into", lambda b: b.read_pipe_into(0xA1, numpy.zeros((4, 4), dtype=numpy.uint8)[:, 1])),
    ("write_pipe", lambda b: configured(b).write_pipe(0x80, object())),
    ("write_pipe", lambda b: configured(b).write_pipe(0xA0, bytes(2 << 20))),
    ("write_pipe", lambda b: configured(b).write_pipe(0x80, array.array("I", range(5 << 20)))),
    ("read_block_pipe", lambda b: configured(b).read_block_pipe(0xA1, 100, 400)),
    ("read_registers", lambda b: b.read_registers(5)),
    ("read_registers_into", lambda b: b.read_registers_into([1, 2], numpy.zeros(3, dtype=numpy.uint32))),
    ("read_registers_into", lambda b: b.read_registers_into([1], numpy.zeros(1, dtype=numpy.int32))),
    ("timeout", lambda b: setattr(b, "timeout", -1)),
    ("timeout", lambda b: setattr(b, "timeout", "1")),
    ("read_register", lambda b: configured(b).read_register(0x400)),
    ("write_registers", lambda b: b.write_registers([(1, 2, 3)])),
    ("i2c_read", lambda b: b.i2c_read(0x51, 4)),
    ("i2c_write", lambda b: b.i2c_write(0x50, "text")),
    ("flash_read", lambda b: b.flash_read(1 << 32, 1)),
    ("flash_write", lambda b: b.flash_write(0, bytes(256))),
    ("flash_erase", lambda b: b.flash_erase(-1)),
    ("write_clock", lambda b: b.write_clock("clock")),
    ("device_id", lambda b: setattr(b, "device_id", "x" * 40)),
    ("settings", lambda b: b.settings["missing"]),
    ("settings", lambda b: b.settings.__setitem__("k", -1)),
    ("configure", lambda b: b.configure(42)),
    ("configure", lambda b: b.configure("/nonexistent/design.bit")),
    ("set_reset_profile", lambda b: b.set_reset_profile(0, hx.hxTFPGAResetProfile(magic=1))),
    ("lua", lambda b: b.lua("this is not lua")),
]


def outcome(case, board):
    try:
        value = case(board)
    except Exception as error:  # the class and text are compared
        text = str(error)
        if isinstance(error, hx.FileError):
            text = error.operation  # the local library and the client word an unreadable file apart
        return ("raised", type(error), text)
    return ("value", plain(value))


def plain(value):
    if isinstance(value, (bytearray, memoryview)):
        return bytes(value)
    if isinstance(value, numpy.ndarray):
        return value.tobytes()
    if isinstance(value, (list, tuple)):
        return type(value)(plain(item) for item in value)
    return value


@pytest.fixture
def pair(realm):
    """Board A here and board A of the server."""
    local = hx.open(SERIAL)
    remote = hx.open(SERIAL, realm=realm)
    yield local, remote
    local.close()
    remote.close()


def test_every_method_has_a_remote_form_and_a_case():
    public = {name for name in dir(hx.Board) if not name.startswith("_")}
    assert public - set(CASES) == set(), "members of hx.Board without a remote case"
    own = set(vars(hx.remote.RemoteBoard))
    assert public - own == set(), "members of hx.Board that RemoteBoard does not define (they would run locally)"


@pytest.mark.parametrize("name", sorted(name for name, case in CASES.items() if case is not None))
def test_method_matches_a_local_board(pair, name):
    local, remote = pair
    assert isinstance(remote, hx.Board)
    assert outcome(CASES[name], remote) == outcome(CASES[name], local)


@pytest.mark.parametrize("name, case", REFUSED, ids=["%s-%d" % (name, n) for n, (name, _) in enumerate(REFUSED)])
def test_refusals_match_a_local_board(pair, name, case):
    local, remote = pair
    expected = outcome(case, local)
    assert expected[0] == "raised"
    assert outcome(case, remote) == expected


def _stored_clocks(board, state):
    """What the library does not read back of a clock configuration (crystal load, a 22150's
    external oscillator, a 22393's loop filters) shows in the EEPROM copy the board stores: its
    text after each write of a new configuration, a read-modify-write, a copy of the chip's."""
    path = os.path.join(state, board.serial, "clock-eeprom")
    stored = []
    clock = type(board.read_clock())()
    clock.set_crystal_load(10.5)
    if isinstance(clock, hx.Clock22393):
        clock.plls[1].set_loop_filter(3)
    else:
        clock.set_reference(48.0, external=True)
    board.write_clock(clock, eeprom=True)
    for change in (lambda c: setattr(c.outputs[0], "enabled", True), lambda c: c.set_crystal_load(9.0)):
        clock = board.read_clock(eeprom=True)
        change(clock)
        board.write_clock(clock, eeprom=True)
        with open(path) as f:
            stored.append(f.read())
    board.write_clock(board.read_clock(), eeprom=True)
    with open(path) as f:
        stored.append(f.read())
    return stored


@pytest.mark.parametrize("serial", ["SIMA000001", "SIMB000002"])  # a 22393, a 22150
def test_clock_settings_the_library_does_not_read_back_are_kept_as_locally(realm, server, serial):
    with hx.open(serial) as local, hx.open(serial, realm=realm) as remote:
        expected = _stored_clocks(local, os.environ["HXSIM_STATE_DIR"])
        assert _stored_clocks(remote, server.log_path + ".state") == expected
    assert " 10.5 " in expected[0] and " 9 " in expected[1]  # kept through the first change, then changed
    assert expected[0] != expected[2]  # the chip's own copy holds the defaults


def test_device_is_local_only(pair):
    _, remote = pair
    with pytest.raises(hx.UnsupportedFeatureError, match="compatibility classes"):
        remote.device


def test_repr_and_session(pair, realm):
    _, remote = pair
    assert repr(remote).startswith("<hx.Board %s session " % SERIAL) and realm in repr(remote)
    assert remote.created and remote.session
    remote.close()
    assert "closed" in repr(remote)


def test_calls_after_close_raise_device_not_open(pair):
    _, remote = pair
    remote.close()
    with pytest.raises(hx.DeviceNotOpenError):
        remote.wire_out(0x20)
    with pytest.raises(hx.DeviceNotOpenError):
        remote.read_pipe_into(0xA1, bytearray(1 << 20))


def test_boards_lists_the_servers_farm(realm):
    assert [info.serial for info in hx.boards(realm=realm)] == [info.serial for info in hx.boards()]
    assert all(isinstance(info, hx.BoardInfo) for info in hx.boards(realm=realm))


def test_open_of_an_unknown_board_raises_like_a_local_one(realm):
    with pytest.raises(hx.DeviceNotOpenError) as remote:
        hx.open("NOSUCH", realm=realm)
    with pytest.raises(hx.DeviceNotOpenError) as local:
        hx.open("NOSUCH")
    assert str(remote.value) == str(local.value)


def test_read_into_numpy_writes_the_array_itself(realm):
    with hx.open(SERIAL, realm=realm) as board:
        configured(board)
        target = numpy.zeros(4 << 20, dtype=numpy.uint8)
        address = target.__array_interface__["data"][0]
        assert board.read_pipe_into(0xA1, target) == target.nbytes
        assert target.__array_interface__["data"][0] == address
        words = target.view(numpy.uint32)
        assert (numpy.diff(words) == 1).all()


def test_batch_raises_the_first_failure_and_skips_the_rest(realm):
    with hx.open(SERIAL, realm=realm) as board:
        configured(board)
        with pytest.raises(hx.InvalidEndpointError):
            with board.batch():
                board.set_wire_in(0x01, 7)
                board.set_wire_in(0x7F, 1)   # refused by the library
                board.set_wire_in(0x02, 9)   # not run
        assert [board.wire_in(0x01), board.wire_in(0x02)] == [7, 0]
        with board.batch():
            board.set_wire_in(0x03, 5)
            assert board.wire_in(0x03) == 5  # a call that answers waits for the batch before it


def test_designs_already_held_are_not_sent_again(realm, server):
    import hashlib

    design = DESIGN + b" kept by digest " + realm.encode()
    digest = hashlib.sha256(design).hexdigest()[:16]
    with hx.open(SERIAL, realm=realm) as board:
        sent = []
        board.configure(design, progress=lambda done, total: sent.append(done))
        board.configure(bytearray(design), progress=lambda done, total: sent.append(done))
        assert board.info.design_loaded
    log = server.log()
    assert log.count("design %s received" % digest) == 1
    assert log.count("design %s loaded by its digest" % digest) == 1
    assert sent == [len(design), len(design)]
