// Halvex::ScriptValue: one script value of the device library (a number, a bool, a string or a
// buffer), owning its handle (null for a value made without arguments).
#pragma once
#include "device/handle.h"
#include "library/hxDrovel.h"
#include "services/buffer.h"

#include <new>
#include <stdexcept>
#include <string>

namespace Halvex {

class ScriptValue {
  public:
    ScriptValue() = default;
    explicit ScriptValue(hxScriptValue_HANDLE adopted) : handle_(adopted) {}
    // Every copy is a new handle (a value without one copies to none); the old handle of an
    // assigned value is released after the copy is made, so assigning a value to itself keeps it
    // valid. A copy the library cannot make throws std::bad_alloc (OwnedHandle). Declared, so
    // that a value is never moved: a move would leave one without a handle behind.
    ScriptValue(const ScriptValue &other) = default;
    ScriptValue &operator=(const ScriptValue &other) = default;

    // The four kinds. A null text makes what the library makes of it; a buffer's bytes are
    // copied into the value (the buffer given is a copy of its own, released after the call).
    // A value the library does not make throws std::bad_alloc.
    static ScriptValue FromInt(int value) { return ScriptValue(Made(hxScriptValue_NewInt(value))); }
    static ScriptValue FromBool(bool value) { return ScriptValue(Made(hxScriptValue_NewBool(value ? 1 : 0))); }
    static ScriptValue FromString(const char *value) { return ScriptValue(Made(hxScriptValue_NewString(value))); }
    static ScriptValue FromBuffer(Buffer buffer) { return ScriptValue(Made(hxScriptValue_NewBuffer(buffer.handle()))); }

    // Tests answer what the library answers; getters of another kind throw std::runtime_error
    // "Value is not of the requested type".
    bool IsNumber() const {
        int scratch = 0;
        return hxScriptValue_GetAsInt(handle_, &scratch) != 0;
    }
    int GetNumber() const {
        int value = 0;
        if (!hxScriptValue_GetAsInt(handle_, &value)) WrongKind();
        return value;
    }
    bool IsBool() const {
        hxBool scratch = 0;
        return hxScriptValue_GetAsBool(handle_, &scratch) != 0;
    }
    bool GetBool() const {
        hxBool value = 0;
        if (!hxScriptValue_GetAsBool(handle_, &value)) WrongKind();
        return value != 0;
    }
    bool IsString() const {
        const char *text = nullptr;
        return hxScriptValue_GetAsString(handle_, &text) != 0;
    }
    std::string GetString() const {
        const char *text = nullptr;
        if (!hxScriptValue_GetAsString(handle_, &text)) WrongKind();
        return text ? std::string(text) : std::string();
    }
    bool IsBuffer() const {
        hxBuffer_HANDLE buffer = nullptr;
        bool is = hxScriptValue_GetAsBuffer(handle_, &buffer) != 0;
        if (buffer) hxBuffer_Destruct(buffer);
        return is;
    }
    // A buffer of its own, with the value's bytes.
    Buffer GetBuffer() const {
        hxBuffer_HANDLE buffer = nullptr;
        if (!hxScriptValue_GetAsBuffer(handle_, &buffer)) {
            if (buffer) hxBuffer_Destruct(buffer);
            WrongKind();
        }
        if (!buffer) throw std::bad_alloc();  // "a buffer" the library did not make
        Buffer returned = Buffer::Adopt(buffer);
        return Buffer(returned);
    }

    hxScriptValue_HANDLE handle() const { return handle_; }
    // Gives up the handle without releasing it.
    hxScriptValue_HANDLE release() { return handle_.Release(); }

  private:
    [[noreturn]] static void WrongKind() { throw std::runtime_error("Value is not of the requested type"); }
    static hxScriptValue_HANDLE Made(hxScriptValue_HANDLE made) {
        if (!made) throw std::bad_alloc();
        return made;
    }
    OwnedHandle<hxScriptValue_HANDLE, hxScriptValue_Destruct, hxScriptValue_Copy> handle_;
};

}  // namespace Halvex
