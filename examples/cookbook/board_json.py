"""A board's settings and sensor readings as JSON lines, for a log or another program.

``Board.settings`` is a mapping of str to str or int, ``Board.sensors()`` a dict of ``hx.Sensor``
records (dataclasses, whose ``type`` is an enumeration): ``dataclasses.asdict`` and the members'
names make both plain JSON. One JSON object a line is what log collectors read.

Prints::

    {"serial": "SIMA000001", "settings": {"gain": 3, "label": "left channel"}}
    {"serial": "SIMA000001", "sensor": "VCCINT", "type": "VOLTAGE", "min": 0.0, "max": 2.0, "step": 0.001, "value": 1.0}
    {"serial": "SIMA000001", "sensor": "VCCO", "type": "VOLTAGE", "min": 0.0, "max": 4.0, "step": 0.001, "value": 3.3}
    {"serial": "SIMA000001", "sensor": "FPGA", "type": "TEMPERATURE", "min": -40.0, "max": 125.0, "step": 0.5, "value": 42.5}
    {"serial": "SIMA000001", "sensor": "FAN", "type": "FAN_RPM", "min": 0.0, "max": 10000.0, "step": 10.0, "value": 3000.0}
"""
from __future__ import annotations

import dataclasses
import json
import hx


def sensor_json(serial: str, sensor: hx.Sensor) -> dict[str, object]:
    line: dict[str, object] = {"serial": serial, "sensor": sensor.name, "type": sensor.type.name}  # by its name
    fields: dict[str, object] = dataclasses.asdict(sensor)
    line.update((key, fields[key]) for key in ("min", "max", "step", "value"))
    return line


with hx.open() as board:
    settings = board.settings
    settings["gain"] = 3
    settings["label"] = "left channel"
    settings.save()
    serial = board.serial
    print(json.dumps({"serial": serial, "settings": dict(board.settings)}))
    for sensor in board.sensors().values():
        print(json.dumps(sensor_json(serial, sensor)))
