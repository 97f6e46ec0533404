"""Typing of the library's constants and module-level functions (made from _hx at import)."""
from typing import List, Tuple
from typing_extensions import Final
from _hx import (
    GetAPIVersionMajor as GetAPIVersionMajor,
    GetAPIVersionMinor as GetAPIVersionMinor,
    GetAPIVersionMicro as GetAPIVersionMicro,
    GetAPIVersionString as GetAPIVersionString,
    CheckAPIVersion as CheckAPIVersion,
    hxCDrovel_GetErrorString as hxCDrovel_GetErrorString,
    hxCDrovel_GetBoardModelString as hxCDrovel_GetBoardModelString,
    hxCDrovel_FindUSBDeviceModel as hxCDrovel_FindUSBDeviceModel,
    hxCDrovel_AddCustomDevice as hxCDrovel_AddCustomDevice,
    hxCDrovel_RemoveCustomDevice as hxCDrovel_RemoveCustomDevice,
    hxCDrovel_GetAPIVersionMajor as hxCDrovel_GetAPIVersionMajor,
    hxCDrovel_GetAPIVersionMinor as hxCDrovel_GetAPIVersionMinor,
    hxCDrovel_GetAPIVersionMicro as hxCDrovel_GetAPIVersionMicro,
    hxCDrovel_GetAPIVersionString as hxCDrovel_GetAPIVersionString,
    hxCDrovel_CheckAPIVersion as hxCDrovel_CheckAPIVersion,
)

FUNCTIONS: Tuple[str, ...]
CONSTANTS: List[str]
__all__ = [
    'GetAPIVersionMajor',
    'GetAPIVersionMinor',
    'GetAPIVersionMicro',
    'GetAPIVersionString',
    'CheckAPIVersion',
    'hxCDrovel_GetErrorString',
    'hxCDrovel_GetBoardModelString',
    'hxCDrovel_FindUSBDeviceModel',
    'hxCDrovel_AddCustomDevice',
    'hxCDrovel_RemoveCustomDevice',
    'hxCDrovel_GetAPIVersionMajor',
    'hxCDrovel_GetAPIVersionMinor',
    'hxCDrovel_GetAPIVersionMicro',
    'hxCDrovel_GetAPIVersionString',
    'hxCDrovel_CheckAPIVersion',
    'HX_FPGACONFIGURATIONMETHOD_JTAG',
    'HX_FPGACONFIGURATIONMETHOD_NVRAM',
    'HX_INTERFACE_PCIE',
    'HX_INTERFACE_UNKNOWN',
    'HX_INTERFACE_USB2',
    'HX_INTERFACE_USB3',
    'HX_MAX_BOARD_MODEL_STRING_LENGTH',
    'HX_MAX_DEVICEID_LENGTH',
    'HX_MAX_DEVICE_SENSOR_DESCRIPTION_LENGTH',
    'HX_MAX_DEVICE_SENSOR_NAME_LENGTH',
    'HX_MAX_PRODUCT_NAME_LENGTH',
    'HX_MAX_SERIALNUMBER_LENGTH',
    'HX_PRODUCT_AL10',
    'HX_PRODUCT_AL100',
    'HX_PRODUCT_AL25',
    'HX_PRODUCT_AL50',
    'HX_PRODUCT_AL50_REV2',
    'HX_PRODUCT_BR15',
    'HX_PRODUCT_BR150',
    'HX_PRODUCT_BR35',
    'HX_PRODUCT_BR35_REV2',
    'HX_PRODUCT_BR75',
    'HX_PRODUCT_CD160',
    'HX_PRODUCT_CD160_REV2',
    'HX_PRODUCT_CD325',
    'HX_PRODUCT_CD40',
    'HX_PRODUCT_CD80',
    'HX_PRODUCT_CD80_REV2',
    'HX_PRODUCT_DN20',
    'HX_PRODUCT_DN45',
    'HX_PRODUCT_DN90',
    'HX_PRODUCT_DN90_REV3',
    'HX_PRODUCT_EM12',
    'HX_PRODUCT_EM120',
    'HX_PRODUCT_EM30',
    'HX_PRODUCT_EM30_REV2',
    'HX_PRODUCT_EM60',
    'HX_PRODUCT_FJ100',
    'HX_PRODUCT_FJ200',
    'HX_PRODUCT_FJ200_REV2',
    'HX_PRODUCT_FJ50',
    'HX_PRODUCT_GL140',
    'HX_PRODUCT_GL25',
    'HX_PRODUCT_GL70',
    'HX_PRODUCT_GL70_REV2',
    'HX_PRODUCT_HT16',
    'HX_PRODUCT_HT32',
    'HX_PRODUCT_HT32_REV2',
    'HX_PRODUCT_HT64',
    'HX_PRODUCT_HT8',
    'HX_PRODUCT_IR40',
    'HX_PRODUCT_IR85',
    'HX_PRODUCT_IR85_REV2',
    'HX_PRODUCT_JN120',
    'HX_PRODUCT_JN240',
    'HX_PRODUCT_JN30',
    'HX_PRODUCT_JN60',
    'HX_PRODUCT_KS15',
    'HX_PRODUCT_KS45',
    'HX_PRODUCT_KS45_REV2',
    'HX_PRODUCT_KS90',
    'HX_PRODUCT_LM10',
    'HX_PRODUCT_LM20',
    'HX_PRODUCT_LM40',
    'HX_PRODUCT_LM80',
    'HX_PRODUCT_LM80_REV2',
    'HX_PRODUCT_MR100',
    'HX_PRODUCT_MR200',
    'HX_PRODUCT_MR200_REV2',
    'HX_PRODUCT_MR400',
    'HX_PRODUCT_OEM_START',
    'HX_PRODUCT_UNKNOWN',
    'HX_USBSPEED_FULL',
    'HX_USBSPEED_HIGH',
    'HX_USBSPEED_SUPER',
    'HX_USBSPEED_UNKNOWN',
    'hxCDrovel_CommunicationError',
    'hxCDrovel_DataAlignmentError',
    'hxCDrovel_DeviceNotOpen',
    'hxCDrovel_DoneNotHigh',
    'hxCDrovel_FIFOOverflow',
    'hxCDrovel_FIFOUnderflow',
    'hxCDrovel_Failed',
    'hxCDrovel_FileError',
    'hxCDrovel_I2CBitError',
    'hxCDrovel_I2CNack',
    'hxCDrovel_I2CRestrictedAddress',
    'hxCDrovel_I2CUnknownStatus',
    'hxCDrovel_InvalidBitstream',
    'hxCDrovel_InvalidBlockSize',
    'hxCDrovel_InvalidEndpoint',
    'hxCDrovel_InvalidParameter',
    'hxCDrovel_InvalidResetProfile',
    'hxCDrovel_NoError',
    'hxCDrovel_Timeout',
    'hxCDrovel_TransferError',
    'hxCDrovel_UnsupportedFeature',
    'hxCDrovel_brdHxAL10',
    'hxCDrovel_brdHxAL100',
    'hxCDrovel_brdHxAL25',
    'hxCDrovel_brdHxAL50',
    'hxCDrovel_brdHxAL50rev2',
    'hxCDrovel_brdHxBR15',
    'hxCDrovel_brdHxBR150',
    'hxCDrovel_brdHxBR35',
    'hxCDrovel_brdHxBR35rev2',
    'hxCDrovel_brdHxBR75',
    'hxCDrovel_brdHxCD160',
    'hxCDrovel_brdHxCD160rev2',
    'hxCDrovel_brdHxCD325',
    'hxCDrovel_brdHxCD40',
    'hxCDrovel_brdHxCD80',
    'hxCDrovel_brdHxCD80rev2',
    'hxCDrovel_brdHxDN20',
    'hxCDrovel_brdHxDN45',
    'hxCDrovel_brdHxDN90',
    'hxCDrovel_brdHxDN90rev3',
    'hxCDrovel_brdHxEM12',
    'hxCDrovel_brdHxEM120',
    'hxCDrovel_brdHxEM30',
    'hxCDrovel_brdHxEM30rev2',
    'hxCDrovel_brdHxEM60',
    'hxCDrovel_brdHxFJ100',
    'hxCDrovel_brdHxFJ200',
    'hxCDrovel_brdHxFJ200rev2',
    'hxCDrovel_brdHxFJ50',
    'hxCDrovel_brdHxGL140',
    'hxCDrovel_brdHxGL25',
    'hxCDrovel_brdHxGL70',
    'hxCDrovel_brdHxGL70rev2',
    'hxCDrovel_brdHxHT16',
    'hxCDrovel_brdHxHT32',
    'hxCDrovel_brdHxHT32rev2',
    'hxCDrovel_brdHxHT64',
    'hxCDrovel_brdHxHT8',
    'hxCDrovel_brdHxIR40',
    'hxCDrovel_brdHxIR85',
    'hxCDrovel_brdHxIR85rev2',
    'hxCDrovel_brdHxJN120',
    'hxCDrovel_brdHxJN240',
    'hxCDrovel_brdHxJN30',
    'hxCDrovel_brdHxJN60',
    'hxCDrovel_brdHxKS15',
    'hxCDrovel_brdHxKS45',
    'hxCDrovel_brdHxKS45rev2',
    'hxCDrovel_brdHxKS90',
    'hxCDrovel_brdHxLM10',
    'hxCDrovel_brdHxLM20',
    'hxCDrovel_brdHxLM40',
    'hxCDrovel_brdHxLM80',
    'hxCDrovel_brdHxLM80rev2',
    'hxCDrovel_brdHxMR100',
    'hxCDrovel_brdHxMR200',
    'hxCDrovel_brdHxMR200rev2',
    'hxCDrovel_brdHxMR400',
    'hxCDrovel_brdUnknown',
    'hxCPLL22150_ClkSrc_Div1By2',
    'hxCPLL22150_ClkSrc_Div1By3',
    'hxCPLL22150_ClkSrc_Div1ByN',
    'hxCPLL22150_ClkSrc_Div2By2',
    'hxCPLL22150_ClkSrc_Div2By4',
    'hxCPLL22150_ClkSrc_Div2ByN',
    'hxCPLL22150_ClkSrc_Ref',
    'hxCPLL22150_DivSrc_Ref',
    'hxCPLL22150_DivSrc_VCO',
    'hxCPLL22393_ClkSrc_PLL0_0',
    'hxCPLL22393_ClkSrc_PLL0_180',
    'hxCPLL22393_ClkSrc_PLL1_0',
    'hxCPLL22393_ClkSrc_PLL1_180',
    'hxCPLL22393_ClkSrc_PLL2_0',
    'hxCPLL22393_ClkSrc_PLL2_180',
    'hxCPLL22393_ClkSrc_Ref',
    'hxDEVICEINTERFACE_PCIE',
    'hxDEVICEINTERFACE_UNKNOWN',
    'hxDEVICEINTERFACE_USB2',
    'hxDEVICEINTERFACE_USB3',
    'hxDEVICESENSOR_BOOL',
    'hxDEVICESENSOR_CURRENT',
    'hxDEVICESENSOR_FAN_RPM',
    'hxDEVICESENSOR_FLOAT',
    'hxDEVICESENSOR_INTEGER',
    'hxDEVICESENSOR_INVALID',
    'hxDEVICESENSOR_TEMPERATURE',
    'hxDEVICESENSOR_VOLTAGE',
    'hxFPGACONFIGURATIONMETHOD_JTAG',
    'hxFPGACONFIGURATIONMETHOD_NVRAM',
    'hxFPGARESETPROFILE_MAGIC',
    'hxFPGAVENDOR_INTEL',
    'hxFPGAVENDOR_UNKNOWN',
    'hxFPGAVENDOR_XILINX',
    'hxPRODUCT_AL10',
    'hxPRODUCT_AL100',
    'hxPRODUCT_AL25',
    'hxPRODUCT_AL50',
    'hxPRODUCT_AL50_REV2',
    'hxPRODUCT_BR15',
    'hxPRODUCT_BR150',
    'hxPRODUCT_BR35',
    'hxPRODUCT_BR35_REV2',
    'hxPRODUCT_BR75',
    'hxPRODUCT_CD160',
    'hxPRODUCT_CD160_REV2',
    'hxPRODUCT_CD325',
    'hxPRODUCT_CD40',
    'hxPRODUCT_CD80',
    'hxPRODUCT_CD80_REV2',
    'hxPRODUCT_DN20',
    'hxPRODUCT_DN45',
    'hxPRODUCT_DN90',
    'hxPRODUCT_DN90_REV3',
    'hxPRODUCT_EM12',
    'hxPRODUCT_EM120',
    'hxPRODUCT_EM30',
    'hxPRODUCT_EM30_REV2',
    'hxPRODUCT_EM60',
    'hxPRODUCT_FJ100',
    'hxPRODUCT_FJ200',
    'hxPRODUCT_FJ200_REV2',
    'hxPRODUCT_FJ50',
    'hxPRODUCT_GL140',
    'hxPRODUCT_GL25',
    'hxPRODUCT_GL70',
    'hxPRODUCT_GL70_REV2',
    'hxPRODUCT_HT16',
    'hxPRODUCT_HT32',
    'hxPRODUCT_HT32_REV2',
    'hxPRODUCT_HT64',
    'hxPRODUCT_HT8',
    'hxPRODUCT_IR40',
    'hxPRODUCT_IR85',
    'hxPRODUCT_IR85_REV2',
    'hxPRODUCT_JN120',
    'hxPRODUCT_JN240',
    'hxPRODUCT_JN30',
    'hxPRODUCT_JN60',
    'hxPRODUCT_KS15',
    'hxPRODUCT_KS45',
    'hxPRODUCT_KS45_REV2',
    'hxPRODUCT_KS90',
    'hxPRODUCT_LM10',
    'hxPRODUCT_LM20',
    'hxPRODUCT_LM40',
    'hxPRODUCT_LM80',
    'hxPRODUCT_LM80_REV2',
    'hxPRODUCT_MR100',
    'hxPRODUCT_MR200',
    'hxPRODUCT_MR200_REV2',
    'hxPRODUCT_MR400',
    'hxPRODUCT_OEM_START',
    'hxPRODUCT_UNKNOWN',
    'hxREALM_LOCAL',
    'hxREALM_TEST',
    'hxUSBSPEED_FULL',
    'hxUSBSPEED_HIGH',
    'hxUSBSPEED_SUPER',
    'hxUSBSPEED_UNKNOWN',
]

HX_FPGACONFIGURATIONMETHOD_JTAG: Final = 1
HX_FPGACONFIGURATIONMETHOD_NVRAM: Final = 0
HX_INTERFACE_PCIE: Final = 2
HX_INTERFACE_UNKNOWN: Final = 0
HX_INTERFACE_USB2: Final = 1
HX_INTERFACE_USB3: Final = 3
HX_MAX_BOARD_MODEL_STRING_LENGTH: Final = 128
HX_MAX_DEVICEID_LENGTH: Final = 33
HX_MAX_DEVICE_SENSOR_DESCRIPTION_LENGTH: Final = 256
HX_MAX_DEVICE_SENSOR_NAME_LENGTH: Final = 64
HX_MAX_PRODUCT_NAME_LENGTH: Final = 128
HX_MAX_SERIALNUMBER_LENGTH: Final = 11
HX_PRODUCT_AL10: Final = 1
HX_PRODUCT_AL100: Final = 5
HX_PRODUCT_AL25: Final = 2
HX_PRODUCT_AL50: Final = 3
HX_PRODUCT_AL50_REV2: Final = 4
HX_PRODUCT_BR15: Final = 6
HX_PRODUCT_BR150: Final = 10
HX_PRODUCT_BR35: Final = 7
HX_PRODUCT_BR35_REV2: Final = 8
HX_PRODUCT_BR75: Final = 9
HX_PRODUCT_CD160: Final = 14
HX_PRODUCT_CD160_REV2: Final = 15
HX_PRODUCT_CD325: Final = 16
HX_PRODUCT_CD40: Final = 11
HX_PRODUCT_CD80: Final = 12
HX_PRODUCT_CD80_REV2: Final = 13
HX_PRODUCT_DN20: Final = 17
HX_PRODUCT_DN45: Final = 18
HX_PRODUCT_DN90: Final = 19
HX_PRODUCT_DN90_REV3: Final = 20
HX_PRODUCT_EM12: Final = 21
HX_PRODUCT_EM120: Final = 25
HX_PRODUCT_EM30: Final = 22
HX_PRODUCT_EM30_REV2: Final = 23
HX_PRODUCT_EM60: Final = 24
HX_PRODUCT_FJ100: Final = 27
HX_PRODUCT_FJ200: Final = 28
HX_PRODUCT_FJ200_REV2: Final = 29
HX_PRODUCT_FJ50: Final = 26
HX_PRODUCT_GL140: Final = 33
HX_PRODUCT_GL25: Final = 30
HX_PRODUCT_GL70: Final = 31
HX_PRODUCT_GL70_REV2: Final = 32
HX_PRODUCT_HT16: Final = 35
HX_PRODUCT_HT32: Final = 36
HX_PRODUCT_HT32_REV2: Final = 37
HX_PRODUCT_HT64: Final = 38
HX_PRODUCT_HT8: Final = 34
HX_PRODUCT_IR40: Final = 39
HX_PRODUCT_IR85: Final = 40
HX_PRODUCT_IR85_REV2: Final = 41
HX_PRODUCT_JN120: Final = 44
HX_PRODUCT_JN240: Final = 45
HX_PRODUCT_JN30: Final = 42
HX_PRODUCT_JN60: Final = 43
HX_PRODUCT_KS15: Final = 46
HX_PRODUCT_KS45: Final = 47
HX_PRODUCT_KS45_REV2: Final = 48
HX_PRODUCT_KS90: Final = 49
HX_PRODUCT_LM10: Final = 50
HX_PRODUCT_LM20: Final = 51
HX_PRODUCT_LM40: Final = 52
HX_PRODUCT_LM80: Final = 53
HX_PRODUCT_LM80_REV2: Final = 54
HX_PRODUCT_MR100: Final = 55
HX_PRODUCT_MR200: Final = 56
HX_PRODUCT_MR200_REV2: Final = 57
HX_PRODUCT_MR400: Final = 58
HX_PRODUCT_OEM_START: Final = 11000
HX_PRODUCT_UNKNOWN: Final = 0
HX_USBSPEED_FULL: Final = 1
HX_USBSPEED_HIGH: Final = 2
HX_USBSPEED_SUPER: Final = 3
HX_USBSPEED_UNKNOWN: Final = 0
hxCDrovel_CommunicationError: Final = -5
hxCDrovel_DataAlignmentError: Final = -18
hxCDrovel_DeviceNotOpen: Final = -8
hxCDrovel_DoneNotHigh: Final = -3
hxCDrovel_FIFOOverflow: Final = -17
hxCDrovel_FIFOUnderflow: Final = -16
hxCDrovel_Failed: Final = -1
hxCDrovel_FileError: Final = -7
hxCDrovel_I2CBitError: Final = -12
hxCDrovel_I2CNack: Final = -13
hxCDrovel_I2CRestrictedAddress: Final = -11
hxCDrovel_I2CUnknownStatus: Final = -14
hxCDrovel_InvalidBitstream: Final = -6
hxCDrovel_InvalidBlockSize: Final = -10
hxCDrovel_InvalidEndpoint: Final = -9
hxCDrovel_InvalidParameter: Final = -20
hxCDrovel_InvalidResetProfile: Final = -19
hxCDrovel_NoError: Final = 0
hxCDrovel_Timeout: Final = -2
hxCDrovel_TransferError: Final = -4
hxCDrovel_UnsupportedFeature: Final = -15
hxCDrovel_brdHxAL10: Final = 1
hxCDrovel_brdHxAL100: Final = 5
hxCDrovel_brdHxAL25: Final = 2
hxCDrovel_brdHxAL50: Final = 3
hxCDrovel_brdHxAL50rev2: Final = 4
hxCDrovel_brdHxBR15: Final = 6
hxCDrovel_brdHxBR150: Final = 10
hxCDrovel_brdHxBR35: Final = 7
hxCDrovel_brdHxBR35rev2: Final = 8
hxCDrovel_brdHxBR75: Final = 9
hxCDrovel_brdHxCD160: Final = 14
hxCDrovel_brdHxCD160rev2: Final = 15
hxCDrovel_brdHxCD325: Final = 16
hxCDrovel_brdHxCD40: Final = 11
hxCDrovel_brdHxCD80: Final = 12
hxCDrovel_brdHxCD80rev2: Final = 13
hxCDrovel_brdHxDN20: Final = 17
hxCDrovel_brdHxDN45: Final = 18
hxCDrovel_brdHxDN90: Final = 19
hxCDrovel_brdHxDN90rev3: Final = 20
hxCDrovel_brdHxEM12: Final = 21
hxCDrovel_brdHxEM120: Final = 25
hxCDrovel_brdHxEM30: Final = 22
hxCDrovel_brdHxEM30rev2: Final = 23
hxCDrovel_brdHxEM60: Final = 24
hxCDrovel_brdHxFJ100: Final = 27
hxCDrovel_brdHxFJ200: Final = 28
hxCDrovel_brdHxFJ200rev2: Final = 29
hxCDrovel_brdHxFJ50: Final = 26
hxCDrovel_brdHxGL140: Final = 33
hxCDrovel_brdHxGL25: Final = 30
hxCDrovel_brdHxGL70: Final = 31
hxCDrovel_brdHxGL70rev2: Final = 32
hxCDrovel_brdHxHT16: Final = 35
hxCDrovel_brdHxHT32: Final = 36
hxCDrovel_brdHxHT32rev2: Final = 37
hxCDrovel_brdHxHT64: Final = 38
hxCDrovel_brdHxHT8: Final = 34
hxCDrovel_brdHxIR40: Final = 39
hxCDrovel_brdHxIR85: Final = 40
hxCDrovel_brdHxIR85rev2: Final = 41
hxCDrovel_brdHxJN120: Final = 44
hxCDrovel_brdHxJN240: Final = 45
hxCDrovel_brdHxJN30: Final = 42
hxCDrovel_brdHxJN60: Final = 43
hxCDrovel_brdHxKS15: Final = 46
hxCDrovel_brdHxKS45: Final = 47
hxCDrovel_brdHxKS45rev2: Final = 48
hxCDrovel_brdHxKS90: Final = 49
hxCDrovel_brdHxLM10: Final = 50
hxCDrovel_brdHxLM20: Final = 51
hxCDrovel_brdHxLM40: Final = 52
hxCDrovel_brdHxLM80: Final = 53
hxCDrovel_brdHxLM80rev2: Final = 54
hxCDrovel_brdHxMR100: Final = 55
hxCDrovel_brdHxMR200: Final = 56
hxCDrovel_brdHxMR200rev2: Final = 57
hxCDrovel_brdHxMR400: Final = 58
hxCDrovel_brdUnknown: Final = 0
hxCPLL22150_ClkSrc_Div1By2: Final = 2
hxCPLL22150_ClkSrc_Div1By3: Final = 3
hxCPLL22150_ClkSrc_Div1ByN: Final = 1
hxCPLL22150_ClkSrc_Div2By2: Final = 5
hxCPLL22150_ClkSrc_Div2By4: Final = 6
hxCPLL22150_ClkSrc_Div2ByN: Final = 4
hxCPLL22150_ClkSrc_Ref: Final = 0
hxCPLL22150_DivSrc_Ref: Final = 0
hxCPLL22150_DivSrc_VCO: Final = 1
hxCPLL22393_ClkSrc_PLL0_0: Final = 2
hxCPLL22393_ClkSrc_PLL0_180: Final = 3
hxCPLL22393_ClkSrc_PLL1_0: Final = 4
hxCPLL22393_ClkSrc_PLL1_180: Final = 5
hxCPLL22393_ClkSrc_PLL2_0: Final = 6
hxCPLL22393_ClkSrc_PLL2_180: Final = 7
hxCPLL22393_ClkSrc_Ref: Final = 0
hxDEVICEINTERFACE_PCIE: Final = 2
hxDEVICEINTERFACE_UNKNOWN: Final = 0
hxDEVICEINTERFACE_USB2: Final = 1
hxDEVICEINTERFACE_USB3: Final = 3
hxDEVICESENSOR_BOOL: Final = 1
hxDEVICESENSOR_CURRENT: Final = 5
hxDEVICESENSOR_FAN_RPM: Final = 7
hxDEVICESENSOR_FLOAT: Final = 3
hxDEVICESENSOR_INTEGER: Final = 2
hxDEVICESENSOR_INVALID: Final = 0
hxDEVICESENSOR_TEMPERATURE: Final = 6
hxDEVICESENSOR_VOLTAGE: Final = 4
hxFPGACONFIGURATIONMETHOD_JTAG: Final = 1
hxFPGACONFIGURATIONMETHOD_NVRAM: Final = 0
hxFPGARESETPROFILE_MAGIC: Final = -1106674627
hxFPGAVENDOR_INTEL: Final = 2
hxFPGAVENDOR_UNKNOWN: Final = 0
hxFPGAVENDOR_XILINX: Final = 1
hxPRODUCT_AL10: Final = 1
hxPRODUCT_AL100: Final = 5
hxPRODUCT_AL25: Final = 2
hxPRODUCT_AL50: Final = 3
hxPRODUCT_AL50_REV2: Final = 4
hxPRODUCT_BR15: Final = 6
hxPRODUCT_BR150: Final = 10
hxPRODUCT_BR35: Final = 7
hxPRODUCT_BR35_REV2: Final = 8
hxPRODUCT_BR75: Final = 9
hxPRODUCT_CD160: Final = 14
hxPRODUCT_CD160_REV2: Final = 15
hxPRODUCT_CD325: Final = 16
hxPRODUCT_CD40: Final = 11
hxPRODUCT_CD80: Final = 12
hxPRODUCT_CD80_REV2: Final = 13
hxPRODUCT_DN20: Final = 17
hxPRODUCT_DN45: Final = 18
hxPRODUCT_DN90: Final = 19
hxPRODUCT_DN90_REV3: Final = 20
hxPRODUCT_EM12: Final = 21
hxPRODUCT_EM120: Final = 25
hxPRODUCT_EM30: Final = 22
hxPRODUCT_EM30_REV2: Final = 23
hxPRODUCT_EM60: Final = 24
hxPRODUCT_FJ100: Final = 27
hxPRODUCT_FJ200: Final = 28
hxPRODUCT_FJ200_REV2: Final = 29
hxPRODUCT_FJ50: Final = 26
hxPRODUCT_GL140: Final = 33
hxPRODUCT_GL25: Final = 30
hxPRODUCT_GL70: Final = 31
hxPRODUCT_GL70_REV2: Final = 32
hxPRODUCT_HT16: Final = 35
hxPRODUCT_HT32: Final = 36
hxPRODUCT_HT32_REV2: Final = 37
hxPRODUCT_HT64: Final = 38
hxPRODUCT_HT8: Final = 34
hxPRODUCT_IR40: Final = 39
hxPRODUCT_IR85: Final = 40
hxPRODUCT_IR85_REV2: Final = 41
hxPRODUCT_JN120: Final = 44
hxPRODUCT_JN240: Final = 45
hxPRODUCT_JN30: Final = 42
hxPRODUCT_JN60: Final = 43
hxPRODUCT_KS15: Final = 46
hxPRODUCT_KS45: Final = 47
hxPRODUCT_KS45_REV2: Final = 48
hxPRODUCT_KS90: Final = 49
hxPRODUCT_LM10: Final = 50
hxPRODUCT_LM20: Final = 51
hxPRODUCT_LM40: Final = 52
hxPRODUCT_LM80: Final = 53
hxPRODUCT_LM80_REV2: Final = 54
hxPRODUCT_MR100: Final = 55
hxPRODUCT_MR200: Final = 56
hxPRODUCT_MR200_REV2: Final = 57
hxPRODUCT_MR400: Final = 58
hxPRODUCT_OEM_START: Final = 11000
hxPRODUCT_UNKNOWN: Final = 0
hxREALM_LOCAL: Final = 'local'
hxREALM_TEST: Final = 'test'
hxUSBSPEED_FULL: Final = 1
hxUSBSPEED_HIGH: Final = 2
hxUSBSPEED_SUPER: Final = 3
hxUSBSPEED_UNKNOWN: Final = 0
