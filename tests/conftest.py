import os
import signal
import shutil
import tempfile

import pytest

SERIAL_A = "SIMA000001"
DESIGN = b"HXSIMBIT design"


@pytest.fixture(scope="session")
def sim():
    """Test control of the simulated device library."""
    import simctl

    return simctl.Sim()


@pytest.fixture(autouse=True)
def _fresh_world(request):
    """Every test starts with the default world: two boards, no overrides, an empty call log."""
    if "no_sim" in request.keywords:
        yield
        return
    simulator = request.getfixturevalue("sim")
    simulator.reset()
    yield
    simulator.reset()


@pytest.fixture
def board_a():
    """Board A (the first board), open through the compatibility class hx.hxCDrovel."""
    import hx

    device = hx.hxCDrovel()
    assert device.OpenBySerial(SERIAL_A) == 0
    return device


@pytest.fixture
def dev(board_a):
    """Board A with a design loaded."""
    assert board_a.ConfigureFPGAFromMemory(DESIGN) == 0
    return board_a


@pytest.fixture
def quiet_collector(request):
    """Garbage of earlier tests is never collected in the middle of a count of library calls."""
    import gc

    if "no_sim" in request.keywords:
        yield
        return
    gc.disable()
    request.getfixturevalue("sim").reset()
    yield
    gc.enable()


@pytest.fixture
def gate():
    """The test module's gate closed: its gated calls wait (without the interpreter lock) until it
    opens, which it does when the test ends, whatever happened."""
    import _hxfamily

    _hxfamily.gate_close()
    try:
        yield
    finally:
        _hxfamily.gate_open()  # never leaves a thread waiting


@pytest.fixture
def collect_garbage():
    """Objects of a test that ended up in reference cycles (a kept exception and its frames) are
    released before the next test starts, not inside it."""
    import gc

    yield
    gc.collect(1)


def pytest_configure(config):
    config.addinivalue_line("markers", "no_sim: the test does not touch the simulated library")
    # Tests interrupt children with SIGINT. A run started with SIGINT ignored (a background job of a
    # non-interactive shell) would hand that on to every child, and Python would then never raise
    # KeyboardInterrupt there; a handled SIGINT is reset to its default by exec, as in a program
    # started from a terminal. (A preexec_fn would do it per child, but it forks the test process,
    # whose gRPC threads of the remote-board tests do not survive a fork cleanly.)
    if signal.getsignal(signal.SIGINT) is signal.SIG_IGN:
        signal.signal(signal.SIGINT, signal.default_int_handler)
    # The simulated boards keep their memory in a state directory: the session's own, so that the
    # tests never see (or wipe) a user's boards, and the commands they run share it.
    config._hx_state = tempfile.mkdtemp(prefix="hxsim-state-")
    os.environ["HXSIM_STATE_DIR"] = config._hx_state


def pytest_unconfigure(config):
    if hasattr(config, "_hx_state"):
        shutil.rmtree(config._hx_state, ignore_errors=True)
