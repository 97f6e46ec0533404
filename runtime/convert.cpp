// Value conversions shared by all converters.
#include "runtime/convert.h"

#include "runtime/hot.h"

#include <cmath>
#include <cstdio>
#include <dlfcn.h>
#include <cstring>

namespace hx {

// Turns Python objects into C numbers, texts and byte buffers, answering with a status code
// instead of a Python exception: errors raised by the number, encoding and buffer calls are
// cleared before returning. The number conversions write their output only on success. Texts pass
// through CharBuffer, whose conversion also serves its check and the fixed-size record fields.
// Byte buffers are exported through one set of interpreter calls, chosen on first use, and stay
// exported until release, which the destructor and the next acquire also run.
int AsLongLong(PyObject *o, long long min, long long max, long long *out) {
    if (Py_TYPE(o) != &PyLong_Type && !PyLong_Check(o)) return kTypeError;
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    // Overflow is reported through the flag without raising, so there is no error to clear here.
    if (overflow) return kOverflowError;
    // -1 is also a legitimate value; only a pending error tells a failure from the number itself.
    if (v == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return kTypeError;
    }
    if (v < min || v > max) return kOverflowError;
    *out = v;
    return kOk;
}

// Reads the value as signed first and turns to the unsigned call only above 2^63 - 1. For example,
// 5 is settled by the first call, 2^63 overflows it and is read by the second, and 2^64 fails both
// and yields kOverflowError.
int AsUnsignedLongLong(PyObject *o, unsigned long long max, unsigned long long *out) {
    if (Py_TYPE(o) != &PyLong_Type && !PyLong_Check(o)) return kTypeError;
    int overflow = 0;
    long long small = PyLong_AsLongLongAndOverflow(o, &overflow);
    // An overflow also returns -1, so it is excluded here and sorted out by its sign below.
    if (small == -1 && !overflow && PyErr_Occurred()) {
        PyErr_Clear();
        return kTypeError;
    }
    unsigned long long v;
    // Negative numbers of whatever magnitude are out of range, not of a wrong type.
    if (overflow < 0 || (!overflow && small < 0)) return kOverflowError;
    if (overflow > 0) {
        v = PyLong_AsUnsignedLongLong(o);
        if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
            PyErr_Clear();
            return kOverflowError;
        }
    } else {
        v = static_cast<unsigned long long>(small);
    }
    if (v > max) return kOverflowError;
    *out = v;
    return kOk;
}

int AsDouble(PyObject *o, double *out) {
    if (PyFloat_Check(o)) {
        *out = PyFloat_AsDouble(o);
        return kOk;
    }
    if (PyLong_Check(o)) {
        double v = PyLong_AsDouble(o);
        // An int beyond the range of a double, such as 10**400, lands here and counts as a wrong
        // type, not as an overflow.
        if (v == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            return kTypeError;
        }
        *out = v;
        return kOk;
    }
    return kTypeError;
}

namespace {
TypeDescriptor *CharType() {
    static TypeDescriptor *type = TypeQuery("_p_char");
    return type;
}
}  // namespace

int CharBuffer::convert(PyObject *o) {
    if (PyUnicode_Check(o)) {
        PyObject *bytes = PyUnicode_AsUTF8String(o);
        if (!bytes) {
            PyErr_Clear();
            return kTypeError;
        }
        char *text;
        Py_ssize_t length;
        // Asking for the length lets a text with embedded NUL characters through; without it the
        // call would refuse such a text.
        if (PyBytes_AsStringAndSize(bytes, &text, &length) != 0) {
            PyErr_Clear();
            Py_DECREF(bytes);
            return kTypeError;
        }
        // The previous encoding is dropped only once the new one is complete, so a str that fails
        // to encode leaves this object as it was.
        Py_XDECREF(owner);
        owner = bytes;
        data = text;
        // The terminating NUL is counted: "abc" gives 4 and an empty str gives 1, which keeps it
        // apart from None with size 0.
        size = static_cast<std::size_t>(length) + 1;
        return kNewObject;
    }
    TypeDescriptor *charType = CharType();
    if (!charType) return kTypeError;
    if (o == Py_None) {
        data = nullptr;
        size = 0;
        return kOk;
    }
    void *address = nullptr;
    // The conversion below may store a new reference in owner, so an older one must go first or it
    // would leak.
    Py_CLEAR(owner);
    if (ConvertPointer(o, &address, charType, 0, &owner) != 0) return kTypeError;
    data = static_cast<const char *>(address);
    size = data ? std::strlen(data) + 1 : 0;
    return kOk;
}

const std::string *WrappedStdString(PyObject *o) {
    // A miss is looked up again only once another module has joined the runtime.
    static TypeDescriptor *type = nullptr;
    static std::size_t tablesAtMiss = 0;
    if (!type) {
        // The count is read before the query and remembered on a miss, so later calls return at
        // once while it is unchanged.
        std::size_t tables = RuntimeTableCount();
        if (tables == tablesAtMiss) return nullptr;
        type = TypeQuery("std::string *");
        if (!type) tablesAtMiss = tables;
    }
    void *address = nullptr;
    if (!type || ConvertPointer(o, &address, type, 0) != 0) return nullptr;
    return static_cast<const std::string *>(address);
}

bool CharBuffer::check(PyObject *o) {
    if (PyUnicode_Check(o)) {
        // Only the encodability matters; a str that cannot be encoded fails here too.
        PyObject *bytes = PyUnicode_AsUTF8String(o);
        if (!bytes) {
            PyErr_Clear();
            return false;
        }
        Py_DECREF(bytes);
        return true;
    }
    CharBuffer probe;
    // The probe's destructor drops whatever the trial conversion kept; kNewObject counts as
    // success because failures are negative.
    return probe.convert(o) >= 0;
}

// Copies the text with its NUL and zeroes the rest. With n = 4, "ab" takes 3 bytes plus one zero,
// "abc" fits exactly and "abcd" needs 5 and is refused. None has size 0 and zeroes the whole
// field.
int AsCharArray(PyObject *o, char *field, std::size_t n) {
    CharBuffer text;
    if (text.convert(o) < 0) return kTypeError;
    std::size_t size = text.size;
    // A one-byte field holds a single character without its NUL; otherwise "A", with size 2, could
    // never fit.
    if (n == 1 && size == 2) size = 1;
    if (size > n) return kTypeError;
    if (size) std::memcpy(field, text.data, size);
    if (size < n) std::memset(field + size, 0, n - size);
    return kOk;
}

namespace {

template <typename F>
F Resolve(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

BufferCalls ResolveBufferCalls() {
    BufferCalls c;
    int major = 0, minor = 0;
    std::sscanf(Py_GetVersion(), "%d.%d", &major, &minor);
    if (major > 3 || (major == 3 && minor >= 11)) {
        c.get = Resolve<GetBufferFunction>("PyObject_GetBuffer");
        c.release = Resolve<ReleaseBufferFunction>("PyBuffer_Release");
        if (!c.get || !c.release) c.get = nullptr, c.release = nullptr;
    }
    if (!c.get) {
        c.write = Resolve<WriteBufferFunction>("PyObject_AsWriteBuffer");
        c.read = Resolve<ReadBufferFunction>("PyObject_AsReadBuffer");
    }
    return c;
}

}  // namespace

// Resolved as the module loads, in the interpreter that loads it.
HX_READ_BY_EVERY_CALL const BufferCalls bufferCalls = ResolveBufferCalls();

namespace {

// The address and length of o's buffer through the old calls: 0, or -1 with the interpreter's error
// set (also when the interpreter has neither set of calls).
int OldBuffer(PyObject *o, bool writable, void **data, Py_ssize_t *size) {
    const BufferCalls &calls = bufferCalls;
    if (!calls.write || !calls.read) {
        PyErr_SetString(PyExc_SystemError, "the interpreter exports no buffer-access calls");
        return -1;
    }
    if (writable) return calls.write(o, data, size);
    const void *address = nullptr;
    int status = calls.read(o, &address, size);
    *data = const_cast<void *>(address);
    return status;
}

}  // namespace

// Whether a buffer's struct-module format holds Python objects ('O'), which bytes written into it
// would turn into pointers the interpreter follows. Field names (between colons) name nothing.
bool FormatHoldsObjects(const char *format) {
    for (const char *c = format; *c; ++c) {
        if (*c == ':') {
            while (c[1] && c[1] != ':') ++c;
            if (!c[1]) return false;
            ++c;
        } else if (*c == 'O') {
            return true;
        }
    }
    return false;
}

namespace {

// The format of the buffer a memoryview holds (interpreters before 3.11): true when it holds
// Python objects or cannot be read.
bool ViewHoldsObjects(PyObject *memoryview) {
    static PyObject *name = PyUnicode_InternFromString("format");
    OwnedRef format(name ? PyObject_GetAttr(memoryview, name) : nullptr);
    OwnedRef bytes(format && PyUnicode_Check(format.get()) ? PyUnicode_AsUTF8String(format.get()) : nullptr);
    if (!bytes) {
        PyErr_Clear();
        return true;
    }
    return HoldsObjects(PyBytes_AsString(bytes.get()));
}

}  // namespace

// A buffer written into is refused when its items are Python objects: its bytes would overwrite
// the object pointers. (Export failures, and such a refusal, are the argument's TypeError.)
int ExportedBuffer::Refuse(bool exportedNothing, bool writable) {
    if (exportedNothing) {
        exported.obj = nullptr;
        PyErr_Clear();
        return kTypeError;
    }
    int code = writable && HoldsObjects(exported.format) ? kTypeError : kOverflowError;
    release();
    return code;
}

int ExportedBuffer::AcquireOld(PyObject *o, bool writable, std::size_t limit, void **data, std::size_t *length) {
    PyObject *holder = PyMemoryView_FromObject(o);
    if (!holder) {
        PyErr_Clear();
        return kTypeError;
    }
    Py_ssize_t size = 0;
    if ((writable && ViewHoldsObjects(holder)) || OldBuffer(o, writable, data, &size) != 0) {
        PyErr_Clear();
        Py_DECREF(holder);
        return kTypeError;
    }
    view = holder;
    if (static_cast<std::size_t>(size) > limit) {
        release();
        return kOverflowError;
    }
    *length = static_cast<std::size_t>(size);
    return kOk;
}

bool ExportedBuffer::exposes(PyObject *o, bool writable) {
    const BufferCalls &calls = bufferCalls;
    if (calls.get) {
        BufferView probe;
        if (calls.get(o, &probe, writable ? kWritableWithFormat : 0) != 0) {
            PyErr_Clear();
            return false;
        }
        bool objects = writable && HoldsObjects(probe.format);
        calls.release(&probe);
        return !objects;
    }
    if (writable) {
        OwnedRef holder(PyMemoryView_FromObject(o));
        if (!holder || ViewHoldsObjects(holder.get())) {
            PyErr_Clear();
            return false;
        }
    }
    void *data;
    Py_ssize_t size;
    if (OldBuffer(o, writable, &data, &size) != 0) {
        PyErr_Clear();
        return false;
    }
    return true;
}

}  // namespace hx
