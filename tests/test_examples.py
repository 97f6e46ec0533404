"""The example programs (examples/, the cookbook in examples/cookbook/) run as a user runs them and
print what their description says they print.

Each program's description (a Python program's docstring, a shell script's leading comment) ends
in a literal block after "Prints::": its output, where "..." stands for any text (a time, say).
"""

import ast
import doctest
import os
import re
import subprocess
import sys
import textwrap

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXAMPLES = os.path.join(ROOT, "examples")

pytestmark = pytest.mark.no_sim


def programs():
    """Every example program, as its path under examples/."""
    found = []
    for folder, _, files in os.walk(EXAMPLES):
        found += [os.path.relpath(os.path.join(folder, name), EXAMPLES) for name in files
                  if name.endswith((".py", ".sh"))]
    return sorted(found)


def description(path):
    """The description of the program at ``path``: its docstring, or its leading comment."""
    with open(path, encoding="utf-8") as f:
        source = f.read()
    if path.endswith(".py"):
        return ast.get_docstring(ast.parse(source)) or ""
    lines = source.splitlines()[1:] if source.startswith("#!") else source.splitlines()
    text = []
    for line in lines:
        if not line.startswith("#"):
            break
        text.append(line[2:] if line.startswith("# ") else line[1:])
    return "\n".join(text)


def printed(text):
    """The literal block after "Prints::" in a description, or None."""
    match = re.search(r"^Prints::\n\n((?:[ ]{4}.*\n?|\n)+)", text, re.M)
    return textwrap.dedent(match.group(1)).strip("\n") + "\n" if match else None


def run(path):
    command = ["bash", path] if path.endswith(".sh") else [sys.executable, path]
    bin_dir = os.path.dirname(sys.executable)   # where `hx` is installed beside the interpreter
    return subprocess.run(command, capture_output=True, text=True, timeout=300,
                          env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path),
                                   PATH=bin_dir + os.pathsep + os.environ.get("PATH", "")))


@pytest.mark.parametrize("name", programs())
def test_example_prints_what_its_description_says(name):
    path = os.path.join(EXAMPLES, name)
    expected = printed(description(path))
    assert expected, "%s: its description has no 'Prints::' block" % name
    done = run(path)
    assert done.returncode == 0, done.stderr
    checker = doctest.OutputChecker()
    assert checker.check_output(expected, done.stdout, doctest.ELLIPSIS), \
        checker.output_difference(doctest.Example("", expected), done.stdout, doctest.ELLIPSIS)


@pytest.mark.parametrize("text, expected", [
    ("Does a thing.\n\nPrints::\n\n    one\n      two\n\n    three\n\nMore.", "one\n  two\n\nthree\n"),
    ("Does a thing.\n\nPrints:\n\n    one\n", None),      # no literal block: the marker is "Prints::"
    ("Does a thing.", None),
])
def test_the_printed_block_is_the_literal_block_after_prints(text, expected):
    assert printed(text) == expected


def test_a_difference_in_the_output_fails_the_check():
    checker = doctest.OutputChecker()
    assert checker.check_output("read 16 bytes in ... ms\n", "read 16 bytes in 0.4 ms\n", doctest.ELLIPSIS)
    assert not checker.check_output("read 16 bytes in ... ms\n", "read 15 bytes in 0.4 ms\n", doctest.ELLIPSIS)
    assert not checker.check_output("one\ntwo\n", "one\n", doctest.ELLIPSIS)


def test_every_example_ships_in_the_source_archive(tmp_path):
    build = pytest.importorskip("scikit_build_core.build")
    import tarfile

    here = os.getcwd()
    os.chdir(ROOT)
    try:
        name = build.build_sdist(str(tmp_path))
    finally:
        os.chdir(here)
    with tarfile.open(os.path.join(str(tmp_path), name)) as archive:
        shipped = {member.split("/", 1)[1] for member in archive.getnames() if "/" in member}
    assert {"examples/" + program for program in programs()} <= shipped
