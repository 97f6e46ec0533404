"""The bench's timing and verdicts (bench/timing.py, bench/run.py): pairing by round, shuffling after
a warm-up, the collector's state, the confidence range and the verdict of a row."""

import gc
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "bench"))

import run  # noqa: E402
import timing  # noqa: E402


def recorder(log, name, values):
    values = iter(values)

    def call():
        log.append((name, gc.isenabled()))
        return next(values)

    return call


def test_rounds_run_every_callable_once_after_a_dropped_warm_up_in_shuffled_orders():
    log = []
    a, b = timing.measure(recorder(log, "a", [100.0] + [1.0] * 40), recorder(log, "b", [100.0] + [2.0] * 40),
                          rounds=40)
    assert a.samples == (1.0,) * 40 and b.samples == (2.0,) * 40  # the warm-up's 100 dropped
    rounds = [log[i:i + 2] for i in range(0, len(log), 2)]
    assert all(sorted(name for name, _ in r) == ["a", "b"] for r in rounds)
    firsts = {r[0][0] for r in rounds}
    assert firsts == {"a", "b"}  # neither side always first


@pytest.mark.parametrize("collector", [True, False])
def test_the_collector_is_as_asked_during_each_run_and_restored_after(collector):
    log = []
    was = gc.isenabled()
    timing.measure(recorder(log, "a", [1.0] * 4), rounds=3, collector=collector)
    assert {enabled for _, enabled in log} == {collector}
    assert gc.isenabled() == was


def test_ratios_pair_values_of_the_same_round():
    # ours is twice the peer in every round, though the rounds differ tenfold from each other
    ours_values, peer_values = [0, 2, 20, 200, 2000, 20], [0, 1, 10, 100, 1000, 10]
    ours, peer = timing.measure(recorder([], "o", ours_values), recorder([], "p", peer_values), rounds=5)
    r = timing.ratio(ours, peer)
    assert r.samples == (2.0,) * 5 and r.median == r.min == 2.0 and r.unit == "x"
    assert float(ours) == 20 and ours.min == 2  # the median of ours alone


def test_figures_of_different_measurements_are_not_paired():
    ours, = timing.measure(lambda: 1.0, rounds=3)
    peer, = timing.measure(lambda: 1.0, rounds=3)
    assert not timing.paired(ours, peer) and not timing.paired(1.0, 1.0)
    with pytest.raises(ValueError):
        timing.ratio(ours, peer)
    with pytest.raises(ValueError, match="same rounds"):
        run.judged("case", ours, peer, 1.0)
    assert run.judged("case", 2.0, 1.0, None)[0].median == 2.0  # without a goal: side by side


@pytest.mark.parametrize("n, expected", [
    (5, (1, 5)),     # too few rounds for 95 %: the whole range
    (6, (1, 6)),     # P(X <= 0) = 1/64 < 2.5 %: the first and last
    (15, (4, 12)),   # P(X <= 3) = 1.8 %
    (31, (10, 22)),  # P(X <= 9) = 1.5 %
])
def test_the_range_of_the_median_follows_the_order_of_the_samples(n, expected):
    figure = timing.Figure([float(v) for v in range(n, 0, -1)], None)
    assert figure.interval() == (float(expected[0]), float(expected[1]))


@pytest.mark.parametrize("samples, goal, verdict", [
    ([0.90, 0.95, 0.97, 0.99, 0.98, 0.93], 1.0, "met"),       # the range below the goal
    ([1.10, 1.12, 1.15, 1.09, 1.11, 1.13], 1.0, "MISSED"),    # the range above it
    ([0.98, 0.99, 0.995, 1.002, 1.01, 1.02], 1.0, "met~"),    # median below, goal within the range
    ([0.98, 0.99, 1.005, 1.008, 1.01, 1.02], 1.0, "MISSED~"),  # median above, goal within the range
])
def test_verdicts_judge_the_median_of_per_round_ratios(samples, goal, verdict):
    ours, peer = timing.measure(recorder([], "o", [1.0] + samples), recorder([], "p", [1.0] * 7), rounds=6)
    assert run.judged("case", ours, peer, goal)[1] == verdict


def test_a_scaled_figure_keeps_its_rounds():
    ours, peer = timing.measure(lambda: 2.0, lambda: 1.0, rounds=3)
    assert timing.ratio(ours.scaled(10), peer).samples == (20.0,) * 3


def test_pinning_reads_lists_and_ranges(monkeypatch):
    chosen = []
    monkeypatch.setattr(os, "sched_setaffinity", lambda pid, cpus: chosen.append(cpus))
    run.pin("2-4,7")
    assert chosen == [{2, 3, 4, 7}]
