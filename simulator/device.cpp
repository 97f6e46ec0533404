// Device objects: life, opening, the board list, identity and the device information record.
#include "world.h"

#include <algorithm>
#include <cstring>

using namespace hxsim;

namespace {

// The board's device ID: the one stored in its memory, else the one it left the factory with.
int readDeviceID(Board &b, std::string &id) {
    bool found = false;
    if (int err = b.store->get(record::kDeviceID, id, found)) return err;
    if (!found) {
        id = b.spec.deviceID;
    } else {  // a stored ID that is not one (edited by hand) is cut to what fits
        id = id.substr(0, std::min(id.find('\0'), std::size_t(HX_MAX_DEVICEID_LENGTH - 1)));
    }
    return 0;
}

// The world lock covers just the lookup. The shared_ptr handed back keeps the board alive after
// the lock is gone, so callers read it without holding w.m. Call this with no device lock held,
// since the world lock comes first in the lock order. With three boards, indexes 0 to 2 give a
// board, while -1 and 3 give null.
std::shared_ptr<Board> boardAt(int index) {
    World &w = world();
    std::lock_guard g(w.m);
    if (index < 0 || static_cast<size_t>(index) >= w.boards.size()) return nullptr;
    return w.boards[static_cast<size_t>(index)];
}

}  // namespace

// The caller owns the handle and gives it back through hxDrovel_Destruct. If newDevice throws, the
// HX_FUNCTION wrapper turns the exception into a null handle.
HX_FUNCTION(hxDrovel_HANDLE, hxDrovel_Construct, (void)) { return newDevice(); }

HX_FUNCTION(void, hxDrovel_Destruct, (hxDrovel_HANDLE h), h) {
    if (h) releaseDevice(h);
}

HX_FUNCTION(int, hxDrovel_OpenBySerial, (hxDrovel_HANDLE h, const char *serial), h, serial) {
    if (!h) return hxCDrovel_InvalidParameter;
    auto board = findBoard(serial);  // before taking the device lock (world before device)
    std::lock_guard g(h->m);
    detach(*h);
    if (!serial) return h->fail(hxCDrovel_InvalidParameter, "OpenBySerial", "null serial");
    if (!board) return h->fail(hxCDrovel_DeviceNotOpen, "OpenBySerial", std::string("no board with serial '") + serial + "'");
    attach(*h, std::move(board));
    return hxCDrovel_NoError;
}

HX_FUNCTION(void, hxDrovel_Close, (hxDrovel_HANDLE h), h) {
    if (!h) return;
    std::lock_guard g(h->m);
    detach(*h);
}

HX_FUNCTION(int, hxDrovel_IsOpen, (hxDrovel_HANDLE h), h) {
    if (!h) return 0;
    std::lock_guard g(h->m);
    return h->isOpen() ? 1 : 0;
}

HX_FUNCTION(int, hxDrovel_IsRemote, (hxDrovel_HANDLE h), h) {
    return valueWithBoard(h, "IsRemote", 0, [](hxDrovel_s &, Board &) -> int { return 0; });
}

// The count holds only while the world lock is held. An index derived from it is therefore checked
// again by boardAt in the list functions.
HX_FUNCTION(int, hxDrovel_GetDeviceCount, (hxDrovel_HANDLE h), h) {
    if (!h) return 0;
    World &w = world();
    std::lock_guard g(w.m);
    return static_cast<int>(w.boards.size());
}

// A result of 0 stands for a null handle or an index outside the list; neither is recorded as an
// error on the handle.
HX_FUNCTION(int, hxDrovel_GetDeviceListModel, (hxDrovel_HANDLE h, int index), h, index) {
    if (!h) return 0;
    auto b = boardAt(index);
    return b ? b->spec.model : 0;
}

HX_FUNCTION(int, hxDrovel_GetDeviceListSerial, (hxDrovel_HANDLE h, int index, char *buffer), h, index, buffer) {
    if (!h || !buffer) return hxCDrovel_InvalidParameter;
    auto b = boardAt(index);
    // A bad index still writes an empty text, so the caller doesn't read stale bytes next to the
    // error code. The limit passed is the constant, so the caller's buffer must have room for
    // HX_MAX_SERIALNUMBER_LENGTH bytes.
    copyText(buffer, HX_MAX_SERIALNUMBER_LENGTH, b ? b->spec.serial : std::string());
    return b ? hxCDrovel_NoError : hxCDrovel_InvalidParameter;
}

// Milliseconds; 0 or less means no limit.
HX_FUNCTION(void, hxDrovel_SetTimeout, (hxDrovel_HANDLE h, int timeout), h, timeout) {
    if (!h) return;
    std::lock_guard g(h->m);
    h->timeout = timeout;
}

HX_FUNCTION(int, hxDrovel_GetBoardModel, (hxDrovel_HANDLE h), h) {
    return valueWithBoard(h, "GetBoardModel", 0, [](hxDrovel_s &, Board &b) -> int { return b.spec.model; });
}

HX_FUNCTION(int, hxDrovel_GetDeviceMajorVersion, (hxDrovel_HANDLE h), h) {
    return valueWithBoard(h, "GetDeviceMajorVersion", 0, [](hxDrovel_s &, Board &b) -> int { return b.spec.majorVersion; });
}

HX_FUNCTION(int, hxDrovel_GetDeviceMinorVersion, (hxDrovel_HANDLE h), h) {
    return valueWithBoard(h, "GetDeviceMinorVersion", 0, [](hxDrovel_s &, Board &b) -> int { return b.spec.minorVersion; });
}

HX_FUNCTION(int, hxDrovel_GetSerialNumber, (hxDrovel_HANDLE h, char *buffer), h, buffer) {
    if (!buffer) return hxCDrovel_InvalidParameter;
    // Emptied before the board is looked up, so the caller finds an empty string if the lookup
    // fails.
    buffer[0] = '\0';
    return withBoard(h, "GetSerialNumber", [&](hxDrovel_s &, Board &b) -> int {
        copyText(buffer, HX_MAX_SERIALNUMBER_LENGTH, b.spec.serial);
        return hxCDrovel_NoError;
    });
}

HX_FUNCTION(int, hxDrovel_GetDeviceID, (hxDrovel_HANDLE h, char *buffer), h, buffer) {
    if (!buffer) return hxCDrovel_InvalidParameter;
    buffer[0] = '\0';
    return withBoard(h, "GetDeviceID", [&](hxDrovel_s &d, Board &b) -> int {
        std::string id;
        if (int err = readDeviceID(b, id)) return d.fail(hxCDrovel_Failed, "GetDeviceID", storageFailure(err));
        copyText(buffer, HX_MAX_DEVICEID_LENGTH, id);
        return hxCDrovel_NoError;
    });
}

HX_FUNCTION(int, hxDrovel_SetDeviceID, (hxDrovel_HANDLE h, const char *deviceID), h, deviceID) {
    return withBoard(h, "SetDeviceID", [&](hxDrovel_s &d, Board &b) -> int {
        if (!deviceID) return d.fail(hxCDrovel_InvalidParameter, "SetDeviceID", "null text");
        if (std::strlen(deviceID) > HX_MAX_DEVICEID_LENGTH - 1)
            return d.fail(hxCDrovel_InvalidParameter, "SetDeviceID", "longer than 32 bytes");
        if (int err = b.store->put(record::kDeviceID, deviceID))
            return d.fail(hxCDrovel_Failed, "SetDeviceID", storageFailure(err));
        return hxCDrovel_NoError;
    });
}

HX_FUNCTION(int, hxDrovel_GetDeviceInfoWithSize, (hxDrovel_HANDLE h, hxTDeviceInfo *info, int size), h, info, size) {
    return withBoard(h, "GetDeviceInfo", [&](hxDrovel_s &d, Board &b) -> int {
        if (!info || size != static_cast<int>(sizeof(hxTDeviceInfo)))
            return d.fail(hxCDrovel_InvalidParameter, "GetDeviceInfo", "record must be 284 bytes");
        const BoardSpec &s = b.spec;
        std::string id;
        if (int err = readDeviceID(b, id)) return d.fail(hxCDrovel_Failed, "GetDeviceInfo", storageFailure(err));
        hxTDeviceInfo r;
        std::memset(&r, 0, sizeof r);
        copyText(r.deviceID, sizeof r.deviceID, id);
        copyText(r.serialNumber, sizeof r.serialNumber, s.serial);
        copyText(r.productName, sizeof r.productName, modelName(s.model));
        r.productID = s.model;
        r.deviceInterface = s.deviceInterface;
        r.usbSpeed = s.usbSpeed;
        r.deviceMajorVersion = s.majorVersion;
        r.deviceMinorVersion = s.minorVersion;
        r.hostInterfaceMajorVersion = 1;
        r.hostInterfaceMinorVersion = 0;
        r.isPLL22150Supported = s.chip == Chip::PLL22150;
        r.isPLL22393Supported = s.chip == Chip::PLL22393;
        r.isDrovelEnabled = b.designLoaded;
        r.wireWidth = r.triggerWidth = r.pipeWidth = 32;
        r.registerAddressWidth = r.registerDataWidth = 32;
        r.flashSystem = s.flash;
        r.hasFMCEEPROM = 0;
        r.hasResetProfiles = s.resetProfiles;
        r.fpgaVendor = hxFPGAVENDOR_XILINX;
        r.interfaceCount = 1;
        r.interfaceIndex = 0;
        *info = r;
        return hxCDrovel_NoError;
    });
}

// Null means a null handle or no recorded error. The returned pointer stays good until the same
// thread next gets a message from here, for whichever handle, because each thread has a single
// copy.
HX_FUNCTION(const char *, hxDrovel_GetLastErrorMessage, (hxDrovel_HANDLE h), h) {
    if (!h) return nullptr;
    // A copy per thread, so the text stays valid however other threads use the object.
    thread_local std::string copy;
    std::lock_guard g(h->m);
    if (!h->hasError) return nullptr;
    copy = h->lastError;
    return copy.c_str();
}

// ---- transfer settings and capability queries ----------------------------------------------

HX_FUNCTION(void, hxDrovel_EnableAsynchronousTransfers, (hxDrovel_HANDLE h, int enable), h, enable) {
    if (!h) return;
    std::lock_guard g(h->m);
    if (!h->isOpen()) {
        // The function returns void, so the recorded error is the caller's only sign that the
        // setting was not taken.
        h->fail(hxCDrovel_DeviceNotOpen, "EnableAsynchronousTransfers");
        return;
    }
    h->asyncTransfers = enable != 0;
}

HX_FUNCTION(int, hxDrovel_SetBTPipePollingInterval, (hxDrovel_HANDLE h, int interval), h, interval) {
    return withBoard(h, "SetBTPipePollingInterval", [&](hxDrovel_s &d, Board &) -> int {
        // Both ends are allowed: 0 and 1000 pass, -1 and 1001 fail and leave the former interval
        // in force.
        if (interval < 0 || interval > 1000)
            return d.fail(hxCDrovel_InvalidParameter, "SetBTPipePollingInterval", "0 to 1000 ms");
        d.pollingInterval = interval;
        return hxCDrovel_NoError;
    });
}

HX_FUNCTION(int, hxDrovel_IsHighSpeed, (hxDrovel_HANDLE h), h) {
    // The comparison relies on the speed constants rising with speed, so that faster links than
    // HIGH also count.
    return valueWithBoard(h, "IsHighSpeed", 0, [](hxDrovel_s &, Board &b) -> int { return b.spec.usbSpeed >= hxUSBSPEED_HIGH ? 1 : 0; });
}

HX_FUNCTION(int, hxDrovel_IsDrovelEnabled, (hxDrovel_HANDLE h), h) {
    return valueWithBoard(h, "IsDrovelEnabled", 0, [](hxDrovel_s &, Board &b) -> int { return b.designLoaded ? 1 : 0; });
}

// Decided by the board's interface type and not by its link speed, so a USB 3 board whose usbSpeed
// is lower still answers 1.
HX_FUNCTION(int, hxDrovel_IsDrovel3Supported, (hxDrovel_HANDLE h), h) {
    return valueWithBoard(h, "IsDrovel3Supported", 0,
                          [](hxDrovel_s &, Board &b) -> int { return b.spec.deviceInterface == hxDEVICEINTERFACE_USB3 ? 1 : 0; });
}

HX_FUNCTION(int, hxDrovel_GetHostInterfaceWidth, (hxDrovel_HANDLE h), h) {
    return valueWithBoard(h, "GetHostInterfaceWidth", 0, [](hxDrovel_s &, Board &b) -> int { return b.spec.hostInterfaceWidth; });
}
