"""What the fuzzer (fuzz/fuzz.py) found, each kept as a case that fails while the fault is there.

Text that cannot be UTF-8 (a lone surrogate, as a non-UTF-8 file name or argv byte decodes to)
given to the face: the flat functions refuse it with their own message, naming C++ parameter types;
the face refuses it first, naming its parameter (and, for a settings key or value, the right reason,
not "a setting is a str or an int, not int").
"""

import re

import pytest

import hx

DESIGN = b"HXSIMBIT design"
NOT_UTF8 = "SIM\udcff"
CXX = re.compile(r"::|\w \*|std::string|overloaded function|in method '")


@pytest.fixture
def board():
    with hx.open() as opened:
        opened.configure(DESIGN)
        yield opened


def _script(board):
    return board.lua("function echo(...) return ... end")


CASES = {
    "open(serial)": lambda b: hx.open(NOT_UTF8),
    "open(realm=)": lambda b: hx.open("", realm=NOT_UTF8),
    "boards(realm)": lambda b: hx.boards(NOT_UTF8),
    "watch(realm)": lambda b: hx.watch(NOT_UTF8),
    "emulate_connection(serial)": lambda b: hx.emulate_connection(NOT_UTF8),
    "device_id=": lambda b: setattr(b, "device_id", NOT_UTF8),
    "settings[key]": lambda b: b.settings[NOT_UTF8],
    "settings[key]=": lambda b: b.settings.__setitem__(NOT_UTF8, 1),
    "settings[]=value": lambda b: b.settings.__setitem__("k", NOT_UTF8),
    "del settings[key]": lambda b: b.settings.__delitem__(NOT_UTF8),
    "configure(path)": lambda b: b.configure(NOT_UTF8),
    "lua(code)": lambda b: b.lua(NOT_UTF8),
    "lua(path=)": lambda b: b.lua(path=NOT_UTF8),
    "Script.load_file": lambda b: _script(b).load_file(NOT_UTF8),
    "Script.prepend_path": lambda b: _script(b).prepend_path(NOT_UTF8),
    "Script.call(name)": lambda b: _script(b).call(NOT_UTF8),
    "Script.call(argument)": lambda b: _script(b).call("echo", NOT_UTF8),
}


@pytest.mark.parametrize("case", sorted(CASES))
def test_text_that_is_not_utf8_is_refused_in_the_face_terms(board, case):
    with pytest.raises((TypeError, ValueError)) as raised:
        CASES[case](board)
    assert not CXX.search(str(raised.value)), str(raised.value)
    assert "a str or an int, not" not in str(raised.value)  # the type is right; the text is not


def test_utf8_text_is_taken_where_the_same_call_refuses_text_that_is_not(board):
    """The other side of the boundary: the same calls with valid text do their work."""
    board.settings["k\u00e9"] = "v\u00e9"
    assert board.settings["k\u00e9"] == "v\u00e9"
    assert _script(board).call("echo", "\u00e9") == ("\u00e9",)
    board.device_id = "\u00e9"
    assert board.device_id == "\u00e9"
