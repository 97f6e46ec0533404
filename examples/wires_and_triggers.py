"""Set wire-ins, read wire-outs and fire a trigger.

Run: python examples/wires_and_triggers.py

Prints::

    wire-out 0x20 = 0x1234
    wire-out 0x21 = 0xf00
    trigger-out 0x60 bit 3 set: True
    refused: GetWireOutValue: wire-out endpoints are 0x20 to 0x3F, not 0x10 [-9]
"""
import hx

with hx.open() as board:
    board.configure(b"HXSIMBIT")                      # a design of the simulated boards
    board.set_wire_in(0x00, 0x1234)                   # mask defaults to all ones
    board.set_wire_in(0x01, 0xFF00, mask=0x0F00)      # only the bits of the mask change
    board.update_wire_ins()
    board.update_wire_outs()
    print("wire-out 0x20 =", hex(board.wire_out(0x20)))   # the simulated design loops wire-ins back
    print("wire-out 0x21 =", hex(board.wire_out(0x21)))
    board.trigger_in(0x40, 3)
    board.update_trigger_outs()
    print("trigger-out 0x60 bit 3 set:", board.is_triggered(0x60, 1 << 3))
    try:
        value = board.wire_out(0x10)                  # not a wire-out
    except hx.InvalidEndpointError as error:
        print("refused:", error)
