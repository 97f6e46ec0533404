// Connection monitoring: the manager, its director, the callback trampolines, and their flat
// functions. Every flat function that calls the library releases the interpreter lock; the two
// OnDevice functions test for an upcall with it held, and the callback record, memory of the
// binding's own, is made, read and freed with it held.
#include "services/monitor.h"

#include "runtime/references.h"
#include "types/types.h"
#include "runtime/convert.h"
#include "services/service_methods.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>

// --- the manager --------------------------------------------------------------------------------
namespace Halvex {
namespace {
// The manager whose monitor loop runs on this thread (innermost), for the trampolines.
thread_local const DrovelManager *loopOnThisThread = nullptr;
}  // namespace

DrovelManager::DrovelManager(const std::string &realm)
    : alive_(std::make_shared<std::atomic<bool>>(true)),
      handle_(hxDrovelManager_ConstructWithCallbacks(this, realm.c_str(), DeviceAddedTrampoline,
                                                     DeviceRemovedTrampoline)) {}

DrovelManager::~DrovelManager() {
    hxDrovelManager_Destruct(handle_);
    alive_->store(false);
}

void DrovelManager::StartMonitoring(CallbackInfo *info) {
    if (hxDrovelManager_StartMonitoringWithCBInfo(handle_, info) != 0)
        throw std::runtime_error("Failed to start monitoring devices connection.");
}

void DrovelManager::StopMonitoring() {
    if (hxDrovelManager_StopMonitoring(handle_) != 0)
        throw std::runtime_error("Failed to stop monitoring devices connection.");
}

int DrovelManager::EnterMonitorLoop(const CallbackInfo *info, int timeout) {
    const DrovelManager *outer = loopOnThisThread;
    loopOnThisThread = this;
    int result = hxDrovelManager_EnterMonitorLoopWithTimeout(handle_, info, timeout);
    loopOnThisThread = outer;  // nothing else: a callback may have destroyed this manager
    return result;
}

void DrovelManager::ExitMonitorLoop(int code) { hxDrovelManager_ExitMonitorLoop(handle_, code); }

HalvexLegacy::hxCDrovel *DrovelManager::Open(const char *serial) {
    hxDrovel_HANDLE device = hxDrovelManager_Open(handle_, serial);
    if (!device) return nullptr;
    try {
        return new HalvexLegacy::hxCDrovel(device);
    } catch (...) {
        hxDrovel_Destruct(device);
        throw;
    }
}

const DrovelManager *DrovelManager::LoopOnThisThread() { return loopOnThisThread; }

}  // namespace Halvex

// --- interpreter exit -----------------------------------------------------------------------------
// A delivery must not wait for the interpreter lock once the interpreter is shutting down: the
// interpreter would end that library thread in the middle of the library's callback. At exit
// (atexit, before the shut-down proper) deliveries stop entering Python, and the exit waits for
// those already inside.
namespace {

class ExitGate {
  public:
    // False once the interpreter is exiting; a true result must be matched by Leave().
    bool Enter() {
        std::lock_guard<std::mutex> guard(mutex_);
        if (exiting_) return false;
        ++inside_;
        return true;
    }
    void Leave() {
        std::lock_guard<std::mutex> guard(mutex_);
        if (--inside_ == 0) idle_.notify_all();
    }
    // Lock held; registers Close with atexit the first time a manager is made.
    void RegisterOnce() {
        if (registered_) return;
        registered_ = true;
        static PyMethodDef close = {"_stop_connection_deliveries", &Close, METH_NOARGS, nullptr};
        hx::OwnedRef function(PyCFunction_NewEx(&close, nullptr, nullptr));
        hx::OwnedRef atexit(function ? PyImport_ImportModule("atexit") : nullptr);
        hx::OwnedRef result(atexit ? PyObject_CallMethod(atexit.get(), "register", "O", function.get()) : nullptr);
        if (!result) PyErr_Clear();
    }

  private:
    static PyObject *Close(PyObject *, PyObject *);

    std::mutex mutex_;
    std::condition_variable idle_;
    bool exiting_ = false;
    int inside_ = 0;
    bool registered_ = false;  // read and written with the interpreter lock held
};

ExitGate exitGate;

// A thread of the library keeps one Python thread state from its first delivery until the thread
// ends, instead of making and destroying one per delivery: deliveries cost less, and what Python
// code keeps per thread (threading.local) lasts from one delivery to the next. The state is
// released on that thread when it ends (the library ends its delivery thread when monitoring
// stops), unless the interpreter is exiting, which releases every thread state itself.
class LibraryThreadState {
  public:
    ~LibraryThreadState() {
        if (!kept_ || !exitGate.Enter()) return;
        PyGILState_Ensure();                  // the lock, on the kept state
        PyGILState_Release(PyGILState_LOCKED);  // back to the one reference the state was kept by
        PyGILState_Release(PyGILState_UNLOCKED);  // the last: clears and deletes it, lock released
        exitGate.Leave();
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

PyObject *ExitGate::Close(PyObject *, PyObject *) {
    Py_BEGIN_ALLOW_THREADS {
        std::unique_lock<std::mutex> guard(exitGate.mutex_);
        exitGate.exiting_ = true;
        exitGate.idle_.wait(guard, [] { return exitGate.inside_ == 0; });
    }
    Py_END_ALLOW_THREADS
    Py_RETURN_NONE;
}

}  // namespace

// --- the director -------------------------------------------------------------------------------
SwigDirector_DrovelManager::SwigDirector_DrovelManager(PyObject *self, const std::string &realm)
    : Halvex::DrovelManager(realm), Swig::Director(self) {
    hx::LockedScope locked;
    exitGate.RegisterOnce();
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
    if (!manager || !exitGate.Enter()) return;
    DeliverOnce<Added>(manager, serial);
    exitGate.Leave();
}

}  // namespace

extern "C" {
void DeviceAddedTrampoline(void *context, const char *serial) noexcept { Deliver<true>(context, serial); }
void DeviceRemovedTrampoline(void *context, const char *serial) noexcept { Deliver<false>(context, serial); }
}

// --- flat functions -----------------------------------------------------------------------------
namespace hx {
namespace {

using Halvex::DrovelManager;
using CallbackInfo = DrovelManager::CallbackInfo;

using Manager = Self<DrovelManager, "Halvex::DrovelManager *", types::DrovelManager>;
using ManagerOrNone = Ptr<DrovelManager, "Halvex::DrovelManager *", types::DrovelManager>;
using ManagerToDelete = Disowned<DrovelManager, "Halvex::DrovelManager *", types::DrovelManager>;
using Info = Ptr<CallbackInfo, "Halvex::DrovelManager::CallbackInfo *", types::CallbackInfo>;
using ConstInfo = Ptr<CallbackInfo, "Halvex::DrovelManager::CallbackInfo const *", types::CallbackInfo>;
using ReadInfo = Self<CallbackInfo, "Halvex::DrovelManager::CallbackInfo const *", types::CallbackInfo>;
using InfoToDelete = Disowned<CallbackInfo, "Halvex::DrovelManager::CallbackInfo *", types::CallbackInfo>;

// The manager as the object of an overridable method: its address and the object as given, for
// the upcall test.
using ManagerAndObject = WithObject<Manager>;

// The monitor loop's result; an error a delivery on this thread left pending is raised instead.
struct LoopResult {
    int value;
};
PyObject *ToPython(LoopResult r) {
    if (PyErr_Occurred()) return nullptr;
    return PyLong_FromLong(r.value);
}

Wrapped NewManager(PyObject *self, const std::string &realm) {
    if (self == Py_None) throw std::runtime_error("accessing abstract class or protected constructor");
    DrovelManager *manager = new SwigDirector_DrovelManager(self, realm);
    return Wrapped{manager, ModuleType(types::DrovelManager), kOwn | kBare};
}

// An upcall (the director's own Python object calling the base method) has no native body.
template <FixedString Qualified, void (DrovelManager::*Method)(const char *)>
void CallOrUpcall(const ManagerAndObject &m, const char *serial) {
    auto *director = dynamic_cast<Swig::Director *>(m.pointer);
    if (director && director->IsSelf(m.object)) throw Swig::DirectorPureVirtualException(Qualified.s);
    (m.pointer->*Method)(serial);
}

}  // namespace

void AddMonitorMethods(MethodList &out) {
    // --- the manager ----------------------------------------------------------------------------
    out.push_back(Overload<"new_DrovelManager", Released,
                           Prototypes<"Halvex::DrovelManager::DrovelManager(std::string const &)",
                                      "Halvex::DrovelManager::DrovelManager(PyObject *)">,
                           [](Object self) { return NewManager(self, ""); },
                           [](Object self, const StdStringRef &realm) { return NewManager(self, realm.value); }>());
    out.push_back(Flat<"delete_DrovelManager", Released, [](ManagerToDelete m) { delete m.pointer; }>());
    out.push_back(Flat<"disown_DrovelManager", Released, [](ManagerOrNone m) {
        if (auto *director = dynamic_cast<Swig::Director *>(m.pointer)) {
            LockedScope locked;
            director->Disown();
        }
    }>());
    out.push_back(Overload<"DrovelManager_StartMonitoring", Released,
                           Prototypes<"Halvex::DrovelManager::StartMonitoring(Halvex::DrovelManager::CallbackInfo *)",
                                      "Halvex::DrovelManager::StartMonitoring()">,
                           [](Manager m, Info info) { m->StartMonitoring(info); },
                           [](Manager m) { m->StartMonitoring(); }>());
    out.push_back(Flat<"DrovelManager_StopMonitoring", Released, [](Manager m) { m->StopMonitoring(); }>());
    out.push_back(Overload<"DrovelManager_EnterMonitorLoop", Released,
                           Prototypes<"Halvex::DrovelManager::EnterMonitorLoop(Halvex::DrovelManager::CallbackInfo const *,int)",
                                      "Halvex::DrovelManager::EnterMonitorLoop(Halvex::DrovelManager::CallbackInfo const *)",
                                      "Halvex::DrovelManager::EnterMonitorLoop()">,
                           [](Manager m, ConstInfo info, Int timeout) { return LoopResult{m->EnterMonitorLoop(info, timeout)}; },
                           [](Manager m, ConstInfo info) { return LoopResult{m->EnterMonitorLoop(info)}; },
                           [](Manager m) { return LoopResult{m->EnterMonitorLoop()}; }>());
    out.push_back(Overload<"DrovelManager_ExitMonitorLoop", Released,
                           Prototypes<"Halvex::DrovelManager::ExitMonitorLoop(int)",
                                      "Halvex::DrovelManager::ExitMonitorLoop()">,
                           [](Manager m, Int code) { m->ExitMonitorLoop(code); },
                           [](Manager m) { m->ExitMonitorLoop(); }>());
    // The device is not owned by its wrapper: the caller takes ownership explicitly.
    out.push_back(Flat<"DrovelManager_Open", Released, [](Manager m, const CharPtr &serial) {
        return Wrapped{m->Open(serial), ModuleType(types::hxCDrovel), 0};
    }>());
    out.push_back(Flat<"DrovelManager_OnDeviceAdded", Held, [](const ManagerAndObject &m, const CharPtr &serial) {
        CallOrUpcall<"Halvex::DrovelManager::OnDeviceAdded", &DrovelManager::OnDeviceAdded>(m, serial);
    }>());
    out.push_back(Flat<"DrovelManager_OnDeviceRemoved", Held, [](const ManagerAndObject &m, const CharPtr &serial) {
        CallOrUpcall<"Halvex::DrovelManager::OnDeviceRemoved", &DrovelManager::OnDeviceRemoved>(m, serial);
    }>());
    out.push_back(Register<"DrovelManager_swigregister", types::DrovelManager>());
    out.push_back(Init<"DrovelManager_swiginit">());

    // --- the callback record --------------------------------------------------------------------
    out.push_back(Flat<"new_CallbackInfo", Held, []() {
        return Wrapped{new CallbackInfo, ModuleType(types::CallbackInfo), kOwn | kBare};
    }>());
    out.push_back(Flat<"CallbackInfo_IsUsed", Held, [](ReadInfo info) { return info->IsUsed(); }>());
    out.push_back(Flat<"delete_CallbackInfo", Held, [](InfoToDelete info) { delete info.pointer; }>());
    out.push_back(Register<"CallbackInfo_swigregister", types::CallbackInfo>());
    out.push_back(Init<"CallbackInfo_swiginit">());

    // --- emulated test boards -------------------------------------------------------------------
    out.push_back(Flat<"DrovelEmulateTestDeviceConnection", Released, [](const StdStringRef &serial, Bool connected) {
        return hxDrovelManager_EmulateTestDeviceConnection(serial.c_str(), connected ? 1 : 0);
    }>());
}

}  // namespace hx
