"""Sequence containers: building an hxTRegisterEntries of 100,000 entries from a list of
hx.hxTRegisterEntry objects, iterating it, and slicing it, against a Python list of 100,000
tuples doing the same. Each figure is the best of several timeit repeats, taken in one run."""

import gc
import timeit

import hx

try:
    hxTRegisterEntries = hx.hxTRegisterEntries
except AttributeError:  # the package does not re-export the containers yet
    from hx._containers import hxTRegisterEntries

N = 100_000
REPEATS = 7


def best(statement, number):
    """Seconds per run of `statement`, the fastest of REPEATS timings of `number` runs."""
    enabled = gc.isenabled()
    gc.disable()
    try:
        return min(timeit.repeat(statement, repeat=REPEATS, number=number)) / number
    finally:
        if enabled:
            gc.enable()


def iterate(sequence):
    for _ in sequence:
        pass


def cases():
    records = [hx.hxTRegisterEntry(address=i & 0x3FF, data=i) for i in range(N)]
    tuples = [(i & 0x3FF, i) for i in range(N)]
    entries = hxTRegisterEntries(records)
    assert len(entries) == N and entries[N - 1].data == N - 1
    return [
        ("build 100k entries from a list", best(lambda: hxTRegisterEntries(records), 5),
         best(lambda: list(tuples), 5), "one pass over the records; peer: list() of tuples"),
        ("iterate 100k entries", best(lambda: iterate(entries), 2), best(lambda: iterate(tuples), 20),
         "each step makes a record object (an owned copy); peer: a list of tuples"),
        ("slice 100k entries [1:-1]", best(lambda: entries[1:-1], 50), best(lambda: tuples[1:-1], 50),
         "one block copy; peer: list slice (reference copies)"),
    ]


if __name__ == "__main__":
    for name, ours, peer, note in cases():
        print("%-32s %10.6f s %10.6f s  x%6.1f  %s" % (name, ours, peer, ours / peer, note))
