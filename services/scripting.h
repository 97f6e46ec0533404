// Halvex::ScriptEngine: a Lua engine of the device library bound to one device, owning its handle
// (null for an engine that was never made, whose every operation throws "Can't use uninitialized
// script engine"). Failures the library reports through an error object throw Halvex::Impl::Error.
#pragma once
#include "device/handle.h"
#include "library/hxDrovel.h"
#include "services/errors.h"
#include "services/script_value.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace Halvex {

class ScriptEngine {
  public:
    ScriptEngine() = default;
    ScriptEngine(const ScriptEngine &) = delete;
    ScriptEngine &operator=(const ScriptEngine &) = delete;

    // Takes the handle of a newly made engine (the engine had none).
    void Adopt(hxScriptEngine_HANDLE handle) { handle_.Adopt(handle); }
    hxScriptEngine_HANDLE handle() const { return handle_; }

    void LoadScript(const std::string &code, const std::string &name);
    void LoadFile(const std::string &path);
    void PrependToScriptPath(const std::string &path);
    // Calls the script's global function `name` with the arguments; its results, in order.
    std::vector<ScriptValue> RunScriptFunction(const std::string &name, std::span<const ScriptValue> arguments = {});

  private:
    void RequireHandle() const;
    OwnedHandle<hxScriptEngine_HANDLE, hxScriptEngine_Destruct> handle_;
};

}  // namespace Halvex
