"""The command line on a board server: --realm and $HX_REALM on every command, and a board that
keeps its design and wires from one command to the next."""

import subprocess
import sys

import pytest


def hx_command(*args, env=None):
    import os

    done = subprocess.run([sys.executable, "-m", "hx"] + list(args), capture_output=True, text=True, timeout=60,
                          env=dict(os.environ, **(env or {})))
    return done.returncode, done.stdout, done.stderr


def test_state_lasts_from_one_command_to_the_next(server, tmp_path):
    realm = server.realm("unix")
    design = tmp_path / "design.bit"
    design.write_bytes(b"HXSIMBIT from the command line")
    env = {"HX_REALM": realm}
    assert hx_command("configure", "SIMB000002", str(design), env=env)[0] == 0
    assert hx_command("wires", "SIMB000002", "set", "0x01", "0x1234", env=env)[0] == 0
    code, out, err = hx_command("wires", "SIMB000002", "get", "0x21", env=env)
    assert (code, err) == (0, "")
    assert int(out.split()[-1], 0) == 0x1234
    code, out, _ = hx_command("list", "--realm", realm, "--json")
    assert code == 0 and "SIMA000001" in out and "SIMB000002" in out


@pytest.mark.parametrize("realm", ["unix:///nonexistent/hx.sock"])
def test_an_unreachable_server_is_a_failure_of_the_command(realm):
    code, out, err = hx_command("info", "--realm", realm, env={"HX_REALM": ""})
    assert code == 1 and err.startswith("hx: ") and "Traceback" not in err
