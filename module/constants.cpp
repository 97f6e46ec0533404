// The module's integer and string constants, installed in this order.
#include "library/hxmodels.h"
#include "runtime/python.h"

namespace hx {

// Fills the given dictionary with the module's named integers and strings, in one pass from top to
// bottom. Two local helpers build a Python object from a C value, store it under its name and drop
// their own reference. Most integers are written out one by one, while the product and board
// numbers come from expanding the HX_BOARD_MODELS list with a different macro each time, so those
// families follow one list. Several families appear under two spellings with equal values, and
// both spellings have to change together.
void InstallConstants(PyObject *dictionary) {
    auto integer = [dictionary](const char *name, long value) {
        PyObject *object = PyLong_FromLong(value);
        if (object) PyDict_SetItemString(dictionary, name, object);
        // The dictionary takes its own reference, so the one created here must be dropped or the
        // object would leak; the X form tolerates a failed creation.
        Py_XDECREF(object);
    };
    auto text = [dictionary](const char *name, const char *value) {
        // Bytes that are not valid UTF-8 become lone surrogates instead of raising: 0xFF would be
        // stored as U+DCFF.
        PyObject *object = PyUnicode_DecodeUTF8(value, static_cast<Py_ssize_t>(strlen(value)), "surrogateescape");
        if (object) PyDict_SetItemString(dictionary, name, object);
        Py_XDECREF(object);
    };
    integer("hxFPGACONFIGURATIONMETHOD_NVRAM", 0);
    integer("hxFPGACONFIGURATIONMETHOD_JTAG", 1);
    integer("HX_MAX_DEVICEID_LENGTH", 33);
    integer("HX_MAX_SERIALNUMBER_LENGTH", 11);
    integer("HX_MAX_PRODUCT_NAME_LENGTH", 128);
    integer("HX_MAX_BOARD_MODEL_STRING_LENGTH", 128);
    integer("HX_USBSPEED_UNKNOWN", 0);
    integer("HX_USBSPEED_FULL", 1);
    integer("HX_USBSPEED_HIGH", 2);
    integer("HX_USBSPEED_SUPER", 3);
    integer("hxUSBSPEED_UNKNOWN", 0);
    integer("hxUSBSPEED_FULL", 1);
    integer("hxUSBSPEED_HIGH", 2);
    integer("hxUSBSPEED_SUPER", 3);
    integer("HX_INTERFACE_UNKNOWN", 0);
    integer("HX_INTERFACE_USB2", 1);
    integer("HX_INTERFACE_PCIE", 2);
    integer("HX_INTERFACE_USB3", 3);
    integer("hxDEVICEINTERFACE_UNKNOWN", 0);
    integer("hxDEVICEINTERFACE_USB2", 1);
    integer("hxDEVICEINTERFACE_PCIE", 2);
    integer("hxDEVICEINTERFACE_USB3", 3);
    integer("HX_PRODUCT_UNKNOWN", 0);
// The suffix is turned into a string and joined to the prefix, so an entry with number 7 and
// suffix ABC becomes integer("HX_PRODUCT_ABC", 7).
#define HX_PRODUCT_CONSTANT(number, suffix, brd, display) integer("HX_PRODUCT_" #suffix, number);
    HX_BOARD_MODELS(HX_PRODUCT_CONSTANT)
#undef HX_PRODUCT_CONSTANT
    integer("HX_PRODUCT_OEM_START", 11000);
    integer("hxPRODUCT_UNKNOWN", 0);
#define HX_PRODUCT_CONSTANT(number, suffix, brd, display) integer("hxPRODUCT_" #suffix, number);
    HX_BOARD_MODELS(HX_PRODUCT_CONSTANT)
#undef HX_PRODUCT_CONSTANT
    integer("hxPRODUCT_OEM_START", 11000);
    integer("HX_FPGACONFIGURATIONMETHOD_NVRAM", 0);
    integer("HX_FPGACONFIGURATIONMETHOD_JTAG", 1);
    // The pattern is narrowed to int first so that it wraps to the negative value -1106674627;
    // converted straight to a 64-bit long it would stay 3188292669 and differ from a signed 32-bit
    // field.
    integer("hxFPGARESETPROFILE_MAGIC", static_cast<long>(static_cast<int>(0xBE097C3Du)));
    integer("hxFPGAVENDOR_UNKNOWN", 0);
    integer("hxFPGAVENDOR_XILINX", 1);
    integer("hxFPGAVENDOR_INTEL", 2);
    integer("hxDEVICESENSOR_INVALID", 0);
    integer("hxDEVICESENSOR_BOOL", 1);
    integer("hxDEVICESENSOR_INTEGER", 2);
    integer("hxDEVICESENSOR_FLOAT", 3);
    integer("hxDEVICESENSOR_VOLTAGE", 4);
    integer("hxDEVICESENSOR_CURRENT", 5);
    integer("hxDEVICESENSOR_TEMPERATURE", 6);
    integer("hxDEVICESENSOR_FAN_RPM", 7);
    integer("HX_MAX_DEVICE_SENSOR_NAME_LENGTH", 64);
    integer("HX_MAX_DEVICE_SENSOR_DESCRIPTION_LENGTH", 256);
    integer("hxCPLL22150_ClkSrc_Ref", 0);
    integer("hxCPLL22150_ClkSrc_Div1ByN", 1);
    integer("hxCPLL22150_ClkSrc_Div1By2", 2);
    integer("hxCPLL22150_ClkSrc_Div1By3", 3);
    integer("hxCPLL22150_ClkSrc_Div2ByN", 4);
    integer("hxCPLL22150_ClkSrc_Div2By2", 5);
    integer("hxCPLL22150_ClkSrc_Div2By4", 6);
    integer("hxCPLL22150_DivSrc_Ref", 0);
    integer("hxCPLL22150_DivSrc_VCO", 1);
    integer("hxCPLL22393_ClkSrc_Ref", 0);
    // From here the value is 2 + 2 * PLL index, plus 1 for the 180 variant: PLL2_180 is 2 + 4 + 1
    // = 7. The value 1 has no name.
    integer("hxCPLL22393_ClkSrc_PLL0_0", 2);
    integer("hxCPLL22393_ClkSrc_PLL0_180", 3);
    integer("hxCPLL22393_ClkSrc_PLL1_0", 4);
    integer("hxCPLL22393_ClkSrc_PLL1_180", 5);
    integer("hxCPLL22393_ClkSrc_PLL2_0", 6);
    integer("hxCPLL22393_ClkSrc_PLL2_180", 7);
    integer("hxCDrovel_brdUnknown", 0);
// These names are built from the brd column, not from the suffix, though the numbers equal those
// of the product constants.
#define HX_BOARD_CONSTANT(number, suffix, brd, display) integer("hxCDrovel_brd" #brd, number);
    HX_BOARD_MODELS(HX_BOARD_CONSTANT)
#undef HX_BOARD_CONSTANT
    static const char *statusNames[] = {
        "hxCDrovel_NoError", "hxCDrovel_Failed", "hxCDrovel_Timeout", "hxCDrovel_DoneNotHigh",
        "hxCDrovel_TransferError", "hxCDrovel_CommunicationError", "hxCDrovel_InvalidBitstream",
        "hxCDrovel_FileError", "hxCDrovel_DeviceNotOpen", "hxCDrovel_InvalidEndpoint",
        "hxCDrovel_InvalidBlockSize", "hxCDrovel_I2CRestrictedAddress", "hxCDrovel_I2CBitError",
        "hxCDrovel_I2CNack", "hxCDrovel_I2CUnknownStatus", "hxCDrovel_UnsupportedFeature",
        "hxCDrovel_FIFOUnderflow", "hxCDrovel_FIFOOverflow", "hxCDrovel_DataAlignmentError",
        "hxCDrovel_InvalidResetProfile", "hxCDrovel_InvalidParameter"};
    // The position in the table is the negated status code: index 0 gives 0, Timeout at index 2
    // gives -2 and InvalidParameter at index 20 gives -20. Inserting a name in the middle would
    // renumber those after it, and the bound must match the 21 entries.
    for (int i = 0; i <= 20; ++i) integer(statusNames[i], -i);
    text("hxREALM_LOCAL", "local");
    text("hxREALM_TEST", "test");
}

}  // namespace hx
