"""The typing of the flat functions of _hx and of the compatibility classes, each fact from the one
place that defines it (tools/generate.py writes the files):

- the typings of a flat function's arguments and result, and its candidates when it is overloaded,
  are its C++ declaration's: each converter and result kind names its typing, and the module lists
  them (``_hx.__signatures__``, runtime/typing.h);
- the names of its parameters are those of the compatibility method that calls it (the
  ``NativeMethod`` line's signature, the Python method's own parameters, the slot's), of the field
  for a record's getter and setter, of the constructor for a ``new_`` function; where none names
  them (the forms a method hands on through ``*args``) they are ``arg<N>``, N counting from 1 as
  the functions' messages count arguments;
- a compatibility class's members are those the class has: its native methods typed as their flat
  functions, its Python methods by their annotations (the modules postpone them, so they read as
  written), by their ``overloads`` declaration (hx.compat.proxy) or, for one without annotations,
  by the flat function of its name; in a container's methods ``T`` stands for its element.
"""

import inspect
import re
from typing import Any, Callable, Dict, List, Optional, Sequence, Tuple

Candidate = Tuple[str, ...]  # the result's typing, then the parameters'

# The names the typing module gives that a stub may use, imported from it where used.
TYPING_NAMES = ("Any", "Callable", "Dict", "Iterable", "Iterator", "List", "MutableSequence", "Optional",
                "Sequence", "Tuple", "Type", "Union")


def signatures() -> Dict[str, Tuple[Candidate, ...]]:
    import _hx

    return _hx.__signatures__


def flat_functions() -> List[str]:
    import _hx

    return sorted(name for name, value in vars(_hx).items() if callable(value) and not name.startswith("_"))


def compat_classes() -> List[type]:
    import hx.compat

    return [value for value in (getattr(hx.compat, name) for name in hx.compat.__all__)
            if inspect.isclass(value) and issubclass(value, hx.compat.Proxy)]


# --- parameter names --------------------------------------------------------------------------

_NATIVE = (type(str.join), type(object.__init__))  # the native methods and slots of a class


def member_names(member: Any) -> Optional[List[str]]:
    """The names of the parameters a method (or function) takes by position, up to a ``*args``: a
    native one's from its text signature as written (an interpreter's inspect drops a parameter
    whose default it cannot read, such as ``...``, before 3.8), a Python one's from its signature."""
    if isinstance(member, _NATIVE):
        text = getattr(member, "__text_signature__", None)
        if not text:
            return None
        names = []
        for part in text.strip("()").split(","):
            name = part.split("=")[0].strip().lstrip("$")
            if name.startswith("*"):
                break
            if name != "/":
                names.append(name)
        return names
    if isinstance(member, staticmethod):
        member = member.__func__
    return _leading_names(inspect.signature(member)) if inspect.isfunction(member) else None


def _leading_names(signature: inspect.Signature, skip: int = 0) -> List[str]:
    """The names of the parameters a call may give by position, up to a ``*args``."""
    names = []
    for parameter in list(signature.parameters.values())[skip:]:
        if parameter.kind not in (parameter.POSITIONAL_ONLY, parameter.POSITIONAL_OR_KEYWORD):
            break
        names.append(parameter.name)
    return names


def parameter_names() -> Dict[str, List[str]]:
    """The names of each flat function's parameters, as far as the compatibility layer names them
    (its longest form's; the instance is "self")."""
    import hx.compat
    from hx.compat import records

    functions = set(flat_functions())
    names: Dict[str, List[str]] = {}
    classes = compat_classes()
    for cls in classes:
        prefix = cls.__name__ + "_"
        for function in sorted(functions):
            if not function.startswith(prefix):
                continue
            own = member_names(inspect.getattr_static(cls, function[len(prefix):], None))
            if own is not None:
                names[function] = own
        init, new = inspect.getattr_static(cls, "__init__"), "new_" + cls.__name__
        if new in functions and inspect.isfunction(init):
            own = _leading_names(inspect.signature(init), skip=1)
            if len(own) == max(len(candidate) - 1 for candidate in signatures()[new]):
                names[new] = own
    for name in records.__all__:
        for field in getattr(records, name)._fields:
            names["%s_%s_get" % (name, field)] = ["self"]
            names["%s_%s_set" % (name, field)] = ["self", "value"]
    for function in functions - set(names):
        found = getattr(hx.compat, function, None)
        static = [cls.__dict__[function] for cls in classes if isinstance(cls.__dict__.get(function), staticmethod)]
        if inspect.isfunction(found):  # a module-level function of the package
            names[function] = _leading_names(inspect.signature(found))
        elif static:  # the module-level form of a class's static method
            names[function] = _leading_names(inspect.signature(static[0].__func__))
        elif function.endswith("_swigregister"):
            names[function] = ["cls"]
        elif function.endswith("_swiginit"):
            names[function] = ["self", "this"]
        elif function.startswith(("delete_", "disown_")):
            names[function] = ["self"]
    return names


def candidate_names(function: str, count: int, known: Dict[str, List[str]], classes: Sequence[str]) -> List[str]:
    """The names of the first ``count`` parameters of ``function``: those known, "self" first for a
    function of one of the ``classes``, then arg<N>."""
    names = known.get(function, [])
    if not names and function.split("_")[0] in classes:
        names = ["self"]
    return [names[i] if i < len(names) else "arg%d" % (i + 1) for i in range(count)]


# --- _hx.pyi ----------------------------------------------------------------------------------

def _qualifier() -> Callable[[str], str]:
    """Writes the package's class names of a typing as hx.compat's."""
    import hx.compat

    classes = sorted(hx.compat.__all__, key=len, reverse=True)
    pattern = re.compile(r"\b(%s)\b" % "|".join(re.escape(name) for name in classes))
    return lambda typing: pattern.sub(r"hx.compat.\1", typing)


def flat_stub(function: str, candidates: Sequence[Candidate], known: Dict[str, List[str]], classes: Sequence[str],
              qualify: Callable[[str], str]) -> List[str]:
    """The typing of one flat function: positional-only, one form per candidate."""
    lines = []
    for candidate in candidates:
        result, parameters = candidate[0], candidate[1:]
        names = candidate_names(function, len(parameters), known, classes)
        listed = ", ".join("%s: %s" % (name, qualify(typing)) for name, typing in zip(names, parameters))
        if len(candidates) > 1:
            lines.append("@overload")
        lines.append("def %s(%s%s) -> %s: ..." % (function, listed, ", /" if parameters else "", qualify(result)))
    return lines


HX_HEAD = '''"""Typing of _hx: the %(functions)d flat functions and %(constants)d constants of the binding module.

Programs use the package ``hx``; the flat functions take the object first (an instance of the
package's classes, or the wrapped pointer it carries) and positional arguments only.

Generated by tools/generate.py from the module (its constants, and the typings its functions'
declarations give, ``__signatures__``) and the parameter names of the compatibility classes: do
not edit.
"""

from typing import %(typing)s

from typing_extensions import Final

import hx.compat
from hx.compat.types import BufferLike as Buffer

class SwigPyObject:
    """A native address with its type and ownership flag."""

    def own(self, value: bool = ..., /) -> bool: ...
    def disown(self) -> None: ...
    def acquire(self) -> None: ...
    def append(self, other: object, /) -> None: ...
    def next(self, other: object = ..., /) -> Any: ...
    def __int__(self) -> int: ...

# Whether each flat function releases the interpreter lock around its library calls ("released") or
# keeps it ("held"), as its declaration says (docs/lock_policy.rst is generated from it).
__lock_policy__: Dict[str, str]
# The typings of each flat function's candidates as its declaration gives them: (result, parameter,
# ...) per candidate, a class as its name.
__signatures__: Dict[str, Tuple[Tuple[str, ...], ...]]

# --- constants -------------------------------------------------------------------------------------
'''


def hx_stub() -> str:
    """python/_hx.pyi: the module's constants, and every flat function typed as its declaration
    gives it."""
    import _hx

    constants = ["%s: Final = %r" % (name, value) for name, value in vars(_hx).items()
                 if not name.startswith("_") and isinstance(value, (int, str))]
    functions = flat_functions()
    known, qualify, typed = parameter_names(), _qualifier(), signatures()
    classes = [cls.__name__ for cls in compat_classes()]
    body = "\n".join(constants) + "\n\n# --- flat functions " + "-" * 79 + "\n"
    for function in functions:
        body += "\n".join(flat_stub(function, typed[function], known, classes, qualify)) + "\n"
    head = HX_HEAD % {"functions": len(functions), "constants": len(constants),
                      "typing": ", ".join(_typing_names(body, "Any", "Dict", "Tuple"))}
    return head + body


def _typing_names(text: str, *also: str) -> List[str]:
    """The names of the typing module that ``text`` uses (and ``also``), in the typing module's
    order, ``overload`` last."""
    used = [name for name in TYPING_NAMES if name in also or re.search(r"\b%s\b" % name, text)]
    return used + ["overload"] * ("@overload" in text)


# --- the compatibility classes ------------------------------------------------------------------

# Members a stub leaves out: what every object has (also what the compiler records in a class body
# from 3.13 on: its first line, the attributes its methods set), and the copy and pickle protocol.
LEFT_OUT = frozenset(["__repr__", "__reduce__", "__reduce_ex__", "__copy__", "__deepcopy__", "__init_subclass__",
                      "__module__", "__doc__", "__qualname__", "__dict__", "__weakref__", "__slots__",
                      "__swig_destroy__", "__hash__", "__abstractmethods__", "__signature__",
                      "__firstlineno__", "__static_attributes__"])

def _python_form(signature: inspect.Signature, skip_self: bool) -> str:
    """``(self, a: int, b: str = ...) -> None`` from a Python function's annotations, as written (an
    initialiser's result is None without one)."""
    parts = []
    for i, parameter in enumerate(signature.parameters.values()):
        if i == 0 and skip_self:
            parts.append(parameter.name)
            continue
        text = parameter.name
        if parameter.annotation is not parameter.empty:
            text += ": %s" % parameter.annotation
        if parameter.kind == parameter.VAR_POSITIONAL:
            text = "*" + text
        elif parameter.kind == parameter.VAR_KEYWORD:
            text = "**" + text
        elif parameter.default is not parameter.empty:
            text += " = ..."
        parts.append(text)
    result = signature.return_annotation
    return "(%s) -> %s" % (", ".join(parts), "None" if result is signature.empty else result)


def _annotated(signature: inspect.Signature, skip_self: bool, initialiser: bool = False) -> bool:
    """True when every parameter (but the instance) and the result (but an initialiser's) are
    annotated; False when none is; an error when some are."""
    parameters = list(signature.parameters.values())[1 if skip_self else 0:]
    marks = [p.annotation is not p.empty for p in parameters]
    if not initialiser or signature.return_annotation is not signature.empty:
        marks.append(signature.return_annotation is not signature.empty)
    if all(marks):
        return True
    if not any(marks):
        return False
    raise SystemExit("%s: annotate every parameter and the result, or none (its flat function types it)" % signature)


def _native_forms(function: str, names: List[str], python: Optional[inspect.Signature] = None, instance: bool = True,
                  takes_instance: bool = True) -> List[str]:
    """The forms a method takes, after its name, one per candidate of the flat function it hands its
    arguments to: ``instance`` when the method has one (self), ``takes_instance`` when the flat
    function takes it first (a class's new_ function, which __init__ calls, does not; its result is
    the initialiser's None). The parameters take the method's names (``names``, self first for a
    method), ``arg<N>`` beyond them, N counting as the function's messages count; they are
    positional-only unless the Python method (``python``) names them all. A form the Python method
    cannot pass on is left out."""
    taken = [p for p in list(python.parameters.values())[1 if instance else 0:]
             if p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD)] if python is not None else []
    own = names[1:] if instance else names
    forms = []
    for candidate in signatures()[function]:
        result, parameters = candidate[0], list(candidate[1 + takes_instance:])
        if python is not None and (len(parameters) < sum(1 for p in taken if p.default is p.empty) or (
                len(parameters) > len(taken) and not _has_varargs(python))):
            continue
        listed = ["self"] * instance + ["%s: %s" % (own[i] if i < len(own) else "arg%d" % (i + 1 + takes_instance), typing)
                                        for i, typing in enumerate(parameters)]
        if parameters and not (python is not None and len(parameters) <= len(taken)):
            listed.append("/")
        forms.append("(%s) -> %s" % (", ".join(listed), result if takes_instance or not instance else "None"))
    return forms


def _has_varargs(signature: inspect.Signature) -> bool:
    return any(p.kind == p.VAR_POSITIONAL for p in signature.parameters.values())


def _members(cls: type, shown: Sequence[type]) -> List[Tuple[str, Any]]:
    """The members of ``cls`` a stub of it lists: its own, its native slot base's and its mixins',
    in the order of the class's lookup, up to the proxy base or a class of its own stub."""
    import hx.compat

    proxy_type = hx.compat.ProxyType
    found: Dict[str, Any] = {}
    for base in cls.__mro__:
        if base is not cls and (base in shown or base is hx.compat.Proxy):
            break
        if not (base.__module__ == "hx" or base.__module__.startswith("hx.")):
            continue
        members = vars(base).items()
        if not isinstance(base, proxy_type):  # a native slot base: its slots in the order of their names
            members = sorted(members)
        for name, member in members:
            if name in found or name in LEFT_OUT or (name.startswith("_") and not name.startswith("__")):
                continue
            found[name] = member
    return list(found.items())


def class_stub(cls: type, shown: Sequence[type], element: Optional[str]) -> List[str]:
    """The stub of one compatibility class (``shown``: the classes of the same stub; ``element``: a
    container's element typing)."""
    bases = [base.__name__ for base in cls.__bases__ if base in shown]
    if not bases:
        bases = ["Proxy"]
    if element is not None:
        bases.append("MutableSequence[%s]" % element)
    lines = ["class %s(%s):" % (cls.__name__, ", ".join(bases))]
    body = []
    for name, member in _members(cls, shown):
        flat = "%s_%s" % (cls.__name__, "iterator" if name == "__iter__" else name)
        if name == "__init__":
            flat = "new_" + cls.__name__
        forms: List[str] = []
        static = isinstance(member, staticmethod)
        if isinstance(member, int) and not isinstance(member, bool):
            body.append("    %s: int" % name)
            continue
        if isinstance(member, _NATIVE):
            if flat not in signatures():
                continue  # a slot of the interpreter's own
            # a native __init__ (the script value's) hands its arguments to the new_ function
            forms = _native_forms(flat, member_names(member) or ["self"], takes_instance=name != "__init__")
        elif inspect.isfunction(member) or static:
            function = member.__func__ if static else member
            declared = getattr(function, "__typing_forms__", None)
            python = inspect.signature(function)
            if declared is not None:
                own, native = declared
                forms = list(own) + (_native_forms(flat, _leading_names(python)) if native else [])
            elif _annotated(python, skip_self=not static, initialiser=name == "__init__"):
                forms = [_python_form(python, skip_self=not static)]
            elif flat in signatures():
                forms = _native_forms(flat, _leading_names(python), python, instance=not static,
                                      takes_instance=not static and name != "__init__")
            else:
                raise SystemExit("%s.%s: annotate it (no flat function types it)" % (cls.__name__, name))
        else:
            continue
        if name in INT_FIRST:
            forms.sort(key=lambda form: not re.match(r"\(self, \w+: int\b", form))
        # an in-place operator that takes fewer forms than its plain operator (x -= n, not x -= it)
        plain = "%s___%s" % (cls.__name__, name[3:])
        narrower = name.startswith("__i") and flat in signatures() and plain in signatures() and len(
            signatures()[flat]) < len(signatures()[plain])
        for form in forms:
            if element is not None:
                form = re.sub(r"\bT\b", element, form)
            if len(forms) > 1:
                body.append("    @overload")
            if static:
                body.append("    @staticmethod")
            body.append("    def %s%s: ...%s" % (name, form, "  # type: ignore[misc]" if narrower else ""))
    return lines + (body or ["    ..."])


# The sequence protocol's methods, whose int form comes before the slice form (as in typing.Sequence).
INT_FIRST = frozenset(["__getitem__", "__delitem__", "__setitem__"])


def _element(cls: type) -> Optional[str]:
    """A container class's element typing (what its append takes); None for another class."""
    import collections.abc

    if not issubclass(cls, collections.abc.MutableSequence):
        return None
    return signatures()[cls.__name__ + "_append"][0][2]


TYPING_HEAD = '''"""Typing of the compatibility classes that name each other: the device object and the clock
configurations (``device``), the device services (``services``) and the sequence containers
(``containers``), in one stub so that their typing imports nothing in a circle; each of those
modules' stubs takes its names from here. Native methods (those a class declares with
``NativeMethod``) take their arguments by position only.

Generated by tools/generate.py from the classes and the typings of the flat functions they call
(tools/stubs.py says how): do not edit. A stub only: no module of this name runs."""
'''

COMPAT_STUB_MODULES = ("containers", "services", "device")


def typing_stub() -> str:
    """python/hx/compat/_typing.pyi: the classes and functions of hx.compat's device, services and
    containers modules."""
    import importlib

    from hx.compat import records

    shown = [cls for cls in compat_classes() if cls.__module__ == "hx" and cls.__name__ not in records.__all__]
    blocks = []
    for module_name in COMPAT_STUB_MODULES:
        module = importlib.import_module("hx.compat." + module_name)
        block = ["# --- %s %s" % (module_name, "-" * (95 - len(module_name)))]
        for name in module.__all__:
            value = getattr(module, name)
            if inspect.isclass(value):
                block += [""] + class_stub(value, shown, _element(value))
            elif inspect.isfunction(value):
                block += ["", "def %s%s: ..." % (name, _python_form(inspect.signature(value), skip_self=False))]
        blocks.append("\n".join(block))
    body = "\n\n\n".join(blocks) + "\n"
    used = _typing_names(body)
    record_names = [name for name in records.__all__ if re.search(r"\b%s\b" % name, body)]
    head = [TYPING_HEAD, "from typing import %s" % ", ".join(used), "", "from _hx import SwigPyObject", "",
            "from .proxy import Proxy", "from .records import %s" % ", ".join(record_names),
            "from .types import BufferLike as Buffer", "", ""]
    return "\n".join(head) + body


def records_stub() -> str:
    """python/hx/compat/records.pyi: each record's fields in their native order, typed as their
    getters give them."""
    from hx.compat import records

    lines = []
    for name in records.__all__:
        lines += ["", "class %s(Proxy):" % name]
        lines += ["    %s: %s" % (field, signatures()["%s_%s_get" % (name, field)][0][0])
                  for field in getattr(records, name)._fields]
        lines += ["    def __init__(self, **fields: Any) -> None: ..."]
    body = "\n".join(lines) + "\n"
    head = ['"""Typing of the record classes (their fields are properties made at import).', "",
            "Generated by tools/generate.py from the record classes and their fields' getters: do not edit.", '"""',
            "", "from typing import Any", ""]
    head += ["from _hx import SwigPyObject", ""] if "SwigPyObject" in body else []
    head += ["from .proxy import Proxy", "", "__all__ = [%s]" % ", ".join('"%s"' % name for name in records.__all__)]
    return "\n".join(head) + "\n" + body


def module_stub(module_name: str) -> str:
    """python/hx/compat/<module>.pyi: its names, from _typing.pyi."""
    import importlib

    module = importlib.import_module("hx.compat." + module_name)
    names = ", ".join("%s as %s" % (name, name) for name in module.__all__)
    return ('"""Typing of hx.compat.%s (in ``_typing.pyi``). Generated by tools/generate.py: do not edit."""\n\n'
            "from ._typing import (%s)\n\n__all__ = [%s]\n" % (module_name, names,
                                                             ", ".join('"%s"' % n for n in module.__all__)))
