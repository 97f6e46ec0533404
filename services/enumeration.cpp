// The flat functions of enumeration; all release the interpreter lock.
#include "services/enumeration.h"

#include "types/types.h"
#include "runtime/convert.h"
#include "services/service_methods.h"

namespace hx {
namespace {

using Devices = Self<Halvex::DrovelDevices, "Halvex::DrovelDevices const *", types::hxCDrovelDevices>;
using DevicesToDelete = Disowned<Halvex::DrovelDevices, "Halvex::DrovelDevices *", types::hxCDrovelDevices>;
using AliasToDelete = Disowned<DrovelDevices, "DrovelDevices *", types::DrovelDevices>;

template <class T, int TypeIndex>
NewPointer<TypeIndex> NewList(const std::string &realm) {
    return NewPointer<TypeIndex>{new T(realm)};
}

// The device leaves its single owner for its wrapper, which owns it from then on (None: no board).
WrappedAs<types::hxCDrovel, true> OpenedDevice(Halvex::DrovelPtr device) { return {device.release(), kOwn}; }

}  // namespace

void AddEnumerationMethods(MethodList &out) {
    // The form without arguments passes "", the same realm as the default argument of the C++
    // constructor.
    out.push_back(Overload<"new_hxCDrovelDevices", Released,
                           Prototypes<"Halvex::DrovelDevices::DrovelDevices(std::string const &)",
                                      "Halvex::DrovelDevices::DrovelDevices()">,
                           [](const StdStringRef &realm) { return NewList<Halvex::DrovelDevices, types::hxCDrovelDevices>(realm.value); },
                           []() { return NewList<Halvex::DrovelDevices, types::hxCDrovelDevices>(""); }>());
    out.push_back(Flat<"delete_hxCDrovelDevices", Released, [](DevicesToDelete d) { delete d.pointer; }>());
    out.push_back(Flat<"hxCDrovelDevices_GetCount", Released, [](Devices d) { return d->GetCount(); }>());
    // The text buffer starts zeroed, so a serial the library does not write comes back as "" and
    // not as an error.
    out.push_back(Flat<"hxCDrovelDevices_GetSerial", Released, [](Devices d, Int index) { return d->GetSerial(index); }>());
    // If making the device object throws, DrovelDevices::Open destructs the raw device handle
    // before the exception gets here, so OpenedDevice only ever sees a complete object or null.
    out.push_back(Overload<"hxCDrovelDevices_Open", Released,
                           Prototypes<"Halvex::DrovelDevices::Open(std::string const &) const",
                                      "Halvex::DrovelDevices::Open() const">,
                           [](Devices d, const StdStringRef &serial) { return OpenedDevice(d->Open(serial.value)); },
                           [](Devices d) { return OpenedDevice(d->Open()); }>());
    out.push_back(Register<"hxCDrovelDevices_swigregister", types::hxCDrovelDevices>());
    out.push_back(Init<"hxCDrovelDevices_swiginit">());

    // The alias class inherits its constructors, so the same template builds it; only the C++ type
    // and the type index differ.
    out.push_back(Overload<"new_DrovelDevices", Released,
                           Prototypes<"DrovelDevices::DrovelDevices(std::string const &)", "DrovelDevices::DrovelDevices()">,
                           [](const StdStringRef &realm) { return NewList<DrovelDevices, types::DrovelDevices>(realm.value); },
                           []() { return NewList<DrovelDevices, types::DrovelDevices>(""); }>());
    out.push_back(Flat<"delete_DrovelDevices", Released, [](AliasToDelete d) { delete d.pointer; }>());
    out.push_back(Register<"DrovelDevices_swigregister", types::DrovelDevices>());
    out.push_back(Init<"DrovelDevices_swiginit">());
}

}  // namespace hx
