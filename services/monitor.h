// Connection monitoring: Halvex::DrovelManager, an abstract class whose two virtual methods the
// library's connection callbacks reach, its director SwigDirector_DrovelManager (the only kind of
// manager this module makes: Python subclasses override the methods), and the callback record
// Halvex::DrovelManager::CallbackInfo.
//
// Deliveries. The library calls DeviceAddedTrampoline / DeviceRemovedTrampoline on a thread of its
// choosing; they make the virtual call and never let a native exception reach the library. When a
// Python override raises:
//   - on the thread running EnterMonitorLoop (record mode), the error stays pending on that thread,
//     the loop is asked to end, and the flat EnterMonitorLoop raises it;
//   - on a thread of the library, it is reported as unraisable (sys.unraisablehook).
// Destruction stops monitoring before the director lets go of its Python object, and a delivery
// finds its Python object through a weak reference, so no delivery reaches a half-destroyed one.
#pragma once
#include "device/drovel.h"
#include "library/hxDrovel.h"
#include "services/director.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>

namespace Halvex {

class DrovelManager {
  public:
    // The record the library fills when monitoring starts, to let a program wait for events in a
    // loop of its own: `fd` is -1 until the library has filled it.
    struct CallbackInfo : hxTCallbackInfo {
        CallbackInfo() : hxTCallbackInfo{-1, 0, 0} {}
        bool IsUsed() const { return fd != -1; }
    };

    explicit DrovelManager(const std::string &realm = "");
    virtual ~DrovelManager();
    DrovelManager(const DrovelManager &) = delete;
    DrovelManager &operator=(const DrovelManager &) = delete;

    virtual void OnDeviceAdded(const char *serial) = 0;
    virtual void OnDeviceRemoved(const char *serial) = 0;

    // Both throw std::runtime_error when the library refuses.
    void StartMonitoring(CallbackInfo *info = nullptr);
    void StopMonitoring();
    // Runs the library's loop on this thread; deliveries of record mode happen inside it.
    int EnterMonitorLoop(const CallbackInfo *info = nullptr, int timeout = 0);
    void ExitMonitorLoop(int code = 0);
    // A new device object on the board with that serial, or null.
    HalvexLegacy::hxCDrovel *Open(const char *serial);

    hxDrovelManager_HANDLE Handle() const { return handle_; }
    // True while this manager exists; shared so that a delivery can tell whether its own callback
    // destroyed the manager.
    std::shared_ptr<const std::atomic<bool>> Liveness() const { return alive_; }
    // The manager whose EnterMonitorLoop runs on the calling thread (innermost), or null.
    static const DrovelManager *LoopOnThisThread();

  private:
    std::shared_ptr<std::atomic<bool>> alive_;
    hxDrovelManager_HANDLE handle_;
};

}  // namespace Halvex

class SwigDirector_DrovelManager : public Halvex::DrovelManager, public Swig::Director {
  public:
    // Lock released or held; the library handle is made before `self` is stored.
    SwigDirector_DrovelManager(PyObject *self, const std::string &realm);
    ~SwigDirector_DrovelManager() override;

    void OnDeviceAdded(const char *serial) override;
    void OnDeviceRemoved(const char *serial) override;

    bool GetMethodFlag(const std::string &name) const override;
    void SetMethodFlag(const std::string &name, bool value) override;

  private:
    // Calls the Python method `method` of self with the serial. Any thread.
    void CallPython(const char *method, const char *failure, const char *serial);

    std::map<std::string, bool> methodFlags;
    std::atomic<bool> ending{false};  // destruction has begun: deliveries call nothing any more
};

extern "C" {
void DeviceAddedTrampoline(void *context, const char *serial) noexcept;
void DeviceRemovedTrampoline(void *context, const char *serial) noexcept;
}
