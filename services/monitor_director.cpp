// The manager's director and the deliveries of the library's connection callbacks.
#include "services/monitor_director.h"

#include "runtime/convert.h"
#include "runtime/exit_gate.h"
#include "runtime/references.h"

// --- threads of the library -----------------------------------------------------------------------
namespace {

// A thread of the library keeps one Python thread state from its first delivery until the thread
// ends, instead of making and destroying one per delivery: deliveries cost less, and what Python
// code keeps per thread (threading.local) lasts from one delivery to the next. The state is
// released on that thread when it ends (the library ends its delivery thread when monitoring
// stops), unless the interpreter is exiting, which releases every thread state itself.
class LibraryThreadState {
  public:
    ~LibraryThreadState() {
        if (!kept_ || !hx::InterpreterExitGate().Enter()) return;
        PyGILState_Ensure();                  // the lock, on the kept state
        PyGILState_Release(PyGILState_LOCKED);  // back to the one reference the state was kept by
        PyGILState_Release(PyGILState_UNLOCKED);  // the last: clears and deletes it, lock released
        hx::InterpreterExitGate().Leave();
    }
    // Takes the interpreter lock for one delivery on this thread. Any thread.
    PyGILState_STATE Enter() {
        if (!kept_ && !PyGILState_GetThisThreadState()) {
            keep_ = true;  // a thread Python has never seen: its new state is the one to keep
        }
        return PyGILState_Ensure();
    }
    void Leave(PyGILState_STATE state) {
        if (keep_) {
            keep_ = false;
            kept_ = true;
            PyEval_SaveThread();  // the lock goes, the thread state stays
            return;
        }
        PyGILState_Release(state);
    }

  private:
    bool keep_ = false;
    bool kept_ = false;
};

thread_local LibraryThreadState libraryThreadState;

// Holds the interpreter lock for one delivery on a thread of the library.
class DeliveryLock {
  public:
    DeliveryLock() : state_(libraryThreadState.Enter()) {}
    ~DeliveryLock() { libraryThreadState.Leave(state_); }
    DeliveryLock(const DeliveryLock &) = delete;
    DeliveryLock &operator=(const DeliveryLock &) = delete;

  private:
    PyGILState_STATE state_;
};

}  // namespace

// --- the director -------------------------------------------------------------------------------
SwigDirector_DrovelManager::SwigDirector_DrovelManager(PyObject *self, const std::string &realm)
    : Halvex::DrovelManager(realm), Swig::Director(self) {
    hx::LockedScope locked;
    hx::InterpreterExitGate().RegisterOnce();
}

SwigDirector_DrovelManager::~SwigDirector_DrovelManager() {
    // No delivery may reach the Python side from here on: new ones find `ending`, running ones
    // are waited for by StopMonitoring (one running on this thread is the caller itself).
    ending.store(true);
    hxDrovelManager_StopMonitoring(Handle());
    methodFlags.clear();
}

bool SwigDirector_DrovelManager::GetMethodFlag(const std::string &name) const {
    auto it = methodFlags.find(name);
    return it != methodFlags.end() && it->second;
}

void SwigDirector_DrovelManager::SetMethodFlag(const std::string &name, bool value) { methodFlags[name] = value; }

void SwigDirector_DrovelManager::OnDeviceAdded(const char *serial) {
    CallPython("OnDeviceAdded", "Error detected when calling 'DrovelManager.OnDeviceAdded'", serial);
}

void SwigDirector_DrovelManager::OnDeviceRemoved(const char *serial) {
    CallPython("OnDeviceRemoved", "Error detected when calling 'DrovelManager.OnDeviceRemoved'", serial);
}

void SwigDirector_DrovelManager::CallPython(const char *method, const char *failure, const char *serial) {
    hx::LockedScope locked;
    if (ending.load()) return;
    hx::OwnedRef argument(hx::FromCharPtr(serial));
    if (!argument) throw Swig::DirectorMethodException(failure);
    if (!GetSelf())
        throw Swig::DirectorException(PyExc_RuntimeError,
                                      "'self' uninitialized, maybe you forgot to call DrovelManager.__init__.");
    hx::OwnedRef self(AcquireSelf());
    if (!self) return;  // the Python object is being released: there is nobody left to tell
    // An error an earlier delivery left pending on this thread (its monitor loop has not returned
    // yet) is kept aside for the call and stays the one the loop raises.
    hx::ErrorKeptAside earlier;

    hx::OwnedRef name(PyUnicode_FromString(method));
    const bool failed = !hx::OwnedRef(name ? PyObject_CallMethodObjArgs(self.get(), name.get(), argument.get(), nullptr)
                                        : nullptr);
    name.reset();
    argument.reset();
    if (failed && earlier) PyErr_WriteUnraisable(self.get());

    hx::SavedError error = hx::SavedError::Fetch();  // the call's own, unless it was reported
    self.reset();  // may destroy this manager: nothing below touches it
    if (earlier)
        earlier.Restore();
    else
        error.Restore();
    if (failed) throw Swig::DirectorMethodException(failure);
}

// --- the trampolines ----------------------------------------------------------------------------
namespace {

// Reports the error an override left pending, on a thread the library owns. Lock held.
void ReportUnraisable(const char *where) {
    if (!PyErr_Occurred()) return;
    hx::OwnedRef context;
    {
        hx::ErrorKeptAside error;
        context.reset(PyUnicode_FromString(where));
        if (!context) PyErr_Clear();
    }
    PyErr_WriteUnraisable(context.get());
}

template <bool Added>
void Call(Halvex::DrovelManager *manager, const char *serial) {
    if constexpr (Added)
        manager->OnDeviceAdded(serial);
    else
        manager->OnDeviceRemoved(serial);
}

template <bool Added>
void DeliverOnce(Halvex::DrovelManager *manager, const char *serial) noexcept {
    if (Halvex::DrovelManager::LoopOnThisThread() == manager) {
        // The thread of the monitor loop: an override's error stays pending on it, and ending the
        // loop lets the loop's flat function raise it. A manager its own callback destroyed has
        // ended the loop already.
        const hxDrovelManager_HANDLE handle = manager->Handle();
        const auto alive = manager->Liveness();
        try {
            Call<Added>(manager, serial);
        } catch (const Swig::DirectorException &) {
            if (alive->load()) hxDrovelManager_ExitMonitorLoop(handle, hxCDrovel_Failed);
        } catch (...) {
        }
        return;
    }
    // A thread of the library. Holding the lock for the whole delivery keeps the error an
    // override raised until it has been reported.
    DeliveryLock locked;
    try {
        Call<Added>(manager, serial);
    } catch (const Swig::DirectorException &) {
        ReportUnraisable(Added ? "DrovelManager.OnDeviceAdded" : "DrovelManager.OnDeviceRemoved");
    } catch (...) {
        // No native exception may unwind into the library.
    }
}

template <bool Added>
void Deliver(void *context, const char *serial) noexcept {
    auto *manager = static_cast<Halvex::DrovelManager *>(context);
    if (!manager || !hx::InterpreterExitGate().Enter()) return;
    DeliverOnce<Added>(manager, serial);
    hx::InterpreterExitGate().Leave();
}

}  // namespace

extern "C" {
void DeviceAddedTrampoline(void *context, const char *serial) noexcept { Deliver<true>(context, serial); }
void DeviceRemovedTrampoline(void *context, const char *serial) noexcept { Deliver<false>(context, serial); }
}
