"""The command line under hostile use: closed and failing standard streams, bytes that are not
UTF-8, numbers at and past what a command takes, input without end, failures midway, a missing
device library. Every run ends with 0, 1, 2 or 130 and, on a failure, one line and no traceback."""

import glob
import os
import shutil
import signal
import subprocess
import sys
import sysconfig
import threading

import pytest

import hx
import hx.cli.boards
from hx.__main__ import build_parser
from cli_support import MiB, configured, counter_words, design, hx_process, run  # noqa: F401 (fixtures)

NOT_UTF8 = os.fsdecode(b"\xff\xfe")  # as Python gives such bytes of the command line to a program


def shell(redirections, *argv, **options):
    """``python -m hx argv`` started by a shell with ``redirections`` (``>&-`` closes standard
    output); standard output (where it is not redirected) and standard error captured."""
    command = ["/bin/sh", "-c", 'exec "$@" ' + redirections, "sh", sys.executable, "-m", "hx"] + [str(a) for a in argv]
    return subprocess.run(command, capture_output=True, timeout=120, **options)


# --- the standard streams -----------------------------------------------------------------------
@pytest.mark.parametrize("redirections, argv, message", [
    (">&-", ["list"], b"hx: standard output is closed\n"),
    (">&-", ["--help"], b"hx: standard output is closed\n"),
    (">/dev/full", ["list"], b"hx: cannot write to standard output: No space left on device\n"),
    (">/dev/full", ["info", "--help"], b"hx: cannot write to standard output: No space left on device\n"),
    (">/dev/full", ["--version"], b"hx: cannot write to standard output: No space left on device\n"),
    (">/dev/full", ["flash", "read", "SIMA000001", 0x01000000, 65536, "-o", "-"],
     b"hx: cannot write to standard output: No space left on device\n"),
    (">&-", ["flash", "read", "SIMA000001", 0x01000000, 16, "-o", "-"], b"hx: standard output is closed\n"),
    ("<&-", ["pipe", "write", "SIMA000001", "-c", "{design}", "0x81", "-"], b"hx: standard input is closed\n"),
    ("<&-", ["lua", "SIMA000001", "-"], b"hx: standard input is closed\n"),
    ("<&-", ["registers", "SIMA000001", "batch", "-"], b"hx: standard input is closed\n"),
])
def test_a_closed_or_full_standard_stream_is_a_one_line_failure(design, redirections, argv, message):
    done = shell(redirections, *[str(a).format(design=design) for a in argv])
    assert (done.returncode, done.stderr) == (1, message)


def test_with_standard_error_closed_a_failure_keeps_standard_output_clean():
    for argv, code in ((["info", "SIMX"], 1), (["info", "SIMA000001", "extra"], 2)):
        done = shell("2>&-", *argv)
        assert (done.returncode, done.stdout) == (code, b"")


def test_with_standard_output_closed_the_work_is_done_and_its_report_fails(tmp_path, design):
    out = tmp_path / "out.bin"
    done = shell(">&-", "pipe", "read", "SIMA000001", "-c", design, "0xA1", 64, "-o", out)
    assert (done.returncode, done.stderr) == (1, b"hx: standard output is closed\n")
    assert out.read_bytes() == counter_words(0, 16)


# --- bytes that are not UTF-8 -------------------------------------------------------------------
@pytest.mark.parametrize("argv, argument", [
    (["info", "SIM{x}"], "SERIAL: not UTF-8 text: 'SIM\\xff\\xfe'"),
    (["settings", "SIMA000001", "set", "key{x}", "1"], "KEY: not UTF-8 text: 'key\\xff\\xfe'"),
    (["settings", "SIMA000001", "set", "key", "v{x}"], "VALUE: not UTF-8 text: 'v\\xff\\xfe'"),
    (["settings", "SIMA000001", "get", "{x}"], "KEY: not UTF-8 text: '\\xff\\xfe'"),
    (["lua", "SIMA000001", "{script}", "f{x}"], "FUNCTION: not UTF-8 text: 'f\\xff\\xfe'"),
    (["lua", "SIMA000001", "{script}", "echo", "str:{x}"], "ARGS: not UTF-8 text: 'str:\\xff\\xfe'"),
    (["lua", "SIMA000001", "/tmp/{x}.lua"],
     "SCRIPT: the device library opens only files whose names are UTF-8, not '/tmp/\\xff\\xfe.lua'"),
    (["configure", "/tmp/{x}.bit"],
     "FILE: the device library opens only files whose names are UTF-8, not '/tmp/\\xff\\xfe.bit'"),
    (["wires", "SIMA000001", "-c", "/tmp/{x}", "get", "0x20"], "-c/--configure: the device library opens only"),
    (["list", "--realm", "{x}"], "--realm: not UTF-8 text: '\\xff\\xfe'"),
    (["monitor", "--emulate", "SIMW{x}"], "--emulate: not UTF-8 text: 'SIMW\\xff\\xfe'"),
])
def test_text_the_library_takes_is_utf8_or_a_usage_error(capsys, tmp_path, argv, argument):
    (tmp_path / "echo.lua").write_text("function echo(...) return ... end")
    code, out, err = run(capsys, *[a.format(x=NOT_UTF8, script=tmp_path / "echo.lua") for a in argv])
    assert (code, out) == (2, "")
    assert "error: argument " + argument in err


def test_the_bytes_reach_the_message_as_escapes_from_a_real_command_line():
    done = hx_process("info", b"SIM\xff\xfe")
    assert done.returncode == 2 and b"argument SERIAL: not UTF-8 text: 'SIM\\xff\\xfe'\n" in done.stderr


def test_files_python_opens_take_any_name(tmp_path, design):
    name = bytes(tmp_path) + b"/data\xff.bin"
    with open(name, "wb") as f:
        f.write(bytes(range(256)))
    # as in a UTF-8 locale such as en_US.UTF-8, where Python's standard output refuses what is
    # not UTF-8 by default
    read = hx_process("flash", "read", "SIMA000001", 0x01000000, 16, "-o", name + b".out",
                      env=dict(os.environ, PYTHONIOENCODING="utf-8:strict"))
    assert (read.returncode, read.stderr) == (0, b"")
    assert read.stdout == b"read 16 bytes of flash at 0x01000000 of SIMA000001 into " + name + b".out\n"
    written = hx_process("pipe", "write", "SIMA000001", "-c", design, "0x81", name, "--json")
    assert written.returncode == 0 and b'"bytes": 256' in written.stdout


# --- numbers at and past what a command takes ---------------------------------------------------
@pytest.mark.parametrize("argv, taken", [
    (["monitor", "--timeout", "{v}"], ["0", "0.5", "1e9"]),
    (["sensors", "--watch", "--interval", "{v}"], ["0", "1e9"]),
    (["pipe", "read", "S", "--block-size", "{v}", "0xA1", "16", "-o", "x"], ["0", "2147483647"]),
    (["pipe", "read", "S", "0xA1", "{v}", "-o", "x"], ["0", "9223372036854775807"]),
    (["flash", "read", "S", "{v}", "16", "-o", "x"], ["0", "0xFFFFFFFF"]),
    (["i2c", "S", "read", "{v}", "1"], ["0", "0x7F"]),
    (["i2c", "S", "read", "0x50", "{v}"], ["0", "65536"]),
    (["registers", "S", "write", "0x10", "{v}"], ["0", "0xFFFFFFFF"]),
])
def test_the_largest_number_an_argument_takes(argv, taken):
    parser = build_parser()
    for value in taken:
        parser.parse_args([a.format(v=value) for a in argv])


@pytest.mark.parametrize("argv, refused, says", [
    (["monitor", "--timeout", "{v}"], ["1000000001", "1e300", "inf", "nan", "-1"], "seconds are from 0 to 1e+09"),
    (["sensors", "--watch", "--interval", "{v}"], ["1e300", "1.0000001e9"], "seconds are from 0 to 1e+09"),
    (["pipe", "read", "S", "--block-size", "{v}", "0xA1", "16", "-o", "x"], ["2147483648", "4294967296"],
     "a block size is at most 2147483647"),
    (["pipe", "read", "S", "0xA1", "{v}", "-o", "x"], ["9223372036854775808", "99999999999999999999999"],
     "a transfer is at most 9223372036854775807"),
    (["flash", "read", "S", "{v}", "16", "-o", "x"], ["0x100000000"], "an address is at most 4294967295"),
    (["i2c", "S", "read", "{v}", "1"], ["0x80"], "a 7-bit address is at most 127"),
    (["i2c", "S", "read", "0x50", "{v}"], ["65537"], "a count of bytes is at most 65536"),
    (["registers", "S", "write", "0x10", "{v}"], ["0x100000000"], "a 32-bit value is at most 4294967295"),
])
def test_one_past_the_largest_is_a_usage_error(capsys, argv, refused, says):
    for value in refused:
        code, out, err = run(capsys, *[a.format(v=value) for a in argv])
        assert (code, out) == (2, "") and says in err, value


def test_a_huge_block_size_that_parses_is_refused_by_the_library_before_a_big_buffer(capsys, configured, tmp_path):
    import tracemalloc

    tracemalloc.start()
    try:
        code, _, err = run(capsys, "pipe", "read", configured, "--block-size", 1 << 30, "0xA1", 16, "-o",
                           tmp_path / "x")
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert code == 1 and err.startswith("hx: ReadFromBlockPipeOut: Invalid block size")
    assert peak < 4 * MiB


# --- failures midway: the bytes that had moved, exactly ------------------------------------------
@pytest.mark.parametrize("block", [[], ["--block-size", "1024"]])
def test_a_read_failing_midway_names_the_bytes_that_moved(capsys, configured, tmp_path, block):
    (tmp_path / "queued.bin").write_bytes(bytes(3 * MiB))
    assert run(capsys, "pipe", "write", configured, "0x80", tmp_path / "queued.bin")[0] == 0
    code, _, err = run(capsys, "pipe", "read", configured, *block, "0xA0", 5 * MiB, "-o", tmp_path / "out.bin")
    function = "ReadFromBlockPipeOut" if block else "ReadFromPipeOut"
    assert code == 1 and err.startswith("hx: %s: FIFO underflow" % function)
    assert err.endswith("; 3145728 of 5242880 bytes had moved when it failed\n")


@pytest.mark.parametrize("block", [[], ["--block-size", "1024"]])
def test_a_write_failing_midway_names_the_bytes_that_moved(capsys, configured, tmp_path, block):
    (tmp_path / "big.bin").write_bytes(bytes(16 * MiB + 3 * MiB + 4096))  # the queue holds 16 MiB
    code, _, err = run(capsys, "pipe", "write", configured, *block, "0x80", tmp_path / "big.bin")
    function = "WriteToBlockPipeIn" if block else "WriteToPipeIn"
    assert code == 1 and err.startswith("hx: %s: FIFO overflow" % function)
    # the remainder (4096 bytes) went first, then 15 whole MiB fitted
    assert err.endswith("; %d of %d bytes had moved when it failed\n" % (15 * MiB + 4096, 19 * MiB + 4096))


def test_a_failure_before_any_byte_moved_says_only_the_failure(capsys, configured, tmp_path):
    (tmp_path / "odd.bin").write_bytes(bytes(MiB + 2))
    assert run(capsys, "pipe", "write", configured, "0x80", tmp_path / "odd.bin") == (
        1, "", "hx: WriteToPipeIn: Data alignment error (length must be a multiple of 4) [-18]\n")


@pytest.mark.parametrize("argv, message", [
    (["pipe", "write", "{serial}", "0x80", "/dev/zero"], "hx: WriteToPipeIn: FIFO overflow"),
    (["flash", "write", "SIMA000001", "0x01000000", "/dev/zero"],
     "hx: /dev/zero goes on past the end of the user flash (0x01FFFFFF), and nothing beyond it was written"),
    (["flash", "update", "SIMA000001", "/dev/zero"],
     "hx: /dev/zero goes on past the end of the user flash (0x01FFFFFF), and nothing beyond it was erased or "
     "written"),
])
def test_input_without_end_is_sent_as_it_comes_until_the_board_refuses(capsys, configured, argv, message):
    code, out, err = run(capsys, *[a.format(serial=configured) for a in argv])
    assert (code, out) == (1, "") and err.startswith(message)
    assert err.endswith("; 16777216 bytes had moved when it failed\n")  # its length was never known


@pytest.mark.parametrize("argv", [["registers", "SIMA000001", "batch", "/dev/zero"],
                                  ["lua", "SIMA000001", "-"]])
def test_input_read_whole_is_refused_past_its_limit(capsys, monkeypatch, argv):
    import io

    monkeypatch.setattr("sys.stdin", io.TextIOWrapper(io.BufferedReader(open("/dev/zero", "rb", buffering=0))))
    code, out, err = run(capsys, *argv)
    source = "standard input" if argv[-1] == "-" else "/dev/zero"
    assert (code, out, err) == (1, "", "hx: %s holds more than 67108864 bytes\n" % source)


def test_standard_input_without_end_takes_little_memory_and_ctrl_c_ends_it(design):
    process = subprocess.Popen([sys.executable, "-m", "hx", "pipe", "write", "SIMA000001", "-c", str(design), "0x81",
                                "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    fed = threading.Event()

    def feed():
        piece = bytes(MiB)
        try:
            for count in range(1, 1 << 20):
                process.stdin.write(piece)  # blocks while the command does not take it
                if count == 256:
                    fed.set()
        except (BrokenPipeError, OSError, ValueError):
            pass

    feeder = threading.Thread(target=feed, daemon=True)
    feeder.start()
    try:
        assert fed.wait(120), "the command took less than 256 MiB"
        with open("/proc/%d/status" % process.pid) as status:
            resident = next(int(line.split()[1]) << 10 for line in status if line.startswith("VmRSS:"))
        assert resident < 200 * MiB  # what it took was sent on, not kept
        process.send_signal(signal.SIGINT)
        _, err = process.communicate(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait(timeout=60)
    feeder.join(60)
    assert not feeder.is_alive()
    assert (process.returncode, err) == (130, b"")


# --- anything else: one line, exit 1 --------------------------------------------------------------
@pytest.mark.parametrize("raised, message", [
    (RuntimeError("first\nsecond"), "hx: unexpected RuntimeError: first second\n"),
    (MemoryError(), "hx: out of memory\n"),
    (UnicodeDecodeError("utf-8", b"\xff", 0, 1, "invalid start byte"), None),
])
def test_a_failure_nothing_expected_is_still_one_line(capsys, monkeypatch, raised, message):
    def boards(realm=None):
        raise raised

    monkeypatch.setattr(hx.cli.boards, "boards", boards)
    code, out, err = run(capsys, "list")
    assert out == ""
    if message is None:  # a ValueError: the arguments' fault, a usage error
        assert code == 2 and err.startswith("usage: hx list") and "invalid start byte" in err
    else:
        assert (code, err) == (1, message)


# --- a missing device library ---------------------------------------------------------------------
@pytest.fixture
def without_library(tmp_path):
    """A copy of the installed _hx and hx in tmp_path without the device library, and a copy of
    the console script ``hx`` in tmp_path/bin."""
    import importlib.util

    site = tmp_path / "site"
    site.mkdir()
    shutil.copy(importlib.util.find_spec("_hx").origin, str(site))
    shutil.copytree(os.path.dirname(hx.__file__), str(site / "hx"), ignore=shutil.ignore_patterns("__pycache__"))
    for library in glob.glob(str(site / "**" / "libhxdrovel*"), recursive=True):
        os.unlink(library)
    (tmp_path / "bin").mkdir()
    with open(os.path.join(sysconfig.get_path("scripts"), "hx")) as f:
        (tmp_path / "bin" / "hx").write_text(f.read())
    (tmp_path / "bin" / "hx").chmod(0o755)
    env = {name: value for name, value in os.environ.items() if name != "LD_LIBRARY_PATH"}
    env["PYTHONPATH"] = str(site)
    return tmp_path, env


@pytest.mark.parametrize("how", ["module", "script"])
def test_a_missing_device_library_is_its_one_line_on_the_command_line(without_library, how):
    root, env = without_library
    command = [sys.executable, "-m", "hx"] if how == "module" else [str(root / "bin" / "hx")]
    done = subprocess.run(command + ["list"], capture_output=True, timeout=60, env=env)
    assert (done.returncode, done.stdout) == (1, b"")
    lines = done.stderr.decode().splitlines()
    assert len(lines) == 1 and lines[0].startswith("hx: hx cannot load the device library libhxdrovel.so: ")
    assert "cmake.define.HX_DEVICE_LIBRARY" in lines[0]


def test_a_program_that_is_not_the_command_line_still_gets_the_import_error(without_library):
    root, env = without_library
    (root / "bin" / "hx").write_text("#!%s\nimport hx\n" % sys.executable)  # a program of its own named hx
    for command in ([str(root / "bin" / "hx")], [sys.executable, "-c", "import hx"],
                    [sys.executable, "-m", "hx.cli"]):
        done = subprocess.run(command, capture_output=True, timeout=60, env=env)
        assert done.returncode == 1 and b"Traceback" in done.stderr, command
        assert b"ImportError: hx cannot load the device library" in done.stderr
