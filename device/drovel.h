// HalvexLegacy::hxCDrovel (also Halvex::Drovel): the device object. It owns one device handle of
// the library from construction to destruction and forwards each method to one library
// function, returning the library's status codes unchanged. The only method that throws is
// ReadRegister ("Error %d" with the status). `Drovel` is the alias class of the global namespace.
#pragma once
#include "device/handle.h"
#include "device/pll.h"
#include "device/status.h"
#include "library/hxDrovel.h"
#include "library/hxmodels.h"

#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>

namespace HalvexLegacy {

class hxCDrovel {
  public:
    // Values come from the HX_BOARD_MODELS list and are the library's own model numbers, which is
    // why the methods below can turn a library result into a BoardModel with a plain cast. A new
    // board belongs in that list, not here.
    enum BoardModel {
        brdUnknown = 0,
#define HX_BOARD_ENUMERATOR(number, suffix, brd, display) brd##brd = number,
        HX_BOARD_MODELS(HX_BOARD_ENUMERATOR)
#undef HX_BOARD_ENUMERATOR
    };

    hxCDrovel() : handle_(hxDrovel_Construct()) {}
    // Adopts a handle the library produced (enumeration, connection monitoring).
    explicit hxCDrovel(hxDrovel_HANDLE adopted) : handle_(adopted) {}
    // Virtual so that an alias object released through a base pointer is destroyed correctly.
    virtual ~hxCDrovel() = default;
    hxCDrovel(const hxCDrovel &) = delete;
    hxCDrovel &operator=(const hxCDrovel &) = delete;

    // Lends the handle without giving up ownership: the caller must not destruct it, and must not
    // use it after this object is gone.
    hxDrovel_HANDLE Handle() const { return handle_; }

    // --- life, discovery, identity ----------------------------------------------------------
    int OpenBySerial(const std::string &serial = "") { return hxDrovel_OpenBySerial(handle_, serial.c_str()); }
    // Leaves the handle in place; only the destructor gives that up. The object therefore still
    // holds its handle after Close.
    void Close() { hxDrovel_Close(handle_); }
    // The comparison is with exactly 1, so 0 and any other number, such as a negative status, both
    // read as false. The other flag queries of this class follow the same rule, and a false answer
    // from them does not tell "no" from "failed".
    bool IsOpen() { return hxDrovel_IsOpen(handle_) == 1; }
    bool IsRemote() { return hxDrovel_IsRemote(handle_) == 1; }
    int GetDeviceCount() { return hxDrovel_GetDeviceCount(handle_); }
    BoardModel GetDeviceListModel(int index) {
        return static_cast<BoardModel>(hxDrovel_GetDeviceListModel(handle_, index));
    }
    // The zeroed buffer gives an empty string if the library writes nothing. Forcing the last byte
    // to NUL keeps the conversion inside the buffer, at the cost of one character when the library
    // fills it completely.
    std::string GetDeviceListSerial(int index) {
        char buffer[HX_MAX_SERIALNUMBER_LENGTH] = {};
        hxDrovel_GetDeviceListSerial(handle_, index, buffer);
        buffer[HX_MAX_SERIALNUMBER_LENGTH - 1] = '\0';
        return buffer;
    }
    void SetTimeout(int timeout) { hxDrovel_SetTimeout(handle_, timeout); }

    BoardModel GetBoardModel() { return static_cast<BoardModel>(hxDrovel_GetBoardModel(handle_)); }
    int GetDeviceMajorVersion() { return hxDrovel_GetDeviceMajorVersion(handle_); }
    int GetDeviceMinorVersion() { return hxDrovel_GetDeviceMinorVersion(handle_); }
    // Uses TextOf instead of overwriting the last byte. If the library filled all
    // HX_MAX_SERIALNUMBER_LENGTH bytes without a NUL, this would keep every one of them, while
    // GetDeviceListSerial would return one fewer.
    std::string GetSerialNumber() {
        char buffer[HX_MAX_SERIALNUMBER_LENGTH] = {};
        hxDrovel_GetSerialNumber(handle_, buffer);
        return TextOf(buffer, sizeof buffer);
    }
    std::string GetDeviceID() {
        char buffer[HX_MAX_DEVICEID_LENGTH] = {};
        hxDrovel_GetDeviceID(handle_, buffer);
        return TextOf(buffer, sizeof buffer);
    }
    void SetDeviceID(const std::string &id) { hxDrovel_SetDeviceID(handle_, id.c_str()); }
    // The size sent along is that of hxTDeviceInfo as compiled into the calling program, so info
    // must point to a whole structure of that type.
    int GetDeviceInfo(hxTDeviceInfo *info) {
        return hxDrovel_GetDeviceInfoWithSize(handle_, info, static_cast<int>(sizeof(hxTDeviceInfo)));
    }
    // A text owned by the library, or null.
    const char *GetLastErrorMessage() const { return hxDrovel_GetLastErrorMessage(handle_); }

    // --- without a device -------------------------------------------------------------------
    static std::string GetErrorString(int code) {
        // Called twice: first with no buffer, to learn the length of the text, then with a string
        // of that size to receive it.
        int length = hxDrovel_GetErrorString(code, nullptr, 0);
        // Zero or a negative result means there is no text to fetch. Returning here also keeps a
        // negative length from becoming a huge std::size_t in the next line.
        if (length <= 0) return std::string();
        std::string text(static_cast<std::size_t>(length), '\0');
        // The extra one is room for the terminating NUL. With a length of 12 the string holds 12
        // characters and the library is told 13, so the NUL lands on the string's own terminator
        // at index 12. At INT_MAX the addition would overflow an int, so the length is passed
        // unchanged.
        hxDrovel_GetErrorString(code, text.data(), length < INT_MAX ? length + 1 : length);
        return text;
    }
    static std::string GetBoardModelString(BoardModel model) {
        char buffer[HX_BOARD_MODEL_STRING_BUFFER] = {};
        // The handle argument is null because this static method has no object, and the name
        // depends only on the model number.
        hxDrovel_GetBoardModelString(nullptr, model, buffer);
        return TextOf(buffer, sizeof buffer);
    }
    static BoardModel FindUSBDeviceModel(unsigned int usbVID, unsigned int usbPID) {
        return static_cast<BoardModel>(hxDrovel_FindUSBDeviceModel(usbVID, usbPID));
    }
    // The match is a reference and so must exist, while info may be left out and then reaches the
    // library as null.
    static int AddCustomDevice(const hxTDeviceMatchInfo &match, const hxTDeviceInfo *info = nullptr) {
        return hxDrovel_AddCustomDevice(&match, info);
    }
    static int RemoveCustomDevice(int productID) { return hxDrovel_RemoveCustomDevice(productID); }
    static int GetAPIVersionMajor() { return hxDrovel_GetAPIVersionMajor(); }
    static int GetAPIVersionMinor() { return hxDrovel_GetAPIVersionMinor(); }
    static int GetAPIVersionMicro() { return hxDrovel_GetAPIVersionMicro(); }
    static const char *GetAPIVersionString() { return hxDrovel_GetAPIVersionString(); }
    static bool CheckAPIVersion(int major, int minor, int micro) {
        return hxDrovel_CheckAPIVersion(major, minor, micro) == 1;
    }

    // --- FPGA configuration, reset profiles, flash ------------------------------------------
    int ConfigureFPGA(const std::string &path) { return hxDrovel_ConfigureFPGA(handle_, path.c_str()); }
    int ConfigureFPGAFromMemory(const unsigned char *data, UINT32 length) {
        return hxDrovel_ConfigureFPGAFromMemory(handle_, data, length);
    }
    int ResetFPGA() { return hxDrovel_ResetFPGA(handle_); }
    // Writes into the caller's structure and tells the library its compiled size.
    // SetFPGAResetProfile sends the same size, so both directions agree on the layout.
    int GetFPGAResetProfile(hxEFPGAConfigurationMethod method, hxTFPGAResetProfile *profile) {
        return hxDrovel_GetFPGAResetProfileWithSize(handle_, method, profile,
                                                    static_cast<int>(sizeof(hxTFPGAResetProfile)));
    }
    int SetFPGAResetProfile(hxEFPGAConfigurationMethod method, const hxTFPGAResetProfile *profile) {
        return hxDrovel_SetFPGAResetProfileWithSize(handle_, method, profile,
                                                    static_cast<int>(sizeof(hxTFPGAResetProfile)));
    }
    // A separate step: FlashWrite makes its own single library call and does not erase first, so a
    // caller that needs a sector erased must call this before writing.
    int FlashEraseSector(UINT32 address) { return hxDrovel_FlashEraseSector(handle_, address); }
    int FlashWrite(UINT32 address, int length, const unsigned char *data) {
        return hxDrovel_FlashWrite(handle_, address, length, data);
    }
    int FlashRead(UINT32 address, int length, unsigned char *data) {
        return hxDrovel_FlashRead(handle_, address, length, data);
    }

    // --- endpoint transfers -----------------------------------------------------------------
    int UpdateWireIns() { return hxDrovel_UpdateWireIns(handle_); }
    int GetWireInValue(int endpoint, UINT32 *value) { return hxDrovel_GetWireInValue(handle_, endpoint, value); }
    // The default mask has all 32 bits set, so a call without it covers the whole word. This
    // method does not call UpdateWireIns; that transfer is left to the caller, who can set several
    // endpoints before making it.
    int SetWireInValue(int endpoint, UINT32 value, UINT32 mask = 0xFFFFFFFFu) {
        return hxDrovel_SetWireInValue(handle_, endpoint, value, mask);
    }
    int UpdateWireOuts() { return hxDrovel_UpdateWireOuts(handle_); }
    // Returns the value itself, leaving no room for a status. It does not call UpdateWireOuts, so
    // the caller decides when to refresh.
    UINT32 GetWireOutValue(int endpoint) { return hxDrovel_GetWireOutValue(handle_, endpoint); }
    int ActivateTriggerIn(int endpoint, int bit) { return hxDrovel_ActivateTriggerIn(handle_, endpoint, bit); }
    int UpdateTriggerOuts() { return hxDrovel_UpdateTriggerOuts(handle_); }
    bool IsTriggered(int endpoint, UINT32 mask) { return hxDrovel_IsTriggered(handle_, endpoint, mask) == 1; }
    UINT32 GetTriggerOutVector(int endpoint) const { return hxDrovel_GetTriggerOutVector(handle_, endpoint); }
    int WriteToPipeIn(int endpoint, int length, const unsigned char *data) {
        return hxDrovel_WriteToPipeIn(handle_, endpoint, length, data);
    }
    // The caller must provide room for length bytes; nothing here knows the real size of the
    // buffer.
    int ReadFromPipeOut(int endpoint, int length, unsigned char *data) {
        return hxDrovel_ReadFromPipeOut(handle_, endpoint, length, data);
    }
    // The block size comes before the total length. Both are int, so swapping them compiles
    // without complaint. ReadFromBlockPipeOut uses the same order.
    int WriteToBlockPipeIn(int endpoint, int blockSize, int length, const unsigned char *data) {
        return hxDrovel_WriteToBlockPipeIn(handle_, endpoint, blockSize, length, data);
    }
    int ReadFromBlockPipeOut(int endpoint, int blockSize, int length, unsigned char *data) {
        return hxDrovel_ReadFromBlockPipeOut(handle_, endpoint, blockSize, length, data);
    }
    int GetLastTransferLength() { return hxDrovel_GetLastTransferLength(handle_); }
    // The return value is the register content, so a failure can only leave as an exception. The
    // status is checked before the return, which keeps the initial 0 from being mistaken for a
    // value read from the device.
    UINT32 ReadRegister(UINT32 address) {
        UINT32 data = 0;
        Halvex::Impl::CheckStatus(hxDrovel_ReadRegister(handle_, address, &data));
        return data;
    }
    // Unlike ReadRegister this does not throw, so a failed write goes unnoticed unless the caller
    // looks at the result.
    int WriteRegister(UINT32 address, UINT32 data) { return hxDrovel_WriteRegister(handle_, address, data); }
    // A batch is a contiguous container of entries (size(), empty(), data()): the library
    // receives the count and the first entry, or null for an empty batch.
    template <class Entries>
    int ReadRegisters(Entries &entries) {
        // The batch is taken by non-const reference so that data() gives the library writable
        // entries: it works on the caller's container itself, with no copy made here.
        return hxDrovel_ReadRegisters(handle_, static_cast<int>(entries.size()),
                                      entries.empty() ? nullptr : entries.data());
    }
    template <class Entries>
    int WriteRegisters(const Entries &entries) {
        return hxDrovel_WriteRegisters(handle_, static_cast<int>(entries.size()),
                                       entries.empty() ? nullptr : entries.data());
    }
    int ReadI2C(int address, int length, unsigned char *data) {
        return hxDrovel_ReadI2C(handle_, address, length, data);
    }
    int WriteI2C(int address, int length, const unsigned char *data) {
        return hxDrovel_WriteI2C(handle_, address, length, data);
    }
    void EnableAsynchronousTransfers(bool enable) { hxDrovel_EnableAsynchronousTransfers(handle_, enable ? 1 : 0); }
    int SetBTPipePollingInterval(int interval) { return hxDrovel_SetBTPipePollingInterval(handle_, interval); }
    bool IsHighSpeed() { return hxDrovel_IsHighSpeed(handle_) == 1; }
    bool IsDrovelEnabled() { return hxDrovel_IsDrovelEnabled(handle_) == 1; }
    bool IsDrovel3Supported() { return hxDrovel_IsDrovel3Supported(handle_) == 1; }
    int GetHostInterfaceWidth() { return hxDrovel_GetHostInterfaceWidth(handle_); }

    // --- clock synthesiser configurations -------------------------------------------------
    int GetPLL22150Configuration(hxCPLL22150 &pll) { return hxDrovel_GetPLL22150Configuration(handle_, pll.Handle()); }
    // Passes the handle inside the configuration object, not the object. The getters work the same
    // way, so the caller must create the hxCPLL22150 before asking for a configuration to be read
    // into it.
    int SetPLL22150Configuration(const hxCPLL22150 &pll) {
        return hxDrovel_SetPLL22150Configuration(handle_, pll.Handle());
    }
    // The EEPROM calls have the same shape as the plain ones but use library functions of their
    // own. Neither setter calls the other, so a caller who wants both places changed must make
    // both calls.
    int GetEepromPLL22150Configuration(hxCPLL22150 &pll) {
        return hxDrovel_GetEepromPLL22150Configuration(handle_, pll.Handle());
    }
    int SetEepromPLL22150Configuration(const hxCPLL22150 &pll) {
        return hxDrovel_SetEepromPLL22150Configuration(handle_, pll.Handle());
    }
    int GetPLL22393Configuration(hxCPLL22393 &pll) { return hxDrovel_GetPLL22393Configuration(handle_, pll.Handle()); }
    int SetPLL22393Configuration(const hxCPLL22393 &pll) {
        return hxDrovel_SetPLL22393Configuration(handle_, pll.Handle());
    }
    int GetEepromPLL22393Configuration(hxCPLL22393 &pll) {
        return hxDrovel_GetEepromPLL22393Configuration(handle_, pll.Handle());
    }
    int SetEepromPLL22393Configuration(const hxCPLL22393 &pll) {
        return hxDrovel_SetEepromPLL22393Configuration(handle_, pll.Handle());
    }
    int LoadDefaultPLLConfiguration() { return hxDrovel_LoadDefaultPLLConfiguration(handle_); }

  private:
    // The text of a fixed buffer up to its first NUL, never past its end.
    static std::string TextOf(const char *buffer, std::size_t size) { return std::string(buffer, strnlen(buffer, size)); }

    Halvex::OwnedHandle<hxDrovel_HANDLE, hxDrovel_Destruct> handle_;
};

}  // namespace HalvexLegacy

namespace Halvex {
using Drovel = HalvexLegacy::hxCDrovel;
}  // namespace Halvex

// The alias class: a device object under a second wrapped type, accepted wherever a
// HalvexLegacy::hxCDrovel is.
class Drovel : public HalvexLegacy::hxCDrovel {
  public:
    using HalvexLegacy::hxCDrovel::hxCDrovel;
};
