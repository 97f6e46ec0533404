"""The command line ``hx``, built on the PEP 8 face: every command, its exit codes and its JSON."""

import datetime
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
from hx.__main__ import build_parser
from hx.cli.io import pieces
from hx.cli.lua import script_argument
from cli_support import MiB, configured, counter_words, design, hx_process, run  # noqa: F401 (fixtures)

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


# --- the parser, --version, usage errors ------------------------------------------------------
class TestParser:
    def test_version_names_the_package_and_the_library(self, capsys):
        code, out, _ = run(capsys, "--version")
        assert (code, out) == (0, "hx %s, library %s\n" % (hx.__version__, hx.GetAPIVersionString()))

    def test_help_lists_every_command(self, capsys):
        code, out, _ = run(capsys, "--help")
        assert code == 0
        for name in ("list", "info", "configure", "wires", "triggers", "pipe", "registers", "i2c", "flash", "clock",
                     "sensors", "settings", "monitor", "lua", "doctor", "completion", "demo"):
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
        (["monitor", "--timeout", "-1"], "seconds are from 0 to 1e+09: '-1'"),
        (["sensors", "--watch", "--interval", "nan"], "seconds are from 0 to 1e+09: 'nan'"),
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

    @pytest.mark.parametrize("before, after", [
        (["--json", "list"], ["list", "--json"]),
        (["--json", "settings", "SIMA000001", "list"], ["settings", "SIMA000001", "list", "--json"]),
        (["--json", "sensors"], ["sensors", "--json"]),
    ])
    def test_json_goes_before_or_after_the_command(self, capsys, before, after):
        first, second = run(capsys, *before), run(capsys, *after)
        assert first == second and first[0] == 0
        json.loads(first[1])

    @pytest.mark.parametrize("realm", ["local", "LOCAL", "Test", ""])
    def test_realms_are_named_in_any_case(self, capsys, realm):
        code, out, _ = run(capsys, "list", "--realm", realm)
        assert code == 0 and [line.split()[0] for line in out.splitlines()] == ["SIMA000001", "SIMB000002"]

    @pytest.mark.parametrize("argv", [["doctor", "--realm", "{}"], ["flash", "read", "--realm", "{}", "S", "0", "4",
                                                                     "-o", "-"]])
    @pytest.mark.parametrize("realm", ["locals", "nowhere://x"])
    def test_an_unknown_realm_is_a_usage_error_of_every_command(self, capsys, argv, realm):
        code, out, err = run(capsys, *[a.format(realm) for a in argv])
        assert (code, out) == (2, "")
        assert "argument --realm: unknown realm '%s' (the realms are local, test" % realm in err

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
    (["flash", "erase", "SIMA000001", "0"], "hx: sector 0 of SIMA000001 lies outside its user sectors (256 to 511)"),
    (["flash", "read", "SIMA000001", "0", "16", "-o", "-"],
     "hx: flash bytes 0x00000000 to 0x0000000F of SIMA000001 lie outside its user flash (0x01000000 to 0x01FFFFFF)"),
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
        assert err == ("hx: ReadFromPipeOut: FIFO underflow (1048576 bytes requested, 0 queued) [-16]; "
                       "1048576 of 2097152 bytes had moved when it failed\n")
        assert sorted(os.listdir(tmp_path)) == ["design.bit", "one.bin"]

    def test_a_write_failing_midway_says_how_much_moved(self, capsys, configured, tmp_path):
        (tmp_path / "big.bin").write_bytes(bytes(17 * MiB))  # more than the loopback queue holds
        code, _, err = run(capsys, "pipe", "write", configured, "0x80", tmp_path / "big.bin")
        assert code == 1
        assert err.endswith("; %d of %d bytes had moved when it failed\n" % (16 * MiB, 17 * MiB))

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
        assert code == 0 and json.loads(out) == {"serial": "SIMB000002", "address": 32 * 65536, "bytes": 256,
                                                 "verified": False}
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


    def test_write_verify_reads_each_piece_back(self, capsys, tmp_path):
        address = 256 * 65536
        (tmp_path / "zeros.bin").write_bytes(bytes(512))
        (tmp_path / "ones.bin").write_bytes(b"\xff" * 256 + b"\x0f" * 256)
        run(capsys, "flash", "erase", "SIMA000001", 256)
        assert run(capsys, "flash", "write", "SIMA000001", address, tmp_path / "zeros.bin", "--verify") == (
            0, "wrote 512 bytes of flash at 0x01000000 of SIMA000001, verified\n", "")
        # written over without an erase, NOR flash keeps the zero bits: the read-back differs
        code, out, err = run(capsys, "flash", "write", "SIMA000001", address, tmp_path / "ones.bin", "--verify")
        assert (code, out) == (1, "")
        assert err == ("hx: flash verify failed at 0x01000000: wrote 0xFF, read back 0x00 (0 bytes had been written "
                       "and verified before it)\n")

    def test_update_erases_writes_and_verifies(self, capsys, tmp_path):
        data = os.urandom(2 * 65536 + 512)
        (tmp_path / "image.bin").write_bytes(data)
        (tmp_path / "dirt.bin").write_bytes(bytes(4 * 65536))
        run(capsys, "flash", "erase", "SIMA000001", 256, 4)
        run(capsys, "flash", "write", "SIMA000001", 256 * 65536, tmp_path / "dirt.bin")
        code, out, _ = run(capsys, "flash", "update", "SIMA000001", tmp_path / "image.bin")  # the first user sector
        assert (code, out) == (0, "updated %d bytes of flash at 0x01000000 of SIMA000001: 3 sectors erased, written "
                                  "and verified\n" % len(data))
        with hx.open("SIMA000001") as board:
            assert board.flash_read(256 * 65536, 4 * 65536) == data + b"\xff" * (65536 - 512) + bytes(65536)
        code, out, _ = run(capsys, "flash", "update", "SIMB000002", hex(40 * 65536), tmp_path / "image.bin", "--json")
        assert code == 0 and json.loads(out) == {"serial": "SIMB000002", "address": 40 * 65536, "bytes": len(data),
                                                 "sectors": 3, "verified": True}

    def test_update_from_standard_input(self):
        data = os.urandom(65536 + 256)
        done = hx_process("flash", "update", "SIMA000001", "-", "--json", input=data)
        assert (done.returncode, done.stderr) == (0, b"")
        assert json.loads(done.stdout) == {"serial": "SIMA000001", "address": 256 * 65536, "bytes": len(data),
                                           "sectors": 2, "verified": True}
        # the flash is the board's memory: another command reads it back
        back = hx_process("flash", "read", "SIMA000001", 256 * 65536, len(data) + 16, "-o", "-")
        assert (back.returncode, back.stdout) == (0, data + b"\xff" * 16)

    def test_update_of_a_length_that_is_not_whole_pages_erases_nothing(self, capsys, tmp_path):
        (tmp_path / "odd.bin").write_bytes(bytes(65536 + 10))
        (tmp_path / "page.bin").write_bytes(bytes(256))
        run(capsys, "flash", "write", "SIMA000001", 256 * 65536, tmp_path / "page.bin")
        code, out, err = run(capsys, "flash", "update", "SIMA000001", tmp_path / "odd.bin")
        assert (code, out) == (1, "")
        assert err == "hx: flash is written in whole pages of 256 bytes: %s ends 10 bytes past one, and nothing " \
                      "more was erased\n" % (tmp_path / "odd.bin")
        with hx.open("SIMA000001") as board:
            assert board.flash_read(256 * 65536, 256) == bytes(256)

    def test_update_of_a_stream_stops_before_the_sector_it_cannot_fill_with_pages(self):
        done = hx_process("flash", "update", "SIMA000001", "-", input=bytes(2 * 65536 + 10))
        assert (done.returncode, done.stdout) == (1, b"")
        assert done.stderr == b"hx: flash is written in whole pages of 256 bytes: standard input ends 10 bytes past " \
                              b"one, and nothing more was erased; 131072 bytes had moved when it failed\n"

    @pytest.mark.parametrize("argv", [["read", "SIMA000001", "0x01000000", "16", "-o", "-"],
                                      ["update", "SIMA000001", "/dev/null"], ["erase", "SIMA000001", "256"]])
    def test_a_board_whose_description_has_no_user_flash(self, capsys, sim, argv):
        sim.override("hxDrovel_GetDeviceInfoWithSize", 0)  # succeeds, describing nothing
        assert run(capsys, "flash", *argv) == (1, "", "hx: SIMA000001 has no user flash\n")

    def test_update_refuses_an_address_inside_a_sector(self, capsys, tmp_path):
        (tmp_path / "page.bin").write_bytes(bytes(256))
        code, _, err = run(capsys, "flash", "update", "SIMA000001", 256 * 65536 + 256, tmp_path / "page.bin")
        assert code == 2 and "ADDRESS 0x01000100 is not the first byte of a sector (sectors are 65536 bytes)" in err

    @pytest.mark.parametrize("action", ["write", "update"])
    def test_a_file_larger_than_the_user_flash_changes_nothing(self, capsys, tmp_path, action):
        (tmp_path / "big.bin").write_bytes(bytes(256 * 65536 + 256))
        code, _, err = run(capsys, "flash", action, "SIMA000001", 256 * 65536, tmp_path / "big.bin")
        assert code == 1 and err == ("hx: flash bytes 0x01000000 to 0x020000FF of SIMA000001 lie outside its user flash "
                                     "(0x01000000 to 0x01FFFFFF)\n")
        with hx.open("SIMA000001") as board:
            assert board.flash_read(256 * 65536, 65536) == b"\xff" * 65536

    @pytest.mark.parametrize("address, size, inside", [
        (0x01000000, 16, True), (0x00FFFFFF, 16, False), (0x01FFFFF0, 16, True), (0x01FFFFF0, 17, False),
        (0x01000000, 0x01000000, True), (0x01000000, 0x01000001, False),
    ])
    def test_reads_inside_the_user_flash_only(self, capsys, tmp_path, address, size, inside):
        code, _, err = run(capsys, "flash", "read", "SIMA000001", address, size, "-o", tmp_path / "out.bin")
        assert (code == 0) is inside and (inside or "lie outside its user flash (0x01000000 to 0x01FFFFFF)" in err)
        assert (tmp_path / "out.bin").exists() is inside

    @pytest.mark.parametrize("sector, count, inside", [(256, 1, True), (255, 1, False), (511, 1, True), (511, 2, False),
                                                      (256, 256, True), (256, 257, False)])
    def test_erases_inside_the_user_sectors_only_and_then_nothing(self, capsys, tmp_path, sector, count, inside):
        (tmp_path / "page.bin").write_bytes(bytes(256))
        run(capsys, "flash", "write", "SIMA000001", 511 * 65536, tmp_path / "page.bin")
        code, _, err = run(capsys, "flash", "erase", "SIMA000001", sector, count)
        assert (code == 0) is inside and (inside or "outside its user sectors (256 to 511)" in err)
        with hx.open("SIMA000001") as board:
            assert board.flash_read(511 * 65536, 256) == (b"\xff" * 256 if inside and sector + count > 511 else bytes(256))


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

    def test_watch_reads_again_at_each_interval_and_json_lines_carry_the_time(self, capsys):
        before = datetime.datetime.now(datetime.timezone.utc)
        code, out, _ = run(capsys, "sensors", "--watch", "--count", 3, "--interval", 0.01, "--json")
        after = datetime.datetime.now(datetime.timezone.utc)
        lines = [json.loads(line) for line in out.splitlines()]
        assert code == 0 and len(lines) == 3
        assert all(set(line) == {"time", "sensors"} and line["sensors"]["FAN"]["value"] == 3000 for line in lines)
        times = [datetime.datetime.fromisoformat(line["time"]) for line in lines]
        assert all(t.utcoffset() == datetime.timedelta(0) for t in times)
        assert before <= times[0] and times[-1] <= after
        assert all(later - earlier >= datetime.timedelta(seconds=0.01) for earlier, later in zip(times, times[1:]))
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
        run(capsys, "settings", "SIMB000002", "set", "--string", "count", "7")
        assert json.loads(run(capsys, "settings", "SIMB000002", "--json")[1]) == {"count": "7", "gain": 7}
        assert json.loads(run(capsys, "settings", "SIMB000002", "get", "gain", "--json")[1]) == 7
        assert json.loads(run(capsys, "settings", "SIMB000002", "delete", "count", "--json")[1]) == {"deleted": "count"}

    def test_settings_last_between_commands(self):
        assert hx_process("settings", "SIMB000002", "set", "lab.owner", "alice").stdout == b"lab.owner = alice\n"
        assert hx_process("settings", "SIMB000002", "set", "lab.bench", "0x10").returncode == 0
        listed = hx_process("settings", "SIMB000002", "list", "--json")
        assert json.loads(listed.stdout) == {"lab.bench": 16, "lab.owner": "alice"}
        assert hx_process("settings", "SIMB000002", "delete", "lab.owner").returncode == 0
        assert json.loads(hx_process("--json", "settings", "SIMB000002").stdout) == {"lab.bench": 16}

    def test_a_value_the_library_refuses(self, capsys):
        code, _, err = run(capsys, "settings", "SIMA000001", "set", "name", "x" * 300)
        assert code == 1 and "setting 'name' refused" in err


class TestSettingValues:
    @pytest.mark.parametrize("argv, stored", [
        (["10"], 10), (["0x10"], 16), (["0b101"], 5), (["0"], 0), (["4294967295"], 4294967295),
        (["--string", "10"], "10"), (["--string", "0x10"], "0x10"), (["--int", "0o17"], 15),
        (["007"], "007"), (["1_000"], "1_000"), (["1e3"], "1e3"), (["ten"], "ten"), ([""], ""), ([" 10"], " 10"),
    ])
    def test_set_stores_an_integer_when_written_as_one_unless_string(self, capsys, argv, stored):
        *options, value = argv
        code, out, _ = run(capsys, "settings", "SIMA000001", "set", *options, "gain", value, "--json")
        assert code == 0 and json.loads(out) == {"gain": stored}
        with hx.open("SIMA000001") as board:
            assert board.settings["gain"] == stored and type(board.settings["gain"]) is type(stored)

    @pytest.mark.parametrize("value", ["4294967296", "-1", "-5"])
    def test_an_integer_a_setting_cannot_hold_is_a_usage_error(self, capsys, value):
        code, out, err = run(capsys, "settings", "SIMA000001", "set", "gain", value)
        assert (code, out) == (2, "") and "outside the integers a setting holds (0 to 4294967295); --string" in err
        assert run(capsys, "settings", "SIMA000001", "set", "--string", "gain", value) == (
            0, "gain = %s\n" % value, "")

    def test_string_and_int_exclude_each_other(self, capsys):
        code, _, err = run(capsys, "settings", "SIMA000001", "set", "--string", "--int", "gain", "1")
        assert code == 2 and "not allowed with argument" in err


class TestTriggers:
    def test_an_activated_bit_is_latched_once(self, capsys, configured):
        assert run(capsys, "triggers", configured, "activate", "0x41", 5) == (0, "trigger-in 0x41 bit 5 activated\n", "")
        assert run(capsys, "triggers", configured, "activate", "0x41", 0, "--json")[1] == \
            json.dumps({"endpoint": 0x41, "bit": 0}, indent=2) + "\n"
        assert run(capsys, "triggers", configured, "get", "0x61") == (0, "0x00000021\n", "")
        assert run(capsys, "triggers", configured, "get", "0x61") == (0, "0x00000000\n", "")  # latching cleared it

    @pytest.mark.parametrize("mask, answer", [(0x20, "yes"), (0x10, "no")])
    def test_check_looks_at_the_bits_of_a_mask(self, capsys, configured, mask, answer):
        run(capsys, "triggers", configured, "activate", "0x40", 5)
        code, out, _ = run(capsys, "triggers", configured, "check", "0x60", mask, "--json")
        assert code == 0 and json.loads(out) == {"endpoint": 0x60, "mask": mask, "triggered": answer == "yes"}
        run(capsys, "triggers", configured, "activate", "0x40", 5)
        assert run(capsys, "triggers", configured, "check", "0x60", mask) == (0, answer + "\n", "")

    @pytest.mark.parametrize("argv, message", [
        (["get", "0x5F"], "hx: GetTriggerOutVector: trigger-out endpoints are 0x60 to 0x7F, not 0x5f [-9]"),
        (["get", "0x80"], "hx: GetTriggerOutVector: trigger-out endpoints are 0x60 to 0x7F, not 0x80 [-9]"),
        (["check", "0x80", "1"], "hx: IsTriggered: trigger-out endpoints are 0x60 to 0x7F, not 0x80 [-9]"),
    ])
    def test_endpoints_outside_the_trigger_outs_are_refused(self, capsys, configured, argv, message):
        assert run(capsys, "triggers", configured, *argv) == (1, "", message + "\n")

    def test_the_last_trigger_out_is_one_of_them(self, capsys, configured):
        run(capsys, "triggers", configured, "activate", "0x5F", 31)
        assert run(capsys, "triggers", configured, "get", "0x7F") == (0, "0x80000000\n", "")


class TestRegisters:
    def test_write_then_read_in_batches(self, capsys, configured):
        assert run(capsys, "registers", configured, "write", "0x100", "0xCAFE", "0x3FF", "7") == (
            0, "wrote 2 registers of SIMA000001\n", "")
        assert run(capsys, "registers", configured, "read", "0x3FF", "0x100", "0x101") == (
            0, "0x00000007\n0x0000CAFE\n0x00000000\n", "")
        code, out, _ = run(capsys, "registers", configured, "read", "0x100", "--json")
        assert code == 0 and json.loads(out) == [{"address": 0x100, "value": 0xCAFE}]

    def test_a_batch_file_reads_and_writes_in_its_order(self, capsys, configured, tmp_path):
        (tmp_path / "batch.txt").write_text("# set up\n0x10 0x11\n0x20 0xFFFFFFFF  # the largest value\n\n"
                                            "0x10\n0x20\n0x10 5\n0x10\n")
        assert run(capsys, "registers", configured, "batch", tmp_path / "batch.txt") == (
            0, "0x00000011\n0xFFFFFFFF\n0x00000005\n", "")
        code, out, _ = run(capsys, "registers", configured, "--json", "batch", tmp_path / "batch.txt")
        assert code == 0 and json.loads(out) == [{"address": 0x10, "value": 0x11}, {"address": 0x20, "value": 0xFFFFFFFF},
                                                 {"address": 0x10, "value": 5}]

    @pytest.mark.parametrize("text, message", [
        ("0x10 1\n0x20 0x100000000\n", "batch.txt:2: a 32-bit value is at most 4294967295, not '0x100000000'"),
        ("0x10 1\n\nzz\n", "batch.txt:3: not an integer: 'zz'"),
        ("0x10 1 2\n", "batch.txt:1: a line holds an address and, to write, a value: '0x10 1 2'"),
    ])
    def test_a_wrong_line_sends_nothing(self, capsys, configured, tmp_path, text, message):
        (tmp_path / "batch.txt").write_text(text)
        code, out, err = run(capsys, "registers", configured, "batch", tmp_path / "batch.txt")
        assert (code, out) == (1, "") and err == "hx: %s\n" % message.replace("batch.txt", str(tmp_path / "batch.txt"))
        assert run(capsys, "registers", configured, "read", "0x10")[1] == "0x00000000\n"

    def test_a_batch_from_standard_input(self, design):
        done = hx_process("registers", "SIMA000001", "-c", design, "batch", "-", input=b"0x1 2\n0x1\n")
        assert (done.returncode, done.stdout, done.stderr) == (0, b"0x00000002\n", b"")

    @pytest.mark.parametrize("argv, code, says", [
        (["write", "0x10"], 2, "ADDRESS VALUE pairs: 1 numbers given"),
        (["write", "0x10", "0x100000000"], 2, "a 32-bit value is at most 4294967295, not '0x100000000'"),
        (["read", "0x400"], 1, "hx: ReadRegisters: Failed"),
    ])
    def test_refusals(self, capsys, configured, argv, code, says):
        done, out, err = run(capsys, "registers", configured, *argv)
        assert (done, out) == (code, "") and says in err


class TestI2C:
    def test_write_then_read_the_eeprom(self, capsys):
        assert run(capsys, "i2c", "SIMA000001", "write", "0x50", "10", "aa bb", "CC") == (
            0, "wrote 4 bytes to I2C device 0x50\n", "")
        run(capsys, "i2c", "SIMA000001", "write", "0x50", "10")  # the offset the read starts from
        assert run(capsys, "i2c", "SIMA000001", "read", "0x50", 3) == (0, "aabbcc\n", "")
        run(capsys, "i2c", "SIMA000001", "write", "0x50", "11")
        code, out, _ = run(capsys, "i2c", "SIMA000001", "read", "0x50", 2, "--json")
        assert code == 0 and json.loads(out) == {"address": 0x50, "data": "bbcc"}

    @pytest.mark.parametrize("argv, code, says", [
        (["read", "0x51", "1"], 1, "hx: ReadI2C: I2C nack (no device at that address) [-13]"),
        (["read", "0x80", "1"], 2, "a 7-bit address is at most 127, not '0x80'"),
        (["read", "0x50", "65537"], 2, "a count of bytes is at most 65536, not '65537'"),
        (["write", "0x50", "zz"], 2, "not bytes in hex: 'zz'"),
    ])
    def test_refusals(self, capsys, argv, code, says):
        done, out, err = run(capsys, "i2c", "SIMA000001", *argv)
        assert (done, out) == (code, "") and says in err

    def test_the_largest_read_and_address_are_taken(self, capsys):
        code, out, _ = run(capsys, "i2c", "SIMA000001", "read", "0x50", 65536)
        assert code == 0 and len(out) == 2 * 65536 + 1
        code, _, err = run(capsys, "i2c", "SIMA000001", "read", "0x7F", 1)
        assert code == 1 and err.startswith("hx: ReadI2C: I2C nack")


class TestClock:
    def test_show_prints_the_chip_as_the_board_runs_it(self, capsys):
        with hx.open("SIMA000001") as board:
            chip = board.read_clock()
        code, out, _ = run(capsys, "clock", "SIMA000001", "show")
        lines = out.splitlines()
        assert code == 0 and lines[0] == "SIMA000001 22393, reference 48 MHz"
        assert lines[1] == "  pll0  P=%d Q=%d, off, %g MHz" % (chip.plls[0].p, chip.plls[0].q, chip.plls[0].frequency)
        assert lines[4:] == ["  out%d  %s / 1, off, 48 MHz" % (n, hx.ClockSource22393.REF.name) for n in range(6)]

    def test_set_programs_the_chip_and_shows_the_result(self, capsys):
        code, out, err = run(capsys, "clock", "SIMA000001", "set", "pll0=50/12", "OUT0=pll0_0/4,on", "out1=off",
                             "--json")
        assert (code, err) == (0, "")
        shown = json.loads(out)
        assert shown["plls"][0] == {"p": 50, "q": 12, "enabled": True, "frequency": 200.0}
        assert shown["outputs"][0] == {"source": hx.ClockSource22393.PLL0_0.name, "divider": 4, "enabled": True,
                                       "frequency": 50.0}
        with hx.open("SIMA000001") as board:
            output = board.read_clock().outputs[0]
            assert (output.source, output.divider, output.enabled, output.frequency) == (
                hx.ClockSource22393.PLL0_0, 4, True, 50.0)

    def test_a_22150_has_a_vco_and_dividers(self, capsys):
        code, out, _ = run(capsys, "clock", "SIMB000002", "set", "vco=100/12", "div1=vco/4", "out2=Div1ByN,on")
        assert code == 0 and out.splitlines()[1:4] == ["  vco   P=100 Q=12, 400 MHz", "  div1  VCO / 4",
                                                       "  div2  VCO / 8"]
        assert out.splitlines()[6] == "  out2  %s, on, 100 MHz" % hx.ClockSource22150.Div1ByN.name

    def test_the_eeprom_copy_is_apart_until_loaded(self, capsys):
        assert run(capsys, "clock", "SIMA000001", "set", "--eeprom", "pll1=60/12")[0] == 0
        assert "pll1  P=60 Q=12, on, 240 MHz" not in run(capsys, "clock", "SIMA000001", "show")[1]
        assert "pll1  P=60 Q=12, on, 240 MHz" in run(capsys, "clock", "SIMA000001", "show", "--eeprom")[1]
        code, out, _ = run(capsys, "clock", "SIMA000001", "default")
        assert code == 0 and "pll1  P=60 Q=12, on, 240 MHz" in out

    @pytest.mark.parametrize("serial, settings, says", [
        ("SIMA000001", ["out1=pll0_0/200"], "the clock synthesiser refused output divider 200"),
        ("SIMA000001", ["pll0=50/12", "pll3=50/12"], "pll3=50/12: the 22393 has PLLs 0 to 2"),
        ("SIMA000001", ["vco=100/12"], "vco=100/12: the 22393 has no VCO"),
        ("SIMB000002", ["pll0=50/12"], "pll0=50/12: the 22150 has no PLLs"),
        ("SIMB000002", ["div3=vco/4"], "div3=vco/4: the 22150 has dividers 1 to 2"),
        ("SIMB000002", ["out0=ref/2"], "out0=ref/2: the 22150's outputs have no divider of their own"),
        ("SIMA000001", ["out0=nowhere"], "out0=nowhere: no source 'nowhere'; the sources are"),
        ("SIMA000001", ["pll0=50"], "pll0=50: '50' is not N/N"),
        ("SIMA000001", ["speed=3"], "not a clock setting: 'speed=3'"),
        ("SIMA000001", ["pll=1/2"], "which pll? (pll0, ...)"),
    ])
    def test_a_setting_the_chip_lacks_or_refuses_is_a_usage_error_and_writes_nothing(self, capsys, serial, settings,
                                                                                     says):
        before = run(capsys, "clock", serial, "show")[1]
        code, out, err = run(capsys, "clock", serial, "set", *settings)
        assert (code, out) == (2, "") and says in err
        assert run(capsys, "clock", serial, "show")[1] == before


class TestDoctor:
    def test_names_the_library_loaded_and_what_it_has(self, capsys):
        code, out, _ = run(capsys, "doctor", "--json")
        found = json.loads(out)
        with open("/proc/self/maps") as maps:
            loaded = {line.split()[-1] for line in maps if "libhxdrovel" in line}
        assert code == 0 and {found["library"]["path"]} == loaded
        assert found["library"]["version"] == hx.GetAPIVersionString()
        assert found["hx"] == {"version": hx.__version__, "path": os.path.dirname(hx.__file__)}
        assert found["python"]["version"] == "%d.%d.%d" % sys.version_info[:3]
        assert found["python"]["executable"] == sys.executable
        assert found["lua"] is True
        assert found["realms"] == {"local": {"boards": ["SIMA000001", "SIMB000002"]},
                                   "test": {"boards": ["SIMA000001", "SIMB000002"]}}

    def test_text_and_a_library_without_lua(self, capsys, sim):
        sim.override("hxScriptEngine_ConstructLua", 0)
        code, out, _ = run(capsys, "doctor")
        lines = out.splitlines()
        assert code == 0 and lines[0] == "hx        %s (%s)" % (hx.__version__, os.path.dirname(hx.__file__))
        assert "Lua       no (the library has no script engine)" in lines
        assert "realm local  2 boards: SIMA000001, SIMB000002" in lines


# --- monitor ----------------------------------------------------------------------------------
class TestMonitor:
    def test_emulated_boards_show_as_they_come_and_go(self, capsys):
        code, out, err = run(capsys, "monitor", "--realm", "test", "--emulate", "SIMW000001", "--emulate", "SIMW000002",
                             "--count", 4)
        assert (code, err) == (0, "")
        assert out.splitlines() == ["connected SIMW000001", "removed   SIMW000001", "connected SIMW000002",
                                    "removed   SIMW000002"]

    def test_json_lines(self, capsys):
        code, out, _ = run(capsys, "monitor", "--json", "--count", 2, "--emulate", "SIMW000001")
        assert code == 0 and [json.loads(line) for line in out.splitlines()] == [
            {"serial": "SIMW000001", "connected": True}, {"serial": "SIMW000001", "connected": False}]

    def test_events_of_another_thread_and_watch_ends_after_its_timeout(self, capsys, monkeypatch):
        watching = threading.Event()

        def plug():
            assert watching.wait(30)
            hx.emulate_connection("SIMW000001")

        original = hx.cli.monitor.watch

        def watch(realm):
            watcher = original(realm)
            watcher.start()
            watching.set()  # the board connected from here on is reported
            return watcher

        monkeypatch.setattr(hx.cli.monitor, "watch", watch)
        thread = threading.Thread(target=plug)
        thread.start()
        try:
            started = time.monotonic()
            code, out, _ = run(capsys, "watch", "--realm", "test", "--timeout", 0.3)
        finally:
            watching.set()
            thread.join(30)
        assert not thread.is_alive()
        assert (code, out) == (0, "connected SIMW000001\n")
        assert time.monotonic() - started >= 0.3

    def test_a_count_of_0_returns_at_once_and_a_present_serial_cannot_be_emulated(self, capsys):
        assert run(capsys, "monitor", "--count", 0) == (0, "", "")
        code, out, err = run(capsys, "monitor", "--emulate", "SIMA000001", "--count", 1)
        assert (code, out) == (1, "") and err.startswith("hx: EmulateTestDeviceConnection: ")


# --- through a board server: what a board holds while powered lasts between commands --------------
@pytest.fixture(scope="class")
def served(tmp_path_factory):
    """The realm of a board server (``hx serve`` on a Unix socket, with test control)."""
    pytest.importorskip("grpc", reason="the board server needs grpcio (the remote extra)")
    from remote_harness import ServerProcess

    directory = tmp_path_factory.mktemp("serve")
    server = ServerProcess(["--listen", "unix://%s/serve.sock" % directory, "--test-control"],
                           directory / "serve.log", expect=1)
    yield server.realm("unix")
    assert server.stop() == 0, server.log()


class TestThroughABoardServer:
    def test_wires_triggers_registers_and_the_clock_last(self, served, design):
        def hx_served(*argv):
            done = hx_process(argv[0], "--realm", served, *argv[1:])
            assert (done.returncode, done.stderr) == (0, b""), done.stderr
            return done.stdout.decode()

        hx_served("configure", "SIMB000002", design)
        hx_served("wires", "SIMB000002", "set", 7, "0xBEEF")
        assert hx_served("wires", "SIMB000002", "get", "0x27") == "0x0000BEEF\n"
        hx_served("triggers", "SIMB000002", "activate", "0x42", 9)
        assert hx_served("triggers", "SIMB000002", "check", "0x62", 1 << 9) == "yes\n"
        hx_served("registers", "SIMB000002", "write", "0x3FF", 99)
        assert hx_served("registers", "SIMB000002", "read", "0x3FF") == "0x00000063\n"
        hx_served("clock", "SIMB000002", "set", "vco=100/12")
        assert "vco   P=100 Q=12, 400 MHz" in hx_served("clock", "SIMB000002", "show")

    def test_monitor_emulates_boards_on_the_server(self, served):
        done = hx_process("monitor", "--realm", served, "--emulate", "SIMW000007", "--count", 2, "--json")
        assert (done.returncode, done.stderr) == (0, b"")
        assert [json.loads(line) for line in done.stdout.splitlines()] == [
            {"serial": "SIMW000007", "connected": True}, {"serial": "SIMW000007", "connected": False}]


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
    process = subprocess.Popen([sys.executable, "-c", program], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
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
