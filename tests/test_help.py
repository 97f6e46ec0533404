"""help() on the PEP 8 face: every public member tells what it is in a docstring of its own, and
its signature reads as the source writes it."""

import enum
import inspect
import pydoc

import pytest

import hx

pytestmark = pytest.mark.no_sim

# the special methods a program calls through syntax (with, for, async for, [], len, ...)
SPECIAL = {"__init__", "__enter__", "__exit__", "__aenter__", "__aexit__", "__iter__", "__aiter__", "__anext__",
           "__getitem__", "__setitem__", "__delitem__", "__len__", "__contains__", "__call__"}


def members():
    """(name, function or property) of every public function of the face, and of every public or
    special method and property its classes define (enumerations' members and the methods that
    dataclasses generate left out)."""
    found = []
    for name in hx.face.__all__:
        value = getattr(hx, name)
        if inspect.isfunction(value):
            found.append(("hx." + name, value))
        elif inspect.isclass(value) and not issubclass(value, enum.Enum):
            found.append(("hx." + name, value))
            for member, raw in vars(value).items():
                if member.startswith("_") and member not in SPECIAL:
                    continue
                function = raw.fget if isinstance(raw, property) else getattr(raw, "__func__", raw)
                if not (inspect.isfunction(function) or isinstance(raw, property)):
                    continue
                if getattr(function, "__code__", None) is not None and function.__code__.co_filename == "<string>":
                    continue  # made by dataclasses
                found.append(("hx.%s.%s" % (name, member), raw))
    return found


MEMBERS = members()


@pytest.mark.parametrize("name, member", MEMBERS, ids=[name for name, _ in MEMBERS])
def test_every_member_has_a_docstring_of_its_own(name, member):
    assert (member.__doc__ or "").strip(), name  # its own: the member as its class defines it
    shown = pydoc.render_doc(member, renderer=pydoc.plaintext)
    assert "# ---" not in shown  # a source comment standing in for a missing docstring


@pytest.mark.parametrize("name, member", MEMBERS, ids=[name for name, _ in MEMBERS])
def test_signatures_read_as_written(name, member):
    function = member.fget if isinstance(member, property) else member
    try:
        signature = str(inspect.signature(function))
    except (TypeError, ValueError):
        return
    assert "ForwardRef" not in signature, signature


def test_the_members_found_include_the_context_and_the_properties():
    names = {name for name, _ in MEMBERS}
    assert {"hx.Board.__enter__", "hx.Board.timeout", "hx.Watcher.__aenter__", "hx.AsyncWatcher.get",
            "hx.Settings.__getitem__", "hx.open"} <= names
