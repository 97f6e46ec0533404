"""A board's settings as a mapping, and its sensor readings as plain values."""

from dataclasses import dataclass
from typing import Any, Iterator, MutableMapping, Tuple, Union

import _hx

from ..compat import hxCDeviceSettings
from .args import UINT32, index, status_of, text
from .enums import SensorType
from .errors import failure

__all__ = ["Settings", "Sensor", "SettingValue"]

# A setting holds a str or an unsigned 32-bit int.
SettingValue = Union[str, int]


class Settings(MutableMapping[str, SettingValue]):
    """The named settings of a board: ``settings["gain"] = 3``, ``settings["name"] = "left"``.

    ``Board.settings`` gives one, loaded with what the board has stored. Values are str (at most
    255 bytes of UTF-8 on the simulated boards) or ints from 0 to 4294967295; reading or deleting
    a missing key raises KeyError. It is a ``collections.abc.MutableMapping``: ``len``, ``in``,
    ``items()``, ``get``, ``update`` and ``pop`` work, and iteration gives the keys in the
    library's order (byte order on the simulated boards).
    Changes stay in this object until ``save()`` stores them into the board.
    """

    def __init__(self, device: Any) -> None:
        """The settings of the board of ``device``, a wrapped device object (``Board.settings`` makes them)."""
        self._settings = hxCDeviceSettings()
        status = _hx.hxCDrovel_GetDeviceSettings(device, self._settings)
        if status != 0:
            raise failure("GetDeviceSettings", status, device)

    def __getitem__(self, key: str) -> SettingValue:
        """The value of ``key``; KeyError when there is none."""
        key = text(key, "key", "Settings[]")
        try:
            return str(_hx.hxCDeviceSettings_GetString(self._settings, key))
        except RuntimeError as error:
            if status_of(error) is None:
                raise
        try:
            return int(_hx.hxCDeviceSettings_GetInt(self._settings, key))
        except RuntimeError as error:
            if status_of(error) is None:
                raise
            raise KeyError(key) from None

    def __setitem__(self, key: str, value: SettingValue) -> None:
        """Sets ``key`` to a str or an int from 0 to 4294967295 (until ``save()``, here only)."""
        key = text(key, "key", "Settings[]")
        try:
            if isinstance(value, str):
                _hx.hxCDeviceSettings_SetString(self._settings, key, text(value, "value", "Settings[]"))
            else:
                number = index(value, "value", "Settings[]")
                if not UINT32[0] <= number <= UINT32[1]:
                    raise ValueError("Settings[%r]: an int setting is from 0 to 4294967295, not %d" % (key, number))
                _hx.hxCDeviceSettings_SetInt(self._settings, key, number)
        except TypeError:
            raise TypeError("Settings[%r]: a setting is a str or an int, not %s" % (key, type(value).__name__)) from None
        except RuntimeError as error:
            code = status_of(error)
            if code is None:
                raise
            raise failure("SetString" if isinstance(value, str) else "SetInt", code,
                          message="setting %r refused (a text setting holds at most 255 bytes)" % key) from None

    def __delitem__(self, key: str) -> None:
        """Removes ``key``; KeyError when there is none."""
        key = text(key, "key", "Settings[]")
        try:
            _hx.hxCDeviceSettings_Delete(self._settings, key)
        except RuntimeError as error:
            if status_of(error) is None:
                raise
            raise KeyError(key) from None

    def __iter__(self) -> Iterator[str]:
        """The keys, in the library's order."""
        return iter(self._names())

    def __len__(self) -> int:
        """The number of settings."""
        return len(self._names())

    def _names(self) -> Tuple[str, ...]:
        try:
            return tuple(_hx.hxCDeviceSettings_List(self._settings))
        except RuntimeError as error:
            code = status_of(error)
            if code is None:
                raise
            raise failure("List", code) from None

    def save(self) -> None:
        """Stores the settings into the board (later readers of the board see them)."""
        try:
            _hx.hxCDeviceSettings_Save(self._settings)
        except RuntimeError as error:
            code = status_of(error)
            if code is None:
                raise
            raise failure("Save", code) from None

    def __repr__(self) -> str:
        return "hx.Settings(%r)" % dict(self.items())


@dataclass(frozen=True)
class Sensor:
    """One reading of a board's sensor: ``value`` between ``min`` and ``max`` in steps of ``step``."""

    id: int
    """The sensor's number on the board."""
    type: SensorType
    """What it measures (``hx.SensorType``: voltage, current, temperature, fan speed)."""
    name: str
    """Its short name, the key of ``Board.sensors()`` ("FPGA")."""
    description: str
    """What it is, in words."""
    min: float
    """The lowest value it reads, in its unit (volts, amperes, degrees Celsius, revolutions a minute)."""
    max: float
    """The highest value it reads."""
    step: float
    """The resolution of its readings."""
    value: float
    """The reading, from ``min`` to ``max``."""

    @classmethod
    def _from_record(cls, record: Any) -> "Sensor":
        return cls(record.id, SensorType(record.type), record.name, record.description, record.min, record.max,
                   record.step, record.value)


for _cls in (Settings, Sensor):
    _cls.__module__ = "hx"
del _cls
