"""The command line ``hx``, built on the PEP 8 face: every command, its exit codes and its JSON."""

import json
import os
import pty
import re
import select
import shlex
import signal
import struct
import subprocess
import sys
import sysconfig
import threading
import time

import pytest

import hx
from hx.__main__ import build_parser, main
from hx.cli.io import pieces
from hx.cli.lua import script_argument
from helpers import interruptible

DESIGN = b"HXSIMBIT"
MiB = 1 << 20


def run(capsys, *argv):
    """Runs ``hx argv`` in this process: (exit code, standard output, standard error)."""
    try:
        code = main([str(a) for a in argv])
    except SystemExit as stop:
        code = stop.code
    out, err = capsys.readouterr()
    return code, out, err


def hx_process(*argv, **options):
    """``python -m hx argv`` in a process of its own (its own simulated world)."""
    return subprocess.run([sys.executable, "-m", "hx"] + [str(a) for a in argv], capture_output=True,
                          timeout=120, **options)


def with_events(code, count=50):
    """A Python program that connects a test board every 50 ms, up to ``count``, while it runs
    ``code`` (a call of hx's ``main``)."""
    return ("import sys, threading, time, hx\n"
            "from hx.__main__ import main\n"
            "def plug():\n"
            "    for i in range(%d):\n"
            "        time.sleep(0.05)\n"
            "        hx.emulate_connection('SIMW%%06d' %% i)\n"
            "threading.Thread(target=plug, daemon=True).start()\n"
            "sys.exit(%s)\n" % (count, code))


@pytest.fixture
def design(tmp_path):
    path = tmp_path / "design.bit"
    path.write_bytes(DESIGN + os.urandom(64))
    return path


@pytest.fixture
def configured(capsys, design):
    """Board A with a design loaded (the state stays in this process's simulated world)."""
    assert run(capsys, "configure", "SIMA000001", design)[0] == 0
    return "SIMA000001"


@pytest.fixture
def script(tmp_path):
    path = tmp_path / "tools.lua"
    path.write_text(
        "function add(a, b) return a + b, 'sum', a < b end\n"
        "function echo(...) return ... end\n"
        "function wire(v)\n"
        "  device.SetWireInValue(0, v, 0xFFFFFFFF); device.UpdateWireIns(); device.UpdateWireOuts()\n"
        "  return device.GetWireOutValue(0x20)\n"
        "end\n"
        "function fail() error('deliberately') end\n")
    return path


def counter_words(first, count):
    return struct.pack("<%dI" % count, *range(first, first + count))


# --- the parser, --version, usage errors ------------------------------------------------------
class TestParser:
    def test_version_names_the_package_and_the_library(self, capsys):
        code, out, _ = run(capsys, "--version")
        assert (code, out) == (0, "hx %s, library %s\n" % (hx.__version__, hx.GetAPIVersionString()))

    def test_help_lists_every_command(self, capsys):
        code, out, _ = run(capsys, "--help")
        assert code == 0
        for name in ("list", "info", "configure", "wires", "pipe", "flash", "sensors", "settings", "monitor", "lua",
                     "demo"):
            assert "\n    %s " % name in out
        assert "Exit codes" in out

    def test_build_parser_gives_an_argparse_parser_with_a_runner_per_command(self):
        parser = build_parser()
        args = parser.parse_args(["wires", "SIMA000001", "set", "0x01", "0b101", "0o17"])
        assert (args.serial, args.endpoint, args.value, args.mask) == ("SIMA000001", 1, 5, 15)
        assert args.run.__name__ == "_wires"
        # --json before an action's name counts as well as after it
        assert parser.parse_args(["settings", "SIMA000001", "--json", "list"]).json is True
        assert parser.parse_args(["settings", "SIMA000001", "list", "--json"]).json is True

    @pytest.mark.parametrize("argv, says", [
        ([], "required"),
        (["bogus"], "invalid choice"),
        (["info", "SIMA000001", "extra"], "unrecognized arguments"),
        (["wires", "SIMA000001", "get", "zz"], "not an integer: 'zz'"),
        (["wires", "SIMA000001", "poke", "1"], "invalid choice"),
        (["wires", "SIMA000001", "set", "0", "0x100000000"], "value must be from 0 to 4294967295"),
        (["pipe", "read", "SIMA000001", "0xA1", "16"], "-o/--output"),
        (["pipe", "read", "SIMA000001", "0xA1", "-4", "-o", "x"], "a size is not negative"),
        (["flash", "erase", "SIMA000001", "256", "many"], "not an integer"),
        (["settings", "SIMA000001", "set", "--int", "gain", "loud"], "VALUE is no integer: 'loud'"),
        (["lua", "SIMA000001", "x.lua", "f", "hex:zz"], "'hex:zz'"),
        (["lua", "SIMA000001", "x.lua", "f", "bool:maybe"], "'bool:maybe'"),
        (["monitor", "--count", "x"], "not an integer"),
        (["monitor", "--timeout", "-1"], "seconds are not negative"),
        (["sensors", "--watch", "--interval", "nan"], "seconds are not negative"),
        (["sensors", "--watch", "--interval", "soon"], "not a number of seconds: 'soon'"),
        (["sensors", "--count", "2"], "--count and --interval go with --watch"),
        (["list", "--realm", "nowhere"],
         "unknown realm 'nowhere' (the realms are local, test, grpc://..., grpcs://..., unix://...)"),
        (["sensors", "--realm", "nowhere"], "unknown realm 'nowhere'"),
        (["monitor", "--realm", "nowhere"], "unknown realm 'nowhere'"),
        (["info", "--realm", "ftp://host:1"], "unknown realm 'ftp://host:1'"),  # a scheme no provider serves
    ])
    def test_usage_errors_exit_2_with_the_usage(self, capsys, argv, says):
        code, out, err = run(capsys, *argv)
        assert code == 2 and out == ""
        assert err.startswith("usage: hx") and says in err

    def test_a_script_number_out_of_range_is_a_usage_error(self, capsys, script):
        code, _, err = run(capsys, "lua", "SIMA000001", script, "echo", "0x100000000")
        assert code == 2 and "a script number is a signed 32-bit int" in err


@pytest.mark.parametrize("text, value", [
    ("7", 7), ("-0x10", -16), ("true", True), ("false", False), ("hello", "hello"), ("0x", "0x"),
    ("str:7", "7"), ("str:", ""), ("int:0b11", 3), ("bool:true", True), ("hex:00ff", b"\x00\xff"),
    ("a:b", "a:b"),
])
def test_script_arguments_take_their_kind_from_the_text(text, value):
    result = script_argument(text)
    assert result == value and type(result) is type(value)


@pytest.mark.parametrize("total, chunk, expected", [
    (0, 4, []), (8, 4, [(0, 4), (4, 4)]), (10, 4, [(0, 2), (2, 4), (6, 4)]), (3, 4, [(0, 3)]),
])
def test_transfers_cut_the_remainder_first(total, chunk, expected):
    assert list(pieces(total, chunk)) == expected


# --- failures of the board or the library: exit 1, the library's message, no traceback ----------
@pytest.mark.parametrize("argv, message", [
    (["info", "SIMX"], "hx: OpenBySerial: no board 'SIMX' to open; the boards there are 'SIMA000001', 'SIMB000002' [-8]"),
    (["wires", "SIMA000001", "get", "0x20"], "hx: UpdateWireOuts: Failed (no FPGA design loaded) [-1]"),
    (["pipe", "read", "SIMA000001", "0xA1", "16", "-o", "-"],
     "hx: ReadFromPipeOut: Failed (no FPGA design loaded) [-1]"),
    (["flash", "erase", "SIMA000001", "0"],
     "hx: FlashEraseSector: Invalid parameter (not the first byte of a user sector) [-20]"),
    (["flash", "read", "SIMA000001", "0", "16", "-o", "-"],
     "hx: FlashRead: Invalid parameter (range must lie inside the user sectors) [-20]"),
    (["settings", "SIMB000002", "get", "gain"], "hx: no setting 'gain' on SIMB000002"),
    (["settings", "SIMB000002", "delete", "gain"], "hx: no setting 'gain' on SIMB000002"),
    (["pipe", "write", "SIMA000001", "0x80", "/nonexistent/data.bin"],
     "hx: [Errno 2] No such file or directory: '/nonexistent/data.bin'"),
])
def test_failures_exit_1_with_the_library_message(capsys, argv, message):
    code, out, err = run(capsys, *argv)
    assert (code, out, err) == (1, "", message + "\n")


def test_configure_failures_name_the_file(capsys, tmp_path):
    code, _, err = run(capsys, "configure", tmp_path / "missing.bit")
    assert code == 1 and err.startswith("hx: ConfigureFPGA: File error")
    (tmp_path / "junk.bit").write_bytes(b"NOTADESIGN")
    code, _, err = run(capsys, "configure", "SIMB000002", tmp_path / "junk.bit")
    assert code == 1 and err.startswith("hx: ConfigureFPGA: Invalid bitstream")


def test_a_failure_in_a_process_of_its_own_has_no_traceback():
    done = hx_process("wires", "SIMX", "get", "0x20")
    assert (done.returncode, done.stdout, done.stderr) == (
        1, b"", b"hx: OpenBySerial: no board 'SIMX' to open; the boards there are 'SIMA000001', 'SIMB000002' [-8]\n")


# --- list, info, configure --------------------------------------------------------------------
class TestBoards:
    @pytest.mark.parametrize("realm", [[], ["--realm", "test"], ["--realm", "local"], ["--realm", "TEST"],
                                       ["--realm", "Local"]])
    def test_list_prints_a_line_per_board(self, capsys, realm):
        code, out, _ = run(capsys, "list", *realm)
        assert code == 0
        assert out.splitlines() == ["SIMA000001   HX-CD160 rev2    USB3   Simulated board A",
                                    "SIMB000002   HX-BR35          USB2   Simulated board B"]

    def test_list_json_describes_each_board(self, capsys):
        hx.emulate_connection("SIMC000003")
        code, out, _ = run(capsys, "list", "--json")
        boards = json.loads(out)
        assert code == 0 and [b["serial"] for b in boards] == ["SIMA000001", "SIMB000002", "SIMC000003"]
        first = boards[0]
        assert (first["model_name"], first["interface"], first["usb_speed"]) == ("HX-CD160 rev2", "USB3", "SUPER")
        with hx.open("SIMA000001") as board:
            assert first["firmware_version"] == list(board.info.firmware_version)
        assert first["system_flash"] == {"sector_count": 512, "sector_size": 65536, "page_size": 256,
                                         "min_user_sector": 256, "max_user_sector": 511}

    def test_info_prints_every_field(self, capsys):
        code, out, _ = run(capsys, "info", "SIMB000002")
        assert code == 0
        lines = out.splitlines()
        assert [line.split()[0] for line in lines] == [f for f in hx.BoardInfo.__dataclass_fields__]
        assert "serial                         SIMB000002" in lines
        assert "usb_speed                      HIGH" in lines
        assert "has_pll22150                   yes" in lines
        assert "system_flash                   sector_count 64, sector_size 65536, page_size 256, " \
               "min_user_sector 32, max_user_sector 63" in lines

    def test_info_json_matches_the_face(self, capsys):
        code, out, _ = run(capsys, "info", "--json")  # the first board
        info = json.loads(out)
        with hx.open() as board:
            expected = board.info
        assert code == 0 and info["serial"] == expected.serial == "SIMA000001"
        assert info["model"] == expected.model.name and info["fpga_vendor"] == expected.fpga_vendor.name
        assert info["has_reset_profiles"] is True and info["design_loaded"] is False

    def test_configure_loads_the_design(self, capsys, design):
        code, out, _ = run(capsys, "configure", "SIMB000002", design)
        assert (code, out) == (0, "configured SIMB000002 from %s\n" % design)
        with hx.open("SIMB000002") as board:
            assert board.info.design_loaded
        code, out, _ = run(capsys, "configure", design, "--json")  # the first board
        assert code == 0 and json.loads(out) == {"serial": "SIMA000001", "file": str(design)}
        with hx.open("SIMA000001") as board:
            assert board.info.design_loaded


# --- wires ------------------------------------------------------------------------------------
class TestWires:
    def test_a_wire_in_set_comes_back_on_its_wire_out(self, capsys, configured):
        assert run(capsys, "wires", configured, "set", "3", "0x12345678") == (
            0, "wire-in 0x03 = 0x12345678\n", "")
        assert run(capsys, "wires", configured, "get", "0x23") == (0, "0x12345678\n", "")

    def test_a_mask_sets_only_its_bits(self, capsys, configured):
        code, out, _ = run(capsys, "wires", configured, "set", "1", "0xABCD1234", "0xFFFF0000", "--json")
        assert code == 0 and json.loads(out) == {"endpoint": 1, "value": 0xABCD0000, "mask": 0xFFFF0000}
        code, out, _ = run(capsys, "wires", configured, "--json", "get", "0x21")
        assert code == 0 and json.loads(out) == {"endpoint": 0x21, "value": 0xABCD0000}

    def test_the_design_option_loads_a_design_first(self, capsys, design):
        assert run(capsys, "wires", "SIMB000002", "-c", design, "get", "0x20") == (0, "0x00000000\n", "")

    @pytest.mark.parametrize("argv, message", [
        (["get", "0x05"], "hx: GetWireOutValue: wire-out endpoints are 0x20 to 0x3F, not 0x5 [-9]"),
        (["set", "0x20", "1"], "hx: SetWireInValue: Invalid endpoint (wire-ins are 0x00 to 0x1F) [-9]"),
    ])
    def test_endpoints_of_the_other_kind_are_refused(self, capsys, configured, argv, message):
        assert run(capsys, "wires", configured, *argv) == (1, "", message + "\n")


# --- pipes --------------------------------------------------------------------------------------
class TestPipes:
    def test_read_writes_the_counter_to_a_file(self, capsys, configured, tmp_path):
        out_file = tmp_path / "counter.bin"
        size = 2 * MiB + 12  # a remainder and two whole chunks
        code, out, err = run(capsys, "pipe", "read", configured, "0xA1", size, "-o", out_file)
        assert (code, err) == (0, "")
        assert out.startswith("read %d bytes from pipe-out 0xA1 of SIMA000001 in " % size)
        assert out_file.read_bytes() == counter_words(0, size // 4)
        code, out, _ = run(capsys, "pipe", "read", configured, "0xA1", 8, "-o", out_file, "--json")
        report = json.loads(out)
        assert code == 0 and out_file.read_bytes() == counter_words(size // 4, 2)
        assert {k: report[k] for k in ("serial", "endpoint", "bytes", "file")} == {
            "serial": "SIMA000001", "endpoint": 0xA1, "bytes": 8, "file": str(out_file)}
        assert report["seconds"] >= 0

    @pytest.mark.parametrize("block", [[], ["--block-size", "1024"]])
    def test_write_then_read_loops_a_file_back(self, capsys, configured, tmp_path, block):
        data = os.urandom(3 * MiB + 1024)
        (tmp_path / "in.bin").write_bytes(data)
        code, out, _ = run(capsys, "pipe", "write", configured, "0x80", tmp_path / "in.bin", *block)
        assert code == 0 and out.startswith("wrote %d bytes to pipe-in 0x80 of SIMA000001" % len(data))
        code, _, _ = run(capsys, "pipe", "read", configured, "0xA0", len(data), "-o", tmp_path / "out.bin", *block)
        assert code == 0 and (tmp_path / "out.bin").read_bytes() == data

    def test_read_to_standard_output_and_write_from_standard_input(self, design):
        read = hx_process("pipe", "read", "SIMA000001", "-c", design, "0xA1", 4096, "-o", "-")
        assert (read.returncode, read.stdout, read.stderr) == (0, counter_words(0, 1024), b"")
        written = hx_process("pipe", "write", "SIMA000001", "-c", design, "0x81", "-", "--json", input=bytes(4096))
        assert written.returncode == 0 and json.loads(written.stdout)["bytes"] == 4096

    def test_a_refused_length_moves_nothing_and_keeps_the_old_file(self, capsys, configured, tmp_path):
        out_file = tmp_path / "keep.bin"
        out_file.write_bytes(b"old")
        code, _, err = run(capsys, "pipe", "read", configured, "0xA1", MiB + 2, "-o", out_file)
        assert (code, err) == (1, "hx: ReadFromPipeOut: Data alignment error (length must be a multiple of 4) [-18]\n")
        assert out_file.read_bytes() == b"old" and sorted(os.listdir(tmp_path)) == ["design.bit", "keep.bin"]
        # nothing was taken from the counter: the next read starts at 0
        assert run(capsys, "pipe", "read", configured, "0xA1", 8, "-o", out_file)[0] == 0
        assert out_file.read_bytes() == counter_words(0, 2)

    def test_output_goes_through_a_link_and_a_missing_folder_is_named(self, capsys, configured, tmp_path):
        (tmp_path / "real.bin").write_bytes(b"old")
        (tmp_path / "link.bin").symlink_to(tmp_path / "real.bin")
        assert run(capsys, "pipe", "read", configured, "0xA1", 8, "-o", tmp_path / "link.bin")[0] == 0
        assert (tmp_path / "link.bin").is_symlink() and (tmp_path / "real.bin").read_bytes() == counter_words(0, 2)
        missing = tmp_path / "no" / "x.bin"
        code, _, err = run(capsys, "pipe", "read", configured, "0xA1", 8, "-o", missing)
        assert (code, err) == (1, "hx: [Errno 2] cannot write %s: No such file or directory\n" % missing)

    def test_a_read_failing_midway_says_how_much_moved_and_writes_no_file(self, capsys, configured, tmp_path):
        (tmp_path / "one.bin").write_bytes(bytes(MiB))
        assert run(capsys, "pipe", "write", configured, "0x80", tmp_path / "one.bin")[0] == 0
        code, _, err = run(capsys, "pipe", "read", configured, "0xA0", 2 * MiB, "-o", tmp_path / "two.bin")
        assert code == 1
        assert err.splitlines() == ["hx: ReadFromPipeOut: FIFO underflow (1048576 bytes requested, 0 queued) [-16]",
                                    "hx: 1048576 of 2097152 bytes had moved when it failed"]
        assert sorted(os.listdir(tmp_path)) == ["design.bit", "one.bin"]

    def test_a_write_failing_midway_says_how_much_moved(self, capsys, configured, tmp_path):
        (tmp_path / "big.bin").write_bytes(bytes(17 * MiB))  # more than the loopback queue holds
        code, _, err = run(capsys, "pipe", "write", configured, "0x80", tmp_path / "big.bin")
        assert code == 1
        assert err.splitlines()[1] == "hx: %d of %d bytes had moved when it failed" % (16 * MiB, 17 * MiB)

    def test_a_block_size_the_pipe_refuses_moves_nothing(self, capsys, configured, tmp_path):
        code, _, err = run(capsys, "pipe", "read", configured, "0xA1", 64, "--block-size", 24, "-o", tmp_path / "x")
        assert code == 1 and err.startswith("hx: ReadFromBlockPipeOut: Invalid block size")
        assert os.listdir(tmp_path) == ["design.bit"]


# --- flash ------------------------------------------------------------------------------------
class TestFlash:
    def test_erase_write_read(self, capsys, tmp_path):
        address = 256 * 65536
        data = os.urandom(3 * 65536 + 512)
        (tmp_path / "image.bin").write_bytes(data)
        assert run(capsys, "flash", "erase", "SIMA000001", 256, 4) == (
            0, "erased 4 sectors from sector 256 of SIMA000001\n", "")
        assert run(capsys, "flash", "write", "SIMA000001", hex(address), tmp_path / "image.bin") == (
            0, "wrote %d bytes of flash at 0x01000000 of SIMA000001\n" % len(data), "")
        code, out, _ = run(capsys, "flash", "read", "SIMA000001", address, len(data) + 256, "-o", tmp_path / "back.bin")
        assert code == 0 and out == "read %d bytes of flash at 0x01000000 of SIMA000001 into %s\n" % (
            len(data) + 256, tmp_path / "back.bin")
        assert (tmp_path / "back.bin").read_bytes() == data + b"\xff" * 256

    def test_json_reports(self, capsys, tmp_path):
        (tmp_path / "page.bin").write_bytes(bytes(256))
        code, out, _ = run(capsys, "flash", "erase", "SIMB000002", 32, "--json")
        assert code == 0 and json.loads(out) == {"serial": "SIMB000002", "sector": 32, "count": 1}
        code, out, _ = run(capsys, "flash", "write", "SIMB000002", 32 * 65536, tmp_path / "page.bin", "--json")
        assert code == 0 and json.loads(out) == {"serial": "SIMB000002", "address": 32 * 65536, "bytes": 256}
        code, out, _ = run(capsys, "flash", "--json", "read", "SIMB000002", 32 * 65536, 512, "-o", tmp_path / "b")
        assert code == 0 and json.loads(out) == {"serial": "SIMB000002", "address": 32 * 65536, "bytes": 512,
                                                 "file": str(tmp_path / "b")}
        assert (tmp_path / "b").read_bytes() == bytes(256) + b"\xff" * 256

    def test_a_write_off_the_page_boundary_is_refused(self, capsys, tmp_path):
        (tmp_path / "page.bin").write_bytes(bytes(256))
        code, _, err = run(capsys, "flash", "write", "SIMA000001", 256 * 65536 + 1, tmp_path / "page.bin")
        assert code == 1 and err.startswith("hx: FlashWrite: Invalid parameter")

    def test_read_to_standard_output(self):
        done = hx_process("flash", "read", "SIMA000001", 256 * 65536, 64, "-o", "-")
        assert (done.returncode, done.stdout, done.stderr) == (0, b"\xff" * 64, b"")


# --- sensors ----------------------------------------------------------------------------------
class TestSensors:
    def test_a_table_of_the_readings(self, capsys):
        code, out, _ = run(capsys, "sensors", "SIMA000001")
        lines = out.splitlines()
        assert code == 0 and lines[0].split() == ["name", "type", "value", "min", "max"]
        assert [line.split()[:3] for line in lines[1:]] == [
            ["VCCINT", "VOLTAGE", "1"], ["VCCO", "VOLTAGE", "3.3"], ["FPGA", "TEMPERATURE", "42.5"],
            ["FAN", "FAN_RPM", "3000"]]

    def test_json_readings(self, capsys):
        code, out, _ = run(capsys, "sensors", "--json")
        readings = json.loads(out)
        assert code == 0 and list(readings) == ["VCCINT", "VCCO", "FPGA", "FAN"]
        assert readings["FPGA"]["type"] == "TEMPERATURE" and readings["FPGA"]["value"] == 42.5
        assert readings["FPGA"]["min"] <= readings["FPGA"]["value"] <= readings["FPGA"]["max"]

    def test_a_board_without_sensors(self, capsys):
        assert run(capsys, "sensors", "SIMB000002") == (0, "SIMB000002 has no sensors\n", "")
        assert run(capsys, "sensors", "SIMB000002", "--json") == (0, "{}\n", "")

    def test_watch_reads_again_at_each_interval(self, capsys):
        code, out, _ = run(capsys, "sensors", "--watch", "--count", 3, "--interval", 0.01, "--json")
        lines = out.splitlines()
        assert code == 0 and len(lines) == 3 and all(json.loads(line)["FAN"]["value"] == 3000 for line in lines)
        code, out, _ = run(capsys, "sensors", "--watch", "--count", 2, "--interval", 0.01)
        tables = out.split("\n\n")
        assert code == 0 and len(tables) == 2 and tables[0] == tables[1].rstrip("\n")

    def test_watch_on_a_terminal_draws_over_the_table(self):
        output = on_terminal("sensors", "--watch", "--count", 2, "--interval", 0.01)
        assert output.count("VCCINT") == 2 and "\x1b[5F\x1b[J" in output


# --- settings ---------------------------------------------------------------------------------
class TestSettings:
    def test_set_get_list_delete(self, capsys):
        assert run(capsys, "settings", "SIMA000001") == (0, "", "")
        assert run(capsys, "settings", "SIMA000001", "set", "name", "left") == (0, "name = left\n", "")
        assert run(capsys, "settings", "SIMA000001", "set", "--int", "gain", "0x10") == (0, "gain = 16\n", "")
        # saved to the board: a new device object reads them
        with hx.open("SIMA000001") as board:
            assert dict(board.settings) == {"gain": 16, "name": "left"}
        assert run(capsys, "settings", "SIMA000001", "get", "gain") == (0, "16\n", "")
        code, out, _ = run(capsys, "settings", "SIMA000001", "list")
        assert code == 0 and [line.split() for line in out.splitlines()] == [["gain", "16"], ["name", "left"]]
        assert run(capsys, "settings", "SIMA000001", "delete", "gain") == (0, "deleted gain\n", "")
        with hx.open("SIMA000001") as board:
            assert dict(board.settings) == {"name": "left"}

    def test_json_keeps_the_kind_of_each_value(self, capsys):
        code, out, _ = run(capsys, "settings", "SIMB000002", "set", "--int", "gain", "7", "--json")
        assert code == 0 and json.loads(out) == {"gain": 7}
        run(capsys, "settings", "SIMB000002", "set", "count", "7")
        assert json.loads(run(capsys, "settings", "SIMB000002", "--json")[1]) == {"count": "7", "gain": 7}
        assert json.loads(run(capsys, "settings", "SIMB000002", "get", "gain", "--json")[1]) == 7
        assert json.loads(run(capsys, "settings", "SIMB000002", "delete", "count", "--json")[1]) == {"deleted": "count"}

    def test_a_value_the_library_refuses(self, capsys):
        code, _, err = run(capsys, "settings", "SIMA000001", "set", "name", "x" * 300)
        assert code == 1 and "setting 'name' refused" in err


# --- monitor ----------------------------------------------------------------------------------
class TestMonitor:
    @pytest.fixture
    def plug_later(self, sim):
        """Starts a thread that makes the changes once the command watches."""
        def start(*changes):
            def plug():
                deadline = time.monotonic() + 30
                while sim.call_count("hxDrovelManager_StartMonitoringWithCBInfo") == 0 and time.monotonic() < deadline:
                    time.sleep(0.005)
                for serial, connected in changes:
                    hx.emulate_connection(serial, connected)
                    time.sleep(0.01)

            thread = threading.Thread(target=plug)
            thread.start()
            return thread

        return start

    def test_events_as_they_happen_up_to_a_count(self, capsys, plug_later):
        thread = plug_later(("SIMW000001", True), ("SIMW000002", True), ("SIMW000001", False))
        code, out, err = run(capsys, "monitor", "--realm", "test", "--count", 3, "--timeout", 30)
        thread.join()
        assert (code, err) == (0, "")
        assert out.splitlines() == ["connected SIMW000001", "connected SIMW000002", "removed   SIMW000001"]

    def test_json_lines(self, capsys, plug_later):
        thread = plug_later(("SIMW000001", True), ("SIMW000001", False))
        code, out, _ = run(capsys, "monitor", "--json", "--count", 2, "--timeout", 30)
        thread.join()
        assert code == 0 and [json.loads(line) for line in out.splitlines()] == [
            {"serial": "SIMW000001", "connected": True}, {"serial": "SIMW000001", "connected": False}]

    def test_watch_is_the_same_and_a_timeout_ends_it(self, capsys, plug_later):
        thread = plug_later(("SIMW000001", True))
        started = time.monotonic()
        code, out, _ = run(capsys, "watch", "--realm", "test", "--timeout", 0.3)
        thread.join()
        assert (code, out) == (0, "connected SIMW000001\n")
        assert time.monotonic() - started >= 0.3
        assert run(capsys, "monitor", "--count", 0) == (0, "", "")


# --- lua --------------------------------------------------------------------------------------
class TestLua:
    def test_calls_a_function_and_prints_its_results(self, capsys, script):
        assert run(capsys, "lua", "SIMA000001", script, "add", 2, 3) == (0, "5\nsum\ntrue\n", "")

    def test_json_results_keep_their_kinds(self, capsys, script):
        code, out, _ = run(capsys, "lua", "SIMA000001", script, "echo", "hex:00ff", "str:5", "bool:false", -7, "x",
                           "--json")
        assert code == 0 and json.loads(out) == [{"bytes": "00ff"}, "5", False, -7, "x"]

    def test_the_script_reaches_the_board(self, capsys, script, design):
        assert run(capsys, "lua", "SIMA000001", "-c", design, script, "wire", 0x1234) == (0, "4660\n", "")

    def test_loading_alone_prints_nothing(self, capsys, script):
        assert run(capsys, "lua", "SIMA000001", script) == (0, "", "")

    def test_a_script_from_standard_input(self):
        done = hx_process("lua", "SIMA000001", "-", "twice", 21, input=b"function twice(n) return 2 * n end")
        assert (done.returncode, done.stdout, done.stderr) == (0, b"42\n", b"")

    @pytest.mark.parametrize("argv, message", [
        (["nosuch"], "hx: RunScriptFunction: no script function 'nosuch' [-1]\n"),
        (["fail"], "deliberately"),
    ])
    def test_script_failures_exit_1(self, capsys, script, argv, message):
        code, out, err = run(capsys, "lua", "SIMA000001", script, *argv)
        assert code == 1 and out == "" and message in err and err.startswith("hx: ")

    def test_a_script_that_does_not_load(self, capsys, tmp_path):
        (tmp_path / "bad.lua").write_text("function (")
        code, _, err = run(capsys, "lua", "SIMA000001", tmp_path / "bad.lua")
        assert code == 1 and err.startswith("hx: LoadFile: ")


# --- terminals, pipes, Ctrl-C --------------------------------------------------------------------
def on_terminal(*argv):
    """The output of ``python -m hx argv`` run on a terminal (stdout and stderr a pseudo-terminal
    of 100 columns)."""
    import fcntl
    import termios

    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 100, 0, 0))
    process = subprocess.Popen([sys.executable, "-m", "hx"] + [str(a) for a in argv], stdin=subprocess.DEVNULL,
                               stdout=slave, stderr=slave)
    os.close(slave)
    chunks = []
    deadline = time.monotonic() + 120
    try:
        while select.select([master], [], [], max(0, deadline - time.monotonic()))[0]:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the terminal closed
                break
            if not chunk:
                break
            chunks.append(chunk)
    finally:
        os.close(master)
        if process.poll() is None and time.monotonic() >= deadline:
            process.kill()
    assert process.wait(timeout=120) == 0
    return b"".join(chunks).decode("utf-8", "replace")


@pytest.mark.parametrize("argv, label", [
    (["pipe", "read", "SIMA000001", "-c", "{design}", "0xA1", 64 * MiB, "-o", "{tmp}/out.bin"], "pipe-out 0xA1"),
    (["pipe", "write", "SIMA000001", "-c", "{design}", "0x81", "{tmp}/data.bin"], "pipe-in 0x81"),
    (["flash", "read", "SIMA000001", 256 * 65536, 4 * 65536, "-o", "{tmp}/out.bin"], "flash read"),
    (["flash", "write", "SIMA000001", 256 * 65536, "{tmp}/data.bin"], "flash write"),
    (["flash", "erase", "SIMA000001", 256, 4], "flash erase"),
])
def test_long_work_shows_a_bar_on_a_terminal_only(tmp_path, design, argv, label):
    (tmp_path / "data.bin").write_bytes(bytes(4 * 65536))
    argv = [str(a).format(design=design, tmp=tmp_path) for a in argv]
    shown = on_terminal(*argv)
    assert label + ":" in shown and "%|" in shown
    piped = hx_process(*argv)
    assert piped.returncode == 0 and piped.stderr == b"" and b"%|" not in piped.stdout


@pytest.mark.parametrize("argv", [
    ["demo"],
    ["pipe", "read", "SIMA000001", "-c", "{design}", "0xA1", 256 * MiB, "-o", "-"],
    ["flash", "read", "SIMA000001", 256 * 65536, 256 * 65536, "-o", "-"],
    ["sensors", "--watch", "--interval", "0.01"],
])
def test_a_closed_pipe_ends_the_command_quietly(design, argv):
    argv = [str(a).format(design=design) for a in argv]
    process = subprocess.Popen([sys.executable, "-m", "hx"] + argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert process.stdout.read(10)
    process.stdout.close()  # as `| head -c 10` does
    assert process.wait(timeout=120) == 0
    assert process.stderr.read() == b""
    process.stderr.close()


def test_monitor_into_a_pipe_that_closes_after_a_line():
    command = "set -o pipefail; %s -c %s | head -1" % (shlex.quote(sys.executable),
                                                      shlex.quote(with_events("main(['monitor'])")))
    done = subprocess.run(command, shell=True, capture_output=True, timeout=60, executable="/bin/bash")
    assert (done.returncode, done.stderr) == (0, b"")
    assert re.fullmatch(rb"connected SIMW\d{6}\n", done.stdout)


@pytest.mark.parametrize("program", [
    with_events("main(['monitor'])"),
    "import sys; from hx.__main__ import main; sys.exit(main(['sensors', '--watch', '--interval', '0.05']))",
])
def test_ctrl_c_ends_a_watching_command_without_a_traceback(program):
    process = subprocess.Popen([sys.executable, "-c", program], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               preexec_fn=interruptible)
    assert process.stdout.readline()  # it runs
    process.send_signal(signal.SIGINT)
    _, err = process.communicate(timeout=30)
    assert (process.returncode, err) == (130, b"")


def test_the_demo_gives_one_rate_per_transfer_and_says_what_it_measures():
    done = hx_process("demo")
    assert done.returncode == 0 and done.stderr == b""
    lines = done.stdout.decode().splitlines()
    transfers = [line for line in lines if line.startswith(("read 64 MiB", "looped 16 MiB"))]
    assert len(transfers) == 2
    for line in transfers:
        assert line.count("/s") == 1 and "MiB/s in the transfer calls" in line
        assert re.search(r"MiB/s in the transfer calls \([\d.]+ ms of them, in a loop of [\d.]+ ms with the checks "
                         r"and the bar\)", line)


def test_the_console_script_is_the_same_command_line():
    script = os.path.join(sysconfig.get_path("scripts"), "hx")
    done = subprocess.run([script, "--version"], capture_output=True, timeout=60)
    assert (done.returncode, done.stdout) == (0, ("hx %s, library %s\n" % (
        hx.__version__, hx.GetAPIVersionString())).encode())
