// Script engine, script values and buffers: the engine's class layer and the flat functions of all
// three. The engine's calls release the interpreter lock, and so do those whose library call
// copies bytes of any length: making a buffer or a value (a copy, a value holding a buffer or a
// text) and a value's buffer (IsBuffer and GetBuffer, which copy it); a value that is an element
// of a container keeps the lock held for them (runtime/protocol.h, ReleasedUse). The short
// accessors of bytes and values keep it, as do making a value from a bool or an int (or with no
// value) and the device's CreateLuaScriptEngine while the engine is made.
//
// hx.hxCScriptValue stands on an object base (runtime/proxy_object.h): a call of the class makes
// the value as new_hxCScriptValue does and the instance carries it itself, owned, with no second
// wrapped object; the value goes with the instance.
#include "services/scripting.h"

#include "services/script_value_kind.h"
#include "device/arguments.h"
#include "device/drovel.h"
#include "types/types.h"
#include "runtime/convert.h"
#include "runtime/object_forms.h"
#include "runtime/references.h"
#include "services/service_methods.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

// --- the engine ---------------------------------------------------------------------------------
namespace Halvex {
namespace {

// A value list of the library, released on every path out of a call.
class ValueList {
  public:
    // Takes over the handle, which may be null; the destructor then has nothing to release. From
    // here on nobody else may destruct it.
    explicit ValueList(hxScriptValues_HANDLE handle) : handle_(handle) {}
    ~ValueList() {
        if (handle_) hxScriptValues_Destruct(handle_);
    }
    // A copy would hold the same handle and release it a second time, so the list can be neither
    // copied nor assigned.
    ValueList(const ValueList &) = delete;
    ValueList &operator=(const ValueList &) = delete;
    hxScriptValues_HANDLE handle() const { return handle_; }

  private:
    hxScriptValues_HANDLE handle_;
};

}  // namespace

// The four operations below call this before the engine's handle goes to the library. An engine
// holds null until Adopt gives it a handle, so an earlier call ends here with an exception.
void ScriptEngine::RequireHandle() const {
    if (!handle_) throw std::runtime_error("Can't use uninitialized script engine");
}

// A zero result from the library means failure, and the error object it stored becomes the thrown
// Impl::Error. The pointer starts as null so that Impl::Error gets either null or what the library
// wrote, not an indeterminate value.
void ScriptEngine::LoadScript(const std::string &code, const std::string &name) {
    RequireHandle();
    hxError_HANDLE error = nullptr;
    if (!hxScriptEngine_LoadScript(handle_, code.c_str(), name.c_str(), &error)) throw Impl::Error(error);
}

// Reports failure the way LoadScript does. The path is passed as C text, so an embedded null byte
// would end it early.
void ScriptEngine::LoadFile(const std::string &path) {
    RequireHandle();
    hxError_HANDLE error = nullptr;
    if (!hxScriptEngine_LoadFile(handle_, path.c_str(), &error)) throw Impl::Error(error);
}

// The library call takes no error object, so a missing handle is the only failure this method
// reports.
void ScriptEngine::PrependToScriptPath(const std::string &path) {
    RequireHandle();
    hxScriptEngine_PrependToScriptPath(handle_, path.c_str());
}

// Gathers the arguments in a library list, runs the function by name, then copies the results into
// a vector. The handle is checked only after the arguments are gathered, so a refused argument on
// an engine without a handle gives std::invalid_argument and not the error about the engine. A
// failure while fetching results throws and drops those already copied; no partial list is
// returned.
std::vector<ScriptValue> ScriptEngine::RunScriptFunction(const std::string &name, std::span<const ScriptValue> arguments) {
    // Stays alive until the method is left, so the list outlasts the run and is released on each
    // throw below.
    ValueList argumentList(hxScriptValues_Construct());
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // A value the library refuses (one without a handle) would silently shift every later
        // argument: refuse the call instead.
        int status = hxScriptValues_Add(argumentList.handle(), arguments[i].handle());
        // The index counts from 0 and the message from 1: a refusal of arguments[2] is reported as
        // argument 3. The buffer is large enough, since a 20-digit position and an 11-character
        // status make 69 characters plus the terminator.
        if (status != 0) {
            char text[96];
            std::snprintf(text, sizeof text, "Script argument %zu was refused (Error %d).", i + 1, status);
            throw std::invalid_argument(text);
        }
    }
    RequireHandle();
    hxScriptValues_HANDLE results = nullptr;
    hxError_HANDLE error = nullptr;
    if (!hxScriptEngine_RunScriptFunction(handle_, name.c_str(), &results, argumentList.handle(), &error)) {
        // A failed run may still have stored a result list. No ValueList owns it yet, so it is
        // released by hand before the throw.
        if (results) hxScriptValues_Destruct(results);
        throw Impl::Error(error);
    }
    ValueList resultList(results);  // released before the argument list
    int count = hxScriptValues_GetCount(results);
    // A negative count would skip the loop and look like a run without results, so it is treated
    // as an error. A count of exactly kMostListItems still passes; one more does not.
    if (count < 0 || count > Impl::kMostListItems) throw std::runtime_error("Script value count out of range.");
    std::vector<ScriptValue> values;
    for (int i = 0; i < count; ++i) {
        // The fetched handle is treated as the caller's own: taken releases it at the end of each
        // pass, also when push_back throws. The vector keeps a copy with a handle made by
        // hxScriptValue_Copy, so the returned values do not depend on it.
        hxScriptValue_HANDLE fetched = hxScriptValues_Get(results, i);
        if (!fetched) throw std::runtime_error("Script value index out of range.");
        ScriptValue taken(fetched);
        values.push_back(taken);
    }
    return values;
}

}  // namespace Halvex

// --- flat functions -----------------------------------------------------------------------------
namespace hx {
namespace {

using Halvex::Buffer;
using Halvex::ScriptEngine;
using Halvex::ScriptValue;

using BufferObject = Self<Buffer, "Halvex::Buffer *", types::Buffer>;
using ConstBuffer = Self<Buffer, "Halvex::Buffer const *", types::Buffer>;
using BufferToDelete = Disowned<Buffer, "Halvex::Buffer *", types::Buffer>;
using BufferSource = Ref<Buffer, "Halvex::Buffer const &", types::Buffer>;
using BufferByValue = Ref<Buffer, "Halvex::Buffer", types::Buffer>;

using Value = Self<ScriptValue, "Halvex::ScriptValue const *", types::ScriptValue>;
using ValueToDelete = Disowned<ScriptValue, "Halvex::ScriptValue *", types::ScriptValue>;
using ValueSource = Ref<ScriptValue, "Halvex::ScriptValue const &", types::ScriptValue>;

using Engine = Self<ScriptEngine, "Halvex::ScriptEngine *", types::ScriptEngine>;
using EngineToDelete = Disowned<ScriptEngine, "Halvex::ScriptEngine *", types::ScriptEngine>;
using ScriptArguments =
    SequenceOf<ScriptValue, "std::vector< Halvex::ScriptValue,std::allocator< Halvex::ScriptValue > > const &">;


// The arguments of a script run, copied while the interpreter lock is held: the run releases the
// lock, and another thread may change or destroy the container they came from meanwhile.
struct ScriptArgumentValues : ScriptArguments {
    // Copies with handles of their own, which the run reads in place of the caller's container.
    std::vector<ScriptValue> values;
    // The base class reads the Python object first, and its negative status is returned unchanged
    // with nothing copied. Copying can throw std::bad_alloc, either from the vector or from a
    // ScriptValue whose handle the library cannot copy; it becomes kMemoryError because this
    // method reports by status. On success the status of the base class is passed on as it is.
    int convert(PyObject *o) {
        int status = ScriptArguments::convert(o);
        if (status < 0) return status;
        try {
            values.assign(get().begin(), get().end());
        } catch (const std::bad_alloc &) {
            return kMemoryError;
        }
        return status;
    }
};

NewPointer<types::Buffer> NewBuffer(Buffer *buffer) { return NewPointer<types::Buffer>{buffer}; }

// Both overloads of hxCScriptEngine_RunScriptFunction go through here, so a call without arguments
// takes the same path with an empty span.
TupleOf<ScriptValue> Run(ScriptEngine &engine, const std::string &name, std::span<const ScriptValue> arguments) {
    return TupleOf<ScriptValue>{engine.RunScriptFunction(name, arguments)};
}

// The ways of making a value, tried in this order for one item: none, a buffer (a copy of its
// bytes), a value to copy, a bool, an int and a text. The bool and int forms (and none) keep the
// lock; the others copy bytes of any length.
constexpr auto kNoValue = []() { return ScriptValue(); };
constexpr auto kFromBuffer = [](BufferByValue b) { return ScriptValue::FromBuffer(*b); };
constexpr auto kCopy = [](ValueSource v) { return ScriptValue(*v); };
constexpr auto kFromBool = [](Bool b) { return ScriptValue::FromBool(b); };
constexpr auto kFromInt = [](Int i) { return ScriptValue::FromInt(i); };
constexpr auto kFromText = [](const CharPtr &text) { return ScriptValue::FromString(text); };

// The constructor in both forms (runtime/object_forms.h): new_hxCScriptValue's, and the class's
// initialiser's, whose value the instance carries itself.
template <auto Make>
struct NewForm {
    static constexpr auto action = ObjectForms<ScriptValue, types::ScriptValue, Make>::made;
};
template <auto Make>
struct InitForm {
    static constexpr auto action = ObjectForms<ScriptValue, types::ScriptValue, Make>::carried;
};
template <template <auto> class Form>
using ValueConstructor =
    Dispatcher<"new_hxCScriptValue", Released,
               Prototypes<"Halvex::ScriptValue::ScriptValue()", "Halvex::ScriptValue::ScriptValue(int)",
                          "Halvex::ScriptValue::ScriptValue(bool)", "Halvex::ScriptValue::ScriptValue(char const *)",
                          "Halvex::ScriptValue::ScriptValue(Halvex::Buffer)",
                          "Halvex::ScriptValue::ScriptValue(Halvex::ScriptValue const &)">,
               KeepingLock<Form<kNoValue>::action>, Form<kFromBuffer>::action, Form<kCopy>::action,
               KeepingLock<Form<kFromBool>::action>, KeepingLock<Form<kFromInt>::action>, Form<kFromText>::action>;

// The C function of delete_hxCScriptValue, which the value's base stands for when an instance goes.
PyCFunction deleteValueEntry = nullptr;

}  // namespace

bool AddScriptingBases(PyObject *bases) {
    OwnedRef base(ObjectBase("hx.hxCScriptValueBase", ModuleType(types::ScriptValue), &DeleteObject<ScriptValue>,
                             deleteValueEntry, &InitialiseWith<ValueConstructor<InitForm>, 1>));
    return base && PyDict_SetItemString(bases, "hxCScriptValue", base.get()) == 0;
}

void AddScriptingMethods(MethodList &out) {
    // --- buffers --------------------------------------------------------------------------------
    out.push_back(Overload<"new_hxBuffer", Released,
                           Prototypes<"Halvex::Buffer::Buffer()", "Halvex::Buffer::Buffer(size_t)",
                                      "Halvex::Buffer::Buffer(Halvex::Buffer const &)">,
                           []() { return NewBuffer(new Buffer); },
                           [](BufferSource source) { return NewBuffer(new Buffer(*source)); },
                           [](Size size) { return NewBuffer(new Buffer(size.value)); }>());
    out.push_back(Flat<"delete_hxBuffer", Held, [](BufferToDelete b) { delete b.pointer; }>());
    out.push_back(Flat<"hxBuffer_IsEmpty", Held, [](ConstBuffer b) { return b->IsEmpty(); }>());
    out.push_back(Flat<"hxBuffer_GetSize", Held, [](ConstBuffer b) { return Size{b->GetSize()}; }>());
    out.push_back(Flat<"hxBuffer___getitem__", Held,
                       [](ConstBuffer b, Size index) { return static_cast<int>(b->Get(index)); }>());
    out.push_back(Flat<"hxBuffer___setitem__", Held,
                       [](BufferObject b, Size index, UInt8 value) { b->Set(index, value); }>());
    out.push_back(Register<"hxBuffer_swigregister", types::Buffer>());
    out.push_back(Init<"hxBuffer_swiginit">());

    // --- script values --------------------------------------------------------------------------
    out.push_back(OverloadOf<ValueConstructor<NewForm>>());
    out.push_back(Flat<"delete_hxCScriptValue", Held, [](ValueToDelete v) { delete v.pointer; }>());
    deleteValueEntry = out.back().ml_meth;
    out.push_back(Flat<"hxCScriptValue_IsNumber", Held, [](Value v) { return v->IsNumber(); }>());
    out.push_back(Flat<"hxCScriptValue_GetNumber", Held, [](Value v) { return v->GetNumber(); }>());
    out.push_back(Flat<"hxCScriptValue_IsBool", Held, [](Value v) { return v->IsBool(); }>());
    out.push_back(Flat<"hxCScriptValue_GetBool", Held, [](Value v) { return v->GetBool(); }>());
    out.push_back(Flat<"hxCScriptValue_IsString", Held, [](Value v) { return v->IsString(); }>());
    out.push_back(Flat<"hxCScriptValue_GetString", Held, [](Value v) { return v->GetString(); }>());
    out.push_back(Flat<"hxCScriptValue_IsBuffer", Released, [](Value v) { return v->IsBuffer(); }>());
    out.push_back(Flat<"hxCScriptValue_GetBuffer", Released,
                       [](Value v) { return WrappedAs<types::Buffer>{new Buffer(v->GetBuffer()), kOwn}; }>());
    out.push_back(Register<"hxCScriptValue_swigregister", types::ScriptValue>());
    out.push_back(Init<"hxCScriptValue_swiginit">());

    // --- the engine -----------------------------------------------------------------------------
    out.push_back(Flat<"hxCDrovel_CreateLuaScriptEngine", Held, [](Device d) {
        auto engine = std::make_unique<ScriptEngine>();
        hxScriptEngine_HANDLE handle = hxScriptEngine_ConstructLua(d->Handle());
        // the library makes no engine for this device: the feature is missing
        if (!handle) throw StatusFailure("Failed to create Lua scripting engine.", hxCDrovel_UnsupportedFeature);
        engine->Adopt(handle);
        return WrappedAs<types::ScriptEngine>{engine.release(), kOwn};
    }>());
    out.push_back(Flat<"delete_hxCScriptEngine", Released, [](EngineToDelete e) { delete e.pointer; }>());
    out.push_back(Flat<"hxCScriptEngine_LoadScript", Released, [](Engine e, const StdStringRef &code, const StdStringRef &name) {
        e->LoadScript(code.value, name.value);
    }>());
    out.push_back(Flat<"hxCScriptEngine_LoadFile", Released,
                       [](Engine e, const StdStringRef &path) { e->LoadFile(path.value); }>());
    out.push_back(Flat<"hxCScriptEngine_PrependToScriptPath", Released,
                       [](Engine e, const StdStringRef &path) { e->PrependToScriptPath(path.value); }>());
    out.push_back(Overload<"hxCScriptEngine_RunScriptFunction", Released,
                           Prototypes<"Halvex::ScriptEngine::RunScriptFunction(std::string const &,std::vector< Halvex::ScriptValue,std::allocator< Halvex::ScriptValue > > const &)",
                                      "Halvex::ScriptEngine::RunScriptFunction(std::string const &)">,
                           [](Engine e, const StdStringRef &name, const ScriptArgumentValues &arguments) {
                               return Run(*e, name.value, arguments.values);
                           },
                           [](Engine e, const StdStringRef &name) { return Run(*e, name.value, {}); }>());
    out.push_back(Register<"hxCScriptEngine_swigregister", types::ScriptEngine>());
}

}  // namespace hx
