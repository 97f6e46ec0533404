"""Mode ``cli``: ``python -m hx`` processes under hostile use.

Each step runs one command line: a command of ``hx`` with its arguments drawn from hostile
values (non-UTF-8 bytes, huge, negative and non-numeric numbers, ``1e300`` seconds, 4 GiB block
sizes, missing files, directories, ``/dev/zero`` and ``/dev/full``, ``-`` for the standard
streams), with its standard streams closed, at ``/dev/null``, piped, a reader that goes away early,
a terminal (for the monitor's notice), or an endless input fed by this process. Commands that run
until stopped (endless input, ``monitor``, ``sensors --watch``) get a Ctrl-C (SIGINT) once they are
seen running: after several MiB of their input were taken, or after their first output.

Judged: the exit code is 0, 1, 2 or 130 (130 exactly after the Ctrl-C); standard error shows no
traceback, no "Exception ignored" and no sanitizer report; a failure (exit 1) says so in lines
starting "hx: "; the command ends within its time; its memory does not grow past ``RSS_LIMIT``
while it takes endless input.
"""

import os
import pty
import shlex
import signal
import subprocess
import sys
import tempfile
import threading
import time

from child import Child
from oracle import Finding

CASE_SECONDS = 40  # a command still running after this long (and not told to stop) hangs
STOP_SECONDS = 20  # after the Ctrl-C
RSS_LIMIT = 900 << 20  # bytes of memory a command may hold while taking endless input
FED = 16 << 20  # bytes of endless input fed before the Ctrl-C
ALLOWED_EXITS = (0, 1, 2, 130)


def _bytes(value):
    return value if isinstance(value, bytes) else value.encode("utf-8", "surrogateescape")


class CliChild(Child):
    calls_per_child = 200
    watch_every = 1
    call_seconds = CASE_SECONDS * 3

    def build(self):
        self.directory = tempfile.mkdtemp(prefix="hx-fuzz-cli-")
        d = self.directory
        self.design = os.path.join(d, "design.bit")
        with open(self.design, "wb") as f:
            f.write(b"HXSIMBIT design")
        self.script = os.path.join(d, "echo.lua")
        with open(self.script, "w") as f:
            f.write("function echo(...) return ... end\nfunction boom() error('boom') end\n")
        self.data = os.path.join(d, "data.bin")
        with open(self.data, "wb") as f:
            f.write(bytes(range(256)) * 16)
        self.fifo = os.path.join(d, "fifo")
        os.mkfifo(self.fifo)
        self.python = sys.executable

    def finish(self):
        import shutil

        shutil.rmtree(self.directory, ignore_errors=True)

    # --- hostile values ------------------------------------------------------------------------
    def serial(self):
        return self.choice(["", "", "SIMA000001", "SIMB000002", "SIMX", b"SIM\xff\xfe", "\u00e9", "-", "--json",
                            "x" * 300])

    def number(self, kind):
        values = {"ep": ["0xA0", "0xA1", "0xA2", "0x80", "0x20", "0x3F", "0x00", "0x1F", "0x40", "-1", "0x1_0", "1e3",
                         "4294967296", "99999999999999999999999", "abc", b"0x\xff", "0b101", "0o777", ""],
                  "size": ["0", "1", "16", "1048576", "1048577", "4096", "4294967296", "-5", "0x7fffffff", "1e300",
                           "99999999999999999999999", "x"],
                  "block": ["0", "16", "1024", "4294967296", "-1", "3", "2147483648", "0x10000000000000000"],
                  "seconds": ["0", "0.01", "0.2", "1e300", "-1", "nan", "inf", "1e-300", "x", "1e308"],
                  "count": ["0", "1", "2", "-1", "99999999999999999999", "x"],
                  "address": ["0", "0x100000", "0x10000", "4294967295", "4294967296", "-1", "0x1FFFFF", "x"]}
        return self.choice(values[kind])

    def infile(self):
        return self.choice([self.design, self.data, "-", "-", "/nonexistent/x", self.directory, "/dev/null", "/dev/zero",
                            self.fifo, b"/tmp/\xff\xfe.bin", self.script])

    def outfile(self):
        return self.choice([os.path.join(self.directory, "out.bin"), "-", "-", "/dev/null", "/dev/full",
                            "/nonexistent/dir/out", self.directory, b"/tmp/\xff-hx-fuzz.out"])

    def key(self):
        return self.choice(["gain", "name", "", "x" * 300, b"\xff\xfe", "\u00e9", "-x", "a b"])

    def lua_argument(self):
        return self.choice(["1", "true", "false", "str:x", "int:x", "hex:zz", "hex:00ff", "bool:maybe", b"\xff",
                            "int:99999999999", "-1", "0x10", "str:", "hex:", "2147483648"])

    def design_option(self):
        # (no endless design file: the library itself reads a design file whole, as its interface says)
        return ["-c", self.choice([self.design, self.design, "/nonexistent.bit", self.data, self.directory,
                                   b"/tmp/\xff.bit"])] if self.chance(0.7) else []

    def json(self):
        return ["--json"] if self.chance(0.3) else []

    def realm(self):
        return ["--realm", self.choice(["local", "test", "nowhere", b"\xff"])] if self.chance(0.2) else []

    def command(self):
        """(name, argv after "hx", runs until stopped)"""
        c = self.random.randrange(24)
        if c == 0:
            return "list", ["list"] + self.json() + self.realm(), False
        if c == 1:
            return "info", ["info"] + ([self.serial()] if self.chance(0.7) else []) + self.json() + self.realm(), False
        if c == 2:
            design = self.choice([self.design, self.data, "/nonexistent", self.directory, b"/tmp/\xff.bit", "-"])
            return "configure", ["configure", self.serial(), design] + self.json(), False
        if c == 3:
            return "wires get", ["wires", self.serial()] + self.design_option() + ["get", self.number("ep")], False
        if c == 4:
            return "wires set", (["wires", self.serial()] + self.design_option()
                                 + ["set", self.number("ep"), self.number("size")]
                                 + ([self.number("address")] if self.chance(0.5) else [])), False
        if c == 5:
            block = ["--block-size", self.number("block")] if self.chance(0.4) else []
            return "pipe read", (["pipe", "read", self.serial()] + self.design_option() + block
                                 + [self.number("ep"), self.number("size"), "-o", self.outfile()] + self.json()), False
        if c == 6:
            block = ["--block-size", self.number("block")] if self.chance(0.4) else []
            return "pipe write", (["pipe", "write", self.serial()] + self.design_option() + block
                                  + [self.number("ep"), self.infile()] + self.json()), False
        if c == 7:
            return "flash read", ["flash", "read", self.serial(), self.number("address"), self.number("size"), "-o",
                                  self.outfile()], False
        if c == 8:
            return "flash write", ["flash", "write", self.serial(), self.number("address"), self.infile()], False
        if c == 9:
            return "flash erase", (["flash", "erase", self.serial(), self.number("count")]
                                   + ([self.number("count")] if self.chance(0.5) else [])), False
        if c == 10:
            watch = self.chance(0.6)
            options = []
            endless = False
            if watch:
                options = ["--watch", "--interval", self.number("seconds")]
                count = self.number("count") if self.chance(0.6) else None
                if count is not None:
                    options += ["--count", count]
                # no count, or one that no run lives to reach, runs until stopped
                endless = count is None or count == "99999999999999999999"
            return "sensors", ["sensors"] + ([self.serial()] if self.chance(0.6) else []) + options + self.json(), endless
        if c == 11:
            action = self.choice([["list"], ["get", self.key()], ["set", self.key(), self.key()],
                                  ["set", "--int", self.key(), self.number("size")], ["delete", self.key()], []])
            return "settings", ["settings", self.serial()] + action + self.json(), False
        if c == 12:
            options = []
            if self.chance(0.5):
                options += ["--count", self.number("count")]
            if self.chance(0.5):
                options += ["--timeout", self.number("seconds")]
            # a count of events that never come waits as long as no count
            endless = "--timeout" not in options and options[1:2] != ["0"]
            return "monitor", [self.choice(["monitor", "watch"])] + options + self.json() + self.realm(), endless
        if c == 13:
            arguments = [self.choice(["echo", "boom", "missing", b"\xff", "print"])] if self.chance(0.8) else []
            if arguments:
                arguments += [self.lua_argument() for _ in range(self.random.randint(0, 3))]
            script = self.choice([self.script, self.script, "-", self.design, "/nonexistent.lua", self.directory,
                                  b"/tmp/\xff.lua"])
            return "lua", ["lua", self.serial()] + self.design_option() + [script] + arguments + self.json(), False
        if c == 14:
            return "usage", self.choice([[], ["--version"], ["--help"], ["nothing"], ["pipe"], ["pipe", "read"],
                                         ["list", "--json", "extra"], ["wires", "SIMA000001", "get"],
                                         [b"\xff"], ["--", "list"], ["info", "--help"]]), False
        if c == 15 and self.chance(0.1):
            return "demo", ["demo"], False
        if c == 17:
            action = self.choice([["read"] + [self.number("address") for _ in range(self.random.randint(0, 3))],
                                  ["write"] + [self.number(self.choice(["address", "size"]))
                                               for _ in range(self.random.randint(0, 5))],
                                  ["batch", self.infile()]])
            return "registers", ["registers", self.serial()] + self.design_option() + action + self.json(), False
        if c == 18:
            action = self.choice([["read", self.number("address"), self.number("size")],
                                  ["write", self.number("address")] + [self.choice(["00", "ff", "zz", "0x50", "", b"\xff"])
                                                                       for _ in range(self.random.randint(0, 3))]])
            return "i2c", ["i2c", self.serial()] + action + self.json(), False
        if c == 19:
            action = self.choice([["activate", self.number("ep"), self.number("count")], ["get", self.number("ep")],
                                  ["check", self.number("ep"), self.number("address")]])
            return "triggers", ["triggers", self.serial()] + self.design_option() + action + self.json(), False
        if c == 20:
            eeprom = ["--eeprom"] if self.chance(0.3) else []
            names = ["reference", "pll0.p", "pll0.q", "output0.divider", "output9.enabled", "nothing", "", "=", b"\xff"]
            action = self.choice([["show"] + eeprom, ["default"],
                                  ["set"] + eeprom + ["%s=%s" % (self.choice(names[:-1]), self.number("size"))
                                                      for _ in range(self.random.randint(0, 3))]])
            return "clock", ["clock", self.serial()] + action + self.json(), False
        if c == 21:
            return "doctor", ["doctor"] + self.json() + self.realm(), False
        if c == 22:
            # printing only: --install would write into the user's shell folders
            return "completion", ["completion", self.choice(["bash", "zsh", "fish", "tcsh", "", b"\xff"])], False
        if c == 23:
            address = [self.number("address")] if self.chance(0.5) else []
            if self.chance(0.5):
                return "flash update", ["flash", "update", self.serial()] + address + [self.infile()] + self.json(), False
            return "flash write", ["flash", "write", "--verify", self.serial(), self.number("address"), self.infile()], False
        return "list", ["list"], False

    # --- a case --------------------------------------------------------------------------------
    def step(self):
        name, argv, endless = self.command()
        reads_stdin = name in ("pipe write", "flash write", "flash update", "registers", "lua", "configure") and "-" in argv
        stdin = self.choice(["null", "null", "closed", "data", "endless"]) if reads_stdin or self.chance(0.2) else "null"
        stdout = self.choice(["pipe", "pipe", "pipe", "closed", "null", "gone", "full"])
        stderr = self.choice(["pipe", "pipe", "pipe", "pipe", "closed", "tty"])
        notice = None
        endless_input = (stdin == "endless" and reads_stdin) or (name in ("pipe write", "flash write", "flash update")
                                                                 and ("/dev/zero" in argv or self.fifo in argv))
        if endless_input and not name.startswith("flash"):
            notice = "input"  # endless input: a Ctrl-C once several MiB were taken
            # (the flash commands end by themselves at the end of the user flash, which endless input
            # reaches about when the Ctrl-C would come: they run to their end)
        elif endless:
            # it runs until stopped: the Ctrl-C follows its output, or the monitor's notice on a
            # terminal; a closed or full output ends it itself
            notice = "tty" if name == "monitor" else "output"
            if stdout in ("null", "gone"):
                stdout = "pipe"
            if name == "monitor":
                stderr = "tty"
        entry = "hx %s stdin=%s stdout=%s stderr=%s" % (name, stdin, stdout, stderr)
        self.entered("hx " + name, *argv)
        self.hit.add("stdin=%s" % stdin)
        self.hit.add("stdout=%s" % stdout)
        self.hit.add("stderr=%s" % stderr)
        self.note("  argv", " ".join(shlex.quote(a.decode("utf-8", "backslashreplace") if isinstance(a, bytes) else a)
                                     for a in argv), stdin, stdout, stderr)
        result = Run(self, argv, stdin, stdout, stderr, notice).result()
        self.judge(entry, argv, result)

    def judge(self, entry, argv, r):
        shown = "hx " + " ".join(repr(a) if isinstance(a, bytes) else shlex.quote(a) for a in argv)
        shown += " [stdin %s, stdout %s, stderr %s]" % (r.stdin, r.stdout, r.stderr_kind)

        def finding(kind, detail=""):
            tail = "\n        ".join(r.err.strip().splitlines()[-6:])
            return Finding(kind, entry.split(" stdin=")[0], "%s: exit %s%s%s" % (
                shown, r.code, (": " + detail) if detail else "", ("\n        " + tail) if tail else ""))

        if r.memory is not None:
            raise finding("memory grows without bound on endless input", "%d MiB held" % (r.memory >> 20))
        if r.hung:
            raise finding("a command that does not end" + (" after Ctrl-C" if r.interrupted else ""))
        err = r.err
        if "ERROR: AddressSanitizer" in err or "runtime error:" in err:
            raise finding("sanitizer report")
        if "Traceback (most recent call last)" in err:
            raise finding("traceback")
        if "Exception ignored" in err:
            raise finding("an exception ignored at exit")
        if r.interrupted and r.code != 130:
            raise finding("Ctrl-C not ending the command with 130")
        if r.code not in ALLOWED_EXITS or (r.code == 130 and not r.interrupted):
            raise finding("exit code %s" % r.code)
        if r.code == 1 and r.stderr_kind == "pipe":
            lines = [l for l in err.splitlines() if l.strip() and not _noise(l)]
            if not lines or any(not l.startswith("hx: ") for l in lines):
                raise finding("a failure whose message is not lines starting 'hx: '")


def _noise(line):
    """Lines of the sanitizer runtime's own notices (an allocation it refused, as configured)."""
    return line.startswith("==") and "WARNING: AddressSanitizer failed to allocate" in line


class Run:
    """One ``python -m hx`` process and what it did."""

    def __init__(self, child, argv, stdin, stdout, stderr, notice):
        """``notice``: what shows that a command which runs until stopped is running ("input" taken,
        "output" seen, the monitor's notice on the "tty"), or None for a command that ends itself."""
        self.child, self.argv, self.stdin, self.stdout, self.stderr_kind = child, argv, stdin, stdout, stderr
        self.notice = notice
        self.endless = notice is not None
        self.code, self.err, self.hung, self.interrupted, self.memory = None, "", False, False, None
        self.taken = 0  # bytes of endless input taken
        self.output = 0  # bytes of output seen
        self.noticed = threading.Event()  # the command showed it is running (output, or input taken)
        self.endless_input = stdin == "endless" or "/dev/zero" in argv or child.fifo in argv
        self.done = threading.Event()
        self.first = b""  # the start of the output
        self.zero_from = None  # what the command had read when it opened /dev/zero

    def result(self):
        shell = []
        if self.stdin == "closed":
            shell.append("<&-")
        if self.stdout == "closed":
            shell.append(">&-")
        if self.stderr_kind == "closed":
            shell.append("2>&-")
        command = [self.child.python, "-m", "hx"] + [_bytes(a) for a in self.argv]
        if shell:
            command = ["/bin/sh", "-c", 'exec "$@" ' + " ".join(shell), "sh"] + command
        stdin = {"null": subprocess.DEVNULL, "closed": subprocess.DEVNULL, "data": subprocess.PIPE,
                 "endless": subprocess.PIPE}[self.stdin]
        full = open("/dev/full", "wb") if self.stdout == "full" else None
        stdout = {"pipe": subprocess.PIPE, "gone": subprocess.PIPE, "closed": subprocess.DEVNULL,
                  "null": subprocess.DEVNULL, "full": full}[self.stdout]
        master = None
        if self.stderr_kind == "tty":
            master, slave = pty.openpty()
            stderr = slave
        else:
            stderr = subprocess.PIPE if self.stderr_kind == "pipe" else subprocess.DEVNULL
        process = subprocess.Popen(command, stdin=stdin, stdout=stdout, stderr=stderr, cwd=self.child.directory,
                                   start_new_session=True)
        if master is not None:
            os.close(slave)
        if full is not None:
            full.close()
        threads = []
        errors = []
        if self.stdin in ("data", "endless"):
            threads.append(threading.Thread(target=self.feed, args=(process,), daemon=True))
        if self.child.fifo in self.argv:
            threads.append(threading.Thread(target=self.feed_fifo, daemon=True))
        if self.stdout in ("pipe", "gone"):
            threads.append(threading.Thread(target=self.drain, args=(process.stdout, self.stdout == "gone", None),
                                            daemon=True))
        if self.stderr_kind == "pipe":
            threads.append(threading.Thread(target=self.drain, args=(process.stderr, False, errors), daemon=True))
        if master is not None:
            threads.append(threading.Thread(target=self.drain_tty, args=(master, errors), daemon=True))
        for thread in threads:
            thread.start()
        self.wait(process)
        self.done.set()
        for thread in threads:
            thread.join(10)
        if master is not None:
            os.close(master)
        self.err = b"".join(errors).decode("utf-8", "replace")
        return self

    def wait(self, process):
        started = time.monotonic()
        limit = started + CASE_SECONDS
        while process.poll() is None:
            now = time.monotonic()
            if self.endless and not self.interrupted and self.noticed.is_set():
                process.send_signal(signal.SIGINT)
                self.interrupted = True
                limit = now + STOP_SECONDS
            if self.endless_input:
                if "/dev/zero" in self.argv:
                    self.notice_zero(process.pid)
                rss = _rss(process.pid)
                if rss is not None and rss > RSS_LIMIT:
                    self.memory = rss
                    break
            if now > limit:
                self.hung = True
                break
            self.noticed.wait(0.05)
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
        self.code = process.wait()

    def notice_zero(self, pid):
        """Notices a command taking /dev/zero: FED bytes read after it opened the file (the
        interpreter's start reads many MiB of its own)."""
        if self.zero_from is None:
            try:
                opened = any(os.readlink("/proc/%d/fd/%s" % (pid, fd)) == "/dev/zero"
                             for fd in os.listdir("/proc/%d/fd" % pid))
            except OSError:
                return
            if opened:
                self.zero_from = _bytes_read(pid)
        elif _bytes_read(pid) - self.zero_from > FED and self.notice == "input":
            self.noticed.set()

    def feed(self, process):
        pipe = process.stdin
        try:
            if self.stdin == "data":
                pipe.write(bytes(range(256)) * 64)
                pipe.close()
                return
            piece = b"\xa5" * (1 << 16)
            while self.taken < FED * 64:
                pipe.write(piece)
                self.taken += len(piece)
                if self.taken >= FED and self.notice == "input":
                    self.noticed.set()
        except (BrokenPipeError, OSError, ValueError):
            pass
        finally:
            try:
                pipe.close()
            except (BrokenPipeError, OSError):
                pass

    def feed_fifo(self):
        """Endless input through the named pipe, once the command opens it."""
        descriptor = None
        while descriptor is None and not self.done.is_set():
            try:
                descriptor = os.open(self.child.fifo, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:  # no reader yet
                self.done.wait(0.02)
        if descriptor is None:
            return
        os.set_blocking(descriptor, True)
        piece = b"\x5a" * (1 << 16)
        try:
            while not self.done.is_set():
                self.taken += os.write(descriptor, piece)
                if self.taken >= FED and self.notice == "input":
                    self.noticed.set()
        except OSError:
            pass
        finally:
            os.close(descriptor)

    def drain(self, pipe, gone, into):
        try:
            while True:
                piece = pipe.read1(1 << 16) if hasattr(pipe, "read1") else pipe.read(1 << 16)
                if not piece:
                    break
                self.output += len(piece)
                if into is not None:
                    if sum(len(p) for p in into) < (1 << 20):
                        into.append(piece)
                elif self.notice == "output":
                    # what a running command prints, not a message of one ending (with standard
                    # error closed, a message goes to standard output)
                    self.first = (self.first + piece)[:64]
                    if not self.first.lstrip().startswith((b"usage:", b"hx:", b"hx ")):
                        self.noticed.set()
                if gone:  # the reader goes away after the first piece
                    break
        except (OSError, ValueError):
            pass
        finally:
            pipe.close()

    def drain_tty(self, master, into):
        while True:
            try:
                piece = os.read(master, 1 << 16)
            except OSError:
                break
            if not piece:
                break
            into.append(piece)
            if self.notice == "tty" and b"watching" in b"".join(into):
                self.noticed.set()


def _bytes_read(pid):
    """The bytes process ``pid`` has read so far (any descriptor)."""
    try:
        with open("/proc/%d/io" % pid) as f:
            for line in f:
                if line.startswith("rchar:"):
                    return int(line.split()[1])
    except (OSError, ValueError):
        return 0
    return 0


def _rss(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) << 10
    except (OSError, ValueError):
        return None
    return None
