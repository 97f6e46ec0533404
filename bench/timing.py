"""Timing shared by the benchmark modules.

A measurement runs the callables of a case (ours, the peer, and whatever else the case sets beside
them) in rounds: a warm-up round first, whose figures are dropped, then `rounds` rounds, each
running every callable once in an order shuffled anew for the round. A callable does its own
repetitions and returns the figure of one run: seconds per operation timed around the work only,
or seconds for a whole transfer or a whole process. Figures taken in the same round saw the same
machine, so a comparison is judged on the ratio taken round by round (ours / peer within each
round), summarised by its median; the minimum and the spread over the rounds are kept beside it.

    ours, peer = measure(lambda: loop(ours_call), lambda: loop(peer_call))
    r = ratio(ours, peer)         # r.median, r.min, r.max, r.samples, r.interval()

The collector runs during the rounds as it does in programs (``collector=False`` times the same
with it off); a full collection before every run gives each run the same start.
"""

import gc
import math
import operator
import os
import random
import statistics

ROUNDS = 31
# The shuffles of one `make bench` run follow this seed (printed in its header); HX_BENCH_SEED
# repeats a run's orders.
SEED = int(os.environ.get("HX_BENCH_SEED") or random.SystemRandom().randrange(1 << 32))
_orders = random.Random(SEED)


class Measurement:
    """The rounds one call of `measure` took: figures of the same measurement pair round by round."""

    def __init__(self, rounds, collector):
        self.rounds, self.collector = rounds, collector


class Figure(float):
    """A figure over the rounds: its value is the median; ``samples`` holds each round's value in
    round order, ``measurement`` the rounds it was taken in; ``unit`` is "s" for seconds, "x" for
    a ratio."""

    def __new__(cls, samples, measurement, unit="s"):
        if not samples:
            raise ValueError("a figure needs at least one round")
        self = super().__new__(cls, statistics.median(samples))
        self.samples, self.measurement, self.unit = tuple(samples), measurement, unit
        return self

    @property
    def median(self):
        return float(self)

    @property
    def min(self):
        return min(self.samples)

    @property
    def max(self):
        return max(self.samples)

    def scaled(self, factor, unit=None):
        """The same figure times `factor` in every round (per loop from per element, say)."""
        return Figure([v * factor for v in self.samples], self.measurement, unit or self.unit)

    def interval(self, confidence=0.95):
        """The range that holds the true median with at least `confidence` (taken from the order
        of the samples, with no assumption about their distribution); the whole range of the
        samples when there are too few rounds for that confidence."""
        ordered, n = sorted(self.samples), len(self.samples)
        k = _rank_below(n, (1 - confidence) / 2)
        if k < 1:
            return ordered[0], ordered[-1]
        return ordered[k - 1], ordered[n - k]


def _rank_below(n, tail):
    """The largest k with P(Binomial(n, 1/2) < k) <= tail: the k-th smallest sample lies below
    the median with probability at least 1 - tail."""
    k, below, ways = 0, 0.0, 1  # ways: n choose k, kept exact as k grows (the tests run on 3.7 too)
    while True:
        below += ways / 2 ** n  # P(X == k) added: now P(X <= k) = P(X < k + 1)
        if below > tail:
            return k
        ways = ways * (n - k) // (k + 1)
        k += 1


def measure(*runs, rounds=ROUNDS, collector=True):
    """Runs every callable once in a warm-up round, then `rounds` times in shuffled order; one
    Figure per callable, of what it returned in each round. The collector is on during each run
    (off with ``collector=False``), after a full collection."""
    if rounds < 1 or not runs:
        raise ValueError("a measurement needs callables and at least one round")
    measurement = Measurement(rounds, collector)
    samples = [[] for _ in runs]
    enabled = gc.isenabled()
    try:
        for round_ in range(rounds + 1):
            order = list(range(len(runs)))
            _orders.shuffle(order)
            for i in order:
                gc.collect()
                (gc.enable if collector else gc.disable)()
                value = runs[i]()
                gc.disable()
                if round_:  # round 0 is the warm-up
                    samples[i].append(value)
    finally:
        (gc.enable if enabled else gc.disable)()
    return [Figure(s, measurement) for s in samples]


def per_round(combine, *figures, unit="x"):
    """The Figure of combine(a, b, ...) taken round by round over figures of one measurement."""
    measurement = figures[0].measurement
    if any(getattr(f, "measurement", None) is not measurement for f in figures):
        raise ValueError("per-round figures need figures of the same measurement")
    return Figure([combine(*values) for values in zip(*(f.samples for f in figures))], measurement, unit)


def ratio(ours, peer):
    """ours / peer, round by round."""
    return per_round(operator.truediv, ours, peer)


def paired(ours, peer):
    """True when the two figures were taken in the same rounds (so a per-round ratio exists)."""
    measurement = getattr(ours, "measurement", None)
    return measurement is not None and getattr(peer, "measurement", None) is measurement

