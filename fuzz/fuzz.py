"""The project's own fuzzer: every flat function of _hx called with hostile values.

    python fuzz/fuzz.py --minutes 10              # the driver: child processes for 10 minutes
    python fuzz/fuzz.py --child --seed 1234       # one child, reproducibly (what a crash prints)

A child builds a pool of values (boundary ints, floats, odd strings and buffers, an instance of every
wrapped class alive, deleted, disowned and borrowed, element references, nested fields, iterators,
chains, the classes themselves) and calls randomly chosen flat functions with randomly chosen
arguments from it, adding every result to the pool. Its random generator is seeded, so a seed
reproduces the run. Exceptions are the expected outcome of most calls; a child that dies of a
signal, reports a sanitizer error or stops answering is a crash or a hang, printed with its seed.
The driver runs children side by side until the time is up and prints the figures.
"""

import argparse
import array
import gc
import os
import random
import signal
import subprocess
import sys
import time

CALLS_PER_CHILD = 20000
CHILD_SECONDS = 240  # a child that needs longer than this is a hang


# --- the child ---------------------------------------------------------------------------------

def flat_functions(_hx):
    return sorted(n for n in dir(_hx) if not n.startswith("__") and callable(getattr(_hx, n)))


def base_values():
    ints = [0, 1, -1, 2, 3, 4, 7, 8, 16, 0x20, 0x3F, 0x40, 0x60, 0x80, 0x81, 0xA0, 0xA1, 255, 256, 1023,
            1024, 4096, 65536, 2 ** 31 - 1, 2 ** 31, -2 ** 31, -2 ** 31 - 1, 2 ** 32 - 1, 2 ** 32,
            2 ** 63 - 1, 2 ** 63, -2 ** 63, -2 ** 63 - 1, 2 ** 64 - 1, 2 ** 64, 10 ** 30, -10 ** 30,
            4294967294, 4294967295, 3188292669, -1106674627]
    floats = [0.0, -0.0, 1.5, -2.5, 48.0, 1e308, -1e308, float("inf"), float("-inf"), float("nan"), 5e-324]
    texts = ["", "a", "ab", "\x00", "a\x00b", "\u00e9", "\udcff", "x" * 33, "y" * 300, "SIMA000001",
             "SIMB000002", "TEST0001", "local", "test", "nowhere", "function f(...) return ... end",
             "return 1", "f", "HXSIMBIT", "/nonexistent/path", "\U0001f600"]
    buffers = [bytearray(), bytearray(4), bytearray(16), bytearray(b"HXSIMBIT" + bytes(8)), bytearray(1024),
               b"", b"abcd", b"HXSIMBIT1234", memoryview(bytearray(8)), memoryview(b"12345678"),
               array.array("I", [1, 2, 3, 4]), array.array("b")]
    others = [None, True, False, object(), (), [], {}, (1, 2), ["a", "b"], [None], slice(None), slice(1, 3),
              slice(None, None, -1), slice(0, 0, 0), slice("a", 2), slice(2 ** 70, None), 1j, type, int, str]
    return ints + floats + texts + buffers + others


class Child:
    def __init__(self, seed):
        import _hx
        import hx

        self.hx, self._hx = hx, _hx
        self.random = random.Random(seed)
        self.functions = flat_functions(_hx)
        self.pool = base_values()
        self.calls = 0
        self.hit = set()
        self.log = None

    # --- the pool ----------------------------------------------------------------------------
    def add(self, value):
        if value is None or isinstance(value, (int, float, str)):
            return
        if len(self.pool) > 600:
            self.pool[self.random.randrange(60, len(self.pool))] = value
        else:
            self.pool.append(value)

    def safely(self, function, *args):
        try:
            result = function(*args)
        except Exception:
            return None
        self.add(result)
        return result

    def build(self):
        hx, _hx = self.hx, self._hx
        # the classes themselves, and an instance of each made by every constructor form
        for name in dir(hx):
            value = getattr(hx, name)
            if isinstance(value, type):
                self.pool.append(value)
        host = type(_hx.new_hxTFlashLayout())  # the wrapped-pointer type itself, and an empty one
        self.pool += [host, host()]
        for name in self.functions:
            if name.startswith("new_"):
                for args in [(), (2,), ("local",), (0,), (hx.hxTRegisterEntry(),), (["a", "b"],)]:
                    self.safely(getattr(_hx, name), *args)
        for cls in ("hxTDeviceInfo", "hxTFPGAResetProfile", "hxTRegisterEntries", "hxStrings", "hxDeviceSensors",
                    "hxCScriptValues", "hxCDrovel", "hxCDeviceSettings", "hxBuffer", "hxCScriptValue"):
            self.safely(getattr(hx, cls))
        dev = self.safely(hx.hxCDrovel)
        if dev is not None:
            dev.OpenBySerial("")
            self.safely(_hx.hxCDrovel_CreateLuaScriptEngine, dev)
        # borrowed views: elements, nested fields, iterators and their rewraps
        for maker in (lambda: hx.hxTRegisterEntries(3), lambda: hx.hxDeviceSensors(2), lambda: hx.hxStrings(["a", "b"]),
                      lambda: hx.hxCScriptValues([hx.hxCScriptValue(1)])):
            c = self.safely(maker)
            if c is None:
                continue
            prefix = type(c).__name__
            for suffix in ("___getitem__", "_front", "_back"):
                self.safely(getattr(_hx, prefix + suffix), *((c, 0) if suffix.startswith("___") else (c,)))
            for suffix in ("_begin", "_end", "_rbegin", "_rend", "_iterator"):
                it = self.safely(getattr(_hx, prefix + suffix), c)
                if it is not None:
                    self.safely(_hx.SwigPyIterator_incr, it)
        info, profile = self.safely(hx.hxTDeviceInfo), self.safely(hx.hxTFPGAResetProfile)
        for getter, record in (("hxTDeviceInfo_flashSystem_get", info), ("hxTFPGAResetProfile_padBytes1_get", profile),
                               ("hxTFPGAResetProfile_registerEntries_get", profile),
                               ("hxTFPGAResetProfile_padBytes2_get", profile)):
            self.safely(getattr(_hx, getter), record)
        # a manager whose callback object is somebody else
        self.safely(_hx.new_DrovelManager, object())

    def mutate_pool(self):
        """Deletes, disowns, acquires or chains a wrapped value of the pool."""
        value = self.random.choice(self.pool)
        this = getattr(value, "this", value)
        if not hasattr(this, "own"):
            return
        action = self.random.randrange(5)
        try:
            if action == 0:
                kind = type(value).__name__ if hasattr(value, "this") else None
                deleter = getattr(self._hx, "delete_" + kind, None) if kind else None
                if deleter is None:
                    deleter = getattr(self._hx, self.random.choice([n for n in self.functions if n.startswith("delete_")]))
                self.note("delete", deleter.__name__)
                deleter(value)
            elif action == 1:
                this.disown()
            elif action == 2:
                other = self.random.choice(self.pool)
                other_this = getattr(other, "this", other)
                if hasattr(other_this, "own"):
                    this.append(other_this)
            elif action == 3:
                self.add(this.next())
            else:
                repr(this)
        except Exception:
            pass

    # --- calls -------------------------------------------------------------------------------
    def note(self, *what):
        if self.log:
            self.log.write(" ".join(str(w) for w in what)[:400] + "\n")
            self.log.flush()

    def arguments(self, name):
        count = self.random.choice([0, 1, 1, 2, 2, 2, 3, 3, 4, 5])
        args = [self.random.choice(self.pool) for _ in range(count)]
        if name.startswith("DrovelManager_EnterMonitorLoop"):
            # the loop without a time-out waits for ExitMonitorLoop by design: give it a short one
            manager = args[0] if args else None
            info = args[1] if len(args) > 1 else None
            args = [manager, info, self.random.randint(1, 20)]
        return args

    def pick(self):
        """A flat function; registrations (which replace a class for the rest of the run) seldom."""
        while True:
            name = self.random.choice(self.functions)
            if not name.endswith("_swigregister") or self.random.random() < 0.05:
                return name

    def call(self):
        name = self.pick()
        function = getattr(self._hx, name)
        args = self.arguments(name)
        self.note(self.calls, name, *[type(a).__name__ for a in args])
        self.calls += 1
        self.hit.add(name)
        try:
            result = function(*args)
        except (Exception, KeyboardInterrupt):
            return
        self.add(result)

    def run(self, count, log_path):
        self.log = open(log_path, "w") if log_path else None
        sys.unraisablehook = lambda unraisable: None
        self.build()
        for n in range(count):
            if self.random.random() < 0.08:
                self.mutate_pool()
            self.call()
            if n % 500 == 499:
                gc.collect()
        self.note("collect")
        del self.pool[:]
        gc.collect()
        self.note("done")
        print("calls %d functions %d" % (self.calls, len(self.hit)), flush=True)
        print("hit " + ",".join(sorted(self.hit)), flush=True)


# --- the driver --------------------------------------------------------------------------------

def run_child(python, seed, calls, log_dir):
    log = os.path.join(log_dir, "child-%d.log" % seed)
    command = [python, os.path.abspath(__file__), "--child", "--seed", str(seed), "--calls", str(calls), "--log", log]
    started = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               start_new_session=True)
    return process, started, seed, log


def summarise(process, seed, log, hung):
    out, err = process.communicate()
    calls, hit = 0, set()
    for line in out.splitlines():
        if line.startswith("calls "):
            calls = int(line.split()[1])
        elif line.startswith("hit "):
            hit = set(line[4:].split(","))
    crashed = not hung and (process.returncode != 0 or "ERROR: AddressSanitizer" in err or "runtime error:" in err)
    if not calls and os.path.exists(log):
        with open(log) as f:
            calls = sum(1 for line in f if line[:1].isdigit())
    last = ""
    if (crashed or hung) and os.path.exists(log):
        with open(log) as f:
            lines = f.read().splitlines()
        last = "\n      ".join(lines[-4:])
    return calls, hit, crashed, err, last


def drive(args):
    import _hx

    total_functions = len(flat_functions(_hx))
    deadline = time.monotonic() + args.minutes * 60
    log_dir = args.log_dir
    os.makedirs(log_dir, exist_ok=True)
    master = random.Random(args.seed)
    running, calls, children, crashes, hangs, hit = [], 0, 0, [], [], set()
    while running or time.monotonic() < deadline:
        while len(running) < args.jobs and time.monotonic() < deadline:
            running.append(run_child(args.python, master.randrange(1, 2 ** 31), args.calls, log_dir))
        time.sleep(0.2)
        for entry in list(running):
            process, started, seed, log = entry
            hung = process.poll() is None and time.monotonic() - started > CHILD_SECONDS
            if hung:
                os.killpg(process.pid, signal.SIGKILL)
            if process.poll() is None:
                continue
            running.remove(entry)
            n, functions, crashed, err, last = summarise(process, seed, log, hung)
            calls += n
            children += 1
            hit |= functions
            if crashed:
                crashes.append(seed)
                report = [l for l in err.splitlines() if "ERROR" in l or "runtime error" in l or "SUMMARY" in l]
                print("CRASH seed %d (exit %s): %s\n      %s" % (seed, process.returncode, " | ".join(report[:3]) or err[-300:], last),
                      flush=True)
            elif hung:
                hangs.append(seed)
                print("HANG seed %d after %d s\n      %s" % (seed, CHILD_SECONDS, last), flush=True)
            else:
                os.remove(log) if os.path.exists(log) else None
    print("fuzz: %d calls in %d children, %d of %d flat functions called, %d crashes, %d hangs" % (
        calls, children, len(hit & set(flat_functions(_hx))), total_functions, len(crashes), len(hangs)))
    for seed in crashes:
        print("  crash seed: %d   (python fuzz/fuzz.py --child --seed %d)" % (seed, seed))
    for seed in hangs:
        print("  hang seed: %d" % seed)
    return 1 if crashes or hangs else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--child", action="store_true")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--calls", type=int, default=CALLS_PER_CHILD)
    parser.add_argument("--log", default=None)
    parser.add_argument("--minutes", type=float, default=float(os.environ.get("FUZZ_MINUTES", "2")))
    parser.add_argument("--jobs", type=int, default=max(1, min(8, (os.cpu_count() or 2) // 2)))
    parser.add_argument("--python", default=sys.executable)
    parser.add_argument("--log-dir", default=os.path.join("build", "fuzz"))
    args = parser.parse_args()
    if args.child:
        Child(args.seed if args.seed is not None else 0).run(args.calls, args.log)
        return 0
    if args.seed is None:
        args.seed = int(os.environ.get("FUZZ_SEED", str(int(time.time()))))
    print("fuzz: seed %d, %.1f minutes, %d jobs" % (args.seed, args.minutes, args.jobs), flush=True)
    return drive(args)


if __name__ == "__main__":
    sys.exit(main())
