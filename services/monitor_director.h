// The director of the connection manager, SwigDirector_DrovelManager, and the deliveries of the
// library's connection callbacks to it.
//
// Deliveries. The library calls DeviceAddedTrampoline / DeviceRemovedTrampoline on a thread of its
// choosing; they make the virtual call and never let a native exception reach the library. When a
// Python override raises:
//   - on the thread running EnterMonitorLoop (record mode), the error stays pending on that thread,
//     the loop is asked to end, and the flat EnterMonitorLoop raises it;
//   - on a thread of the library, it is reported as unraisable (sys.unraisablehook).
// Destruction stops monitoring before the director lets go of its Python object, and a delivery
// finds its Python object through a weak reference, so no delivery reaches a half-destroyed one.
// Once the interpreter is exiting, no delivery enters Python (runtime/exit_gate.h).
#pragma once
#include "services/director.h"
#include "services/monitor.h"

#include <atomic>
#include <map>
#include <string>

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
