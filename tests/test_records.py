"""The seven device records: layouts, field conversions and the proxy classes."""

import ctypes
import gc
import re
import struct
import weakref

import pytest

import _hx
import hx
from hx.compat.objects import PROFILE_ARRAYS
from test_method_table import RECORD_FIELDS

pytestmark = pytest.mark.no_sim

# (record, field, offset, struct format, a value to write)
SCALARS = [
    ("hxTDeviceInfo", "productID", 172, "<i", -5), ("hxTDeviceInfo", "deviceInterface", 176, "<i", 3),
    ("hxTDeviceInfo", "usbSpeed", 180, "<i", 2), ("hxTDeviceInfo", "deviceMajorVersion", 184, "<i", 7),
    ("hxTDeviceInfo", "deviceMinorVersion", 188, "<i", 8), ("hxTDeviceInfo", "hostInterfaceMajorVersion", 192, "<i", 9),
    ("hxTDeviceInfo", "hostInterfaceMinorVersion", 196, "<i", 10), ("hxTDeviceInfo", "isPLL22150Supported", 200, "<?", True),
    ("hxTDeviceInfo", "isPLL22393Supported", 201, "<?", True), ("hxTDeviceInfo", "isDrovelEnabled", 202, "<?", True),
    ("hxTDeviceInfo", "wireWidth", 204, "<i", 32), ("hxTDeviceInfo", "triggerWidth", 208, "<i", 33),
    ("hxTDeviceInfo", "pipeWidth", 212, "<i", 34), ("hxTDeviceInfo", "registerAddressWidth", 216, "<i", 35),
    ("hxTDeviceInfo", "registerDataWidth", 220, "<i", 36), ("hxTDeviceInfo", "hasFMCEEPROM", 264, "<?", True),
    ("hxTDeviceInfo", "hasResetProfiles", 265, "<?", True), ("hxTDeviceInfo", "fpgaVendor", 268, "<i", 1),
    ("hxTDeviceInfo", "interfaceCount", 272, "<i", 2), ("hxTDeviceInfo", "interfaceIndex", 276, "<i", 1),
    ("hxTDeviceInfo", "configuresFromSystemFlash", 280, "<?", True), ("hxTDeviceInfo", "hasQuadConfigFlash", 281, "<?", True),
    ("hxTFlashLayout", "sectorCount", 0, "<I", 512), ("hxTFlashLayout", "sectorSize", 4, "<I", 65536),
    ("hxTFlashLayout", "pageSize", 8, "<I", 256), ("hxTFlashLayout", "minUserSector", 12, "<I", 256),
    ("hxTFlashLayout", "maxUserSector", 16, "<I", 4294967295),
    ("hxTFPGAResetProfile", "magic", 0, "<I", 3188292669), ("hxTFPGAResetProfile", "configFileLocation", 4, "<I", 1),
    ("hxTFPGAResetProfile", "configFileLength", 8, "<I", 2), ("hxTFPGAResetProfile", "doneWaitUS", 12, "<I", 3),
    ("hxTFPGAResetProfile", "resetWaitUS", 16, "<I", 4), ("hxTFPGAResetProfile", "registerWaitUS", 20, "<I", 5),
    ("hxTFPGAResetProfile", "registerEntryCount", 264, "<I", 6), ("hxTFPGAResetProfile", "triggerEntryCount", 2316, "<I", 7),
    ("hxTRegisterEntry", "address", 0, "<I", 0x12345678), ("hxTRegisterEntry", "data", 4, "<I", 0xDEADBEEF),
    ("hxTTriggerEntry", "address", 0, "<I", 0x40), ("hxTTriggerEntry", "mask", 4, "<I", 0x80000000),
    ("hxTDeviceMatchInfo", "productBaseID", 128, "<i", 11000), ("hxTDeviceMatchInfo", "productID", 132, "<i", -1),
    ("hxTDeviceMatchInfo", "usbVID", 136, "<I", 0x1234), ("hxTDeviceMatchInfo", "usbPID", 140, "<I", 0x5678),
    ("hxTDeviceMatchInfo", "pciDID", 144, "<I", 0x9ABC),
    ("hxTDeviceSensor", "id", 0, "<i", 3), ("hxTDeviceSensor", "type", 4, "<i", 6),
    ("hxTDeviceSensor", "min", 328, "<d", -1.5), ("hxTDeviceSensor", "max", 336, "<d", 2.5),
    ("hxTDeviceSensor", "step", 344, "<d", 0.25), ("hxTDeviceSensor", "value", 352, "<d", 42.5),
]
TEXTS = [("hxTDeviceInfo", "deviceID", 0, 33), ("hxTDeviceInfo", "serialNumber", 33, 11),
         ("hxTDeviceInfo", "productName", 44, 128), ("hxTDeviceMatchInfo", "productName", 0, 128),
         ("hxTDeviceSensor", "name", 8, 64), ("hxTDeviceSensor", "description", 72, 256)]
SIZES = {"hxTDeviceInfo": 284, "hxTFlashLayout": 20, "hxTFPGAResetProfile": 4096, "hxTRegisterEntry": 8,
         "hxTTriggerEntry": 8, "hxTDeviceMatchInfo": 148, "hxTDeviceSensor": 360}


def memory(record, size):
    return ctypes.string_at(int(record), size)


def accessor(record, field, kind):
    return getattr(_hx, "%s_%s_%s" % (record, field, kind))


@pytest.mark.parametrize("record, field, offset, fmt, value", SCALARS)
def test_scalar_field_is_stored_at_its_offset(record, field, offset, fmt, value):
    r = getattr(_hx, "new_" + record)()
    assert accessor(record, field, "set")(r, value) is None
    raw = memory(r, SIZES[record])
    width = struct.calcsize(fmt)
    assert raw[offset:offset + width] == struct.pack(fmt, value)
    assert raw[:offset] == bytes(offset) and raw[offset + width:] == bytes(SIZES[record] - offset - width)
    got = accessor(record, field, "get")(r)
    assert got == value and type(got) is type(value)


@pytest.mark.parametrize("record, field, offset, size", TEXTS)
def test_text_field_holds_at_most_n_minus_1_bytes(record, field, offset, size):
    r = getattr(_hx, "new_" + record)()
    setter, getter = accessor(record, field, "set"), accessor(record, field, "get")
    setter(r, "x" * (size - 1))
    assert memory(r, SIZES[record])[offset:offset + size] == b"x" * (size - 1) + b"\0"
    assert getter(r) == "x" * (size - 1)
    with pytest.raises(TypeError, match=r"^in method '%s_%s_set', argument 2 of type 'char \[\(%d\)\]'$" % (record, field, size)):
        setter(r, "x" * size)
    setter(r, "é")
    assert memory(r, SIZES[record])[offset:offset + 3] == "é".encode() + b"\0" and getter(r) == "é"
    setter(r, None)
    assert memory(r, SIZES[record])[offset:offset + size] == bytes(size)


def test_text_getter_with_no_nul_returns_the_whole_field():
    r = _hx.new_hxTDeviceInfo()
    ctypes.memset(int(r) + 33, ord("s"), 11)  # serialNumber, 11 bytes, no NUL
    ctypes.memset(int(r) + 44, ord("p"), 1)
    assert _hx.hxTDeviceInfo_serialNumber_get(r) == "s" * 11


def test_text_results_decode_with_surrogates():
    r = _hx.new_hxTDeviceSensor()
    ctypes.memmove(int(r) + 8, b"\xffname\0", 6)
    assert _hx.hxTDeviceSensor_name_get(r) == "\udcffname"


def test_fresh_records_are_zero():
    for record, size in SIZES.items():
        assert memory(getattr(_hx, "new_" + record)(), size) == bytes(size)
    info = hx.hxTDeviceInfo()
    assert info.deviceID == "" and info.productID == 0 and info.isDrovelEnabled is False


@pytest.mark.parametrize("setter, value, exception, type_string", [
    ("hxTDeviceInfo_isPLL22150Supported_set", 1, TypeError, "hxBool"),
    ("hxTDeviceMatchInfo_usbVID_set", -1, OverflowError, "UINT32"),
    ("hxTFPGAResetProfile_magic_set", _hx.hxFPGARESETPROFILE_MAGIC, OverflowError, "UINT32"),
    ("hxTDeviceInfo_productID_set", 2 ** 31, OverflowError, "int"),
    ("hxTDeviceInfo_deviceInterface_set", "USB", TypeError, "hxEDeviceInterface"),
    ("hxTDeviceInfo_usbSpeed_set", 1.0, TypeError, "hxEUSBSpeed"),
    ("hxTDeviceInfo_fpgaVendor_set", None, TypeError, "hxEFPGAVendor"),
    ("hxTDeviceMatchInfo_productBaseID_set", [], TypeError, "hxEProduct"),
    ("hxTDeviceSensor_type_set", "t", TypeError, "hxEDeviceSensorType"),
    ("hxTDeviceSensor_value_set", "1", TypeError, "double"),
    ("hxTDeviceSensor_min_set", 10 ** 400, TypeError, "double"),
    ("hxTDeviceInfo_deviceID_set", b"bytes", TypeError, "char [(33)]"),
    ("hxTDeviceInfo_flashSystem_set", 5, TypeError, "hxTFlashLayout *"),
])
def test_setter_argument_errors(setter, value, exception, type_string):
    record = getattr(_hx, "new_" + setter.split("_")[0])()
    with pytest.raises(exception) as info:
        getattr(_hx, setter)(record, value)
    assert str(info.value) == "in method '%s', argument 2 of type '%s'" % (setter, type_string)


def test_record_argument_errors():
    with pytest.raises(TypeError, match=r"^in method 'hxTDeviceInfo_deviceID_get', argument 1 of type 'hxTDeviceInfo \*'$"):
        _hx.hxTDeviceInfo_deviceID_get(_hx.new_hxTFlashLayout())
    with pytest.raises(TypeError, match=r"^in method 'hxTRegisterEntry_data_get', argument 1 of type 'hxTRegisterEntry \*'$"):
        _hx.hxTRegisterEntry_data_get(None)
    with pytest.raises(TypeError, match=r"^in method 'hxTRegisterEntry_data_set', argument 1 of type 'hxTRegisterEntry \*'$"):
        _hx.hxTRegisterEntry_data_set(5, 1)


@pytest.mark.parametrize("setter, value", [
    ("hxTRegisterEntry_data_set", lambda: 5), ("hxTDeviceInfo_deviceID_set", lambda: "x"),
    ("hxTDeviceInfo_flashFPGA_set", _hx.new_hxTFlashLayout),
    ("hxTFPGAResetProfile_padBytes1_set", lambda: hx.hxTFPGAResetProfile().padBytes1),
])
def test_setters_on_a_none_record_do_nothing(setter, value):
    keep = hx.hxTFPGAResetProfile()
    source = value() if setter != "hxTFPGAResetProfile_padBytes1_set" else keep.padBytes1
    source_this = getattr(source, "this", source)
    source_bytes = memory(source_this, 8) if hasattr(source_this, "own") else None
    assert getattr(_hx, setter)(None, source) is None
    if source_bytes is not None:
        assert memory(source_this, 8) == source_bytes
    # the same setter and value on a record do store: the call above had something to skip
    record = getattr(_hx, "new_" + setter.split("_")[0])()
    before = memory(record, 8)
    getattr(_hx, setter)(record, source)
    getter = getattr(_hx, setter[:-len("set")] + "get")
    if setter == "hxTRegisterEntry_data_set":
        assert getter(record) == 5
    elif setter == "hxTDeviceInfo_deviceID_set":
        assert getter(record) == "x" and memory(record, 8) != before



def test_nested_record_is_borrowed_and_copied_by_value():
    info = hx.hxTDeviceInfo()
    system = info.flashSystem
    assert isinstance(system, hx.hxTFlashLayout) and system.thisown is False
    assert int(system.this) == int(info.this) + 224
    system.sectorCount = 512
    assert struct.unpack_from("<I", memory(info.this, 284), 224)[0] == 512
    info.flashFPGA = system
    assert memory(info.this, 284)[244:264] == memory(info.this, 284)[224:244]
    system.sectorCount = 1
    assert info.flashFPGA.sectorCount == 512
    with pytest.raises(ValueError, match=r"^invalid null reference in variable 'flashFPGA' of type 'hxTFlashLayout'$"):
        info.flashFPGA = None


@pytest.mark.parametrize("record, field", [("hxTDeviceInfo", "flashSystem"), ("hxTDeviceInfo", "flashFPGA"),
                                           ("hxTFPGAResetProfile", "registerEntries"),
                                           ("hxTFPGAResetProfile", "triggerEntries")])
def test_a_record_inside_another_keeps_the_outer_one_alive(record, field):
    outer = getattr(hx, record)()
    alive = weakref.ref(outer)
    inner = getattr(outer, field)
    assert getattr(inner, "__swig_container") is outer
    del outer
    gc.collect()
    assert alive() is not None
    setattr(inner, inner._fields[0], 77)
    assert getattr(getattr(alive(), field), inner._fields[0]) == 77
    del inner
    gc.collect()
    assert alive() is None


ARRAYS = [("padBytes1", 24, 28 * 4, "UINT32 [28]"), ("wireInValues", 136, 32 * 4, "UINT32 [32]"),
          ("registerEntries", 268, 256 * 8, "hxTRegisterEntry [256]"), ("triggerEntries", 2320, 32 * 8, "hxTTriggerEntry [32]"),
          ("padBytes2", 2576, 1520, "UINT8 [1520]")]


@pytest.mark.parametrize("field, offset, size, type_string", ARRAYS)
def test_array_fields_copy_whole_arrays(field, offset, size, type_string):
    source, target = _hx.new_hxTFPGAResetProfile(), _hx.new_hxTFPGAResetProfile()
    ctypes.memmove(int(source) + offset, bytes(range(256)) * (size // 256) + bytes(range(size % 256)), size)
    view = accessor("hxTFPGAResetProfile", field, "get")(source)
    view_this = getattr(view, "this", view)
    assert int(view_this) == int(source) + offset and view_this.own() is False
    accessor("hxTFPGAResetProfile", field, "set")(target, view)
    assert memory(target, 4096)[offset:offset + size] == memory(source, 4096)[offset:offset + size]
    assert memory(target, 4096)[:offset] == bytes(offset)
    with pytest.raises(ValueError) as info:
        accessor("hxTFPGAResetProfile", field, "set")(target, None)
    assert str(info.value) == "invalid null reference in variable '%s' of type '%s'" % (field, type_string)


def test_array_getter_types():
    profile = hx.hxTFPGAResetProfile()
    assert type(profile.registerEntries) is hx.hxTRegisterEntry
    assert type(profile.triggerEntries) is hx.hxTTriggerEntry
    assert type(profile.padBytes1).__name__ == "SwigPyObject"
    assert "'unsigned int *'" in repr(profile.wireInValues) and "'UINT8 *'" in repr(profile.padBytes2)


@pytest.mark.parametrize("field, source", [
    ("registerEntries", lambda: hx.hxTRegisterEntry()),
    ("triggerEntries", lambda: hx.hxTTriggerEntry()),
    ("registerEntries", lambda: hx.hxTFPGAResetProfile().triggerEntries),
])
def test_array_setter_refuses_a_source_that_holds_less(field, source):
    profile = hx.hxTFPGAResetProfile()
    with pytest.raises(TypeError, match=r"^in method 'hxTFPGAResetProfile_%s_set', argument 2 of type" % field):
        setattr(profile, field, source())
    assert memory(profile.this, 4096) == bytes(4096)


def test_array_source_inside_the_same_record():
    profile = _hx.new_hxTFPGAResetProfile()
    ctypes.memmove(int(profile), bytes(range(256)) * 16, 4096)
    before = memory(profile, 4096)
    # padBytes1 holds 28 words, fewer than the 32 of wireInValues, which it also overlaps
    with pytest.raises(TypeError) as info:
        _hx.hxTFPGAResetProfile_wireInValues_set(profile, _hx.hxTFPGAResetProfile_padBytes1_get(profile))
    assert str(info.value) == "in method 'hxTFPGAResetProfile_wireInValues_set', argument 2 of type 'UINT32 [32]'"
    assert memory(profile, 4096) == before
    # a field of the same record that holds enough is a source; a field given to itself stays as it was
    _hx.hxTFPGAResetProfile_padBytes1_set(profile, _hx.hxTFPGAResetProfile_wireInValues_get(profile))
    assert memory(profile, 4096)[24:136] == before[136:248]
    _hx.hxTFPGAResetProfile_registerEntries_set(profile, _hx.hxTFPGAResetProfile_registerEntries_get(profile))
    assert memory(profile, 4096)[136:] == before[136:]


def test_array_source_near_the_end_of_a_record_is_refused():
    profile = hx.hxTFPGAResetProfile()
    # the trigger entries sit 1776 bytes before the end: not enough for 256 register entries
    tail = _hx.hxTFPGAResetProfile_triggerEntries_get(profile)
    with pytest.raises(TypeError):
        _hx.hxTFPGAResetProfile_registerEntries_set(profile, tail)


def test_magic_reads_back_unsigned():
    profile = hx.hxTFPGAResetProfile()
    assert profile.magic == 0
    profile.magic = 3188292669
    assert profile.magic == 3188292669


def test_proxy_construction_and_repr():
    entry = hx.hxTRegisterEntry(address=4, data=7)
    assert (entry.address, entry.data) == (4, 7)
    assert repr(entry) == "hxTRegisterEntry(address=4, data=7)"
    assert entry.thisown is True
    with pytest.raises(TypeError):
        hx.hxTRegisterEntry(nothing=1)
    sensor = hx.hxTDeviceSensor(name="FPGA", value=42.5)
    assert "name='FPGA'" in repr(sensor) and "value=42.5" in repr(sensor)
    assert "deviceID=''" in repr(hx.hxTDeviceInfo())


RECORD_CLASSES = ["hxTDeviceInfo", "hxTFlashLayout", "hxTFPGAResetProfile", "hxTRegisterEntry", "hxTTriggerEntry",
                  "hxTDeviceMatchInfo", "hxTDeviceSensor"]


@pytest.mark.parametrize("name", RECORD_CLASSES)
def test_every_field_is_a_keyword_of_the_constructor(name):
    cls = getattr(hx, name)
    source = cls()
    for field in cls._fields:
        value = getattr(source, field)  # nested records and arrays too: their setters copy them whole
        assert cls(**{field: value})._state()[field] == source._state()[field], field
    with pytest.raises(TypeError, match="has no field 'nothing'"):
        cls(nothing=0)


def stub_fields():
    """The annotated fields of each record class in the package's typing stub, in their order."""
    import ast
    import os

    path = os.path.join(os.path.dirname(hx.compat.__file__), "records.pyi")
    with open(path) as stub:
        tree = ast.parse(stub.read())
    return {node.name: tuple(item.target.id for item in node.body if isinstance(item, ast.AnnAssign))
            for node in tree.body if isinstance(node, ast.ClassDef)}


def test_the_typing_stub_declares_the_fields_of_the_native_records():
    declared = {name: tuple(fields.split()) for name, fields in RECORD_FIELDS.items()}
    assert {name: getattr(hx, name)._fields for name in RECORD_CLASSES} == declared
    assert stub_fields() == declared


@pytest.mark.parametrize("name", RECORD_CLASSES)
def test_fields_read_by_value_are_the_array_fields(name):
    # an array field's setter names an array type in its message; repr and equality read those
    # fields through the package's own table of arrays
    record = getattr(hx, name)()
    arrays = set()
    for field in record._fields:
        with pytest.raises((TypeError, ValueError, OverflowError)) as info:
            accessor(name, field, "set")(record, object())
        if re.search(r" \[\d+\]'$", str(info.value)):
            arrays.add(field)
    assert arrays == (set(PROFILE_ARRAYS) if name == "hxTFPGAResetProfile" else set())


@pytest.mark.parametrize("make, exception, text", [
    (lambda: hx.hxTRegisterEntry(1), TypeError, "hxTRegisterEntry() takes fields as keyword arguments only"),
    (lambda: hx.hxTRegisterEntry(address=1, nothing=1), TypeError, "hxTRegisterEntry has no field 'nothing'"),
    (lambda: hx.hxTRegisterEntry(address="1"), TypeError,
     "in method 'hxTRegisterEntry_address_set', argument 2 of type 'UINT32'"),
    (lambda: hx.hxTRegisterEntry(data=-1), OverflowError, "in method 'hxTRegisterEntry_data_set', argument 2 of type 'UINT32'"),
    (lambda: hx.hxTDeviceInfo(flashSystem=None), ValueError,
     "invalid null reference in variable 'flashSystem' of type 'hxTFlashLayout'"),
])
def test_constructor_keyword_errors(make, exception, text):
    with pytest.raises(exception) as raised:
        make()
    assert str(raised.value) == text


def test_constructor_sets_fields_in_keyword_order_and_serves_subclasses():
    class Entry(hx.hxTRegisterEntry):
        def __init__(self, address):
            super().__init__(data=address * 2, address=address)

    entry = Entry(21)
    assert (entry.address, entry.data, entry.thisown) == (21, 42, True)
    assert type(vars(hx.hxTRegisterEntry)["__init__"]).__name__ == "method_descriptor"
    flash = hx.hxTFlashLayout(sectorCount=1)
    info = hx.hxTDeviceInfo(flashSystem=flash, productName="first")
    assert (info.flashSystem.sectorCount, info.productName) == (1, "first")


def test_deleting_a_record_through_its_proxy():
    entry = hx.hxTRegisterEntry()
    _hx.delete_hxTRegisterEntry(entry)
    assert entry.thisown is False
    assert _hx.delete_hxTRegisterEntry(None) is None
