// A small kit for the interpreter's reference counts and its pending error, with the lock held:
// `OwnedRef` owns one reference (released when it goes), `SavedError` owns an error taken out of the
// pending slot until it is restored or dropped, and `ErrorKeptAside` is the guard that takes the
// pending error aside for its scope and restores it at the end.
#pragma once
#include "runtime/python.h"

#include <utility>

namespace hx {

class OwnedRef {
  public:
    OwnedRef() = default;
    explicit OwnedRef(PyObject *object) : object_(object) {}  // adopts a new reference (or null)
    OwnedRef(OwnedRef &&other) noexcept : object_(other.release()) {}
    OwnedRef &operator=(OwnedRef &&other) noexcept {
        reset(other.release());
        return *this;
    }
    OwnedRef(const OwnedRef &) = delete;
    OwnedRef &operator=(const OwnedRef &) = delete;
    ~OwnedRef() { Py_XDECREF(object_); }

    static OwnedRef Borrowed(PyObject *object) {
        Py_XINCREF(object);
        return OwnedRef(object);
    }
    PyObject *get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    PyObject *release() { return std::exchange(object_, nullptr); }
    void reset(PyObject *object = nullptr) { Py_XDECREF(std::exchange(object_, object)); }

  private:
    PyObject *object_ = nullptr;
};

class SavedError {
  public:
    SavedError() = default;  // holds nothing
    // Takes the pending error, if there is one, out of the interpreter's slot.
    static SavedError Fetch() {
        SavedError saved;
        PyObject *type, *value, *trace;
        PyErr_Fetch(&type, &value, &trace);
        saved.type_.reset(type);
        saved.value_.reset(value);
        saved.trace_.reset(trace);
        return saved;
    }
    explicit operator bool() const { return static_cast<bool>(type_); }
    PyObject *type() const { return type_.get(); }
    PyObject *value() const { return value_.get(); }
    void ReplaceValue(OwnedRef value) { value_ = std::move(value); }
    void Normalize() {
        PyObject *type = type_.release(), *value = value_.release(), *trace = trace_.release();
        PyErr_NormalizeException(&type, &value, &trace);
        type_.reset(type);
        value_.reset(value);
        trace_.reset(trace);
    }
    // Makes the saved error the pending one again (replacing any pending now); nothing when empty.
    void Restore() {
        if (type_) PyErr_Restore(type_.release(), value_.release(), trace_.release());
    }

  private:
    OwnedRef type_, value_, trace_;
};

class ErrorKeptAside {
  public:
    ErrorKeptAside() : saved_(SavedError::Fetch()) {}
    ~ErrorKeptAside() { saved_.Restore(); }
    ErrorKeptAside(const ErrorKeptAside &) = delete;
    ErrorKeptAside &operator=(const ErrorKeptAside &) = delete;
    explicit operator bool() const { return static_cast<bool>(saved_); }  // an error was pending
    void Restore() { saved_.Restore(); }  // now, instead of at the end of the scope

  private:
    SavedError saved_;
};

}  // namespace hx
