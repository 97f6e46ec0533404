"""Who frees what: explicit deletes of borrowed objects, objects that depend on a deleted one,
storage pins in chains, and the release of long chains. Each case once crashed or corrupted
memory; AddressSanitizer (make sanitize) sees any read of freed memory they would make."""

import gc
import subprocess
import sys
import textwrap

import pytest

import _hx
import hx

pytestmark = pytest.mark.no_sim


def sensors(n=2):
    c = hx.hxDeviceSensors(n)
    for i in range(n):
        c[i].id = 10 + i
    return c


def run_isolated(code):
    """Runs `code` in a fresh interpreter; a crash fails the test instead of ending the run."""
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr[-2000:]
    return result.stdout


# --- a delete of something the caller does not own frees nothing ---------------------------------

@pytest.mark.parametrize("borrow, record, field", [
    (lambda c, p, i: _hx.hxDeviceSensors___getitem__(c, 0), "hxTDeviceSensor", "id"),
    (lambda c, p, i: _hx.hxDeviceSensors_front(c), "hxTDeviceSensor", "id"),
    (lambda c, p, i: _hx.hxTDeviceInfo_flashSystem_get(i), "hxTFlashLayout", "sectorCount"),
    (lambda c, p, i: _hx.hxTFPGAResetProfile_registerEntries_get(p), "hxTRegisterEntry", "data"),
], ids=["element", "front", "nested record", "array field"])
def test_deleting_a_borrowed_pointer_only_forgets_it(borrow, record, field):
    c, p, i = sensors(), hx.hxTFPGAResetProfile(), hx.hxTDeviceInfo()
    i.flashSystem.sectorCount = 7
    p.registerEntries.data = 9
    borrowed = borrow(c, p, i)
    assert getattr(_hx, "delete_" + record)(borrowed) is None
    assert int(borrowed.this) == 0
    getter = "%s_%s_get" % (record, field)
    with pytest.raises(TypeError) as info:
        getattr(_hx, getter)(borrowed)
    assert str(info.value) == "in method '%s', argument 1 of type '%s *'" % (getter, record)
    # what it pointed into is intact and still in use
    assert [s.id for s in c] == [10, 11]
    assert i.flashSystem.sectorCount == 7 and p.registerEntries.data == 9
    c.append(hx.hxTDeviceSensor())
    assert len(c) == 3


def test_a_borrowed_pointer_reached_through_another_objects_chain_is_not_freed():
    c = sensors()
    element = _hx.hxDeviceSensors___getitem__(c, 1)
    holder = _hx.new_hxTFlashLayout()        # owns its own record; the element follows in its chain
    holder.append(element.this)
    assert _hx.delete_hxTDeviceSensor(holder) is None
    assert [s.id for s in c] == [10, 11]
    assert _hx.hxTFlashLayout_sectorCount_get(holder) == 0  # the holder's own record is untouched
    assert _hx.delete_hxTFlashLayout(holder) is None


def test_an_object_disowned_by_its_program_is_still_deleted_on_request():
    entry = hx.hxTRegisterEntry(data=5)
    entry.this.disown()
    assert _hx.delete_hxTRegisterEntry(entry) is None
    with pytest.raises(TypeError) as info:
        entry.data
    assert str(info.value) == "in method 'hxTRegisterEntry_data_get', argument 1 of type 'hxTRegisterEntry *'"


# --- objects that depend on a deleted one -------------------------------------------------------

ITERATOR = "argument 1 of type 'swig::SwigPyIterator %s'"


@pytest.mark.parametrize("name, args, refused", [
    ("SwigPyIterator_value", lambda r, c: (r,), ITERATOR % "const *"),
    ("SwigPyIterator_next", lambda r, c: (r,), ITERATOR % "*"),
    ("SwigPyIterator_copy", lambda r, c: (r,), ITERATOR % "const *"),
    ("SwigPyIterator_distance", lambda r, c: (r, _hx.hxStrings_begin(c)), ITERATOR % "const *"),
    ("SwigPyIterator_incr", lambda r, c: (r,), None),   # dispatchers: no candidate matches
    ("SwigPyIterator_decr", lambda r, c: (r, 1), None),
    ("hxStrings_insert", lambda r, c: (c, r, "x"), None),
    ("hxStrings_erase", lambda r, c: (c, r), None),
])
def test_an_iterator_result_after_its_owner_was_deleted_is_refused(name, args, refused):
    c = hx.hxStrings(["a", "b", "c"])
    it = _hx.hxStrings_begin(c)
    moved = _hx.SwigPyIterator_incr(it)
    assert _hx.SwigPyIterator_value(moved) == "b"
    _hx.delete_SwigPyIterator(it)
    function = getattr(_hx, name)
    with pytest.raises(TypeError) as info:
        function(*args(moved, c))
    if refused:
        assert str(info.value) == "in method '%s', %s" % (name, refused)
    else:
        with pytest.raises(TypeError) as whole:
            function()
        assert str(info.value) == str(whole.value) and str(info.value).startswith("Wrong number or type")
    assert list(c) == ["a", "b", "c"]


def test_a_nested_record_after_its_record_was_deleted_is_refused():
    info = hx.hxTDeviceInfo()
    flash, words = info.flashSystem, hx.hxTFPGAResetProfile()
    wires = words.wireInValues
    _hx.delete_hxTDeviceInfo(info)
    _hx.delete_hxTFPGAResetProfile(words)
    with pytest.raises(TypeError, match=r"^in method 'hxTFlashLayout_sectorCount_get', argument 1 of type 'hxTFlashLayout \*'$"):
        flash.sectorCount
    with pytest.raises(TypeError, match=r"^in method 'hxTFlashLayout_sectorCount_set', argument 1 of type 'hxTFlashLayout \*'$"):
        flash.sectorCount = 1
    with pytest.raises(TypeError, match=r"^in method 'hxTFPGAResetProfile_wireInValues_set', argument 2 of type 'UINT32 \[32\]'$"):
        hx.hxTFPGAResetProfile().wireInValues = wires


def test_a_nested_record_keeps_its_record_alive():
    flash = hx.hxTDeviceInfo().flashSystem   # the record's last name is gone at once
    gc.collect()
    flash.sectorCount = 3
    assert flash.sectorCount == 3


@pytest.mark.parametrize("holder", ["instance", "class"])
def test_ownership_moved_by_in_place_operators_through_a_this_attribute(holder):
    c = hx.hxStrings(["a", "b", "c"])
    it = c.begin()

    class Holder:
        pass

    h = Holder() if holder == "instance" else Holder
    h.this = it
    moved = _hx.SwigPyIterator___isub__(h, -1)
    assert moved.this.own() and not it.this.own()
    del it, h, Holder
    gc.collect()
    assert _hx.SwigPyIterator_value(moved) == "b"
    again = _hx.SwigPyIterator___iadd__(moved, 1)
    del moved
    gc.collect()
    assert _hx.SwigPyIterator_value(again) == "c"


def test_in_place_operators_keep_exactly_one_owner():
    c = hx.hxStrings(["a", "b"])
    it = _hx.hxStrings_begin(c)
    view = _hx.SwigPyIterator_incr(it, 0)
    moved = _hx.SwigPyIterator___iadd__(it, 1)
    assert (it.this.own(), moved.this.own(), view.this.own()) == (False, True, False)
    assert _hx.delete_SwigPyIterator(it) is None     # a view now: frees nothing
    assert _hx.SwigPyIterator_value(moved) == "b"
    _hx.delete_SwigPyIterator(moved)                  # the owner: every view is refused now
    with pytest.raises(TypeError, match=r"^in method 'SwigPyIterator_value', argument 1 of type 'swig::SwigPyIterator const \*'$"):
        _hx.SwigPyIterator_value(view)


# --- pins in chains -------------------------------------------------------------------------------

@pytest.mark.parametrize("extend", [
    lambda e: e.this.append(_hx.new_hxTFlashLayout()),
    lambda e: _hx.hxTRegisterEntry_swiginit(e, _hx.new_hxTFlashLayout()),
], ids=["append", "second swiginit"])
def test_a_storage_pin_survives_what_is_appended(extend):
    c = hx.hxTRegisterEntries(3)
    c[2].data = 42
    element = c[2]
    extend(element)
    assert repr(element.this.next()).startswith("<Swig Object of type 'hxTFlashLayout *'")
    c.clear()
    c.append(hx.hxTRegisterEntry())
    c.reserve(1000)                  # the old storage block is replaced
    del c
    gc.collect()
    assert element.data == 42        # the block it points into is still allocated
    assert element.this.next().next() is None


def test_next_and_repr_show_only_the_programs_chain():
    c = hx.hxTRegisterEntries(1)
    element = c[0]
    assert element.this.next() is None
    assert repr(element.this).count("<Swig Object") == 1
    other = _hx.new_hxTFlashLayout()
    element.this.append(other)
    assert element.this.next() is other
    assert repr(element.this).count("<Swig Object") == 2


# --- long chains ----------------------------------------------------------------------------------

def test_a_chain_of_300000_objects_is_shown_and_released():
    out = run_isolated("""
        import _hx, hx
        head = last = _hx.new_hxTFlashLayout()
        for _ in range(300000):
            n = _hx.new_hxTFlashLayout()
            last.append(n)
            last = n
        del n, last
        print(repr(head).count("<Swig Object"))
        del head
        print("released")
    """)
    assert out.split() == ["300001", "released"]
