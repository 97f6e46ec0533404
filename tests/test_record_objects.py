"""Record instances the binding makes are their own wrapped objects: one Python object that holds
its record (a copy: the constructor, iteration, pop, list()) or shows memory something else owns
(a view: an element by index, front/back, a nested field, an array field). What programs written
for the class layer do with them keeps working: "this" (a SwigPyObject face of the instance),
ownership, chains, attributes, weak references, subclasses, deletes, copies, other modules of
the family; and the collector still finds every cycle they are part of."""

import copy
import ctypes
import gc
import pickle
import re
import sys
import threading
import weakref

import pytest

import _hx
import _hxfamily as family
import hx

pytestmark = pytest.mark.no_sim

FACE = r"<Swig Object of type '%s \*' at 0x[0-9a-f]+>"


def entries(n=3):
    return hx.hxTRegisterEntries([hx.hxTRegisterEntry(address=i, data=10 * i) for i in range(n)])


# How an instance comes to be, what it holds, and whether it owns it.
MADE = {
    "constructor": (lambda: hx.hxTRegisterEntry(address=1, data=10), True),
    "iteration": (lambda: list(entries())[1], True),
    "pop": (lambda: entries(2).pop(), True),
    "index": (lambda: entries()[1], False),
    "front": (lambda: entries().front(), False),
    "array field": (lambda: hx.hxTFPGAResetProfile().registerEntries, False),
}


def make(kind):
    record = MADE[kind][0]()
    record.address, record.data = 1, 10
    gc.collect()  # nothing but the instance keeps what it shows alive
    return record


@pytest.fixture(params=list(MADE))
def kind(request):
    return request.param


@pytest.fixture
def made(kind):
    return make(kind), MADE[kind][1]


# --- one object, and its face ----------------------------------------------------------------------

def test_this_is_a_face_that_stands_for_the_instance(made):
    record, owned = made
    face = record.this
    assert type(face).__name__ == "SwigPyObject" and re.fullmatch(FACE % "hxTRegisterEntry", repr(face))
    assert record.this is face and face == record.this and not face != record.this
    assert record.thisown is owned and face.own() is owned
    assert _hx.hxTRegisterEntry_data_get(face) == _hx.hxTRegisterEntry_data_get(record) == 10
    _hx.hxTRegisterEntry_address_set(face, 7)
    assert record.address == 7
    assert ctypes.string_at(int(face), 8) == bytes([7, 0, 0, 0, 10, 0, 0, 0])
    holder = type("Holder", (), {})()
    holder.this = face  # a "this" that is a face of another object converts as that object
    assert _hx.hxTRegisterEntry_data_get(holder) == 10


def test_a_copy_is_one_object_with_its_record_inside():
    record = hx.hxTRegisterEntry(address=3, data=4)
    address = int(record.this)
    assert id(record) < address < id(record) + sys.getsizeof(record)
    twin = list(hx.hxTRegisterEntries([record]))[0]
    assert twin == record and int(twin.this) != address


def test_a_view_shows_the_memory_it_was_taken_from():
    c = entries()
    view = c[1]
    assert int(view.this) == int(c.front().this) + 8
    view.data = 99
    assert c[1].data == 99 and view.__swig_container is c
    info = hx.hxTDeviceInfo()
    assert int(info.flashSystem.this) == int(info.this) + 224


def test_the_face_outlives_the_name_of_its_instance():
    face = entries()[2].this
    gc.collect()
    assert _hx.hxTRegisterEntry_data_get(face) == 20
    face = hx.hxTRegisterEntry(data=5).this
    gc.collect()
    assert _hx.hxTRegisterEntry_data_get(face) == 5


# --- ownership -------------------------------------------------------------------------------------

def test_ownership_is_the_instances_through_every_spelling(made):
    record, owned = made
    record.this.disown()
    assert record.thisown is False and record.this.own() is False
    record.thisown = True
    assert record.this.own(0) is True and record.thisown is False
    record.this.acquire()
    assert record.thisown is True
    if not owned:
        record.this.disown()  # what it shows is not its to free


def test_a_disowned_copy_leaves_its_record_where_it_is():
    """The memory of a record its program disowned stays allocated (under the sanitizer build a
    read of freed memory would be reported)."""
    record = hx.hxTRegisterEntry(address=0x55, data=0x66)
    record.this.disown()
    address = int(record.this)
    del record
    gc.collect()
    others = [hx.hxTRegisterEntry() for _ in range(1000)]  # memory freed would be taken again here
    assert ctypes.string_at(address, 8) == bytes([0x55, 0, 0, 0, 0x66, 0, 0, 0]) and len(others) == 1000


@pytest.mark.parametrize("through", ["instance", "face"])
def test_a_deleted_instance_refuses_later_calls(made, through):
    record, _ = made
    assert _hx.delete_hxTRegisterEntry(record if through == "instance" else record.this) is None
    assert record.thisown is False and int(record.this) == 0
    with pytest.raises(TypeError, match=r"^in method 'hxTRegisterEntry_data_get', argument 1 of type 'hxTRegisterEntry \*'$"):
        record.data
    assert _hx.delete_hxTRegisterEntry(record) is None  # a second delete does nothing


def test_a_deleted_view_leaves_its_container_intact():
    c = entries()
    _hx.delete_hxTRegisterEntry(c[1])
    assert [e.data for e in c] == [0, 10, 20]


def test_a_nested_view_of_a_deleted_record_is_refused():
    info = hx.hxTDeviceInfo()
    flash = info.flashSystem
    _hx.delete_hxTDeviceInfo(info)
    with pytest.raises(TypeError, match=r"argument 1 of type 'hxTFlashLayout \*'$"):
        flash.sectorCount


def test_array_fields_copy_between_instances():
    first, second = hx.hxTFPGAResetProfile(), hx.hxTFPGAResetProfile()
    first.registerEntries.data = 9
    second.registerEntries = first.registerEntries
    assert second.registerEntries.data == 9
    with pytest.raises(TypeError, match=r"argument 2 of type 'hxTRegisterEntry \[256\]'$"):
        second.registerEntries = hx.hxTRegisterEntry()  # one record holds no array of 256


# --- chains ----------------------------------------------------------------------------------------

def test_a_chain_hangs_on_the_instance(made):
    record, _ = made
    other = _hx.new_hxTFlashLayout()
    assert record.this.next() is None
    record.this.append(other)
    assert record.this.next() is other
    assert re.fullmatch(FACE % "hxTRegisterEntry" + FACE % "hxTFlashLayout", repr(record.this))
    _hx.hxTFlashLayout_pageSize_set(record, 256)  # the chain converts through any of its members
    assert _hx.hxTFlashLayout_pageSize_get(other) == 256 and record.data == 10
    with pytest.raises(ValueError, match="cycle"):
        other.append(record.this)
    _hx.hxTRegisterEntry_swiginit(record, _hx.new_hxTTriggerEntry())  # a second _swiginit appends
    assert re.fullmatch(FACE % "hxTRegisterEntry" + FACE % "hxTTriggerEntry", repr(record.this))


def test_the_face_joins_another_objects_chain():
    record = hx.hxTRegisterEntry(data=8)
    holder = _hx.new_hxTFlashLayout()
    holder.append(record.this)
    del record
    gc.collect()
    assert _hx.hxTRegisterEntry_data_get(holder) == 8


# --- "this" replaced, the classic way ----------------------------------------------------------

def test_this_set_by_a_program_replaces_the_instances_record():
    record = hx.hxTRegisterEntry(data=1)
    bare = _hx.new_hxTRegisterEntry()
    _hx.hxTRegisterEntry_data_set(bare, 2)
    record.this = bare
    assert record.this is bare and record.data == 2 and record.thisown is True
    del record.this
    with pytest.raises(AttributeError):
        record.this
    with pytest.raises(TypeError, match="argument 1 of type"):
        record.data
    hx.hxTRegisterEntry.__init__(record, data=3)  # a new record of its own again
    assert record.data == 3 and type(record.this).__name__ == "SwigPyObject"


def test_a_subclass_that_attaches_this_the_classic_way_works():
    class Classic(hx.hxTRegisterEntry):
        def __init__(self):
            _hx.hxTRegisterEntry_swiginit(self, _hx.new_hxTRegisterEntry())

    record = Classic()
    record.data = 6
    assert record.this.own() is True and _hx.hxTRegisterEntry_data_get(record.this) == 6
    assert hx.hxTRegisterEntries([record])[0].data == 6


# --- attributes, weak references and the collector -------------------------------------------

def test_attributes_and_weak_references(kind):
    record = make(kind)
    record.note = "kept"
    assert record.note == "kept" and vars(record) == {"note": "kept"}
    record.__dict__["other"] = 1
    assert record.other == 1
    gone = []
    probe = weakref.ref(record, gone.append)
    assert probe() is record
    del record
    gc.collect()
    assert probe() is None and gone


CYCLES = {
    "attribute": lambda r: setattr(r, "me", r),
    "dictionary": lambda r: r.__dict__.setdefault("me", [r]),
    "object.__setattr__": lambda r: object.__setattr__(r, "me", r),
    "container": lambda r: setattr(r, "__swig_container", [r]),
}


@pytest.mark.parametrize("cycle", list(CYCLES))
def test_a_cycle_through_an_instance_is_collected(kind, cycle):
    record = make(kind)
    try:
        CYCLES[cycle](record)
    except TypeError as error:
        # the native base sees every attribute set; object.__setattr__ cannot pass it by (3.9 to 3.12)
        assert cycle == "object.__setattr__" and "can't apply this __setattr__" in str(error)
        return
    assert gc.is_tracked(record)
    probe = weakref.ref(record)
    del record
    gc.collect()
    assert probe() is None


def test_a_cycle_through_a_views_container_is_collected():
    c = entries()
    c.keep = c[0]
    probe = weakref.ref(c)
    del c
    gc.collect()
    assert probe() is None


def setattr_passes_the_base_by():
    try:
        object.__setattr__(hx.hxTRegisterEntry(), "probe", 1)
    except TypeError:
        return False
    return True


def test_copies_are_made_outside_the_collectors_lists_where_the_base_sees_every_attribute_set():
    record = list(entries())[0]
    native = sys.version_info >= (3, 9) and not setattr_passes_the_base_by()
    assert gc.is_tracked(record) is not native
    record.data = 5  # a field lives in the record: nothing to track
    assert gc.is_tracked(record) is not native
    record.tag = object()
    assert gc.is_tracked(record)


# --- classes --------------------------------------------------------------------------------------

def test_instances_are_proxies_of_their_record_class(made):
    record, _ = made
    assert type(record) is hx.hxTRegisterEntry and isinstance(record, hx.Proxy)
    assert repr(record) == "hxTRegisterEntry(address=1, data=10)"


@pytest.mark.parametrize("slots", [None, ("extra",)], ids=["dictionary", "slots"])
def test_subclasses(slots):
    namespace = {"__slots__": slots} if slots else {}
    Sub = type("Sub", (hx.hxTRegisterEntry,), namespace)
    record = Sub(data=4)
    record.extra = record  # a cycle through the subclass's own attribute
    assert type(record) is Sub and record.data == 4 and record.thisown is True
    assert hx.hxTRegisterEntries([record])[0].data == 4
    probe = weakref.ref(record)
    del record
    gc.collect()
    assert probe() is None


def test_a_class_registered_without_a_record_base_gets_classic_results(capfd):
    class Plain:
        pass

    c = entries()
    try:
        _hx.hxTRegisterEntry_swigregister(Plain)  # no destroy function: copies leak, and say so
        copy_ = c.pop()
        assert type(copy_) is Plain and type(copy_.this).__name__ == "SwigPyObject"
        assert _hx.hxTRegisterEntry_data_get(copy_) == 20 and _hx.hxTRegisterEntry_data_get(c[0]) == 0
        del copy_
        gc.collect()
        assert capfd.readouterr().out == "swig/python detected a memory leak of type 'hxTRegisterEntry *', no destructor found.\n"
    finally:
        hx.compat.proxy.register(hx.hxTRegisterEntry)
    assert type(c[0]) is hx.hxTRegisterEntry and type(c.pop()) is hx.hxTRegisterEntry


# --- copies and other modules ---------------------------------------------------------------------

def test_copies_and_pickles_of_views_are_records_of_their_own(made):
    record, _ = made
    for twin in (copy.copy(record), copy.deepcopy(record), pickle.loads(pickle.dumps(record))):
        assert twin == record and twin.thisown is True and int(twin.this) != int(record.this)
        twin.data = 11
        assert record.data == 10


def test_other_modules_of_the_family_convert_instances_and_faces(made):
    record, _ = made
    assert family.entry_data(record) == family.entry_data(record.this) == 10


# --- threads --------------------------------------------------------------------------------------

def test_threads_making_and_dropping_instances_and_faces():
    c = entries(50)
    barrier, failures = threading.Barrier(4), []

    def work(seed):
        barrier.wait()
        try:
            for round_ in range(300):
                views = [c[i] for i in range(0, 50, 7)]
                copies = list(c)
                faces = [v.this for v in views] + [k.this for k in copies[seed::4]]
                assert [k.data for k in copies] == [10 * i for i in range(50)]
                assert all(_hx.hxTRegisterEntry_data_get(f) % 10 == 0 for f in faces)
                del views, copies, faces
        except Exception as error:  # reported by the main thread
            failures.append(error)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=60)
        assert not t.is_alive(), "a thread did not finish"
    assert failures == []
