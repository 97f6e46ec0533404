"""The loop every in-process mode runs in its child: seeded choices, a call log, a watchdog, figures.

A mode subclasses ``Child`` and gives ``build`` (its pool of values) and ``step`` (one call,
raising ``oracle.Finding`` when the outcome is one no caller could expect). The child prints
``calls N entries M`` and ``hit a,b,...`` at the end, and ``FINDING (kind, entry) | ...`` the first
time each kind of finding shows at an entry point; it goes on after a finding and then exits with
``oracle.FINDING_EXIT``. A call that does not return within ``CALL_SECONDS`` makes
faulthandler print every thread's stack and end the child (the driver reports a hang).
"""

import faulthandler
import gc
import random
import sys
import time

from oracle import FINDING_EXIT, Finding

CALL_SECONDS = 60


class Child:
    """One seeded run of a mode."""

    calls_per_child = 20000
    call_seconds = CALL_SECONDS  # the watchdog's time for a batch of steps
    watch_every = 64  # steps in a batch (each reset of the watchdog costs a little)

    def __init__(self, seed, log_path=None):
        self.seed = seed
        self.random = random.Random(seed)
        self.calls = 0
        self.hit = set()
        self.findings = set()
        self.log = open(log_path, "w") if log_path else None

    # --- for the modes -----------------------------------------------------------------------
    def build(self):
        raise NotImplementedError

    def step(self):
        raise NotImplementedError

    def finish(self):
        """Releases the pool at the end (collection of everything left is part of the run)."""

    def note(self, *what):
        if self.log:
            self.log.write(" ".join(_short(w) for w in what)[:400] + "\n")
            self.log.flush()

    def entered(self, entry, *args):
        """Counts a call of ``entry`` and logs it with its arguments' kinds."""
        self.note(self.calls, entry, *[type(a).__name__ for a in args])
        self.calls += 1
        self.hit.add(entry)

    def chance(self, p):
        return self.random.random() < p

    def choice(self, values):
        return self.random.choice(values)

    # --- the loop ----------------------------------------------------------------------------
    def run(self, calls, seconds):
        sys.unraisablehook = lambda unraisable: None
        deadline = time.monotonic() + seconds
        faulthandler.dump_traceback_later(self.call_seconds * 4, exit=True)
        self.build()
        for n in range(calls):
            if n % self.watch_every == 0:
                faulthandler.dump_traceback_later(self.call_seconds, exit=True)
                if time.monotonic() > deadline:
                    break
            try:
                self.step()
            except Finding as finding:
                self.found(finding)
            if n % 500 == 499:
                gc.collect()
        self.note("collect")
        try:
            self.finish()
        except Finding as finding:
            self.found(finding)
        gc.collect()
        faulthandler.cancel_dump_traceback_later()
        self.note("done")
        self.report()
        return FINDING_EXIT if self.findings else 0

    def found(self, finding):
        """Prints a finding the first time its kind shows at its entry point; the run goes on."""
        key = (finding.kind, finding.entry)
        if key in self.findings:
            return
        self.findings.add(key)
        self.note("FINDING", finding)
        print("FINDING %s | call %d: %s" % (key, self.calls - 1, finding), flush=True)

    def report(self):
        print("calls %d entries %d" % (self.calls, len(self.hit)), flush=True)
        print("hit " + ",".join(sorted(self.hit)), flush=True)


def _short(value):
    text = str(value)
    return text if len(text) < 80 else text[:77] + "..."
