"""Objects the binding owns in memory (containers, records, iterators, script values) shared by
Python threads: concurrent use never corrupts them, as with Python's own lists."""

import threading

import pytest

import hx
from helpers import join_all

pytestmark = pytest.mark.no_sim

THREADS = 4
ROUNDS = 3000


def run_together(work):
    start = threading.Barrier(THREADS)
    errors = []

    def body(index):
        start.wait()
        try:
            work(index)
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(e)

    threads = [threading.Thread(target=body, args=(i,)) for i in range(THREADS)]
    for t in threads:
        t.start()
    join_all(threads)
    assert errors == []


@pytest.mark.parametrize("make, element", [
    (hx.hxStrings, lambda i: "s%d" % i),
    (hx.hxTRegisterEntries, lambda i: hx.hxTRegisterEntry(address=i, data=i)),
])
def test_shared_container_append_and_pop(make, element):
    shared = make()

    def work(index):
        for i in range(ROUNDS):
            shared.append(element(i))
            if i % 3 == 0:
                shared.pop()

    run_together(work)
    assert len(shared) == THREADS * (ROUNDS - (ROUNDS + 2) // 3)


def test_shared_container_slices_while_others_grow_it():
    shared = hx.hxStrings(["x"] * 64)

    def work(index):
        for i in range(ROUNDS // 10):
            if index % 2:
                shared[1:3] = ["a", "b", "c"]
                del shared[::7]
            else:
                assert all(isinstance(s, str) for s in shared[:])
                shared.append("y")

    run_together(work)
    assert all(isinstance(s, str) for s in shared)


def test_shared_records_and_their_nested_fields():
    info, profile = hx.hxTDeviceInfo(), hx.hxTFPGAResetProfile()

    def work(index):
        for i in range(ROUNDS):
            info.productID = index
            info.deviceID = "thread %d" % index
            flash = info.flashSystem
            flash.sectorCount = i
            assert info.deviceID.startswith("thread ")
            profile.registerEntries = hx.hxTFPGAResetProfile().registerEntries
            profile.wireInValues = profile.wireInValues

    run_together(work)
    assert info.productID in range(THREADS) and info.deviceID == "thread %d" % info.productID


def test_one_iterator_shared_yields_each_element_once():
    shared = hx.hxStrings(["e%d" % i for i in range(THREADS * ROUNDS)])
    iterator = iter(shared)
    seen = [[] for _ in range(THREADS)]

    def work(index):
        for value in iterator:
            seen[index].append(value)

    run_together(work)
    everything = [v for part in seen for v in part]
    assert sorted(everything) == sorted(shared) and len(everything) == len(shared)


def test_shared_script_values_and_iterator_positions():
    shared = hx.hxCScriptValues([hx.hxCScriptValue(i) for i in range(8)])

    def work(index):
        for i in range(ROUNDS // 3):
            shared.append(hx.hxCScriptValue(i))
            it = shared.begin()
            moved = it.incr()
            assert moved.value().IsNumber()
            if i % 2:
                shared.insert(shared.begin(), hx.hxCScriptValue(-1))
            else:
                shared.erase(shared.begin())
            del it  # its owner goes; the moved one keeps reading the container's live elements
            assert moved.value().IsNumber()

    run_together(work)
    assert all(v.IsNumber() for v in shared)
