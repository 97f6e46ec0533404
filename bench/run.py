"""Benchmarks of the binding against peers, printed as one table of ratios measured in one run.

    .venv/bin/python bench/run.py [--cpus 2-4]     (or: make bench [BENCH_CPUS=2-4])

Steps: find the _hx under test (the one `import _hx` gives) and the device library beside it;
build the peer modules of bench/ (one nanobind module per bench/nb_*.cpp, one pybind11 module per
bench/pb_*.cpp where pybind11 is installed, each linked against that same library, all with -O3
and link-time optimisation as _hx is built; the flags of the build are checked) into build/bench;
put build/bench on sys.path (also given to the benchmark modules as $HX_BENCH_BUILD); with
--cpus, pin the process to those CPUs; import every bench/bench_*.py and call its ``cases()``,
which returns a list of ``(name, ours, peer, goal, note)`` (goal: the largest acceptable ratio,
or None); print the table and a closing line counting the goals met and missed. A module may also
have ``plots()``, a list of charts drawn into build/bench/throughput.png (with matplotlib, the
`bench` extra), where a chart of the per-round ratios of every goal joins them.

ours and peer are Figures of one measurement (bench/timing.py: interleaved rounds in shuffled
order after a warm-up round). The ratio is ours / peer taken round by round, so below 1 means the
binding is faster; the verdict is judged on the median of those per-round ratios, printed with
their minimum and the range that holds their true median with 95 % confidence. A verdict marked
"~" has the goal inside that range: the rounds do not tell the two sides of the goal apart.
A goal on figures that are not of one measurement is refused. Rows without a goal may set figures
of different measurements (or plain seconds) side by side.
"""

import argparse
import importlib
import importlib.util
import os
import shutil
import subprocess
import sys
import time
import traceback

import timing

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


def compile_flags(build):
    """The compile flags of every C++ object of the peers' build, from its Ninja file."""
    with open(os.path.join(build, "build.ninja")) as ninja:
        return [line.split("=", 1)[1].split() for line in ninja
                if line.strip().startswith("FLAGS =") and "-std=" in line]


def check_optimisation(build):
    """The peers are built as _hx is: -O3 and link-time optimisation for every object, no -Os."""
    flags = compile_flags(build)
    wrong = [f for f in flags if "-O3" not in f or "-Os" in f or not any(x.startswith("-flto") for x in f)]
    if not flags or wrong:
        raise SystemExit("benchmark peers not built with -O3 and LTO: %s" % (wrong or "no objects"))
    return "-O3 -flto, %d objects" % len(flags)


def quantity(value, unit):
    if unit == "x":
        return "%10.3fx" % value
    for name, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9)):
        if value >= scale or name == "ns":
            return "%8.2f %-2s" % (value / scale, name)


def compared(ours, peer):
    """The per-round ratio of two figures of one measurement; else a Figure of the one ratio."""
    if timing.paired(ours, peer):
        return timing.ratio(ours, peer)
    return timing.Figure([ours / peer if peer else float("inf")], None, "x")


def judged(case, ours, peer, goal):
    """(ratio, verdict) of a row; a goal needs figures of one measurement."""
    r = compared(ours, peer)
    if goal is None:
        return r, ""
    if r.measurement is None:
        raise ValueError("%s: a goal needs ours and the peer measured in the same rounds" % case)
    low, high = r.interval()
    return r, ("met" if r.median <= goal else "MISSED") + ("~" if low <= goal <= high else "")


def ratio_chart(judged_rows):
    """The per-round ratios of every goal's row, with the goal, as one chart."""
    return {"kind": "ratios", "title": "Per-round ratios of the goals (ours / peer; box: quartiles, "
                                       "whiskers: all rounds; |: the goal)",
            "rows": [("%s: %s" % (area, case), r.samples, goal) for area, case, r, goal in judged_rows]}


def draw(charts, path):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("no picture: matplotlib is not installed (pip install .[bench])")
        return
    heights = [max(4.0, 0.28 * len(c["rows"]) + 1.5) if c.get("kind") == "ratios" else 5.5 for c in charts]
    figure, axes = plt.subplots(len(charts), 1, figsize=(11, sum(heights)), squeeze=False,
                                gridspec_kw={"height_ratios": heights})
    for ax, chart in zip(axes[:, 0], charts):
        if chart.get("kind") == "ratios":
            draw_ratios(ax, chart)
        else:
            draw_series(ax, chart)
        ax.set_title(chart["title"], fontsize="medium")
    figure.tight_layout()
    figure.savefig(path, dpi=100)
    print("picture: %s" % path)


def draw_series(ax, chart):
    """Lines through the medians over the rounds, each with a band from the lowest to the highest
    round. A series labelled "side: operation" takes its colour from the operation and its line
    from the side, so the two sides of one operation read as a pair."""
    colours, lines = {}, {}
    for label, points in chart["series"].items():
        side, _, operation = label.rpartition(": ")
        colour = colours.setdefault(operation, "C%d" % (len(colours) % 10))
        style = lines.setdefault(side, ("-", "--", ":", "-.")[len(lines) % 4])
        xs = [x for x, _ in points]
        ax.plot(xs, [float(y) for _, y in points], marker="o", markersize=3, color=colour, linestyle=style,
                label=label)
        ax.fill_between(xs, [getattr(y, "min", y) for _, y in points], [getattr(y, "max", y) for _, y in points],
                        color=colour, alpha=0.15, linewidth=0)
    ax.set_xlabel(chart["xlabel"])
    ax.set_ylabel(chart["ylabel"] + "\n(line: median; band: lowest to highest round)")
    ax.set_xscale(chart.get("xscale", "linear"), **({"base": 2} if chart.get("xbase") == 2 else {}))
    ax.set_yscale(chart.get("yscale", "linear"))
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize="x-small", ncol=2, loc="best")


def draw_ratios(ax, chart):
    from matplotlib.ticker import FormatStrFormatter, LogLocator

    rows = chart["rows"][::-1]  # the table's first row on top
    positions = list(range(1, len(rows) + 1))
    try:  # matplotlib 3.10 and later
        ax.boxplot([s for _, s, _ in rows], positions=positions, orientation="horizontal", whis=(0, 100),
                   widths=0.6)
    except TypeError:
        ax.boxplot([s for _, s, _ in rows], positions=positions, vert=False, whis=(0, 100), widths=0.6)
    ax.scatter([goal for _, _, goal in rows], positions, marker="|", s=200, color="red", zorder=3)
    ax.set_yticks(positions)
    ax.set_yticklabels([label if len(label) <= 70 else label[:67] + "..." for label, _, _ in rows],
                       fontsize="x-small")
    ax.set_xscale("log")
    ax.xaxis.set_major_locator(LogLocator(subs=(1.0, 1.2, 1.5, 2.0, 3.0, 5.0, 7.0)))
    ax.xaxis.set_major_formatter(FormatStrFormatter("%.2g"))
    ax.xaxis.set_minor_formatter(FormatStrFormatter(""))
    ax.set_xlabel("ours / peer, per round")
    ax.grid(True, axis="x", which="both", alpha=0.3)


def pin(cpus):
    """Pins the process (and the threads it starts) to the CPUs of a list such as "2-4,7"."""
    chosen = set()
    for part in cpus.split(","):
        first, _, last = part.partition("-")
        chosen.update(range(int(first), int(last or first) + 1))
    os.sched_setaffinity(0, chosen)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cpus", help="pin the benchmarks to these CPUs, e.g. 2-4")
    arguments = parser.parse_args(argv)
    import _hx  # noqa: F401  (loads the device library first, so the peers share its world)

    library = device_library()
    started = time.perf_counter()
    build_peers(library)
    flags = check_optimisation(BUILD)
    if arguments.cpus:
        pin(arguments.cpus)
    os.environ["HX_BENCH_BUILD"] = BUILD
    sys.path[:0] = [BUILD, HERE]
    rows, charts, failures = [], [], []
    spent = []
    for name in benchmark_modules():
        began = time.perf_counter()
        try:
            module = importlib.import_module(name)
            rows.extend((name[len("bench_"):],) + tuple(row) for row in module.cases())
            if hasattr(module, "plots"):
                charts.extend(module.plots())
        except Exception:
            failures.append((name, traceback.format_exc()))
        spent.append("%s %.0f s" % (name[len("bench_"):], time.perf_counter() - began))
    width = max([len(r[1]) for r in rows] + [10])
    print("hx benchmarks: %s, Python %s, CPUs %s of %d; peers %s; %d rounds after a warm-up, "
          "shuffled (HX_BENCH_SEED=%d)" % (library, sys.version.split()[0], cpu_list(), os.cpu_count() or 0, flags,
                                           timing.ROUNDS, timing.SEED))
    print("ratio = ours / peer per round (below 1: the binding is faster): the median, the lowest round, and the "
          "95 %% range of the median; ~: the goal lies in that range")
    print("%-10s %-*s %11s %11s %7s %7s %15s %6s %-7s  %s" % (
        "area", width, "case", "ours", "peer", "ratio", "min", "95% range", "goal", "", "note"))
    met = missed = 0
    undecided = {"met": 0, "MISSED": 0}  # verdicts whose goal lies in the median's 95 % range
    goal_rows = []
    for area, case, ours, peer, goal, note in rows:
        try:
            r, verdict = judged(case, ours, peer, goal)
        except ValueError as error:
            failures.append((area, str(error)))
            continue
        if goal is not None:
            met, missed = met + verdict.startswith("met"), missed + verdict.startswith("MISSED")
            if verdict.endswith("~"):
                undecided[verdict.rstrip("~")] += 1
            goal_rows.append((area, case, r, goal))
        low, high = r.interval()
        print("%-10s %-*s %s %s %7.3f %7.3f %7.3f-%-7.3f %6s %-7s  %s" % (
            area, width, case, quantity(ours, getattr(ours, "unit", "s")), quantity(peer, getattr(peer, "unit", "s")),
            r.median, r.min, low, high, "" if goal is None else "<=%.2f" % goal, verdict, note))
    if goal_rows:
        charts.append(ratio_chart(goal_rows))
    if charts:
        draw(charts, PICTURE)
    for name, text in failures:
        print("\n%s failed:\n%s" % (name, text), file=sys.stderr)
    print("(%.1f s: %s)" % (time.perf_counter() - started, ", ".join(spent)))
    print("%d goals met (%d of them within the noise: ~), %d missed (%d of them within the noise)"
          % (met, undecided["met"], missed, undecided["MISSED"]))
    return 1 if failures else 0


def cpu_list():
    cpus = sorted(os.sched_getaffinity(0))
    return ",".join(map(str, cpus)) if len(cpus) < (os.cpu_count() or 0) else "all"


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
