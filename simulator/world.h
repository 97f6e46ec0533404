// The simulated world: boards, their state, device objects, and the locks that guard them.
//
// Lock order (never taken the other way round):
//   world.m  ->  device.m  ->  board.m  ->  a PLL / settings object's m
//   world.m  ->  manager core's m
// A board's mutex is the only lock a transfer takes besides its device object's own, so transfers
// on different boards share nothing.
#pragma once

#include "calllog.h"
#include "hxDrovel.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace hxsim {

// ---- clock synthesiser configurations ------------------------------------------------------

struct Pll22150Config {
    double reference = 48.0;
    bool extOsc = false;
    double crystalLoad = 12.0;
    int p = 25, q = 6;  // VCO 200 MHz
    int divSource[2] = {hxCPLL22150_DivSrc_VCO, hxCPLL22150_DivSrc_VCO};
    int divider[2] = {8, 8};
    int outSource[6] = {};
    bool outEnable[6] = {};
};

struct Pll22393Config {
    struct Pll {
        int p = 25, q = 6, lf = 0;
        bool enabled = false;
    };
    double reference = 48.0;
    double crystalLoad = 12.0;
    Pll pll[3];
    int outDivider[6] = {1, 1, 1, 1, 1, 1};
    int outSource[6] = {};
    bool outEnable[6] = {};
};

// ---- boards --------------------------------------------------------------------------------

enum class Chip { PLL22150, PLL22393 };

struct BoardSpec {
    std::string serial;
    std::string deviceID;
    int model;
    int deviceInterface;
    int usbSpeed;
    Chip chip;
    hxTFlashLayout flash;
    bool resetProfiles;
    bool sensors;
    int majorVersion, minorVersion;
    int hostInterfaceWidth;
};

BoardSpec boardSpecA(std::string serial = "SIMA000001");
BoardSpec boardSpecB();

// Pipe FIFO: a ring buffer; each transfer is at most two memcpy calls.
class Fifo {
public:
    static constexpr size_t kCapacity = size_t(16) << 20;
    size_t size() const { return size_; }
    bool write(const unsigned char *data, size_t n);
    bool read(unsigned char *data, size_t n);
    void clear() { head_ = size_ = 0; }

private:
    std::unique_ptr<unsigned char[]> buf_;  // allocated at the first write
    size_t head_ = 0, size_ = 0;
};

// System flash: sectors are allocated when first written; a null sector reads as erased (0xFF).
struct Flash {
    std::vector<std::unique_ptr<unsigned char[]>> sectors;
};

using SettingValue = std::variant<std::string, UINT32>;
using SettingMap = std::map<std::string, SettingValue>;

struct Board {
    explicit Board(BoardSpec s);
    const BoardSpec spec;
    std::atomic<bool> present{true};

    std::mutex m;  // guards everything below
    std::string deviceID;
    // design state, cleared when a design is loaded or reset
    bool designLoaded = false;
    UINT32 wireIn[32] = {};
    UINT32 triggerOut[32] = {};
    Fifo fifo;
    UINT32 sinkCount = 0;  // bytes accepted by pipe-in 0x81, modulo 2^32
    UINT32 counter = 0;    // next word of pipe-out 0xA1
    UINT32 registers[1024] = {};
    // board hardware
    unsigned char eeprom[256];
    unsigned char i2cOffset = 0;
    Flash flash;
    std::unique_ptr<hxTFPGAResetProfile> profiles[2];
    Pll22150Config pll22150, eeprom22150;
    Pll22393Config pll22393, eeprom22393;
    SettingMap settings;
    std::vector<hxTDeviceSensor> sensors;

    void clearDesignState();
};

// ---- world ---------------------------------------------------------------------------------

struct ManagerCore;
void queueEvent(ManagerCore *m, bool added, const std::string &serial);  // with m's lock
void dropEvents(ManagerCore *m);

struct CustomDevice {
    hxTDeviceMatchInfo match;
    std::optional<hxTDeviceInfo> info;
};

struct World {
    std::mutex m;
    std::vector<std::shared_ptr<Board>> boards;
    std::set<hxDrovel_s *> devices;
    std::set<ManagerCore *> managers;
    std::vector<CustomDevice> customDevices;
};

World &world();
void resetWorld();
// The present board with that serial ("" is the first board of the world), or null.
std::shared_ptr<Board> findBoard(const char *serial);

const char *errorText(int code);  // "" for an unknown code
const char *modelName(int model);  // null for a number that names no model

// Copies text into a fixed buffer of size bytes, cut to fit, always NUL-terminated.
void copyText(char *dst, size_t size, const std::string &src);

}  // namespace hxsim

// ---- device objects ------------------------------------------------------------------------

struct hxDrovel_s {
    std::atomic<int> refs{1};  // the owner's handle, plus one per script engine bound to it
    std::mutex m;              // guards everything below
    std::shared_ptr<hxsim::Board> board;  // null while closed
    UINT32 wireInHost[32] = {};
    UINT32 wireOutLatched[32] = {};
    UINT32 triggerOutLatched[32] = {};
    int lastTransferLength = 0;
    int timeout = 0;
    bool asyncTransfers = false;
    int pollingInterval = 0;
    bool hasError = false;
    std::string lastError;

    bool isOpen() const { return board && board->present.load(std::memory_order_acquire); }
    void clearHostState();
    // Records the failure of operation op and returns code.
    int fail(int code, const char *op, const std::string &detail = std::string());
};

namespace hxsim {

hxDrovel_HANDLE newDevice();
void retainDevice(hxDrovel_HANDLE d);
void releaseDevice(hxDrovel_HANDLE d);
// Attaches d (already locked by the caller) to board b.
void attach(hxDrovel_s &d, std::shared_ptr<Board> b);

// Runs f(device, board) with both locked when the device is open; otherwise records and returns
// DeviceNotOpen. A null handle gives InvalidParameter.
template <class F>
inline int withBoard(hxDrovel_s *d, const char *op, F &&f) {
    if (!d) return hxCDrovel_InvalidParameter;
    std::lock_guard dl(d->m);
    if (!d->isOpen()) return d->fail(hxCDrovel_DeviceNotOpen, op);
    std::lock_guard bl(d->board->m);
    return f(*d, *d->board);
}

// As withBoard for functions without a status: gives fallback when not open.
template <class R, class F>
inline R valueWithBoard(hxDrovel_s *d, const char *op, R fallback, F &&f) {
    if (!d) return fallback;
    std::lock_guard dl(d->m);
    if (!d->isOpen()) {
        d->fail(hxCDrovel_DeviceNotOpen, op);
        return fallback;
    }
    std::lock_guard bl(d->board->m);
    return f(*d, *d->board);
}

}  // namespace hxsim
