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
#include "native/slots.h"
#include "services/buffer.h"

#include <cstring>
#include <stdexcept>

namespace {

using namespace hx;
using HalvexLegacy::hxCDrovel;

// In mangled-name order, as the binary search of the type lookup requires; resolved against the
// descriptors of _hx (imported first), whose cast lists accept the alias classes.
enum : int { kDevice, kBuffer, kCallbackInfo, kProfile, kCount };

TypeList<kCount> types({
    {"_p_HalvexLegacy__hxCDrovel", "HalvexLegacy::hxCDrovel *|Halvex::Drovel *"},
    {"_p_Halvex__Buffer", "Halvex::Buffer *"},
    {"_p_hxTCallbackInfo", "hxTCallbackInfo *"},
    {"_p_hxTFPGAResetProfile", "hxTFPGAResetProfile *"},
});

using Device = Self<hxCDrovel, "HalvexLegacy::hxCDrovel *", kDevice>;
using ByteBuffer = Self<Halvex::Buffer, "Halvex::Buffer *", kBuffer>;
using Record = Self<hxTCallbackInfo, "hxTCallbackInfo const *", kCallbackInfo>;
using Profile = Self<hxTFPGAResetProfile, "hxTFPGAResetProfile *", kProfile>;

// Any readable C-contiguous buffer below 2^31 bytes, the library's signed length.
struct BytesIn : ExportedBuffer {
    const unsigned char *data = nullptr;
    int length = 0;
    static constexpr const char *type = "(const char *data, int length)";
    int convert(PyObject *o) {
        void *address;
        std::size_t size;
        int status = acquire(o, false, 0x7FFFFFFFu, &address, &size);
        if (status < 0) return status;
        data = static_cast<const unsigned char *>(address);
        length = static_cast<int>(size);
        return kOk;
    }
    static bool check(PyObject *o) { return exposes(o, false); }
};

// The bytes of a library buffer, or null for a buffer without storage.
unsigned char *BufferBytes(const Halvex::Buffer &b) { return b.GetSize() ? hxBuffer_GetData(b.handle()) : nullptr; }

PyMethodDef methods[] = {
    Flat<"write_pipe", Released, [](Device d, Int ep, const BytesIn &b) {
        return d->WriteToPipeIn(ep, b.length, b.data);
    }>(),
    Flat<"write_block_pipe", Released, [](Device d, Int ep, Int blockSize, const BytesIn &b) {
        return d->WriteToBlockPipeIn(ep, blockSize, b.length, b.data);
    }>(),
    Flat<"flash_write", Released, [](Device d, UInt32 address, const BytesIn &b) {
        return d->FlashWrite(address, b.length, b.data);
    }>(),
    Flat<"i2c_write", Held, [](Device d, Int address, const BytesIn &b) {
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
    return types.CreateModule(&definition);
}
