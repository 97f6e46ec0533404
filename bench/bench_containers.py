"""In-memory objects: the register container against a nanobind ``bind_vector`` of the same record
(iteration, indexing, append, construction from a list, per element), record construction with
keywords, and script values made from an int. Both sides keep the interpreter lock throughout.

Iteration yields a new object per element on both sides (ours an owned copy, nanobind a reference
into the vector); indexing gives a reference into the container on both sides."""

import time

import hx

import nb_peer
from timing import interleaved

N = 100_000
SIZES = (10, 100, 1_000, 10_000, 100_000)


# The loops are shared by the binding and its peer, so only the operation differs.
def iterate(sequence):
    clock = time.perf_counter
    start = clock()
    for _ in sequence:
        pass
    return clock() - start


def index_all(sequence, n):
    clock = time.perf_counter
    start = clock()
    for i in range(n):
        sequence[i]
    return clock() - start


def append_all(make, item, n):
    sequence = make()
    clock = time.perf_counter
    start = clock()
    for _ in range(n):
        sequence.append(item)
    return clock() - start


def build(make, items):
    clock = time.perf_counter
    start = clock()
    make(items)
    return clock() - start


def repeated(make, n, keywords):
    clock = time.perf_counter
    start = clock()
    for _ in range(n):
        make(**keywords)
    return clock() - start


def repeated_call(make, n, *args):
    clock = time.perf_counter
    start = clock()
    for _ in range(n):
        make(*args)
    return clock() - start


def element_costs(n, repeats):
    """Seconds per element of iteration, indexing, append and construction from a list at size n,
    ours and nanobind's, as pairs."""
    records = [hx.hxTRegisterEntry(address=i & 0x3FF, data=i) for i in range(n)]
    peers = [nb_peer.RegisterEntry(address=i & 0x3FF, data=i) for i in range(n)]
    ours, peer = hx.hxTRegisterEntries(records), nb_peer.RegisterEntries(peers)
    assert len(ours) == len(peer) == n and ours[n - 1].data == peer[n - 1].data == n - 1
    timings = interleaved(
        lambda: iterate(ours) / n, lambda: iterate(peer) / n,
        lambda: index_all(ours, n) / n, lambda: index_all(peer, n) / n,
        lambda: append_all(hx.hxTRegisterEntries, records[0], n) / n,
        lambda: append_all(nb_peer.RegisterEntries, peers[0], n) / n,
        lambda: build(hx.hxTRegisterEntries, records) / n, lambda: build(nb_peer.RegisterEntries, peers) / n,
        repeats=repeats)
    names = ("iterate", "c[i]", "append", "build from a list")
    return {name: (timings[2 * k], timings[2 * k + 1]) for k, name in enumerate(names)}


def cases():
    costs = element_costs(N, repeats=9)
    rows = [
        ("iterate 100k entries, per element", *costs["iterate"], 2.0,
         "peer: nanobind bind_vector; a new object per element on both sides"),
        ("c[i] over 100k entries", *costs["c[i]"], 1.5, "peer: nanobind bind_vector; a reference into the container"),
        ("append 100k entries", *costs["append"], 1.5, "peer: nanobind bind_vector"),
        ("build 100k entries from a list, per element", *costs["build from a list"], 1.0,
         "one pass over the list; peer: nanobind bind_vector"),
    ]

    calls = 100_000
    keywords, no_keywords, peer_keywords, with_int, without = interleaved(
        lambda: repeated(hx.hxTRegisterEntry, calls, {"address": 1, "data": 2}) / calls,
        lambda: repeated(hx.hxTRegisterEntry, calls, {}) / calls,
        lambda: repeated(nb_peer.RegisterEntry, calls, {"address": 1, "data": 2}) / calls,
        lambda: repeated_call(hx.hxCScriptValue, calls, 5) / calls,
        lambda: repeated_call(hx.hxCScriptValue, calls) / calls)
    rows += [
        ("hxTRegisterEntry(address=, data=) vs a budget of 1 us", keywords, 1e-6, 1.0,
         "without keywords %.0f ns; nanobind struct with keywords %.0f ns" % (no_keywords * 1e9, peer_keywords * 1e9)),
        ("hxCScriptValue(5) vs hxCScriptValue()", with_int, without, 1.5, "the same constructor, another overload"),
    ]

    entries = hx.hxTRegisterEntries([hx.hxTRegisterEntry(address=i) for i in range(N)])
    tuples = [(i, 0) for i in range(N)]
    sliced, list_slice = interleaved(lambda: build(lambda _: entries[1:-1], None),
                                     lambda: build(lambda _: tuples[1:-1], None))
    rows.append(("slice 100k entries [1:-1]", sliced, list_slice, None,
                 "one block copy; peer: list slice (reference copies)"))
    return rows


def plots():
    """Per-element cost of the container operations against the container's size."""
    series = {}
    for n in SIZES:
        for name, (ours, peer) in element_costs(n, repeats=5).items():
            series.setdefault("ours: " + name, []).append((n, ours * 1e9))
            series.setdefault("nanobind: " + name, []).append((n, peer * 1e9))
    return [{"title": "Container operations (hxTRegisterEntries vs nanobind bind_vector)",
             "xlabel": "elements", "ylabel": "ns per element", "xscale": "log", "yscale": "log",
             "series": series}]
