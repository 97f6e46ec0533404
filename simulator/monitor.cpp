// Enumeration of the boards of a realm, and connection monitoring.
//
// A manager started with a callback record gets an event descriptor (an eventfd that is readable
// while events are pending) and its events are delivered only inside EnterMonitorLoopWithTimeout,
// on the caller's thread. A manager started without a record gets its events from a thread of its
// own. Callbacks always run with no lock of the library held, so they may call back into it.
#include "world.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>

using namespace hxsim;

// ---- enumeration ---------------------------------------------------------------------------

struct hxDrovelDevices_s {
    std::vector<std::string> serials;  // the realm's boards when the list was made
};

namespace {

bool knownRealm(const char *realm) {
    return !std::strcmp(realm, "") || !std::strcmp(realm, "local") || !std::strcmp(realm, "test");
}

std::vector<std::string> worldSerials() {
    World &w = world();
    std::lock_guard g(w.m);
    std::vector<std::string> s;
    for (auto &b : w.boards) s.push_back(b->spec.serial);
    return s;
}

hxDrovel_HANDLE openOn(std::shared_ptr<Board> board) {
    if (!board) return nullptr;
    hxDrovel_HANDLE d = newDevice();
    std::lock_guard g(d->m);
    attach(*d, std::move(board));
    return d;
}

}  // namespace

HX_FUNCTION(hxDrovelDevices_HANDLE, hxDrovelDevices_Construct, (const char *realm, hxError_HANDLE *error), realm, error) {
    if (!realm || !knownRealm(realm)) {
        if (error) *error = newError(realm ? std::string("Unknown realm '") + realm + "'" : std::string("Null realm"));
        return nullptr;
    }
    auto *d = new hxDrovelDevices_s;
    d->serials = worldSerials();
    return d;
}

HX_FUNCTION(void, hxDrovelDevices_Destruct, (hxDrovelDevices_HANDLE d), d) { delete d; }

HX_FUNCTION(int, hxDrovelDevices_GetCount, (hxDrovelDevices_HANDLE d), d) {
    return d ? static_cast<int>(d->serials.size()) : 0;
}

HX_FUNCTION(int, hxDrovelDevices_GetSerial, (hxDrovelDevices_HANDLE d, int index, char *buffer), d, index, buffer) {
    if (!buffer) return hxCDrovel_InvalidParameter;
    buffer[0] = '\0';
    if (!d || index < 0 || static_cast<size_t>(index) >= d->serials.size()) return hxCDrovel_InvalidParameter;
    copyText(buffer, HX_MAX_SERIALNUMBER_LENGTH, d->serials[static_cast<size_t>(index)]);
    return hxCDrovel_NoError;
}

HX_FUNCTION(hxDrovel_HANDLE, hxDrovelDevices_Open, (hxDrovelDevices_HANDLE d, const char *serial), d, serial) {
    if (!d || !serial || d->serials.empty()) return nullptr;
    const std::string &wanted = *serial ? std::string(serial) : d->serials.front();
    if (std::find(d->serials.begin(), d->serials.end(), wanted) == d->serials.end()) return nullptr;
    return openOn(findBoard(wanted.c_str()));
}

// ---- monitoring ----------------------------------------------------------------------------

namespace hxsim {

struct ManagerCore {
    struct Event {
        bool added;
        std::string serial;
    };

    void *context = nullptr;
    hxDrovelManager_DeviceCallback added = nullptr, removed = nullptr;

    std::mutex m;  // guards everything below
    std::condition_variable cv;
    std::deque<Event> queue;
    bool monitoring = false;
    bool threadMode = false;   // deliveries from `thread` rather than from the monitor loop
    unsigned threadGeneration = 0;  // a delivery thread runs while this equals its own
    std::thread thread;
    int fd = -1;  // event descriptor of record mode
    bool exitRequested = false;
    int exitCode = 0;
    int delivering = 0;  // deliveries running now, on any thread

    void signal() {
        std::uint64_t one = 1;
        if (fd >= 0) (void)!::write(fd, &one, sizeof one);
    }
    void drain() {
        std::uint64_t v;
        if (fd >= 0) (void)!::read(fd, &v, sizeof v);
    }
};

void queueEvent(ManagerCore *c, bool added, const std::string &serial) {
    std::lock_guard g(c->m);
    if (!c->monitoring) return;
    c->queue.push_back({added, serial});
    if (!c->threadMode && c->queue.size() == 1) c->signal();
    c->cv.notify_all();
}

void dropEvents(ManagerCore *c) {
    std::lock_guard g(c->m);
    c->queue.clear();
    c->drain();
}

}  // namespace hxsim

struct hxDrovelManager_s {
    std::shared_ptr<ManagerCore> core;
};

namespace {

// The deliveries running on this thread, innermost last.
thread_local std::vector<ManagerCore *> tlDeliveries;

int ownDeliveries(ManagerCore *c) {
    return static_cast<int>(std::count(tlDeliveries.begin(), tlDeliveries.end(), c));
}

// Delivers the first queued event; called and returning with lk held, runs the callback without.
void deliverOne(ManagerCore &c, std::unique_lock<std::mutex> &lk) {
    ManagerCore::Event e = std::move(c.queue.front());
    c.queue.pop_front();
    if (c.queue.empty() && !c.threadMode) c.drain();
    hxDrovelManager_DeviceCallback cb = e.added ? c.added : c.removed;
    if (!cb) return;
    ++c.delivering;
    tlDeliveries.push_back(&c);
    lk.unlock();
    try {
        cb(c.context, e.serial.c_str());
    } catch (...) {
        // a callback's exception must not unwind through the library
    }
    lk.lock();
    tlDeliveries.pop_back();
    --c.delivering;
    c.cv.notify_all();
}

void deliveryThread(std::shared_ptr<ManagerCore> c, unsigned generation) {
    std::unique_lock lk(c->m);
    while (c->threadGeneration == generation) {
        if (!c->queue.empty()) {
            deliverOne(*c, lk);
        } else {
            c->cv.wait(lk);
        }
    }
}

// Stops monitoring and returns when no delivery runs (other than the caller's own).
void stop(ManagerCore &c) {
    std::thread t;
    std::unique_lock lk(c.m);
    c.monitoring = false;
    c.queue.clear();
    c.drain();
    ++c.threadGeneration;
    t = std::move(c.thread);
    c.cv.notify_all();
    lk.unlock();
    if (t.joinable()) {
        if (t.get_id() == std::this_thread::get_id()) {
            t.detach();  // stopped from its own callback: it ends when the callback returns
        } else {
            t.join();
        }
    }
    lk.lock();
    c.cv.wait(lk, [&] { return c.delivering - ownDeliveries(&c) == 0; });
}

}  // namespace

HX_FUNCTION(hxDrovelManager_HANDLE, hxDrovelManager_ConstructWithCallbacks,
            (void *context, const char *realm, hxDrovelManager_DeviceCallback added, hxDrovelManager_DeviceCallback removed),
            context, realm, added, removed) {
    if (!realm || !knownRealm(realm)) return nullptr;
    auto h = std::make_unique<hxDrovelManager_s>();
    h->core = std::make_shared<ManagerCore>();
    h->core->context = context;
    h->core->added = added;
    h->core->removed = removed;
    World &w = world();
    std::lock_guard g(w.m);
    w.managers.insert(h->core.get());
    return h.release();
}

HX_FUNCTION(void, hxDrovelManager_Destruct, (hxDrovelManager_HANDLE m), m) {
    if (!m) return;
    ManagerCore &c = *m->core;
    stop(c);
    {
        World &w = world();
        std::lock_guard g(w.m);
        w.managers.erase(&c);
    }
    {
        std::lock_guard g(c.m);
        if (c.fd >= 0) ::close(c.fd);
        c.fd = -1;
    }
    delete m;  // a delivery thread stopped from its own callback keeps the core alive
}

HX_FUNCTION(int, hxDrovelManager_StartMonitoringWithCBInfo, (hxDrovelManager_HANDLE m, hxTCallbackInfo *info), m, info) {
    if (!m) return hxCDrovel_InvalidParameter;
    std::shared_ptr<ManagerCore> core = m->core;
    ManagerCore &c = *core;
    stop(c);  // a restart begins afresh
    std::lock_guard g(c.m);
    if (info) {
        if (c.fd < 0) c.fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (c.fd < 0) return hxCDrovel_Failed;
        info->fd = c.fd;
        info->data1 = reinterpret_cast<std::uintptr_t>(m);
        info->data2 = 0;
        c.threadMode = false;
    } else {
        c.threadMode = true;
        c.thread = std::thread(deliveryThread, core, c.threadGeneration);
    }
    c.exitRequested = false;
    c.monitoring = true;
    return hxCDrovel_NoError;
}

HX_FUNCTION(int, hxDrovelManager_StopMonitoring, (hxDrovelManager_HANDLE m), m) {
    if (!m) return hxCDrovel_InvalidParameter;
    stop(*m->core);
    return hxCDrovel_NoError;
}

HX_FUNCTION(int, hxDrovelManager_EnterMonitorLoopWithTimeout,
            (hxDrovelManager_HANDLE m, const hxTCallbackInfo *info, int timeout), m, info, timeout) {
    (void)info;  // the record, when given, is only that of StartMonitoring
    if (!m) return hxCDrovel_InvalidParameter;
    std::shared_ptr<ManagerCore> core = m->core;  // the manager may be destroyed by a callback
    ManagerCore &c = *core;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout > 0 ? timeout : 0);
    std::unique_lock lk(c.m);
    for (;;) {
        if (c.exitRequested) {
            c.exitRequested = false;
            return c.exitCode;
        }
        if (!c.monitoring) return hxCDrovel_Failed;
        if (!c.threadMode && !c.queue.empty()) {
            deliverOne(c, lk);
            continue;
        }
        if (timeout > 0) {
            if (c.cv.wait_until(lk, deadline) == std::cv_status::timeout && !c.exitRequested) return hxCDrovel_Timeout;
        } else {
            c.cv.wait(lk);
        }
    }
}

HX_FUNCTION(void, hxDrovelManager_ExitMonitorLoop, (hxDrovelManager_HANDLE m, int code), m, code) {
    if (!m) return;
    ManagerCore &c = *m->core;
    std::lock_guard g(c.m);
    c.exitRequested = true;
    c.exitCode = code;
    c.cv.notify_all();
}

HX_FUNCTION(hxDrovel_HANDLE, hxDrovelManager_Open, (hxDrovelManager_HANDLE m, const char *serial), m, serial) {
    if (!m || !serial) return nullptr;
    return openOn(findBoard(serial));
}

HX_FUNCTION(int, hxDrovelManager_EmulateTestDeviceConnection, (const char *serial, int connected), serial, connected) {
    if (!serial || !*serial || std::strlen(serial) > HX_MAX_SERIALNUMBER_LENGTH - 1) return hxCDrovel_InvalidParameter;
    // A test board's memory lives in the process: it is gone when the board is removed.
    std::shared_ptr<Board> fresh;
    if (connected) {
        BoardSpec spec = boardSpecA(serial);
        auto store = memoryStore(spec.flash.sectorCount, spec.flash.sectorSize);
        fresh = std::make_shared<Board>(std::move(spec), std::move(store));
    }
    World &w = world();
    std::lock_guard g(w.m);
    auto it = std::find_if(w.boards.begin(), w.boards.end(), [&](auto &b) { return b->spec.serial == serial; });
    if (connected) {
        if (it != w.boards.end()) return hxCDrovel_Failed;
        w.boards.push_back(std::move(fresh));
    } else {
        if (it == w.boards.end()) return hxCDrovel_Failed;
        markRemoved(**it);
        w.boards.erase(it);
        for (hxDrovel_s *d : w.devices) wakeWaiters(*d);  // transfers waiting on it end
    }
    for (ManagerCore *c : w.managers) queueEvent(c, connected != 0, serial);
    return hxCDrovel_NoError;
}
