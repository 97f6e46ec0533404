/*
 * Counts the threads that are inside Python through the gate and, at exit, blocks until that count
 * reaches zero. Enter and Close use the same mutex, so a thread is either counted before the gate
 * closes or turned away uncounted.
 */
#include "runtime/exit_gate.h"

#include "runtime/process.h"
#include "runtime/references.h"

namespace hx {

ExitGate &InterpreterExitGate() { return Process().exitGate; }

bool ExitGate::Enter() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (exiting_) return false;
    ++inside_;
    return true;
}

void ExitGate::Leave() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (--inside_ == 0) idle_.notify_all();
}

void ExitGate::RegisterOnce() {
    if (registered_) return;
    registered_ = true;
    static PyMethodDef close = {"_stop_connection_deliveries", &Close, METH_NOARGS, nullptr};
    OwnedRef function(PyCFunction_NewEx(&close, nullptr, nullptr));
    OwnedRef atexit(function ? PyImport_ImportModule("atexit") : nullptr);
    OwnedRef result(atexit ? PyObject_CallMethod(atexit.get(), "register", "O", function.get()) : nullptr);
    if (!result) PyErr_Clear();
}

PyObject *ExitGate::Close(PyObject *, PyObject *) {
    ExitGate &gate = InterpreterExitGate();
    // The interpreter lock is given up for the wait, because a thread still inside may need it to
    // finish and reach Leave.
    Py_BEGIN_ALLOW_THREADS {
        std::unique_lock<std::mutex> guard(gate.mutex_);
        gate.exiting_ = true;
        gate.idle_.wait(guard, [&gate] { return gate.inside_ == 0; });
    }
    Py_END_ALLOW_THREADS
    Py_RETURN_NONE;
}

}  // namespace hx
