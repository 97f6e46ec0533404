/*
 * Finds or creates the process-wide state through a capsule kept as an attribute of a host module.
 * The first caller of JoinProcessState allocates and publishes the state; later modules import the
 * same pointer and keep it in their own processState.
 */
#include "runtime/process.h"

#include "runtime/hot.h"

#include <new>

namespace hx {

HX_READ_BY_EVERY_CALL ProcessState *processState = nullptr;

namespace {

// The attribute's name carries ProcessState::kLayout.
static_assert(ProcessState::kLayout == 2);
constexpr const char *kHostModule = "swig_runtime_data4";
constexpr const char *kAttribute = "hx_process_state_2";
constexpr const char *kCapsuleName = "swig_runtime_data4.hx_process_state_2";

}  // namespace

bool JoinProcessState() {
    if (processState) return true;
    if (void *found = PyCapsule_Import(kCapsuleName, 0)) {
        auto *state = static_cast<ProcessState *>(found);
        if (state->size != sizeof(ProcessState)) {
            PyErr_SetString(PyExc_ImportError, "the modules of the hx binding come from different builds");
            return false;
        }
        processState = state;
        return true;
    }
    // For the first module the import fails as a matter of course, so its exception is dropped.
    PyErr_Clear();
    PyObject *host = PyImport_AddModule(kHostModule);  // borrowed
    if (!host) return false;
    auto *state = new (std::nothrow) ProcessState;
    if (!state) {
        PyErr_NoMemory();
        return false;
    }
    // No destructor: the state outlives the capsule, which goes with its module at shut-down.
    PyObject *capsule = PyCapsule_New(state, kCapsuleName, nullptr);
    // PyModule_AddObject takes over the capsule reference only on success; after a failure both
    // objects still belong to this function.
    if (!capsule || PyModule_AddObject(host, kAttribute, capsule) != 0) {
        Py_XDECREF(capsule);
        delete state;
        return false;
    }
    processState = state;
    return true;
}

}  // namespace hx
