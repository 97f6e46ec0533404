"""Program a board's clock synthesiser through properties.

Run: python examples/clock_synthesiser.py

Prints::

    output 0 runs at 50.0 MHz
    refused: the clock synthesiser refused output divider 500
"""
import hx

with hx.open("SIMA000001") as board:          # the board with a 22393
    clock = board.read_clock()
    assert isinstance(clock, hx.Clock22393)
    clock.plls[0].set(50, 12)                 # 48 MHz x 50 / 12 = 200 MHz
    output = clock.outputs[0]
    output.source = hx.ClockSource22393.PLL0_0
    output.divider = 4
    output.enabled = True
    board.write_clock(clock)
    print("output 0 runs at %.1f MHz" % board.read_clock().outputs[0].frequency)
    try:
        output.divider = 500
    except ValueError as error:
        print("refused:", error)
