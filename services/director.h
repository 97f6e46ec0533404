// Directors: the tie between a native object whose virtual methods Python overrides and the Python
// object that overrides them, and the exceptions that carry a Python error through native code.
//
// A director exception is also an hx::PythonErrorSet: the Python error it stands for is already
// pending when it is thrown, so the flat function that catches it leaves that error unchanged.
#pragma once
#include "runtime/protocol.h"
#include "runtime/python.h"

#include <exception>
#include <map>
#include <memory>
#include <string>

namespace Swig {

class DirectorException : public std::exception, public hx::PythonErrorSet {
  public:
    // message = prefix, then a blank and the suffix when there is one. Sets `error` with the
    // message as the pending Python error unless an error is pending already (the first error
    // raised, typically by a Python override, is the one that survives). Any thread.
    DirectorException(PyObject *error, const char *prefix, const char *suffix = "");
    ~DirectorException() override;
    const char *what() const noexcept override { return message.c_str(); }

    [[noreturn]] static void Throw(PyObject *error, const char *prefix) { throw DirectorException(error, prefix); }

  protected:
    std::string message;
};

// A Python override failed; its exception is the pending error.
class DirectorMethodException : public DirectorException {
  public:
    explicit DirectorMethodException(const char *text = "")
        : DirectorException(PyExc_RuntimeError, "SWIG director method error.", text) {}
    [[noreturn]] static void Throw(const char *text) { throw DirectorMethodException(text); }
};

// A pure virtual method was called through its own Python object (an upcall with no native body).
class DirectorPureVirtualException : public DirectorException {
  public:
    explicit DirectorPureVirtualException(const char *qualifiedName)
        : DirectorException(PyExc_RuntimeError, "SWIG director pure virtual method called", qualifiedName) {}
    [[noreturn]] static void Throw(const char *qualifiedName) { throw DirectorPureVirtualException(qualifiedName); }
};

class Director {
  public:
    // Native objects tied to the director's life (none are ever added in this module).
    struct OwnedObject {
        virtual ~OwnedObject() = default;
    };

    // `self` is borrowed. A weak reference to it is kept as well, so that a call from another
    // thread never reaches an object that is already being released; an object that allows no
    // weak reference is held with a counted reference instead, for the director's life.
    // Any thread; takes the interpreter lock for the reference.
    explicit Director(PyObject *self);
    virtual ~Director();
    Director(const Director &) = delete;
    Director &operator=(const Director &) = delete;

    virtual bool GetMethodFlag(const std::string &) const { return true; }
    virtual void SetMethodFlag(const std::string &, bool) {}

    PyObject *GetSelf() const { return self; }
    // Takes one counted reference to `self`, once, while `self` is alive. Interpreter lock held.
    void Disown() const;
    // True when `object` is `self` and `self` is alive. Interpreter lock held.
    bool IsSelf(PyObject *object) const;
    bool IsDisowned() const { return disowned; }

  protected:
    // A new reference to `self` while it is alive, else null (no error set). Lock held.
    PyObject *AcquireSelf() const;

  private:
    PyObject *self;
    mutable bool disowned = false;
    std::map<void *, std::unique_ptr<OwnedObject>> ownedObjects;
    PyObject *weakSelf = nullptr;  // a weak reference to `self`, or null when it allows none
    bool heldSelf = false;         // `self` allows no weak reference: one counted reference held
};

}  // namespace Swig
