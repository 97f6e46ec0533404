"""The clock synthesisers as objects with properties::

    clock = board.read_clock()              # the chip the board carries, as it runs now
    clock.outputs[0].divider = 4            # a setting the chip refuses raises ValueError
    clock.outputs[0].enabled = True
    print(clock.outputs[0].frequency)       # MHz, computed by the library
    board.write_clock(clock)                # programs the chip

A configuration lives in the library (an ``hxCPLL22150``/``hxCPLL22393`` underneath, ``.native``)
and is moved to and from a board by ``Board.read_clock``/``Board.write_clock``, the chip itself
or its EEPROM copy. Every setter checks what the library stored: a value it refused raises
ValueError and changes nothing.

The library reads back neither the crystal load, nor whether an external oscillator gives a
22150's reference, nor a 22393's loop filters: a configuration keeps what was set of these in
``write_only`` and where it was read in ``read_from``, so that a board server programs the same.
"""

from typing import Any, Callable, Dict, Optional, Tuple, Union, cast

import _hx

from ..compat import hxCPLL22150, hxCPLL22393
from .args import SupportsIndex, index
from .enums import ClockSource22150, ClockSource22393, DividerSource22150

__all__ = ["Clock22150", "Clock22393", "Clock", "ClockOutput", "ClockOutput22393", "Divider22150", "Pll22393"]


def _refused(what: str, value: object) -> ValueError:
    return ValueError("the clock synthesiser refused %s %r" % (what, value))


def _apply(what: str, value: object, setter: Callable[..., Any], *args: Any,
           holds: Optional[Callable[[], object]] = None) -> None:
    """Calls a setter of the chip; ValueError when the chip did not take the setting. A setter
    answers whether it took it; for one that answers nothing (None), ``holds()`` tells what the
    chip now holds. A value outside the library's int range is refused the same way."""
    try:
        accepted = setter(*args)
    except OverflowError:
        accepted = False
    else:
        if accepted is None and holds is not None:
            accepted = holds() == value
    if not accepted:
        raise _refused(what, value)


def _frequency(value: object, what: str) -> float:
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError("%s must be a number of MHz, not %s" % (what, type(value).__name__))
    return float(value)


# --- outputs -------------------------------------------------------------------------------------

class _Part:
    """A part of a configuration: the native configuration and the part's number in it."""

    __slots__ = ("_pll", "_number")

    def __init__(self, pll: Any, number: int) -> None:
        """Part ``number`` of the native configuration ``pll``; the configuration makes its parts."""
        self._pll, self._number = pll, number

    @property
    def number(self) -> int:
        """The part's number on the chip (outputs from 0, the 22150's dividers 1 and 2)."""
        return self._number


class _OutputFunctions:
    """The flat functions of one chip's outputs (``hxCPLL22150_GetOutputSource``, ...) and the
    enumeration of its sources."""

    __slots__ = ("sources", "source", "set_source", "enabled", "set_enabled", "frequency", "divider", "set_divider")

    def __init__(self, chip: str, sources: Callable[[int], Any]) -> None:
        def flat(name: str) -> Callable[..., Any]:
            return cast(Callable[..., Any], getattr(_hx, "hxCPLL%s_%s" % (chip, name), None))

        self.sources = sources
        self.source, self.set_source = flat("GetOutputSource"), flat("SetOutputSource")
        self.enabled, self.set_enabled = flat("IsOutputEnabled"), flat("SetOutputEnable")
        self.frequency = flat("GetOutputFrequency")
        self.divider, self.set_divider = flat("GetOutputDivider"), flat("SetOutputDivider")  # a 22393's only


class ClockOutput(_Part):
    """One output of a clock synthesiser: its source, whether it is on, and its frequency
    (``Clock22150.outputs``; a 22393's outputs are ``ClockOutput22393``)."""

    __slots__ = ("_chip",)

    def __init__(self, pll: Any, number: int, chip: _OutputFunctions) -> None:
        """Output ``number`` of ``pll``, through the flat functions of its chip."""
        super().__init__(pll, number)
        self._chip = chip

    @property
    def source(self) -> Any:
        """The output's source (``hx.ClockSource22150`` or ``hx.ClockSource22393``)."""
        return self._chip.sources(self._chip.source(self._pll, self._number))

    @source.setter
    def source(self, value: SupportsIndex) -> None:
        value = index(value, "source", "source")
        _apply("output source", value, self._chip.set_source, self._pll, self._number, value,
               holds=lambda: self.source)

    @property
    def enabled(self) -> bool:
        """True when the output is on."""
        return bool(self._chip.enabled(self._pll, self._number))

    @enabled.setter
    def enabled(self, value: bool) -> None:
        self._chip.set_enabled(self._pll, self._number, bool(value))

    @property
    def frequency(self) -> float:
        """The output's frequency in MHz."""
        return float(self._chip.frequency(self._pll, self._number))

    def _divided(self) -> str:
        return ""

    def __repr__(self) -> str:
        return "<output %d: %s%s, %s, %.6g MHz>" % (self._number, self.source.name, self._divided(),
                                                   "on" if self.enabled else "off", self.frequency)


class ClockOutput22393(ClockOutput):
    """An output of a 22393, with a divider of its own (``Clock22393.outputs``)."""

    __slots__ = ()

    @property
    def divider(self) -> int:
        """The output's divider."""
        return int(self._chip.divider(self._pll, self._number))

    @divider.setter
    def divider(self, value: SupportsIndex) -> None:
        value = index(value, "divider", "divider")
        _apply("output divider", value, self._chip.set_divider, self._pll, self._number, value)

    def _divided(self) -> str:
        return " / %d" % self.divider


_OUTPUTS_22150 = _OutputFunctions("22150", ClockSource22150)
_OUTPUTS_22393 = _OutputFunctions("22393", ClockSource22393)


# --- configurations ------------------------------------------------------------------------------

class _Configuration:
    """What both chips' configurations keep beside the library's object."""

    write_only: Dict[str, Any]
    """The settings made through this configuration that the library does not read back, by
    name: ``crystal_load`` (pF), ``external`` (a 22150's external oscillator), ``loop_filters``
    (a 22393's, by PLL number)."""
    read_from: Optional[str]
    """Where ``Board.read_clock`` read the configuration: ``"chip"`` or ``"eeprom"``; None for a
    new one."""

    def __init__(self) -> None:
        self.write_only, self.read_from = {}, None


# --- 22150 ---------------------------------------------------------------------------------------

class Divider22150(_Part):
    """One of the two dividers of a 22150 (``Clock22150.dividers``): its source and divider,
    changed together by ``set``."""

    __slots__ = ()

    @property
    def source(self) -> DividerSource22150:
        """What the divider divides (``hx.DividerSource22150``)."""
        get = _hx.hxCPLL22150_GetDiv1Source if self._number == 1 else _hx.hxCPLL22150_GetDiv2Source
        return DividerSource22150(get(self._pll))

    @property
    def divider(self) -> int:
        """The divider's value."""
        get = _hx.hxCPLL22150_GetDiv1Divider if self._number == 1 else _hx.hxCPLL22150_GetDiv2Divider
        return int(get(self._pll))

    def set(self, source: SupportsIndex, divider: SupportsIndex) -> None:
        """Sets the source (``DividerSource22150``) and the divider together."""
        source, divider = index(source, "source", "set"), index(divider, "divider", "set")
        setter = _hx.hxCPLL22150_SetDiv1 if self._number == 1 else _hx.hxCPLL22150_SetDiv2
        try:
            setter(self._pll, source, divider)
        except OverflowError:
            raise _refused("divider %d source" % self._number, (source, divider)) from None
        if (self.source, self.divider) != (source, divider):
            raise _refused("divider %d setting" % self._number, (source, divider))

    def __repr__(self) -> str:
        return "<divider %d: %s / %d>" % (self._number, self.source.name, self.divider)


class Clock22150(_Configuration):
    """A configuration of the 22150 clock synthesiser: a VCO, two dividers and six outputs.

    ``Clock22150()`` is a new configuration; ``Board.read_clock`` gives a board's. Beside the
    reference and the VCO:

    - ``dividers``: the two dividers, each with ``source`` (``hx.DividerSource22150``) and
      ``divider``, read-only, and ``set(source, divider)`` to change both at once;
    - ``outputs``: the six outputs, each with ``source`` (``hx.ClockSource22150``) and
      ``enabled`` to read and set, and ``frequency`` (MHz) to read.

    A setting the chip refuses raises ValueError and changes nothing.
    """

    OUTPUTS = 6
    """The number of outputs."""

    native: hxCPLL22150
    """The configuration in the library (a compatibility object)."""
    dividers: Tuple[Divider22150, Divider22150]
    """The two dividers, numbers 1 and 2."""
    outputs: Tuple[ClockOutput, ...]
    """The six outputs, numbers 0 to 5."""

    def __init__(self, native: Optional[hxCPLL22150] = None) -> None:
        """A new configuration, or one around an ``hx.hxCPLL22150`` object."""
        super().__init__()
        self.native = native if native is not None else hxCPLL22150()
        self.dividers = (Divider22150(self.native, 1), Divider22150(self.native, 2))
        self.outputs = tuple(ClockOutput(self.native, n, _OUTPUTS_22150) for n in range(self.OUTPUTS))

    @property
    def reference(self) -> float:
        """The reference frequency in MHz (set it with ``set_reference``)."""
        return float(_hx.hxCPLL22150_GetReference(self.native))

    def set_reference(self, frequency: float, *, external: bool = False) -> None:
        """Sets the reference frequency (MHz) and whether an external oscillator gives it."""
        frequency = _frequency(frequency, "frequency")
        _hx.hxCPLL22150_SetReference(self.native, frequency, bool(external))
        if self.reference != frequency:
            raise _refused("reference frequency", frequency)
        self.write_only["external"] = bool(external)

    def set_crystal_load(self, picofarads: float) -> None:
        """Sets the crystal load capacitance, in pF."""
        picofarads = _frequency(picofarads, "picofarads")
        _hx.hxCPLL22150_SetCrystalLoad(self.native, picofarads)
        self.write_only["crystal_load"] = picofarads

    @property
    def vco_p(self) -> int:
        """The VCO's multiplier P (set it with ``set_vco``)."""
        return int(_hx.hxCPLL22150_GetVCOP(self.native))

    @property
    def vco_q(self) -> int:
        """The VCO's divider Q (set it with ``set_vco``)."""
        return int(_hx.hxCPLL22150_GetVCOQ(self.native))

    @property
    def vco_frequency(self) -> float:
        """The VCO's frequency (reference x P / Q) in MHz."""
        return float(_hx.hxCPLL22150_GetVCOFrequency(self.native))

    def set_vco(self, p: SupportsIndex, q: SupportsIndex) -> None:
        """Sets the VCO's multiplier P and divider Q; ValueError when the chip refuses them."""
        p, q = index(p, "p", "set_vco"), index(q, "q", "set_vco")
        _apply("VCO parameters", (p, q), _hx.hxCPLL22150_SetVCOParameters, self.native, p, q)

    def __repr__(self) -> str:
        return "<hx.Clock22150 reference %.6g MHz, VCO %.6g MHz>" % (self.reference, self.vco_frequency)


# --- 22393 ---------------------------------------------------------------------------------------

class Pll22393(_Part):
    """One of the three PLLs of a 22393 (``Clock22393.plls``), changed by ``set``."""

    __slots__ = ("_write_only",)

    def __init__(self, pll: Any, number: int, write_only: Optional[Dict[str, Any]] = None) -> None:
        """PLL ``number`` of ``pll``; a loop filter set is kept in ``write_only`` (its configuration's)."""
        super().__init__(pll, number)
        self._write_only = {} if write_only is None else write_only

    @property
    def p(self) -> int:
        """The multiplier P."""
        return int(_hx.hxCPLL22393_GetPLLP(self._pll, self._number))

    @property
    def q(self) -> int:
        """The divider Q."""
        return int(_hx.hxCPLL22393_GetPLLQ(self._pll, self._number))

    @property
    def enabled(self) -> bool:
        """True when the PLL runs."""
        return bool(_hx.hxCPLL22393_IsPLLEnabled(self._pll, self._number))

    @property
    def frequency(self) -> float:
        """The PLL's frequency (reference x P / Q) in MHz."""
        return float(_hx.hxCPLL22393_GetPLLFrequency(self._pll, self._number))

    def set(self, p: SupportsIndex, q: SupportsIndex, enabled: bool = True) -> None:
        """Sets the multiplier P and divider Q and turns the PLL on or off; ValueError when refused."""
        p, q = index(p, "p", "set"), index(q, "q", "set")
        _apply("PLL %d parameters" % self._number, (p, q), _hx.hxCPLL22393_SetPLLParameters,
               self._pll, self._number, p, q, bool(enabled))

    def set_loop_filter(self, value: SupportsIndex) -> None:
        """Sets the PLL's loop filter; ValueError when refused."""
        value = index(value, "value", "set_loop_filter")
        _apply("PLL %d loop filter" % self._number, value, _hx.hxCPLL22393_SetPLLLF, self._pll, self._number, value)
        self._write_only.setdefault("loop_filters", {})[self._number] = value

    def __repr__(self) -> str:
        return "<PLL %d: P=%d Q=%d, %s, %.6g MHz>" % (self._number, self.p, self.q, "on" if self.enabled else "off",
                                                     self.frequency)


class Clock22393(_Configuration):
    """A configuration of the 22393 clock synthesiser: three PLLs and six outputs.

    ``Clock22393()`` is a new configuration; ``Board.read_clock`` gives a board's. Beside the
    reference:

    - ``plls``: the three PLLs, each with ``p``, ``q``, ``enabled`` and ``frequency`` (MHz) to
      read, ``set(p, q, enabled=True)`` and ``set_loop_filter(value)`` to change;
    - ``outputs``: the six outputs, each with ``source`` (``hx.ClockSource22393``), ``divider``
      and ``enabled`` to read and set, and ``frequency`` (MHz) to read.

    A setting the chip refuses raises ValueError and changes nothing.
    """

    PLLS = 3
    """The number of PLLs."""
    OUTPUTS = 6
    """The number of outputs."""

    native: hxCPLL22393
    """The configuration in the library (a compatibility object)."""
    plls: Tuple[Pll22393, ...]
    """The three PLLs, numbers 0 to 2."""
    outputs: Tuple[ClockOutput22393, ...]
    """The six outputs, numbers 0 to 5."""

    def __init__(self, native: Optional[hxCPLL22393] = None) -> None:
        """A new configuration, or one around an ``hx.hxCPLL22393`` object."""
        super().__init__()
        self.native = native if native is not None else hxCPLL22393()
        self.plls = tuple(Pll22393(self.native, n, self.write_only) for n in range(self.PLLS))
        self.outputs = tuple(ClockOutput22393(self.native, n, _OUTPUTS_22393) for n in range(self.OUTPUTS))

    @property
    def reference(self) -> float:
        """The reference frequency in MHz; setting one the chip refuses raises ValueError."""
        return float(_hx.hxCPLL22393_GetReference(self.native))

    @reference.setter
    def reference(self, frequency: float) -> None:
        frequency = _frequency(frequency, "reference")
        _hx.hxCPLL22393_SetReference(self.native, frequency)
        if self.reference != frequency:
            raise _refused("reference frequency", frequency)

    def set_crystal_load(self, picofarads: float) -> None:
        """Sets the crystal load capacitance, in pF; ValueError when refused."""
        picofarads = _frequency(picofarads, "picofarads")
        if not _hx.hxCPLL22393_SetCrystalLoad(self.native, picofarads):
            raise _refused("crystal load", picofarads)
        self.write_only["crystal_load"] = picofarads

    def __repr__(self) -> str:
        return "<hx.Clock22393 reference %.6g MHz, PLLs %s MHz>" % (
            self.reference, "/".join("%.6g" % p.frequency for p in self.plls))


# A configuration of either chip, as Board.read_clock gives it
Clock = Union[Clock22150, Clock22393]

for _cls in (Clock22150, Clock22393, ClockOutput, ClockOutput22393, Divider22150, Pll22393):
    _cls.__module__ = "hx"
del _cls
