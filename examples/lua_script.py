"""Run a Lua function on a board and get its results back as Python values.

Run: python examples/lua_script.py

Prints::

    the script answered 42 done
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

with hx.open() as board:
    board.configure(b"HXSIMBIT")
    script = board.lua(SCRIPT)
    total, text = script.call("wire_sum", 20, 22)
    print("the script answered", total, text)
