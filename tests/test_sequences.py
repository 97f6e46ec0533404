"""Host sequences where a container is expected (SequenceToContainer, check and convert mode) and
containers returned as tuples (ContainerToTuple)."""

import subprocess
import sys

import pytest

import _hx
import hx
from hx.compat import containers as hxc
from test_containers import KINDS, handle, handle_number, script_value

RECORDS_SEQUENCE = "std::vector< hxTRegisterEntry,std::allocator< hxTRegisterEntry > > const &"


def entry(address):
    return hx.hxTRegisterEntry(address=address)


class Shrinking:
    """A sequence that loses its last item when its second item is read."""

    def __init__(self, items):
        self.items, self.reads = list(items), 0

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        item = self.items[i]
        self.reads += 1
        if self.reads == 2:
            self.items.pop()
        return item


class Unmeasurable:
    def __len__(self):
        raise RuntimeError("no length")

    def __getitem__(self, i):
        return entry(i)


class Boasting:
    """Claims far more items than it has."""

    def __len__(self):
        return 2 ** 62

    def __getitem__(self, i):
        if i < 2:
            return entry(i)
        raise IndexError(i)


@pytest.mark.no_sim
@pytest.mark.parametrize("source, addresses", [
    ([entry(1), entry(2)], [1, 2]),
    ((entry(3),), [3]),
    (hxc.hxTRegisterEntries([entry(4), entry(5)]), [4, 5]),
    ([], []),
    (Shrinking([entry(6), entry(7), entry(8), entry(9)]), [6, 7, 8]),  # follows the current length
])
def test_sequences_convert_into_containers(source, addresses):
    c = hxc.hxTRegisterEntries([entry(0)])
    _hx.hxTRegisterEntries___setitem__(c, slice(0, 1), source)
    assert [e.address for e in c] == addresses


class Watched:
    """A register entry reached through a "this" property that counts how often it is read."""

    def __init__(self, address):
        self.entry, self.reads = entry(address), 0

    @property
    def this(self):
        self.reads += 1
        return self.entry.this


class CountedReads:
    """A sequence that counts the reads of each of its items."""

    def __init__(self, items):
        self.items, self.reads = list(items), [0] * len(items)

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        if i >= len(self.items):
            raise IndexError(i)
        self.reads[i] += 1
        return self.items[i]


@pytest.mark.no_sim
@pytest.mark.parametrize("convert", [
    lambda s: _hx.new_hxTRegisterEntries(s),  # dispatched among a count, a sequence, ...
    lambda s: _hx.hxTRegisterEntries___setitem__(hxc.hxTRegisterEntries(), slice(0, 0), s),
    lambda s: _hx.hxTRegisterEntries___setslice__(hxc.hxTRegisterEntries(), 0, 0, s),
    lambda s: _hx.hxTRegisterEntries_resize(hxc.hxTRegisterEntries(), 3, s.items[0]),
])
def test_a_dispatched_argument_is_converted_once(convert):
    items = [Watched(1), Watched(2), Watched(3)]
    source = CountedReads(items)
    convert(source)
    if source.reads == [0, 0, 0]:  # an element argument: only the first item was passed
        assert [item.reads for item in items] == [1, 0, 0]
    else:
        assert source.reads == [1, 1, 1] and [item.reads for item in items] == [1, 1, 1]


class Rewriting:
    """A register entry whose "this" property rewrites the list it is in when it is read."""

    def __init__(self, address, items, change):
        self.entry, self.items, self.change = entry(address), items, change

    @property
    def this(self):
        self.change(self.items)
        return self.entry.this


def replace_the_rest(items):
    items[1:] = [entry(100 + i) for i in range(len(items) - 1)]


def replace_after(at):
    def change(items):
        items[at + 1:] = [entry(100 + i) for i in range(len(items) - at - 1)]
    return change


@pytest.mark.no_sim
@pytest.mark.parametrize("change, addresses, at", [
    (lambda items: items.__delitem__(slice(1, None)), [1], 0),
    (replace_the_rest, [1] + [100 + i for i in range(11)], 0),
    (lambda items: items.__setitem__(5, entry(55)), [1, 2, 3, 4, 5, 55, 7, 8, 9, 10, 11, 12], 0),
    # past the items fetched ahead at the start, in a list longer than how many are fetched ahead
    (replace_after(20), list(range(1, 22)) + [100 + i for i in range(19)], 20),
], ids=["emptied", "replaced", "one replaced", "replaced past the first items fetched"])
def test_a_list_its_items_conversion_rewrites_converts_as_it_is_then(change, addresses, at):
    """The items after the one whose conversion ran code are read anew: the list's own (those
    read ahead may be gone: under the sanitizer build a read of one would be reported)."""
    items = [entry(i) for i in range(1, at + 1)] + [None]
    items[at] = Rewriting(at + 1, items, change)
    items += [entry(i) for i in range(at + 2, 13 if at == 0 else 41)]
    assert [e.address for e in hxc.hxTRegisterEntries(items)] == addresses


@pytest.mark.no_sim
@pytest.mark.parametrize("source", [
    [entry(1), 5], [None], "ab", 5, {"a": 1}, hxc.hxStrings(["a"]), Unmeasurable(), Boasting(),
    hxc.hxTRegisterEntries().begin(),
])
def test_what_is_not_a_sequence_of_elements_does_not_convert(source):
    c = hxc.hxTRegisterEntries([entry(0)])
    passes_check = source == [None]  # None items pass the dispatch test, then fail conversion
    with pytest.raises(TypeError) as caught:
        _hx.hxTRegisterEntries___setitem__(c, slice(0, 1), source)
    if passes_check:
        assert str(caught.value) == ("in method 'hxTRegisterEntries___setitem__', argument 3 of type '%s'"
                                     % RECORDS_SEQUENCE)
    else:
        assert str(caught.value).startswith("Wrong number or type of arguments for overloaded function "
                                            "'hxTRegisterEntries___setitem__'.")
    assert [e.address for e in c] == [0]


@pytest.mark.no_sim
def test_none_as_the_sequence_is_a_null_reference():
    with pytest.raises(ValueError, match="^invalid null reference in method 'hxTRegisterEntries___setslice__', "
                                         "argument 4 of type '%s'$" % RECORDS_SEQUENCE):
        _hx.hxTRegisterEntries___setslice__(hxc.hxTRegisterEntries(), 0, 0, None)


@pytest.mark.no_sim
@pytest.mark.parametrize("kind", KINDS, ids=repr)
def test_every_kind_takes_lists_tuples_and_its_own_containers(kind):
    items = [kind.make(i) for i in range(3)]
    for source in (items, tuple(items), kind.cls(items)):
        assert kind.keys(kind.cls(source)) == [0, 1, 2]
    with pytest.raises(TypeError):
        kind.cls([kind.make(0), object()])


def test_a_wrapped_container_is_used_in_place_and_a_list_through_a_temporary(sim):
    source = hxc.hxCScriptValues([script_value(i) for i in range(3)])
    target = hxc.hxCScriptValues()
    target.reserve(10)
    calls = lambda: (sim.call_count("hxScriptValue_Copy"), sim.call_count("hxScriptValue_Destruct"))
    before = calls()
    target[0:0] = source
    middle = calls()
    target[3:3] = [source[i] for i in range(3)]
    after = calls()
    assert (middle[0] - before[0], middle[1] - before[1]) == (3, 0)  # copied once, straight from the source
    assert (after[0] - middle[0], after[1] - middle[1]) == (6, 3)    # into the temporary, then in; temporary freed
    assert [handle_number(handle(target[i])) for i in range(6)] == [0, 1, 2, 0, 1, 2]


def test_a_register_batch_from_a_container_or_a_list(sim):
    d = hx.hxCDrovel()
    assert d.OpenBySerial("SIMA000001") == 0
    d.ConfigureFPGAFromMemory(b"HXSIMBIT design")
    batch = hxc.hxTRegisterEntries([hx.hxTRegisterEntry(address=a, data=a * 10) for a in (1, 2)])
    assert _hx.hxCDrovel_WriteRegisters(d, batch) == 0 and d.ReadRegister(2) == 20
    assert _hx.hxCDrovel_WriteRegisters(d, [hx.hxTRegisterEntry(address=3, data=7)] * 10000) == 0
    assert d.ReadRegister(3) == 7 and sim.last_call("hxDrovel_WriteRegisters") == "ptr,10000,ptr"
    with pytest.raises(TypeError, match=r"^in method 'hxCDrovel_ReadRegisters', argument 2 of type "
                                        r"'hxTRegisterEntries &'$"):
        _hx.hxCDrovel_ReadRegisters(d, [hx.hxTRegisterEntry()])


@pytest.mark.no_sim
def test_the_first_lookups_are_safe_when_threads_arrive_together():
    program = """
import threading, _hx, hx
from hx.compat import containers as hxc
barrier = threading.Barrier(8)
results = []
def convert():
    barrier.wait()
    c = hxc.hxTRegisterEntries([hx.hxTRegisterEntry(address=7)] * 50)
    results.append(len(c) == 50 and all(e.address == 7 for e in c))
threads = [threading.Thread(target=convert) for _ in range(8)]
for t in threads: t.start()
for t in threads: t.join()
assert results == [True] * 8, results
"""
    done = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr


# --- ContainerToTuple ---------------------------------------------------------------------------

def test_sensor_records_come_back_as_a_tuple_of_independent_copies():
    d = hx.hxCDrovel()
    assert d.OpenBySerial("SIMA000001") == 0
    sensors = _hx.hxCDrovel_GetDeviceSensors(d)
    assert type(sensors) is tuple and [s.name for s in sensors] == ["VCCINT", "VCCO", "FPGA", "FAN"]
    assert all(type(s) is hx.hxTDeviceSensor and s.thisown for s in sensors)
    sensors[0].value = -1.0
    assert _hx.hxCDrovel_GetDeviceSensors(d)[0].value == 1.0


def test_setting_names_come_back_as_a_tuple_of_str():
    settings = _hx.new_hxCDeviceSettings()
    assert _hx.hxCDeviceSettings_List(settings) == ()
    _hx.hxCDeviceSettings_SetString(settings, "b", "1")
    _hx.hxCDeviceSettings_SetInt(settings, "a", 2)
    assert _hx.hxCDeviceSettings_List(settings) == ("a", "b")
    _hx.delete_hxCDeviceSettings(settings)
