"""The library's constant groups as enumerations: status codes, board models, interfaces, ...

Every member is the library constant of the same value (``Status.DeviceNotOpen ==
hxCDrovel_DeviceNotOpen == -8``); its name is the constant's name without the group's prefix.
A value the library returns that no member names still converts (``BoardModel(99)``), so that an
unknown board or a status of a newer library never fails a program.
"""

import enum

__all__ = ["Status", "BoardModel", "Product", "Interface", "UsbSpeed", "FpgaVendor", "SensorType",
           "ConfigurationMethod", "ClockSource22150", "DividerSource22150", "ClockSource22393", "Realm"]


class _IntEnum(enum.IntEnum):
    @classmethod
    def _missing_(cls, value):  # type: ignore[no-untyped-def]
        if not isinstance(value, int):
            return None
        # an unnamed value of the group, made on demand and named by its number
        member = int.__new__(cls, value)
        member._name_ = str(int(value))
        member._value_ = int(value)
        return member

    def __str__(self) -> str:
        return self._name_


class Status(_IntEnum):
    """A status code of the device library: ``NoError`` (0) is success, the negative codes are failures."""

    NoError = 0
    Failed = -1
    Timeout = -2
    DoneNotHigh = -3
    TransferError = -4
    CommunicationError = -5
    InvalidBitstream = -6
    FileError = -7
    DeviceNotOpen = -8
    InvalidEndpoint = -9
    InvalidBlockSize = -10
    I2CRestrictedAddress = -11
    I2CBitError = -12
    I2CNack = -13
    I2CUnknownStatus = -14
    UnsupportedFeature = -15
    FIFOUnderflow = -16
    FIFOOverflow = -17
    DataAlignmentError = -18
    InvalidResetProfile = -19
    InvalidParameter = -20


class BoardModel(_IntEnum):
    """A board model number (``hx.Board.model``); ``Unknown`` for a board the library does not name."""

    Unknown = 0
    AL10 = 1
    AL25 = 2
    AL50 = 3
    AL50rev2 = 4
    AL100 = 5
    BR15 = 6
    BR35 = 7
    BR35rev2 = 8
    BR75 = 9
    BR150 = 10
    CD40 = 11
    CD80 = 12
    CD80rev2 = 13
    CD160 = 14
    CD160rev2 = 15
    CD325 = 16
    DN20 = 17
    DN45 = 18
    DN90 = 19
    DN90rev3 = 20
    EM12 = 21
    EM30 = 22
    EM30rev2 = 23
    EM60 = 24
    EM120 = 25
    FJ50 = 26
    FJ100 = 27
    FJ200 = 28
    FJ200rev2 = 29
    GL25 = 30
    GL70 = 31
    GL70rev2 = 32
    GL140 = 33
    HT8 = 34
    HT16 = 35
    HT32 = 36
    HT32rev2 = 37
    HT64 = 38
    IR40 = 39
    IR85 = 40
    IR85rev2 = 41
    JN30 = 42
    JN60 = 43
    JN120 = 44
    JN240 = 45
    KS15 = 46
    KS45 = 47
    KS45rev2 = 48
    KS90 = 49
    LM10 = 50
    LM20 = 51
    LM40 = 52
    LM80 = 53
    LM80rev2 = 54
    MR100 = 55
    MR200 = 56
    MR200rev2 = 57
    MR400 = 58


class Product(_IntEnum):
    """A product identifier of the device information and custom-device records."""

    UNKNOWN = 0
    AL10 = 1
    AL25 = 2
    AL50 = 3
    AL50_REV2 = 4
    AL100 = 5
    BR15 = 6
    BR35 = 7
    BR35_REV2 = 8
    BR75 = 9
    BR150 = 10
    CD40 = 11
    CD80 = 12
    CD80_REV2 = 13
    CD160 = 14
    CD160_REV2 = 15
    CD325 = 16
    DN20 = 17
    DN45 = 18
    DN90 = 19
    DN90_REV3 = 20
    EM12 = 21
    EM30 = 22
    EM30_REV2 = 23
    EM60 = 24
    EM120 = 25
    FJ50 = 26
    FJ100 = 27
    FJ200 = 28
    FJ200_REV2 = 29
    GL25 = 30
    GL70 = 31
    GL70_REV2 = 32
    GL140 = 33
    HT8 = 34
    HT16 = 35
    HT32 = 36
    HT32_REV2 = 37
    HT64 = 38
    IR40 = 39
    IR85 = 40
    IR85_REV2 = 41
    JN30 = 42
    JN60 = 43
    JN120 = 44
    JN240 = 45
    KS15 = 46
    KS45 = 47
    KS45_REV2 = 48
    KS90 = 49
    LM10 = 50
    LM20 = 51
    LM40 = 52
    LM80 = 53
    LM80_REV2 = 54
    MR100 = 55
    MR200 = 56
    MR200_REV2 = 57
    MR400 = 58
    OEM_START = 11000


class Interface(_IntEnum):
    """How a board is attached to the computer."""

    UNKNOWN = 0
    USB2 = 1
    PCIE = 2
    USB3 = 3


class UsbSpeed(_IntEnum):
    """The speed of a board's USB connection."""

    UNKNOWN = 0
    FULL = 1
    HIGH = 2
    SUPER = 3


class FpgaVendor(_IntEnum):
    """The maker of a board's FPGA."""

    UNKNOWN = 0
    XILINX = 1
    INTEL = 2


class SensorType(_IntEnum):
    """What a sensor measures (``hx.Sensor.type``)."""

    INVALID = 0
    BOOL = 1
    INTEGER = 2
    FLOAT = 3
    VOLTAGE = 4
    CURRENT = 5
    TEMPERATURE = 6
    FAN_RPM = 7


class ConfigurationMethod(_IntEnum):
    """How a board configures its FPGA; reset profiles are kept per method."""

    NVRAM = 0
    JTAG = 1


class ClockSource22150(_IntEnum):
    """The clock source of an output of the 22150 clock synthesiser."""

    Ref = 0
    Div1ByN = 1
    Div1By2 = 2
    Div1By3 = 3
    Div2ByN = 4
    Div2By2 = 5
    Div2By4 = 6


class DividerSource22150(_IntEnum):
    """The source of a divider of the 22150 clock synthesiser."""

    Ref = 0
    VCO = 1


class ClockSource22393(_IntEnum):
    """The clock source of an output of the 22393 clock synthesiser."""

    Ref = 0
    PLL0_0 = 2
    PLL0_180 = 3
    PLL1_0 = 4
    PLL1_180 = 5
    PLL2_0 = 6
    PLL2_180 = 7


class Realm(str, enum.Enum):
    """A realm of boards for ``hx.boards`` and ``hx.watch`` (any str naming one works as well)."""

    LOCAL = "local"
    TEST = "test"

    def __str__(self) -> str:
        return str.__str__(self)


for _cls in (Status, BoardModel, Product, Interface, UsbSpeed, FpgaVendor, SensorType, ConfigurationMethod,
             ClockSource22150, DividerSource22150, ClockSource22393, Realm):
    _cls.__module__ = "hx"
del _cls
