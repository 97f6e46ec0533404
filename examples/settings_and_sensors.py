"""Keep settings on a board and read its sensors.

Run: python examples/settings_and_sensors.py

Prints::

    VCCINT  VOLTAGE      1
    VCCO    VOLTAGE      3.3
    FPGA    TEMPERATURE  42.5
    FAN     FAN_RPM      3000
    saved: {'gain': 3, 'label': 'left channel'}
    'label' in settings: False
"""
import hx

with hx.open() as board:
    for name, sensor in board.sensors().items():
        print("%-7s %-12s %g" % (name, sensor.type.name, sensor.value))
    settings = board.settings                 # a mutable mapping of str to str or int
    settings["gain"] = 3
    settings["label"] = "left channel"
    settings.save()                           # stored into the board
    print("saved:", dict(settings))
    del settings["label"]
    print("'label' in settings:", "label" in settings)
