// Halvex::ScriptValue: one script value of the device library, owning its handle.
#pragma once
#include "library/hxDrovel.h"

namespace Halvex {

class ScriptValue {
  public:
    ScriptValue() = default;
    explicit ScriptValue(hxScriptValue_HANDLE adopted) : handle_(adopted) {}
    // Every copy is a new handle; the old handle of an assigned value is released after the
    // copy is made, so assigning a value to itself keeps it valid.
    ScriptValue(const ScriptValue &other) : handle_(hxScriptValue_Copy(other.handle_)) {}
    ScriptValue &operator=(const ScriptValue &other) {
        hxScriptValue_HANDLE copy = hxScriptValue_Copy(other.handle_);
        hxScriptValue_Destruct(handle_);
        handle_ = copy;
        return *this;
    }
    ~ScriptValue() { hxScriptValue_Destruct(handle_); }

    hxScriptValue_HANDLE handle() const { return handle_; }
    // Gives up the handle without releasing it.
    hxScriptValue_HANDLE release() {
        hxScriptValue_HANDLE h = handle_;
        handle_ = nullptr;
        return h;
    }

  private:
    hxScriptValue_HANDLE handle_ = nullptr;
};

}  // namespace Halvex
