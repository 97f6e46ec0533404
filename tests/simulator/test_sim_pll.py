"""The arithmetic and ranges of the simulated clock synthesisers."""
import pytest

from simlib import SERIAL_A, SERIAL_B, NO_ERROR, UNSUPPORTED, INVALID_PARAMETER


# ---- clock synthesisers -----------------------------------------------------------------------

@pytest.fixture
def pll150(lib):
    p = lib.hxPLL22150_Construct()
    yield p
    lib.hxPLL22150_Destruct(p)


@pytest.fixture
def pll393(lib):
    p = lib.hxPLL22393_Construct()
    yield p
    lib.hxPLL22393_Destruct(p)


def test_22150_arithmetic(lib, pll150):
    L, p = lib, pll150
    assert L.hxPLL22150_GetReference(p) == 48.0
    assert L.hxPLL22150_SetVCOParameters(p, 100, 16) == 1
    assert (L.hxPLL22150_GetVCOP(p), L.hxPLL22150_GetVCOQ(p), L.hxPLL22150_GetVCOFrequency(p)) == (100, 16, 300.0)
    assert L.hxPLL22150_SetDiv1(p, 1, 6) == 1 and L.hxPLL22150_SetDiv2(p, 0, 4) == 1
    expected = {0: 48.0, 1: 50.0, 2: 150.0, 3: 100.0, 4: 12.0, 5: 24.0, 6: 12.0}
    for source, freq in expected.items():
        assert L.hxPLL22150_SetOutputSource(p, source % 6, source) == 1
        assert L.hxPLL22150_GetOutputSource(p, source % 6) == source
        assert L.hxPLL22150_GetOutputFrequency(p, source % 6) == pytest.approx(freq), source
    assert L.hxPLL22150_SetOutputEnable(p, 5, 1) == 1 and L.hxPLL22150_IsOutputEnabled(p, 5) == 1
    assert L.hxPLL22150_SetReference(p, 24.0, 1) == 1 and L.hxPLL22150_GetVCOFrequency(p) == 150.0


@pytest.mark.parametrize("call", [
    lambda L, p: L.hxPLL22150_SetVCOParameters(p, 7, 2),
    lambda L, p: L.hxPLL22150_SetVCOParameters(p, 2056, 129),
    lambda L, p: L.hxPLL22150_SetVCOParameters(p, 40, 1),
    lambda L, p: L.hxPLL22150_SetVCOParameters(p, 400, 130),
    lambda L, p: L.hxPLL22150_SetVCOParameters(p, 8, 4),     # VCO 96 MHz
    lambda L, p: L.hxPLL22150_SetVCOParameters(p, 2055, 2),  # VCO far above 400
    lambda L, p: L.hxPLL22150_SetDiv1(p, 1, 3),
    lambda L, p: L.hxPLL22150_SetDiv2(p, 1, 128),
    lambda L, p: L.hxPLL22150_SetDiv1(p, 2, 8),
    lambda L, p: L.hxPLL22150_SetOutputSource(p, 6, 0),
    lambda L, p: L.hxPLL22150_SetOutputSource(p, 0, 7),
    lambda L, p: L.hxPLL22150_SetOutputEnable(p, -1, 1),
])
def test_22150_ranges_refuse_and_change_nothing(lib, pll150, call):
    getters = ["GetVCOP", "GetVCOQ", "GetDiv1Source", "GetDiv1Divider", "GetDiv2Source", "GetDiv2Divider"]
    before = [getattr(lib, "hxPLL22150_" + g)(pll150) for g in getters]
    before += [lib.hxPLL22150_GetOutputSource(pll150, 0)]
    assert call(lib, pll150) == 0
    after = [getattr(lib, "hxPLL22150_" + g)(pll150) for g in getters]
    assert after + [lib.hxPLL22150_GetOutputSource(pll150, 0)] == before


def test_22393_arithmetic_and_ranges(lib, pll393):
    L, p = lib, pll393
    assert L.hxPLL22393_SetPLLParameters(p, 2, 75, 12, 1) == 1  # 300 MHz
    assert (L.hxPLL22393_GetPLLP(p, 2), L.hxPLL22393_GetPLLQ(p, 2), L.hxPLL22393_IsPLLEnabled(p, 2)) == (75, 12, 1)
    assert L.hxPLL22393_GetPLLFrequency(p, 2) == 300.0
    assert L.hxPLL22393_SetOutputSource(p, 4, 7) == 1 and L.hxPLL22393_SetOutputDivider(p, 4, 3) == 1
    assert L.hxPLL22393_GetOutputFrequency(p, 4) == 100.0
    assert L.hxPLL22393_SetOutputSource(p, 4, 0) == 1 and L.hxPLL22393_GetOutputFrequency(p, 4) == 16.0
    assert L.hxPLL22393_SetPLLParameters(p, 0, 2055, 257, 0) == 1  # Q 257 is allowed, VCO 383.8 MHz
    refused = [L.hxPLL22393_SetPLLParameters(p, 3, 75, 12, 1), L.hxPLL22393_SetPLLParameters(p, 1, 75, 258, 1),
               L.hxPLL22393_SetPLLParameters(p, 1, 8, 4, 1), L.hxPLL22393_SetOutputSource(p, 0, 1),
               L.hxPLL22393_SetOutputDivider(p, 0, 0), L.hxPLL22393_SetOutputDivider(p, 6, 2),
               L.hxPLL22393_SetOutputDivider(p, 0, 128), L.hxPLL22393_SetPLLLF(p, -1, 0)]
    assert refused == [0] * len(refused)
    assert L.hxPLL22393_GetPLLQ(p, 1) == 6 and L.hxPLL22393_GetOutputDivider(p, 0) == 1
    assert L.hxPLL22393_GetPLLFrequency(p, 3) == 0.0


def test_board_pll_copies(lib, open_device, pll150, pll393):
    a, b = open_device(SERIAL_A), open_device(SERIAL_B)
    assert lib.hxDrovel_GetPLL22150Configuration(a, pll150) == UNSUPPORTED
    assert lib.hxDrovel_SetEepromPLL22393Configuration(b, pll393) == UNSUPPORTED
    lib.hxPLL22393_SetPLLParameters(pll393, 1, 50, 8, 1)
    assert lib.hxDrovel_SetPLL22393Configuration(a, pll393) == NO_ERROR
    fresh = lib.hxPLL22393_Construct()
    assert lib.hxDrovel_GetEepromPLL22393Configuration(a, fresh) == NO_ERROR
    assert lib.hxPLL22393_GetReference(fresh) == 48.0 and lib.hxPLL22393_GetPLLP(fresh, 1) == 25
    assert lib.hxDrovel_GetPLL22393Configuration(a, fresh) == NO_ERROR and lib.hxPLL22393_GetPLLP(fresh, 1) == 50
    assert lib.hxDrovel_LoadDefaultPLLConfiguration(a) == NO_ERROR
    assert lib.hxDrovel_GetPLL22393Configuration(a, fresh) == NO_ERROR and lib.hxPLL22393_GetPLLP(fresh, 1) == 25
    lib.hxPLL22393_Destruct(fresh)
    lib.hxPLL22150_SetReference(pll150, 20.0, 0)
    assert lib.hxDrovel_SetEepromPLL22150Configuration(b, pll150) == NO_ERROR
    assert lib.hxDrovel_LoadDefaultPLLConfiguration(b) == NO_ERROR
    other = lib.hxPLL22150_Construct()
    assert lib.hxDrovel_GetPLL22150Configuration(b, other) == NO_ERROR and lib.hxPLL22150_GetReference(other) == 20.0
    lib.hxPLL22150_Destruct(other)
    assert lib.hxDrovel_GetPLL22393Configuration(a, None) == INVALID_PARAMETER
