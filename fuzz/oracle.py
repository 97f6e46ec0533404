"""What counts as a finding: the judgement of one call, shared by the modes that call in-process.

A mode reports a finding with ``Finding``; the child prints it with its seed and call number and
exits with ``FINDING_EXIT``. Signals, sanitizer reports and hangs are judged by the driver.
"""

import re

from hostile import Hostile

# The exit code of a child that found something in-process (a signal or sanitizer abort differs).
FINDING_EXIT = 3
# The exit code of a child whose own watchdog saw a call or a thread that did not end.
HANG_EXIT = 4

# A C++ type or a message of the class layer's argument checks: never in a message of the face.
CXX_TEXT = re.compile(r"[A-Za-z_]\w*::\w|\w\s\*['),\]]|\w \*$|overloaded function|in method '|Possible C/C\+\+ "
                      r"prototypes|SwigPy|\b_p_[A-Za-z]")


class Finding(Exception):
    """A call whose outcome no caller could expect."""

    def __init__(self, kind, entry, detail):
        super().__init__("%s in %s: %s" % (kind, entry, detail))
        self.kind, self.entry, self.detail = kind, entry, detail


def face_allowed():
    """The exceptions the face raises for hostile input (and the hostile objects' own)."""
    import hx

    # NotImplementedError: what the interpreter raises iterating a caller's multi-dimensional
    # memoryview (hx.UnsupportedFeatureError derives from it too)
    return (hx.Error, TypeError, ValueError, OverflowError, KeyError, IndexError, MemoryError, NotImplementedError,
            Hostile)


def judge_face(entry, error, allowed, check_text=True):
    """The exception ``error`` raised by the face's ``entry``: a Finding when no caller could
    expect it (a kind outside ``allowed``, or, with ``check_text``, a message naming a C++ type;
    the records and containers are compatibility classes, whose messages may)."""
    if isinstance(error, Hostile):
        return None
    if not isinstance(error, allowed):
        return Finding("unexpected %s" % type(error).__name__, entry, _text(error))
    text = _text(error)
    if check_text and CXX_TEXT.search(text):
        return Finding("C++ text in %s" % type(error).__name__, entry, text)
    return None


def judge_object_buffers(entry):
    """A Finding when the call just made wrote into a buffer of Python objects."""
    from hostile import object_buffers_written

    written = object_buffers_written()
    if written:
        return Finding("a write into a buffer of Python objects", entry,
                       ", ".join("%s of format %r" % (type(w).__name__, memoryview(w).format) for w in written))
    return None


def judge_native(entry, error):
    """An exception of a flat function, a native method or a slot: anything a caller can handle,
    but never the interpreter's report of a broken call protocol."""
    if isinstance(error, SystemError):
        return Finding("SystemError", entry, _text(error))
    return None


def _text(error):
    try:
        text = str(error)
    except Exception as inner:  # an exception that cannot even say what it is
        return "<str() raised %s>" % type(inner).__name__
    return text[:600]
