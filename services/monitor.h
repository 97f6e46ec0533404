// Connection monitoring, its class layer: Halvex::DrovelManager, an abstract class whose two
// virtual methods the library's connection callbacks reach (the only managers this module makes
// are directors, services/monitor_director.h: Python subclasses override the methods), and the
// callback record Halvex::DrovelManager::CallbackInfo. The manager's library handle calls the two
// trampolines, which make the virtual calls.
#pragma once
#include "device/drovel.h"
#include "device/handle.h"
#include "library/hxDrovel.h"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

extern "C" {
void DeviceAddedTrampoline(void *context, const char *serial) noexcept;
void DeviceRemovedTrampoline(void *context, const char *serial) noexcept;
}

namespace Halvex {

class DrovelManager {
  public:
    // The record the library fills when monitoring starts, to let a program wait for events in a
    // loop of its own: `fd` is -1 until the library has filled it.
    struct CallbackInfo : hxTCallbackInfo {
        CallbackInfo() : hxTCallbackInfo{-1, 0, 0} {}
        bool IsUsed() const { return fd != -1; }
    };

    explicit DrovelManager(const std::string &realm = "")
        : alive_{std::make_shared<std::atomic<bool>>(true)},
          handle_(hxDrovelManager_ConstructWithCallbacks(this, realm.c_str(), DeviceAddedTrampoline,
                                                         DeviceRemovedTrampoline)) {}
    virtual ~DrovelManager() = default;
    DrovelManager(const DrovelManager &) = delete;
    DrovelManager &operator=(const DrovelManager &) = delete;

    virtual void OnDeviceAdded(const char *serial) = 0;
    virtual void OnDeviceRemoved(const char *serial) = 0;

    // Both throw std::runtime_error when the library refuses.
    void StartMonitoring(CallbackInfo *info = nullptr) {
        if (hxDrovelManager_StartMonitoringWithCBInfo(handle_, info) != 0)
            throw std::runtime_error("Failed to start monitoring devices connection.");
    }
    void StopMonitoring() {
        if (hxDrovelManager_StopMonitoring(handle_) != 0)
            throw std::runtime_error("Failed to stop monitoring devices connection.");
    }
    // Runs the library's loop on this thread; deliveries of record mode happen inside it.
    int EnterMonitorLoop(const CallbackInfo *info = nullptr, int timeout = 0) {
        const DrovelManager *outer = LoopSlot();
        LoopSlot() = this;
        int result = hxDrovelManager_EnterMonitorLoopWithTimeout(handle_, info, timeout);
        LoopSlot() = outer;  // nothing else: a callback may have destroyed this manager
        return result;
    }
    void ExitMonitorLoop(int code = 0) { hxDrovelManager_ExitMonitorLoop(handle_, code); }
    // A new device object on the board with that serial, or null.
    HalvexLegacy::hxCDrovel *Open(const char *serial) {
        hxDrovel_HANDLE device = hxDrovelManager_Open(handle_, serial);
        if (!device) return nullptr;
        try {
            return new HalvexLegacy::hxCDrovel(device);
        } catch (...) {
            hxDrovel_Destruct(device);
            throw;
        }
    }

    hxDrovelManager_HANDLE Handle() const { return handle_; }
    // True while this manager exists; shared so that a delivery can tell whether its own callback
    // destroyed the manager.
    std::shared_ptr<const std::atomic<bool>> Liveness() const { return alive_.flag; }
    // The manager whose EnterMonitorLoop runs on the calling thread (innermost), or null.
    static const DrovelManager *LoopOnThisThread() { return LoopSlot(); }

  private:
    static const DrovelManager *&LoopSlot() {
        thread_local const DrovelManager *innermost = nullptr;
        return innermost;
    }

    // Declared before the handle, so destroyed after it: the manager reads as gone only once the
    // library has destroyed its handle.
    struct Alive {
        std::shared_ptr<std::atomic<bool>> flag;
        ~Alive() { flag->store(false); }
    } alive_;
    OwnedHandle<hxDrovelManager_HANDLE, hxDrovelManager_Destruct> handle_;
};

}  // namespace Halvex
