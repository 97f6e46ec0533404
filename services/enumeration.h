// Enumeration of the boards of a realm: Halvex::DrovelDevices owns one device-list handle of the
// library, made for the realm at construction (a null handle throws Halvex::Impl::Error with the
// library's text). `DrovelDevices` is the alias class of the global namespace.
#pragma once
#include "device/drovel.h"
#include "device/handle.h"
#include "library/hxDrovel.h"
#include "services/errors.h"

#include <cstring>
#include <memory>
#include <string>

namespace hxstd {
template <class T>
using auto_ptr = std::unique_ptr<T>;  // a single owner of a new object, or null
}  // namespace hxstd

namespace Halvex {

using DrovelPtr = hxstd::auto_ptr<HalvexLegacy::hxCDrovel>;

class DrovelDevices {
  public:
    explicit DrovelDevices(const std::string &realm = "") : handle_(Constructed(realm)) {}
    // Virtual so that an alias object released through a base pointer is destroyed correctly.
    virtual ~DrovelDevices() = default;
    DrovelDevices(const DrovelDevices &) = delete;
    DrovelDevices &operator=(const DrovelDevices &) = delete;

    int GetCount() const { return hxDrovelDevices_GetCount(handle_); }
    // The serial of board `index`; "" where the library writes none.
    std::string GetSerial(int index) const {
        char buffer[HX_MAX_SERIALNUMBER_LENGTH] = {};
        hxDrovelDevices_GetSerial(handle_, index, buffer);
        return std::string(buffer, strnlen(buffer, sizeof buffer));
    }
    // A new device object opened on that board ("" is the library's choice), or null.
    DrovelPtr Open(const std::string &serial = "") const {
        hxDrovel_HANDLE device = hxDrovelDevices_Open(handle_, serial.c_str());
        if (!device) return nullptr;
        try {
            return DrovelPtr(new HalvexLegacy::hxCDrovel(device));
        } catch (...) {
            hxDrovel_Destruct(device);
            throw;
        }
    }

  private:
    static hxDrovelDevices_HANDLE Constructed(const std::string &realm) {
        hxError_HANDLE error = nullptr;
        hxDrovelDevices_HANDLE made = hxDrovelDevices_Construct(realm.c_str(), &error);
        if (!made) throw Impl::Error(error);
        return made;
    }

    OwnedHandle<hxDrovelDevices_HANDLE, hxDrovelDevices_Destruct> handle_;
};

}  // namespace Halvex

class DrovelDevices : public Halvex::DrovelDevices {
  public:
    using Halvex::DrovelDevices::DrovelDevices;
};
