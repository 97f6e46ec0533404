"""make test-all finds its interpreters under pyenv or on the PATH, names those it did not find, and
fails only when it finds none (.ci/test_all.py)."""
import importlib.util
import os
import shutil
import sys

import pytest

pytestmark = pytest.mark.no_sim

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


@pytest.fixture(scope="module")
def test_all():
    spec = importlib.util.spec_from_file_location("test_all", os.path.join(ROOT, ".ci", "test_all.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def executable(path, target):
    """path, a link to the program target (a link: a script written here could still be open for
    writing in a child another thread is starting, and would not run)."""
    path.parent.mkdir(parents=True, exist_ok=True)
    path.symlink_to(target)
    return str(path)


def test_interpreters_come_from_pyenv_else_the_path(tmp_path, test_all):
    here = sys.version_info
    mine = "%d.%d.%d" % here[:3]
    other = 9 if here.minor != 9 else 8  # a version only the pyenv folder names
    broken = 12 if here.minor != 12 else 13  # one whose program on the PATH does not run
    root = tmp_path / "pyenv"
    for version in ("3.%d.1" % other, "3.%d.10" % other, "3.%d.2" % other):
        executable(root / "versions" / version / "bin" / "python", sys.executable)
    (root / "versions" / "3.13.0" / "bin").mkdir(parents=True)  # no interpreter in it
    executable(root / "versions" / "3.12.0rc1" / "bin" / "python", sys.executable)  # not a release
    bin_dir = tmp_path / "bin"
    on_path = executable(bin_dir / ("python%d.%d" % here[:2]), sys.executable)
    executable(bin_dir / ("python3.%d" % broken), shutil.which("false"))  # runs, but says nothing
    executable(bin_dir / "python3", sys.executable)
    found, missing = test_all.interpreters(str(root), str(bin_dir))
    expected = sorted([("3.%d.10" % other, str(root / "versions" / ("3.%d.10" % other) / "bin" / "python")),
                       (mine, on_path)], key=lambda hit: int(hit[0].split(".")[1]))
    assert found == expected
    assert missing == ["3.%d" % minor for minor in range(7, 14) if minor not in (other, here.minor)]


def test_no_interpreter_at_all_fails_and_says_so(tmp_path, test_all, capsys, monkeypatch):
    monkeypatch.setenv("PATH", str(tmp_path / "empty"))
    code = test_all.main(["--pyenv-root", str(tmp_path), "--out", str(tmp_path), "--wheel", "w.whl",
                          "--sdist", "s.tar.gz"])
    out = capsys.readouterr().out.splitlines()
    assert code == 1
    assert out == ["not found: 3.7, 3.8, 3.9, 3.10, 3.11, 3.12, 3.13 (neither under %s/versions nor on the PATH)"
                   % tmp_path, "no interpreter from 3.7 to 3.13 found: nothing to test"]
