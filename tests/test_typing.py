"""Typing that holds: the stubs cover the whole interface, and mypy --strict and basedpyright
accept the examples and an ordinary program on the PEP 8 face (tests/typing/)."""

import ast
import inspect
import os
import shutil
import subprocess
import sys

import pytest

import _hx
import hx

pytestmark = pytest.mark.no_sim

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHECKED = [os.path.join(ROOT, "examples"), os.path.join(ROOT, "tests", "typing")]


def stub(path):
    if sys.version_info < (3, 8):
        pytest.skip("the stubs use positional-only parameters, which Python's parser reads from 3.8 on")
    with open(os.path.join(ROOT, path)) as f:
        return ast.parse(f.read())


def top_level_names(tree):
    functions, variables = set(), set()
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            functions.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            variables.add(node.target.id)
    return functions, variables


def test_the_hx_stub_declares_every_flat_function_and_constant():
    functions, variables = top_level_names(stub("python/_hx.pyi"))
    flat = {name for name, value in vars(_hx).items() if callable(value) and not name.startswith("_")}
    constants = {name for name, value in vars(_hx).items() if isinstance(value, (int, str)) and not name.startswith("_")}
    assert len(flat) == 517 and functions == flat
    assert len(constants) == 256 and variables == constants | {"__lock_policy__", "__signatures__"}


FLAT = sorted(name for name, value in vars(_hx).items() if callable(value) and not name.startswith("_"))


def test_each_flat_function_has_its_candidates_typings_in_the_counts_it_takes():
    """_hx.__signatures__ (what the stubs are generated from) gives every flat function one typing
    per candidate, as many as the arguments its count check takes: one more than the most is refused
    with the function's own count message."""
    signatures = _hx.__signatures__
    assert sorted(signatures) == FLAT
    for name in FLAT:
        counts = sorted({len(candidate) - 1 for candidate in signatures[name]})
        assert all(typing and "%s" not in typing for candidate in signatures[name] for typing in candidate), name
        most = counts[-1]
        try:
            result = getattr(_hx, name)(*[None] * (most + 1))
        except TypeError as error:
            text = str(error)
        else:
            assert result is NotImplemented, name  # the iterators' operators
            continue
        shown = "swiginit" if name.endswith("_swiginit") else name  # the initialisers share one entry
        if len(signatures[name]) > 1:  # a dispatcher over its candidates
            assert text.startswith("%s expected at most %d arguments, got %d" % (shown, most, most + 1)), text
        elif most > 1:
            assert text.startswith("%s expected %d arguments, got %d" % (shown, most, most + 1)), text
        else:  # the calling conventions without a tuple: no argument, exactly one object
            assert "takes %s" % ("no arguments" if most == 0 else "exactly one argument") in text, text


def test_a_record_setter_takes_none_exactly_where_its_typing_says():
    from hx.compat import records

    for name in records.__all__:
        record = getattr(records, name)()
        for field in type(record)._fields:
            setter = "%s_%s_set" % (name, field)
            (candidate,) = _hx.__signatures__[setter]
            assert candidate[:2] == ("None", "object"), setter
            if candidate[2].startswith("Optional["):
                getattr(_hx, setter)(record, None)
            else:
                with pytest.raises((TypeError, ValueError)):
                    getattr(_hx, setter)(record, None)


@pytest.mark.parametrize("name", ["nothing", 5, None])
def test_the_module_names_no_other_attribute(name):
    with pytest.raises(AttributeError, match="module '_hx' has no attribute %s" % repr(name).replace("(", r"\(")):
        _hx.__getattr__(name)


@pytest.mark.parametrize("module", ["device", "services", "containers"])
def test_the_compatibility_stubs_declare_every_public_method(module):
    declared = {}
    for node in stub("python/hx/compat/_typing.pyi").body:
        if isinstance(node, ast.ClassDef):
            declared[node.name] = {item.name for item in node.body if isinstance(item, ast.FunctionDef)}
            declared[node.name] |= {item.target.id for item in node.body if isinstance(item, ast.AnnAssign)}
    exported = {alias.asname for node in stub("python/hx/compat/%s.pyi" % module).body
                if isinstance(node, ast.ImportFrom) for alias in node.names}
    runtime = getattr(hx.compat, module)
    assert exported == set(runtime.__all__)
    for name in runtime.__all__:
        cls = getattr(runtime, name)
        if not inspect.isclass(cls):
            continue
        assert name in declared, name
        public = {attr for attr in vars(cls) if not attr.startswith("_") and not attr.startswith("swig")}
        inherited = set().union(*(declared.get(base.__name__, set()) for base in cls.__mro__[1:]))
        assert public <= declared[name] | inherited, (name, public - declared[name] - inherited)


def test_the_library_names_are_declared_for_checkers():
    tree = stub("python/hx/compat/library.pyi")
    declared_all = next(node.value for node in tree.body if isinstance(node, ast.Assign)
                        and node.targets[0].id == "__all__")
    assert ast.literal_eval(declared_all) == hx.compat.library.__all__


def run(tool, *args, checked=CHECKED):
    executable = shutil.which(tool, path=os.path.dirname(sys.executable))
    if executable is None:
        pytest.skip("%s is not installed (make test installs it)" % tool)
    done = subprocess.run([executable, *args, *checked], capture_output=True, text=True, timeout=600, cwd=ROOT)
    return done.returncode, done.stdout + done.stderr


def test_mypy_strict_accepts_the_examples_and_an_ordinary_program():
    code, output = run("mypy", "--strict", "--no-incremental")
    assert code == 0, output


def test_basedpyright_accepts_the_examples_and_an_ordinary_program():
    code, output = run("basedpyright", "--pythonpath", sys.executable)
    assert code == 0 and "0 errors, 0 warnings" in output, output


@pytest.mark.parametrize("tool, args, complaint", [
    ("mypy", ["--strict", "--no-incremental"], 'Incompatible types in assignment (expression has type "int", '
                                              'variable has type "str")'),
    ("basedpyright", ["--pythonpath", sys.executable], 'Type "Literal[11]" is not assignable to declared type "str"'),
])
def test_the_checkers_find_the_installed_types_of__hx(tmp_path, tool, args, complaint):
    """The installed stub package of _hx is what the checkers read: with no types found, _hx would
    be Any (or an error of its own) rather than an int put into a str."""
    program = tmp_path / "wrong.py"
    program.write_text("import _hx\n\nwrong: str = _hx.HX_MAX_SERIALNUMBER_LENGTH\n")
    code, output = run(tool, *args, checked=[str(program)])
    assert code != 0 and complaint in output and output.count("wrong.py:3") == 1, output


def test_mypy_strict_accepts_the_command_line():
    # the command line as written in python/hx/cli; what it imports is read for its types, and
    # only the command line's own lines are judged
    code, output = run("mypy", "--strict", "--no-incremental", "--follow-imports=silent",
                       checked=[os.path.join("python", "hx", "cli")])
    assert code == 0, output
