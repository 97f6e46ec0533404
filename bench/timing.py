"""Timing shared by the benchmark modules: measurements taken in turns, in one run, so that the
binding and its peer see the same machine; each figure keeps the minimum and the median."""

import gc
import statistics
import time


class Timing(float):
    """Seconds per operation: the minimum over the repeats, with the median beside it."""

    def __new__(cls, samples):
        self = super().__new__(cls, min(samples))
        self.median = statistics.median(samples)
        return self


def interleaved(*runs, repeats=9):
    """Runs each measurement in turn, `repeats` times; one Timing per run (what each run returns)."""
    samples = [[] for _ in runs]
    enabled = gc.isenabled()
    gc.disable()
    try:
        for _ in range(repeats):
            for i, run in enumerate(runs):
                samples[i].append(run())
    finally:
        if enabled:
            gc.enable()
    return [Timing(s) for s in samples]


def per_call(statement, n):
    """A run that times `n` calls of `statement` (a callable taking no argument), per call."""
    def run():
        clock = time.perf_counter
        start = clock()
        statement(n)
        return (clock() - start) / n
    return run
