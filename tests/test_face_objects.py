"""Records and containers as Python objects: equality, independent copies, pickling, the list protocol."""

import collections.abc
import copy
import pickle

import pytest

import hx

pytestmark = pytest.mark.no_sim


def entry(address, data=0):
    return hx.hxTRegisterEntry(address=address, data=data)


def filled_profile():
    profile = hx.hxTFPGAResetProfile(magic=0xBE097C3D, doneWaitUS=7, registerEntryCount=2)
    source = hx.hxTFPGAResetProfile()
    hx._native.profile_write(source, 136, bytes(range(128)))          # wireInValues
    hx._native.profile_write(source, 268 + 8, b"\x05\0\0\0\x06\0\0\0")  # registerEntries[1]
    profile.wireInValues = source.wireInValues
    profile.registerEntries = source.registerEntries
    return profile


RECORDS = [
    lambda: hx.hxTDeviceInfo(deviceID="board", productID=-3, isPLL22393Supported=True),
    lambda: hx.hxTDeviceSensor(id=2, name="FPGA", value=42.5),
    lambda: hx.hxTDeviceMatchInfo(productName="custom", usbVID=0x1234),
    lambda: entry(3, 4),
    filled_profile,
]


@pytest.mark.parametrize("make", RECORDS, ids=["info", "sensor", "match", "entry", "profile"])
def test_records_compare_copy_and_pickle_by_value(make):
    record = make()
    same = make()
    assert record == same and not record != same and int(record.this) != int(same.this)
    for twin in (copy.copy(record), copy.deepcopy(record), pickle.loads(pickle.dumps(record))):
        assert twin == record and type(twin) is type(record)
        assert int(twin.this) != int(record.this)  # memory of its own
    changed = copy.copy(record)
    field = next(f for f in record._fields if isinstance(getattr(record, f), int) and not isinstance(getattr(record, f), bool))
    setattr(changed, field, getattr(record, field) + 1)
    assert changed != record and getattr(record, field) == getattr(make(), field)


def test_nested_and_array_fields_take_part():
    info = hx.hxTDeviceInfo()
    other = hx.hxTDeviceInfo()
    info.flashSystem.sectorSize = 4096
    assert info != other
    assert pickle.loads(pickle.dumps(info)).flashSystem.sectorSize == 4096
    profile = filled_profile()
    twin = copy.deepcopy(profile)
    hx._native.profile_write(twin, 136, b"\xff")
    assert twin != profile and pickle.loads(pickle.dumps(profile)) == profile
    assert pickle.loads(pickle.dumps(profile))._state()["registerEntries"][1] == (5, 6)


def test_records_are_unhashable_and_differ_from_other_types():
    with pytest.raises(TypeError):
        hash(entry(1))
    assert entry(1) != hx.hxTTriggerEntry(address=1) and entry(1) != (1, 0)


CONTAINERS = [
    (hx.hxStrings, lambda n: "s%d" % n),
    (hx.hxTRegisterEntries, lambda n: entry(n, n * 10)),
]


@pytest.mark.parametrize("cls, element", CONTAINERS, ids=["strings", "entries"])
def test_containers_are_mutable_sequences(cls, element):
    items = [element(n) for n in range(5)]
    c = cls(items)
    assert isinstance(c, collections.abc.MutableSequence)
    assert c == items and c == cls(items) and c != items[:4] and c != tuple(items)
    assert c.index(element(3)) == 3 and c.count(element(2)) == 1 and element(4) in c
    c.insert(0, element(9))
    c.insert(-1, element(8))
    c.insert(100, element(7))
    assert c == [element(9)] + items[:4] + [element(8), items[4], element(7)]
    c.remove(element(9))
    assert c.pop(0) == element(0) and c.pop() == element(7)
    c.reverse()
    assert c == [items[4], element(8), items[3], items[2], items[1]]
    with pytest.raises(ValueError):
        c.remove(element(99))
    with pytest.raises(IndexError):
        c.pop(10)
    c += [element(5)]
    assert c[-1] == element(5) and list(reversed(c))[0] == element(5)


def test_native_insert_at_an_iterator_still_works():
    c = hx.hxStrings(["a", "c"])
    c.insert(c.begin() + 1, "b")
    c.insert(c.end(), 2, "z")
    assert c == ["a", "b", "c", "z", "z"]
    with pytest.raises(TypeError):
        hash(c)


def forged(function, args):
    """A pickle that calls ``function(*args)``, as crafted data may."""
    class Forged:
        def __reduce__(self):
            return (function, args)

    return pickle.dumps(Forged())


def entry_state(**changes):
    return dict(entry(1, 2)._state(), **changes)


@pytest.mark.parametrize("args, error, text", [
    ((int, {}), TypeError, "no record class"),
    ((hx.hxTRegisterEntry, [("address", 1)]), TypeError, "must be a dict"),
    ((hx.hxTRegisterEntry, {"address": 1}), ValueError, "lacks the field 'data'"),
    ((hx.hxTRegisterEntry, entry_state(extra=1)), ValueError, "no field 'extra'"),
    ((hx.hxTRegisterEntry, entry_state(data="5")), TypeError, "hxTRegisterEntry.data must be int, not str"),
    ((hx.hxTRegisterEntry, entry_state(data=1 << 40)), ValueError, "hxTRegisterEntry.data cannot hold"),
    ((hx.hxTDeviceInfo, dict(hx.hxTDeviceInfo()._state(), flashSystem=5)), TypeError,
     "hxTDeviceInfo.flashSystem: the state must be a dict"),
    ((hx.hxTDeviceInfo, dict(hx.hxTDeviceInfo()._state(), flashSystem={"sectorSize": []})), ValueError,
     "hxTDeviceInfo.flashSystem: the state lacks"),
    ((hx.hxTDeviceInfo, dict(hx.hxTDeviceInfo()._state(), serialNumber=5)), TypeError, "serialNumber must be str"),
    ((hx.hxTDeviceInfo, dict(hx.hxTDeviceInfo()._state(), serialNumber="x" * 100)), ValueError, "serialNumber cannot"),
    ((hx.hxTFPGAResetProfile, dict(hx.hxTFPGAResetProfile()._state(), wireInValues=5)), ValueError,
     "wireInValues holds 32 32-bit unsigned ints, not 5"),
    ((hx.hxTFPGAResetProfile, dict(hx.hxTFPGAResetProfile()._state(), registerEntries=[(1, 2)])), ValueError,
     "registerEntries holds 256 pairs"),
])
def test_a_crafted_record_pickle_is_refused_naming_the_field(args, error, text):
    from hx.compat.objects import _rebuild

    with pytest.raises(error, match=text):
        pickle.loads(forged(_rebuild, args))


def test_a_record_state_takes_an_int_for_a_float_field():
    from hx.compat.objects import _rebuild

    state = dict(hx.hxTDeviceSensor()._state(), value=3)
    assert pickle.loads(forged(_rebuild, (hx.hxTDeviceSensor, state))).value == 3.0


def script_values():
    buffer = hx.hxBuffer(3)
    hx._native.buffer_fill(buffer, b"\x00\xffz")
    return [hx.hxCScriptValue(5), hx.hxCScriptValue(True), hx.hxCScriptValue("text"), hx.hxCScriptValue(buffer),
            hx.hxCScriptValue()]


ALL_CONTAINERS = CONTAINERS + [
    (hx.hxCScriptValues, lambda n: script_values()[n % 5]),
    (hx.hxDeviceSensors, lambda n: hx.hxTDeviceSensor(id=n, name="S%d" % n, value=n / 2)),
]
ALL_IDS = ["strings", "entries", "script values", "sensors"]


@pytest.mark.parametrize("cls, element", ALL_CONTAINERS, ids=ALL_IDS)
def test_container_copies_and_pickles_own_their_vector(cls, element):
    original = cls([element(n) for n in range(5)])
    for twin in (copy.copy(original), copy.deepcopy(original), pickle.loads(pickle.dumps(original))):
        assert type(twin) is cls and twin == original and twin == list(original)
        twin.append(element(0))
        del twin[0]
        assert len(original) == 5 and original == cls([element(n) for n in range(5)])
        assert twin != original


@pytest.mark.parametrize("args, error, text", [
    ((list, [1]), TypeError, "no container class"),
    ((hx.hxStrings, ("a", "b")), TypeError, "must be a list"),
    ((hx.hxStrings, [1]), TypeError, "an element of another kind"),
    ((hx.hxTRegisterEntries, [hx.hxTDeviceSensor()]), TypeError, "an element of another kind"),
])
def test_a_crafted_container_pickle_is_refused(args, error, text):
    from hx.compat.objects import _rebuild_container

    with pytest.raises(error, match=text):
        pickle.loads(forged(_rebuild_container, args))


def test_script_values_compare_hash_copy_and_pickle_by_kind_and_value():
    values, again = script_values(), script_values()
    assert values == again and [hash(v) for v in values] == [hash(v) for v in again]
    assert len(set(values)) == 5  # 5, True, "text", the buffer and no value are all different
    assert hx.hxCScriptValue(1) != hx.hxCScriptValue(True) and hx.hxCScriptValue(0) != hx.hxCScriptValue()
    assert hx.hxCScriptValue("5") != hx.hxCScriptValue(5) and hx.hxCScriptValue(5) != 5
    for twin in ([copy.copy(v) for v in values], [copy.deepcopy(v) for v in values], pickle.loads(pickle.dumps(values))):
        assert twin == values and all(int(a.this) != int(b.this) for a, b in zip(twin, values))
    container = hx.hxCScriptValues(values)
    assert container == container and container.count(hx.hxCScriptValue("text")) == 1
    assert container.index(again[3]) == 3
    container.remove(hx.hxCScriptValue(True))
    assert [v._kind_and_value()[0] for v in container] == ["number", "string", "buffer", "none"]


def test_buffers_copy_and_pickle_their_bytes():
    buffer = hx.hxBuffer(4)
    hx._native.buffer_fill(buffer, b"abcd")
    for twin in (copy.copy(buffer), copy.deepcopy(buffer), pickle.loads(pickle.dumps(buffer))):
        twin[0] = 0
        assert bytes(twin) == b"\0bcd" and bytes(buffer) == b"abcd"
