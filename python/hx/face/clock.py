"""The clock synthesisers as objects with properties.

    clock = board.read_clock()              # the chip the board carries, as it runs now
    clock.outputs[0].divider = 4            # a setting the chip refuses raises ValueError
    clock.outputs[0].enabled = True
    print(clock.outputs[0].frequency)       # MHz, computed by the library
    board.write_clock(clock)                # programs the chip

A configuration lives in the library (an ``hxCPLL22150``/``hxCPLL22393`` underneath, ``.native``)
and is moved to and from a board by ``Board.read_clock``/``Board.write_clock``, the chip itself
or its EEPROM copy. Every setter checks what the library stored: a value it refused raises
ValueError and changes nothing.
"""

from typing import Any, Callable, Optional, Union

import _hx

from ._args import SupportsIndex, index
from ._device import hxCPLL22150, hxCPLL22393
from ._enums import ClockSource22150, ClockSource22393, DividerSource22150

__all__ = ["Clock22150", "Clock22393", "Clock"]


def _refused(what: str, value: object) -> ValueError:
    return ValueError("the clock synthesiser refused %s %r" % (what, value))


def _apply(what: str, value: object, setter: Callable[..., Any], *args: Any) -> None:
    """Calls a setter that answers whether the chip took the setting; ValueError when it did not
    (a value outside the library's int range is refused the same way)."""
    try:
        accepted = setter(*args)
    except OverflowError:
        accepted = False
    if not accepted:
        raise _refused(what, value)


def _frequency(value: object, what: str) -> float:
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError("%s must be a number of MHz, not %s" % (what, type(value).__name__))
    return float(value)


# --- 22150 ---------------------------------------------------------------------------------------

class _Divider22150:
    """One of the two dividers of a 22150: its source and divider."""

    __slots__ = ("_pll", "_number")

    def __init__(self, pll: hxCPLL22150, number: int) -> None:
        self._pll, self._number = pll, number

    @property
    def source(self) -> DividerSource22150:
        get = _hx.hxCPLL22150_GetDiv1Source if self._number == 1 else _hx.hxCPLL22150_GetDiv2Source
        return DividerSource22150(get(self._pll))

    @property
    def divider(self) -> int:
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


class _Output22150:
    """One output of a 22150: its source, whether it is on, and its frequency."""

    __slots__ = ("_pll", "_number")

    def __init__(self, pll: hxCPLL22150, number: int) -> None:
        self._pll, self._number = pll, number

    @property
    def source(self) -> ClockSource22150:
        return ClockSource22150(_hx.hxCPLL22150_GetOutputSource(self._pll, self._number))

    @source.setter
    def source(self, value: SupportsIndex) -> None:
        value = index(value, "source", "source")
        try:
            _hx.hxCPLL22150_SetOutputSource(self._pll, self._number, value)
        except OverflowError:
            raise _refused("output source", value) from None
        if self.source != value:
            raise _refused("output source", value)

    @property
    def enabled(self) -> bool:
        return bool(_hx.hxCPLL22150_IsOutputEnabled(self._pll, self._number))

    @enabled.setter
    def enabled(self, value: bool) -> None:
        _hx.hxCPLL22150_SetOutputEnable(self._pll, self._number, bool(value))

    @property
    def frequency(self) -> float:
        """The output's frequency in MHz."""
        return float(_hx.hxCPLL22150_GetOutputFrequency(self._pll, self._number))

    def __repr__(self) -> str:
        return "<output %d: %s, %s, %.6g MHz>" % (self._number, self.source.name, "on" if self.enabled else "off",
                                                self.frequency)


class Clock22150:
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

    def __init__(self, native: Optional[hxCPLL22150] = None) -> None:
        self.native = native if native is not None else hxCPLL22150()
        self.dividers = (_Divider22150(self.native, 1), _Divider22150(self.native, 2))
        self.outputs = tuple(_Output22150(self.native, n) for n in range(self.OUTPUTS))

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

    def set_crystal_load(self, picofarads: float) -> None:
        """Sets the crystal load capacitance, in pF."""
        _hx.hxCPLL22150_SetCrystalLoad(self.native, _frequency(picofarads, "picofarads"))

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

class _Pll22393:
    """One of the three PLLs of a 22393."""

    __slots__ = ("_pll", "_number")

    def __init__(self, pll: hxCPLL22393, number: int) -> None:
        self._pll, self._number = pll, number

    @property
    def p(self) -> int:
        return int(_hx.hxCPLL22393_GetPLLP(self._pll, self._number))

    @property
    def q(self) -> int:
        return int(_hx.hxCPLL22393_GetPLLQ(self._pll, self._number))

    @property
    def enabled(self) -> bool:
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

    def __repr__(self) -> str:
        return "<PLL %d: P=%d Q=%d, %s, %.6g MHz>" % (self._number, self.p, self.q, "on" if self.enabled else "off",
                                                     self.frequency)


class _Output22393:
    """One output of a 22393: its source, divider, whether it is on, and its frequency."""

    __slots__ = ("_pll", "_number")

    def __init__(self, pll: hxCPLL22393, number: int) -> None:
        self._pll, self._number = pll, number

    @property
    def source(self) -> ClockSource22393:
        return ClockSource22393(_hx.hxCPLL22393_GetOutputSource(self._pll, self._number))

    @source.setter
    def source(self, value: SupportsIndex) -> None:
        value = index(value, "source", "source")
        _apply("output source", value, _hx.hxCPLL22393_SetOutputSource, self._pll, self._number, value)

    @property
    def divider(self) -> int:
        return int(_hx.hxCPLL22393_GetOutputDivider(self._pll, self._number))

    @divider.setter
    def divider(self, value: SupportsIndex) -> None:
        value = index(value, "divider", "divider")
        _apply("output divider", value, _hx.hxCPLL22393_SetOutputDivider, self._pll, self._number, value)

    @property
    def enabled(self) -> bool:
        return bool(_hx.hxCPLL22393_IsOutputEnabled(self._pll, self._number))

    @enabled.setter
    def enabled(self, value: bool) -> None:
        _hx.hxCPLL22393_SetOutputEnable(self._pll, self._number, bool(value))

    @property
    def frequency(self) -> float:
        """The output's frequency in MHz."""
        return float(_hx.hxCPLL22393_GetOutputFrequency(self._pll, self._number))

    def __repr__(self) -> str:
        return "<output %d: %s / %d, %s, %.6g MHz>" % (self._number, self.source.name, self.divider,
                                                     "on" if self.enabled else "off", self.frequency)


class Clock22393:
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
    OUTPUTS = 6

    def __init__(self, native: Optional[hxCPLL22393] = None) -> None:
        self.native = native if native is not None else hxCPLL22393()
        self.plls = tuple(_Pll22393(self.native, n) for n in range(self.PLLS))
        self.outputs = tuple(_Output22393(self.native, n) for n in range(self.OUTPUTS))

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
        if not _hx.hxCPLL22393_SetCrystalLoad(self.native, _frequency(picofarads, "picofarads")):
            raise _refused("crystal load", picofarads)

    def __repr__(self) -> str:
        return "<hx.Clock22393 reference %.6g MHz, PLLs %s MHz>" % (
            self.reference, "/".join("%.6g" % p.frequency for p in self.plls))


Clock = Union[Clock22150, Clock22393]

for _cls in (Clock22150, Clock22393):
    _cls.__module__ = "hx"
del _cls
