// Argument converters: one small type per native parameter kind, the same name for results of
// that kind (an action returns UInt32{value}). Each knows its check mode
// (used by overload dispatch, never leaves an error set), its full conversion (returns an
// ErrorCode), and its type string for messages. Converters that hold something for the call (a
// kept reference, a copied string, an exported buffer) are not copyable, so an action takes them
// by const reference. The pointer parameters are views instead: an action takes them by value,
// and the converter that holds what the conversion kept stays with the invoker (`Converter`,
// runtime/protocol.h).
#pragma once
#include "runtime/fixed_string.h"
#include "runtime/protocol.h"
#include "runtime/python.h"
#include "runtime/registry.h"
#include "runtime/this_slot.h"

#include <cstdint>
#include <string>

namespace hx {

// --- integers, bool, double ---------------------------------------------------------------------
int AsLongLong(PyObject *o, long long min, long long max, long long *out);
// The common case inline: an exact int within range.
[[gnu::always_inline]] inline int AsLongLongFast(PyObject *o, long long min, long long max, long long *out) {
    if (Py_TYPE(o) == &PyLong_Type) {
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
        if (!overflow && v >= min && v <= max) {
            *out = v;
            return kOk;
        }
    }
    return AsLongLong(o, min, max, out);
}
int AsUnsignedLongLong(PyObject *o, unsigned long long max, unsigned long long *out);
[[gnu::always_inline]] inline int AsUnsignedLongLongFast(PyObject *o, unsigned long long max, unsigned long long *out) {
    if (Py_TYPE(o) == &PyLong_Type) {
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
        if (!overflow && v >= 0 && static_cast<unsigned long long>(v) <= max) {
            *out = static_cast<unsigned long long>(v);
            return kOk;
        }
    }
    return AsUnsignedLongLong(o, max, out);
}

template <FixedString T, class V, long long Min, long long Max>
struct SignedAs {
    V value = 0;
    static constexpr const char *type = T.s;
    static constexpr Typing typing{"int"};
    [[gnu::always_inline]] int convert(PyObject *o) {
        long long v;
        int status = AsLongLongFast(o, Min, Max, &v);
        if (status == 0) value = static_cast<V>(v);
        return status;
    }
    static bool check(PyObject *o) {
        long long v;
        return AsLongLong(o, Min, Max, &v) == 0;
    }
    bool passesTest(int, PyObject *) const { return false; }  // a failed conversion fails the test
    static bool rejects(PyObject *o) { return !PyLong_Check(o); }
    operator V() const { return value; }
};

template <FixedString T, class V, unsigned long long Max>
struct UnsignedAs {
    V value = 0;
    static constexpr const char *type = T.s;
    static constexpr Typing typing{"int"};
    [[gnu::always_inline]] int convert(PyObject *o) {
        unsigned long long v;
        int status = AsUnsignedLongLongFast(o, Max, &v);
        if (status == 0) value = static_cast<V>(v);
        return status;
    }
    static bool check(PyObject *o) {
        unsigned long long v;
        return AsUnsignedLongLong(o, Max, &v) == 0;
    }
    bool passesTest(int, PyObject *) const { return false; }
    static bool rejects(PyObject *o) { return !PyLong_Check(o); }
    operator V() const { return value; }
};

// A converter holding a value is also a result: the int it holds.
template <FixedString T, class V, long long Min, long long Max>
PyObject *ToPython(const SignedAs<T, V, Min, Max> &r) {
    return PyLong_FromLongLong(r.value);
}
template <FixedString T, class V, unsigned long long Max>
PyObject *ToPython(const UnsignedAs<T, V, Max> &r) {
    return PyLong_FromUnsignedLongLong(r.value);
}

// int and the enumerations (any value in range, named or not)
template <FixedString T>
using IntAs = SignedAs<T, int, INT32_MIN, INT32_MAX>;
using Int = IntAs<"int">;
template <FixedString T>
using UInt32As = UnsignedAs<T, std::uint32_t, UINT32_MAX>;
using UInt32 = UInt32As<"UINT32">;
using UnsignedInt = UInt32As<"unsigned int">;
template <FixedString T>
using UInt8As = UnsignedAs<T, std::uint8_t, UINT8_MAX>;
using UInt8 = UInt8As<"unsigned char">;
template <FixedString T>
using SizeAs = UnsignedAs<T, std::size_t, UINT64_MAX>;
using Size = SizeAs<"size_t">;
template <FixedString T>
using DifferenceAs = SignedAs<T, std::ptrdiff_t, INT64_MIN, INT64_MAX>;
using Difference = DifferenceAs<"ptrdiff_t">;

// Only the interpreter's bool type is accepted, not the ints 0 and 1.
template <FixedString T>
struct BoolAs {
    bool value = false;
    static constexpr const char *type = T.s;
    static constexpr Typing typing{"bool"};
    int convert(PyObject *o) {
        if (!PyBool_Check(o)) return kTypeError;
        value = o == Py_True;
        return kOk;
    }
    static bool check(PyObject *o) { return PyBool_Check(o); }
    bool passesTest(int, PyObject *) const { return false; }
    static bool rejects(PyObject *o) { return !PyBool_Check(o); }
    operator bool() const { return value; }
};
using Bool = BoolAs<"bool">;

int AsDouble(PyObject *o, double *out);
template <FixedString T>
struct DoubleAs {
    double value = 0;
    static constexpr const char *type = T.s;
    static constexpr Typing typing{"float"};
    int convert(PyObject *o) { return AsDouble(o, &value); }
    static bool check(PyObject *o) {
        double v;
        return AsDouble(o, &v) == 0;
    }
    bool passesTest(int, PyObject *) const { return false; }
    static bool rejects(PyObject *o) { return !PyFloat_Check(o) && !PyLong_Check(o); }
    operator double() const { return value; }
};
using Double = DoubleAs<"double">;

// --- texts --------------------------------------------------------------------------------------
// A text argument: a str (its UTF-8 bytes, kept in a bytes object for the call), a wrapped
// "char *" (its address) or None (null). `size` counts the terminating NUL.
struct CharBuffer {
    PyObject *owner = nullptr;  // the bytes object holding a str's encoding
    const char *data = nullptr;
    std::size_t size = 0;
    CharBuffer() = default;
    CharBuffer(const CharBuffer &) = delete;
    CharBuffer &operator=(const CharBuffer &) = delete;
    ~CharBuffer() { Py_XDECREF(owner); }
    int convert(PyObject *o);  // AsCharPtrAndSize
    static bool check(PyObject *o);
};

template <FixedString T>
struct CharPtrAs : CharBuffer {
    static constexpr const char *type = T.s;
    static constexpr Typing typing{"Optional[str]"};
    operator const char *() const { return data; }
};
using CharPtr = CharPtrAs<"char const *">;

// A wrapped "std::string *" of another module of the family, or null. The module has no such
// type of its own; a miss is looked up again only after another module has joined the runtime.
const std::string *WrappedStdString(PyObject *o);

// std::string by value (None is a wrong type) or by reference (None is a null reference).
template <FixedString T, bool Reference>
struct StdStringAs {
    std::string value;
    static constexpr const char *type = T.s;
    static constexpr Typing typing{"str"};
    StdStringAs() = default;
    StdStringAs(const StdStringAs &) = delete;
    StdStringAs &operator=(const StdStringAs &) = delete;
    int convert(PyObject *o) {
        CharBuffer text;
        if (text.convert(o) < 0) {
            const std::string *wrapped = WrappedStdString(o);
            if (!wrapped) return kError;
            value = *wrapped;
            return kOk;
        }
        if (!text.data) return Reference ? kNullReference : kTypeError;
        value.assign(text.data, text.size - 1);
        return kNewObject;
    }
    static bool check(PyObject *o) { return CharBuffer::check(o) || WrappedStdString(o); }
    operator const std::string &() const { return value; }
    const char *c_str() const { return value.c_str(); }
};
using StdString = StdStringAs<"std::string", false>;
using StdStringRef = StdStringAs<"std::string const &", true>;

// A fixed char array of N bytes (record text fields): the text and its NUL, zero-filled.
int AsCharArray(PyObject *o, char *field, std::size_t n);

// --- byte buffers -------------------------------------------------------------------------------
// The buffer stays exported until the call has returned, so its owner cannot resize or free it
// while the native action uses it. Interpreters whose stable interface has the buffer protocol
// (3.11 and later) export it once, directly; older ones hold the export through a memoryview.
struct BufferView {  // the stable layout of the interpreter's buffer record
    void *buf;
    PyObject *obj;
    Py_ssize_t len;
    Py_ssize_t itemsize;
    int readonly;
    int ndim;
    char *format;
    Py_ssize_t *shape;
    Py_ssize_t *strides;
    Py_ssize_t *suboffsets;
    void *internal;
};

// The interpreter's buffer calls, chosen by the running interpreter's version and resolved at run
// time, so that one build loads on every interpreter whatever headers it was compiled with: the
// buffer protocol of the stable interface from 3.11 on (the limited interface of 3.7 does not
// declare it); before 3.11 the old buffer-access calls, which every 3.x interpreter exports
// (3.13's headers no longer declare them).
using GetBufferFunction = int (*)(PyObject *, BufferView *, int);
using ReleaseBufferFunction = void (*)(BufferView *);
using WriteBufferFunction = int (*)(PyObject *, void **, Py_ssize_t *);
using ReadBufferFunction = int (*)(PyObject *, const void **, Py_ssize_t *);
struct BufferCalls {
    GetBufferFunction get = nullptr;  // 3.11 and later
    ReleaseBufferFunction release = nullptr;
    WriteBufferFunction write = nullptr;  // before 3.11
    ReadBufferFunction read = nullptr;
};
extern const BufferCalls bufferCalls;

// PyBUF_SIMPLE is 0. A buffer written into is asked for its format too (PyBUF_FORMAT), which an
// exporter gives only with the shape (PyBUF_ND: still one C-contiguous block of bytes).
inline constexpr int kWritableWithFormat = 0x0001 | 0x0004 | 0x0008;  // PyBUF_WRITABLE | PyBUF_FORMAT | PyBUF_ND

// Whether a buffer's struct-module format holds Python objects ('O'); "B" (plain bytes), the
// common case, is answered without the scan.
[[gnu::cold]] bool FormatHoldsObjects(const char *format);
[[gnu::always_inline]] inline bool HoldsObjects(const char *format) {
    return format && !(format[0] == 'B' && format[1] == 0) && FormatHoldsObjects(format);
}

struct ExportedBuffer {
    BufferView exported;       // filled by an export; only `obj` (null: nothing exported) is set before
    PyObject *view = nullptr;  // the memoryview holding the export, before 3.11
    // Provided, not defaulted: a converter made for a call is then not zero-filled whole first.
    ExportedBuffer() noexcept { exported.obj = nullptr; }
    ExportedBuffer(const ExportedBuffer &) = delete;
    ExportedBuffer &operator=(const ExportedBuffer &) = delete;
    [[gnu::always_inline]] ~ExportedBuffer() { release(); }
    // Once per converter: 0 and the address and length, or kTypeError (no such buffer, or a
    // writable one whose items are Python objects) / kOverflowError (more than `limit` bytes).
    [[gnu::always_inline]] int acquire(PyObject *o, bool writable, std::size_t limit, void **data,
                                       std::size_t *length) {
        if (!bufferCalls.get) [[unlikely]]
            return AcquireOld(o, writable, limit, data, length);
        bool exportedNothing = bufferCalls.get(o, &exported, writable ? kWritableWithFormat : 0) != 0;
        if (exportedNothing || (writable && HoldsObjects(exported.format)) ||
            static_cast<std::size_t>(exported.len) > limit) [[unlikely]]
            return Refuse(exportedNothing, writable);
        *data = exported.buf;
        *length = static_cast<std::size_t>(exported.len);
        return kOk;
    }
    [[gnu::always_inline]] void release() {
        if (exported.obj) {
            bufferCalls.release(&exported);
            exported.obj = nullptr;
        }
        Py_CLEAR(view);
    }
    static bool exposes(PyObject *o, bool writable);

  private:
    // An export refused after the fact (releasing what was exported), with its code.
    [[gnu::cold]] int Refuse(bool exportedNothing, bool writable);
    // Before 3.11: the export held through a memoryview.
    int AcquireOld(PyObject *o, bool writable, std::size_t limit, void **data, std::size_t *length);
};

// The most bytes a call with the library's signed int length takes (2^31 - 1), and one with its
// unsigned 32-bit length (2^32 - 1).
inline constexpr std::size_t kMaxSignedLength = INT32_MAX;
inline constexpr std::size_t kMaxUnsignedLength = UINT32_MAX;

// A C-contiguous buffer as the address and length a library call takes: `Writable` ones only, or
// any readable one; at most `Limit` bytes (a larger one is refused with OverflowError).
template <FixedString T, bool Writable, class Data, class Length, std::size_t Limit>
struct BufferAs : ExportedBuffer {
    Data *data = nullptr;
    Length length = 0;
    static constexpr const char *type = T.s;
    static constexpr Typing typing{"Buffer"};
    BufferAs() = default;
    [[gnu::always_inline]] ~BufferAs() = default;
    [[gnu::always_inline]] int convert(PyObject *o) {
        void *address;
        std::size_t size;
        int status = acquire(o, Writable, Limit, &address, &size);
        if (status < 0) return status;
        data = static_cast<Data *>(address);
        length = static_cast<Length>(size);
        return kOk;
    }
    static bool check(PyObject *o) { return exposes(o, Writable); }
};

// (char *data, int length): a writable buffer below 2^31 bytes
template <FixedString T = "(char *data, int length)">
using WritableBufferAs = BufferAs<T, true, char, int, kMaxSignedLength>;
using WritableBuffer = WritableBufferAs<>;

// (unsigned char* data, unsigned long length): any readable buffer below 2^32 bytes
template <FixedString T = "(unsigned char* data, unsigned long length)">
using ReadableBufferAs = BufferAs<T, false, const unsigned char, std::uint32_t, kMaxUnsignedLength>;
using ReadableBuffer = ReadableBufferAs<>;

// (const char *data, int length): any readable buffer below 2^31 bytes, for the library's writes
// with a signed length
template <FixedString T = "(const char *data, int length)">
using SignedReadableBufferAs = BufferAs<T, false, const unsigned char, int, kMaxSignedLength>;
using SignedReadableBuffer = SignedReadableBufferAs<>;

// --- pointers -----------------------------------------------------------------------------------
enum class NullRule {
    Accept,     // None is the null address (a pointer parameter that the library checks)
    Refuse,     // None is a wrong type (the object of a method)
    Reference,  // None is an invalid null reference (a parameter taken by reference)
};

// Holds the host object a conversion reached through "this" until the call has returned; released
// by the converter of the call, with the interpreter lock held.
struct KeepAlive {
    PyObject *object = nullptr;
    KeepAlive() = default;
    KeepAlive(const KeepAlive &) = delete;
    KeepAlive &operator=(const KeepAlive &) = delete;
    [[gnu::always_inline]] ~KeepAlive() { Py_XDECREF(object); }
};

// A pointer parameter as an action sees it: the native address and the wrapped object it came
// from. Its converter (PointerAs::Converter) keeps the host object alive for the call.
template <class T, FixedString Type, int TypeIndex, NullRule Null = NullRule::Accept, int Flags = 0>
struct PointerAs {
    T *pointer = nullptr;
    SwigPyObject *matched = nullptr;  // the wrapped object the address came from
    bool view = false;                // `matched` is a view: the address lies in memory of the binding
    T *operator->() const { return pointer; }
    T &operator*() const { return *pointer; }
    operator T *() const { return pointer; }

    struct Converter {
        PointerAs value;
        KeepAlive keep;
        bool found = false;  // a wrapped object of an acceptable type (or None) was found
        static constexpr const char *type = Type.s;
        // the object of a method is any object that carries the address; a parameter is one of
        // the type's class (or None where None passes the null address)
        static constexpr Typing typing = Null == NullRule::Refuse   ? Typing{"object"}
                                         : Null == NullRule::Accept ? Typing{"Optional[%s]", TypeIndex}
                                                                    : Typing{"%s", TypeIndex};
        [[gnu::always_inline]] ~Converter() = default;
        [[gnu::always_inline]] int convert(PyObject *o) {
            TypeDescriptor *descriptor = ModuleType(TypeIndex);
            if (SwigPyObject *host = Flags == 0 ? KnownHost(o, descriptor) : nullptr) [[likely]] {
                if (reinterpret_cast<PyObject *>(host) != o) {
                    Py_INCREF(reinterpret_cast<PyObject *>(host));  // "this" stays alive for the call
                    keep.object = reinterpret_cast<PyObject *>(host);
                }
                found = true;
                value.pointer = static_cast<T *>(host->pointer);
                value.matched = host;
                return kOk;
            }
            return convertOther(o, descriptor);
        }
        int convertOther(PyObject *o, TypeDescriptor *descriptor) {
            void *address = nullptr;
            if (ConvertPointer(o, &address, descriptor, Flags, &keep.object, &value.matched) != 0) return kTypeError;
            found = true;
            value.view = value.matched && IsView(value.matched);
            if (!address && Null == NullRule::Refuse) return kTypeError;
            if (!address && Null == NullRule::Reference) return kNullReference;
            value.pointer = static_cast<T *>(address);
            return kOk;
        }
        static bool check(PyObject *o) {
            if (o == Py_None) return Null != NullRule::Reference;
            void *address;
            return ConvertPointer(o, &address, ModuleType(TypeIndex), 0) == 0;
        }
        bool passesTest(int, PyObject *o) const { return o == Py_None ? Null != NullRule::Reference : found; }
        static bool rejects(PyObject *o) { return IsPlainValue(o); }
        const PointerAs &view() const { return value; }
    };
};

// The object of a method: None is refused with the argument's TypeError.
template <class T, FixedString Type, int TypeIndex>
using Self = PointerAs<T, Type, TypeIndex, NullRule::Refuse>;
// A parameter taken by reference: None is an invalid null reference.
template <class T, FixedString Type, int TypeIndex>
using Ref = PointerAs<T, Type, TypeIndex, NullRule::Reference>;
// A pointer parameter: None passes the null address.
template <class T, FixedString Type, int TypeIndex>
using Ptr = PointerAs<T, Type, TypeIndex, NullRule::Accept>;

// Makes a wrapped pointer forget its address when the call is over.
struct ForgetAddress {
    SwigPyObject *object = nullptr;
    ForgetAddress() = default;
    ForgetAddress(const ForgetAddress &) = delete;
    ForgetAddress &operator=(const ForgetAddress &) = delete;
    ~ForgetAddress() { now(); }
    void now() {
        if (object) object->pointer = nullptr;
        object = nullptr;
    }
};

// The object of a delete_ function: converted with the disown flag; None deletes nothing. Once
// the call is over, the wrapped pointer forgets the address it carried, so a later call through
// it is refused with its argument's TypeError instead of reaching a destroyed object. A view (an
// element, a nested field, an iterator another object owns) is only forgotten: what it points
// into is not its own to free, and the action sees the null address; so is a record instance
// whose record lies inside it (runtime/proxy_object.h), which frees it when it goes.
template <class T, FixedString Type, int TypeIndex>
struct Disowned {
    static constexpr bool destroys = true;  // the action destroys what it is given (runtime/in_use.h)
    T *pointer = nullptr;
    T *operator->() const { return pointer; }
    operator T *() const { return pointer; }

    struct Converter {
        Disowned value;
        KeepAlive keep;
        ForgetAddress forget;
        static constexpr const char *type = Type.s;
        static constexpr Typing typing{"object"};
        int convert(PyObject *o) {
            void *address = nullptr;
            if (ConvertPointer(o, &address, ModuleType(TypeIndex), kDisown, &keep.object, &forget.object) != 0)
                return kTypeError;
            value.pointer = forget.object && CarriesNothingToFree(forget.object) ? nullptr : static_cast<T *>(address);
            return kOk;
        }
        static bool check(PyObject *o) { return PointerAs<T, Type, TypeIndex>::Converter::check(o); }
        const Disowned &view() const { return value; }
    };
};

// Any object, passed through untouched.
struct Object {
    PyObject *object = nullptr;
    static constexpr const char *type = "PyObject *";
    static constexpr Typing typing{"object"};
    int convert(PyObject *o) {
        object = o;
        return kOk;
    }
    static bool check(PyObject *) { return true; }
    operator PyObject *() const { return object; }
};

// An argument converted as `Base` converts it, with the object as given remembered for the action
// (borrowed for the call): what the action hands out may refer to it, and a method can tell its
// own object from another.
template <class Base>
struct WithObject : Base {
    PyObject *object = nullptr;
    int convert(PyObject *o) {
        object = o;
        return Base::convert(o);
    }
};
// The same over a view: the action receives the view and the object.
template <class Base>
    requires requires { typename Base::Converter; }
struct WithObject<Base> : Base {
    PyObject *object = nullptr;

    struct Converter : Base::Converter {
        WithObject value;
        int convert(PyObject *o) {
            int status = Base::Converter::convert(o);
            value = WithObject{Base::Converter::view(), o};
            return status;
        }
        const WithObject &view() const { return value; }
    };
};

}  // namespace hx
