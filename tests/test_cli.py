"""The command line, built on the PEP 8 face."""

import pytest

import hx
from hx.__main__ import main


@pytest.mark.parametrize("argv, expected", [
    (["list"], ["SIMA000001   HX-CD160 rev2", "SIMB000002   HX-BR35"]),
    (["list", "--realm", "test"], ["SIMA000001", "SIMB000002"]),
    (["info", "SIMB000002"], ["serial                         SIMB000002", "usb_speed                      HIGH"]),
    (["sensors"], ["FPGA       TEMPERATURE  42.5"]),
])
def test_commands_print_what_the_boards_tell(capsys, argv, expected):
    assert main(argv) == 0
    out = capsys.readouterr().out
    for text in expected:
        assert text in out


def test_configure_and_failures(capsys, tmp_path):
    design = tmp_path / "design.bit"
    design.write_bytes(b"HXSIMBIT")
    assert main(["configure", str(design), "SIMB000002"]) == 0
    assert "configured SIMB000002" in capsys.readouterr().out
    assert main(["configure", str(tmp_path / "missing.bit")]) == 1
    assert "hx: ConfigureFPGA: File error" in capsys.readouterr().err
    assert main(["info", "SIMX"]) == 1
    assert capsys.readouterr().err == "hx: OpenBySerial: no board 'SIMX' to open [-8]\n"
    assert main(["list", "--realm", "nowhere"]) == 1
    with pytest.raises(SystemExit):
        main([])


def test_watch_prints_events_until_the_time_out(capsys):
    import threading

    timer = threading.Timer(0.05, hx.emulate_connection, ("SIMW000001",))
    timer.start()
    assert main(["watch", "--realm", "test", "--timeout", "0.5"]) == 0
    timer.join()
    assert capsys.readouterr().out.splitlines()[1:] == ["connected SIMW000001"]
