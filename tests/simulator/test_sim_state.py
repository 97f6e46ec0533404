"""The state directory: what a simulated board keeps without power (flash, device ID, settings,
EEPROMs, reset profiles) outlives the process and is shared by the processes that use the same
directory; volatile state lives in its process; hxsim_Reset forgets it all."""
import json
import os
import subprocess
import sys

import pytest

from boardmemory import NEW, PREAMBLE, USER_A, WRITTEN, in_another_process, opened, read_everything, write_everything
from simlib import SERIAL_A, NO_ERROR, cbuf, text_of

STATE = os.environ.get("HXSIM_STATE_DIR", "")


def test_the_session_has_a_state_directory_of_its_own():
    assert os.path.basename(STATE).startswith("hxsim-state-") and os.path.isdir(STATE)


def test_memory_outlives_the_process_and_a_reset_forgets_it(sim, lib):
    write_everything(lib)
    assert in_another_process("result = read_everything(lib)")[0] == WRITTEN
    sim.reset()
    assert in_another_process("result = read_everything(lib)")[0] == NEW
    assert read_everything(lib) == NEW


def test_what_another_process_writes_or_resets_is_seen_here(lib):
    assert read_everything(lib) == NEW   # and kept by this process
    in_another_process("write_everything(lib); result = None")
    here = read_everything(lib)
    assert {k: v for k, v in here.items() if "live" not in k} == {k: v for k, v in WRITTEN.items() if "live" not in k}
    assert here["clock A live"] == NEW["clock A live"]   # this process's board was powered all along
    in_another_process("sim.reset(); result = None")
    assert read_everything(lib) == NEW


def test_concurrent_processes_lose_no_write(lib):
    """Eight processes, started together, each write their own EEPROM byte over and over and their own
    page of twenty fresh flash sectors: every write survives (each is one step for all of them)."""
    code = """
sys.stdin.readline()
me = %d
d = opened(lib)
for round in range(100):
    assert lib.hxDrovel_WriteI2C(d, 0x50, 2, bytes([me, round])) == 0
for sector in range(20):
    page = bytes([me + 1]) * 256
    assert lib.hxDrovel_FlashWrite(d, USER_A + sector * 65536 + me * 256, 256, page) == 0
result = None
"""
    children = [subprocess.Popen([sys.executable, "-c", PREAMBLE + code % me],
                                 stdin=subprocess.PIPE, stderr=subprocess.PIPE, text=True) for me in range(8)]
    for child in children:
        child.stdin.write("go\n")
        child.stdin.flush()
    for child in children:
        child.stdin.close()
        assert child.wait(timeout=120) == 0, child.stderr.read()
        child.stderr.close()
    d = opened(lib)
    assert lib.hxDrovel_WriteI2C(d, 0x50, 1, b"\x00") == NO_ERROR
    eeprom = bytearray(8)
    assert lib.hxDrovel_ReadI2C(d, 0x50, 8, cbuf(eeprom)) == NO_ERROR
    assert bytes(eeprom) == bytes([99] * 8)
    flash = bytearray(9 * 256)
    for sector in range(20):
        assert lib.hxDrovel_FlashRead(d, USER_A + sector * 65536, len(flash), cbuf(flash)) == NO_ERROR
        assert bytes(flash) == b"".join(bytes([me + 1]) * 256 for me in range(8)) + b"\xff" * 256, sector
    lib.hxDrovel_Destruct(d)


def board_file(name):
    return os.path.join(STATE, SERIAL_A.decode(), name)


GOOD_CLOCK = "22393 48 12" + " 25 6 0 0" * 3 + " 1 0 0" * 6
DAMAGED = [
    ("device-id", b"y" * 40, "device ID", b"y" * 32),
    ("settings", b"not settings", "settings", NEW["settings"]),
    ("settings", b"HXSET1\nS\x09\x00\x00\x00lab.owner\x05\x00\x00\x00ali", "settings", NEW["settings"]),
    ("settings", b"HXSET1\nS\x09\x00\x00\x00lab.owner\x05\x00\x00\x00alice", "settings",
     (0, b"alice", -1, 0)),
    ("eeprom", b"\x01" * 10, "EEPROM", NEW["EEPROM"]),
    ("reset-profile-1", b"\x00" * 4096, "reset profile", NEW["reset profile"]),
    ("clock-eeprom", GOOD_CLOCK.replace("22393 48", "22393 20").encode(), "clock A eeprom", (20.0, 25, 0, 1)),
    ("clock-eeprom", GOOD_CLOCK.replace("22393 48", "22393 1e9").encode(), "clock A eeprom", NEW["clock A eeprom"]),
    ("clock-eeprom", GOOD_CLOCK.replace("22393", "22150").encode(), "clock A eeprom", NEW["clock A eeprom"]),
    ("clock-eeprom", (GOOD_CLOCK + " 1").encode(), "clock A eeprom", NEW["clock A eeprom"]),
    ("clock-eeprom", GOOD_CLOCK[:-2].encode(), "clock A live", NEW["clock A live"]),
    ("flash/256", b"\x00" * 70000, "flash A", b"\x00" * 512 + b"\xff" * 512),
    ("flash/257", b"\x11" * 10, "flash A", b"\xff" * 512 + b"\x11" * 10 + b"\xff" * 502),
]


@pytest.mark.parametrize("name, content, item, expected", DAMAGED,
                         ids=["%s-%d" % (case[0], n) for n, case in enumerate(DAMAGED)])
def test_a_damaged_or_edited_file_reads_as_what_it_still_says(lib, name, content, item, expected):
    d = opened(lib)
    assert lib.hxDrovel_SetDeviceID(d, b"written") == NO_ERROR  # the board's folder is in use
    lib.hxDrovel_Destruct(d)
    with open(board_file(name), "wb") as f:
        f.write(content)
    assert in_another_process("result = read_everything(lib)[%r]" % item)[0] == expected


def test_emulated_boards_forget_when_removed(lib):
    for _ in range(2):
        assert lib.hxDrovelManager_EmulateTestDeviceConnection(b"SIMT000001", 1) == NO_ERROR
        d = opened(lib, b"SIMT000001")
        assert text_of(lib.hxDrovel_GetDeviceID, d, size=33) == (0, b"Simulated test board")
        flash = bytearray(4)
        assert lib.hxDrovel_FlashRead(d, USER_A, 4, cbuf(flash)) == NO_ERROR and flash == b"\xff" * 4
        assert lib.hxDrovel_SetDeviceID(d, b"forgotten") == NO_ERROR
        assert lib.hxDrovel_FlashWrite(d, USER_A, 256, bytes(256)) == NO_ERROR
        lib.hxDrovel_Destruct(d)
        assert lib.hxDrovelManager_EmulateTestDeviceConnection(b"SIMT000001", 0) == NO_ERROR
    assert not os.path.exists(os.path.join(STATE, "SIMT000001"))


SET_AND_READ = """
d = opened(lib)
assert lib.hxDrovel_SetDeviceID(d, b"chosen") == 0
buf = ctypes.create_string_buffer(33)
assert lib.hxDrovel_GetDeviceID(d, buf) == 0
result = buf.value
"""


@pytest.mark.parametrize("variables, folder", [
    ({"HXSIM_STATE_DIR": "{tmp}/chosen"}, "{tmp}/chosen"),
    ({"XDG_STATE_HOME": "{tmp}/xdg", "HOME": "{tmp}/home"}, "{tmp}/xdg/hxsim"),
    ({"XDG_STATE_HOME": "relative", "HOME": "{tmp}/home"}, "{tmp}/home/.local/state/hxsim"),
    ({"HOME": "{tmp}/home"}, "{tmp}/home/.local/state/hxsim"),
    ({"HXSIM_STATE_DIR": "", "HOME": "{tmp}/home"}, None),
])
def test_the_environment_chooses_the_state_directory(tmp_path, variables, folder):
    env = {k: v for k, v in os.environ.items() if k not in ("HXSIM_STATE_DIR", "XDG_STATE_HOME", "HOME")}
    env.update({k: v.format(tmp=tmp_path) for k, v in variables.items()})
    for _ in range(2):
        assert in_another_process(SET_AND_READ, env=env) == (b"chosen", "")
    if folder is None:
        assert os.listdir(str(tmp_path)) == []  # nothing kept anywhere
    else:
        with open(os.path.join(folder.format(tmp=tmp_path), "SIMA000001", "device-id"), "rb") as f:
            assert f.read() == b"chosen"
        assert in_another_process("result = read_everything(lib)['device ID']", env=env)[0] == b"chosen"


def test_an_unusable_state_directory_warns_once_and_keeps_memory_in_the_process(tmp_path):
    blocked = tmp_path / "a file"
    blocked.write_bytes(b"")
    env = dict(os.environ, HXSIM_STATE_DIR=str(blocked))
    result, stderr = in_another_process(SET_AND_READ + "sim.reset()\nresult = (result, read_everything(lib)['device ID'])",
                                        env=env)
    assert result == (b"chosen", b"Simulated board A")
    assert stderr.count("cannot keep board SIMA000001's memory in %s/SIMA000001 (Not a directory)" % blocked) == 1
    assert stderr.count("hxdrovel (simulated)") == 2  # one line per board


def hx_command(*args):
    done = subprocess.run([sys.executable, "-m", "hx", *args], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_commands_share_the_boards_memory(tmp_path):
    assert hx_command("settings", "SIMA000001", "set", "lab.owner", "alice").strip() == "lab.owner = alice"
    assert json.loads(hx_command("settings", "SIMA000001", "list", "--json")) == {"lab.owner": "alice"}
    page = tmp_path / "page.bin"
    page.write_bytes(bytes(range(256)))
    hx_command("flash", "erase", "SIMA000001", "256")
    hx_command("flash", "write", "SIMA000001", str(USER_A), str(page))
    hx_command("flash", "read", "SIMA000001", str(USER_A), "256", "-o", str(tmp_path / "back.bin"))
    assert (tmp_path / "back.bin").read_bytes() == bytes(range(256))
