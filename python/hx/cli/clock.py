"""The ``clock`` commands: show and set the configuration of a board's clock synthesiser (the
chip itself or its EEPROM copy), and load the EEPROM's configuration into the chip."""

import argparse
import re
from typing import Any, Dict, List, NamedTuple, Optional, Type

from ..face import Board, Clock, Clock22150, Clock22393, ClockSource22150, ClockSource22393, DividerSource22150
from .io import emit
from .options import Options, board, command

__all__ = ["add_commands", "clock_setting", "Setting"]


class Setting(NamedTuple):
    """One ``NAME=VALUE`` of ``clock set``: the part (``reference``, ``pll``, ``vco``, ``div``,
    ``out``), its number (None for reference and vco) and the value's items."""

    part: str
    number: Optional[int]
    items: List[str]
    text: str


_NAME = re.compile(r"^(?P<part>reference|vco|pll|div|out)(?P<number>\d*)$")
_NUMBERED = {"pll": 3, "div": 2, "out": 6}


def clock_setting(value: str) -> Setting:
    """A setting of ``clock set`` as written, before the chip is known: reference=MHZ, pllN=P/Q,
    pllN=on|off, vco=P/Q, divN=SOURCE/DIVIDER, outN=ITEM[,ITEM] with items SOURCE, SOURCE/DIVIDER,
    /DIVIDER, on and off."""
    name, separator, rest = value.partition("=")
    found = _NAME.match(name.strip().lower())
    items = [item.strip() for item in rest.split(",")]
    if not separator or found is None or not all(items):
        raise argparse.ArgumentTypeError("not a clock setting: %r (NAME=VALUE, as the epilog lists)" % value)
    part, digits = found.group("part"), found.group("number")
    if (part in _NUMBERED) != bool(digits):
        raise argparse.ArgumentTypeError("%r: %s" % (value, "which %s? (%s0, ...)" % (part, part) if part in _NUMBERED
                                                     else "%s takes no number" % part))
    return Setting(part, int(digits) if digits else None, items, value)


def _enum(cls: Type[Any], name: str, setting: Setting) -> Any:
    """The member of ``cls`` named ``name`` in any case, with or without underscores."""
    wanted = name.replace("_", "").lower()
    for member_name, member in cls.__members__.items():
        if member_name.replace("_", "").lower() == wanted:
            return member
    raise ValueError("%s: no source %r; the sources are %s" % (setting.text, name, ", ".join(m.name for m in cls)))


def _integers(text: str, count: int, setting: Setting) -> List[int]:
    parts = text.split("/")
    try:
        if len(parts) != count:
            raise ValueError
        return [int(part, 0) for part in parts]
    except ValueError:
        raise ValueError("%s: %r is not %s" % (setting.text, text, "/".join(["N"] * count))) from None


def _numbered(parts: Any, setting: Setting, chip: str, what: str, first: int = 0) -> Any:
    """The part ``setting`` names among ``parts`` (numbered from ``first``)."""
    at = (setting.number or 0) - first
    if not 0 <= at < len(parts):
        raise ValueError("%s: the %s has %s %d to %d" % (setting.text, chip, what, first, first + len(parts) - 1))
    return parts[at]


def _frequency(text: str, setting: Setting) -> float:
    try:
        return float(text)
    except ValueError:
        raise ValueError("%s: %r is not a frequency in MHz" % (setting.text, text)) from None


def _apply(clock: Clock, setting: Setting) -> None:
    """Applies one setting to the configuration; ValueError when it names what the chip lacks or
    the chip refuses it."""
    chip = "22393" if isinstance(clock, Clock22393) else "22150"
    items = setting.items
    lacking = {"pll": isinstance(clock, Clock22150), "vco": isinstance(clock, Clock22393),
               "div": isinstance(clock, Clock22393)}.get(setting.part, False)
    if lacking:
        raise ValueError("%s: the %s has no %s" % (setting.text, chip, {"pll": "PLLs", "vco": "VCO",
                                                                         "div": "dividers"}[setting.part]))
    single = items[0] if len(items) == 1 else None
    if setting.part == "reference":
        if single is None:
            raise ValueError("%s: reference=MHZ" % setting.text)
        if isinstance(clock, Clock22393):
            clock.reference = _frequency(single, setting)
        else:
            clock.set_reference(_frequency(single, setting))
    elif setting.part == "vco" and isinstance(clock, Clock22150):
        p, q = _integers(single or "", 2, setting)
        clock.set_vco(p, q)
    elif setting.part == "div" and isinstance(clock, Clock22150):
        divider = _numbered(clock.dividers, setting, chip, "dividers", first=1)
        source, _, value = (single or "").partition("/")
        if not value:
            raise ValueError("%s: divN=SOURCE/DIVIDER" % setting.text)
        divider.set(_enum(DividerSource22150, source, setting), _integers(value, 1, setting)[0])
    elif setting.part == "pll" and isinstance(clock, Clock22393):
        pll = _numbered(clock.plls, setting, chip, "PLLs")
        for item in items:
            if item.lower() in ("on", "off"):
                pll.set(pll.p, pll.q, item.lower() == "on")
            else:
                p, q = _integers(item, 2, setting)
                pll.set(p, q, True)
    else:  # out
        output = _numbered(clock.outputs, setting, chip, "outputs")
        sources = ClockSource22393 if isinstance(clock, Clock22393) else ClockSource22150
        for item in items:
            if item.lower() in ("on", "off"):
                output.enabled = item.lower() == "on"
                continue
            source, slash, value = item.partition("/")
            if slash and not isinstance(clock, Clock22393):
                raise ValueError("%s: the 22150's outputs have no divider of their own" % setting.text)
            if source:
                output.source = _enum(sources, source, setting)
            if slash:
                output.divider = _integers(value, 1, setting)[0]


def describe(clock: Clock) -> Dict[str, Any]:
    """A configuration as plain data (the JSON of ``clock show``)."""
    outputs = [{"source": o.source.name, "enabled": o.enabled, "frequency": o.frequency} for o in clock.outputs]
    if isinstance(clock, Clock22393):
        for shown, output in zip(outputs, clock.outputs):
            shown["divider"] = output.divider
        return {"chip": "22393", "reference": clock.reference,
                "plls": [{"p": p.p, "q": p.q, "enabled": p.enabled, "frequency": p.frequency} for p in clock.plls],
                "outputs": outputs}
    return {"chip": "22150", "reference": clock.reference,
            "vco": {"p": clock.vco_p, "q": clock.vco_q, "frequency": clock.vco_frequency},
            "dividers": [{"source": d.source.name, "divider": d.divider} for d in clock.dividers],
            "outputs": outputs}


def _text(serial: str, eeprom: bool, data: Dict[str, Any]) -> str:
    lines = ["%s %s%s, reference %g MHz" % (serial, data["chip"], " (EEPROM copy)" if eeprom else "",
                                            data["reference"])]
    if "plls" in data:
        lines += ["  pll%d  P=%d Q=%d, %s, %g MHz" % (n, p["p"], p["q"], "on" if p["enabled"] else "off",
                                                      p["frequency"]) for n, p in enumerate(data["plls"])]
    else:
        vco = data["vco"]
        lines.append("  vco   P=%d Q=%d, %g MHz" % (vco["p"], vco["q"], vco["frequency"]))
        lines += ["  div%d  %s / %d" % (n, d["source"], d["divider"]) for n, d in enumerate(data["dividers"], 1)]
    for n, o in enumerate(data["outputs"]):
        divided = " / %d" % o["divider"] if "divider" in o else ""
        lines.append("  out%d  %s%s, %s, %g MHz" % (n, o["source"], divided, "on" if o["enabled"] else "off",
                                                    o["frequency"]))
    return "\n".join(lines)


def _show(args: argparse.Namespace, b: Board) -> None:
    data = describe(b.read_clock(eeprom=args.eeprom))
    emit(args, _text(b.serial, args.eeprom, data), dict(data, serial=b.serial, eeprom=args.eeprom))


def _clock(args: argparse.Namespace) -> int:
    with board(args) as b:
        if args.action == "set":
            clock = b.read_clock(eeprom=args.eeprom)
            for setting in args.settings:
                _apply(clock, setting)
            b.write_clock(clock, eeprom=args.eeprom)
        elif args.action == "default":
            b.load_default_clock()
            args.eeprom = False
        _show(args, b)
    return 0


def add_commands(commands: Any, options: Options) -> None:
    clock = command(commands, "clock", "show or set the configuration of a board's clock synthesiser", _clock,
                    [options.serial, options.json])
    actions = clock.add_subparsers(dest="action", metavar="ACTION", title="actions")
    actions.required = True
    eeprom = argparse.ArgumentParser(add_help=False)
    eeprom.add_argument("--eeprom", action="store_true", help="the chip's EEPROM copy rather than the chip")
    command(actions, "show", "print the configuration", _clock, [eeprom, options.json])
    set_ = command(actions, "set", "change the configuration and print it", _clock, [eeprom, options.json],
                   epilog="Settings, applied in order to the configuration the board has: reference=MHZ; on a 22393 "
                          "pllN=P/Q (and on), pllN=on or off; on a 22150 vco=P/Q and divN=SOURCE/DIVIDER (N 1 or "
                          "2); outN=ITEM[,ITEM] with the items SOURCE, SOURCE/DIVIDER and /DIVIDER (a 22393's), on "
                          "and off. Sources are named as clock show prints them, in any case. A setting the chip "
                          "refuses is a usage error, and nothing is written.")
    set_.add_argument("settings", metavar="NAME=VALUE", type=clock_setting, nargs="+", help="a setting")
    command(actions, "default", "load the configuration of the EEPROM copy into the chip, and print it", _clock,
            [options.json])
