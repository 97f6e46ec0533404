// Error codes, the message formatter, argument unpacking and exception translation.
#include "runtime/protocol.h"

#include "runtime/failure.h"
#include "runtime/references.h"
#include "runtime/version.h"

#include <cstdio>
#include <cxxabi.h>
#include <map>
#include <stdexcept>
#include <string>

namespace hx {

// The result is a borrowed reference and never null, since a code without a case becomes
// RuntimeError.
PyObject *ExceptionForCode(int code) {
    switch (code) {
        case kIOError: return PyExc_IOError;
        case kRuntimeError: return PyExc_RuntimeError;
        case kIndexError: return PyExc_IndexError;
        case kTypeError: return PyExc_TypeError;
        case kDivisionByZero: return PyExc_ZeroDivisionError;
        case kOverflowError: return PyExc_OverflowError;
        case kSyntaxError: return PyExc_SyntaxError;
        case kValueError: return PyExc_ValueError;
        case kSystemError: return PyExc_SystemError;
        case kAttributeError: return PyExc_AttributeError;
        case kMemoryError: return PyExc_MemoryError;
        default: return PyExc_RuntimeError;
    }
}

// The count message, for every way arguments arrive.
[[gnu::cold]] void ReportArgumentCount(const char *name, Py_ssize_t min, Py_ssize_t max, Py_ssize_t n) {
    // Picks the bound to quote: with min 1 and max 3, no arguments gives "at least 1" and four
    // give "at most 3". Equal bounds need no qualifier.
    const bool few = n < min;
    const char *bound = min == max ? "" : few ? "at least " : "at most ";
    PyErr_Format(PyExc_TypeError, "%s expected %s%d arguments, got %d", name, bound, static_cast<int>(few ? min : max),
                 static_cast<int>(n));
}

// Fills items with borrowed references, valid while args lives, and pads with null up to max. With
// max 4 and two arguments, slots 0 and 1 are set and slots 2 and 3 are null, so a caller can test
// any slot without looking at the count. On failure an exception is set and items is untouched.
bool UnpackArguments(PyObject *args, const char *name, Py_ssize_t min, Py_ssize_t max, PyObject **items,
                     Py_ssize_t *count) {
    if (!args) {
        PyErr_Format(PyExc_TypeError, "%s expected %s%d arguments, got none", name, min == max ? "" : "at least ",
                     static_cast<int>(min));
        return false;
    }
    if (!PyTuple_Check(args)) {
        PyErr_SetString(PyExc_SystemError, "UnpackTuple() argument list is not a tuple");
        return false;
    }
    Py_ssize_t n = PyTuple_Size(args);
    if (!CheckArgumentCount(n, name, min, max)) return false;
    for (Py_ssize_t i = 0; i < n; ++i) items[i] = PyTuple_GetItem(args, i);
    for (Py_ssize_t i = n; i < max; ++i) items[i] = nullptr;
    if (count) *count = n;
    return true;
}

bool CheckArgumentCount(Py_ssize_t n, const char *name, Py_ssize_t min, Py_ssize_t max) {
    if (n >= min && n <= max) return true;
    ReportArgumentCount(name, min, max, n);
    return false;
}

bool PositionalArrays() {
    static const bool arrays = InterpreterAtLeast(3, 10);
    return arrays;
}

namespace {
std::map<std::string, Lock> &LockPolicies() {
    // Allocated once and never destroyed, so no static destructor can take the map away from a
    // late caller.
    static auto *policies = new std::map<std::string, Lock>;
    return *policies;
}
}  // namespace

void RememberLockPolicy(const char *name, Lock lock) { LockPolicies()[name] = lock; }

PyObject *LockPolicyTable(const PyMethodDef *table) {
    OwnedRef policies(PyDict_New());
    if (!policies) return nullptr;
    // The entry with a null name ends the table. A function with no remembered policy is listed as
    // "held", so only an explicit Lock::Released yields "released".
    for (const PyMethodDef *def = table; def->ml_name; ++def) {
        auto found = LockPolicies().find(def->ml_name);
        bool released = found != LockPolicies().end() && found->second == Lock::Released;
        OwnedRef word(PyUnicode_FromString(released ? "released" : "held"));
        if (!word || PyDict_SetItemString(policies.get(), def->ml_name, word.get()) != 0) return nullptr;
    }
    return policies.release();
}

void SetErrorLocked(PyObject *type, const char *text) {
    LockedScope locked;
    PyErr_SetString(type, text);
}

// Consumes the caller's reference to value: PyErr_SetObject takes one of its own, and the one
// passed in is dropped while the lock is still held.
void SetErrorObjectLocked(PyObject *type, PyObject *value) {
    LockedScope locked;
    PyErr_SetObject(type, value);
    Py_XDECREF(value);
}

void ReportArgumentError(const char *function, int argument, const char *type, int code) {
    // The exception already raised says more than the generic text, which would overwrite it.
    if (code == kErrorAlreadySet) return;
    std::string text = code == kNullReference ? "invalid null reference in method '" : "in method '";
    text += function;
    text += "', argument ";
    text += std::to_string(argument);
    text += " of type '";
    text += type;
    text += "'";
    // A null reference is a ValueError and the unspecific kError a TypeError; other codes keep the
    // exception ExceptionForCode gives them.
    PyObject *exception = code == kNullReference ? PyExc_ValueError : ExceptionForCode(code == kError ? kTypeError : code);
    SetErrorLocked(exception, text.c_str());
}

void ReportOverloadFailure(const char *text) {
    LockedScope locked;
    PyObject *type = PyErr_Occurred();
    // Only a pending TypeError is kept, with the overload text added after its own message. With
    // no error pending, or one of another type, the overload text alone becomes the TypeError.
    if (!type || !PyErr_GivenExceptionMatches(type, PyExc_TypeError)) {
        PyErr_SetString(PyExc_TypeError, text);
        return;
    }
    SavedError error = SavedError::Fetch();
    OwnedRef joined(PyUnicode_FromFormat("%S\nAdditional information:\n%s", error.value() ? error.value() : Py_None, text));
    if (!joined) return;  // the formatting failure is the error
    error.ReplaceValue(std::move(joined));
    error.Restore();
}

namespace {

// RuntimeError `text` whose `status` attribute is the status (a plain RuntimeError when the
// attribute cannot be given).
void RaiseWithStatus(const char *text, int status) {
    LockedScope locked;
    OwnedRef error(PyObject_CallFunction(PyExc_RuntimeError, "s", text));
    // A null error makes code null too, so the test below covers both failures and never uses a
    // null error.
    OwnedRef code(error ? PyLong_FromLong(status) : nullptr);
    if (!code || PyObject_SetAttrString(error.get(), "status", code.get()) != 0) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, text);
        return;
    }
    // Passing a ready instance makes it the raised exception itself, so the attribute set on it
    // reaches Python code.
    PyErr_SetObject(PyExc_RuntimeError, error.get());
}

}  // namespace

// Call only from inside a catch block: the bare throw re-raises the exception being handled, and
// with none the program terminates. Handlers are tried in order, so a derived type must stand
// before its base; StatusFailure placed after std::runtime_error would lose its status.
void TranslateNativeException() {
    try {
        throw;
    } catch (abi::__forced_unwind &) {
        throw;  // a thread being ended (a daemon thread at interpreter exit) must go on unwinding
    } catch (const PythonErrorSet &) {
        LockedScope locked;
        // A function that reports failure must leave an exception set, so one is supplied if the
        // Python error has gone missing.
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "Unknown exception");
    } catch (const swig::stop_iteration &) {
        Py_INCREF(Py_None);
        SetErrorObjectLocked(PyExc_StopIteration, Py_None);
    } catch (const std::out_of_range &e) {
        SetErrorLocked(PyExc_IndexError, e.what());
    } catch (const std::invalid_argument &e) {
        SetErrorLocked(PyExc_ValueError, e.what());
    } catch (const std::length_error &e) {
        SetErrorLocked(PyExc_OverflowError, e.what());
    } catch (const std::bad_alloc &) {
        LockedScope locked;
        PyErr_NoMemory();
    } catch (const StatusFailure &e) {
        RaiseWithStatus(e.what(), e.status());
    } catch (const std::runtime_error &e) {
        SetErrorLocked(PyExc_RuntimeError, e.what());
    } catch (const std::exception &e) {
        const char *what = e.what();
        SetErrorLocked(PyExc_RuntimeError, what && *what ? what : "Unknown exception");
    } catch (...) {
        SetErrorLocked(PyExc_RuntimeError, "Unknown exception");
    }
}

PyObject *FromCharPtrAndSize(const char *text, std::size_t size) {
    if (!text) Py_RETURN_NONE;
    // Bytes that are not valid UTF-8 do not fail: surrogateescape maps each to a lone surrogate,
    // 0xFF to U+DCFF for example, and encoding with the same handler restores them. From 2^31
    // bytes on, the text is not decoded but returned as a wrapped char pointer, or None when that
    // type is not registered.
    if (size < 2147483648u) return PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(size), "surrogateescape");
    static TypeDescriptor *charType = TypeQuery("_p_char");
    if (!charType) Py_RETURN_NONE;
    return NewPointerObject(const_cast<char *>(text), charType, 0);
}

PyObject *FromCharPtr(const char *text) {
    if (!text) Py_RETURN_NONE;
    return FromCharPtrAndSize(text, std::strlen(text));
}

PyObject *FromStdString(const std::string &s) {
    // Unlike FromCharPtrAndSize, an oversized string raises here; a wrapped pointer into s would
    // dangle once s is destroyed.
    if (s.size() >= 2147483648u) {
        PyErr_Format(PyExc_OverflowError, "string of %zu bytes is too long for a Python str", s.size());
        return nullptr;
    }
    return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogateescape");
}

// Collects the outputs of one call, consuming both references and returning an owned one. Starting
// from None, adding 5 gives 5, adding 7 gives [5, 7], and adding 9 gives [5, 7, 9]. A result that
// is already a list is extended in place, not nested.
PyObject *AppendOutput(PyObject *result, PyObject *value) {
    if (!result) return value;
    if (result == Py_None) {
        Py_DECREF(result);
        return value;
    }
    if (!PyList_Check(result)) {
        PyObject *list = PyList_New(1);
        if (!list) {
            Py_DECREF(result);
            Py_DECREF(value);
            return nullptr;
        }
        // The list takes over the reference to result, so there is nothing to release here.
        PyList_SetItem(list, 0, result);
        result = list;
    }
    int status = PyList_Append(result, value);
    // PyList_Append takes its own reference, so this one is dropped whether or not the append
    // worked.
    Py_DECREF(value);
    if (status != 0) {
        Py_DECREF(result);
        return nullptr;
    }
    return result;
}

}  // namespace hx
