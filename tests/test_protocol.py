"""The call protocol and the value conversions, through record accessors and the family module."""

import array
import re

import pytest

import _hx
import _hxfamily as family

pytestmark = pytest.mark.no_sim

OVER = 2 ** 31


# --- argument unpacking -------------------------------------------------------------------------

@pytest.mark.parametrize("call, message", [
    (lambda: _hx.hxTDeviceSensor_min_set(1, 2, 3), "hxTDeviceSensor_min_set expected 2 arguments, got 3"),
    (lambda: _hx.hxTDeviceSensor_min_set(1), "hxTDeviceSensor_min_set expected 2 arguments, got 1"),
    (lambda: _hx.hxTDeviceSensor_min_set(), "hxTDeviceSensor_min_set expected 2 arguments, got 0"),
    (lambda: family.pick(1, 2, 3), "pick expected at most 2 arguments, got 3"),
])
def test_count_messages(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value).split("\n")[0] == message


def test_keywords_are_refused_by_the_interpreter():
    with pytest.raises(TypeError):
        _hx.hxTDeviceSensor_min_set(_hx.new_hxTDeviceSensor(), value=1.0)


PICK = ("Wrong number or type of arguments for overloaded function 'pick'.\n"
        "  Possible C/C++ prototypes are:\n"
        "    family::pick(int)\n    family::pick(char const *)\n    family::pick(int,double)\n")


@pytest.mark.parametrize("args, result", [((1,), 1), (("x",), 2), ((None,), 2), ((1, 2.5), 3), ((True, 2), 3)])
def test_dispatch_takes_the_first_matching_candidate(args, result):
    assert family.pick(*args) == result


@pytest.mark.parametrize("args", [(), (2 ** 31,), (1.5,), (b"x",), ("x", 1), (1, "y")])
def test_dispatch_failure_lists_the_prototypes(args):
    with pytest.raises(TypeError) as info:
        family.pick(*args)
    assert str(info.value) == PICK


def test_dispatch_count_error_is_joined_with_the_prototypes():
    with pytest.raises(TypeError) as info:
        family.pick(1, 2, 3)
    assert str(info.value) == "pick expected at most 2 arguments, got 3\nAdditional information:\n" + PICK


# --- exception translation ----------------------------------------------------------------------

@pytest.mark.parametrize("kind, exception, text", [
    (0, IndexError, "out of range text"),
    (1, ValueError, "invalid argument text"),
    (2, StopIteration, ""),
    (3, RuntimeError, "runtime error text"),
    (4, RuntimeError, "Unknown exception"),
    (5, MemoryError, ""),
    (6, OverflowError, "vector too long"),
    (7, RuntimeError, "Unknown exception"),
])
def test_native_exceptions_are_translated(kind, exception, text):
    with pytest.raises(exception) as info:
        family.throw_native(kind)
    assert str(info.value) == text
    if exception is StopIteration:
        assert info.value.value is None


def test_daemon_threads_in_released_calls_do_not_abort_the_exit():
    import subprocess
    import sys
    code = ("import threading, _hxfamily as f\n"
            "def spin():\n"
            "    while True:\n"
            "        f.sleep_released(1)\n"
            "for _ in range(4):\n"
            "    threading.Thread(target=spin, daemon=True).start()\n"
            "import time; time.sleep(0.05)\n")
    import os
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    for _ in range(3):
        done = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, timeout=60)
        assert done.returncode == 0, done.stderr


# --- value conversions --------------------------------------------------------------------------

class IntSub(int):
    pass


class FloatSub(float):
    pass


@pytest.mark.parametrize("function, value, expected", [
    (family.echo_int, True, 1), (family.echo_int, IntSub(5), 5),
    (family.echo_int, -2 ** 31, -2 ** 31), (family.echo_int, 2 ** 31 - 1, 2 ** 31 - 1),
    (family.echo_uint32, 2 ** 32 - 1, 2 ** 32 - 1), (family.echo_uint32, 0, 0),
    (family.echo_uint8, 255, 255),
    (family.echo_size, 2 ** 64 - 1, 2 ** 64 - 1), (family.echo_difference, -2 ** 63, -2 ** 63),
    (family.echo_bool, True, True), (family.echo_bool, False, False),
    (family.echo_double, 3, 3.0), (family.echo_double, FloatSub(1.5), 1.5), (family.echo_double, 2 ** 80, 2.0 ** 80),
])
def test_accepted_values(function, value, expected):
    result = function(value)
    assert result == expected and type(result) is type(expected)


@pytest.mark.parametrize("function, value, exception", [
    (family.echo_int, 2 ** 31, OverflowError), (family.echo_int, -2 ** 31 - 1, OverflowError),
    (family.echo_int, 1.0, TypeError), (family.echo_int, "1", TypeError), (family.echo_int, None, TypeError),
    (family.echo_uint32, -1, OverflowError), (family.echo_uint32, 2 ** 32, OverflowError),
    (family.echo_uint32, 10 ** 30, OverflowError), (family.echo_uint32, 1.0, TypeError),
    (family.echo_uint8, 256, OverflowError), (family.echo_uint8, -1, OverflowError), (family.echo_uint8, 2 ** 40, OverflowError),
    (family.echo_size, -1, OverflowError), (family.echo_size, 2 ** 64, OverflowError),
    (family.echo_difference, 2 ** 63, OverflowError),
    (family.echo_bool, 1, TypeError), (family.echo_bool, 0, TypeError), (family.echo_bool, None, TypeError),
    (family.echo_double, 10 ** 400, TypeError), (family.echo_double, "1.0", TypeError), (family.echo_double, None, TypeError),
])
def test_refused_values(function, value, exception):
    name = function.__name__
    with pytest.raises(exception) as info:
        function(value)
    assert re.fullmatch(r"in method '%s', argument 1 of type '[^']+'" % name, str(info.value))


@pytest.mark.parametrize("function, type_string", [
    (family.echo_int, "int"), (family.echo_uint32, "UINT32"), (family.echo_uint8, "unsigned char"),
    (family.echo_size, "size_t"), (family.echo_difference, "ptrdiff_t"), (family.echo_bool, "bool"),
    (family.echo_double, "double"), (family.echo_charptr, "char const *"), (family.echo_string, "std::string"),
])
def test_type_strings(function, type_string):
    with pytest.raises(TypeError, match=r"^in method '%s', argument 1 of type '%s'$" % (function.__name__, re.escape(type_string))):
        function(object())


@pytest.mark.parametrize("function", [family.echo_charptr, family.echo_string, family.echo_string_ref])
def test_texts_arrive_as_utf8_with_embedded_nul(function):
    assert function("aé\0b") == "aé\0b".encode()
    assert function("") == b""


@pytest.mark.parametrize("function", [family.echo_charptr, family.echo_string, family.echo_string_ref])
@pytest.mark.parametrize("value", [b"bytes", bytearray(b"x"), 5, "\udcff"])
def test_non_text_is_a_type_error(function, value):
    with pytest.raises(TypeError, match="argument 1 of type"):
        function(value)


def test_none_for_texts():
    assert family.echo_charptr(None) is None
    with pytest.raises(TypeError, match=r"^in method 'echo_string', argument 1 of type 'std::string'$"):
        family.echo_string(None)
    with pytest.raises(ValueError, match=r"^invalid null reference in method 'echo_string_ref', argument 1 of type 'std::string const &'$"):
        family.echo_string_ref(None)


def test_text_results_use_surrogateescape_and_cannot_go_back():
    text = family.text_from_bytes(b"ok\xff\xfe")
    assert text == "ok\udcff\udcfe"
    with pytest.raises(TypeError):
        family.echo_charptr(text)
    assert family.text_from_bytes(b"a\0b") == "a\0b"
    assert family.null_text() is None


def test_output_values_are_appended_to_the_status():
    assert family.with_output(0, 5) == [0, 5]
    assert family.with_output(-8, 2 ** 32 - 1) == [-8, 4294967295]


@pytest.mark.parametrize("make", [lambda: bytearray(8), lambda: memoryview(bytearray(8)),
                                  lambda: array.array("I", [0, 0]), lambda: bytearray()])
def test_writable_buffers_are_filled_in_place(make):
    buffer = make()
    assert family.fill(buffer, 0xAB) == len(memoryview(buffer).cast("B"))
    assert bytes(buffer) == b"\xab" * len(bytes(buffer))


def numpy_array(*args):
    return lambda: pytest.importorskip("numpy").zeros(*args)


def ctypes_array(kind):
    import ctypes
    return lambda: (getattr(ctypes, kind) * 4)()


def numpy_objects(dtype):
    def make():
        array = numpy_array(2, dtype)()
        array[:] = [(1, "one"), (2, "two")] if dtype is not object else ["one", "two"]
        return array, array.tolist
    return make


def ctypes_objects():
    array = ctypes_array("py_object")()
    array[:] = ["one", "two", "three", "four"]
    return array, lambda: list(array)


# Buffers whose items are Python objects: bytes written into them would overwrite the object
# pointers (a crash when the interpreter follows them), so they are refused like a read-only one.
# Each comes with a view of its contents. Beside them, buffers of plain data whose formats are not
# bytes, one with fields named like the object code.
OBJECT_BUFFERS = {
    "numpy object array": numpy_objects(object),
    "numpy record with an object field": numpy_objects([("n", "<i4"), ("o", object)]),
    "memoryview of an object array": lambda: (lambda a, c: (memoryview(a), c))(*numpy_objects(object)()),
    "ctypes py_object array": ctypes_objects,
}
PLAIN_BUFFERS = {
    "numpy record with fields named O": numpy_array(2, [("O", "<i4"), ("Ob", "<u4")]),
    "numpy 2-D words": numpy_array((2, 2), "<u4"),
    "ctypes int array": ctypes_array("c_int"),
    "int array.array": lambda: array.array("i", [0, 0]),
}


@pytest.mark.parametrize("make", OBJECT_BUFFERS.values(), ids=list(OBJECT_BUFFERS))
def test_a_buffer_of_python_objects_is_never_written_into(make):
    buffer, contents = make()
    before = contents()
    with pytest.raises(TypeError, match=r"^in method 'fill', argument 1 of type '\(char \*data, int length\)'$"):
        family.fill(buffer, 0xAB)
    assert contents() == before
    assert family.readable_length(buffer) == memoryview(buffer).nbytes  # reading its bytes harms nothing


@pytest.mark.parametrize("make", PLAIN_BUFFERS.values(), ids=list(PLAIN_BUFFERS))
def test_buffers_of_plain_data_of_any_format_are_written_into(make):
    buffer = make()
    assert family.fill(buffer, 0xAB) == memoryview(buffer).nbytes
    assert memoryview(buffer).tobytes() == b"\xab" * memoryview(buffer).nbytes


@pytest.mark.parametrize("value", [b"abc", "abc", memoryview(b"abc"), 5, None])
def test_read_only_or_missing_buffers_are_refused(value):
    with pytest.raises(TypeError, match=r"^in method 'fill', argument 1 of type '\(char \*data, int length\)'$"):
        family.fill(value, 1)


@pytest.mark.parametrize("value, length", [(b"abc", 3), (bytearray(5), 5), (memoryview(b"xy"), 2), (b"", 0)])
def test_readable_buffers(value, length):
    assert family.readable_length(value) == length


def test_readable_buffer_refuses_text():
    with pytest.raises(TypeError, match=r"argument 1 of type '\(unsigned char\* data, unsigned long length\)'"):
        family.readable_length("abc")


def huge_view(size):
    import mmap
    try:
        region = mmap.mmap(-1, size, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS | getattr(mmap, "MAP_NORESERVE", 0))
    except (OSError, OverflowError, ValueError):
        pytest.skip("cannot map a large sparse region here")
    return region


def test_buffers_of_2_31_bytes_are_refused():
    region = huge_view(2 ** 31)
    with pytest.raises(OverflowError, match=r"argument 1 of type '\(char \*data, int length\)'"):
        family.fill(region, 0)
    assert family.readable_length(region) == 2 ** 31
    region.close()


# --- a wrapped std::string of another module of the family ------------------------------------

@pytest.mark.parametrize("convert", [family.echo_string, family.echo_string_ref])
def test_wrapped_std_string_of_the_family_is_accepted_as_a_string(convert):
    wrapped = family.wrapped_string("a\0bé")
    assert repr(wrapped).startswith("<Swig Object of type 'std::string *' at 0x")
    assert convert(wrapped) == "a\0bé".encode()


def test_wrapped_std_string_reaches_hx_string_parameters_but_not_char_pointers():
    import hx
    strings = hx.hxStrings()
    _hx.hxStrings_push_back(strings, family.wrapped_string("from the family"))
    assert list(strings) == ["from the family"]
    with pytest.raises(TypeError, match=r"^in method 'echo_charptr', argument 1 of type 'char const \*'$"):
        family.echo_charptr(family.wrapped_string("x"))
    # inside a sequence too
    assert list(hx.hxStrings(["a", family.wrapped_string("b")])) == ["a", "b"]


def test_wrapped_std_string_of_a_module_joining_later_is_found():
    import os
    import subprocess
    import sys
    code = ("import _hx\n"
            "v = _hx.new_hxStrings()\n"
            "try:\n"
            "    _hx.hxStrings_push_back(v, 5)\n"       # a miss, before any module has the type
            "except TypeError:\n"
            "    pass\n"
            "import _hxfamily\n"
            "_hx.hxStrings_push_back(v, _hxfamily.wrapped_string('late'))\n"
            "print(_hx.hxStrings___getitem__(v, 0))\n"
            "_hx.delete_hxStrings(v)\n")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60,
                          env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert done.stdout.strip() == "late", done.stderr


def test_user_program_with_wrapped_pointers_and_ownership():
    import hx
    entry = hx.hxTRegisterEntry()
    entry.address, entry.data = 0x10, 0xFFFFFFFF
    assert (entry.address, entry.data) == (0x10, 4294967295)
    assert entry.thisown and repr(entry.this).startswith("<Swig Object of type 'hxTRegisterEntry *' at 0x")
    entries = hx.hxTRegisterEntries([entry, entry])
    assert len(entries) == 2 and entries[1].data == 4294967295
    with pytest.raises(OverflowError, match="argument 2 of type 'UINT32'"):
        entry.data = -1
    assert hx.hxCDrovel.NoError == 0 and hx.hxREALM_LOCAL == "local"
