"""The simulated boards' NOR flash and the reset profiles stored in it."""
import ctypes

import pytest

from simctl import RESET_PROFILE_MAGIC, RegisterEntry, ResetProfile
from simlib import SERIAL_A, SERIAL_B, NO_ERROR, UNSUPPORTED, INVALID_RESET_PROFILE, INVALID_PARAMETER, cbuf


# ---- flash ------------------------------------------------------------------------------------

USER_A = 256 * 65536


def flash_read(lib, d, address, n):
    out = bytearray(n)
    return lib.hxDrovel_FlashRead(d, address, n, cbuf(out)), bytes(out)


def test_flash_is_nor_and_survives_device_objects(sim, lib, open_device):
    d = lib.hxDrovel_Construct()
    lib.hxDrovel_OpenBySerial(d, b"")
    assert flash_read(lib, d, USER_A, 512) == (0, b"\xff" * 512)
    assert lib.hxDrovel_FlashWrite(d, USER_A, 256, b"\x0f" * 256) == NO_ERROR
    assert lib.hxDrovel_FlashWrite(d, USER_A, 256, b"\x3c" * 256) == NO_ERROR
    lib.hxDrovel_Destruct(d)
    other = open_device()
    assert flash_read(lib, other, USER_A, 260) == (0, b"\x0c" * 256 + b"\xff" * 4)
    assert lib.hxDrovel_FlashEraseSector(other, USER_A) == NO_ERROR
    assert flash_read(lib, other, USER_A, 256) == (0, b"\xff" * 256)
    lib.hxDrovel_FlashWrite(other, USER_A, 256, bytes(256))
    sim.reset()
    assert flash_read(lib, open_device(), USER_A, 4) == (0, b"\xff" * 4)


@pytest.mark.parametrize("serial, op, address, length, expected", [
    (SERIAL_A, "write", USER_A + 128, 256, INVALID_PARAMETER),
    (SERIAL_A, "write", USER_A, 100, INVALID_PARAMETER),
    (SERIAL_A, "write", USER_A, 0, INVALID_PARAMETER),
    (SERIAL_A, "write", USER_A - 256, 256, INVALID_PARAMETER),
    (SERIAL_A, "write", 512 * 65536 - 256, 512, INVALID_PARAMETER),
    (SERIAL_A, "write", 512 * 65536 - 256, 256, NO_ERROR),
    (SERIAL_A, "write", USER_A + 65536 - 256, 512, NO_ERROR),  # across two sectors
    (SERIAL_A, "read", USER_A + 3, 5, NO_ERROR),
    (SERIAL_A, "read", USER_A - 1, 2, INVALID_PARAMETER),
    (SERIAL_A, "read", 512 * 65536 - 2, 4, INVALID_PARAMETER),
    (SERIAL_A, "erase", USER_A + 256, 0, INVALID_PARAMETER),
    (SERIAL_A, "erase", USER_A - 65536, 0, INVALID_PARAMETER),
    (SERIAL_A, "erase", 511 * 65536, 0, NO_ERROR),
    (SERIAL_A, "erase", 512 * 65536, 0, INVALID_PARAMETER),
    (SERIAL_B, "erase", 32 * 65536, 0, NO_ERROR),
    (SERIAL_B, "erase", 31 * 65536, 0, INVALID_PARAMETER),
    (SERIAL_B, "write", 63 * 65536, 65536, NO_ERROR),
    (SERIAL_B, "read", 0xFFFFFFFF, 1, INVALID_PARAMETER),
])
def test_flash_rules(lib, open_device, serial, op, address, length, expected):
    d = open_device(serial)
    if op == "write":
        assert lib.hxDrovel_FlashWrite(d, address, length, bytes(max(length, 1))) == expected
    elif op == "read":
        assert flash_read(lib, d, address, length)[0] == expected
    else:
        assert lib.hxDrovel_FlashEraseSector(d, address) == expected


# ---- reset profiles ---------------------------------------------------------------------------

def test_reset_profiles(lib, open_device):
    d = open_device()
    profile = ResetProfile(magic=RESET_PROFILE_MAGIC, doneWaitUS=5, registerEntryCount=1)
    profile.registerEntries[0] = RegisterEntry(0x10, 0x20)
    got = ResetProfile(doneWaitUS=77)
    assert lib.hxDrovel_GetFPGAResetProfileWithSize(d, 0, ctypes.byref(got), 4096) == INVALID_RESET_PROFILE
    assert got.doneWaitUS == 77  # untouched
    assert lib.hxDrovel_SetFPGAResetProfileWithSize(d, 1, ctypes.byref(profile), 4096) == NO_ERROR
    assert lib.hxDrovel_GetFPGAResetProfileWithSize(d, 1, ctypes.byref(got), 4096) == NO_ERROR
    assert bytes(got) == bytes(profile)
    assert lib.hxDrovel_GetFPGAResetProfileWithSize(d, 0, ctypes.byref(got), 4096) == INVALID_RESET_PROFILE
    bad = ResetProfile(magic=RESET_PROFILE_MAGIC - 1)
    assert lib.hxDrovel_SetFPGAResetProfileWithSize(d, 0, ctypes.byref(bad), 4096) == INVALID_RESET_PROFILE
    for method, record, size in [(0, profile, 4095), (0, None, 4096), (2, profile, 4096), (-1, profile, 4096)]:
        ref = ctypes.byref(record) if record else None
        assert lib.hxDrovel_SetFPGAResetProfileWithSize(d, method, ref, size) == INVALID_PARAMETER
    b = open_device(SERIAL_B)
    assert lib.hxDrovel_SetFPGAResetProfileWithSize(b, 0, ctypes.byref(profile), 4096) == UNSUPPORTED
