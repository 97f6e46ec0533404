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
