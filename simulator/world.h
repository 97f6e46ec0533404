// The simulated world: boards, their state, device objects, and the locks that guard them.
//
// Lock order (never taken the other way round):
//   world.m  ->  device.m  ->  board.m  ->  a PLL / settings object's m
//   world.m  ->  manager core's m
//   any of these  ->  device.waitM (held by nothing that takes another lock)
// A board's mutex is the only lock a transfer takes besides its device object's own, so transfers
// on different boards share nothing.
#pragma once

#include "calllog.h"
#include "hxDrovel.h"
#include "storage.h"

#include <array>
#include <atomic>
#include <condition_variable>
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

using SettingValue = std::variant<std::string, UINT32>;
using SettingMap = std::map<std::string, SettingValue>;

struct Board {
    Board(BoardSpec s, std::shared_ptr<Store> nv);
    const BoardSpec spec;
    std::atomic<bool> present{true};
    // Non-volatile memory: flash, device ID, settings, EEPROMs, reset profiles (storage.h).
    const std::shared_ptr<Store> store;

    std::mutex m;  // guards everything below, and the use of store
    // design state, cleared when a design is loaded or reset
    bool designLoaded = false;
    UINT32 wireIn[32] = {};
    UINT32 triggerOut[32] = {};
    Fifo fifo;
    UINT32 sinkCount = 0;  // bytes accepted by pipe-in 0x81, modulo 2^32
    UINT32 counter = 0;    // next word of pipe-out 0xA1
    UINT32 registers[1024] = {};
    // board hardware that forgets without power
    unsigned char i2cOffset = 0;
    Pll22150Config pll22150;  // the live clock configuration (of the chip the board carries)
    Pll22393Config pll22393;
    std::vector<hxTDeviceSensor> sensors;

    void clearDesignState();
};

// Sets the live clock configuration from the board's EEPROM copy, as a board does at power-up.
void powerUpClock(Board &b);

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
    std::vector<std::shared_ptr<Store>> defaultStores;  // of the default boards, in world order
    std::set<hxDrovel_s *> devices;
    std::set<ManagerCore *> managers;
    std::vector<CustomDevice> customDevices;
};

World &world();
void resetWorld();
// Marks b as no longer present, under its lock (so no call on it is still running); with world.m.
void markRemoved(Board &b);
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
    int timeout = 10000;  // ms a transfer may wait; 0 or less: no limit
    bool asyncTransfers = false;
    int pollingInterval = 0;
    bool hasError = false;
    std::string lastError;

    // A transfer that waits for data waits on these, holding no other lock of the library. It ends
    // early when `attachment` moves (the object is closed, reopened or the world reset) or its board
    // is removed; whoever does either calls wakeWaiters.
    std::atomic<unsigned> attachment{0};
    std::mutex waitM;  // taken after every other lock, never held while taking one
    std::condition_variable waitCv;

    bool isOpen() const { return board && board->present.load(std::memory_order_acquire); }
    void clearHostState();
    // Records the failure of operation op and returns code.
    int fail(int code, const char *op, const std::string &detail = std::string());
};

namespace hxsim {

hxDrovel_HANDLE newDevice();
void retainDevice(hxDrovel_HANDLE d);
void releaseDevice(hxDrovel_HANDLE d);
// Attaches d (already locked by the caller) to board b; detach closes it. Both end its waits.
void attach(hxDrovel_s &d, std::shared_ptr<Board> b);
void detach(hxDrovel_s &d);
// Ends the waits of d's transfers that no longer have their board (see hxDrovel_s::waitM).
void wakeWaiters(hxDrovel_s &d);

// Runs f(device, board) with both locked when the device is open; otherwise records and returns
// DeviceNotOpen. A null handle gives InvalidParameter.
template <class F>
inline int withBoard(hxDrovel_s *d, const char *op, F &&f) {
    if (!d) return hxCDrovel_InvalidParameter;
    std::lock_guard dl(d->m);
    if (!d->isOpen()) return d->fail(hxCDrovel_DeviceNotOpen, op);
    std::lock_guard bl(d->board->m);
    // again under the board's lock: a reset or removal marks the board under it
    if (!d->isOpen()) return d->fail(hxCDrovel_DeviceNotOpen, op);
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
    if (!d->isOpen()) {
        d->fail(hxCDrovel_DeviceNotOpen, op);
        return fallback;
    }
    return f(*d, *d->board);
}

}  // namespace hxsim
