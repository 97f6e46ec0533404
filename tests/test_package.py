"""The surface of the hx package: classes, constants and functions under their own names."""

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
    assert isinstance(cls, type) and name in hx.__all__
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


def test_star_import_gives_the_public_names():
    out = subprocess.run([sys.executable, "-c", "from hx import *; print(hxCDrovel.__name__, HX_USBSPEED_SUPER, "
                          "hxREALM_TEST, GetAPIVersionMajor())"], capture_output=True, text=True,
                         env=None, timeout=60)
    assert out.stdout.split() == ["hxCDrovel", "3", "test", "1"], out.stderr
