"""The simulated device library, driven directly through ctypes: the parts of its contract that
the binding's own tests do not reach easily (call log, overrides, endpoint rules, flash, clock
arithmetic, monitoring, scripting). `sim` (session-wide) and the reset around every test come from
the tests' own conftest.py; here a test's devices are library handles."""
import pytest

from simlib import BITSTREAM, NO_ERROR


@pytest.fixture
def lib(sim):
    return sim.lib


@pytest.fixture
def open_device(lib):
    made = []

    def make(serial=b"", design=False):
        d = lib.hxDrovel_Construct()
        made.append(d)
        assert lib.hxDrovel_OpenBySerial(d, serial) == NO_ERROR
        if design:
            assert lib.hxDrovel_ConfigureFPGAFromMemory(d, BITSTREAM, len(BITSTREAM)) == NO_ERROR
        return d

    yield make
    for d in made:
        lib.hxDrovel_Destruct(d)


@pytest.fixture
def dev(open_device):
    """The library handle of board A, with a design loaded."""
    return open_device(design=True)
