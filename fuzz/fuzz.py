"""The project's own fuzzer: every entry point of the binding, called with hostile values.

    python fuzz/fuzz.py --minutes 10                       # every mode, the time shared among them
    python fuzz/fuzz.py --minutes 2 --mode face,cli        # some modes
    python fuzz/fuzz.py --child --mode face --seed 1234    # one child, reproducibly (what a finding prints)

Modes (each runs seeded child processes side by side; see each module's docstring):

- ``flat``     every flat function of ``_hx`` (flat_mode.py);
- ``methods``  the method forms of the proxy classes, with every argument count up to one past the
               largest, the native slot bases and ``hx._native`` (method_mode.py);
- ``face``     every public callable of the PEP 8 face, in every state of its objects, with
               hostile buffers, ints, paths and callbacks (face_mode.py);
- ``threads``  boards, watchers and containers shared by threads, with deletes and closes from
               other threads (thread_mode.py);
- ``cli``      ``python -m hx`` processes with hostile argv, closed streams, endless input and
               Ctrl-C (cli_mode.py).

What counts as a crash (the oracles):

- any mode: a child killed by a signal, a sanitizer report ("ERROR: AddressSanitizer",
  "runtime error:"), or an exit code the mode does not give;
- any mode: a hang, a call or thread that has not returned after its watchdog's time (faulthandler
  then prints every stack), or a child past its time budget;
- ``flat``, ``methods``: a SystemError (a native call that broke the call protocol). Every other
  exception is a documented outcome of hostile arguments there, C++ types in messages included;
- every in-process mode: a write into a buffer of Python objects (a numpy object array, a ctypes
  array of ``py_object``; their pointers are compared after each call and put back);
- ``face`` and ``threads``: an exception of a kind no caller could expect. The face raises
  ``hx.Error`` subclasses, TypeError, ValueError, OverflowError, KeyError, IndexError and
  MemoryError for hostile input, and passes on what the caller's own objects raise (their
  ``__index__``, ``__fspath__``, ``__iter__``, callbacks; NotImplementedError of iterating a
  multi-dimensional memoryview; AttributeError of deleting or setting an attribute that has no
  deleter or setter, as Python raises it); AttributeError, RecursionError,
  SystemError, RuntimeError and the rest are findings, and so is a message of the face naming a
  C++ type or quoting the class layer's argument checks (the compatibility objects the face hands
  out, records and containers included, may do both, and raise RuntimeError for a library
  failure, as documented);
- ``face``: a promise broken: a setting, script argument or device ID that reads back
  otherwise than it was stored; a record or container unequal to itself, its copy or its
  unpickled form; a copy whose change shows in its original; a crafted state with a field missing
  that unpickles; an error object the face constructed that cannot be printed or pickled; a
  watcher's waiter that ends with a library failure;
- ``threads``: besides the face's kinds, a waiter of a watcher closed by another thread that
  does not end quietly;
- ``cli``: an exit code other than 0, 1, 2 or 130; a traceback on standard error; a failure
  (exit 1) whose message is not one line starting "hx: "; a Ctrl-C, sent once the command is known
  to be running, that does not end it with 130; memory that grows without bound on endless input;
  a command still running past its time (a hang). A closed standard stream is no excuse.

Findings print the mode, the seed and the command that replays the child; the figures per mode are
calls, entry points reached, crashes and hangs. Nothing is masked: a finding that is known stays a
finding until its fix lands.
"""

import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)

from oracle import FINDING_EXIT, HANG_EXIT  # noqa: E402

MODES = ("flat", "methods", "face", "threads", "cli")
CHILD_SECONDS = 60  # the longest a child runs; it stops on its own at its budget
HANG_GRACE = 120  # past its budget by this much, a child is a hang


def child_class(mode):
    if mode == "flat":
        from flat_mode import FlatChild
        return FlatChild
    if mode == "methods":
        from method_mode import MethodChild
        return MethodChild
    if mode == "face":
        from face_mode import FaceChild
        return FaceChild
    if mode == "threads":
        from thread_mode import ThreadChild
        return ThreadChild
    if mode == "cli":
        from cli_mode import CliChild
        return CliChild
    raise ValueError("no mode %r" % mode)


# --- the driver --------------------------------------------------------------------------------

class Figures:
    def __init__(self, mode):
        self.mode, self.calls, self.children, self.hit = mode, 0, 0, set()
        self.crashes, self.hangs = [], []
        self.seen = set()  # the findings printed already: each kind at each entry point once


def start_child(args, mode, seed, seconds):
    log = os.path.join(args.log_dir, "%s-%d.log" % (mode, seed))
    command = [args.python, os.path.abspath(__file__), "--child", "--mode", mode, "--seed", str(seed),
               "--seconds", "%.1f" % seconds, "--log", log]
    if args.calls:
        command += ["--calls", str(args.calls)]
    # the child's output goes to files: a pipe nobody reads until the end could fill and stop it
    out, err = open(log + ".out", "w+b"), open(log + ".err", "w+b")
    state = os.path.join(args.state_root, "%s-%d" % (mode, seed))
    os.makedirs(state, exist_ok=True)
    process = subprocess.Popen(command, stdout=out, stderr=err, stdin=subprocess.DEVNULL, start_new_session=True,
                               env=dict(os.environ, HXSIM_STATE_DIR=state))
    return {"process": process, "started": time.monotonic(), "seed": seed, "log": log, "seconds": seconds,
            "mode": mode, "out": out, "err": err}


def _read(f):
    f.seek(0)
    text = f.read().decode("utf-8", "replace")
    f.close()
    return text


def judge_child(entry, hung, figures):
    process = entry["process"]
    process.wait()
    out, err = _read(entry["out"]), _read(entry["err"])
    calls, hit, findings = 0, set(), []
    for line in out.splitlines():
        if line.startswith("calls "):
            calls = int(line.split()[1])
        elif line.startswith("hit "):
            hit = set(filter(None, line[4:].split(",")))
        elif line.startswith("FINDING "):
            findings.append(line[len("FINDING "):])
    if not calls and os.path.exists(entry["log"]):
        with open(entry["log"], errors="replace") as f:
            calls = sum(1 for line in f if line[:1].isdigit())
    figures.calls += calls
    figures.children += 1
    figures.hit |= hit
    sanitizer = [l for l in err.splitlines() if "ERROR: AddressSanitizer" in l or "runtime error:" in l
                 or "SUMMARY:" in l or "ERROR: LeakSanitizer" in l]
    watchdog = "Timeout (" in err or process.returncode == HANG_EXIT
    seed, mode = entry["seed"], entry["mode"]
    replay = "python fuzz/fuzz.py --child --mode %s --seed %d" % (mode, seed)
    last = ""
    if os.path.exists(entry["log"]):
        with open(entry["log"], errors="replace") as f:
            last = "\n      ".join(f.read().splitlines()[-4:])
    if hung or (watchdog and not sanitizer):
        figures.hangs.append(seed)
        stacks = [l for l in err.splitlines() if l.strip().startswith("File ")][:6]
        print("HANG %s seed %d%s\n      %s\n      %s\n      replay: %s" % (
            mode, seed, " (killed after %d s)" % (entry["seconds"] + HANG_GRACE) if hung else "", last,
            "\n      ".join(stacks), replay), flush=True)
    else:
        for finding in findings:
            signature, _, detail = finding.partition(" | ")
            if signature in figures.seen:
                continue
            figures.seen.add(signature)
            figures.crashes.append(seed)
            print("CRASH %s seed %d: %s\n      replay: %s" % (mode, seed, detail[:700], replay), flush=True)
        if process.returncode not in (0, FINDING_EXIT) or sanitizer:
            figures.crashes.append(seed)
            what = " | ".join(sanitizer[:3]) or err.strip()[-400:]
            print("CRASH %s seed %d (exit %s): %s\n      %s\n      replay: %s" % (
                mode, seed, process.returncode, what, last, replay), flush=True)
    if not hung and not watchdog and not findings and process.returncode == 0 and not sanitizer:
        for name in (entry["log"], entry["log"] + ".out", entry["log"] + ".err"):
            if os.path.exists(name):
                os.remove(name)


def drive_mode(args, mode, seconds, master):
    figures = Figures(mode)
    deadline = time.monotonic() + seconds
    running = []
    while running or time.monotonic() < deadline:
        while len(running) < args.jobs and deadline - time.monotonic() > 1:
            budget = min(CHILD_SECONDS, deadline - time.monotonic())
            running.append(start_child(args, mode, master.randrange(1, 2 ** 31), budget))
        time.sleep(0.2)
        for entry in list(running):
            process = entry["process"]
            hung = process.poll() is None and time.monotonic() - entry["started"] > entry["seconds"] + HANG_GRACE
            if hung:
                os.killpg(process.pid, signal.SIGKILL)
            elif process.poll() is None:
                continue
            running.remove(entry)
            judge_child(entry, hung, figures)
    print("fuzz %-8s %9d calls in %4d children, %5d entry points reached, %d crashes, %d hangs" % (
        mode, figures.calls, figures.children, len(figures.hit), len(figures.crashes), len(figures.hangs)), flush=True)
    return figures


def drive(args):
    modes = MODES if args.mode in (None, "all") else tuple(args.mode.split(","))
    for mode in modes:
        if mode not in MODES:
            raise SystemExit("fuzz: no mode %r (modes: %s)" % (mode, ", ".join(MODES)))
    os.makedirs(args.log_dir, exist_ok=True)
    master = random.Random(args.seed)
    share = args.minutes * 60 / len(modes)
    print("fuzz: seed %d, %.1f minutes over %s, %d jobs" % (args.seed, args.minutes, ", ".join(modes), args.jobs),
          flush=True)
    results = [drive_mode(args, mode, share, master) for mode in modes]
    crashes = sum(len(f.crashes) for f in results)
    hangs = sum(len(f.hangs) for f in results)
    print("fuzz: %d calls, %d crashes, %d hangs" % (sum(f.calls for f in results), crashes, hangs))
    for figures in results:
        for kind, seeds in (("crash", figures.crashes), ("hang", figures.hangs)):
            for seed in seeds:
                print("  %s %s seed %d   (python fuzz/fuzz.py --child --mode %s --seed %d)" % (
                    figures.mode, kind, seed, figures.mode, seed))
    return 1 if crashes or hangs else 0


def main():
    # The command-line mode interrupts commands with SIGINT. A fuzzer started with SIGINT ignored (a
    # background job of a non-interactive shell) would hand that on to every command, which would
    # then never see its Ctrl-C; a handled SIGINT is reset to its default by exec.
    if signal.getsignal(signal.SIGINT) is signal.SIG_IGN:
        signal.signal(signal.SIGINT, signal.default_int_handler)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--child", action="store_true", help="run one child of --mode (what the driver starts)")
    parser.add_argument("--mode", default=None, help="a mode, or modes separated by commas (all by default)")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--calls", type=int, default=None, help="calls per child (each mode has its own default)")
    parser.add_argument("--seconds", type=float, default=CHILD_SECONDS, help="a child's time budget")
    parser.add_argument("--log", default=None)
    parser.add_argument("--minutes", type=float, default=float(os.environ.get("FUZZ_MINUTES", "2")))
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("FUZZ_JOBS", "0")) or
                        max(1, min(4, (os.cpu_count() or 2) // 2)), help="children side by side")
    parser.add_argument("--python", default=sys.executable)
    parser.add_argument("--log-dir", default=os.path.join("build", "fuzz"))
    args = parser.parse_args()
    if args.child:
        mode = args.mode or "flat"
        cls = child_class(mode)
        own_state = None
        if "HXSIM_STATE_DIR" not in os.environ:  # a replay by hand: a state directory of its own
            own_state = os.environ["HXSIM_STATE_DIR"] = tempfile.mkdtemp(prefix="hx-fuzz-state-")
        try:
            child = cls(args.seed if args.seed is not None else 0, args.log)
            return child.run(args.calls or cls.calls_per_child, args.seconds)
        finally:
            if own_state:
                shutil.rmtree(own_state, ignore_errors=True)
    if args.seed is None:
        args.seed = int(os.environ.get("FUZZ_SEED", str(int(time.time()))))
    # the simulated boards' memory lasts in a state directory: each child has one of its own (a
    # board's device ID written by one child is no surprise to another), never the user's
    args.state_root = tempfile.mkdtemp(prefix="hx-fuzz-state-")
    try:
        return drive(args)
    finally:
        shutil.rmtree(args.state_root, ignore_errors=True)

if __name__ == "__main__":
    sys.exit(main())
