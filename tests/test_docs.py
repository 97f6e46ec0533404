"""The documentation site builds with warnings as errors, covers what the package offers, and its
examples run and print what their comments say."""

import argparse
import ast
import json
import os
import re
import subprocess
import sys
import textwrap
from html import unescape

import pytest

pytest.importorskip("sphinx")

import _hx  # noqa: E402
import hx  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOCS = os.path.join(ROOT, "docs")
sys.path.insert(0, os.path.join(DOCS, "_ext"))

import hxdocs  # noqa: E402

pytestmark = pytest.mark.no_sim


def child_env():
    return dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))


@pytest.fixture(scope="module")
def site(tmp_path_factory):
    """The site built from docs/ as ``make docs`` builds it (warnings are errors)."""
    out = tmp_path_factory.mktemp("html")
    done = subprocess.run([sys.executable, "-m", "sphinx", "-W", "--keep-going", "-q", "-b", "html", DOCS, str(out),
                           "-d", str(tmp_path_factory.mktemp("doctrees"))],
                          capture_output=True, text=True, timeout=600, env=child_env())
    assert done.returncode == 0, done.stderr
    return out


def page(site, name):
    with open(os.path.join(str(site), name + ".html"), encoding="utf-8") as f:
        return f.read()


def anchors(html):
    return set(re.findall(r'id="([^"]+)"', html))


# --- the build -----------------------------------------------------------------------------------

def test_site_builds_every_page_without_warnings(site):
    # the index's table of contents names each page of docs/, and each became a page of the site
    with open(os.path.join(DOCS, "index.rst")) as f:
        listed = re.findall(r"^   ([\w-]+)$", f.read(), re.M)
    sources = sorted(name[:-4] for name in os.listdir(DOCS) if name.endswith(".rst") and name != "index.rst")
    assert sorted(listed) == sources
    for name in ["index"] + listed:
        assert os.path.isfile(os.path.join(str(site), name + ".html")), name


def build(source, out, conf="extensions = ['hxdocs']\n"):
    """A site of the pages ``source`` ({name: text}) built as ``make docs`` builds (warnings are
    errors), with the site's extension; (exit status, standard error)."""
    for name, text in source.items():
        (source_dir(out) / (name + ".rst")).write_text(text)
    (source_dir(out) / "conf.py").write_text("import sys\nsys.path.insert(0, %r)\n%s" % (os.path.join(DOCS, "_ext"),
                                                                                          conf))
    done = subprocess.run([sys.executable, "-m", "sphinx", "-W", "--keep-going", "-q", "-b", "html",
                           str(source_dir(out)), str(out / "html")], capture_output=True, text=True, timeout=300,
                          env=child_env())
    return done.returncode, done.stderr


def source_dir(out):
    folder = out / "source"
    folder.mkdir(exist_ok=True)
    return folder


GARBLED = """A page
======

A paragraph that shows code but forgot its double colon:

    with hx.open() as board:
        board.configure("design.bit")
"""


@pytest.mark.parametrize("page, fails", [
    (GARBLED, True),
    (GARBLED.replace("colon:", "colon::"), False),                       # the literal block it meant
    (GARBLED.replace("colon:\n", "colon:\n\n.. code-block:: python\n"), False),
], ids=["garbled", "literal block", "code block"])
def test_a_code_sample_that_is_no_literal_block_fails_the_build(tmp_path, page, fails):
    code, errors = build({"index": page}, tmp_path)
    assert (code != 0) == fails, errors
    assert ("run-on text" in errors) == fails


def test_a_module_docstring_with_a_garbled_sample_fails_the_build(tmp_path):
    (tmp_path / "garbled_module.py").write_text('"""A module, for example:\n\n    x = 1\n\nMore text.\n"""\n')
    code, errors = build({"index": "Page\n====\n\n.. automodule:: garbled_module\n"}, tmp_path,
                         "import sys\nsys.path.insert(0, %r)\nextensions = ['sphinx.ext.autodoc', 'hxdocs']\n"
                         % str(tmp_path))
    assert code != 0 and "run-on text" in errors and "x = 1" in errors


def example_programs():
    found = []
    for folder, _, files in os.walk(os.path.join(ROOT, "examples")):
        found += [os.path.relpath(os.path.join(folder, name), ROOT).replace(os.sep, "/") for name in files
                  if name.endswith((".py", ".sh"))]
    return sorted(found)


def test_every_example_program_is_on_a_page_with_its_code(site):
    shown = page(site, "examples") + page(site, "cookbook")
    assert [program for program in example_programs() if program not in shown] == []
    assert len([p for p in example_programs() if p.startswith("examples/cookbook/")]) == 9
    assert "first bytes $words" in unescape(re.sub(r"<[^>]+>", "", page(site, "cookbook")))  # the shell code


def test_an_example_left_out_of_its_page_is_an_error():
    with pytest.raises(ValueError, match="not listed: read_pipe.py"):
        hxdocs.example_lines(".", [name for name in os.listdir(os.path.join(ROOT, "examples"))
                                   if name.endswith(".py") and name != "read_pipe.py"])
    with pytest.raises(ValueError, match="no such program: nowhere.py"):
        hxdocs.example_lines("cookbook", os.listdir(os.path.join(ROOT, "examples", "cookbook")) + ["nowhere.py"])


# --- what the pages cover ------------------------------------------------------------------------

def face_names():
    names = {name for name in hx.face.__all__ if isinstance(getattr(hx, name), type) or callable(getattr(hx, name))}
    return sorted(names - TYPE_ALIASES)


TYPE_ALIASES = {"BufferLike", "PathLike", "Clock", "Progress", "SettingValue", "ScriptValue"}


def test_every_type_alias_of_the_face_has_an_entry(site):
    found = anchors(page(site, "face"))
    assert sorted(name for name in TYPE_ALIASES if "hx." + name not in found) == []


def test_every_class_and_function_of_the_pep8_face_has_an_entry(site):
    found = anchors(page(site, "face"))
    missing = [name for name in face_names() if "hx." + name not in found]
    assert not missing


@pytest.mark.parametrize("name", ["Board", "BoardInfo", "Clock22150", "Clock22393", "Settings", "Script", "Watcher",
                                  "Event", "Error", "Status", "BoardModel", "Realm"])
def test_pep8_classes_have_entries_for_their_members(site, name):
    cls = getattr(hx, name)
    members = set(getattr(cls, "__members__", ())) | set(getattr(cls, "_fields", ()))
    members |= {member for member, value in vars(cls).items()
                if not member.startswith("_") and (callable(value) or isinstance(value, property))}
    members |= set(getattr(cls, "__dataclass_fields__", ()))
    assert members
    found = anchors(page(site, "face"))
    assert sorted(m for m in members if "hx.%s.%s" % (name, m) not in found) == []


@pytest.mark.parametrize("name", ["hxCDrovel", "hxCPLL22150", "hxCPLL22393", "hxTDeviceInfo", "hxTRegisterEntries",
                                  "hxCDeviceSettings", "hxCDrovelDevices", "DrovelManager", "hxCScriptEngine"])
def test_compatibility_classes_have_entries_with_their_methods(site, name):
    found = anchors(page(site, "compatibility"))
    cls = getattr(hx, name)
    assert "hx." + name in found
    methods = [member for member, value in vars(cls).items()
               if not member.startswith("_") and (callable(value) or isinstance(value, property))
               and getattr(value, "__doc__", None)]
    assert methods
    assert [m for m in methods if "hx.%s.%s" % (name, m) not in found] == []


def test_flat_module_page_lists_every_function_and_constant(site):
    html = page(site, "flat")
    names = set(re.findall(r'<span class="pre">([A-Za-z_][A-Za-z0-9_]*)</span>', html))
    functions = [n for n, v in vars(_hx).items() if callable(v) and not n.startswith("__") and not isinstance(v, type)]
    constants = [n for n, v in vars(_hx).items() if not n.startswith("_") and isinstance(v, (int, str))]
    assert len(functions) == 517 and len(constants) == 256
    assert [n for n in functions + constants if n not in names] == []


def test_flat_functions_are_shown_with_the_compatibility_member_that_calls_them(site):
    rows = {}
    for row in re.findall(r"<tr.*?</tr>", page(site, "flat"), re.S):
        cells = [unescape(re.sub(r"<[^>]+>", "", cell)).strip() for cell in re.findall(r"<td.*?</td>", row, re.S)]
        if cells:
            rows[cells[0]] = cells[1:]
    assert rows["hxCDrovel_ReadFromPipeOut"] == [".ReadFromPipeOut()",
                                                  hx.hxCDrovel.ReadFromPipeOut.__doc__.replace("``", "")]
    assert rows["hxTDeviceInfo_serialNumber_get"][0] == "x.serialNumber"
    assert rows["hxTDeviceInfo_serialNumber_set"][0] == "x.serialNumber = value"
    assert rows["hxStrings___getitem__"][0] == "x[i]"
    assert rows["new_hxCDrovel"][0] == "hxCDrovel()"
    assert rows["GetAPIVersionString"] == ["hx.GetAPIVersionString()", hx.hxCDrovel.GetAPIVersionString.__doc__]
    functions = {name: cells for name, cells in rows.items() if len(cells) == 2}  # not the constants' rows
    assert len(functions) == 517
    assert [name for name, (_, description) in functions.items() if not description] == []


def parser_commands(parser, path=()):
    """(prog, parser) of every command and subcommand of an argparse parser."""
    found = []
    for name, sub, _ in hxdocs._subcommands(parser):
        found.append((sub.prog, sub))
        found += parser_commands(sub, path + (name,))
    return found


def test_command_line_page_follows_the_commands_parser(site):
    html = page(site, "cli")
    shown = " ".join(unescape(re.sub(r"<[^>]+>", "", html)).split())
    titles = [" ".join(unescape(re.sub(r"<[^>]+>", "", title)).split())
              for title in re.findall(r"<h[2-6]>(.*?)<a class=\"headerlink", html, re.S)]
    parser = hxdocs.find_parser()
    commands = parser_commands(parser)
    assert commands  # the hx command has subcommands
    assert titles == [prog for prog, _ in commands]  # a section each, in the parser's order
    for prog, sub in commands:
        usage = " ".join(sub.format_usage().split())
        assert usage in shown, prog
        for action in sub._actions:
            if action.help and action.help != argparse.SUPPRESS and not isinstance(action, argparse._HelpAction):
                assert hxdocs.escape(action.help).replace("\\", "") in shown, (prog, action.dest)


def test_command_line_generator_gives_nested_commands_their_sections():
    top = argparse.ArgumentParser(prog="tool", description="A tool.", epilog="Exit codes: 0, 1 or 2.")
    top.add_argument("--version", action="version", version="1")
    commands = top.add_subparsers(dest="command")
    flash = commands.add_parser("flash", help="flash memory *work*")
    actions = flash.add_subparsers(dest="action")
    read = actions.add_parser("read", help="read flash")
    read.add_argument("address", help="the first byte, like 0x100 or `256`")
    read.add_argument("-o", "--output", metavar="FILE", help="where to write (default %(default)s)", default="-")
    commands.add_parser("demo", help="a tour", aliases=["tour"])
    text = "\n".join(hxdocs.command_line_lines(top))
    titles = re.findall(r"^``(.+)``\n([-~^\"])\2*$", text, re.M)
    assert titles == [("tool flash", "-"), ("tool flash read", "~"), ("tool demo", "-")]
    assert "    usage: tool flash read [-h] [-o FILE] address" in text
    assert "``-o FILE``, ``--output FILE``" in text
    assert "where to write \\(default \\-\\)" in text  # %(default)s expanded, punctuation escaped
    assert "flash memory \\*work\\*" in text
    assert "Exit codes\\: 0\\, 1 or 2\\." in text


# --- the examples on the pages -------------------------------------------------------------------

def code_blocks():
    """(page, first line, code) of every ``.. code-block:: python`` of the pages."""
    blocks = []
    for name in sorted(os.listdir(DOCS)):
        if not name.endswith(".rst"):
            continue
        with open(os.path.join(DOCS, name), encoding="utf-8") as f:
            source = f.read()
        for match in re.finditer(r"^\.\. code-block:: python\n\n((?:[ ]{4}.*\n|\n)+)", source, re.M):
            line = source[:match.start()].count("\n") + 1
            blocks.append(pytest.param(textwrap.dedent(match.group(1)), id="%s:%d" % (name, line)))
    return blocks


# Runs a block with print() recording the line each output came from, and prints them as JSON.
RUNNER = """
import builtins, io, json, sys
shown = []
def record(*args, **kwargs):
    text = io.StringIO()
    kwargs.pop("file", None)
    builtins.__dict__["_print"](*args, file=text, **kwargs)
    shown.append((sys._getframe(1).f_lineno, text.getvalue().rstrip("\\n")))
builtins.__dict__["_print"] = builtins.print
builtins.print = record
code = sys.stdin.read()
exec(compile(code, "<example>", "exec"), {"__name__": "__main__"})
sys.stdout.write(json.dumps(shown))
"""


def expected_outputs(code):
    """{line: text} for each print(...) line of ``code`` whose trailing comment tells what it prints."""
    expected = {}
    lines = code.splitlines()
    for node in ast.walk(ast.parse(code)):
        if isinstance(node, ast.Call) and getattr(node.func, "id", None) == "print":
            comment = re.search(r"\)\s+# (.*)$", lines[node.lineno - 1])
            if comment:
                expected[node.lineno] = comment.group(1).rstrip()
    return expected


@pytest.mark.parametrize("code", code_blocks())
def test_example_runs_and_prints_what_its_comments_say(code):
    done = subprocess.run([sys.executable, "-c", RUNNER], input=code, capture_output=True, text=True, timeout=120,
                          env=child_env())
    assert done.returncode == 0, done.stderr
    shown = json.loads(done.stdout)
    for line, text in expected_outputs(code).items():
        printed = [out for at, out in shown if at == line]
        assert printed and all(out == text for out in printed), (line, text, printed)
