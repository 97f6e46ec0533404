"""Run a Lua function on a board and get its results back as script values.

Run: python examples/lua_script.py
"""
import hx

SCRIPT = """
function wire_sum(a, b)
    device.SetWireInValue(0, a)
    device.SetWireInValue(1, b)
    device.UpdateWireIns()
    device.UpdateWireOuts()
    return device.GetWireOutValue(0x20) + device.GetWireOutValue(0x21), "done"
end
"""

with hx.hxCDrovel() as dev:
    dev.OpenBySerial("")
    dev.ConfigureFPGAFromMemory(b"HXSIMBIT")
    engine = dev.CreateLuaScriptEngine()
    engine.LoadScript(SCRIPT, "example")
    total, text = engine.RunScriptFunction("wire_sum", [hx.hxCScriptValue(20), hx.hxCScriptValue(22)])
    print("the script answered", total.GetNumber(), text.GetString())
