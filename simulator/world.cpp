// The world of boards, its reset, and the library functions that need no device: error texts,
// board-model names, custom devices and the library version.
#include "world.h"

#include "hxmodels.h"

#include <algorithm>
#include <cstring>

namespace hxsim {

// ---- board specifications ------------------------------------------------------------------

namespace {

constexpr int kModelBoardA = 15;  // HX-CD160 rev2
constexpr int kModelBoardB = 7;   // HX-BR35
constexpr UINT32 kUsbVendor = 0x4858;  // our boards' USB vendor number; the product number is the model

// Clearing the whole structure first leaves padding, and any field not set here, at zero. The two
// texts are cut to fit their arrays by copyText.
hxTDeviceSensor sensor(int id, int type, const char *name, const char *description, double min,
                       double max, double step, double value) {
    hxTDeviceSensor s;
    std::memset(&s, 0, sizeof s);
    s.id = id;
    s.type = type;
    copyText(s.name, sizeof s.name, name);
    copyText(s.description, sizeof s.description, description);
    s.min = min;
    s.max = max;
    s.step = step;
    s.value = value;
    return s;
}

struct ModelEntry {
    int number;
    const char *name;
};
#define HX_MODEL_ENTRY(number, suffix, brd, text) {number, text},
constexpr ModelEntry kModels[] = {HX_BOARD_MODELS(HX_MODEL_ENTRY)};
#undef HX_MODEL_ENTRY
// hxDrovel_FindUSBDeviceModel takes this count as the highest product number it accepts, so a
// model list that changes without the count must not compile.
static_assert(sizeof kModels / sizeof kModels[0] == HX_BOARD_MODEL_COUNT);

}  // namespace

BoardSpec boardSpecA(std::string serial) {
    BoardSpec s;
    s.serial = std::move(serial);
    // The comparison reads s.serial because the parameter has just been moved from. The default
    // serial SIMA000001 gives "Simulated board A"; another serial gives "Simulated test board".
    s.deviceID = s.serial == "SIMA000001" ? "Simulated board A" : "Simulated test board";
    s.model = kModelBoardA;
    s.deviceInterface = hxDEVICEINTERFACE_USB3;
    s.usbSpeed = hxUSBSPEED_SUPER;
    s.chip = Chip::PLL22393;
    s.flash = {512, 65536, 256, 256, 511};
    s.resetProfiles = true;
    s.sensors = true;
    s.majorVersion = 2;
    s.minorVersion = 1;
    s.hostInterfaceWidth = 32;
    return s;
}

BoardSpec boardSpecB() {
    BoardSpec s;
    s.serial = "SIMB000002";
    s.deviceID = "Simulated board B";
    s.model = kModelBoardB;
    s.deviceInterface = hxDEVICEINTERFACE_USB2;
    s.usbSpeed = hxUSBSPEED_HIGH;
    s.chip = Chip::PLL22150;
    s.flash = {64, 65536, 256, 32, 63};
    s.resetProfiles = false;
    s.sensors = false;
    s.majorVersion = 1;
    s.minorVersion = 7;
    s.hostInterfaceWidth = 16;
    return s;
}

Board::Board(BoardSpec s, std::shared_ptr<Store> nv) : spec(std::move(s)), store(std::move(nv)) {
    powerUpClock(*this);
    if (spec.sensors) {
        sensors = {
            sensor(0, hxDEVICESENSOR_VOLTAGE, "VCCINT", "FPGA core supply voltage (V)", 0.0, 2.0, 0.001, 1.0),
            sensor(1, hxDEVICESENSOR_VOLTAGE, "VCCO", "I/O bank supply voltage (V)", 0.0, 4.0, 0.001, 3.3),
            sensor(2, hxDEVICESENSOR_TEMPERATURE, "FPGA", "FPGA die temperature (degrees C)", -40.0, 125.0, 0.5, 42.5),
            sensor(3, hxDEVICESENSOR_FAN_RPM, "FAN", "Cooling fan speed (RPM)", 0.0, 10000.0, 10.0, 3000.0),
        };
    }
}

// The caller must hold the board's mutex. designLoaded is left alone, so the caller sets it to
// suit, and so are the EEPROM, flash, clock settings and sensors, which outlive a design.
void Board::clearDesignState() {
    std::memset(wireIn, 0, sizeof wireIn);
    std::memset(triggerOut, 0, sizeof triggerOut);
    fifo.clear();
    sinkCount = 0;
    counter = 0;
    std::memset(registers, 0, sizeof registers);
}

// ---- FIFO ----------------------------------------------------------------------------------

bool Fifo::write(const unsigned char *data, size_t n) {
    // A write is taken whole or refused whole. Since size_ never exceeds kCapacity, the
    // subtraction cannot wrap, whereas size_ + n could for a huge n.
    if (n > kCapacity - size_) return false;
    if (n == 0) return true;
    if (!buf_) buf_.reset(new unsigned char[kCapacity]);
    // The data may wrap round the end of the buffer. With a capacity of 16777216, head_ 16777200
    // and size_ 10, a write of 20 bytes starts at 16777210, puts 6 bytes there and the other 14 at
    // the front.
    size_t tail = (head_ + size_) % kCapacity;
    size_t first = std::min(n, kCapacity - tail);
    std::memcpy(buf_.get() + tail, data, first);
    if (n > first) std::memcpy(buf_.get(), data + first, n - first);
    size_ += n;
    return true;
}

bool Fifo::read(unsigned char *data, size_t n) {
    if (n > size_) return false;
    // Returning here keeps an empty read away from buf_, which is still null before the first
    // non-empty write.
    if (n == 0) return true;
    size_t first = std::min(n, kCapacity - head_);
    std::memcpy(data, buf_.get() + head_, first);
    if (n > first) std::memcpy(data + first, buf_.get(), n - first);
    head_ = (head_ + n) % kCapacity;
    size_ -= n;
    // Going back to the start once empty lets the next write begin at offset 0, where it needs
    // just one copy.
    if (size_ == 0) head_ = 0;
    return true;
}

// ---- world ---------------------------------------------------------------------------------

namespace {

std::vector<BoardSpec> defaultSpecs() { return {boardSpecA(), boardSpecB()}; }

// The default boards around their stores, as they are when powered up.
std::vector<std::shared_ptr<Board>> defaultBoards(const std::vector<std::shared_ptr<Store>> &stores) {
    std::vector<std::shared_ptr<Board>> boards;
    auto specs = defaultSpecs();
    for (std::size_t i = 0; i < specs.size(); ++i) boards.push_back(std::make_shared<Board>(specs[i], stores[i]));
    return boards;
}

}  // namespace

World &world() {
    // Never destroyed: library threads and late callers may still reach it at exit.
    static World *w = [] {
        auto *n = new World;
        for (const BoardSpec &s : defaultSpecs())
            n->defaultStores.push_back(boardStore(s.serial, s.flash.sectorCount, s.flash.sectorSize));
        n->boards = defaultBoards(n->defaultStores);
        return n;
    }();
    return *w;
}

void markRemoved(Board &b) {
    std::lock_guard g(b.m);  // no call on the board runs past this point (withBoard checks again)
    b.present.store(false, std::memory_order_release);
}

void resetWorld() {
    World &w = world();
    std::lock_guard g(w.m);
    for (auto &b : w.boards) markRemoved(*b);
    for (hxDrovel_s *d : w.devices) {
        std::lock_guard dl(d->m);
        detach(*d);
    }
    for (ManagerCore *m : w.managers) dropEvents(m);
    // The old boards are gone, so nothing uses the stores while they are wiped.
    for (auto &s : w.defaultStores) s->wipe();
    w.boards = defaultBoards(w.defaultStores);
    w.customDevices.clear();
}

// Takes world.m, so the caller must hold neither that mutex nor a device's or board's. The shared
// pointer keeps the board alive after the lock is dropped, even if resetWorld replaces the list
// meanwhile.
std::shared_ptr<Board> findBoard(const char *serial) {
    if (!serial) return nullptr;
    World &w = world();
    std::lock_guard g(w.m);
    for (auto &b : w.boards) {
        if (!*serial || b->spec.serial == serial) return b;
    }
    return nullptr;
}

// The cases are generated from the status list, so two entries with the same value would fail to
// compile.
const char *errorText(int code) {
    switch (code) {
#define HX_STATUS_TEXT(value, name, text) \
    case value: return text;
        HX_STATUS_CODES(HX_STATUS_TEXT)
#undef HX_STATUS_TEXT
    }
    return "";
}

const char *modelName(int model) {
    if (model == 0) return "Unknown";
    for (const ModelEntry &e : kModels) {
        if (e.number == model) return e.name;
    }
    return nullptr;
}

// At most size - 1 bytes are copied and the rest is zeroed, so no old bytes remain after the text.
// With size 8, a text of 10 bytes gives 7 plus one NUL, and a text of 3 gives 3 plus five NULs.
void copyText(char *dst, size_t size, const std::string &src) {
    if (!dst || size == 0) return;
    size_t n = std::min(src.size(), size - 1);
    std::memcpy(dst, src.data(), n);
    std::memset(dst + n, 0, size - n);
}

// ---- device objects ------------------------------------------------------------------------

hxDrovel_HANDLE newDevice() {
    auto *d = new hxDrovel_s;
    World &w = world();
    std::lock_guard g(w.m);
    // Registration lets resetWorld find and detach the device. The count starts at 1, which
    // belongs to the caller.
    w.devices.insert(d);
    return d;
}

// Relaxed order is enough because the caller must already own a reference, so the count cannot
// reach zero meanwhile.
void retainDevice(hxDrovel_HANDLE d) { d->refs.fetch_add(1, std::memory_order_relaxed); }

void releaseDevice(hxDrovel_HANDLE d) {
    // fetch_sub gives the count before the decrement, so only the caller that sees 1 goes on to
    // destroy the object.
    if (d->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    {
        World &w = world();
        std::lock_guard g(w.m);
        // The entry must leave the set before the delete, since resetWorld walks the set under
        // world.m and would otherwise touch freed memory.
        w.devices.erase(d);
    }
    delete d;
}

void attach(hxDrovel_s &d, std::shared_ptr<Board> b) {
    detach(d);
    d.board = std::move(b);
}

void detach(hxDrovel_s &d) {
    d.board.reset();
    d.clearHostState();
    d.attachment.fetch_add(1, std::memory_order_release);
    wakeWaiters(d);
}

void wakeWaiters(hxDrovel_s &d) {
    { std::lock_guard g(d.waitM); }  // a waiter between its check and its wait has the mutex
    d.waitCv.notify_all();
}

}  // namespace hxsim

void hxDrovel_s::clearHostState() {
    std::memset(wireInHost, 0, sizeof wireInHost);
    std::memset(wireOutLatched, 0, sizeof wireOutLatched);
    std::memset(triggerOutLatched, 0, sizeof triggerOutLatched);
    lastTransferLength = 0;
}

// Builds "op: text" or "op: text (detail)". If building the string throws, the exception stops
// here and the code is still returned, so callers can use this directly in a return statement.
int hxDrovel_s::fail(int code, const char *op, const std::string &detail) {
    try {
        lastError = op;
        lastError += ": ";
        lastError += hxsim::errorText(code);
        if (!detail.empty()) {
            lastError += " (";
            lastError += detail;
            lastError += ")";
        }
        hasError = true;
    } catch (...) {
    }
    return code;
}

// ---- functions without a device ------------------------------------------------------------

using namespace hxsim;

// Returns the full length of the text even when the buffer is absent or too small, so a caller can
// ask for the length first. An unknown code gives an empty text and 0.
HX_FUNCTION(int, hxDrovel_GetErrorString, (int code, char *buffer, int size), code, buffer, size) {
    std::string text = errorText(code);
    if (buffer && size > 0) copyText(buffer, static_cast<size_t>(size), text);
    return static_cast<int>(text.size());
}

HX_FUNCTION(int, hxDrovel_GetBoardModelString, (hxDrovel_HANDLE h, int model, char *buffer), h, model, buffer) {
    (void)h;
    if (!buffer) return hxCDrovel_InvalidParameter;
    const char *name = modelName(model);
    // No size is passed in, so the buffer must hold HX_BOARD_MODEL_STRING_BUFFER bytes; copyText
    // fills them to the end with zeros, however short the name.
    copyText(buffer, HX_BOARD_MODEL_STRING_BUFFER, name ? name : "Unknown");
    return hxCDrovel_NoError;
}

HX_FUNCTION(int, hxDrovel_FindUSBDeviceModel, (UINT32 usbVID, UINT32 usbPID), usbVID, usbPID) {
    {
        World &w = world();
        std::lock_guard g(w.m);
        // Custom entries are searched first and so take precedence over the built-in numbers. The
        // result is the base model they name, not their own product ID.
        for (const CustomDevice &c : w.customDevices) {
            if (c.match.usbVID == usbVID && c.match.usbPID == usbPID) return c.match.productBaseID;
        }
    }
    if (usbVID == kUsbVendor && usbPID >= 1 && usbPID <= HX_BOARD_MODEL_COUNT) return static_cast<int>(usbPID);
    return 0;
}

HX_FUNCTION(int, hxDrovel_AddCustomDevice, (const hxTDeviceMatchInfo *match, const hxTDeviceInfo *info), match, info) {
    // The bounded search proves the name ends within its array before the entry is stored.
    if (!match || !std::memchr(match->productName, 0, sizeof match->productName)) return hxCDrovel_InvalidParameter;
    CustomDevice c;
    c.match = *match;
    if (info) c.info = *info;
    World &w = world();
    std::lock_guard g(w.m);
    auto &list = w.customDevices;
    // Adding a product ID again replaces its entry and moves it to the end, which counts when two
    // entries share a USB ID pair, as the lookup returns the first match.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const CustomDevice &o) { return o.match.productID == match->productID; }),
               list.end());
    list.push_back(c);
    return hxCDrovel_NoError;
}

HX_FUNCTION(int, hxDrovel_RemoveCustomDevice, (int productID), productID) {
    World &w = world();
    std::lock_guard g(w.m);
    auto &list = w.customDevices;
    auto end = std::remove_if(list.begin(), list.end(),
                              [&](const CustomDevice &o) { return o.match.productID == productID; });
    // Nothing was moved to the tail, so no entry had this ID and the list is unchanged.
    if (end == list.end()) return hxCDrovel_Failed;
    list.erase(end, list.end());
    return hxCDrovel_NoError;
}

// The three numbers, the string and the comparisons in hxDrovel_CheckAPIVersion are separate
// constants and must change together.
HX_FUNCTION(int, hxDrovel_GetAPIVersionMajor, (void)) { return 1; }
HX_FUNCTION(int, hxDrovel_GetAPIVersionMinor, (void)) { return 0; }
HX_FUNCTION(int, hxDrovel_GetAPIVersionMicro, (void)) { return 0; }
HX_FUNCTION(const char *, hxDrovel_GetAPIVersionString, (void)) { return "1.0.0"; }

// Returns 1 when the requested version is no newer than 1.0.0, letting the first differing part
// decide: 0.9.9 and 1.0.0 give 1, while 1.0.1, 1.1.0 and 2.0.0 give 0.
HX_FUNCTION(int, hxDrovel_CheckAPIVersion, (int major, int minor, int micro), major, minor, micro) {
    if (major != 1) return major < 1;
    if (minor != 0) return minor < 0;
    return micro <= 0;
}
