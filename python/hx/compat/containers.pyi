"""Typing of the sequence containers and their iterators (in ``_typing.pyi``)."""

from ._typing import (hxStrings as hxStrings, hxCScriptValues as hxCScriptValues, hxDeviceSensors as hxDeviceSensors,
    hxTRegisterEntries as hxTRegisterEntries, SwigPyIterator as SwigPyIterator)

__all__ = ["hxStrings", "hxCScriptValues", "hxDeviceSensors", "hxTRegisterEntries", "SwigPyIterator"]
