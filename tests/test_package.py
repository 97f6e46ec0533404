"""The surface of the hx package: classes, constants and functions under their own names, a
namespace that shows the face, and what its import says when the device library is missing."""

import os
import subprocess
import sys

import pytest

import _hx
import hx

pytestmark = pytest.mark.no_sim

CLASSES = ["hxCScriptValues", "hxTDeviceSensor", "hxCPLL22150", "hxCPLL22393", "hxDeviceSensors", "SwigPyIterator",
           "hxTRegisterEntries", "hxCDrovel", "hxTRegisterEntry", "hxTTriggerEntry", "hxCDeviceSettings", "hxBuffer",
           "hxTFPGAResetProfile", "hxCScriptValue", "hxTFlashLayout", "hxStrings", "hxCScriptEngine", "DrovelManager",
           "CallbackInfo", "hxCDrovelDevices", "Drovel", "PLL22150", "PLL22393", "DrovelDevices", "hxTDeviceInfo",
           "hxTDeviceMatchInfo"]


@pytest.mark.parametrize("name", CLASSES)
def test_every_class_is_registered(name):
    cls = getattr(hx, name)
    assert isinstance(cls, type) and name in hx.compat.__all__ and cls is getattr(hx.compat, name)
    if name != "hxCScriptEngine":
        assert cls.__swig_destroy__ is getattr(_hx, "delete_" + name)


def test_constants_and_functions_under_their_own_names():
    for name, value in vars(_hx).items():
        if isinstance(value, (int, str)) and not name.startswith("_"):
            assert getattr(hx, name) == value
    assert hx.hxCDrovel.NoError == 0 and hx.hxCDrovel.InvalidParameter == -20
    assert hx.hxCPLL22393.ClkSrc_PLL0_0 == 2
    assert hx.GetAPIVersionString() == "1.0.0" and hx.CheckAPIVersion(1, 0, 0) is True
    assert hx.hxCDrovel_GetErrorString is _hx.hxCDrovel_GetErrorString
    assert hx.hxCDrovel.GetErrorString(-2) == "Timeout"


# ---- the namespace: the face in view, the compatibility names where programs find them ---------------

class TestNamespace:
    def test_dir_and_all_give_the_face(self):
        hx.hxCDrovel, hx.HX_PRODUCT_AL100  # used before: still out of view
        shown = set(dir(hx))
        assert set(hx.face.__all__) | {"compat", "face", "__version__"} <= shown
        assert not shown & set(hx.compat.__all__)
        assert len([name for name in shown if not name.startswith("_")]) < 70
        assert set(hx.__all__) == set(hx.face.__all__) - {"open", "TimeoutError"}
        assert all(hasattr(hx, name) for name in hx.__all__)

    def test_the_compatibility_names_are_the_same_objects_as_before(self):
        for name in hx.compat.__all__:
            assert getattr(hx, name) is getattr(hx.compat, name), name
        assert hx.HX_PRODUCT_AL100 == _hx.HX_PRODUCT_AL100 and hx.hxCDrovel_Timeout == -2

    @pytest.mark.parametrize("name", ["nothing", "device", "records", "register", "NativeMethod", "__all_names__"])
    def test_other_names_are_attribute_errors(self, name):
        with pytest.raises(AttributeError, match="module 'hx' has no attribute '%s'" % name):
            getattr(hx, name)

    def test_a_star_import_gives_the_face_and_the_compatibility_names_but_not_open(self):
        namespace = {}
        exec("from hx import *", namespace)
        assert set(hx.compat.__all__) <= set(namespace) and set(hx.__all__) <= set(namespace)
        assert "open" not in namespace and "TimeoutError" not in namespace
        namespace = {}
        exec("import hx\nnames = hx.__all__", namespace)
        assert namespace["names"] == hx.__all__


CLASS_LAYER_PROGRAM = """
from hx import *

dev = hxCDrovel()
assert dev.OpenBySerial("") == hxCDrovel.NoError and dev.IsOpen()
assert HX_USBSPEED_SUPER == 3 and hxREALM_TEST == "test" and GetAPIVersionMajor() == 1
assert hxCDrovel_GetErrorString(hxCDrovel_Timeout) == "Timeout"
info = hxTDeviceInfo()
assert dev.GetDeviceInfo(info) == 0 and info.serialNumber
assert open is OPEN and TimeoutError is TIMEOUT  # the built-ins stay
dev.Close()
print("ok")
"""


def test_a_class_layer_program_with_a_star_import_runs_as_before(tmp_path):
    program = tmp_path / "class_layer.py"
    program.write_text("import builtins\nOPEN, TIMEOUT = builtins.open, builtins.TimeoutError\n" + CLASS_LAYER_PROGRAM)
    out = subprocess.run([sys.executable, str(program)], capture_output=True, text=True, timeout=60)
    assert out.stdout.split() == ["ok"], out.stderr


def test_the_package_version_is_the_one_the_metadata_gives():
    metadata = pytest.importorskip("importlib.metadata")
    assert metadata.version("hx") == hx.__version__


# ---- a missing device library at import ------------------------------------------------------------

def installed_copy(tmp_path, built_against=None, library=True, lua="yes"):
    """A copy of the installed _hx and hx in tmp_path, with or without the device library in the
    package's library folder, as a build against built_against ("" for the simulator) with or
    without Lua records it."""
    import importlib.util
    import shutil
    extension = importlib.util.find_spec("_hx").origin
    shutil.copy(extension, str(tmp_path))
    package = tmp_path / "hx"
    ignored = ["__pycache__"] + ([] if library else ["_lib"])
    shutil.copytree(os.path.dirname(hx.__file__), str(package), ignore=shutil.ignore_patterns(*ignored))
    carried = os.path.join(os.path.dirname(extension), "hx.libs")  # what a repaired wheel brings (Lua)
    if os.path.isdir(carried):
        shutil.copytree(carried, str(tmp_path / "hx.libs"))
    if built_against is not None:
        (package / "_device_library.txt").write_text("path=%s\nlua=%s\n" % (built_against, lua))
    return str(tmp_path / os.path.basename(extension))


def import_from(path, code="import hx"):
    env = {name: value for name, value in os.environ.items() if name != "LD_LIBRARY_PATH"}
    code = "import sys; sys.path.insert(0, %r); %s" % (os.path.dirname(path), code)
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=60)


def installed_files():
    """The paths the installation of hx recorded, relative to site-packages."""
    import glob
    found = glob.glob(os.path.join(os.path.dirname(_hx.__file__), "hx-*.dist-info", "RECORD"))
    assert len(found) == 1, found
    with open(found[0], encoding="utf-8") as f:
        return [line.split(",")[0] for line in f if line.strip()]


def test_the_package_installs_one_module_its_stubs_and_the_library_in_a_folder_of_its_own():
    files = installed_files()
    top = {path.split("/")[0] for path in files if not path.startswith("..")}
    assert top - {"_hxfamily.abi3.so", "hx.libs"} == {"_hx.abi3.so", "_hx-stubs", "hx",
                                                       next(name for name in top if name.endswith(".dist-info"))}
    assert "hx/_lib/libhxdrovel.so" in files and "_hx-stubs/__init__.pyi" in files


def test_the_extension_finds_the_library_in_the_package_folder_through_its_run_path(tmp_path):
    extension = installed_copy(tmp_path)
    out = import_from(extension, "import hx, _hx; print(hx.GetAPIVersionString()); "
                                 "print(*sorted({line.split()[-1] for line in open('/proc/self/maps') "
                                 "if 'libhxdrovel' in line}))")
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["1.0.0", str(tmp_path / "hx" / "_lib" / "libhxdrovel.so")]


@pytest.mark.parametrize("built_against, looked_for", [
    ("", ["{here}/hx/_lib/libhxdrovel.so (the hx package's library folder)"]),
    ("/opt/elsewhere/libhxdrovel.so", ["/opt/elsewhere/libhxdrovel.so (the library hx was built against)",
                                       "{here}/hx/_lib/libhxdrovel.so (the hx package's library folder)"]),
])
def test_a_missing_device_library_names_the_file_and_how_to_build_against_another(tmp_path, built_against,
                                                                                 looked_for):
    extension = installed_copy(tmp_path, built_against, library=False)
    out = import_from(extension)
    assert out.returncode == 1
    last = out.stderr.strip().splitlines()[-1]
    assert last.startswith("ImportError: hx cannot load the device library libhxdrovel.so: _hx (%s) looked for "
                           % extension), out.stderr
    for place in looked_for:
        assert place.format(here=str(tmp_path)) in last
    assert "pip install . -C cmake.define.HX_DEVICE_LIBRARY=/path/to/libhxdrovel.so" in last
    assert "cannot open shared object file" in out.stderr  # the loader's own error, chained


@pytest.mark.parametrize("message, built_against, name", [
    ("libhxdrovel.so: cannot open shared object file: No such file or directory", "", "libhxdrovel.so"),
    ("libhxdrovel.so.2: cannot open shared object file: No such file or directory", "/opt/libhxdrovel.so",
     "libhxdrovel.so.2"),
    ("/opt/v2/libvendor.so: cannot open shared object file: No such file or directory", "/opt/v2/libvendor.so",
     "libvendor.so"),
    ("libstdc++.so.6: cannot open shared object file: No such file or directory", "", None),
    ("libhxdrovel.so: cannot open shared object file: No such file or directory", "/opt/libvendor.so", None),
    ("/site/_hx.abi3.so: undefined symbol: hxDrovel_Construct", "", None),
    ("No module named '_hx'", "", None),
])
def test_only_the_device_library_missing_changes_the_import_error(message, built_against, name):
    from hx import _loading
    error = _loading.missing_library_error(ImportError(message), "/site/_hx.abi3.so", built_against)
    if name is None:
        assert error is None
    else:
        assert isinstance(error, ImportError) and error.name == "_hx" and error.path == "/site/_hx.abi3.so"
        assert str(error).startswith("hx cannot load the device library %s: _hx (/site/_hx.abi3.so) looked for " % name)


# ---- a build without Lua ---------------------------------------------------------------------------

@pytest.mark.parametrize("disable, missing", [
    (["-DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON"], "pkg-config is not installed, so the module lua5.4 cannot be "
                                                    "looked for"),
    ([], "pkg-config finds no module lua5.4"),
])
def test_a_build_without_lua_says_so_and_which_packages_give_it(tmp_path, disable, missing):
    import shutil
    cmake = shutil.which("cmake", path=os.path.dirname(sys.executable))
    ninja = shutil.which("ninja", path=os.path.dirname(sys.executable))
    if cmake is None or ninja is None:
        pytest.skip("cmake and ninja are not installed beside this interpreter (make test installs them)")
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    env = dict(os.environ, PKG_CONFIG_LIBDIR=str(tmp_path / "no-modules"), PKG_CONFIG_PATH="")
    done = subprocess.run([cmake, "-S", root, "-B", str(tmp_path / "build"), "-G", "Ninja",
                           "-DCMAKE_MAKE_PROGRAM=" + ninja, "-DPython_EXECUTABLE=" + sys.executable] + disable,
                          capture_output=True, text=True, env=env, timeout=300)
    assert done.returncode == 0, done.stderr
    warning = " ".join(done.stderr.split())
    assert ("Lua 5.4 not found (%s): this build has no script engine, and board.lua() will raise "
            "hx.UnsupportedFeatureError." % missing) in warning
    assert "install the Debian packages liblua5.4-dev and pkg-config" in warning
    assert (tmp_path / "build" / "package" / "_device_library.txt").read_text() == "path=\nlua=no\n"


LUA_WITHOUT_ENGINE = """
import ctypes, os, hx
from hx import _loading
sim = ctypes.CDLL(os.path.join(_loading.library_folder(), _loading.DEFAULT_NAME))
sim.hxsim_Override.argtypes = [ctypes.c_char_p, ctypes.c_longlong]
sim.hxsim_Override(b"hxScriptEngine_ConstructLua", 0)   # as a build without Lua answers
with hx.open() as board:
    try:
        board.lua("x = 1")
    except hx.UnsupportedFeatureError as error:
        print(error)
"""


@pytest.mark.parametrize("lua, says", [
    ("no", "CreateLuaScriptEngine: this build of hx has no Lua: its simulated device library was built without Lua "
           "5.4 (install the Debian packages liblua5.4-dev and pkg-config, then install hx again) [-15]"),
    ("yes", "CreateLuaScriptEngine: Failed to create Lua scripting engine. [-15]"),
])
def test_board_lua_says_when_the_build_has_no_lua(tmp_path, lua, says):
    extension = installed_copy(tmp_path, "", lua=lua)
    out = import_from(extension, LUA_WITHOUT_ENGINE)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == says


# --- the package's floors ------------------------------------------------------------------------

# Imports run down only: the roof (hx itself) over the command line over the remote boards over the
# face over the compatibility classes over the leaves (the native module and two plain modules).
FLOORS = ["hx._native", "hx._version", "hx._loading"], ["hx.compat"], ["hx.face"], ["hx.remote"], ["hx.cli"], ["hx"]


def _floor(module):
    for number, names in enumerate(FLOORS):
        if any(module == name or module.startswith(name + ".") for name in names if name != "hx"):
            return number
    return len(FLOORS) - 1


def _imports():
    """(importing module, imported module, name imported from it or None) for every import in the
    package's sources, the ones inside functions too; generated gRPC modules left out."""
    import ast

    top = os.path.dirname(os.path.dirname(os.path.abspath(hx.__file__)))
    for folder, _, files in os.walk(os.path.dirname(os.path.abspath(hx.__file__))):
        for file in files:
            if not file.endswith(".py") or file.endswith(("_pb2.py", "_pb2_grpc.py")):
                continue
            path = os.path.join(folder, file)
            module = os.path.relpath(path, top)[:-3].replace(os.sep, ".")
            package = module[:-len(".__init__")] if file == "__init__.py" else module.rsplit(".", 1)[0]
            module = package if file == "__init__.py" else module
            with open(path, encoding="utf-8") as f:
                tree = ast.parse(f.read())
            for node in ast.walk(tree):
                if isinstance(node, ast.Import):
                    yield from ((module, alias.name, None) for alias in node.names)
                elif isinstance(node, ast.ImportFrom):
                    base = node.module or ""
                    if node.level:
                        parts = package.split(".")
                        base = ".".join(parts[:len(parts) - node.level + 1] + ([node.module] if node.module else []))
                    for alias in node.names:
                        whole = base + "." + alias.name
                        yield (module, whole, None) if any(whole in names for names in FLOORS) else (module, base, alias.name)


def test_imports_run_down_the_floors_and_take_no_private_name_across_them():
    found = [(module, target, name) for module, target, name in _imports() if target == "hx" or target.startswith("hx.")]
    assert len(found) > 100  # the walk reads the sources
    upward = [(m, t) for m, t, _ in found if _floor(m) < _floor(t)]
    private = [(m, t, n) for m, t, n in found
               if n and n.startswith("_") and not n.startswith("__") and _floor(m) != _floor(t)]
    assert upward == [] and private == []
