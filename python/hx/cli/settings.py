"""The commands on a board's sensors and settings: ``sensors`` (once, or ``--watch``) and
``settings`` (list, get, set, delete)."""

import argparse
import datetime
import sys
import time
from typing import Any, Dict, List, Optional

from ..face import Sensor, SettingValue
from .io import CommandFailure, emit
from .options import Options, board, command, seconds, size, text

__all__ = ["add_commands"]


def _sensor_table(serial: str, sensors: Dict[str, Sensor]) -> List[str]:
    if not sensors:
        return ["%s has no sensors" % serial]
    lines = ["%-10s %-12s %10s %10s %10s" % ("name", "type", "value", "min", "max")]
    lines += ["%-10s %-12s %10g %10g %10g" % (name, s.type.name, s.value, s.min, s.max) for name, s in sensors.items()]
    return lines


def _sensors(args: argparse.Namespace) -> int:
    if not args.watch and (args.count is not None or args.interval is not None):
        args.parser.error("--count and --interval go with --watch")
    with board(args) as b:
        serial = b.serial
        if not args.watch:
            sensors = b.sensors()
            emit(args, "\n".join(_sensor_table(serial, sensors)), sensors)
            return 0
        live = sys.stdout.isatty() and not getattr(args, "json", False)
        drawn = 0
        reading = 0
        while args.count is None or reading < args.count:
            if reading:
                time.sleep(1.0 if args.interval is None else args.interval)
            sensors = b.sensors()
            reading += 1
            if getattr(args, "json", False):
                emit(args, "", {"time": _now(), "sensors": sensors}, document=False)
                continue
            lines = _sensor_table(serial, sensors)
            if live and drawn:  # over the table drawn before
                sys.stdout.write("\x1b[%dF\x1b[J" % drawn)
            elif drawn:
                print()
            print("\n".join(lines), flush=True)
            drawn = len(lines)
    return 0


def _now() -> str:
    """The time of a reading: ISO 8601 in UTC, to the microsecond."""
    return datetime.datetime.now(datetime.timezone.utc).isoformat()


def setting_value(value: str, as_int: Optional[bool]) -> SettingValue:
    """The value of ``settings set``: an integer when it is written as one (``10``, ``0x10``) or
    ``as_int`` says so, a str when it is not or ``as_int`` is False (``--string``). An integer
    outside what a setting holds (0 to 4294967295) is refused with ValueError."""
    if as_int is False:
        return value
    try:
        number = int(value, 0) if value == value.strip() and "_" not in value else None
    except ValueError:
        number = None
    if number is None:
        if as_int:
            raise ValueError("VALUE is no integer: %r" % value)
        return value
    if not 0 <= number <= 0xFFFFFFFF:
        raise ValueError("VALUE %s is outside the integers a setting holds (0 to 4294967295); --string stores it "
                         "as text" % value)
    return number


def _settings(args: argparse.Namespace) -> int:
    with board(args) as b:
        settings = b.settings
        if args.action in (None, "list"):
            values = dict(settings)
            emit(args, "\n".join("%-24s %s" % item for item in values.items()), values)
        elif args.action == "get":
            try:
                value = settings[args.key]
            except KeyError:
                raise CommandFailure("no setting %r on %s" % (args.key, b.serial)) from None
            emit(args, str(value), value)
        elif args.action == "set":
            new = setting_value(args.value, args.kind)
            settings[args.key] = new
            settings.save()
            emit(args, "%s = %s" % (args.key, new), {args.key: new})
        else:
            try:
                del settings[args.key]
            except KeyError:
                raise CommandFailure("no setting %r on %s" % (args.key, b.serial)) from None
            settings.save()
            emit(args, "deleted %s" % args.key, {"deleted": args.key})
    return 0


def add_commands(commands: Any, options: Options) -> None:
    sensors = command(commands, "sensors", "read a board's sensors", _sensors, [options.any_serial, options.json])
    sensors.add_argument("--watch", action="store_true",
                         help="keep reading them as a live table, until Ctrl-C (with --json a line a reading, "
                              '{"time": ISO 8601 UTC, "sensors": {...}})')
    sensors.add_argument("--interval", type=seconds, default=None, help="seconds between readings with --watch (1)")
    sensors.add_argument("--count", type=size, default=None, help="stop after this many readings with --watch")

    settings = command(commands, "settings", "list, read, change or delete a board's settings", _settings,
                       [options.serial, options.json])
    setting_actions = settings.add_subparsers(dest="action", metavar="ACTION", title="actions")
    command(setting_actions, "list", "list the settings (the default)", _settings, [options.json])
    get = command(setting_actions, "get", "print a setting", _settings, [options.json])
    get.add_argument("key", metavar="KEY", type=text)
    set_ = command(setting_actions, "set", "change a setting and save the settings to the board", _settings,
                   [options.json])
    kind = set_.add_mutually_exclusive_group()
    kind.add_argument("--string", dest="kind", action="store_false", default=None,
                      help="store VALUE as text, even when it is written as an integer")
    kind.add_argument("--int", dest="kind", action="store_true", default=None,
                      help="store VALUE as an unsigned 32-bit int, or refuse it")
    set_.add_argument("key", metavar="KEY", type=text)
    set_.add_argument("value", metavar="VALUE", type=text,
                      help="an integer when written as one (10, 0x10, 0b1010: 0 to 4294967295), else text")
    delete = command(setting_actions, "delete", "delete a setting and save the settings to the board", _settings,
                     [options.json])
    delete.add_argument("key", metavar="KEY", type=text)
