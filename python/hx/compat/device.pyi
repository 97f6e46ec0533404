"""Typing of the device object and the clock-synthesiser configurations (in ``_typing.pyi``)."""

from ._typing import (hxCDrovel as hxCDrovel, Drovel as Drovel, hxCPLL22150 as hxCPLL22150, hxCPLL22393 as hxCPLL22393,
    PLL22150 as PLL22150, PLL22393 as PLL22393)

__all__ = ["hxCDrovel", "Drovel", "hxCPLL22150", "hxCPLL22393", "PLL22150", "PLL22393"]
