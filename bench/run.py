"""Benchmarks of the binding against peers, printed as one table of ratios measured in one run.

    .venv/bin/python bench/run.py          (or: make bench)

Steps: find the _hx under test (the one `import _hx` gives) and the device library beside it;
build the peer modules of bench/ (one nanobind module per bench/nb_*.cpp, linked against that
same library) into build/bench; put build/bench on sys.path (also given to the benchmark modules
as $HX_BENCH_BUILD); import every bench/bench_*.py and call its ``cases()``, which returns a list
of ``(name, seconds_ours, seconds_peer, note)``; print the table. The ratio is ours / peer, so
below 1 means the binding is faster.
"""

import importlib
import importlib.util
import os
import shutil
import subprocess
import sys
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BUILD = os.path.join(ROOT, "build", "bench")


def device_library():
    spec = importlib.util.find_spec("_hx")
    if spec is None or not spec.origin:
        raise SystemExit("_hx is not importable: install the project first (make bench does)")
    path = os.path.join(os.path.dirname(spec.origin), "libhxdrovel.so")
    if not os.path.exists(path):
        raise SystemExit("no device library beside %s" % spec.origin)
    return path


def tool(name):
    found = shutil.which(name) or os.path.join(os.path.dirname(sys.executable), name)
    if not os.path.exists(found):
        raise SystemExit("%s not found (pip install %s)" % (name, name))
    return found


def build_peers(library):
    configure = [tool("cmake"), "-S", HERE, "-B", BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                 "-DCMAKE_MAKE_PROGRAM=" + tool("ninja"), "-DPython_EXECUTABLE=" + sys.executable,
                 "-DHX_DEVICE_LIBRARY=" + library]
    for command in (configure, [tool("cmake"), "--build", BUILD]):
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            sys.stdout.write(done.stdout)
            raise SystemExit("building the benchmark peers failed")


def benchmark_modules():
    return sorted(f[:-3] for f in os.listdir(HERE) if f.startswith("bench_") and f.endswith(".py"))


def seconds(value):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9)):
        if value >= scale or unit == "ns":
            return "%8.2f %-2s" % (value / scale, unit)


def main():
    import _hx  # noqa: F401  (loads the device library first, so the peers share its world)

    library = device_library()
    started = time.perf_counter()
    build_peers(library)
    os.environ["HX_BENCH_BUILD"] = BUILD
    sys.path[:0] = [BUILD, HERE]
    rows, failures = [], []
    for name in benchmark_modules():
        try:
            rows.extend((name[len("bench_"):],) + tuple(row) for row in importlib.import_module(name).cases())
        except Exception:
            failures.append((name, traceback.format_exc()))
    width = max([len(r[1]) for r in rows] + [10])
    print("hx benchmarks: %s, Python %s, %d CPUs; ratio = ours / peer (below 1: the binding is faster)" % (
        library, sys.version.split()[0], os.cpu_count() or 0))
    print("%-12s %-*s %11s %11s %7s  %s" % ("area", width, "case", "ours", "peer", "ratio", "note"))
    for area, case, ours, peer, note in rows:
        ratio = ours / peer if peer else float("inf")
        print("%-12s %-*s %s %s %7.3f  %s" % (area, width, case, seconds(ours), seconds(peer), ratio, note))
    for name, text in failures:
        print("\n%s failed:\n%s" % (name, text), file=sys.stderr)
    print("(%.1f s)" % (time.perf_counter() - started))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
