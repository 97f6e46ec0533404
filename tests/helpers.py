"""Message builders and checks shared by the test files."""

import re

import pytest


def overload_message(name, *prototypes):
    """The TypeError text of a dispatcher that found no candidate."""
    return ("Wrong number or type of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n" % name
            + "".join("    %s\n" % p for p in prototypes))


def check_calling_convention(function, name, count):
    """`function` takes no argument, exactly one object, or a tuple of exactly `count` items."""
    if count == 0:
        with pytest.raises(TypeError, match=r"^(_hx\.)?%s\(\) takes no arguments \(1 given\)$" % re.escape(name)):
            function(None)
    elif count == 1:
        with pytest.raises(TypeError, match=r"^(_hx\.)?%s\(\) takes exactly one argument \(0 given\)$" % re.escape(name)):
            function()
    else:
        with pytest.raises(TypeError) as info:
            function(*[None] * (count + 1))
        assert str(info.value) == "%s expected %d arguments, got %d" % (name, count, count + 1)


def join_all(threads, seconds=60.0):
    """Joins every thread within `seconds` in all; a thread still running then fails the test."""
    import time

    deadline = time.monotonic() + seconds
    for thread in threads:
        thread.join(max(0.0, deadline - time.monotonic()))
    alive = [thread.name for thread in threads if thread.is_alive()]
    assert not alive, "threads still running: %s" % ", ".join(alive)
