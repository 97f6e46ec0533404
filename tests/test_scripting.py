"""Scripting: byte buffers, script values, and Lua engines running scripts on a board."""

import gc

import pytest

import _hx
import hx
from hx.compat import hxCScriptValues
from hx.compat import hxBuffer, hxCScriptEngine, hxCScriptValue
from test_method_table import convention

pytestmark = pytest.mark.usefixtures("quiet_collector")

ARGUMENTS = "std::vector< Halvex::ScriptValue,std::allocator< Halvex::ScriptValue > > const &"
BUFFER_PROTOTYPES = ("Halvex::Buffer::Buffer()", "Halvex::Buffer::Buffer(size_t)",
                     "Halvex::Buffer::Buffer(Halvex::Buffer const &)")
VALUE_PROTOTYPES = tuple("Halvex::ScriptValue::ScriptValue(%s)" % p for p in (
    "", "int", "bool", "char const *", "Halvex::Buffer", "Halvex::ScriptValue const &"))
RUN_PROTOTYPES = ("Halvex::ScriptEngine::RunScriptFunction(std::string const &,%s)" % ARGUMENTS,
                  "Halvex::ScriptEngine::RunScriptFunction(std::string const &)")
DESIGN = b"HXSIMBIT" + bytes(24)



def overload(name, prototypes, count=None):
    text = ("Wrong number or type of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n" % name
            + "".join("    %s\n" % p for p in prototypes))
    return text if count is None else count + "\nAdditional information:\n" + text


def buffer_of(data):
    b = hxBuffer(len(data))
    for i, byte in enumerate(data):
        b[i] = byte
    return b


@pytest.fixture
def engine(board_a):
    return board_a.CreateLuaScriptEngine()


@pytest.mark.no_sim
@pytest.mark.parametrize("kind, names", [
    ("one", ["delete_hxBuffer", "hxBuffer_IsEmpty", "hxBuffer_GetSize", "hxBuffer_swigregister",
             "delete_hxCScriptValue", "hxCScriptValue_IsNumber", "hxCScriptValue_GetNumber", "hxCScriptValue_IsBool",
             "hxCScriptValue_GetBool", "hxCScriptValue_IsString", "hxCScriptValue_GetString",
             "hxCScriptValue_IsBuffer", "hxCScriptValue_GetBuffer", "hxCScriptValue_swigregister",
             "hxCDrovel_CreateLuaScriptEngine", "delete_hxCScriptEngine", "hxCScriptEngine_swigregister"]),
    ("tuple", ["new_hxBuffer", "hxBuffer___getitem__", "hxBuffer___setitem__", "hxBuffer_swiginit",
               "new_hxCScriptValue", "hxCScriptValue_swiginit", "hxCScriptEngine_LoadScript",
               "hxCScriptEngine_LoadFile", "hxCScriptEngine_PrependToScriptPath", "hxCScriptEngine_RunScriptFunction"]),
])
def test_calling_conventions(kind, names):
    assert {name: convention(getattr(_hx, name)) for name in names} == {name: kind for name in names}
    assert not hasattr(_hx, "hxCScriptEngine_swiginit") and not hasattr(_hx, "new_hxCScriptEngine")


class TestBuffer:
    def test_bytes_by_index_and_iteration(self):
        b = hxBuffer(4)
        assert (len(b), b.GetSize(), b.IsEmpty(), list(b)) == (4, 4, False, [0, 0, 0, 0])
        b[0], b[-1] = 255, 7
        assert (b[0], b[3], b[-4], list(b)) == (255, 7, 255, [255, 0, 0, 7])
        with pytest.raises(IndexError):
            b[-5]

    def test_copies_are_independent(self):
        b = buffer_of(b"ab")
        c = hxBuffer(b)
        c[0] = 0
        assert list(b) == [97, 98] and list(c) == [0, 98]

    @pytest.mark.parametrize("args, library, text, size", [((), None, None, 0), ((0,), "hxBuffer_Construct", "0", 0)])
    def test_empty_buffers(self, sim, args, library, text, size):
        b = hxBuffer(*args)
        assert (b.GetSize(), b.IsEmpty()) == (size, True)
        if library:
            assert sim.last_call(library) == text
        else:
            assert sim.call_count("hxBuffer_Construct") == 0

    def test_largest_size_reaches_the_library_and_one_more_does_not(self, sim):
        sim.override("hxBuffer_Construct", 0)
        with pytest.raises(MemoryError):      # the library made no buffer of that size
            hxBuffer(4294967294)
        assert sim.last_call("hxBuffer_Construct") == "4294967294"
        with pytest.raises(IndexError) as e:
            hxBuffer(4294967295)
        assert str(e.value) == "Buffer size is too big."
        assert sim.call_count("hxBuffer_Construct") == 1

    def test_release_destroys_the_handle(self, sim):
        b = hxBuffer(3)
        del b
        assert sim.call_count("hxBuffer_Destruct") == 1

    @pytest.mark.parametrize("name, args, error, text", [
        ("new_hxBuffer", (None,), TypeError, overload("new_hxBuffer", BUFFER_PROTOTYPES)),
        ("new_hxBuffer", ("4",), TypeError, overload("new_hxBuffer", BUFFER_PROTOTYPES)),
        ("new_hxBuffer", (-1,), TypeError, overload("new_hxBuffer", BUFFER_PROTOTYPES)),
        ("new_hxBuffer", (1, 2), TypeError,
         overload("new_hxBuffer", BUFFER_PROTOTYPES, "new_hxBuffer expected at most 1 arguments, got 2")),
        ("hxBuffer___getitem__", ("B", -1), OverflowError, "in method 'hxBuffer___getitem__', argument 2 of type 'size_t'"),
        ("hxBuffer___getitem__", ("B", "0"), TypeError, "in method 'hxBuffer___getitem__', argument 2 of type 'size_t'"),
        ("hxBuffer___getitem__", ("B", 4), IndexError, "Buffer index out of range."),
        ("hxBuffer___getitem__", (None, 0), TypeError, "in method 'hxBuffer___getitem__', argument 1 of type 'Halvex::Buffer const *'"),
        ("hxBuffer___setitem__", ("B", 0, 256), OverflowError, "in method 'hxBuffer___setitem__', argument 3 of type 'unsigned char'"),
        ("hxBuffer___setitem__", ("B", 0, -1), OverflowError, "in method 'hxBuffer___setitem__', argument 3 of type 'unsigned char'"),
        ("hxBuffer___setitem__", ("B", -1, 0), OverflowError, "in method 'hxBuffer___setitem__', argument 2 of type 'size_t'"),
        ("hxBuffer___setitem__", ("B", 4, 0), IndexError, "Buffer index out of range."),
        ("hxBuffer___setitem__", (None, 0, 0), TypeError, "in method 'hxBuffer___setitem__', argument 1 of type 'Halvex::Buffer *'"),
        ("hxBuffer_GetSize", (None,), TypeError, "in method 'hxBuffer_GetSize', argument 1 of type 'Halvex::Buffer const *'"),
        ("hxBuffer_IsEmpty", ("V",), TypeError, "in method 'hxBuffer_IsEmpty', argument 1 of type 'Halvex::Buffer const *'"),
        ("delete_hxBuffer", ("V",), TypeError, "in method 'delete_hxBuffer', argument 1 of type 'Halvex::Buffer *'"),
    ])
    def test_argument_errors(self, name, args, error, text):
        objects = {"B": hxBuffer(4), "V": hxCScriptValue(1)}
        with pytest.raises(error) as e:
            getattr(_hx, name)(*[objects.get(a, a) if isinstance(a, str) else a for a in args])
        assert type(e.value) is error and str(e.value) == text

    def test_index_past_a_null_buffer(self):
        with pytest.raises(IndexError, match="^Buffer index out of range.$"):
            hxBuffer()[0]

    def test_delete_of_none_destroys_nothing(self, sim):
        assert _hx.delete_hxBuffer(None) is None
        assert sim.call_count("hxBuffer_Destruct") == 0


class TestScriptValue:
    @pytest.mark.parametrize("args, kind, value", [
        ((True,), "Bool", True), ((False,), "Bool", False),
        ((7,), "Number", 7), ((-2 ** 31,), "Number", -2 ** 31), ((2 ** 31 - 1,), "Number", 2 ** 31 - 1),
        (("tèxt",), "String", "tèxt"), ((None,), "String", ""),
    ])
    def test_kinds(self, args, kind, value):
        v = hxCScriptValue(*args)
        assert {k: getattr(v, "Is" + k)() for k in ("Number", "Bool", "String", "Buffer")} == {
            k: k == kind for k in ("Number", "Bool", "String", "Buffer")}
        got = getattr(v, "Get" + kind)()
        assert got == value and type(got) is type(value)

    def test_value_without_a_kind(self):
        v = hxCScriptValue()
        assert not any((v.IsNumber(), v.IsBool(), v.IsString(), v.IsBuffer()))

    def test_buffer_values_hold_their_own_copy(self):
        b = buffer_of(b"xyz")
        v = hxCScriptValue(b)
        b[0] = 0
        got = v.GetBuffer()
        assert isinstance(got, hxBuffer) and got.thisown and list(got) == list(b"xyz")
        got[1] = 0
        assert list(v.GetBuffer()) == list(b"xyz")

    def test_copies_are_independent_handles(self, sim):
        v = hxCScriptValue("a")
        copy = hxCScriptValue(v)
        assert copy.GetString() == "a" and int(copy.this) != int(v.this)
        assert sim.call_count("hxScriptValue_Copy") == 1

    @pytest.mark.parametrize("args, getter", [
        (args, getter) for args, kind in [((), None), (("s",), "GetString"), ((1,), "GetNumber"), ((True,), "GetBool")]
        for getter in ("GetNumber", "GetBool", "GetString", "GetBuffer") if getter != kind])
    def test_getter_of_another_kind_raises(self, args, getter):
        with pytest.raises(RuntimeError) as e:
            getattr(hxCScriptValue(*args), getter)()
        assert str(e.value) == "Value is not of the requested type"

    @pytest.mark.parametrize("args, count", [
        ((2 ** 31,), None), ((-2 ** 31 - 1,), None), ((1.5,), None), ((b"x",), None), ((object(),), None),
        ((1, 2), "new_hxCScriptValue expected at most 1 arguments, got 2"),
    ])
    def test_constructor_refusals(self, args, count):
        with pytest.raises(TypeError) as e:
            _hx.new_hxCScriptValue(*args)
        assert str(e.value) == overload("new_hxCScriptValue", VALUE_PROTOTYPES, count)

    @pytest.mark.parametrize("name", ["hxCScriptValue_IsNumber", "hxCScriptValue_GetString", "hxCScriptValue_GetBuffer"])
    @pytest.mark.parametrize("argument", [None, "buffer"])
    def test_methods_refuse_other_objects(self, name, argument):
        with pytest.raises(TypeError) as e:
            getattr(_hx, name)(hxBuffer(1) if argument else None)
        assert str(e.value) == "in method '%s', argument 1 of type 'Halvex::ScriptValue const *'" % name


class TestEngine:
    def test_engines_have_no_constructor(self):
        with pytest.raises(TypeError):
            hxCScriptEngine()

    def test_creation_failure(self, sim, board_a):
        sim.override("hxScriptEngine_ConstructLua", 0)
        with pytest.raises(RuntimeError) as e:
            board_a.CreateLuaScriptEngine()
        assert str(e.value) == "Failed to create Lua scripting engine."
        assert sim.last_call("hxScriptEngine_Destruct") == "null"

    def test_release_destroys_the_engine(self, sim, board_a):
        e = board_a.CreateLuaScriptEngine()
        assert isinstance(e, hxCScriptEngine) and e.thisown
        del e
        assert sim.last_call("hxScriptEngine_Destruct") == "ptr"

    @pytest.mark.parametrize("load", [
        lambda e, tmp: e.LoadScript("function f( return", "broken"),
        lambda e, tmp: e.LoadFile(str(tmp / "missing.lua")),
        lambda e, tmp: e.RunScriptFunction("nosuch"),
        lambda e, tmp: e.LoadScript("error('raised by the script')", "boom"),
    ])
    def test_failures_raise_the_library_text(self, engine, tmp_path, load):
        with pytest.raises(RuntimeError) as e:
            load(engine, tmp_path)
        assert str(e.value)

    def test_load_script_passes_code_and_name(self, sim, engine):
        engine.LoadScript("x = 1", "demo")
        assert sim.last_call("hxScriptEngine_LoadScript") == 'ptr,"x = 1","demo",ptr'
        with pytest.raises(RuntimeError, match="^demo:1:"):
            engine.LoadScript("x = = 1", "demo")

    def test_load_file_and_script_path(self, engine, tmp_path):
        (tmp_path / "main.lua").write_text("function twice(n) return 2 * n end")
        (tmp_path / "helper.lua").write_text("return {three = function() return 3 end}")
        engine.LoadFile(str(tmp_path / "main.lua"))
        engine.PrependToScriptPath(str(tmp_path))
        engine.LoadScript("helper = require('helper')", "setup")
        engine.LoadScript("function both(n) return twice(n) + helper.three() end", "both")
        assert engine.RunScriptFunction("both", [hxCScriptValue(5)])[0].GetNumber() == 13

    def test_arguments_in_order_and_results_as_new_values(self, sim, engine):
        engine.LoadScript("function swap(a, b, c) return c, b, a, select('#', a, b, c) end", "swap")
        results = engine.RunScriptFunction("swap", [hxCScriptValue(1), hxCScriptValue(True), hxCScriptValue("x")])
        assert isinstance(results, tuple) and all(isinstance(r, hxCScriptValue) and r.thisown for r in results)
        assert (results[0].GetString(), results[1].GetBool(), results[2].GetNumber(), results[3].GetNumber()) == (
            "x", True, 1, 3)
        assert sim.call_count("hxScriptValues_Destruct") == sim.call_count("hxScriptValues_Construct") + 1

    @pytest.mark.parametrize("arguments", [None, [], hxCScriptValues(), (hxCScriptValue(4), hxCScriptValue(5)),
                                           hxCScriptValues([hxCScriptValue(4), hxCScriptValue(5)]), [4, 5]])
    def test_argument_forms(self, engine, arguments):
        engine.LoadScript("function count(...) return select('#', ...) end", "count")
        expected = 0 if not arguments else 2
        assert engine.RunScriptFunction("count", arguments)[0].GetNumber() == expected
        assert engine.RunScriptFunction("count")[0].GetNumber() == 0

    def test_a_function_without_results(self, engine):
        engine.LoadScript("function nothing() end", "nothing")
        assert engine.RunScriptFunction("nothing") == ()

    @pytest.mark.parametrize("library, text, lists", [
        ("hxScriptEngine_RunScriptFunction", "simulated failure in hxScriptEngine_RunScriptFunction", 1),
        ("hxScriptValues_Get", "Script value index out of range.", 2),  # the arguments' and the results'
    ])
    def test_run_failures_release_every_list(self, sim, engine, library, text, lists):
        engine.LoadScript("function one(a) return a end", "one")
        sim.override(library, 0)
        with pytest.raises(RuntimeError) as e:
            engine.RunScriptFunction("one", [hxCScriptValue(1)])
        assert str(e.value) == text
        assert sim.call_count("hxScriptValues_Construct") == 1
        assert sim.call_count("hxScriptValues_Destruct") == lists

    @pytest.mark.parametrize("count, text, fetched", [
        (-1, "Script value count out of range.", 0),
        (2 ** 31 - 1, "Script value count out of range.", 0),
        (2 ** 20 + 1, "Script value count out of range.", 0),  # one more than the most believed
        (2 ** 20, "Script value index out of range.", 2),  # believed; the list ends after its one value
    ])
    def test_a_result_count_that_cannot_be_true_raises(self, sim, engine, count, text, fetched):
        engine.LoadScript("function one() return 1 end", "one")
        sim.override("hxScriptValues_GetCount", count)
        with pytest.raises(RuntimeError) as e:
            engine.RunScriptFunction("one")
        assert str(e.value) == text
        assert sim.call_count("hxScriptValues_Get") == fetched
        assert sim.call_count("hxScriptValues_Destruct") == 2

    @pytest.mark.parametrize("library, result, source, make", [
        ("hxScriptValue_NewInt", 0, lambda: 5, _hx.new_hxCScriptValue),
        ("hxScriptValue_NewBool", 0, lambda: True, _hx.new_hxCScriptValue),
        ("hxScriptValue_NewString", 0, lambda: "x", _hx.new_hxCScriptValue),
        ("hxScriptValue_NewBuffer", 0, lambda: hxBuffer(2), _hx.new_hxCScriptValue),
        ("hxScriptValue_Copy", 0, lambda: hxCScriptValue(1), _hx.new_hxCScriptValue),
        ("hxBuffer_Construct", 0, lambda: 4, _hx.new_hxBuffer),
        ("hxBuffer_Copy", 0, lambda: hxBuffer(4), _hx.new_hxBuffer),
        ("hxScriptValue_GetAsBuffer", 1, lambda: hxCScriptValue(hxBuffer(1)), _hx.hxCScriptValue_GetBuffer),
    ])
    def test_a_value_or_buffer_the_library_does_not_make_is_a_memory_error(self, sim, library, result, source, make):
        argument = source()
        sim.override(library, result)   # no handle (GetAsBuffer: success without a buffer)
        with pytest.raises(MemoryError):
            make(argument)

    def test_copies_of_values_without_a_handle_stay_without_one(self):
        assert hxCScriptValue(hxCScriptValue()).IsString() is False
        assert hxBuffer(hxBuffer()).GetSize() == 0

    def test_an_argument_without_a_value_is_refused(self, sim, engine):
        engine.LoadScript("function count(...) return select('#', ...) end", "count")
        with pytest.raises(ValueError) as e:
            engine.RunScriptFunction("count", [hxCScriptValue(1), hxCScriptValue()])
        assert str(e.value) == "Script argument 2 was refused (Error -20)."
        assert sim.call_count("hxScriptEngine_RunScriptFunction") == 0
        assert sim.call_count("hxScriptValues_Construct") == sim.call_count("hxScriptValues_Destruct") == 1

    @pytest.mark.parametrize("name, args, error, text", [
        ("hxCScriptEngine_RunScriptFunction", ("E", "f", None), ValueError,
         "invalid null reference in method 'hxCScriptEngine_RunScriptFunction', argument 3 of type '%s'" % ARGUMENTS),
        ("hxCScriptEngine_RunScriptFunction", ("E", "f", [None]), TypeError,
         "in method 'hxCScriptEngine_RunScriptFunction', argument 3 of type '%s'" % ARGUMENTS),
        ("hxCScriptEngine_RunScriptFunction", ("E", "f", 5), TypeError, overload("hxCScriptEngine_RunScriptFunction", RUN_PROTOTYPES)),
        ("hxCScriptEngine_RunScriptFunction", ("E", "f", [1]), TypeError,
         overload("hxCScriptEngine_RunScriptFunction", RUN_PROTOTYPES)),
        ("hxCScriptEngine_RunScriptFunction", ("E",), TypeError, overload("hxCScriptEngine_RunScriptFunction", RUN_PROTOTYPES)),
        ("hxCScriptEngine_RunScriptFunction", ("E", "f", [], 1), TypeError,
         overload("hxCScriptEngine_RunScriptFunction", RUN_PROTOTYPES,
                  "hxCScriptEngine_RunScriptFunction expected at most 3 arguments, got 4")),
        ("hxCScriptEngine_RunScriptFunction", (None, "f"), TypeError,
         "in method 'hxCScriptEngine_RunScriptFunction', argument 1 of type 'Halvex::ScriptEngine *'"),
        ("hxCScriptEngine_RunScriptFunction", ("E", None), ValueError,
         "invalid null reference in method 'hxCScriptEngine_RunScriptFunction', argument 2 of type 'std::string const &'"),
        ("hxCScriptEngine_LoadFile", ("E", None), ValueError,
         "invalid null reference in method 'hxCScriptEngine_LoadFile', argument 2 of type 'std::string const &'"),
        ("hxCScriptEngine_LoadScript", ("E", "x = 1", None), ValueError,
         "invalid null reference in method 'hxCScriptEngine_LoadScript', argument 3 of type 'std::string const &'"),
        ("hxCScriptEngine_LoadScript", ("E", "x = 1"), TypeError, "hxCScriptEngine_LoadScript expected 3 arguments, got 2"),
        ("hxCScriptEngine_PrependToScriptPath", (None, "p"), TypeError,
         "in method 'hxCScriptEngine_PrependToScriptPath', argument 1 of type 'Halvex::ScriptEngine *'"),
        ("hxCDrovel_CreateLuaScriptEngine", (None,), TypeError,
         "in method 'hxCDrovel_CreateLuaScriptEngine', argument 1 of type 'HalvexLegacy::hxCDrovel *'"),
        ("hxCDrovel_CreateLuaScriptEngine", ("E",), TypeError,
         "in method 'hxCDrovel_CreateLuaScriptEngine', argument 1 of type 'HalvexLegacy::hxCDrovel *'"),
        ("delete_hxCScriptEngine", ("V",), TypeError, "in method 'delete_hxCScriptEngine', argument 1 of type 'Halvex::ScriptEngine *'"),
    ])
    def test_argument_errors(self, engine, name, args, error, text):
        objects = {"E": engine, "V": hxCScriptValue(1)}
        with pytest.raises(error) as e:
            getattr(_hx, name)(*[objects.get(a, a) if isinstance(a, str) else a for a in args])
        assert type(e.value) is error and str(e.value) == text


class TestScriptsOnTheBoard:
    SCRIPT = """
    function wires(value)
        device.SetWireInValue(0x01, value)
        device.UpdateWireIns()
        device.UpdateWireOuts()
        return device.GetWireOutValue(0x21)
    end
    function echo(data)
        local written = device.WriteToPipeIn(0x80, data)
        return written, device.ReadFromPipeOut(0xA0, #data)
    end
    function make(n) return Buffer(n) end
    """

    @pytest.fixture
    def board(self, board_a, engine):
        assert board_a.ConfigureFPGAFromMemory(DESIGN) == 0
        engine.LoadScript(self.SCRIPT, "board")
        return board_a, engine

    def test_wires_of_board_a(self, board):
        board_a, engine = board
        (out,) = engine.RunScriptFunction("wires", [0x1234ABCD])
        assert out.GetNumber() == 0x1234ABCD
        assert board_a.UpdateWireOuts() == 0 and board_a.GetWireOutValue(0x21) == 0x1234ABCD

    def test_pipes_of_board_a_with_buffer_values(self, board):
        board_a, engine = board
        written, read = engine.RunScriptFunction("echo", [buffer_of(b"data")])
        assert written.GetNumber() == 4
        assert read.IsBuffer() and list(read.GetBuffer()) == list(b"data")

    def test_buffers_made_by_a_script(self, board):
        _, engine = board
        (made,) = engine.RunScriptFunction("make", [3])
        assert list(made.GetBuffer()) == [0, 0, 0]

    def test_the_engine_keeps_working_after_its_device_object_is_released(self, board_a, engine):
        board_a.ConfigureFPGAFromMemory(DESIGN)
        engine.LoadScript(self.SCRIPT, "board")
        del board_a
        assert engine.RunScriptFunction("wires", [5])[0].GetNumber() == 5


# --- user programs ------------------------------------------------------------------------------

def test_program_runs_lua_helpers_with_plain_and_wrapped_arguments(board_a):
    """A script-driven test bench: load helpers, call them with script values, containers and plain
    Python values, and unpack the results."""
    engine = board_a.CreateLuaScriptEngine()
    engine.LoadScript("""
        function scale(x, k) return x * k, 'scaled' end
        function checksum(b) local s = 0; for i = 1, #b do s = (s + b[i]) % 256 end; return s end
        function ramp(n) local b = Buffer(n); for i = 1, n do b[i] = i - 1 end; return b, n > 0 end
    """, "bench")
    args = hxCScriptValues()
    args.append(hx.hxCScriptValue(21))
    args.append(hx.hxCScriptValue(2))
    value, label = engine.RunScriptFunction("scale", args)
    assert (value.GetNumber(), label.GetString()) == (42, "scaled")
    assert engine.RunScriptFunction("scale", (hx.hxCScriptValue(-3), 3))[0].GetNumber() == -9
    data = hx.hxBuffer(4)
    for i, byte in enumerate(b"\x80\x80\x01\x02"):
        data[i] = byte
    assert engine.RunScriptFunction("checksum", [data])[0].GetNumber() == 3
    ramp, nonempty = engine.RunScriptFunction("ramp", [5])
    assert nonempty.GetBool() is True and list(ramp.GetBuffer()) == [0, 1, 2, 3, 4]
    assert ramp.GetBuffer()[-1] == 4
    with pytest.raises(RuntimeError, match="no script function 'missing'"):
        engine.RunScriptFunction("missing")
