"""The clock-synthesiser configurations (22150, 22393 and their alias classes) and the device
methods that move them to and from a board."""

import gc

import pytest

import _hx
from hx import PLL22150, PLL22393, hxCDrovel, hxCPLL22150, hxCPLL22393
from helpers import check_calling_convention

pytestmark = pytest.mark.usefixtures("collect_garbage")

SERIAL_A, SERIAL_B = "SIMA000001", "SIMB000002"
P = object()  # stands for the configuration object in the tables

# Every method with valid arguments after the object.
METHODS = {
    "hxCPLL22150": {
        "SetCrystalLoad": (10.0,), "SetReference": (48.0, False), "GetReference": (), "SetVCOParameters": (25, 6),
        "GetVCOP": (), "GetVCOQ": (), "GetVCOFrequency": (), "SetDiv1": (1, 8), "SetDiv2": (1, 8),
        "GetDiv1Source": (), "GetDiv2Source": (), "GetDiv1Divider": (), "GetDiv2Divider": (),
        "SetOutputSource": (0, 1), "SetOutputEnable": (0, True), "GetOutputSource": (0,),
        "GetOutputFrequency": (0,), "IsOutputEnabled": (0,),
    },
    "hxCPLL22393": {
        "SetCrystalLoad": (10.0,), "SetReference": (48.0,), "GetReference": (), "SetPLLParameters": (0, 25, 6),
        "SetPLLLF": (0, 1), "SetOutputDivider": (0, 2), "SetOutputSource": (0, 2), "SetOutputEnable": (0, True),
        "GetPLLP": (0,), "GetPLLQ": (0,), "GetPLLFrequency": (0,), "GetOutputDivider": (0,),
        "GetOutputSource": (0,), "GetOutputFrequency": (0,), "IsOutputEnabled": (0,), "IsPLLEnabled": (0,),
    },
}




CLASSES = {"hxCPLL22150": hxCPLL22150, "hxCPLL22393": hxCPLL22393, "PLL22150": PLL22150, "PLL22393": PLL22393}
METHOD_CASES = [(cls, m) for cls in METHODS for m in METHODS[cls]]
LIFETIME = [(prefix + cls, count) for cls in CLASSES
            for prefix, count in (("new_", 0), ("delete_", 1))] + [(cls + "_swigregister", 1) for cls in CLASSES]
CONVENTIONS = [("%s_%s" % (cls, m), 1 + len(METHODS[cls][m])) for cls, m in METHOD_CASES
               if m != "SetPLLParameters"] + LIFETIME


def test_all_fifty_functions_exist():
    names = [n for n, _ in CONVENTIONS] + ["hxCPLL22393_SetPLLParameters"] + [c + "_swiginit" for c in CLASSES]
    assert len(set(names)) == 50 and all(callable(getattr(_hx, n)) for n in names)


@pytest.mark.no_sim
@pytest.mark.parametrize("name, count", CONVENTIONS)
def test_calling_convention(name, count):
    check_calling_convention(getattr(_hx, name), name, count)


# --- the object argument ----------------------------------------------------------------------

@pytest.mark.parametrize("cls, method", METHOD_CASES)
def test_object_argument(sim, cls, method):
    name = "%s_%s" % (cls, method)
    args = METHODS[cls][method]
    other = hxCPLL22393() if cls == "hxCPLL22150" else hxCPLL22150()
    expected = "in method '%s', argument 1 of type 'HalvexLegacy::%s *'" % (name, cls)
    for bad in (None, other, hxCDrovel()):
        with pytest.raises(TypeError) as info:
            getattr(_hx, name)(bad, *args)
        text = str(info.value)
        assert text == expected or (bad is not None and text.startswith("Wrong number or type of arguments"))
    library = "hxPLL%s_%s" % (cls[-5:], method)
    assert sim.call_count(library) == 0
    for make in (CLASSES[cls], CLASSES[cls[3:]]):  # the class and its alias
        getattr(_hx, name)(make(), *args)
    assert sim.call_count(library) == 2 and sim.last_call(library).startswith("ptr")


def test_alias_destructors_refuse_the_base_class(sim):
    with pytest.raises(TypeError, match=r"^in method 'delete_PLL22150', argument 1 of type 'PLL22150 \*'$"):
        _hx.delete_PLL22150(hxCPLL22150())
    with pytest.raises(TypeError, match=r"^in method 'delete_PLL22393', argument 1 of type 'PLL22393 \*'$"):
        _hx.delete_PLL22393(hxCPLL22393())
    assert _hx.delete_hxCPLL22150(None) is None and _hx.delete_PLL22393(None) is None


@pytest.mark.parametrize("cls", sorted(CLASSES))
def test_a_configuration_the_library_cannot_make_is_refused(sim, cls):
    sim.override("hxPLL%s_Construct" % cls[-5:], 0)
    with pytest.raises(MemoryError, match="^the device library could not make a clock configuration$"):
        CLASSES[cls]()


@pytest.mark.parametrize("cls", sorted(CLASSES))
def test_life_reaches_the_library(sim, cls):
    kind = cls[-5:]
    gc.collect()
    sim.reset()
    p = CLASSES[cls]()
    assert p.thisown and sim.call_count("hxPLL%s_Construct" % kind) == 1
    del p
    assert sim.call_count("hxPLL%s_Destruct" % kind) == 1


# --- what each method passes and what it returns ----------------------------------------------

CALLS = [
    ("hxCPLL22150_SetCrystalLoad", (P, 10), "ptr,10"),
    ("hxCPLL22150_SetReference", (P, 48, True), "ptr,48,1"),
    ("hxCPLL22150_SetReference", (P, 12.5, False), "ptr,12.5,0"),
    ("hxCPLL22150_SetVCOParameters", (P, 100, -20), "ptr,100,-20"),
    ("hxCPLL22150_SetDiv1", (P, 1, 10), "ptr,1,10"),
    ("hxCPLL22150_SetDiv2", (P, 7, 4), "ptr,7,4"),
    ("hxCPLL22150_SetOutputSource", (P, 5, 6), "ptr,5,6"),
    ("hxCPLL22150_SetOutputEnable", (P, 5, False), "ptr,5,0"),
    ("hxCPLL22150_GetOutputFrequency", (P, 3), "ptr,3"),
    ("hxCPLL22150_IsOutputEnabled", (P, -1), "ptr,-1"),
    ("hxCPLL22393_SetCrystalLoad", (P, 0.5), "ptr,0.5"),
    ("hxCPLL22393_SetReference", (P, 100), "ptr,100"),
    ("hxCPLL22393_SetPLLParameters", (P, 1, 100, 20), "ptr,1,100,20,1"),
    ("hxCPLL22393_SetPLLParameters", (P, 1, 100, 20, False), "ptr,1,100,20,0"),
    ("hxCPLL22393_SetPLLParameters", (P, 1, 100, 20, True), "ptr,1,100,20,1"),
    ("hxCPLL22393_SetPLLLF", (P, 2, 3), "ptr,2,3"),
    ("hxCPLL22393_SetOutputDivider", (P, 5, 9), "ptr,5,9"),
    ("hxCPLL22393_SetOutputSource", (P, 5, 7), "ptr,5,7"),
    ("hxCPLL22393_SetOutputEnable", (P, 5, True), "ptr,5,1"),
    ("hxCPLL22393_GetPLLFrequency", (P, 2), "ptr,2"),
    ("hxCPLL22393_IsPLLEnabled", (P, 9), "ptr,9"),
]


def call(name, args):
    cls = CLASSES[name.split("_")[0]]
    return getattr(_hx, name)(*[cls() if a is P else a for a in args])


@pytest.mark.parametrize("name, args, text", CALLS)
def test_arguments_reach_the_library(sim, name, args, text):
    call(name, args)
    cls, method = name.split("_", 1)
    assert sim.last_call("hxPLL%s_%s" % (cls[-5:], method)) == text


RESULTS = [
    # (method, library result, what Python gets)
    ("hxCPLL22150_SetCrystalLoad", 0, None), ("hxCPLL22150_SetReference", 0, None),
    ("hxCPLL22150_GetReference", 7, 7.0), ("hxCPLL22150_SetVCOParameters", 1, True),
    ("hxCPLL22150_SetVCOParameters", 2, False), ("hxCPLL22150_GetVCOP", -1, -1), ("hxCPLL22150_GetVCOQ", 300, 300),
    ("hxCPLL22150_GetVCOFrequency", 3, 3.0), ("hxCPLL22150_SetDiv1", 0, None), ("hxCPLL22150_SetDiv2", 1, None),
    ("hxCPLL22150_GetDiv1Source", 9, 9), ("hxCPLL22150_GetDiv2Source", -2, -2),
    ("hxCPLL22150_GetDiv1Divider", 4, 4), ("hxCPLL22150_GetDiv2Divider", 127, 127),
    ("hxCPLL22150_SetOutputSource", 0, None), ("hxCPLL22150_SetOutputEnable", 0, None),
    ("hxCPLL22150_GetOutputSource", 6, 6), ("hxCPLL22150_GetOutputFrequency", 24, 24.0),
    ("hxCPLL22150_IsOutputEnabled", 1, True), ("hxCPLL22150_IsOutputEnabled", 2, False),
    ("hxCPLL22393_SetCrystalLoad", 1, True), ("hxCPLL22393_SetCrystalLoad", 2, True),
    ("hxCPLL22393_SetCrystalLoad", -1, True), ("hxCPLL22393_SetCrystalLoad", 0, False),
    ("hxCPLL22393_SetReference", 0, None), ("hxCPLL22393_GetReference", 12, 12.0),
    ("hxCPLL22393_SetPLLParameters", 1, True), ("hxCPLL22393_SetPLLParameters", 2, False),
    ("hxCPLL22393_SetPLLLF", 2, False), ("hxCPLL22393_SetPLLLF", 1, True),
    ("hxCPLL22393_SetOutputDivider", 2, False), ("hxCPLL22393_SetOutputSource", 2, False),
    ("hxCPLL22393_SetOutputSource", 1, True), ("hxCPLL22393_SetOutputEnable", 1, None),
    ("hxCPLL22393_GetPLLP", 8, 8), ("hxCPLL22393_GetPLLQ", -8, -8), ("hxCPLL22393_GetPLLFrequency", 1, 1.0),
    ("hxCPLL22393_GetOutputDivider", 0, 0), ("hxCPLL22393_GetOutputSource", 1, 1),
    ("hxCPLL22393_GetOutputFrequency", 0, 0.0), ("hxCPLL22393_IsOutputEnabled", 2, False),
    ("hxCPLL22393_IsPLLEnabled", 2, False), ("hxCPLL22393_IsPLLEnabled", 1, True),
]


@pytest.mark.parametrize("name, value, expected", RESULTS)
def test_library_results_map(sim, name, value, expected):
    cls, method = name.split("_", 1)
    sim.override("hxPLL%s_%s" % (cls[-5:], method), value)
    got = call(name, (P,) + METHODS[cls][method])
    assert got == expected and type(got) is type(expected)


# --- argument errors ----------------------------------------------------------------------------

SET_PLL = ("Wrong number or type of arguments for overloaded function 'hxCPLL22393_SetPLLParameters'.\n"
           "  Possible C/C++ prototypes are:\n"
           "    HalvexLegacy::hxCPLL22393::SetPLLParameters(int,int,int,bool)\n"
           "    HalvexLegacy::hxCPLL22393::SetPLLParameters(int,int,int)\n")
ARGUMENT_ERRORS = [
    ("hxCPLL22150_SetDiv1", (P, "x", 4), TypeError,
     "in method 'hxCPLL22150_SetDiv1', argument 2 of type 'HalvexLegacy::hxCPLL22150::DividerSource'"),
    ("hxCPLL22150_SetDiv2", (P, 0, 2 ** 31), OverflowError, "in method 'hxCPLL22150_SetDiv2', argument 3 of type 'int'"),
    ("hxCPLL22150_SetReference", (P, 48, 1), TypeError, "in method 'hxCPLL22150_SetReference', argument 3 of type 'bool'"),
    ("hxCPLL22150_SetReference", (P, "48", True), TypeError, "in method 'hxCPLL22150_SetReference', argument 2 of type 'double'"),
    ("hxCPLL22150_SetCrystalLoad", (P, 10 ** 400), TypeError, "in method 'hxCPLL22150_SetCrystalLoad', argument 2 of type 'double'"),
    ("hxCPLL22150_SetOutputSource", (P, 0, 1.0), TypeError,
     "in method 'hxCPLL22150_SetOutputSource', argument 3 of type 'HalvexLegacy::hxCPLL22150::ClockSource'"),
    ("hxCPLL22150_SetOutputEnable", (P, 0, 0), TypeError, "in method 'hxCPLL22150_SetOutputEnable', argument 3 of type 'bool'"),
    ("hxCPLL22150_GetOutputFrequency", (P, None), TypeError, "in method 'hxCPLL22150_GetOutputFrequency', argument 2 of type 'int'"),
    ("hxCPLL22393_SetOutputSource", (P, 0, 2 ** 31), OverflowError,
     "in method 'hxCPLL22393_SetOutputSource', argument 3 of type 'HalvexLegacy::hxCPLL22393::ClockSource'"),
    ("hxCPLL22393_SetOutputEnable", (P, 0, "yes"), TypeError, "in method 'hxCPLL22393_SetOutputEnable', argument 3 of type 'bool'"),
    ("hxCPLL22393_SetReference", (P, None), TypeError, "in method 'hxCPLL22393_SetReference', argument 2 of type 'double'"),
    ("hxCPLL22393_SetPLLParameters", (P, 0, 25, 6, 0), TypeError, SET_PLL),
    ("hxCPLL22393_SetPLLParameters", (P, 0, 25, 2 ** 31), TypeError, SET_PLL),
    ("hxCPLL22393_SetPLLParameters", (P, 0, 25), TypeError, SET_PLL),
    ("hxCPLL22393_SetPLLParameters", (), TypeError, SET_PLL),
    ("hxCPLL22393_SetPLLParameters", (P, 0, 25, 6, True, 1), TypeError,
     "hxCPLL22393_SetPLLParameters expected at most 5 arguments, got 6\nAdditional information:\n" + SET_PLL),
    ("hxCPLL22393_SetPLLParameters", (None, 0, 25, 6), TypeError,
     "in method 'hxCPLL22393_SetPLLParameters', argument 1 of type 'HalvexLegacy::hxCPLL22393 *'"),
    ("hxCPLL22393_SetPLLParameters", (None, 0, 25, 6, False), TypeError,
     "in method 'hxCPLL22393_SetPLLParameters', argument 1 of type 'HalvexLegacy::hxCPLL22393 *'"),
]


@pytest.mark.parametrize("name, args, exception, text", ARGUMENT_ERRORS)
def test_argument_errors(sim, name, args, exception, text):
    with pytest.raises(exception) as info:
        call(name, args)
    assert str(info.value) == text and type(info.value) is exception
    cls, method = name.split("_", 1)
    assert sim.call_count("hxPLL%s_%s" % (cls[-5:], method)) == 0


# --- the device methods that move a configuration ---------------------------------------------

TRANSFERS = [(direction + where + "PLL%sConfiguration" % kind, kind, direction)
             for kind in ("22150", "22393") for where in ("", "Eeprom") for direction in ("Get", "Set")]



@pytest.mark.parametrize("method, kind, direction", TRANSFERS)
def test_transfer_arguments(sim, board_a, method, kind, direction):
    name = "hxCDrovel_" + method
    type_string = "HalvexLegacy::hxCPLL%s %s&" % (kind, "const " if direction == "Set" else "")
    with pytest.raises(ValueError) as info:
        getattr(_hx, name)(board_a, None)
    assert str(info.value) == "invalid null reference in method '%s', argument 2 of type '%s'" % (name, type_string)
    wrong = hxCPLL22393() if kind == "22150" else hxCPLL22150()
    for bad in (wrong, board_a, "pll", 0):
        with pytest.raises(TypeError) as info:
            getattr(_hx, name)(board_a, bad)
        assert str(info.value) == "in method '%s', argument 2 of type '%s'" % (name, type_string)
    assert sim.call_count("hxDrovel_" + method) == 0
    for make in (CLASSES["hxCPLL" + kind], CLASSES["PLL" + kind]):
        getattr(_hx, name)(board_a, make())
    assert sim.call_count("hxDrovel_" + method) == 2 and sim.last_call("hxDrovel_" + method) == "ptr,ptr"
    sim.override("hxDrovel_" + method, -4)
    assert getattr(_hx, name)(board_a, CLASSES["hxCPLL" + kind]()) == -4


def test_each_board_moves_only_its_own_chip(board_a):
    b = hxCDrovel()
    assert b.OpenBySerial(SERIAL_B) == 0
    assert board_a.GetPLL22393Configuration(hxCPLL22393()) == 0
    assert board_a.GetPLL22150Configuration(hxCPLL22150()) == hxCDrovel.UnsupportedFeature
    assert b.SetEepromPLL22150Configuration(PLL22150()) == 0
    assert b.SetPLL22393Configuration(PLL22393()) == hxCDrovel.UnsupportedFeature
    assert hxCDrovel().GetPLL22393Configuration(hxCPLL22393()) == hxCDrovel.DeviceNotOpen


def test_22393_configuration_round_trip_and_eeprom_copy(board_a):
    pll = hxCPLL22393()
    assert pll.SetPLLParameters(1, 50, 12) and pll.SetOutputSource(2, hxCPLL22393.ClkSrc_PLL1_0)
    assert pll.SetOutputDivider(2, 4)
    pll.SetOutputEnable(2, True)
    assert board_a.SetEepromPLL22393Configuration(pll) == 0
    live = hxCPLL22393()
    assert board_a.GetPLL22393Configuration(live) == 0 and live.GetOutputFrequency(2) == 48.0  # live chip unchanged
    assert board_a.LoadDefaultPLLConfiguration() == 0
    assert board_a.GetPLL22393Configuration(live) == 0
    assert (live.GetPLLP(1), live.GetPLLQ(1), live.IsPLLEnabled(1)) == (50, 12, True)
    assert live.GetOutputFrequency(2) == 50.0 and live.IsOutputEnabled(2)
    other = hxCDrovel()
    assert other.OpenBySerial(SERIAL_A) == 0
    again = PLL22393()
    assert other.GetPLL22393Configuration(again) == 0 and again.GetOutputFrequency(2) == 50.0  # board state


def test_22150_on_board_b():
    b = hxCDrovel()
    assert b.OpenBySerial(SERIAL_B) == 0
    pll = hxCPLL22150()
    assert pll.SetVCOParameters(50, 12)
    pll.SetOutputSource(1, hxCPLL22150.ClkSrc_Div1ByN)
    assert b.SetPLL22150Configuration(pll) == 0
    back = PLL22150()
    assert b.GetPLL22150Configuration(back) == 0 and back.GetOutputFrequency(1) == 200.0 / 8


# --- the configuration arithmetic of the library ----------------------------------------------

def test_22393_defaults_and_arithmetic():
    pll = hxCPLL22393()
    assert pll.GetReference() == 48.0 and pll.GetPLLFrequency(0) == 48.0 * 25 / 6
    assert pll.SetCrystalLoad(12.0) is True
    pll.SetReference(50)
    assert pll.GetReference() == 50.0
    assert pll.SetPLLParameters(0, 40, 10, False) is True and pll.GetPLLFrequency(0) == 200.0 and not pll.IsPLLEnabled(0)
    assert pll.SetPLLParameters(0, 40, 10) is True and pll.IsPLLEnabled(0)
    assert pll.SetPLLLF(0, 2) is True
    assert pll.SetOutputSource(3, hxCPLL22393.ClkSrc_PLL0_180) and pll.SetOutputDivider(3, 8)
    assert pll.GetOutputSource(3) == hxCPLL22393.ClkSrc_PLL0_180 and pll.GetOutputDivider(3) == 8
    assert pll.GetOutputFrequency(3) == 25.0 and not pll.IsOutputEnabled(3)
    pll.SetOutputEnable(3, True)
    assert pll.IsOutputEnabled(3)


@pytest.mark.parametrize("call, args", [
    ("SetPLLParameters", (0, 7, 6)), ("SetPLLParameters", (0, 25, 258)), ("SetPLLParameters", (3, 25, 6)),
    ("SetPLLParameters", (0, 2055, 2)), ("SetOutputDivider", (0, 0)), ("SetOutputDivider", (0, 128)),
    ("SetOutputDivider", (6, 2)), ("SetOutputSource", (0, 1)), ("SetPLLLF", (3, 0)), ("SetCrystalLoad", (-1.0,)),
])
def test_22393_refuses_out_of_range_parameters_and_changes_nothing(call, args):
    pll = hxCPLL22393()
    before = [(pll.GetPLLP(n), pll.GetPLLQ(n), pll.GetPLLFrequency(n)) for n in range(3)] + \
             [(pll.GetOutputDivider(n), pll.GetOutputSource(n)) for n in range(6)]
    assert getattr(pll, call)(*args) is False
    assert before == [(pll.GetPLLP(n), pll.GetPLLQ(n), pll.GetPLLFrequency(n)) for n in range(3)] + \
        [(pll.GetOutputDivider(n), pll.GetOutputSource(n)) for n in range(6)]


def test_22150_arithmetic():
    pll = PLL22150()
    pll.SetReference(48, True)  # an int is a double
    assert pll.SetVCOParameters(100, 24) and (pll.GetVCOP(), pll.GetVCOQ(), pll.GetVCOFrequency()) == (100, 24, 200.0)
    pll.SetDiv1(hxCPLL22150.DivSrc_VCO, 10)
    pll.SetDiv2(hxCPLL22150.DivSrc_Ref, 4)
    assert (pll.GetDiv1Source(), pll.GetDiv1Divider(), pll.GetDiv2Source(), pll.GetDiv2Divider()) == (1, 10, 0, 4)
    expected = {hxCPLL22150.ClkSrc_Ref: 48.0, hxCPLL22150.ClkSrc_Div1ByN: 20.0, hxCPLL22150.ClkSrc_Div1By2: 100.0,
                hxCPLL22150.ClkSrc_Div1By3: 200.0 / 3, hxCPLL22150.ClkSrc_Div2ByN: 12.0,
                hxCPLL22150.ClkSrc_Div2By2: 24.0, hxCPLL22150.ClkSrc_Div2By4: 12.0}
    for output, (source, frequency) in enumerate(list(expected.items())[:6]):
        pll.SetOutputSource(output, source)
        assert pll.GetOutputSource(output) == source and pll.GetOutputFrequency(output) == pytest.approx(frequency)
    pll.SetOutputSource(0, hxCPLL22150.ClkSrc_Div2By4)
    assert pll.GetOutputFrequency(0) == 12.0
    pll.SetOutputEnable(5, True)
    assert pll.IsOutputEnabled(5) and not pll.IsOutputEnabled(4)
    assert pll.SetVCOParameters(7, 2) is False and pll.GetVCOP() == 100  # out of range: unchanged
    pll.SetDiv1(hxCPLL22150.DivSrc_VCO, 3)
    assert pll.GetDiv1Divider() == 10
    pll.SetCrystalLoad(15.5)


# --- programs as a user of the package writes them -------------------------------------------------

def test_program_sets_the_clocks_of_whichever_chip_a_board_carries():
    """Finds each board's clock chip from its device information, programs a 100 MHz output,
    keeps it in the EEPROM copy and restores it after a change."""
    import hx

    for serial in (SERIAL_A, SERIAL_B):
        dev = hx.Drovel()
        assert dev.OpenBySerial(serial) == hx.hxCDrovel.NoError
        info = hx.hxTDeviceInfo()
        dev.GetDeviceInfo(info)
        if info.isPLL22393Supported:
            pll = hx.PLL22393()
            assert dev.GetPLL22393Configuration(pll) == hx.hxCDrovel.NoError
            assert pll.GetReference() == 48.0
            assert pll.SetPLLParameters(0, 25, 6)  # 48 MHz x 25 / 6 = 200 MHz
            assert pll.SetOutputSource(0, hx.hxCPLL22393.ClkSrc_PLL0_0) and pll.SetOutputDivider(0, 2)
            pll.SetOutputEnable(0, True)
            assert not pll.SetPLLParameters(1, 1, 1, False)  # out of range: nothing changes
            assert dev.SetPLL22393Configuration(pll) == dev.SetEepromPLL22393Configuration(pll) == hx.hxCDrovel.NoError
            assert dev.SetPLL22150Configuration(hx.hxCPLL22150()) == hx.hxCDrovel.UnsupportedFeature
            live, fetch, store = hx.hxCPLL22393(), dev.GetPLL22393Configuration, dev.SetPLL22393Configuration
        else:
            pll = hx.PLL22150()
            assert dev.GetPLL22150Configuration(pll) == hx.hxCDrovel.NoError
            pll.SetReference(48, False)
            assert pll.SetVCOParameters(25, 6)  # 200 MHz
            pll.SetDiv1(hx.hxCPLL22150.DivSrc_VCO, 4)
            pll.SetOutputSource(0, hx.hxCPLL22150.ClkSrc_Div1ByN)
            pll.SetOutputEnable(0, True)
            assert pll.GetVCOFrequency() == 200.0 and pll.GetDiv1Source() == hx.hxCPLL22150.DivSrc_VCO
            assert dev.SetPLL22150Configuration(pll) == dev.SetEepromPLL22150Configuration(pll) == hx.hxCDrovel.NoError
            live, fetch, store = hx.hxCPLL22150(), dev.GetPLL22150Configuration, dev.SetPLL22150Configuration
            assert pll.GetOutputFrequency(0) == 50.0
        assert fetch(live) == hx.hxCDrovel.NoError
        assert live.IsOutputEnabled(0) and live.GetOutputFrequency(0) in (100.0, 50.0)
        live.SetOutputEnable(0, False)
        assert store(live) == hx.hxCDrovel.NoError
        assert dev.LoadDefaultPLLConfiguration() == hx.hxCDrovel.NoError
        restored = type(live)()
        assert fetch(restored) == hx.hxCDrovel.NoError and restored.IsOutputEnabled(0)
        dev.Close()
