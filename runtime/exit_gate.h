// Interpreter exit, as threads the interpreter does not own see it. A thread of a native library
// that enters Python must not wait for the interpreter lock once the interpreter is shutting
// down: the interpreter would end that thread in the middle of the library's callback. At exit
// (atexit, before the shut-down proper) the gate closes: no thread enters Python through it any
// more, and the exit waits for those already inside.
#pragma once
#include "runtime/python.h"

#include <condition_variable>
#include <mutex>

namespace hx {

class ExitGate {
  public:
    // False once the interpreter is exiting; a true result must be matched by Leave(). Any thread.
    bool Enter();
    void Leave();
    // Lock held; registers the closing with atexit the first time in the process.
    void RegisterOnce();

  private:
    static PyObject *Close(PyObject *, PyObject *);

    std::mutex mutex_;
    std::condition_variable idle_;
    bool exiting_ = false;
    int inside_ = 0;
    bool registered_ = false;  // read and written with the interpreter lock held
};

// The one gate of the process (runtime/process.h).
ExitGate &InterpreterExitGate();

}  // namespace hx
