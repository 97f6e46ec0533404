"""The whole suite on every interpreter from 3.7 to 3.13 that it finds (make test-all).

An interpreter is found under pyenv (the newest patch release of each 3.X under PYENV_ROOT/versions)
or else on the PATH (python3.X, or python3 and python when they are 3.X); the line "not found: ..."
names the versions found in neither place. It fails only when it finds none.

Each interpreter gets a virtual environment of its own under OUT, installs the one abi3 wheel given
(with the extras asked for) and runs the suite; the oldest and the newest one then also build the
source archive from source (pip's build isolation, as a user's `pip install` does: the headers of
the two ends of the range) and run the suite again.
As root with unshare(1) at hand, the wheel's runs
see no system Lua: in a mount namespace of their own, every liblua5.4 of the system is covered by an
empty file, so the suite proves that the wheel carries its Lua (the source build links the system's).
Interpreters run one after another, never side by side (the suite uses up to 6 GB). Prints one line
per run; each run's output is in OUT/<run>.log. Exits 1 when any run failed or none was found.
"""

import argparse
import glob
import os
import re
import shlex
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MINORS = range(7, 14)
SUMMARY = re.compile(r"^=*\s*(\d+ (?:passed|failed|errors?|skipped|deselected|xfailed|xpassed)\b.*?) in [\d.]+s")


def under_pyenv(pyenv_root, minor):
    """(version, python) of the newest patch release of 3.minor under pyenv_root, or None."""
    best = None
    for path in glob.glob(os.path.join(pyenv_root, "versions", "3.%d.*" % minor)):
        name = os.path.basename(path)
        python = os.path.join(path, "bin", "python")
        if re.fullmatch(r"3\.%d\.\d+" % minor, name) and os.access(python, os.X_OK):
            key = tuple(int(number) for number in name.split("."))
            if best is None or key > best[0]:
                best = (key, name, python)
    return best[1:] if best else None


def version_of(python):
    """The version ("3.X.Y") python runs as, or None when it does not run."""
    try:
        done = subprocess.run([python, "-c", "import sys; print('%d.%d.%d' % sys.version_info[:3])"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, universal_newlines=True,
                              timeout=60)
    except (OSError, subprocess.SubprocessError):
        return None
    return done.stdout.strip() if done.returncode == 0 else None


def on_path(minor, path):
    """(version, python) of the first python3.minor (or python3, python of that version) on path,
    or None."""
    for name in ("python3.%d" % minor, "python3", "python"):
        python = shutil.which(name, path=path)
        version = python and version_of(python)
        if version and re.fullmatch(r"3\.%d\.\d+" % minor, version):
            return version, python
    return None


def interpreters(pyenv_root, path=None):
    """(found, missing): (version, python) of each 3.7 to 3.13 found under pyenv_root, else on path
    (the PATH by default); the versions ("3.X") found in neither."""
    found, missing = [], []
    for minor in MINORS:
        hit = under_pyenv(pyenv_root, minor) or on_path(minor, path)
        if hit:
            found.append(hit)
        else:
            missing.append("3.%d" % minor)
    return found, missing


def lua_hider():
    """The command prefix that runs a command with the system's Lua libraries hidden, or None."""
    libraries = sorted(glob.glob("/usr/lib/*/liblua5.4*.so*") + glob.glob("/usr/lib/liblua5.4*.so*")
                       + glob.glob("/lib/*/liblua5.4*.so*"))
    if os.geteuid() != 0 or not shutil.which("unshare") or not libraries:
        return None
    script = 'for f in %s; do mount --bind /dev/null "$f" || exit 125; done; exec "$@"' % " ".join(
        shlex.quote(library) for library in libraries)
    prefix = ["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh"]
    probe = subprocess.call(prefix + [sys.executable, "-c", "import ctypes, sys\ntry:\n ctypes.CDLL('liblua5.4.so.0')\n"
                                      "except OSError: sys.exit(0)\nsys.exit(1)"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return prefix if probe == 0 else None


def run(command, log, **kwargs):
    """Run command with its output appended to log; its exit status."""
    log.write("$ %s\n" % " ".join(command))
    log.flush()
    return subprocess.call(command, stdout=log, stderr=subprocess.STDOUT, **kwargs)


def environment(python, venv, log):
    """A virtual environment of python at venv, made once; its interpreter, or None."""
    venv_python = os.path.join(venv, "bin", "python")
    if not os.access(venv_python, os.X_OK):
        shutil.rmtree(venv, ignore_errors=True)
        if run([python, "-m", "venv", venv], log) != 0:
            return None
        if run([venv_python, "-m", "pip", "install", "-q", "--upgrade", "pip"], log) != 0:
            return None
    return venv_python


def install(venv_python, requirement, log, *options):
    """requirement (a wheel or a source archive, with extras) in place of any earlier hx."""
    pip = [venv_python, "-m", "pip"]
    return (run(pip + ["uninstall", "-q", "-y", "hx"], log) == 0
            and run(pip + ["install", "-q"] + list(options) + [requirement], log) == 0)


def install_wheel(venv_python, wheel, extras, log):
    """The wheel, its dependencies and its extras'."""
    return install(venv_python, "%s[%s]" % (wheel, extras), log)


def install_source(venv_python, sdist, extras, build_dir, log):
    """The source archive built from source with the suite's test modules, as pip builds it for a
    user (an isolated build environment), its dependencies and its extras'."""
    shutil.rmtree(build_dir, ignore_errors=True)
    return install(venv_python, "%s[%s]" % (sdist, extras), log,
                   "-C", "cmake.define.HX_TEST_MODULES=ON", "-C", "build-dir=%s" % build_dir)


def suite(venv_python, log, prefix=()):
    """Run the whole suite (after the command prefix); (passed, the summary line of pytest)."""
    command = list(prefix) + [venv_python, "-m", "pytest", "-q", "-p", "no:cacheprovider"]
    log.write("$ %s\n" % " ".join(command))
    log.flush()
    process = subprocess.Popen(command, cwd=ROOT,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
    summary = "no summary"
    for line in process.stdout:
        log.write(line)
        found = SUMMARY.match(line.strip())
        if found:
            summary = found.group(1)
    return process.wait() == 0, summary


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pyenv-root", default=os.path.expanduser("~/.pyenv"))
    parser.add_argument("--out", required=True, help="directory for the environments and logs")
    parser.add_argument("--wheel", required=True)
    parser.add_argument("--sdist", required=True)
    parser.add_argument("--extras", default="test")
    args = parser.parse_args(argv)
    out = os.path.abspath(args.out)
    wheel, sdist = os.path.abspath(args.wheel), os.path.abspath(args.sdist)
    found, missing = interpreters(args.pyenv_root)
    if missing:
        print("not found: %s (neither under %s/versions nor on the PATH)"
              % (", ".join(missing), args.pyenv_root), flush=True)
    if not found:
        print("no interpreter from 3.7 to 3.13 found: nothing to test")
        return 1
    ends = [found[0]] + ([found[-1]] if len(found) > 1 else [])
    runs = [(version, python, "wheel") for version, python in found] + [end + ("source",) for end in ends]
    hider = lua_hider()
    failed = 0
    print("wheel %s; source archive %s" % (os.path.basename(wheel), os.path.basename(sdist)), flush=True)
    for version, python, kind in runs:
        name = "%s-%s" % (version, kind)
        started = time.monotonic()
        with open(os.path.join(out, name + ".log"), "w") as log:
            venv_python = environment(python, os.path.join(out, "venv-" + name), log)
            if venv_python is None:
                ok, summary = False, "no virtual environment"
            elif not (install_wheel(venv_python, wheel, args.extras, log) if kind == "wheel" else
                      install_source(venv_python, sdist, args.extras, os.path.join(out, "build-" + name), log)):
                ok, summary = False, "installation failed"
            else:
                hidden = kind == "wheel" and hider is not None
                ok, summary = suite(venv_python, log, hider if hidden else ())
                summary += "; system Lua hidden" if hidden else ""
        failed += not ok
        print("%-8s %-6s %-4s %s (%.0f s; %s)" % (version, kind, "ok" if ok else "FAIL", summary,
                                                   time.monotonic() - started,
                                                   os.path.relpath(log.name, ROOT)), flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
