// Value conversions shared by all converters.
#include "runtime/convert.h"

#include <cmath>
#include <cstdio>
#include <dlfcn.h>
#include <cstring>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace hx {

int AsLongLong(PyObject *o, long long min, long long max, long long *out) {
    if (Py_TYPE(o) != &PyLong_Type && !PyLong_Check(o)) return kTypeError;
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (overflow) return kOverflowError;
    if (v == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return kTypeError;
    }
    if (v < min || v > max) return kOverflowError;
    *out = v;
    return kOk;
}

int AsUnsignedLongLong(PyObject *o, unsigned long long max, unsigned long long *out) {
    if (Py_TYPE(o) != &PyLong_Type && !PyLong_Check(o)) return kTypeError;
    int overflow = 0;
    long long small = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (small == -1 && !overflow && PyErr_Occurred()) {
        PyErr_Clear();
        return kTypeError;
    }
    unsigned long long v;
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
        if (PyBytes_AsStringAndSize(bytes, &text, &length) != 0) {
            PyErr_Clear();
            Py_DECREF(bytes);
            return kTypeError;
        }
        Py_XDECREF(owner);
        owner = bytes;
        data = text;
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
    return probe.convert(o) >= 0;
}

int AsCharArray(PyObject *o, char *field, std::size_t n) {
    CharBuffer text;
    if (text.convert(o) < 0) return kTypeError;
    std::size_t size = text.size;
    if (n == 1 && size == 2) size = 1;
    if (size > n) return kTypeError;
    if (size) std::memcpy(field, text.data, size);
    if (size < n) std::memset(field + size, 0, n - size);
    return kOk;
}

namespace {

// The buffer calls of the stable interface from 3.11 on, resolved at run time so that the module
// still loads on older interpreters.
using GetBufferFunction = int (*)(PyObject *, BufferView *, int);
using ReleaseBufferFunction = void (*)(BufferView *);
constexpr int kSimpleWritable = 0x0001;  // PyBUF_WRITABLE; PyBUF_SIMPLE is 0

struct BufferCalls {
    GetBufferFunction get = nullptr;
    ReleaseBufferFunction release = nullptr;
};

const BufferCalls &Buffers() {
    static const BufferCalls calls = [] {
        BufferCalls c;
        int major = 0, minor = 0;
        std::sscanf(Py_GetVersion(), "%d.%d", &major, &minor);
        if (major > 3 || (major == 3 && minor >= 11)) {
            c.get = reinterpret_cast<GetBufferFunction>(dlsym(RTLD_DEFAULT, "PyObject_GetBuffer"));
            c.release = reinterpret_cast<ReleaseBufferFunction>(dlsym(RTLD_DEFAULT, "PyBuffer_Release"));
            if (!c.get || !c.release) c = BufferCalls{};
        }
        return c;
    }();
    return calls;
}

}  // namespace

int ExportedBuffer::acquire(PyObject *o, bool writable, std::size_t limit, void **data, std::size_t *length) {
    release();
    Py_ssize_t size = 0;
    const BufferCalls &calls = Buffers();
    if (calls.get) {
        if (calls.get(o, &exported, writable ? kSimpleWritable : 0) != 0) {
            exported.obj = nullptr;
            PyErr_Clear();
            return kTypeError;
        }
        *data = exported.buf;
        size = exported.len;
    } else {
        PyObject *holder = PyMemoryView_FromObject(o);
        if (!holder) {
            PyErr_Clear();
            return kTypeError;
        }
        int status;
        if (writable) {
            status = PyObject_AsWriteBuffer(o, data, &size);
        } else {
            const void *address = nullptr;
            status = PyObject_AsReadBuffer(o, &address, &size);
            *data = const_cast<void *>(address);
        }
        if (status != 0) {
            PyErr_Clear();
            Py_DECREF(holder);
            return kTypeError;
        }
        view = holder;
    }
    if (static_cast<std::size_t>(size) > limit) {
        release();
        return kOverflowError;
    }
    *length = static_cast<std::size_t>(size);
    return kOk;
}

void ExportedBuffer::release() {
    if (exported.obj) {
        Buffers().release(&exported);
        exported.obj = nullptr;
    }
    Py_CLEAR(view);
}

bool ExportedBuffer::exposes(PyObject *o, bool writable) {
    void *data;
    const void *readable;
    Py_ssize_t size;
    int status = writable ? PyObject_AsWriteBuffer(o, &data, &size) : PyObject_AsReadBuffer(o, &readable, &size);
    if (status != 0) PyErr_Clear();
    return status == 0;
}

}  // namespace hx
