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

@pytest.mark.parametrize("borrow, delete", [
    (lambda c, p, i: _hx.hxDeviceSensors___getitem__(c, 0), _hx.delete_hxTDeviceSensor),
    (lambda c, p, i: _hx.hxDeviceSensors_front(c), _hx.delete_hxTDeviceSensor),
    (lambda c, p, i: _hx.hxTDeviceInfo_flashSystem_get(i), _hx.delete_hxTFlashLayout),
    (lambda c, p, i: _hx.hxTFPGAResetProfile_registerEntries_get(p), _hx.delete_hxTRegisterEntry),
], ids=["element", "front", "nested record", "array field"])
def test_deleting_a_borrowed_pointer_only_forgets_it(borrow, delete):
    c, p, i = sensors(), hx.hxTFPGAResetProfile(), hx.hxTDeviceInfo()
    i.flashSystem.sectorCount = 7
    p.registerEntries.data = 9
    borrowed = borrow(c, p, i)
    assert delete(borrowed) is None
    assert int(borrowed.this) == 0
    with pytest.raises(TypeError, match="argument 1 of type"):
        _hx.hxTDeviceSensor_id_get(borrowed) if delete is _hx.delete_hxTDeviceSensor else (
            _hx.hxTFlashLayout_sectorCount_get(borrowed) if delete is _hx.delete_hxTFlashLayout
            else _hx.hxTRegisterEntry_data_get(borrowed))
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
    with pytest.raises(TypeError, match="argument 1 of type"):
        entry.data


# --- objects that depend on a deleted one -------------------------------------------------------

@pytest.mark.parametrize("use", [
    lambda r, c: _hx.SwigPyIterator_value(r),
    lambda r, c: _hx.SwigPyIterator_incr(r),
    lambda r, c: _hx.SwigPyIterator_decr(r, 1),
    lambda r, c: _hx.SwigPyIterator_next(r),
    lambda r, c: _hx.SwigPyIterator_copy(r),
    lambda r, c: _hx.SwigPyIterator_distance(r, _hx.hxStrings_begin(c)),
    lambda r, c: _hx.hxStrings_insert(c, r, "x"),
    lambda r, c: _hx.hxStrings_erase(c, r),
], ids=["value", "incr", "decr", "next", "copy", "distance", "insert", "erase"])
def test_an_iterator_result_after_its_owner_was_deleted_is_refused(use):
    c = hx.hxStrings(["a", "b", "c"])
    it = _hx.hxStrings_begin(c)
    moved = _hx.SwigPyIterator_incr(it)
    assert _hx.SwigPyIterator_value(moved) == "b"
    _hx.delete_SwigPyIterator(it)
    with pytest.raises(TypeError):
        use(moved, c)
    assert list(c) == ["a", "b", "c"]


def test_a_nested_record_after_its_record_was_deleted_is_refused():
    info = hx.hxTDeviceInfo()
    flash, words = info.flashSystem, hx.hxTFPGAResetProfile()
    wires = words.wireInValues
    _hx.delete_hxTDeviceInfo(info)
    _hx.delete_hxTFPGAResetProfile(words)
    with pytest.raises(TypeError, match="argument 1 of type 'hxTFlashLayout \\*'"):
        flash.sectorCount
    with pytest.raises(TypeError, match="argument 1 of type 'hxTFlashLayout \\*'"):
        flash.sectorCount = 1
    with pytest.raises(TypeError, match="argument 2 of type 'UINT32 \\[32\\]'"):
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
    with pytest.raises(TypeError):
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
