// Error objects, byte buffers, script values and value lists, and the Lua script engine.
//
// Script values are numbers (signed 32-bit), bools, strings and buffers. In Lua they are integers,
// booleans, strings and userdata of the type hx.Buffer. Values and buffers are not shared between
// threads by the library; an engine serialises its users with its own mutex.
//
// Everything that touches a Lua stack runs inside lua_pcall, so that a Lua error (including out of
// memory) never ends the process; C functions called by Lua keep no C++ object with a destructor
// alive across a call that may raise.
#include "world.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#ifdef HX_HAVE_LUA
#include <lua.hpp>
#endif

using namespace hxsim;

// ---- error objects -------------------------------------------------------------------------

struct hxError_s {
    // A handle owns its message. The pointer from hxError_GetMessage points into this string, so
    // it is valid only until hxError_Free deletes the object.
    std::string message;
};

hxError_HANDLE hxsim::newError(std::string message) { return new hxError_s{std::move(message)}; }

HX_FUNCTION(const char *, hxError_GetMessage, (hxError_HANDLE e), e) { return e ? e->message.c_str() : nullptr; }
HX_FUNCTION(void, hxError_Free, (hxError_HANDLE e), e) { delete e; }

namespace {
// The error slot is optional: with a null slot the message is dropped and the caller learns of the
// failure from the return value alone. The engine functions write the slot only when they fail, so
// a caller that wants to test it must clear it first.
void setError(hxError_HANDLE *error, std::string message) {
    if (error) *error = newError(std::move(message));
}
}  // namespace

// ---- buffers -------------------------------------------------------------------------------

struct hxBuffer_s {
    unsigned char *data = nullptr;  // calloc'd: large empty buffers cost no memory until used
    UINT32 size = 0;
    ~hxBuffer_s() { std::free(data); }
};

namespace {
// Makes a buffer that owns its own copy of the bytes. With null bytes the contents stay zero,
// which is how hxBuffer_Construct gets a cleared buffer. A null return means that the size was
// refused or the block could not be allocated.
hxBuffer_HANDLE newBuffer(const void *bytes, size_t size) {
    // The size arrives as size_t but is stored as UINT32, so larger values must be turned away
    // before the cast below. The largest accepted size is 0xFFFFFFFE.
    if (size > 0xFFFFFFFEu) return nullptr;
    auto *b = new hxBuffer_s;
    // calloc(0) may return null, which would look like a failed allocation. Asking for one byte
    // gives an empty buffer a real data pointer while its size stays 0.
    b->data = static_cast<unsigned char *>(std::calloc(size ? size : 1, 1));
    if (!b->data) {
        delete b;
        return nullptr;
    }
    b->size = static_cast<UINT32>(size);
    if (bytes && size) std::memcpy(b->data, bytes, size);
    return b;
}
}  // namespace

HX_FUNCTION(hxBuffer_HANDLE, hxBuffer_Construct, (UINT32 size), size) { return newBuffer(nullptr, size); }
HX_FUNCTION(hxBuffer_HANDLE, hxBuffer_Copy, (hxBuffer_HANDLE b), b) { return b ? newBuffer(b->data, b->size) : nullptr; }
HX_FUNCTION(void, hxBuffer_Destruct, (hxBuffer_HANDLE b), b) { delete b; }
HX_FUNCTION(hxBool, hxBuffer_IsEmpty, (hxBuffer_HANDLE b), b) { return !b || b->size == 0; }
HX_FUNCTION(UINT32, hxBuffer_GetSize, (hxBuffer_HANDLE b), b) { return b ? b->size : 0; }
// The pointer is to the buffer's own storage, not a copy: writes through it change the buffer, and
// it dies with hxBuffer_Destruct.
HX_FUNCTION(unsigned char *, hxBuffer_GetData, (hxBuffer_HANDLE b), b) { return b ? b->data : nullptr; }

// ---- script values -------------------------------------------------------------------------

struct hxScriptValue_s {
    // The kind decides which one of the members below carries the value; the others keep their
    // defaults. It has no default itself, so whoever creates a value must set it, as newValue and
    // takeResult do.
    enum Kind { Number, Bool, String, Buffer } kind;
    int number = 0;
    bool flag = false;
    std::string bytes;  // text of a string, contents of a buffer
};

namespace {
hxScriptValue_HANDLE newValue(hxScriptValue_s::Kind kind) {
    auto *v = new hxScriptValue_s;
    v->kind = kind;
    return v;
}
}  // namespace

HX_FUNCTION(hxScriptValue_HANDLE, hxScriptValue_NewInt, (int value), value) {
    auto *v = newValue(hxScriptValue_s::Number);
    v->number = value;
    return v;
}

HX_FUNCTION(hxScriptValue_HANDLE, hxScriptValue_NewBool, (hxBool value), value) {
    auto *v = newValue(hxScriptValue_s::Bool);
    // Any non-zero hxBool is stored as true, so a value made from 7 is read back by
    // hxScriptValue_GetAsBool as 1.
    v->flag = value != 0;
    return v;
}

HX_FUNCTION(hxScriptValue_HANDLE, hxScriptValue_NewString, (const char *value), value) {
    auto *v = newValue(hxScriptValue_s::String);
    // Null text gives an empty string value, not a null handle. The text is read up to its
    // terminator, so a string made here holds no zero bytes, while one returned by a script may.
    if (value) v->bytes = value;
    return v;
}

HX_FUNCTION(hxScriptValue_HANDLE, hxScriptValue_NewBuffer, (hxBuffer_HANDLE buffer), buffer) {
    if (!buffer) return nullptr;
    auto *v = newValue(hxScriptValue_s::Buffer);
    // The bytes are copied, so later changes to the buffer do not reach the value and the caller
    // keeps ownership of the buffer. A null buffer, unlike null text, yields no value at all.
    v->bytes.assign(reinterpret_cast<const char *>(buffer->data), buffer->size);
    return v;
}

HX_FUNCTION(hxScriptValue_HANDLE, hxScriptValue_Copy, (hxScriptValue_HANDLE v), v) {
    // The implicit copy constructor duplicates the byte string too, so the copy and the original
    // are destroyed independently.
    return v ? new hxScriptValue_s(*v) : nullptr;
}

HX_FUNCTION(void, hxScriptValue_Destruct, (hxScriptValue_HANDLE v), v) { delete v; }

HX_FUNCTION(hxBool, hxScriptValue_GetAsInt, (hxScriptValue_HANDLE v, int *value), v, value) {
    // The getters never convert between kinds: asking a Bool or a String for an int fails. On
    // failure the caller's variable is left as it was.
    if (!v || !value || v->kind != hxScriptValue_s::Number) return 0;
    *value = v->number;
    return 1;
}

HX_FUNCTION(hxBool, hxScriptValue_GetAsBool, (hxScriptValue_HANDLE v, hxBool *value), v, value) {
    if (!v || !value || v->kind != hxScriptValue_s::Bool) return 0;
    *value = v->flag;
    return 1;
}

HX_FUNCTION(hxBool, hxScriptValue_GetAsString, (hxScriptValue_HANDLE v, const char **value), v, value) {
    // Success hands out a pointer into the value itself, valid until the value is destructed. The
    // length is not reported, so a string with a zero byte inside looks shorter to a caller that
    // treats it as C text.
    if (!v || !value || v->kind != hxScriptValue_s::String) return 0;
    *value = v->bytes.c_str();
    return 1;
}

HX_FUNCTION(hxBool, hxScriptValue_GetAsBuffer, (hxScriptValue_HANDLE v, hxBuffer_HANDLE *value), v, value) {
    if (!v || !value || v->kind != hxScriptValue_s::Buffer) return 0;
    // Each call makes a new buffer that the caller must destruct. The slot is written only after
    // the allocation has succeeded, so a failure leaves it untouched.
    hxBuffer_HANDLE b = newBuffer(v->bytes.data(), v->bytes.size());
    if (!b) return 0;
    *value = b;
    return 1;
}

// ---- value lists ---------------------------------------------------------------------------

struct hxScriptValues_s {
    // The list holds values, not handles, so no entry is shared with the code that added it or
    // fetched it.
    std::vector<hxScriptValue_s> values;
};

HX_FUNCTION(hxScriptValues_HANDLE, hxScriptValues_Construct, (void)) { return new hxScriptValues_s; }
HX_FUNCTION(void, hxScriptValues_Destruct, (hxScriptValues_HANDLE l), l) { delete l; }

HX_FUNCTION(int, hxScriptValues_Add, (hxScriptValues_HANDLE l, hxScriptValue_HANDLE v), l, v) {
    if (!l || !v) return hxCDrovel_InvalidParameter;
    // Stores a copy; the caller still owns v and must destruct it.
    l->values.push_back(*v);
    return hxCDrovel_NoError;
}

HX_FUNCTION(int, hxScriptValues_GetCount, (hxScriptValues_HANDLE l), l) {
    return l ? static_cast<int>(l->values.size()) : 0;
}

HX_FUNCTION(hxScriptValue_HANDLE, hxScriptValues_Get, (hxScriptValues_HANDLE l, int index), l, index) {
    // Indexes start at 0, so a list of 3 accepts 0 to 2. The sign is tested before the cast, since
    // a negative int would turn into a huge size_t.
    if (!l || index < 0 || static_cast<size_t>(index) >= l->values.size()) return nullptr;
    // Returns a copy that the caller must destruct; changing or freeing it does not affect the
    // list.
    return new hxScriptValue_s(l->values[static_cast<size_t>(index)]);
}

// ---- the Lua engine ------------------------------------------------------------------------

#ifdef HX_HAVE_LUA

// Device operations offered to scripts; called without the call log.
namespace hxbody {
// decltype of a function name is its full function type, so each of these lines declares a
// function with exactly the signature of its public namesake, and a change to the public one
// carries over.
extern decltype(::hxDrovel_SetWireInValue) hxDrovel_SetWireInValue;
extern decltype(::hxDrovel_GetWireInValue) hxDrovel_GetWireInValue;
extern decltype(::hxDrovel_UpdateWireIns) hxDrovel_UpdateWireIns;
extern decltype(::hxDrovel_UpdateWireOuts) hxDrovel_UpdateWireOuts;
extern decltype(::hxDrovel_GetWireOutValue) hxDrovel_GetWireOutValue;
extern decltype(::hxDrovel_ActivateTriggerIn) hxDrovel_ActivateTriggerIn;
extern decltype(::hxDrovel_UpdateTriggerOuts) hxDrovel_UpdateTriggerOuts;
extern decltype(::hxDrovel_IsTriggered) hxDrovel_IsTriggered;
extern decltype(::hxDrovel_GetTriggerOutVector) hxDrovel_GetTriggerOutVector;
extern decltype(::hxDrovel_WriteToPipeIn) hxDrovel_WriteToPipeIn;
extern decltype(::hxDrovel_ReadFromPipeOut) hxDrovel_ReadFromPipeOut;
extern decltype(::hxDrovel_GetLastTransferLength) hxDrovel_GetLastTransferLength;
extern decltype(::hxDrovel_ReadRegister) hxDrovel_ReadRegister;
extern decltype(::hxDrovel_WriteRegister) hxDrovel_WriteRegister;
}  // namespace hxbody

struct hxScriptEngine_s {
    // Held around every protected job after construction, because a Lua state may be used by only
    // one thread at a time. It is not taken by the destructor, so no call may still be running
    // when the engine is destructed.
    std::mutex m;
    lua_State *L = nullptr;
    hxDrovel_HANDLE device = nullptr;  // retained for the engine's life
    ~hxScriptEngine_s() {
        // Closing the state runs pending __gc finalizers, and a script's finalizer may still call
        // device functions. The device must therefore be released only after the state is gone.
        if (L) lua_close(L);
        if (device) releaseDevice(device);
    }
};

namespace {

constexpr const char *kBufferType = "hx.Buffer";

// -- buffers in Lua: a full userdata whose block is the bytes themselves --

unsigned char *pushBuffer(lua_State *L, size_t size) {
    // The new block is not cleared by Lua, so the caller has to fill it. Lua's collector owns it:
    // the pointer is good only while the userdata stays reachable, for example on the stack.
    auto *p = static_cast<unsigned char *>(lua_newuserdatauv(L, size, 0));
    luaL_setmetatable(L, kBufferType);
    return p;
}

unsigned char *toBuffer(lua_State *L, int index, size_t *size) {
    // The quiet variant: returns null for anything that is not a buffer and leaves size alone, for
    // callers that accept other types as well. An empty buffer still gives a non-null pointer.
    auto *p = static_cast<unsigned char *>(luaL_testudata(L, index, kBufferType));
    // No length is stored with the bytes; the size of the userdata block is the length of the
    // buffer.
    if (p && size) *size = lua_rawlen(L, index);
    return p;
}

unsigned char *checkBuffer(lua_State *L, int index, size_t *size) {
    // Raises a Lua error and does not return when the argument is not a buffer, so callers need no
    // null test.
    auto *p = static_cast<unsigned char *>(luaL_checkudata(L, index, kBufferType));
    *size = lua_rawlen(L, index);
    return p;
}

// 1-based byte index
size_t checkByteIndex(lua_State *L, int arg, size_t size) {
    lua_Integer i = luaL_checkinteger(L, arg);
    // Testing i >= 1 first makes the unsigned cast valid. With size 4, indexes 1 to 4 pass and
    // become offsets 0 to 3; with an empty buffer every index is refused.
    luaL_argcheck(L, i >= 1 && static_cast<lua_Unsigned>(i) <= size, arg, "buffer index out of range");
    return static_cast<size_t>(i - 1);
}

int bufferNew(lua_State *L) {
    // A call through __call passes the Buffer table itself as the first argument, which shifts the
    // real argument to position 2.
    int arg = lua_istable(L, 1) ? 2 : 1;  // Buffer.new(x) or Buffer(x)
    // The exact type is tested because Lua also treats numbers as convertible to strings.
    // Buffer(8) therefore makes 8 zero bytes, while Buffer("8") makes a single byte holding the
    // character.
    if (lua_type(L, arg) == LUA_TSTRING) {
        size_t n;
        const char *s = lua_tolstring(L, arg, &n);
        // The source string stays on the stack at arg, so its bytes remain valid while the
        // userdata is allocated.
        std::memcpy(pushBuffer(L, n), s, n);
        return 1;
    }
    lua_Integer n = luaL_optinteger(L, arg, 0);
    // A missing argument counts as 0 and makes an empty buffer. The range is checked before the
    // cast, since a negative count would become an enormous size_t.
    luaL_argcheck(L, n >= 0 && n <= 0x7FFFFFFF, arg, "size out of range");
    std::memset(pushBuffer(L, static_cast<size_t>(n)), 0, static_cast<size_t>(n));
    return 1;
}

int bufferSize(lua_State *L) {
    size_t n;
    checkBuffer(L, 1, &n);
    lua_pushinteger(L, static_cast<lua_Integer>(n));
    return 1;
}

int bufferGet(lua_State *L) {
    size_t n;
    unsigned char *p = checkBuffer(L, 1, &n);
    lua_pushinteger(L, p[checkByteIndex(L, 2, n)]);
    return 1;
}

int bufferSet(lua_State *L) {
    size_t n;
    unsigned char *p = checkBuffer(L, 1, &n);
    // Index and value are both checked before the store, so a call that raises leaves the buffer
    // unchanged.
    size_t i = checkByteIndex(L, 2, n);
    lua_Integer v = luaL_checkinteger(L, 3);
    // Values outside a byte are refused instead of wrapping: 256 raises an error and does not
    // store 0.
    luaL_argcheck(L, v >= 0 && v <= 255, 3, "byte value 0 to 255");
    p[i] = static_cast<unsigned char>(v);
    return 0;
}

int bufferString(lua_State *L) {  // b:tostring([i [, j]]) -> the bytes as a Lua string
    size_t n;
    unsigned char *p = checkBuffer(L, 1, &n);
    lua_Integer i = luaL_optinteger(L, 2, 1), j = luaL_optinteger(L, 3, static_cast<lua_Integer>(n));
    // Both ends are clamped to the buffer, so an oversized range is shortened and raises no error.
    // With 4 bytes, tostring(0, 9) gives all 4, and tostring(3) gives the last 2.
    if (i < 1) i = 1;
    if (j > static_cast<lua_Integer>(n)) j = static_cast<lua_Integer>(n);
    // Covers an empty buffer, where i is 1 and j is 0, as well as ranges that lie wholly outside.
    // Past this test 1 <= i <= j <= n holds, which the pointer and length below rely on.
    if (i > j) {
        lua_pushliteral(L, "");
    } else {
        lua_pushlstring(L, reinterpret_cast<const char *>(p) + (i - 1), static_cast<size_t>(j - i + 1));
    }
    return 1;
}

int bufferIndex(lua_State *L) {
    // b[i] with a number reads a byte, with the same range check and error as b:get(i). Any other
    // key is looked up as a method name.
    if (lua_type(L, 2) == LUA_TNUMBER) return bufferGet(L);
    luaL_getmetatable(L, kBufferType);
    lua_getfield(L, -1, "methods");
    lua_pushvalue(L, 2);
    // The copied key is replaced by the entry found under it, or by nil for an unknown name, and
    // that top value is the one returned. A raw lookup keeps metamethods out of it.
    lua_rawget(L, -2);
    return 1;
}

// Every assignment is treated as a byte store, so b.name = 1 raises an error from the index check;
// scripts cannot attach fields to a buffer.
int bufferNewIndex(lua_State *L) { return bufferSet(L); }

int bufferDescribe(lua_State *L) {
    size_t n;
    checkBuffer(L, 1, &n);
    lua_pushfstring(L, "hx.Buffer(%I bytes)", static_cast<lua_Integer>(n));
    return 1;
}

int bufferEqual(lua_State *L) {
    size_t a = 0, b = 0;
    // Lua may call __eq with another kind of userdata on either side. The quiet lookup makes such
    // a comparison false where checkBuffer would raise an error.
    unsigned char *p = toBuffer(L, 1, &a), *q = toBuffer(L, 2, &b);
    lua_pushboolean(L, p && q && a == b && std::memcmp(p, q, a) == 0);
    return 1;
}

void registerBufferType(lua_State *L) {
    // The metatable is kept in the registry under the type name, where pushBuffer and the type
    // checks look it up. This must therefore run before the first buffer is made.
    luaL_newmetatable(L, kBufferType);
    static const luaL_Reg meta[] = {{"__index", bufferIndex}, {"__newindex", bufferNewIndex}, {"__len", bufferSize},
                                    {"__tostring", bufferDescribe}, {"__eq", bufferEqual}, {nullptr, nullptr}};
    luaL_setfuncs(L, meta, 0);
    static const luaL_Reg methods[] = {{"size", bufferSize}, {"get", bufferGet}, {"set", bufferSet},
                                       {"tostring", bufferString}, {nullptr, nullptr}};
    luaL_newlib(L, methods);
    // The method table is stored inside the metatable, because __index is taken by bufferIndex,
    // which has to handle numeric keys first and fetches methods from here itself.
    lua_setfield(L, -2, "methods");
    lua_pop(L, 1);
    // global Buffer: Buffer.new(n or string), also callable as Buffer(n or string)
    static const luaL_Reg ctor[] = {{"new", bufferNew}, {nullptr, nullptr}};
    luaL_newlib(L, ctor);
    // The Buffer table gets a small metatable of its own with only __call, so that Buffer(x)
    // reaches the same constructor as Buffer.new(x).
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, bufferNew);
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "Buffer");
}

// -- the device table --

hxDrovel_HANDLE deviceOf(lua_State *L) { return static_cast<hxDrovel_HANDLE>(lua_touserdata(L, lua_upvalueindex(1))); }

int checkInt(lua_State *L, int arg) {
    // Whole-number floats such as 3.0 and numeric strings also pass luaL_checkinteger; 3.5 raises
    // an error. The range test comes before the cast so that a wide Lua integer is not silently
    // cut to 32 bits.
    lua_Integer v = luaL_checkinteger(L, arg);
    luaL_argcheck(L, v >= INT_MIN && v <= INT_MAX, arg, "out of the 32-bit range");
    return static_cast<int>(v);
}

UINT32 checkU32(lua_State *L, int arg) {
    lua_Integer v = luaL_checkinteger(L, arg);
    // Negative numbers are refused, so a script must write an all-ones word as 0xFFFFFFFF and not
    // as -1.
    luaL_argcheck(L, v >= 0 && v <= 0xFFFFFFFFll, arg, "out of the unsigned 32-bit range");
    return static_cast<UINT32>(v);
}

int pushStatus(lua_State *L, int status) {
    // The returned 1 is the number of Lua results, not a status. Callers return it directly, so
    // their script sees the status, or the byte count or length, as the single result.
    lua_pushinteger(L, status);
    return 1;
}

int devSetWireInValue(lua_State *L) {
    int ep = checkInt(L, 1);
    UINT32 value = checkU32(L, 2);
    // Without a mask all 32 bits are written. Like the other device functions, this one checks its
    // arguments before calling the device, so a bad argument raises an error without touching it.
    UINT32 mask = lua_isnoneornil(L, 3) ? 0xFFFFFFFFu : checkU32(L, 3);
    return pushStatus(L, hxbody::hxDrovel_SetWireInValue(deviceOf(L), ep, value, mask));
}
int devGetWireInValue(lua_State *L) {
    int ep = checkInt(L, 1);
    UINT32 v = 0;
    int status = hxbody::hxDrovel_GetWireInValue(deviceOf(L), ep, &v);
    // The value comes first and the status second, so a script that takes one result gets the
    // value and must ask for the second to notice a failure. The unsigned value is widened, so
    // 0xFFFFFFFF arrives as 4294967295.
    lua_pushinteger(L, v);
    lua_pushinteger(L, status);
    return 2;
}
int devUpdateWireIns(lua_State *L) { return pushStatus(L, hxbody::hxDrovel_UpdateWireIns(deviceOf(L))); }
int devUpdateWireOuts(lua_State *L) { return pushStatus(L, hxbody::hxDrovel_UpdateWireOuts(deviceOf(L))); }
int devGetWireOutValue(lua_State *L) {
    int ep = checkInt(L, 1);
    lua_pushinteger(L, hxbody::hxDrovel_GetWireOutValue(deviceOf(L), ep));
    return 1;
}
int devActivateTriggerIn(lua_State *L) {
    int ep = checkInt(L, 1), bit = checkInt(L, 2);
    return pushStatus(L, hxbody::hxDrovel_ActivateTriggerIn(deviceOf(L), ep, bit));
}
int devUpdateTriggerOuts(lua_State *L) { return pushStatus(L, hxbody::hxDrovel_UpdateTriggerOuts(deviceOf(L))); }
int devIsTriggered(lua_State *L) {
    int ep = checkInt(L, 1);
    UINT32 mask = checkU32(L, 2);
    // Only a result of exactly 1 counts as triggered; any other result, a negative one included,
    // becomes false.
    lua_pushboolean(L, hxbody::hxDrovel_IsTriggered(deviceOf(L), ep, mask) == 1);
    return 1;
}
int devGetTriggerOutVector(lua_State *L) {
    int ep = checkInt(L, 1);
    lua_pushinteger(L, hxbody::hxDrovel_GetTriggerOutVector(deviceOf(L), ep));
    return 1;
}
int devWriteToPipeIn(lua_State *L) {  // (ep, string or buffer) -> bytes written or a negative status
    int ep = checkInt(L, 1);
    size_t n = 0;
    const unsigned char *p = toBuffer(L, 2, &n);
    // Tried only when the argument is not a buffer. luaL_checklstring also accepts a number and
    // sends its text form; other types raise an error. The argument stays on the stack, so the
    // pointer remains valid during the write.
    if (!p) p = reinterpret_cast<const unsigned char *>(luaL_checklstring(L, 2, &n));
    // The device call takes the length as an int, so anything above 0x7FFFFFFF has to be refused
    // before the cast.
    luaL_argcheck(L, n <= 0x7FFFFFFF, 2, "too long");
    return pushStatus(L, hxbody::hxDrovel_WriteToPipeIn(deviceOf(L), ep, static_cast<int>(n), p));
}
int devReadFromPipeOut(lua_State *L) {  // (ep, length) -> buffer, or nil and the status
    int ep = checkInt(L, 1);
    int length = checkInt(L, 2);
    luaL_argcheck(L, length >= 0, 2, "negative length");
    // The userdata is made before the read, so that the device writes straight into memory owned
    // by Lua. If the allocation raises, nothing has been read from the pipe yet.
    unsigned char *p = pushBuffer(L, static_cast<size_t>(length));
    int result = hxbody::hxDrovel_ReadFromPipeOut(deviceOf(L), ep, length, p);
    if (result < 0) {
        // Drops the buffer made for the read, so that a failure gives nil and the status and never
        // a buffer with undefined contents.
        lua_pop(L, 1);
        lua_pushnil(L);
        lua_pushinteger(L, result);
        return 2;
    }
    return 1;
}
int devGetLastTransferLength(lua_State *L) { return pushStatus(L, hxbody::hxDrovel_GetLastTransferLength(deviceOf(L))); }
int devReadRegister(lua_State *L) {  // (address) -> value, or nil and the status
    UINT32 address = checkU32(L, 1);
    UINT32 v = 0;
    int status = hxbody::hxDrovel_ReadRegister(deviceOf(L), address, &v);
    // Failure is signalled by nil in place of the value, since any 32-bit number is a possible
    // register value.
    if (status != hxCDrovel_NoError) {
        lua_pushnil(L);
        lua_pushinteger(L, status);
        return 2;
    }
    lua_pushinteger(L, v);
    return 1;
}
int devWriteRegister(lua_State *L) {
    UINT32 address = checkU32(L, 1), data = checkU32(L, 2);
    return pushStatus(L, hxbody::hxDrovel_WriteRegister(deviceOf(L), address, data));
}

void registerDevice(lua_State *L, hxDrovel_HANDLE d) {
    static const luaL_Reg fns[] = {
        {"SetWireInValue", devSetWireInValue},   {"GetWireInValue", devGetWireInValue},
        {"UpdateWireIns", devUpdateWireIns},     {"UpdateWireOuts", devUpdateWireOuts},
        {"GetWireOutValue", devGetWireOutValue}, {"ActivateTriggerIn", devActivateTriggerIn},
        {"UpdateTriggerOuts", devUpdateTriggerOuts}, {"IsTriggered", devIsTriggered},
        {"GetTriggerOutVector", devGetTriggerOutVector}, {"WriteToPipeIn", devWriteToPipeIn},
        {"ReadFromPipeOut", devReadFromPipeOut}, {"GetLastTransferLength", devGetLastTransferLength},
        {"ReadRegister", devReadRegister},       {"WriteRegister", devWriteRegister},
        {nullptr, nullptr}};
    luaL_newlibtable(L, fns);
    // The handle becomes an upvalue shared by all the functions, where deviceOf reads it. Scripts
    // thus call device.UpdateWireIns() with a dot; a colon would pass the table as the first
    // argument and shift the others.
    lua_pushlightuserdata(L, d);
    // Copies the one upvalue into each function and pops it, leaving the table on top for
    // lua_setglobal.
    luaL_setfuncs(L, fns, 1);
    lua_setglobal(L, "device");
}

// -- protected jobs --

// Runs fn(L) under lua_pcall with job as its light-userdata argument. On failure returns false
// and sets message to the error.
bool protect(lua_State *L, lua_CFunction fn, void *job, std::string &message) {
    lua_pushcfunction(L, fn);
    lua_pushlightuserdata(L, job);
    // No Lua results are asked for; a job passes its output back through the job object, which
    // lives in the caller's C++ frame and so is destroyed normally even when Lua jumps out of fn.
    if (lua_pcall(L, 1, 0, 0) == LUA_OK) return true;
    const char *text = lua_tostring(L, -1);
    // A script may raise any value. error({}) has no text, so the message becomes "script error
    // object is a table value". The text must be copied before the pop, after which Lua may
    // collect it.
    message = text ? text : std::string("script error object is a ") + luaL_typename(L, -1) + " value";
    lua_pop(L, 1);
    return false;
}

template <class Job>
Job *jobOf(lua_State *L) { return static_cast<Job *>(lua_touserdata(L, 1)); }

struct SetupJob {
    hxDrovel_HANDLE device;
};
int setupJob(lua_State *L) {
    auto *job = jobOf<SetupJob>(L);
    // Scripts get the full standard library, including package, which pathJob depends on.
    luaL_openlibs(L);
    registerBufferType(L);
    registerDevice(L, job->device);
    return 0;
}

struct LoadJob {
    const char *code;  // null: load the file at path
    size_t length;
    const char *chunkName;
    const char *path;
};
int loadJob(lua_State *L) {
    auto *job = jobOf<LoadJob>(L);
    // Mode "t" accepts source text only; a precompiled chunk is refused with an error.
    int status = job->code ? luaL_loadbufferx(L, job->code, job->length, job->chunkName, "t")
                           : luaL_loadfilex(L, job->path, "t");
    // The loader has left its message on top of the stack, and lua_error raises that value, so
    // protect reports the syntax or file error as it stands.
    if (status != LUA_OK) return lua_error(L);
    // Running the chunk is what defines its global functions for later runs. If it fails halfway,
    // globals it has already set stay in the state.
    lua_call(L, 0, 0);
    return 0;
}

struct PathJob {
    const char *dir;
};
int pathJob(lua_State *L) {
    auto *job = jobOf<PathJob>(L);
    lua_getglobal(L, "package");
    // Scripts share this state and may have replaced the global, so its type is checked before it
    // is indexed.
    if (!lua_istable(L, -1)) return luaL_error(L, "no package library");
    lua_getfield(L, -1, "path");
    const char *old = lua_tostring(L, -1);
    // The new directory goes in front and is searched first. With dir "lib" and the old path
    // "./?.lua" the result is "lib/?.lua;./?.lua". The old string stays on the stack while it is
    // being read.
    lua_pushfstring(L, "%s/?.lua;%s", job->dir, old ? old : "");
    // The stack holds package, the old path and the new path, so package is at -3 here.
    lua_setfield(L, -3, "path");
    return 0;
}

struct RunJob {
    const char *name;
    // Borrowed from the caller's list, which must stay unchanged for the whole run.
    const std::vector<hxScriptValue_s> *args;
    std::vector<hxScriptValue_s> results;
    // Set by takeResult when copying a result throws, so that the C++ exception does not travel
    // through Lua; runJob turns it into a Lua error.
    bool outOfMemory = false;
};

void pushValue(lua_State *L, const hxScriptValue_s &v) {
    switch (v.kind) {
    case hxScriptValue_s::Number: lua_pushinteger(L, v.number); break;
    case hxScriptValue_s::Bool: lua_pushboolean(L, v.flag); break;
    // Length and bytes are passed together, so zero bytes inside a string survive.
    case hxScriptValue_s::String: lua_pushlstring(L, v.bytes.data(), v.bytes.size()); break;
    case hxScriptValue_s::Buffer: {
        unsigned char *p = pushBuffer(L, v.bytes.size());
        if (!v.bytes.empty()) std::memcpy(p, v.bytes.data(), v.bytes.size());
        break;
    }
    }
}

// Appends the Lua value at index to results; false when it is none of the four kinds.
bool takeResult(lua_State *L, int index, RunJob &job, const char **why) {
    hxScriptValue_s v;
    size_t n = 0;
    const char *bytes = nullptr;
    // The actual Lua type decides, with no conversion: the string "12" stays a String and does not
    // become a Number.
    switch (lua_type(L, index)) {
    case LUA_TNUMBER: {
        int exact = 0;
        lua_Integer i = lua_tointegerx(L, index, &exact);
        // 2.0 has an exact integer value and is accepted as 2; 2.5 does not and is refused.
        if (!exact) {
            *why = "is a number without an integer value";
            return false;
        }
        // The test runs on the wide Lua integer before narrowing, so 2147483648 is refused instead
        // of wrapping to a negative number.
        if (i < INT_MIN || i > INT_MAX) {
            *why = "does not fit a 32-bit integer";
            return false;
        }
        v.kind = hxScriptValue_s::Number;
        v.number = static_cast<int>(i);
        break;
    }
    case LUA_TBOOLEAN:
        v.kind = hxScriptValue_s::Bool;
        v.flag = lua_toboolean(L, index);
        break;
    case LUA_TSTRING:
        v.kind = hxScriptValue_s::String;
        bytes = lua_tolstring(L, index, &n);
        break;
    default:
        // Nil, tables, functions and foreign userdata also arrive here and are refused because
        // toBuffer returns null for them. An empty buffer has a non-null pointer and passes.
        bytes = reinterpret_cast<const char *>(toBuffer(L, index, &n));
        if (!bytes) {
            *why = "is not a number, bool, string or buffer";
            return false;
        }
        v.kind = hxScriptValue_s::Buffer;
        break;
    }
    try {
        // Numbers and bools leave bytes null, so only strings and buffers are copied.
        if (bytes) v.bytes.assign(bytes, n);
        job.results.push_back(std::move(v));
    } catch (...) {
        job.outOfMemory = true;
    }
    // True is returned even when memory ran out. The Lua error is left to runJob, because raising
    // it here would jump over the destructor of v.
    return true;
}

int runJob(lua_State *L) {
    auto *job = jobOf<RunJob>(L);
    // Clears the job pointer off the stack, so that after the call the results occupy slots 1 to
    // count with nothing else beneath them. The job had to be fetched before this.
    lua_settop(L, 0);
    // Only a real function in a global variable will do; a table with a __call metamethod is
    // reported as missing.
    if (lua_getglobal(L, job->name) != LUA_TFUNCTION) return luaL_error(L, "no script function '%s'", job->name);
    int nargs = static_cast<int>(job->args->size());
    // A C function starts with a limited number of free stack slots, so room for a long argument
    // list must be reserved before pushing.
    luaL_checkstack(L, nargs, "too many arguments");
    for (const hxScriptValue_s &v : *job->args) pushValue(L, v);
    // Keeps every result: a function ending in return 3, "ok" leaves a count of 2, and one that
    // returns nothing gives an empty list.
    lua_call(L, nargs, LUA_MULTRET);
    int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i) {
        const char *why = nullptr;
        if (!takeResult(L, i, *job, &why)) {
            // One unsuitable result fails the entire call, a plain nil included, and the results
            // gathered before it are not handed out. What the script has already done to the
            // device or its globals is not undone.
            return luaL_error(L, "result %d of script function '%s' (a %s value) %s", i, job->name,
                              luaL_typename(L, i), why);
        }
        if (job->outOfMemory) return luaL_error(L, "not enough memory");
    }
    return 0;
}

}  // namespace

HX_FUNCTION(hxScriptEngine_HANDLE, hxScriptEngine_ConstructLua, (hxDrovel_HANDLE h), h) {
    if (!h) return nullptr;
    auto e = std::make_unique<hxScriptEngine_s>();
    e->L = luaL_newstate();
    if (!e->L) return nullptr;
    SetupJob job{h};
    std::string message;
    // On failure the unique_ptr closes the state. The device field is still null at that point, so
    // the destructor does not release a reference that was never taken.
    if (!protect(e->L, setupJob, &job, message)) return nullptr;
    // The scripts hold only a bare pointer to the device, so the engine's own reference is what
    // keeps it alive, even after the caller has let go of its handle.
    retainDevice(h);
    e->device = h;
    return e.release();
}

HX_FUNCTION(void, hxScriptEngine_Destruct, (hxScriptEngine_HANDLE e), e) { delete e; }

HX_FUNCTION(int, hxScriptEngine_LoadScript, (hxScriptEngine_HANDLE e, const char *code, const char *name, hxError_HANDLE *error),
            e, code, name, error) {
    if (!e || !code) {
        setError(error, e ? "Null script text" : "Null script engine");
        return 0;
    }
    // A leading "=" tells Lua to show the rest of the name as it is in messages, so an error in
    // "init" reads "init:3: ...". A null or empty name becomes "script".
    std::string chunkName = std::string("=") + (name && *name ? name : "script");
    LoadJob job{code, std::strlen(code), chunkName.c_str(), nullptr};
    std::string message;
    std::lock_guard g(e->m);
    // Success means that the chunk was compiled and also run to its end, not just that it parsed.
    if (protect(e->L, loadJob, &job, message)) return 1;
    setError(error, message);
    return 0;
}

HX_FUNCTION(int, hxScriptEngine_LoadFile, (hxScriptEngine_HANDLE e, const char *path, hxError_HANDLE *error), e, path, error) {
    if (!e || !path) {
        setError(error, e ? "Null script path" : "Null script engine");
        return 0;
    }
    LoadJob job{nullptr, 0, nullptr, path};
    std::string message;
    std::lock_guard g(e->m);
    if (protect(e->L, loadJob, &job, message)) return 1;
    setError(error, message);
    return 0;
}

HX_FUNCTION(int, hxScriptEngine_PrependToScriptPath, (hxScriptEngine_HANDLE e, const char *path), e, path) {
    if (!e || !path) return hxCDrovel_InvalidParameter;
    PathJob job{path};
    std::string message;
    std::lock_guard g(e->m);
    return protect(e->L, pathJob, &job, message) ? hxCDrovel_NoError : hxCDrovel_Failed;
}

HX_FUNCTION(int, hxScriptEngine_RunScriptFunction,
            (hxScriptEngine_HANDLE e, const char *name, hxScriptValues_HANDLE *results, hxScriptValues_HANDLE args,
             hxError_HANDLE *error),
            e, name, results, args, error) {
    if (!e || !name || !results || !args) {
        // Reports the first null argument in this order. The result slot may itself be null, so it
        // is not written on this path.
        setError(error, !e ? "Null script engine" : !name ? "Null function name" : !results ? "Null result slot" : "Null argument list");
        return 0;
    }
    RunJob job{name, &args->values, {}, false};
    std::string message;
    {
        // The lock covers only the run; the result list is built afterwards from data that belongs
        // to this call alone.
        std::lock_guard g(e->m);
        if (!protect(e->L, runJob, &job, message)) {
            setError(error, message);
            return 0;
        }
    }
    auto list = std::make_unique<hxScriptValues_s>();
    // The slot receives a list only on success, and the caller must destruct it. After a failure
    // the slot still holds whatever it held before.
    list->values = std::move(job.results);
    *results = list.release();
    return 1;
}

#else  // built without Lua: no engine can be made

// An empty type keeps the handle complete, so that the destruct function compiles in this build
// too. As construction returns null, the remaining functions can only report that scripting is
// unavailable.
struct hxScriptEngine_s {};

HX_FUNCTION(hxScriptEngine_HANDLE, hxScriptEngine_ConstructLua, (hxDrovel_HANDLE h), h) {
    (void)h;
    return nullptr;
}
HX_FUNCTION(void, hxScriptEngine_Destruct, (hxScriptEngine_HANDLE e), e) { delete e; }
HX_FUNCTION(int, hxScriptEngine_LoadScript, (hxScriptEngine_HANDLE e, const char *code, const char *name, hxError_HANDLE *error),
            e, code, name, error) {
    (void)e, (void)code, (void)name;
    setError(error, "Scripting is not available in this build");
    return 0;
}
HX_FUNCTION(int, hxScriptEngine_LoadFile, (hxScriptEngine_HANDLE e, const char *path, hxError_HANDLE *error), e, path, error) {
    (void)e, (void)path;
    setError(error, "Scripting is not available in this build");
    return 0;
}
HX_FUNCTION(int, hxScriptEngine_PrependToScriptPath, (hxScriptEngine_HANDLE e, const char *path), e, path) {
    (void)e, (void)path;
    // There is no error slot in this call, so the reason is given by a status that differs from
    // the hxCDrovel_Failed of a script error.
    return hxCDrovel_UnsupportedFeature;
}
HX_FUNCTION(int, hxScriptEngine_RunScriptFunction,
            (hxScriptEngine_HANDLE e, const char *name, hxScriptValues_HANDLE *results, hxScriptValues_HANDLE args,
             hxError_HANDLE *error),
            e, name, results, args, error) {
    (void)e, (void)name, (void)results, (void)args;
    setError(error, "Scripting is not available in this build");
    return 0;
}

#endif
