"""Set wire-ins, read wire-outs and fire a trigger.

Run: python examples/wires_and_triggers.py
"""
import hx

with hx.hxCDrovel() as dev:
    dev.OpenBySerial("")
    dev.ConfigureFPGAFromMemory(b"HXSIMBIT")           # a design of the simulated boards
    dev.SetWireInValue(0x00, 0x1234)                   # mask defaults to all ones
    dev.SetWireInValue(0x01, 0xFF00, 0x0F00)           # only the bits of the mask change
    dev.UpdateWireIns()
    dev.UpdateWireOuts()
    print("wire-out 0x20 =", hex(dev.GetWireOutValue(0x20)))   # the simulated design loops wire-ins back
    print("wire-out 0x21 =", hex(dev.GetWireOutValue(0x21)))
    dev.ActivateTriggerIn(0x40, 3)
    dev.UpdateTriggerOuts()
    print("trigger-out 0x60 bit 3 set:", dev.IsTriggered(0x60, 1 << 3))
