"""Pages of the documentation generated from the package itself, so that they follow the code.

``.. hx-command-line::``
    The command line, from the argparse parser of the ``hx`` command (``build_parser()``): the
    top-level usage, then one section per command (and per subcommand of a command group) with
    its usage, description and arguments.

``.. hx-flat-functions::``
    The flat functions of ``_hx``, grouped by the class they serve, each with the compatibility
    method or field that calls it and that method's description.

``.. hx-constants::``
    The module constants of ``_hx`` with their values.

``.. hx-class:: hx.NAME``
    ``autoclass`` (or ``autoexception``) of a class with its public members in the order the
    class defines them (autodoc cannot find that order for the package's classes, whose
    ``__module__`` is ``hx``), and its attributes with the docstrings written under them in the
    module that defines the class; ``:show-inheritance:`` as for autoclass.

``.. hx-examples:: FOLDER``
    The example programs of ``examples/FOLDER`` named in the directive's content, in that order:
    a section each, titled by the first line of the program's description (its docstring, or a
    shell script's leading comment), with the rest of the description and the program's code. A
    program of the folder that the content leaves out, or a name with no program, is an error,
    so that the page shows every example there is.

The build also refuses a page where a code sample lost its ``::`` (a module docstring's example
after a paragraph without it): docutils makes such an indented block a quotation of run-on text,
and every block quote of the site is reported as a warning, which ``-W`` makes an error.
"""

import argparse
import ast
import enum
import importlib
import inspect
import os
import re
import string
from typing import Any, Dict, Iterable, List, Optional, Tuple

from docutils import nodes
from docutils.statemachine import StringList
from sphinx.util.docutils import SphinxDirective
from sphinx.util.nodes import nested_parse_with_titles

# Where the command line keeps its parser, in the order they are tried: a function that takes no
# argument and returns the argparse.ArgumentParser of the ``hx`` command.
PARSER_FACTORIES = (("hx.cli", "build_parser"), ("hx.__main__", "build_parser"), ("hx.__main__", "parser"))

_PUNCTUATION = set(string.punctuation)


def escape(text: str) -> str:
    """``text`` as reStructuredText that shows exactly ``text`` (every punctuation mark escaped)."""
    return "".join("\\" + c if c in _PUNCTUATION else c for c in " ".join(str(text).split()))


def find_parser() -> argparse.ArgumentParser:
    """The parser of the ``hx`` command, from the first factory of PARSER_FACTORIES there is."""
    tried = []
    for module_name, function_name in PARSER_FACTORIES:
        try:
            module = importlib.import_module(module_name)
        except ImportError:
            tried.append(module_name)
            continue
        factory = getattr(module, function_name, None)
        if callable(factory):
            parser = factory()
            if not isinstance(parser, argparse.ArgumentParser):
                raise TypeError("%s.%s() gave %r, not an argparse.ArgumentParser"
                                % (module_name, function_name, parser))
            return parser
        tried.append("%s.%s" % (module_name, function_name))
    raise LookupError("no parser of the hx command found (tried %s)" % ", ".join(tried))


def _subcommands(parser: argparse.ArgumentParser) -> List[Tuple[str, argparse.ArgumentParser, str]]:
    """The subcommands of ``parser``: (name, parser, help) in the order they were added."""
    found = []
    for action in parser._actions:
        if isinstance(action, argparse._SubParsersAction):
            helps = {choice.dest: choice.help or "" for choice in action._choices_actions}
            seen = set()
            for name, sub in action.choices.items():
                if id(sub) in seen:  # an alias of a command already listed
                    continue
                seen.add(id(sub))
                found.append((name, sub, helps.get(name, "")))
    return found


def _argument_lines(parser: argparse.ArgumentParser, with_help: bool = True) -> List[str]:
    """A definition list of the arguments of ``parser`` (subcommand choices left out, and
    ``--help`` unless ``with_help``)."""
    lines: List[str] = []
    for action in parser._actions:
        if isinstance(action, argparse._SubParsersAction) or action.help == argparse.SUPPRESS:
            continue
        if isinstance(action, argparse._HelpAction) and not with_help:
            continue
        if action.option_strings:
            metavar = ""
            if action.nargs != 0:
                metavar = " " + (parser._get_formatter()._format_args(action, action.dest.upper()))
            term = ", ".join("``%s%s``" % (option, metavar) for option in action.option_strings)
        else:
            term = "``%s``" % parser._get_formatter()._format_args(action, action.dest)
        text = action.help or ""
        if "%(" in text:
            text = parser._get_formatter()._expand_help(action)
        lines += [term, "    " + (escape(text) if text else "\\ "), ""]
    return lines


def _usage_lines(parser: argparse.ArgumentParser) -> List[str]:
    """The usage of ``parser`` as a literal block of plain text."""
    return [".. code-block:: text", ""] + ["    " + line for line in parser.format_usage().rstrip().splitlines()] + [""]


def command_line_lines(parser: argparse.ArgumentParser, marks: str = "-~^\"") -> List[str]:
    """reStructuredText for ``parser``: its usage, then a section for each command."""
    lines = _usage_lines(parser)
    if parser.description:
        lines += [escape(parser.description), ""]
    lines += _argument_lines(parser)
    if parser.epilog:
        lines += [escape(parser.epilog), ""]

    def command(sub: argparse.ArgumentParser, help: str, depth: int) -> None:
        title = "``%s``" % sub.prog
        lines.extend([title, marks[min(depth, len(marks) - 1)] * len(title), ""])
        lines.extend(_usage_lines(sub))
        description = sub.description or help
        if description:
            lines.extend([escape(description), ""])
        lines.extend(_argument_lines(sub, with_help=False))
        if sub.epilog:
            lines.extend([escape(sub.epilog), ""])
        for name, child, child_help in _subcommands(sub):
            command(child, child_help, depth + 1)

    for name, sub, help in _subcommands(parser):
        command(sub, help, 0)
    return lines


class CommandLine(SphinxDirective):
    """``.. hx-command-line::``: the ``hx`` command, from its argparse parser."""

    has_content = False

    def run(self) -> List[nodes.Node]:
        return self.parse(command_line_lines(find_parser()))

    def parse(self, lines: Iterable[str]) -> List[nodes.Node]:
        node = nodes.section()
        node.document = self.state.document
        nested_parse_with_titles(self.state, StringList(list(lines), source=self.get_source_info()[0]), node)
        return list(node.children)


# --- the flat module -------------------------------------------------------------------------------

def _classes() -> Dict[str, type]:
    """The package's classes by name: the compatibility classes and their aliases."""
    import hx

    return {name: value for name, value in vars(hx).items() if isinstance(value, type)}


def _owner(function: str, classes: Dict[str, type]) -> Tuple[str, str]:
    """(class name, member) of a flat function: ``hxCDrovel_ReadFromPipeOut`` is
    (``hxCDrovel``, ``ReadFromPipeOut``); ``new_X`` and ``delete_X`` have the member ``new``
    and ``delete``; a function of no class has the class name ""."""
    for prefix in ("new_", "delete_", "disown_"):
        if function.startswith(prefix):
            return function[len(prefix):], prefix[:-1]
    best = ""
    for name in classes:
        if function.startswith(name + "_") and len(name) > len(best):
            best = name
    if best:
        return best, function[len(best) + 1:]
    return "", function


def _first_sentence(doc: Optional[str]) -> str:
    if not doc:
        return ""
    paragraph = doc.strip().split("\n\n")[0]
    return " ".join(paragraph.split())


def _member_doc(cls: Optional[type], member: str) -> Tuple[str, str]:
    """(what calls the flat function, its description) for a member of a compatibility class."""
    if cls is None:
        return "", ""
    if member == "new":
        return "%s()" % cls.__name__, "Makes the native object (the constructor's first step)."
    if member == "delete":
        return "", "Destroys the native object an owning instance holds (``__swig_destroy__``)."
    if member == "disown":
        return "", "Hands the native object's ownership from Python to the library."
    if member == "swigregister":
        return "", "Registers the Python class that wraps pointers of this type."
    if member == "swiginit":
        return "", "Attaches a new native object to an instance as its \"this\"."
    field = re.match(r"(.+)_(get|set)$", member)
    if field and isinstance(getattr(cls, field.group(1), None), property):
        if field.group(2) == "get":
            return "x.%s" % field.group(1), "Reads the field."
        return "x.%s = value" % field.group(1), "Writes the field."
    if member in SPECIAL_METHODS:
        syntax, description = SPECIAL_METHODS[member]
        return syntax, description
    attribute = getattr(cls, member, None)
    if attribute is None:
        return "", ""
    return ".%s()" % member, _first_sentence(getattr(attribute, "__doc__", None))


# How Python code reaches the special methods the flat functions implement, and what they do.
SPECIAL_METHODS = {
    "__len__": ("len(x)", "The number of elements."),
    "__bool__": ("bool(x)", "True when there are elements."),
    "__nonzero__": (".__nonzero__()", "True when there are elements."),
    "__getitem__": ("x[i]", "Element i (for a container, in place; strings and bytes are copies), or a new "
                            "container of a slice's elements."),
    "__setitem__": ("x[i] = value", "Replaces element i, or the elements of a slice by those of a sequence."),
    "__delitem__": ("del x[i]", "Removes element i, or the elements of a slice."),
    "__getslice__": (".__getslice__(i, j)", "A new container of positions i .. j - 1."),
    "__setslice__": (".__setslice__(i, j, values)", "Replaces positions i .. j - 1 by the elements of a sequence."),
    "__delslice__": (".__delslice__(i, j)", "Removes positions i .. j - 1."),
    "iterator": ("iter(x)", "A Python iterator over the elements."),
    "__next__": ("next(x)", "The element at the position, then one step forward; StopIteration at the end."),
    "__eq__": ("x == other", "True when both iterators are at the same position."),
    "__ne__": ("x != other", "True when the iterators are at different positions."),
    "__add__": ("x + n", "A new iterator n steps forward."),
    "__sub__": ("x - n, x - other", "A new iterator n steps back, or the distance from another iterator."),
    "__iadd__": ("x += n", "Moves n steps forward."),
    "__isub__": ("x -= n", "Moves n steps back."),
}


def flat_function_lines() -> List[str]:
    """reStructuredText tables of the flat functions of ``_hx``, one table per class."""
    import _hx
    import hx

    classes = _classes()
    groups: Dict[str, List[str]] = {}
    for name, value in vars(_hx).items():
        if callable(value) and not name.startswith("__") and not isinstance(value, type):
            groups.setdefault(_owner(name, classes)[0], []).append(name)
    lines: List[str] = []
    for owner in sorted(groups, key=lambda name: (name == "", name.lower())):
        title = "``%s``" % owner if owner else "Module functions"
        lines += [title, "-" * len(title), ""]
        cls = classes.get(owner)
        if cls is not None:
            lines += ["Called by :class:`hx.%s`." % owner, ""]
        lines += [".. list-table::", "   :header-rows: 1", "   :widths: 40 25 35", "",
                  "   * - flat function", "     - called as", "     - what it does"]
        for function in groups[owner]:
            _, member = _owner(function, classes)
            caller, doc = _member_doc(cls, member)
            if not owner:
                module_level = getattr(hx, function, None)
                caller = "hx.%s()" % function if module_level is not None else ""
                # the module's version functions are the device object's static methods too
                doc = _first_sentence(getattr(module_level, "__doc__", None)
                                      or getattr(getattr(hx.hxCDrovel, function, None), "__doc__", None))
            lines += ["   * - ``%s``" % function, "     - %s" % ("``%s``" % caller if caller else ""),
                      "     - %s" % doc]  # docstrings are reStructuredText
        lines.append("")
    return lines


class FlatFunctions(CommandLine):
    """``.. hx-flat-functions::``: every flat function of ``_hx`` by class."""

    def run(self) -> List[nodes.Node]:
        return self.parse(flat_function_lines())


def constant_lines() -> List[str]:
    """A table of the module constants of ``_hx`` grouped by their prefix."""
    import _hx

    constants = sorted((name, value) for name, value in vars(_hx).items()
                       if not name.startswith("_") and isinstance(value, (int, str)))
    lines = [".. list-table::", "   :header-rows: 1", "   :widths: 60 40", "", "   * - constant", "     - value"]
    for name, value in constants:
        shown = repr(value) if isinstance(value, str) else str(int(value))
        lines += ["   * - ``%s``" % name, "     - ``%s``" % shown if shown.strip() else "     - \"\""]
    return lines + [""]


class Constants(CommandLine):
    """``.. hx-constants::``: the module constants of ``_hx``."""

    def run(self) -> List[nodes.Node]:
        return self.parse(constant_lines())


def class_members(cls: type) -> List[str]:
    """The public members ``cls`` defines, in the order it defines them (fields first for a
    dataclass or NamedTuple, members for an enumeration)."""
    names: List[str] = []
    for name in list(getattr(cls, "_fields", ())) + list(getattr(cls, "__annotations__", {})) + list(vars(cls)):
        if not name.startswith("_") and name not in names and isinstance(name, str):
            names.append(name)
    return names


def member_directive(cls: type, name: str) -> str:
    """The autodoc directive for member ``name`` of ``cls``."""
    for klass in cls.__mro__:
        if name in vars(klass):
            raw = vars(klass)[name]
            break
    else:
        return "autoattribute"  # a dataclass field without a default
    if isinstance(raw, property):
        return "autoproperty"
    if isinstance(raw, (staticmethod, classmethod)) or callable(raw) and not isinstance(raw, type):
        if not (isinstance(cls, type) and issubclass(cls, enum.Enum) and isinstance(raw, cls)):
            return "automethod"
    return "autoattribute"


def class_signature(cls: type) -> str:
    """"" when autodoc finds the signature of ``cls`` itself, else the one of its ``__init__``
    without the instance: ``inspect.signature`` of a class whose ``__init__`` is a native method
    fails from Python 3.13 on (it binds the method to the class)."""
    try:
        inspect.signature(cls)
        return ""
    except (TypeError, ValueError):
        pass
    try:
        signature = inspect.signature(cls.__init__)
    except (TypeError, ValueError):
        return ""
    return str(signature.replace(parameters=list(signature.parameters.values())[1:]))


def attribute_docs(cls: type) -> Dict[str, List[str]]:
    """The docstrings written under the attributes of ``cls`` (dataclass and NamedTuple fields,
    annotated and plain class attributes), by attribute, from the module that defines it: autodoc
    looks in the module ``cls.__module__`` names, which for the package's classes is ``hx``."""
    import sys

    from sphinx.pycode import ModuleAnalyzer

    for name, module in sorted(sys.modules.items()):
        if (name == "hx" or name.startswith("hx.")) and vars(module).get(cls.__name__) is cls:
            try:
                found = ModuleAnalyzer.for_module(name).find_attr_docs()
            except Exception:  # a module without source: nothing to find there
                continue
            docs = {attribute: lines for (owner, attribute), lines in found.items() if owner == cls.__qualname__}
            if docs:
                return docs
    return {}


def _annotation(cls: type, name: str) -> str:
    for klass in cls.__mro__:
        annotation = vars(klass).get("__annotations__", {}).get(name)
        if annotation is not None:
            text = annotation if isinstance(annotation, str) else inspect.formatannotation(annotation)
            return text.replace("typing.", "").replace("hx.face.board.", "").replace("hx.face.clock.", "")
    return ""


class ClassInOrder(CommandLine):
    """``.. hx-class:: hx.NAME``: a class with its members in their order of definition."""

    required_arguments = 1
    option_spec = {"show-inheritance": lambda argument: True,
                   "exclude-members": lambda argument: [name.strip() for name in argument.split(",")]}

    def run(self) -> List[nodes.Node]:
        module_name, _, name = self.arguments[0].rpartition(".")
        cls = getattr(importlib.import_module(module_name), name)
        excluded = set(self.options.get("exclude-members", ()))
        kind = "autoexception" if issubclass(cls, BaseException) else "autoclass"
        lines = [".. %s:: %s%s" % (kind, self.arguments[0], class_signature(cls)), "   :no-members:"]
        if "show-inheritance" in self.options:
            lines.append("   :show-inheritance:")
        lines.append("")
        documented = attribute_docs(cls)
        for member in class_members(cls):
            if member in excluded:
                continue
            directive = member_directive(cls, member)
            if directive == "autoattribute" and member in documented:
                lines += ["   .. py:attribute:: %s" % member]
                annotation = _annotation(cls, member)
                if annotation:
                    lines += ["      :type: %s" % annotation]
                lines += [""] + ["      " + line if line else "" for line in documented[member]] + [""]
                continue
            lines += ["   .. %s:: %s.%s" % (directive, self.arguments[0], member), ""]
        return self.parse(lines)


def drop_tuple_field_docs(app: Any, what: str, name: str, obj: Any, options: Any, lines: List[str]) -> None:
    """A NamedTuple field's own docstring ("Alias for field number 0") tells the reader nothing."""
    text = [line for line in lines if line.strip()]
    if len(text) == 1 and re.match(r"Alias for field number \d+$", text[0]):
        del lines[:]


EXAMPLES = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "examples")


def program_description(path: str) -> Tuple[str, int]:
    """(description, the line of the program's code after it) of an example program: a Python
    program's docstring, a shell script's leading comment (after its ``#!`` line)."""
    with open(path, encoding="utf-8") as f:
        source = f.read()
    lines = source.splitlines()
    if path.endswith(".py"):
        docstring = ast.get_docstring(ast.parse(source))
        if docstring is None:
            return "", 1
        # the code starts after the line that closes the docstring
        closing = next(n for n, line in enumerate(lines) if line.rstrip().endswith('"""') and (n or line.count('"""') > 1))
        return docstring, closing + 2
    start = 1 if lines and lines[0].startswith("#!") else 0
    text = []
    for line in lines[start:]:
        if not line.startswith("#"):
            break
        text.append(line[2:] if line.startswith("# ") else line[1:])
    return "\n".join(text), start + len(text) + 1


def example_lines(folder: str, names: List[str]) -> List[str]:
    """reStructuredText for the example programs ``names`` of ``examples/folder``."""
    where = os.path.normpath(os.path.join(EXAMPLES, folder))
    there = sorted(name for name in os.listdir(where) if name.endswith((".py", ".sh")))
    missing = sorted(set(there) - set(names))
    unknown = sorted(set(names) - set(there))
    if missing or unknown:
        raise ValueError("hx-examples %s: %s" % (folder, "; ".join(
            part for part in ("not listed: " + ", ".join(missing) if missing else "",
                              "no such program: " + ", ".join(unknown) if unknown else "") if part)))
    lines: List[str] = []
    for name in names:
        path = os.path.join(where, name)
        text, code = program_description(path)
        first, _, rest = text.partition("\n\n")
        title = " ".join(first.split()).rstrip(".")
        relative = os.path.relpath(path, EXAMPLES)
        lines += [title, "-" * len(title), "", "``examples/%s``" % relative.replace(os.sep, "/"), ""]
        lines += rest.strip("\n").splitlines() + ["", "The program:", ""]
        lines += [".. literalinclude:: /../examples/%s" % relative.replace(os.sep, "/"),
                  "   :language: %s" % ("python" if name.endswith(".py") else "bash"), "   :lines: %d-" % code, ""]
    return lines


class Examples(CommandLine):
    """``.. hx-examples:: FOLDER``: the example programs of a folder of examples/, in the order
    the content lists them."""

    required_arguments = 1
    has_content = True

    def run(self) -> List[nodes.Node]:
        names = [line.strip() for line in self.content if line.strip()]
        try:
            lines = example_lines(self.arguments[0], names)
        except ValueError as error:
            raise self.error(str(error)) from None
        return self.parse(lines)


def refuse_block_quotes(app: Any, doctree: Any) -> None:
    """Warns of every block quote of a page: on this site each is a code sample that lost its
    ``::`` and shows as run-on text (``-W`` makes the warning an error)."""
    from sphinx.util import logging

    logger = logging.getLogger(__name__)
    for quote in doctree.findall(nodes.block_quote) if hasattr(doctree, "findall") else doctree.traverse(
            nodes.block_quote):
        text = " ".join(quote.astext().split())
        logger.warning("an indented block shows as run-on text (a code sample without '::' before it?): %s",
                       text[:80], location=quote)


def setup(app: Any) -> Dict[str, Any]:
    app.setup_extension("sphinx.ext.autodoc")  # its events and directives are what hx-class builds on
    app.add_directive("hx-class", ClassInOrder)
    app.add_directive("hx-examples", Examples)
    app.connect("doctree-read", refuse_block_quotes)
    app.connect("autodoc-process-docstring", drop_tuple_field_docs)
    app.add_directive("hx-command-line", CommandLine)
    app.add_directive("hx-flat-functions", FlatFunctions)
    app.add_directive("hx-constants", Constants)
    return {"version": "1", "parallel_read_safe": True, "parallel_write_safe": True}
