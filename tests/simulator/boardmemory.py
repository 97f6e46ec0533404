"""What a board keeps without power, written and read back through the library, and the same run in
another process: the tests of the state directory use it on both sides."""
import ast
import ctypes
import os
import subprocess
import sys

from simctl import RESET_PROFILE_MAGIC, ResetProfile
from simlib import SERIAL_A, SERIAL_B, NO_ERROR, cbuf

USER_A, USER_B = 256 * 65536, 32 * 65536
HERE = os.path.dirname(os.path.abspath(__file__))


def opened(lib, serial=SERIAL_A):
    d = lib.hxDrovel_Construct()
    assert lib.hxDrovel_OpenBySerial(d, serial) == NO_ERROR
    return d


def write_everything(lib):
    """Changes every kind of memory of both boards, and some state that does not last."""
    a, b = opened(lib), opened(lib, SERIAL_B)
    assert lib.hxDrovel_SetDeviceID(a, b"kept across processes") == NO_ERROR
    s = lib.hxDeviceSettings_Construct()
    assert lib.hxDrovel_GetDeviceSettings(a, s) == NO_ERROR
    assert lib.hxDeviceSettings_SetString(s, b"lab.owner", b"alice") == NO_ERROR
    assert lib.hxDeviceSettings_SetInt(s, b"lab.bench", 0xFFFFFFFF) == NO_ERROR
    assert lib.hxDeviceSettings_Save(s) == NO_ERROR
    lib.hxDeviceSettings_Destruct(s)
    assert lib.hxDrovel_FlashWrite(a, USER_A + 65536 - 256, 512, bytes(range(256)) * 2) == NO_ERROR
    assert lib.hxDrovel_FlashWrite(b, USER_B, 256, b"\x0f" * 256) == NO_ERROR
    assert lib.hxDrovel_WriteI2C(a, 0x50, 4, b"\xfe\x01\x02\x03") == NO_ERROR  # wraps at 256
    profile = ResetProfile(magic=RESET_PROFILE_MAGIC, doneWaitUS=123)
    assert lib.hxDrovel_SetFPGAResetProfileWithSize(a, 1, ctypes.byref(profile), 4096) == NO_ERROR
    p393, p150 = lib.hxPLL22393_Construct(), lib.hxPLL22150_Construct()
    assert lib.hxPLL22393_SetPLLParameters(p393, 1, 50, 8, 1) == 1 and lib.hxPLL22393_SetOutputDivider(p393, 5, 9) == 1
    assert lib.hxPLL22393_SetReference(p393, 1.0 / 3 + 20) == 1
    assert lib.hxDrovel_SetEepromPLL22393Configuration(a, p393) == NO_ERROR
    assert lib.hxPLL22150_SetDiv2(p150, 0, 100) == 1 and lib.hxPLL22150_SetOutputEnable(p150, 2, 1) == 1
    assert lib.hxDrovel_SetEepromPLL22150Configuration(b, p150) == NO_ERROR
    lib.hxPLL22393_Destruct(p393)
    lib.hxPLL22150_Destruct(p150)
    design = b"HXSIMBIT"
    assert lib.hxDrovel_ConfigureFPGAFromMemory(a, design, len(design)) == NO_ERROR
    assert lib.hxDrovel_SetWireInValue(a, 1, 5, 0xFFFFFFFF) == NO_ERROR and lib.hxDrovel_UpdateWireIns(a) == NO_ERROR
    for d in (a, b):
        lib.hxDrovel_Destruct(d)


def read_everything(lib):
    """What both boards hold, as plain values."""
    a, b = opened(lib), opened(lib, SERIAL_B)
    found = {}
    buf = ctypes.create_string_buffer(33)
    assert lib.hxDrovel_GetDeviceID(a, buf) == NO_ERROR
    found["device ID"] = buf.value
    s = lib.hxDeviceSettings_Construct()
    assert lib.hxDrovel_GetDeviceSettings(a, s) == NO_ERROR
    text, number = ctypes.create_string_buffer(256), ctypes.c_uint32()
    found["settings"] = (lib.hxDeviceSettings_GetString(s, b"lab.owner", 256, text), text.value,
                         lib.hxDeviceSettings_GetInt(s, b"lab.bench", ctypes.byref(number)), number.value)
    lib.hxDeviceSettings_Destruct(s)
    flash = bytearray(1024)
    assert lib.hxDrovel_FlashRead(a, USER_A + 65536 - 512, 1024, cbuf(flash)) == NO_ERROR
    found["flash A"] = bytes(flash)
    assert lib.hxDrovel_FlashRead(b, USER_B, 260, cbuf(flash)) == NO_ERROR
    found["flash B"] = bytes(flash[:260])
    eeprom = bytearray(6)
    assert lib.hxDrovel_WriteI2C(a, 0x50, 1, b"\xfd") == NO_ERROR  # the offset only
    assert lib.hxDrovel_ReadI2C(a, 0x50, 6, cbuf(eeprom)) == NO_ERROR
    found["EEPROM"] = bytes(eeprom)
    profile = ResetProfile()
    found["reset profile"] = (lib.hxDrovel_GetFPGAResetProfileWithSize(a, 1, ctypes.byref(profile), 4096),
                              profile.doneWaitUS)
    p393, p150 = lib.hxPLL22393_Construct(), lib.hxPLL22150_Construct()
    for copy in ("eeprom", "live"):
        get393 = lib.hxDrovel_GetEepromPLL22393Configuration if copy == "eeprom" else lib.hxDrovel_GetPLL22393Configuration
        get150 = lib.hxDrovel_GetEepromPLL22150Configuration if copy == "eeprom" else lib.hxDrovel_GetPLL22150Configuration
        assert get393(a, p393) == NO_ERROR and get150(b, p150) == NO_ERROR
        found["clock A " + copy] = (lib.hxPLL22393_GetReference(p393), lib.hxPLL22393_GetPLLP(p393, 1),
                                    lib.hxPLL22393_IsPLLEnabled(p393, 1), lib.hxPLL22393_GetOutputDivider(p393, 5))
        found["clock B " + copy] = (lib.hxPLL22150_GetDiv2Source(p150), lib.hxPLL22150_GetDiv2Divider(p150),
                                    lib.hxPLL22150_IsOutputEnabled(p150, 2))
    lib.hxPLL22393_Destruct(p393)
    lib.hxPLL22150_Destruct(p150)
    found["design loaded"] = lib.hxDrovel_IsDrovelEnabled(a)
    for d in (a, b):
        lib.hxDrovel_Destruct(d)
    return found


WRITTEN = {
    "device ID": b"kept across processes",
    "settings": (NO_ERROR, b"alice", NO_ERROR, 0xFFFFFFFF),
    "flash A": b"\xff" * 256 + bytes(range(256)) * 2 + b"\xff" * 256,
    "flash B": b"\x0f" * 256 + b"\xff" * 4,
    "EEPROM": b"\xff\x01\x02\x03\xff\xff",
    "reset profile": (NO_ERROR, 123),
    "clock A eeprom": (1.0 / 3 + 20, 50, 1, 9),
    "clock A live": (1.0 / 3 + 20, 50, 1, 9),  # a board powers up with its EEPROM's configuration
    "clock B eeprom": (0, 100, 1),
    "clock B live": (0, 100, 1),
    "design loaded": 0,                          # a design lasts only while the process runs
}
NEW = {
    "device ID": b"Simulated board A",
    "settings": (-1, b"", -1, 0),
    "flash A": b"\xff" * 1024,
    "flash B": b"\xff" * 260,
    "EEPROM": b"\xff" * 6,
    "reset profile": (-19, 0),
    "clock A eeprom": (48.0, 25, 0, 1),
    "clock A live": (48.0, 25, 0, 1),
    "clock B eeprom": (1, 8, 0),
    "clock B live": (1, 8, 0),
    "design loaded": 0,
}

PREAMBLE = """
import ctypes, sys
sys.path[:0] = [%r, %r]
from simctl import Sim
from boardmemory import *
sim = Sim()
lib = sim.lib
""" % (HERE, os.path.dirname(HERE))


def in_another_process(code, env=None, stdin=None):
    """Runs code (after PREAMBLE: `sim`, `lib` and this module's names) in a new interpreter with the
    session's environment (its state directory) or env; the value of its last line `result = ...`."""
    done = subprocess.run([sys.executable, "-c", PREAMBLE + code + "\nprint(repr(result))"], input=stdin,
                          capture_output=True, text=True, env=env, timeout=120)
    assert done.returncode == 0, done.stderr
    return ast.literal_eval(done.stdout.strip().splitlines()[-1]), done.stderr
