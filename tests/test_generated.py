"""Files generated from the one place that defines their facts (tools/generate.py) are current."""

import os
import shutil
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))

import generate  # noqa: E402

pytestmark = pytest.mark.no_sim


def test_every_generated_file_is_current():
    assert generate.stale() == [], "run make generated"


def test_a_generated_file_that_differs_is_stale(tmp_path):
    for path in generate.GENERATED:
        copy = tmp_path / path
        copy.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(os.path.join(ROOT, path), str(copy))
    first = next(iter(generate.GENERATED))
    with open(str(tmp_path / first), "a") as f:
        f.write("# edited by hand\n")
    assert generate.stale(str(tmp_path)) == [first]
