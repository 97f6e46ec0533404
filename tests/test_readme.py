"""The README's first example runs as shown and prints what its comments say."""

import os
import re
import subprocess
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def first_example():
    with open(os.path.join(ROOT, "README.md")) as f:
        return re.search(r"```python\n(.*?)```", f.read(), re.S).group(1)


@pytest.mark.no_sim
def test_the_first_example_runs_on_the_pep8_face():
    code = first_example()
    assert "hx.open()" in code and "hxCDrovel" not in code
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120,
                          env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0].startswith("SIMA000001 ")
    shown = re.search(r"print\(error\)\s+# (.*)", code).group(1).strip()
    assert lines[1] == shown
