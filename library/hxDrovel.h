/* hxDrovel: the flat C interface of the device library.
 *
 * Every library object is an opaque handle made by a Construct / New / Copy function and released
 * by its Destruct function (error objects by hxError_Free). Status-returning functions return a
 * signed 32-bit status: hxCDrovel_NoError (0) for success, a negative hxCDrovel_* code for failure;
 * pipe and block-pipe transfers return the number of bytes moved instead. Functions that report
 * a yes/no answer return int 0 or 1, except the script-value getters and hxBuffer_IsEmpty, which
 * return a one-byte hxBool. Texts are NUL-terminated byte strings; returned texts are owned by the
 * library and must be copied at once.
 */
#ifndef HXDROVEL_H
#define HXDROVEL_H

#include <stddef.h>
#include <stdint.h>

#include "hxmodels.h"

#if defined(__GNUC__)
/* Default visibility keeps the marked functions exported from a shared library even when the rest
   is built with hidden visibility. Other compilers get the empty definition below, so the
   declarations stay valid there. */
#define HXDROVEL_API __attribute__((visibility("default")))
#else
#define HXDROVEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- basic types -------------------------------------------------------------------------- */

typedef uint32_t UINT32;
typedef uint8_t UINT8;
/* A plain character type gives C and C++ the same size for record fields and for results written
   through a pointer. Since the stored byte need not be exactly 1, compare it with 0, as v != 0
   does. */
typedef unsigned char hxBool; /* one byte: 0 false, anything else true */

/* Each handle points to its own struct tag that has no definition here. Callers can therefore
   neither look inside nor allocate one, and the compiler rejects a handle of one kind where
   another is expected. */
typedef struct hxDrovel_s *hxDrovel_HANDLE;
typedef struct hxPLL22150_s *hxPLL22150_HANDLE;
typedef struct hxPLL22393_s *hxPLL22393_HANDLE;
typedef struct hxDeviceSettings_s *hxDeviceSettings_HANDLE;
typedef struct hxDeviceSettingNames_s *hxDeviceSettingNames_HANDLE;
typedef struct hxDeviceSensors_s *hxDeviceSensors_HANDLE;
typedef struct hxDrovelDevices_s *hxDrovelDevices_HANDLE;
typedef struct hxDrovelManager_s *hxDrovelManager_HANDLE;
typedef struct hxScriptEngine_s *hxScriptEngine_HANDLE;
typedef struct hxScriptValue_s *hxScriptValue_HANDLE;
typedef struct hxScriptValues_s *hxScriptValues_HANDLE;
typedef struct hxBuffer_s *hxBuffer_HANDLE;
typedef struct hxError_s *hxError_HANDLE;

/* ---- constants ---------------------------------------------------------------------------- */

#define HX_MAX_DEVICEID_LENGTH 33
/* These lengths are array sizes inside the records, so changing one moves the fields behind it and
   trips the layout checks. For example, 33 bytes of deviceID and 11 of serialNumber put
   productName at offset 44. */
#define HX_MAX_SERIALNUMBER_LENGTH 11
#define HX_MAX_PRODUCT_NAME_LENGTH 128
#define HX_MAX_BOARD_MODEL_STRING_LENGTH 128
#define HX_MAX_DEVICE_SENSOR_NAME_LENGTH 64
#define HX_MAX_DEVICE_SENSOR_DESCRIPTION_LENGTH 256
/* Size of the buffer hxDrovel_GetBoardModelString writes into (terminator included). */
#define HX_BOARD_MODEL_STRING_BUFFER 64
#define HX_PRODUCT_OEM_START_VALUE 11000

/* Device status codes (library/hxmodels.h: HX_STATUS_CODES). */
#define HX_STATUS_ENUMERATOR(value, name, text) hxCDrovel_##name = value,
/* HX_STATUS_CODES applies the macro it is given to each entry of its list, and the macro above
   turns an entry into one enumerator, dropping the text. The helper macro is undefined right
   afterwards, so the same list can be expanded elsewhere with another macro. */
typedef enum hxEDrovelStatus { HX_STATUS_CODES(HX_STATUS_ENUMERATOR) } hxEDrovelStatus;
#undef HX_STATUS_ENUMERATOR

/* Enumerations are stored as signed 32-bit ints in records; any value fits. */
typedef int32_t hxEDeviceInterface;
/* These names are all the same int32_t to the compiler, so it does not notice when a value of one
   enumeration is stored in a field of another. */
typedef int32_t hxEUSBSpeed;
typedef int32_t hxEFPGAVendor;
typedef int32_t hxEProduct;
typedef int32_t hxEDeviceSensorType;
typedef int32_t hxEFPGAConfigurationMethod;

/* The enum has no name because fields and parameters use the int32_t typedefs above. That fixes
   their size at 4 bytes, which C does not promise for an enum type. */
enum {
    hxDEVICEINTERFACE_UNKNOWN = 0,
    hxDEVICEINTERFACE_USB2 = 1,
    hxDEVICEINTERFACE_PCIE = 2,
    hxDEVICEINTERFACE_USB3 = 3
};
enum { hxUSBSPEED_UNKNOWN = 0, hxUSBSPEED_FULL = 1, hxUSBSPEED_HIGH = 2, hxUSBSPEED_SUPER = 3 };
enum { hxFPGAVENDOR_UNKNOWN = 0, hxFPGAVENDOR_XILINX = 1, hxFPGAVENDOR_INTEL = 2 };
enum { hxFPGACONFIGURATIONMETHOD_NVRAM = 0, hxFPGACONFIGURATIONMETHOD_JTAG = 1 };
enum {
    hxDEVICESENSOR_INVALID = 0,
    hxDEVICESENSOR_BOOL = 1,
    hxDEVICESENSOR_INTEGER = 2,
    hxDEVICESENSOR_FLOAT = 3,
    hxDEVICESENSOR_VOLTAGE = 4,
    hxDEVICESENSOR_CURRENT = 5,
    hxDEVICESENSOR_TEMPERATURE = 6,
    hxDEVICESENSOR_FAN_RPM = 7
};
/* Clock sources and divider sources of the two clock synthesisers. */
enum {
    hxCPLL22150_ClkSrc_Ref = 0,
    hxCPLL22150_ClkSrc_Div1ByN = 1,
    hxCPLL22150_ClkSrc_Div1By2 = 2,
    hxCPLL22150_ClkSrc_Div1By3 = 3,
    hxCPLL22150_ClkSrc_Div2ByN = 4,
    hxCPLL22150_ClkSrc_Div2By2 = 5,
    hxCPLL22150_ClkSrc_Div2By4 = 6
};
/* Taken by both hxPLL22150_SetDiv1 and hxPLL22150_SetDiv2. These numbers overlap the clock sources
   above: 1 is the VCO here but Div1ByN there. */
enum { hxCPLL22150_DivSrc_Ref = 0, hxCPLL22150_DivSrc_VCO = 1 };
/* The values are not consecutive: 1 is missing. From there on, PLL n has 2 * (n + 1) for its _0
   source and one more for its _180 source, so PLL1_180 is 2 * 2 + 1 = 5. Converting a list
   position straight to a source would therefore go wrong. */
enum {
    hxCPLL22393_ClkSrc_Ref = 0,
    hxCPLL22393_ClkSrc_PLL0_0 = 2,
    hxCPLL22393_ClkSrc_PLL0_180 = 3,
    hxCPLL22393_ClkSrc_PLL1_0 = 4,
    hxCPLL22393_ClkSrc_PLL1_180 = 5,
    hxCPLL22393_ClkSrc_PLL2_0 = 6,
    hxCPLL22393_ClkSrc_PLL2_180 = 7
};

/* The reset-profile magic value (3188292669). */
#define hxFPGARESETPROFILE_MAGIC ((UINT32)0xBE097C3DU)

/* ---- records ------------------------------------------------------------------------------ */

typedef struct hxTFlashLayout {
    /* Five 4-byte fields make 20 bytes without padding. The record is embedded twice in
       hxTDeviceInfo, so a field added here would also move everything behind flashSystem there. */
    UINT32 sectorCount;
    UINT32 sectorSize;
    UINT32 pageSize;
    UINT32 minUserSector;
    UINT32 maxUserSector;
} hxTFlashLayout;

typedef struct hxTDeviceInfo {
    /* The three texts take 33 + 11 + 128 = 172 bytes. That is a multiple of 4, so productID
       follows directly without padding. */
    char deviceID[HX_MAX_DEVICEID_LENGTH];
    char serialNumber[HX_MAX_SERIALNUMBER_LENGTH];
    char productName[HX_MAX_PRODUCT_NAME_LENGTH];
    int32_t productID;
    hxEDeviceInterface deviceInterface;
    hxEUSBSpeed usbSpeed;
    int32_t deviceMajorVersion;
    int32_t deviceMinorVersion;
    int32_t hostInterfaceMajorVersion;
    int32_t hostInterfaceMinorVersion;
    /* The three flags fill offsets 200 to 202. The next int must start at a multiple of 4, which
       leaves byte 203 unused and puts wireWidth at 204. */
    hxBool isPLL22150Supported;
    hxBool isPLL22393Supported;
    hxBool isDrovelEnabled;
    /* 1 reserved byte */
    int32_t wireWidth;
    int32_t triggerWidth;
    int32_t pipeWidth;
    int32_t registerAddressWidth;
    int32_t registerDataWidth;
    hxTFlashLayout flashSystem;
    hxTFlashLayout flashFPGA;
    hxBool hasFMCEEPROM;
    hxBool hasResetProfiles;
    /* 2 reserved bytes */
    hxEFPGAVendor fpgaVendor;
    int32_t interfaceCount;
    int32_t interfaceIndex;
    /* These two bytes end at offset 282, and the record is padded to 284 because its size must be
       a multiple of its 4-byte alignment. In an array, the next record's ints then stay aligned. */
    hxBool configuresFromSystemFlash;
    hxBool hasQuadConfigFlash;
    /* 2 reserved bytes */
} hxTDeviceInfo;

typedef struct hxTRegisterEntry {
    UINT32 address;
    UINT32 data;
} hxTRegisterEntry;

typedef struct hxTTriggerEntry {
    UINT32 address;
    UINT32 mask;
} hxTTriggerEntry;

/* A fixed block of 4096 bytes. The six leading words take 24 bytes, padBytes1 reaches 136,
   wireInValues 264, the register count and its 256 entries 2316, the trigger count and its 32
   entries 2576, and padBytes2 fills the remaining 1520. Growing one part means shrinking another
   by the same number of bytes. */
typedef struct hxTFPGAResetProfile {
    UINT32 magic;
    UINT32 configFileLocation;
    UINT32 configFileLength;
    UINT32 doneWaitUS;
    UINT32 resetWaitUS;
    UINT32 registerWaitUS;
    /* The elements are 32-bit words in spite of the name, so the field covers 28 * 4 = 112 bytes.
       In padBytes2 the elements really are single bytes. */
    UINT32 padBytes1[28];
    UINT32 wireInValues[32];
    /* The count stands beside an array of fixed capacity, so the record has the same size whatever
       the count says. A count above 256 would point past the array into triggerEntryCount. */
    UINT32 registerEntryCount;
    hxTRegisterEntry registerEntries[256];
    UINT32 triggerEntryCount;
    hxTTriggerEntry triggerEntries[32];
    UINT8 padBytes2[1520];
} hxTFPGAResetProfile;

/* The 128-byte text is followed by five 4-byte fields, which gives 148 bytes with no padding. */
typedef struct hxTDeviceMatchInfo {
    char productName[HX_MAX_PRODUCT_NAME_LENGTH];
    hxEProduct productBaseID;
    int32_t productID;
    UINT32 usbVID;
    UINT32 usbPID;
    UINT32 pciDID;
} hxTDeviceMatchInfo;

/* The two ints and two texts take 4 + 4 + 64 + 256 = 328 bytes, a multiple of 8. The doubles are
   thus aligned without padding, and the four of them end the record at 360. */
typedef struct hxTDeviceSensor {
    int32_t id;
    hxEDeviceSensorType type;
    char name[HX_MAX_DEVICE_SENSOR_NAME_LENGTH];
    char description[HX_MAX_DEVICE_SENSOR_DESCRIPTION_LENGTH];
    double min;
    double max;
    double step;
    double value;
} hxTDeviceSensor;

/* Filled by hxDrovelManager_StartMonitoringWithCBInfo. fd is -1 while the record is unused; the
   library sets it to a descriptor that is readable while events are pending. data1 and data2 are
   the library's own. */
typedef struct hxTCallbackInfo {
    int32_t fd;
    /* 4 bytes of padding */
    uint64_t data1;
    uint64_t data2;
} hxTCallbackInfo;

/* Layout checks: these records are a binary interface. */
#ifdef __cplusplus
#define HX_STATIC_ASSERT(c, m) static_assert(c, m)
#else
/* C spells the check with the C11 keyword, C++ with its own, so the layout is verified in
   whichever language includes the header. */
#define HX_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
/* Stops the build when a field is not at the stated offset, instead of letting caller and library
   read different bytes. The message is assembled from the arguments, for example
   "hxTFlashLayout.pageSize offset". */
#define HX_CHECK_FIELD(T, f, off) HX_STATIC_ASSERT(offsetof(T, f) == (off), #T "." #f " offset")

/* The record offsets below count on this: isPLL22150Supported and isPLL22393Supported sit at 200
   and 201, one byte apart. */
HX_STATIC_ASSERT(sizeof(hxBool) == 1, "hxBool is one byte");
HX_STATIC_ASSERT(sizeof(hxTFlashLayout) == 20, "hxTFlashLayout size");
HX_CHECK_FIELD(hxTFlashLayout, sectorCount, 0);
HX_CHECK_FIELD(hxTFlashLayout, sectorSize, 4);
HX_CHECK_FIELD(hxTFlashLayout, pageSize, 8);
HX_CHECK_FIELD(hxTFlashLayout, minUserSector, 12);
HX_CHECK_FIELD(hxTFlashLayout, maxUserSector, 16);

/* The size is checked besides the offsets because a field added at the end, or different tail
   padding, would leave the existing offsets unchanged. */
HX_STATIC_ASSERT(sizeof(hxTDeviceInfo) == 284, "hxTDeviceInfo size");
HX_CHECK_FIELD(hxTDeviceInfo, deviceID, 0);
HX_CHECK_FIELD(hxTDeviceInfo, serialNumber, 33);
HX_CHECK_FIELD(hxTDeviceInfo, productName, 44);
HX_CHECK_FIELD(hxTDeviceInfo, productID, 172);
HX_CHECK_FIELD(hxTDeviceInfo, deviceInterface, 176);
HX_CHECK_FIELD(hxTDeviceInfo, usbSpeed, 180);
HX_CHECK_FIELD(hxTDeviceInfo, deviceMajorVersion, 184);
HX_CHECK_FIELD(hxTDeviceInfo, deviceMinorVersion, 188);
HX_CHECK_FIELD(hxTDeviceInfo, hostInterfaceMajorVersion, 192);
HX_CHECK_FIELD(hxTDeviceInfo, hostInterfaceMinorVersion, 196);
HX_CHECK_FIELD(hxTDeviceInfo, isPLL22150Supported, 200);
HX_CHECK_FIELD(hxTDeviceInfo, isPLL22393Supported, 201);
HX_CHECK_FIELD(hxTDeviceInfo, isDrovelEnabled, 202);
HX_CHECK_FIELD(hxTDeviceInfo, wireWidth, 204);
HX_CHECK_FIELD(hxTDeviceInfo, triggerWidth, 208);
HX_CHECK_FIELD(hxTDeviceInfo, pipeWidth, 212);
HX_CHECK_FIELD(hxTDeviceInfo, registerAddressWidth, 216);
HX_CHECK_FIELD(hxTDeviceInfo, registerDataWidth, 220);
HX_CHECK_FIELD(hxTDeviceInfo, flashSystem, 224);
HX_CHECK_FIELD(hxTDeviceInfo, flashFPGA, 244);
HX_CHECK_FIELD(hxTDeviceInfo, hasFMCEEPROM, 264);
HX_CHECK_FIELD(hxTDeviceInfo, hasResetProfiles, 265);
HX_CHECK_FIELD(hxTDeviceInfo, fpgaVendor, 268);
HX_CHECK_FIELD(hxTDeviceInfo, interfaceCount, 272);
HX_CHECK_FIELD(hxTDeviceInfo, interfaceIndex, 276);
HX_CHECK_FIELD(hxTDeviceInfo, configuresFromSystemFlash, 280);
HX_CHECK_FIELD(hxTDeviceInfo, hasQuadConfigFlash, 281);

HX_STATIC_ASSERT(sizeof(hxTRegisterEntry) == 8, "hxTRegisterEntry size");
HX_CHECK_FIELD(hxTRegisterEntry, address, 0);
HX_CHECK_FIELD(hxTRegisterEntry, data, 4);
HX_STATIC_ASSERT(sizeof(hxTTriggerEntry) == 8, "hxTTriggerEntry size");
HX_CHECK_FIELD(hxTTriggerEntry, address, 0);
HX_CHECK_FIELD(hxTTriggerEntry, mask, 4);

/* The total matters on its own: the record is passed to the reset-profile functions together with
   a size, and padBytes2 exists to bring it to exactly this length. */
HX_STATIC_ASSERT(sizeof(hxTFPGAResetProfile) == 4096, "hxTFPGAResetProfile size");
HX_CHECK_FIELD(hxTFPGAResetProfile, magic, 0);
HX_CHECK_FIELD(hxTFPGAResetProfile, configFileLocation, 4);
HX_CHECK_FIELD(hxTFPGAResetProfile, configFileLength, 8);
HX_CHECK_FIELD(hxTFPGAResetProfile, doneWaitUS, 12);
HX_CHECK_FIELD(hxTFPGAResetProfile, resetWaitUS, 16);
HX_CHECK_FIELD(hxTFPGAResetProfile, registerWaitUS, 20);
HX_CHECK_FIELD(hxTFPGAResetProfile, padBytes1, 24);
HX_CHECK_FIELD(hxTFPGAResetProfile, wireInValues, 136);
HX_CHECK_FIELD(hxTFPGAResetProfile, registerEntryCount, 264);
HX_CHECK_FIELD(hxTFPGAResetProfile, registerEntries, 268);
HX_CHECK_FIELD(hxTFPGAResetProfile, triggerEntryCount, 2316);
HX_CHECK_FIELD(hxTFPGAResetProfile, triggerEntries, 2320);
HX_CHECK_FIELD(hxTFPGAResetProfile, padBytes2, 2576);

HX_STATIC_ASSERT(sizeof(hxTDeviceMatchInfo) == 148, "hxTDeviceMatchInfo size");
HX_CHECK_FIELD(hxTDeviceMatchInfo, productName, 0);
HX_CHECK_FIELD(hxTDeviceMatchInfo, productBaseID, 128);
HX_CHECK_FIELD(hxTDeviceMatchInfo, productID, 132);
HX_CHECK_FIELD(hxTDeviceMatchInfo, usbVID, 136);
HX_CHECK_FIELD(hxTDeviceMatchInfo, usbPID, 140);
HX_CHECK_FIELD(hxTDeviceMatchInfo, pciDID, 144);

HX_STATIC_ASSERT(sizeof(hxTDeviceSensor) == 360, "hxTDeviceSensor size");
HX_CHECK_FIELD(hxTDeviceSensor, id, 0);
HX_CHECK_FIELD(hxTDeviceSensor, type, 4);
HX_CHECK_FIELD(hxTDeviceSensor, name, 8);
HX_CHECK_FIELD(hxTDeviceSensor, description, 72);
HX_CHECK_FIELD(hxTDeviceSensor, min, 328);
HX_CHECK_FIELD(hxTDeviceSensor, max, 336);
HX_CHECK_FIELD(hxTDeviceSensor, step, 344);
HX_CHECK_FIELD(hxTDeviceSensor, value, 352);

HX_STATIC_ASSERT(sizeof(hxTCallbackInfo) == 24, "hxTCallbackInfo size");
HX_CHECK_FIELD(hxTCallbackInfo, fd, 0);
/* Offset 8 requires uint64_t to be aligned to 8 bytes. On a platform that aligns it to 4, data1
   would land at offset 4 directly behind fd, and this check would stop the build. */
HX_CHECK_FIELD(hxTCallbackInfo, data1, 8);
HX_CHECK_FIELD(hxTCallbackInfo, data2, 16);

/* Connection callback of the manager: context as given at construction, serial of the board. */
typedef void (*hxDrovelManager_DeviceCallback)(void *context, const char *serial);

/* ---- device: life, discovery, identity ---------------------------------------------------- */

HXDROVEL_API hxDrovel_HANDLE hxDrovel_Construct(void);
HXDROVEL_API void hxDrovel_Destruct(hxDrovel_HANDLE h);
HXDROVEL_API int hxDrovel_OpenBySerial(hxDrovel_HANDLE h, const char *serial);
/* Takes the handle but does not release it: hxDrovel_Destruct is still needed afterwards. */
HXDROVEL_API void hxDrovel_Close(hxDrovel_HANDLE h);
HXDROVEL_API int hxDrovel_IsOpen(hxDrovel_HANDLE h);
HXDROVEL_API int hxDrovel_IsRemote(hxDrovel_HANDLE h);
HXDROVEL_API int hxDrovel_GetDeviceCount(hxDrovel_HANDLE h);
HXDROVEL_API int hxDrovel_GetDeviceListModel(hxDrovel_HANDLE h, int index);
/* buffer: HX_MAX_SERIALNUMBER_LENGTH bytes */
HXDROVEL_API int hxDrovel_GetDeviceListSerial(hxDrovel_HANDLE h, int index, char *buffer);
HXDROVEL_API void hxDrovel_SetTimeout(hxDrovel_HANDLE h, int timeout);
HXDROVEL_API int hxDrovel_GetBoardModel(hxDrovel_HANDLE h);
HXDROVEL_API int hxDrovel_GetDeviceMajorVersion(hxDrovel_HANDLE h);
HXDROVEL_API int hxDrovel_GetDeviceMinorVersion(hxDrovel_HANDLE h);
/* buffer: HX_MAX_SERIALNUMBER_LENGTH bytes */
HXDROVEL_API int hxDrovel_GetSerialNumber(hxDrovel_HANDLE h, char *buffer);
/* buffer: HX_MAX_DEVICEID_LENGTH bytes */
HXDROVEL_API int hxDrovel_GetDeviceID(hxDrovel_HANDLE h, char *buffer);
HXDROVEL_API int hxDrovel_SetDeviceID(hxDrovel_HANDLE h, const char *deviceID);
/* The caller passes the record's size along with its address; for the layout checked above,
   sizeof(hxTDeviceInfo) is 284. Use sizeof on the record itself, never on the pointer. */
HXDROVEL_API int hxDrovel_GetDeviceInfoWithSize(hxDrovel_HANDLE h, hxTDeviceInfo *info, int size);
/* The text stays the library's, so copy it before making further calls on the handle.
   hxDrovel_GetErrorString instead works from a code alone and writes into the caller's buffer. */
HXDROVEL_API const char *hxDrovel_GetLastErrorMessage(hxDrovel_HANDLE h);

/* Without a device handle. */
/* Length of the text for code; writes it (cut to size - 1 bytes) and a NUL when buffer is given. */
HXDROVEL_API int hxDrovel_GetErrorString(int code, char *buffer, int size);
/* h may be null; writes at most HX_BOARD_MODEL_STRING_BUFFER bytes, terminator included. */
HXDROVEL_API int hxDrovel_GetBoardModelString(hxDrovel_HANDLE h, int model, char *buffer);
HXDROVEL_API int hxDrovel_FindUSBDeviceModel(UINT32 usbVID, UINT32 usbPID);
/* info may be null */
HXDROVEL_API int hxDrovel_AddCustomDevice(const hxTDeviceMatchInfo *match, const hxTDeviceInfo *info);
/* The product number alone identifies the entry to remove. It has the same type as productID in
   hxTDeviceMatchInfo, the record given when a device is added. */
HXDROVEL_API int hxDrovel_RemoveCustomDevice(int productID);
HXDROVEL_API int hxDrovel_GetAPIVersionMajor(void);
HXDROVEL_API int hxDrovel_GetAPIVersionMinor(void);
HXDROVEL_API int hxDrovel_GetAPIVersionMicro(void);
HXDROVEL_API const char *hxDrovel_GetAPIVersionString(void);
HXDROVEL_API int hxDrovel_CheckAPIVersion(int major, int minor, int micro);

/* ---- device: FPGA configuration, reset profiles, flash ------------------------------------ */

HXDROVEL_API int hxDrovel_ConfigureFPGA(hxDrovel_HANDLE h, const char *path);
HXDROVEL_API int hxDrovel_ConfigureFPGAFromMemory(hxDrovel_HANDLE h, const unsigned char *data, UINT32 length);
HXDROVEL_API int hxDrovel_ResetFPGA(hxDrovel_HANDLE h);
/* The method argument is a plain int that takes the hxFPGACONFIGURATIONMETHOD constants. This call
   fills the caller's record, while the Set function below takes it as const. Both want the
   record's size, 4096. */
HXDROVEL_API int hxDrovel_GetFPGAResetProfileWithSize(hxDrovel_HANDLE h, int method, hxTFPGAResetProfile *profile, int size);
HXDROVEL_API int hxDrovel_SetFPGAResetProfileWithSize(hxDrovel_HANDLE h, int method, const hxTFPGAResetProfile *profile, int size);
HXDROVEL_API int hxDrovel_FlashEraseSector(hxDrovel_HANDLE h, UINT32 address);
/* The length comes before the pointer, as in the pipe functions, and is a signed int. The data
   must hold at least that many bytes, since the library cannot tell how large the caller's memory
   is. */
HXDROVEL_API int hxDrovel_FlashWrite(hxDrovel_HANDLE h, UINT32 address, int length, const unsigned char *data);
HXDROVEL_API int hxDrovel_FlashRead(hxDrovel_HANDLE h, UINT32 address, int length, unsigned char *data);

/* ---- device: endpoint transfers ----------------------------------------------------------- */

HXDROVEL_API int hxDrovel_UpdateWireIns(hxDrovel_HANDLE h);
/* The value goes out through the pointer because the return value is the status. Check the status
   first, as a failed call need not have stored anything. */
HXDROVEL_API int hxDrovel_GetWireInValue(hxDrovel_HANDLE h, int endpoint, UINT32 *value);
HXDROVEL_API int hxDrovel_SetWireInValue(hxDrovel_HANDLE h, int endpoint, UINT32 value, UINT32 mask);
HXDROVEL_API int hxDrovel_UpdateWireOuts(hxDrovel_HANDLE h);
/* Returns the value itself, so there is no room for an error code: any 32-bit result may be real
   data. Failures can be seen in the status of hxDrovel_UpdateWireOuts. */
HXDROVEL_API UINT32 hxDrovel_GetWireOutValue(hxDrovel_HANDLE h, int endpoint);
HXDROVEL_API int hxDrovel_ActivateTriggerIn(hxDrovel_HANDLE h, int endpoint, int bit);
HXDROVEL_API int hxDrovel_UpdateTriggerOuts(hxDrovel_HANDLE h);
HXDROVEL_API int hxDrovel_IsTriggered(hxDrovel_HANDLE h, int endpoint, UINT32 mask);
/* As with wire outs, the result is data and not a status, so check what hxDrovel_UpdateTriggerOuts
   returned before relying on it. */
HXDROVEL_API UINT32 hxDrovel_GetTriggerOutVector(hxDrovel_HANDLE h, int endpoint);
/* One int carries both outcomes, so success must be tested with >= 0. A result of 1024 means 1024
   bytes moved, and a comparison with hxCDrovel_NoError would take that for a failure. */
HXDROVEL_API int hxDrovel_WriteToPipeIn(hxDrovel_HANDLE h, int endpoint, int length, const unsigned char *data);
HXDROVEL_API int hxDrovel_ReadFromPipeOut(hxDrovel_HANDLE h, int endpoint, int length, unsigned char *data);
/* Block size and total length are neighbouring ints, so swapping them compiles without a
   complaint. The block size comes first. */
HXDROVEL_API int hxDrovel_WriteToBlockPipeIn(hxDrovel_HANDLE h, int endpoint, int blockSize, int length, const unsigned char *data);
HXDROVEL_API int hxDrovel_ReadFromBlockPipeOut(hxDrovel_HANDLE h, int endpoint, int blockSize, int length, unsigned char *data);
HXDROVEL_API int hxDrovel_GetLastTransferLength(hxDrovel_HANDLE h);
HXDROVEL_API int hxDrovel_ReadRegister(hxDrovel_HANDLE h, UINT32 address, UINT32 *data);
HXDROVEL_API int hxDrovel_WriteRegister(hxDrovel_HANDLE h, UINT32 address, UINT32 data);
/* entries may be null when count is 0 */
HXDROVEL_API int hxDrovel_ReadRegisters(hxDrovel_HANDLE h, int count, hxTRegisterEntry *entries);
/* The count is in entries, not bytes: 3 entries are 24 bytes of memory. Writing takes the entries
   as const, whereas reading needs a writable array because results come back in it. */
HXDROVEL_API int hxDrovel_WriteRegisters(hxDrovel_HANDLE h, int count, const hxTRegisterEntry *entries);
HXDROVEL_API int hxDrovel_ReadI2C(hxDrovel_HANDLE h, int address, int length, unsigned char *data);
HXDROVEL_API int hxDrovel_WriteI2C(hxDrovel_HANDLE h, int address, int length, const unsigned char *data);
HXDROVEL_API void hxDrovel_EnableAsynchronousTransfers(hxDrovel_HANDLE h, int enable);
HXDROVEL_API int hxDrovel_SetBTPipePollingInterval(hxDrovel_HANDLE h, int interval);
HXDROVEL_API int hxDrovel_IsHighSpeed(hxDrovel_HANDLE h);
HXDROVEL_API int hxDrovel_IsDrovelEnabled(hxDrovel_HANDLE h);
HXDROVEL_API int hxDrovel_IsDrovel3Supported(hxDrovel_HANDLE h);
HXDROVEL_API int hxDrovel_GetHostInterfaceWidth(hxDrovel_HANDLE h);

/* ---- device: clock synthesiser configurations ---------------------------------------------- */

HXDROVEL_API int hxDrovel_GetPLL22150Configuration(hxDrovel_HANDLE h, hxPLL22150_HANDLE pll);
/* The configuration handle is passed by value, so neither Get nor Set can create one. Construct it
   with hxPLL22150_Construct first, and release it yourself after the call. */
HXDROVEL_API int hxDrovel_SetPLL22150Configuration(hxDrovel_HANDLE h, hxPLL22150_HANDLE pll);
HXDROVEL_API int hxDrovel_GetEepromPLL22150Configuration(hxDrovel_HANDLE h, hxPLL22150_HANDLE pll);
HXDROVEL_API int hxDrovel_SetEepromPLL22150Configuration(hxDrovel_HANDLE h, hxPLL22150_HANDLE pll);
HXDROVEL_API int hxDrovel_GetPLL22393Configuration(hxDrovel_HANDLE h, hxPLL22393_HANDLE pll);
/* Mirrors the 22150 functions, but the handle type differs, so mixing up the two synthesisers'
   configurations is a compile-time error. */
HXDROVEL_API int hxDrovel_SetPLL22393Configuration(hxDrovel_HANDLE h, hxPLL22393_HANDLE pll);
HXDROVEL_API int hxDrovel_GetEepromPLL22393Configuration(hxDrovel_HANDLE h, hxPLL22393_HANDLE pll);
HXDROVEL_API int hxDrovel_SetEepromPLL22393Configuration(hxDrovel_HANDLE h, hxPLL22393_HANDLE pll);
HXDROVEL_API int hxDrovel_LoadDefaultPLLConfiguration(hxDrovel_HANDLE h);

/* ---- device: settings and sensors --------------------------------------------------------- */

HXDROVEL_API int hxDrovel_GetDeviceSettings(hxDrovel_HANDLE h, hxDeviceSettings_HANDLE settings);
/* Fills a sensor list that must already exist. The order is hxDeviceSensors_Construct, this call,
   then reading by count and index, and finally hxDeviceSensors_Destruct. */
HXDROVEL_API int hxDrovel_GetDeviceSensors(hxDrovel_HANDLE h, hxDeviceSensors_HANDLE sensors);

/* ---- 22150 configuration ------------------------------------------------------------------
   Frequencies in MHz, crystal load in pF. Setters return 1 when the value was accepted, 0 (and
   change nothing) when a parameter is out of range. */

HXDROVEL_API hxPLL22150_HANDLE hxPLL22150_Construct(void);
HXDROVEL_API void hxPLL22150_Destruct(hxPLL22150_HANDLE p);
HXDROVEL_API int hxPLL22150_SetCrystalLoad(hxPLL22150_HANDLE p, double load);
HXDROVEL_API int hxPLL22150_SetReference(hxPLL22150_HANDLE p, double frequency, int extOsc);
HXDROVEL_API double hxPLL22150_GetReference(hxPLL22150_HANDLE p);
/* The two values are accepted or refused together: if either is out of range the result is 0 and
   both keep their former values. */
HXDROVEL_API int hxPLL22150_SetVCOParameters(hxPLL22150_HANDLE p, int pValue, int qValue);
HXDROVEL_API int hxPLL22150_GetVCOP(hxPLL22150_HANDLE p);
HXDROVEL_API int hxPLL22150_GetVCOQ(hxPLL22150_HANDLE p);
HXDROVEL_API double hxPLL22150_GetVCOFrequency(hxPLL22150_HANDLE p);
/* The source must be one of the DivSrc constants. Because it is a plain int, a ClkSrc constant
   would compile too and be read with another meaning. */
HXDROVEL_API int hxPLL22150_SetDiv1(hxPLL22150_HANDLE p, int source, int divider);
HXDROVEL_API int hxPLL22150_SetDiv2(hxPLL22150_HANDLE p, int source, int divider);
HXDROVEL_API int hxPLL22150_GetDiv1Source(hxPLL22150_HANDLE p);
HXDROVEL_API int hxPLL22150_GetDiv2Source(hxPLL22150_HANDLE p);
HXDROVEL_API int hxPLL22150_GetDiv1Divider(hxPLL22150_HANDLE p);
HXDROVEL_API int hxPLL22150_GetDiv2Divider(hxPLL22150_HANDLE p);
HXDROVEL_API int hxPLL22150_SetOutputSource(hxPLL22150_HANDLE p, int output, int source);
HXDROVEL_API int hxPLL22150_SetOutputEnable(hxPLL22150_HANDLE p, int output, int enable);
HXDROVEL_API int hxPLL22150_GetOutputSource(hxPLL22150_HANDLE p, int output);
HXDROVEL_API double hxPLL22150_GetOutputFrequency(hxPLL22150_HANDLE p, int output);
HXDROVEL_API int hxPLL22150_IsOutputEnabled(hxPLL22150_HANDLE p, int output);

/* ---- 22393 configuration (same conventions) ----------------------------------------------- */

HXDROVEL_API hxPLL22393_HANDLE hxPLL22393_Construct(void);
HXDROVEL_API void hxPLL22393_Destruct(hxPLL22393_HANDLE p);
HXDROVEL_API int hxPLL22393_SetCrystalLoad(hxPLL22393_HANDLE p, double load);
HXDROVEL_API int hxPLL22393_SetReference(hxPLL22393_HANDLE p, double frequency);
HXDROVEL_API double hxPLL22393_GetReference(hxPLL22393_HANDLE p);
/* Four ints in a row, which the compiler cannot tell apart: PLL number, P, Q, and the enable flag
   last. */
HXDROVEL_API int hxPLL22393_SetPLLParameters(hxPLL22393_HANDLE p, int n, int pValue, int qValue, int enable);
HXDROVEL_API int hxPLL22393_SetPLLLF(hxPLL22393_HANDLE p, int n, int lf);
/* The divider belongs to a single output here. The 22150 instead has the two dividers Div1 and
   Div2, which its outputs select as their source. */
HXDROVEL_API int hxPLL22393_SetOutputDivider(hxPLL22393_HANDLE p, int n, int divider);
/* Here n numbers an output, while in hxPLL22393_SetPLLParameters and hxPLL22393_SetPLLLF it
   numbers a PLL. */
HXDROVEL_API int hxPLL22393_SetOutputSource(hxPLL22393_HANDLE p, int n, int source);
HXDROVEL_API int hxPLL22393_SetOutputEnable(hxPLL22393_HANDLE p, int n, int enable);
HXDROVEL_API int hxPLL22393_GetPLLP(hxPLL22393_HANDLE p, int n);
HXDROVEL_API int hxPLL22393_GetPLLQ(hxPLL22393_HANDLE p, int n);
HXDROVEL_API double hxPLL22393_GetPLLFrequency(hxPLL22393_HANDLE p, int n);
HXDROVEL_API int hxPLL22393_GetOutputDivider(hxPLL22393_HANDLE p, int n);
HXDROVEL_API int hxPLL22393_GetOutputSource(hxPLL22393_HANDLE p, int n);
HXDROVEL_API double hxPLL22393_GetOutputFrequency(hxPLL22393_HANDLE p, int n);
HXDROVEL_API int hxPLL22393_IsOutputEnabled(hxPLL22393_HANDLE p, int n);
HXDROVEL_API int hxPLL22393_IsPLLEnabled(hxPLL22393_HANDLE p, int n);

/* ---- settings, setting names, sensors ----------------------------------------------------- */

HXDROVEL_API hxDeviceSettings_HANDLE hxDeviceSettings_Construct(void);
HXDROVEL_API void hxDeviceSettings_Destruct(hxDeviceSettings_HANDLE s);
/* The length describes the caller's buffer and stands before it, unlike hxDrovel_GetErrorString,
   where the size comes last. */
HXDROVEL_API int hxDeviceSettings_GetString(hxDeviceSettings_HANDLE s, const char *key, int length, char *buffer);
HXDROVEL_API int hxDeviceSettings_GetInt(hxDeviceSettings_HANDLE s, const char *key, UINT32 *value);
HXDROVEL_API int hxDeviceSettings_SetString(hxDeviceSettings_HANDLE s, const char *key, const char *value);
HXDROVEL_API int hxDeviceSettings_SetInt(hxDeviceSettings_HANDLE s, const char *key, UINT32 value);
/* Writes into a name list made beforehand with hxDeviceSettingNames_Construct. Read it by count
   and index, then destroy it; it is an object separate from the settings. */
HXDROVEL_API int hxDeviceSettings_List(hxDeviceSettings_HANDLE s, hxDeviceSettingNames_HANDLE names);
HXDROVEL_API int hxDeviceSettings_Delete(hxDeviceSettings_HANDLE s, const char *key);
/* Takes no key because it concerns the settings object as a whole. It has its own status, so a
   successful Set or Delete says nothing about whether saving works. */
HXDROVEL_API int hxDeviceSettings_Save(hxDeviceSettings_HANDLE s);

HXDROVEL_API hxDeviceSettingNames_HANDLE hxDeviceSettingNames_Construct(void);
HXDROVEL_API void hxDeviceSettingNames_Destruct(hxDeviceSettingNames_HANDLE n);
HXDROVEL_API int hxDeviceSettingNames_GetCount(hxDeviceSettingNames_HANDLE n);
/* The text belongs to the library, so copy it before the list is destroyed. */
HXDROVEL_API const char *hxDeviceSettingNames_Get(hxDeviceSettingNames_HANDLE n, int index);

HXDROVEL_API hxDeviceSensors_HANDLE hxDeviceSensors_Construct(void);
HXDROVEL_API void hxDeviceSensors_Destruct(hxDeviceSensors_HANDLE s);
/* Gives the limit for the index of hxDeviceSensors_GetSensor: valid ones run from 0 to count - 1.
   Going beyond it raises no error, but the zero-filled record has type 0, which is
   hxDEVICESENSOR_INVALID. */
HXDROVEL_API int hxDeviceSensors_GetSensorCount(hxDeviceSensors_HANDLE s);
/* An index outside the list gives a zero-filled record. */
HXDROVEL_API hxTDeviceSensor hxDeviceSensors_GetSensor(hxDeviceSensors_HANDLE s, int index);

/* ---- enumeration -------------------------------------------------------------------------- */

HXDROVEL_API hxDrovelDevices_HANDLE hxDrovelDevices_Construct(const char *realm, hxError_HANDLE *error);
HXDROVEL_API void hxDrovelDevices_Destruct(hxDrovelDevices_HANDLE d);
HXDROVEL_API int hxDrovelDevices_GetCount(hxDrovelDevices_HANDLE d);
/* buffer: HX_MAX_SERIALNUMBER_LENGTH bytes */
HXDROVEL_API int hxDrovelDevices_GetSerial(hxDrovelDevices_HANDLE d, int index, char *buffer);
/* Gives a device handle directly, as an alternative to hxDrovel_Construct followed by
   hxDrovel_OpenBySerial. No status comes with it, so the handle is the whole answer and should be
   tested for null before use. */
HXDROVEL_API hxDrovel_HANDLE hxDrovelDevices_Open(hxDrovelDevices_HANDLE d, const char *serial);

/* ---- connection monitoring ---------------------------------------------------------------- */

HXDROVEL_API hxDrovelManager_HANDLE hxDrovelManager_ConstructWithCallbacks(void *context, const char *realm,
    hxDrovelManager_DeviceCallback added, hxDrovelManager_DeviceCallback removed);
HXDROVEL_API void hxDrovelManager_Destruct(hxDrovelManager_HANDLE m);
/* info may be null: events are then delivered from a thread of the library. */
HXDROVEL_API int hxDrovelManager_StartMonitoringWithCBInfo(hxDrovelManager_HANDLE m, hxTCallbackInfo *info);
HXDROVEL_API int hxDrovelManager_StopMonitoring(hxDrovelManager_HANDLE m);
/* timeout in milliseconds; 0 or less waits until hxDrovelManager_ExitMonitorLoop */
HXDROVEL_API int hxDrovelManager_EnterMonitorLoopWithTimeout(hxDrovelManager_HANDLE m, const hxTCallbackInfo *info, int timeout);
/* A loop entered with a timeout of 0 or less keeps its thread inside the call. This function must
   then be called from another thread or from a callback that runs during the loop. */
HXDROVEL_API void hxDrovelManager_ExitMonitorLoop(hxDrovelManager_HANDLE m, int code);
HXDROVEL_API hxDrovel_HANDLE hxDrovelManager_Open(hxDrovelManager_HANDLE m, const char *serial);
/* Takes no manager handle, so the event is not addressed to a particular manager. The second
   argument is a flag held in an int. */
HXDROVEL_API int hxDrovelManager_EmulateTestDeviceConnection(const char *serial, int connected);

/* ---- scripting ---------------------------------------------------------------------------- */

HXDROVEL_API hxScriptEngine_HANDLE hxScriptEngine_ConstructLua(hxDrovel_HANDLE h);
HXDROVEL_API void hxScriptEngine_Destruct(hxScriptEngine_HANDLE e);
/* non-zero for success; 0 with an error object stored through error */
HXDROVEL_API int hxScriptEngine_LoadScript(hxScriptEngine_HANDLE e, const char *code, const char *name, hxError_HANDLE *error);
/* Follows the rule of hxScriptEngine_LoadScript: non-zero is success, the reverse of the status
   functions, where 0 is. An error object stored on failure must be released with hxError_Free. */
HXDROVEL_API int hxScriptEngine_LoadFile(hxScriptEngine_HANDLE e, const char *path, hxError_HANDLE *error);
HXDROVEL_API int hxScriptEngine_PrependToScriptPath(hxScriptEngine_HANDLE e, const char *path);
/* The results come before the arguments. They are returned as a handle stored through a pointer,
   which the caller releases with hxScriptValues_Destruct, while args is an existing list passed by
   value. */
HXDROVEL_API int hxScriptEngine_RunScriptFunction(hxScriptEngine_HANDLE e, const char *name,
    hxScriptValues_HANDLE *results, hxScriptValues_HANDLE args, hxError_HANDLE *error);

HXDROVEL_API hxScriptValue_HANDLE hxScriptValue_NewInt(int value);
HXDROVEL_API hxScriptValue_HANDLE hxScriptValue_NewBool(hxBool value);
/* a null text makes the empty string */
HXDROVEL_API hxScriptValue_HANDLE hxScriptValue_NewString(const char *value);
/* copies the bytes; the buffer stays the caller's */
HXDROVEL_API hxScriptValue_HANDLE hxScriptValue_NewBuffer(hxBuffer_HANDLE buffer);
/* Gives a second value with its own lifetime, so original and copy each need a
   hxScriptValue_Destruct. */
HXDROVEL_API hxScriptValue_HANDLE hxScriptValue_Copy(hxScriptValue_HANDLE v);
HXDROVEL_API void hxScriptValue_Destruct(hxScriptValue_HANDLE v);
HXDROVEL_API hxBool hxScriptValue_GetAsInt(hxScriptValue_HANDLE v, int *value);
/* Two truth values are in play: the return value says whether a bool could be read, and *value is
   that bool. A script's false therefore arrives as a true return with 0 stored. */
HXDROVEL_API hxBool hxScriptValue_GetAsBool(hxScriptValue_HANDLE v, hxBool *value);
/* the text is owned by the value */
HXDROVEL_API hxBool hxScriptValue_GetAsString(hxScriptValue_HANDLE v, const char **value);
/* the buffer is new and owned by the caller */
HXDROVEL_API hxBool hxScriptValue_GetAsBuffer(hxScriptValue_HANDLE v, hxBuffer_HANDLE *value);

HXDROVEL_API hxScriptValues_HANDLE hxScriptValues_Construct(void);
/* The list holds copies of what was added, so destroying it does not release the caller's own
   values, and those may be destroyed earlier. */
HXDROVEL_API void hxScriptValues_Destruct(hxScriptValues_HANDLE l);
/* appends a copy; the value stays the caller's */
HXDROVEL_API int hxScriptValues_Add(hxScriptValues_HANDLE l, hxScriptValue_HANDLE v);
HXDROVEL_API int hxScriptValues_GetCount(hxScriptValues_HANDLE l);
/* a new value owned by the caller, or null */
HXDROVEL_API hxScriptValue_HANDLE hxScriptValues_Get(hxScriptValues_HANDLE l, int index);

HXDROVEL_API hxBuffer_HANDLE hxBuffer_Construct(UINT32 size);
HXDROVEL_API hxBuffer_HANDLE hxBuffer_Copy(hxBuffer_HANDLE b);
HXDROVEL_API void hxBuffer_Destruct(hxBuffer_HANDLE b);
HXDROVEL_API hxBool hxBuffer_IsEmpty(hxBuffer_HANDLE b);
HXDROVEL_API UINT32 hxBuffer_GetSize(hxBuffer_HANDLE b);
/* The pointer leads into the buffer's own memory, holds hxBuffer_GetSize bytes and must not be
   used after hxBuffer_Destruct. It is writable, so a new buffer is filled by constructing it with
   a size and writing here. */
HXDROVEL_API unsigned char *hxBuffer_GetData(hxBuffer_HANDLE b);

/* Copy the message before calling hxError_Free, since the text belongs to the library and may go
   with the error object. */
HXDROVEL_API const char *hxError_GetMessage(hxError_HANDLE e);
HXDROVEL_API void hxError_Free(hxError_HANDLE e);

#ifdef __cplusplus
}
#endif

#endif /* HXDROVEL_H */
