// Connection monitoring, its flat functions. Every flat function that calls the library releases
// the interpreter lock; the two OnDevice functions test for an upcall with it held, and the
// callback record, memory of the binding's own, is made, read and freed with it held.
#include "services/monitor_director.h"

#include "runtime/convert.h"
#include "services/service_methods.h"
#include "types/types.h"

#include <stdexcept>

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
    static constexpr Typing typing{"int"};
};
// A type of its own, not a plain int, so that the loop's result gets this conversion. When an
// override raises ValueError during a delivery on the loop's thread, DeliverOnce leaves it pending
// and ends the loop with hxCDrovel_Failed; null is returned here and Python raises the ValueError.
// Returning a number with an error pending would make the interpreter raise SystemError instead.
PyObject *ToPython(LoopResult r) {
    if (PyErr_Occurred()) return nullptr;
    return PyLong_FromLong(r.value);
}

NewPointer<types::DrovelManager> NewManager(PyObject *self, const std::string &realm) {
    if (self == Py_None) throw std::runtime_error("accessing abstract class or protected constructor");
    return NewPointer<types::DrovelManager>{new SwigDirector_DrovelManager(self, realm)};
}

// An upcall (the director's own Python object calling the base method) has no native body.
template <FixedString Qualified, void (DrovelManager::*Method)(const char *)>
void CallOrUpcall(const ManagerAndObject &m, const char *serial) {
    // A cross-cast: DrovelManager does not derive from Director, so the result is null for a
    // manager that is no director, and the plain virtual call follows.
    auto *director = dynamic_cast<Swig::Director *>(m.pointer);
    // For the director's own object the virtual call would go to CallPython, which looks the
    // method up on that same object again; an override that calls its base method would recurse
    // without end. The pending error becomes RuntimeError, "SWIG director pure virtual method
    // called Halvex::DrovelManager::OnDeviceAdded" for an added device.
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
        return WrappedAs<types::hxCDrovel, true>{m->Open(serial), 0};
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
        return NewPointer<types::CallbackInfo>{new CallbackInfo};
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
