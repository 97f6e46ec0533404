"""Benchmarks of the binding against peers, printed as one table of ratios measured in one run.

    .venv/bin/python bench/run.py          (or: make bench)

Steps: find the _hx under test (the one `import _hx` gives) and the device library beside it;
build the peer modules of bench/ (one nanobind module per bench/nb_*.cpp, one pybind11 module per
bench/pb_*.cpp where pybind11 is installed, each linked against that same library) into
build/bench; put build/bench on sys.path (also given to the benchmark modules as $HX_BENCH_BUILD);
import every bench/bench_*.py and call its ``cases()``, which returns a list of
``(name, seconds_ours, seconds_peer, goal, note)`` (goal: the largest acceptable ratio, or None)
or of ``(name, seconds_ours, seconds_peer, note)``; print the table and a closing line counting the
goals met and missed. A module may also have ``plots()``, a list of charts drawn into
build/bench/throughput.png (with matplotlib, the `bench` extra).

The ratio is ours / peer, so below 1 means the binding is faster. Seconds may carry a ``median``
(bench/timing.py); the goal is judged on the ratio of the minimums, the median ratio is printed
beside it.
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
PICTURE = os.path.join(BUILD, "throughput.png")


def device_library():
    spec = importlib.util.find_spec("_hx")
    if spec is None or not spec.origin:
        raise SystemExit("_hx is not importable: install the project first (make bench does)")
    from hx import _loading
    path = os.path.join(_loading.library_folder(), _loading.DEFAULT_NAME)
    if not os.path.exists(path):
        raise SystemExit("no device library in %s" % _loading.library_folder())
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


def normalised(row):
    """(case, ours, peer, goal, note) from a 5-tuple or an older 4-tuple without a goal."""
    if len(row) == 4:
        case, ours, peer, note = row
        return case, ours, peer, None, note
    case, ours, peer, goal, note = row
    return case, ours, peer, goal, note


def ratio(ours, peer):
    return ours / peer if peer else float("inf")


def draw(charts, path):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("no picture: matplotlib is not installed (pip install .[bench])")
        return
    figure, axes = plt.subplots(len(charts), 1, figsize=(10, 5.5 * len(charts)), squeeze=False)
    for ax, chart in zip(axes[:, 0], charts):
        for label, points in chart["series"].items():
            xs, ys = zip(*points)
            ax.plot(xs, ys, marker="o", label=label)
        ax.set_title(chart["title"])
        ax.set_xlabel(chart["xlabel"])
        ax.set_ylabel(chart["ylabel"])
        ax.set_xscale(chart.get("xscale", "linear"), **({"base": 2} if chart.get("xbase") == 2 else {}))
        ax.set_yscale(chart.get("yscale", "linear"))
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize="small")
    figure.tight_layout()
    figure.savefig(path, dpi=100)
    print("picture: %s" % path)


def main():
    import _hx  # noqa: F401  (loads the device library first, so the peers share its world)

    library = device_library()
    started = time.perf_counter()
    build_peers(library)
    os.environ["HX_BENCH_BUILD"] = BUILD
    sys.path[:0] = [BUILD, HERE]
    rows, charts, failures = [], [], []
    for name in benchmark_modules():
        try:
            module = importlib.import_module(name)
            rows.extend((name[len("bench_"):],) + normalised(row) for row in module.cases())
            if hasattr(module, "plots"):
                charts.extend(module.plots())
        except Exception:
            failures.append((name, traceback.format_exc()))
    width = max([len(r[1]) for r in rows] + [10])
    print("hx benchmarks: %s, Python %s, %d CPUs; ratio = ours / peer (below 1: the binding is faster), "
          "of the minimums over the repeats; the median ratio beside it" % (
              library, sys.version.split()[0], os.cpu_count() or 0))
    print("%-10s %-*s %11s %11s %7s %7s %6s %-6s  %s" % (
        "area", width, "case", "ours", "peer", "ratio", "median", "goal", "", "note"))
    met = missed = 0
    for area, case, ours, peer, goal, note in rows:
        r = ratio(ours, peer)
        median = ratio(getattr(ours, "median", ours), getattr(peer, "median", peer))
        if goal is None:
            verdict, goal_text = "", ""
        else:
            ok = r <= goal
            met, missed = met + ok, missed + (not ok)
            verdict, goal_text = ("met" if ok else "MISSED"), "<=%.2f" % goal
        print("%-10s %-*s %s %s %7.3f %7.3f %6s %-6s  %s" % (
            area, width, case, seconds(ours), seconds(peer), r, median, goal_text, verdict, note))
    if charts:
        draw(charts, PICTURE)
    for name, text in failures:
        print("\n%s failed:\n%s" % (name, text), file=sys.stderr)
    print("(%.1f s)" % (time.perf_counter() - started))
    print("%d goals met, %d missed" % (met, missed))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
