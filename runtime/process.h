// The runtime state there is one of per process. Every module of the binding family (_hx,
// hx._native, the tests' module) links its own copy of the runtime, and each copy has statics of
// its own; what must be shared by all of them lives here instead: the table of objects in use by
// calls without the interpreter lock (a delete through one module must see the calls of every
// other), the gate that closes at interpreter exit, the registry of live records with array
// fields, and whether the family's runtime was released at shut-down.
//
// The first module to start creates the state and publishes it as a capsule beside the family's
// runtime capsule; every later one joins it. It is never freed: calls of daemon threads may still
// reach it while the interpreter exits.
#pragma once
#include "runtime/exit_gate.h"
#include "runtime/in_use.h"
#include "runtime/python.h"
#include "runtime/record_heap.h"

#include <cstdint>

namespace hx {

struct ProcessState {
    // Modules of different builds must not share a state whose layout differs: the capsule's name
    // carries this number, and the state its size.
    static constexpr int kLayout = 2;
    std::size_t size = sizeof(ProcessState);
    alignas(64) InUseTable inUse;  // from the start of a cache line (see InUseTable's fields)
    ExitGate exitGate;
    RecordRegistry records;
    bool runtimeReleased = false;  // written with the interpreter lock held
};

// This module's view of the process's state; set by JoinProcessState before anything else runs.
extern ProcessState *processState;
inline ProcessState &Process() { return *processState; }

// Joins (creating when this module is the first) the process's state; with the interpreter lock
// held, at module start-up. False with an exception set when the state cannot be made or a
// module of another build made it.
bool JoinProcessState();

}  // namespace hx
