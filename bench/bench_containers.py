"""In-memory objects: the register container against a nanobind ``bind_vector`` of the same record
(iteration, indexing, append, construction from a list and ``list(c)``, per element; a whole
``for`` loop over ten elements), record construction with keywords against a nanobind struct, and
script values made from an int against the class layer's own value bound with nanobind. Both
sides keep the interpreter lock throughout.

Every case runs with the collector on, as programs run it, and that is what its goal judges;
the line "(collector off)" beside it times the same with the collector off. Iteration yields a
new object per element on both sides; indexing gives a reference into the container on both
sides."""

import time

import hx

import nb_peer
from timing import ROUNDS, measure

N = 100_000
SIZES = (10, 100, 1_000, 10_000, 100_000)
SHORT = 10  # the whole-loop case


# The loops are shared by the binding and its peer, so only the operation differs. Each repeats
# its work `times` times and returns seconds per element.
def iterate(sequence, times=1):
    clock = time.perf_counter
    start = clock()
    for _ in range(times):
        for _ in sequence:
            pass
    return (clock() - start) / (times * len(sequence))


def index_all(sequence, times=1):
    n = len(sequence)
    clock = time.perf_counter
    start = clock()
    for _ in range(times):
        for i in range(n):
            sequence[i]
    return (clock() - start) / (times * n)


def append_all(make, item, n, times=1):
    containers = [make() for _ in range(times)]
    clock = time.perf_counter
    start = clock()
    for sequence in containers:
        for _ in range(n):
            sequence.append(item)
    return (clock() - start) / (times * n)


def build(make, items, times=1):
    clock = time.perf_counter
    start = clock()
    for _ in range(times):
        make(items)
    return (clock() - start) / (times * len(items))


def listed(sequence, times=1):
    clock = time.perf_counter
    start = clock()
    for _ in range(times):
        list(sequence)
    return (clock() - start) / (times * len(sequence))


def repeated(make, n, keywords):
    clock = time.perf_counter
    start = clock()
    for _ in range(n):
        make(**keywords)
    return (clock() - start) / n


def field_reads(record, n):
    clock = time.perf_counter
    start = clock()
    for _ in range(n):
        record.data
    return (clock() - start) / n


def repeated_call(make, n, *args):
    clock = time.perf_counter
    start = clock()
    for _ in range(n):
        make(*args)
    return (clock() - start) / n


OPERATIONS = ("iterate", "c[i]", "append", "build from a list", "list(c)")


def element_costs(n, collector=True, rounds=ROUNDS):
    """Seconds per element of each operation at size n, ours and nanobind's, as pairs of Figures
    of one measurement; every run covers about N elements."""
    times = max(1, N // n)
    records = [hx.hxTRegisterEntry(address=i & 0x3FF, data=i) for i in range(n)]
    peers = [nb_peer.RegisterEntry(address=i & 0x3FF, data=i) for i in range(n)]
    ours, peer = hx.hxTRegisterEntries(records), nb_peer.RegisterEntries(peers)
    assert len(ours) == len(peer) == n and ours[n - 1].data == peer[n - 1].data == n - 1
    sides = ((ours, records, hx.hxTRegisterEntries), (peer, peers, nb_peer.RegisterEntries))
    runs = []
    for sequence, items, make in sides:
        runs += [lambda s=sequence: iterate(s, times), lambda s=sequence: index_all(s, times),
                 lambda m=make, item=items[0]: append_all(m, item, n, times),
                 lambda m=make, i=items: build(m, i, 4 * times), lambda s=sequence: listed(s, times)]
    figures = measure(*runs, collector=collector, rounds=rounds)
    k = len(OPERATIONS)
    return {name: (figures[i], figures[k + i]) for i, name in enumerate(OPERATIONS)}


def whole_loops(collector):
    """Seconds per whole `for` loop over a container of SHORT elements (the iterator made, every
    element handed out, the end signalled), ours and nanobind's."""
    ours = hx.hxTRegisterEntries([hx.hxTRegisterEntry(address=i) for i in range(SHORT)])
    peer = nb_peer.RegisterEntries([nb_peer.RegisterEntry(address=i) for i in range(SHORT)])
    loops = 5_000
    figures = measure(lambda: iterate(ours, loops), lambda: iterate(peer, loops), collector=collector)
    return [f.scaled(SHORT) for f in figures]


def constructions(collector):
    calls = 30_000
    return measure(
        lambda: repeated(hx.hxTRegisterEntry, calls, {"address": 1, "data": 2}),
        lambda: repeated(nb_peer.RegisterEntry, calls, {"address": 1, "data": 2}),
        lambda: repeated(hx.hxTRegisterEntry, calls, {}),
        lambda: repeated(nb_peer.RegisterEntry, calls, {}),
        lambda: repeated_call(hx.hxCScriptValue, calls, 5),
        lambda: repeated_call(nb_peer.ScriptValue, calls, 5),
        lambda: repeated_call(hx.hxCScriptValue, calls),
        lambda: repeated_call(nb_peer.ScriptValue, calls),
        lambda: field_reads(hx.hxTRegisterEntry(address=1, data=2), 10 * calls),
        lambda: field_reads(nb_peer.RegisterEntry(address=1, data=2), 10 * calls), collector=collector)


_costs = {}
PEER = "peer: nanobind bind_vector"
NOTES = {"iterate": "per element; a new object per element on both sides; " + PEER,
         "c[i]": "per element; a reference into the container; " + PEER,
         "append": "per element; " + PEER,
         "build from a list": "per element; one pass over the list; " + PEER,
         "list(c)": "per element; every element kept in the list; " + PEER}
CASES = {"iterate": "iterate 100k entries", "c[i]": "c[i] over 100k entries", "append": "append 100k entries",
         "build from a list": "build 100k entries from a list", "list(c)": "list(c) of 100k entries"}


def cases():
    rows = []
    for collector in (True, False):
        suffix = "" if collector else " (collector off)"

        def goal(value):
            return value if collector else None

        costs = _costs[collector] = element_costs(N, collector)
        for name in OPERATIONS:
            rows.append((CASES[name] + suffix, *costs[name], goal(1.2), NOTES[name]))
        rows.append(("for loop over %d entries, as a whole%s" % (SHORT, suffix), *whole_loops(collector),
                     goal(1.5), "per loop: iter(), %d elements, the end; %s" % (SHORT, PEER)))
        (keywords, peer_keywords, plain, peer_plain, value, peer_value, empty, peer_empty, field,
         peer_field) = constructions(collector)
        rows += [
            ("hxTRegisterEntry(address=, data=) vs nanobind struct" + suffix, keywords, peer_keywords, goal(1.2),
             "per record; without keywords %.0f ns, nanobind %.0f ns" % (plain * 1e9, peer_plain * 1e9)),
            ("hxCScriptValue(5) vs nanobind" + suffix, value, peer_value, goal(1.5),
             "per value; peer: the class layer's value, its constructors in the same order; without "
             "arguments %.0f ns, nanobind %.0f ns" % (empty * 1e9, peer_empty * 1e9)),
            ("entry.data vs nanobind struct" + suffix, field, peer_field, None, "per read of a record's field"),
        ]

    entries = hx.hxTRegisterEntries([hx.hxTRegisterEntry(address=i) for i in range(N)])
    tuples = [(i, 0) for i in range(N)]
    sliced, list_slice = measure(lambda: build(lambda _: entries[1:-1], [None]),
                                 lambda: build(lambda _: tuples[1:-1], [None]))
    rows.append(("slice 100k entries [1:-1]", sliced, list_slice, None,
                 "one block copy; peer: list slice (reference copies)"))
    return rows


def plots():
    """Per-element cost of the container operations against the container's size (collector on)."""
    series = {}
    for n in SIZES:
        costs = _costs[True] if n == N and True in _costs else element_costs(n, rounds=7)
        for name, (ours, peer) in costs.items():
            series.setdefault("ours: " + name, []).append((n, ours.scaled(1e9)))
            series.setdefault("nanobind: " + name, []).append((n, peer.scaled(1e9)))
    return [{"title": "Container operations (hxTRegisterEntries vs nanobind bind_vector; collector on)",
             "xlabel": "elements", "ylabel": "ns per element", "xscale": "log", "yscale": "log",
             "series": series}]
