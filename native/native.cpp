// hx._native: the few calls the package needs beyond the flat functions of _hx: those of its PEP 8
// face, and the native bases of its proxy classes (slots.cpp).
//
// The byte-stream writes of _hx take writable buffers only; these take any readable C-contiguous
// buffer (bytes, read-only memoryviews, numpy arrays), still without a copy and with the
// interpreter lock released as the flat functions release it. The module joins the binding
// family's runtime, so the device objects, callback records and byte buffers made by _hx are
// converted here as they are there.
#include "device/drovel.h"
#include "library/hxDrovel.h"
#include "runtime/convert.h"
#include "runtime/protocol.h"
#include "runtime/proxy_object.h"
#include "runtime/registry.h"
#include "runtime/type_list.h"
#include "types/types.h"
#include "native/slots.h"
#include "services/buffer.h"

#include <cstring>
#include <stdexcept>

namespace {

using namespace hx;
using HalvexLegacy::hxCDrovel;

// The types this module converts, known by _hx's names of them (types/types.h) and resolved
// against the descriptors of _hx (imported first), whose cast lists accept the alias classes.
enum : int { kDevice, kBuffer, kCallbackInfo, kProfile, kCount };
constexpr int kKnown[kCount] = {types::hxCDrovel, types::Buffer, types::hxTCallbackInfo, types::hxTFPGAResetProfile};
// in mangled-name order, as the binary search of the type lookup requires: the order of types.h
static_assert(kKnown[0] < kKnown[1] && kKnown[1] < kKnown[2] && kKnown[2] < kKnown[3]);

constexpr TypeList<kCount>::Name Known(int index) {
    return {types::kNames[kKnown[index]].mangled, types::kNames[kKnown[index]].readable};
}
TypeList<kCount> typeList({Known(kDevice), Known(kBuffer), Known(kCallbackInfo), Known(kProfile)});

using Device = Self<hxCDrovel, "HalvexLegacy::hxCDrovel *", kDevice>;
using ByteBuffer = Self<Halvex::Buffer, "Halvex::Buffer *", kBuffer>;
using Record = Self<hxTCallbackInfo, "hxTCallbackInfo const *", kCallbackInfo>;
using Profile = Self<hxTFPGAResetProfile, "hxTFPGAResetProfile *", kProfile>;

// The bytes of a library buffer, or null for a buffer without storage.
unsigned char *BufferBytes(const Halvex::Buffer &b) { return b.GetSize() ? hxBuffer_GetData(b.handle()) : nullptr; }

PyMethodDef methods[] = {
    Flat<"write_pipe", Released, [](Device d, Int ep, const SignedReadableBuffer &b) {
        return d->WriteToPipeIn(ep, b.length, b.data);
    }>(),
    Flat<"write_block_pipe", Released, [](Device d, Int ep, Int blockSize, const SignedReadableBuffer &b) {
        return d->WriteToBlockPipeIn(ep, blockSize, b.length, b.data);
    }>(),
    Flat<"flash_write", Released, [](Device d, UInt32 address, const SignedReadableBuffer &b) {
        return d->FlashWrite(address, b.length, b.data);
    }>(),
    Flat<"i2c_write", Held, [](Device d, Int address, const SignedReadableBuffer &b) {
        return d->WriteI2C(address, b.length, b.data);
    }>(),
    // The event descriptor a monitoring manager stored in its callback record (-1 before).
    Flat<"callback_descriptor", Held, [](Record info) { return int(info->fd); }>(),
    // A library byte buffer's contents, as bytes, and filled from any readable buffer of its size.
    Flat<"buffer_bytes", Held, [](ByteBuffer b) -> PyObject * {
        const unsigned char *data = BufferBytes(*b);
        std::size_t size = data ? b->GetSize() : 0;
        return PyBytes_FromStringAndSize(reinterpret_cast<const char *>(data), static_cast<Py_ssize_t>(size));
    }>(),
    Flat<"buffer_fill", Held, [](ByteBuffer b, const ReadableBuffer &source) {
        if (source.length != b->GetSize()) throw std::invalid_argument("the data and the buffer differ in size");
        if (unsigned char *data = BufferBytes(*b)) std::memcpy(data, source.data, source.length);
    }>(),
    // The bytes of a reset profile, and bytes written into it at an offset (its arrays' values).
    Flat<"profile_bytes", Held, [](Profile p) {
        return PyBytes_FromStringAndSize(reinterpret_cast<const char *>(p.pointer), sizeof(hxTFPGAResetProfile));
    }>(),
    Flat<"profile_write", Held, [](Profile p, Size offset, const ReadableBuffer &data) {
        if ((offset > sizeof(hxTFPGAResetProfile)) || (data.length > sizeof(hxTFPGAResetProfile) - offset))
            throw std::out_of_range("the data ends beyond the reset profile");
        std::memcpy(reinterpret_cast<unsigned char *>(p.pointer) + offset, data.data, data.length);
    }>(),
    {"slot_base", SlotBase, METH_VARARGS, "slot_base(name, flats): a native base whose slots call the flat functions"},
    {nullptr, nullptr, 0, nullptr}};

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "hx._native", nullptr, -1, methods,
                          nullptr, nullptr, nullptr, nullptr};

}  // namespace

extern "C" PyMODINIT_FUNC PyInit__native(void) {
    // _hx first: its type table holds the casts and class bindings this module's types resolve to,
    // and its proxy classes' base is the one whose instances this module converts.
    PyObject *binding = PyImport_ImportModule("_hx");
    if (!binding) return nullptr;
    PyObject *bases = PyObject_GetAttrString(binding, "_proxy_bases");
    Py_DECREF(binding);
    PyObject *root = bases && PyDict_Check(bases) ? PyDict_GetItemString(bases, "Proxy") : nullptr;  // borrowed
    if (root && PyType_Check(root)) AdoptProxyBase(reinterpret_cast<PyTypeObject *>(root));
    Py_XDECREF(bases);
    PyErr_Clear();
    PyObject *module = typeList.CreateModule(&definition);
    // the most bytes of each kind of buffer, for the package's messages (hx.face.args): a byte-stream
    // call's (the library's signed length), a design's loaded from memory (its unsigned length) and
    // a library buffer's (a script's buffer value)
    const struct {
        const char *name;
        std::size_t bytes;
    } limits[] = {{"BUFFER_LIMIT", kMaxSignedLength},
                  {"UNSIGNED_BUFFER_LIMIT", kMaxUnsignedLength},
                  {"LIBRARY_BUFFER_LIMIT", Halvex::Buffer::kMaxSize}};
    for (const auto &limit : limits) {
        PyObject *value = module ? PyLong_FromSize_t(limit.bytes) : nullptr;
        if (!value || PyModule_AddObject(module, limit.name, value) < 0) {
            Py_XDECREF(value);
            Py_XDECREF(module);
            return nullptr;
        }
    }
    return module;
}
