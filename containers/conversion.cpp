// Elements and sequences crossing between Python and the containers: descriptor lookups, the
// value and reference forms of one element, SequenceToContainer and ContainerToTuple.
#include "containers/elements.h"
#include "runtime/record_heap.h"

#include <climits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>

namespace hx {

TypeDescriptor *LookupOnce(std::atomic<TypeDescriptor *> &slot, const char *name) {
    if (TypeDescriptor *found = slot.load(std::memory_order_acquire)) return found;
    static std::mutex lookups;
    std::unique_lock<std::mutex> lock(lookups, std::try_to_lock);
    if (!lock.owns_lock()) {
        // Another thread is looking up (and may be waiting for the interpreter lock).
        PyThreadState *state = PyEval_SaveThread();
        lock.lock();
        PyEval_RestoreThread(state);
    }
    TypeDescriptor *found = slot.load(std::memory_order_acquire);
    if (!found) {
        found = TypeQuery(name);
        if (found) slot.store(found, std::memory_order_release);
    }
    return found;
}

int SliceArg::convert(PyObject *o) {
    if (!PySlice_Check(o)) return kTypeError;
    if (PySlice_Unpack(o, &start, &stop, &step) == 0) return kOk;
    // A zero step is the slice algorithms' error; anything else (a member that is not an integer)
    // is the interpreter's own, as for a list.
    if (PyErr_ExceptionMatches(PyExc_ValueError)) {
        PyObject *member = PyObject_GetAttrString(o, "step");
        PyObject *index = member && member != Py_None ? PyNumber_Index(member) : nullptr;
        bool zero = index && PyLong_Check(index) && PyObject_Not(index) == 1;
        Py_XDECREF(index);
        Py_XDECREF(member);
        if (zero) {
            PyErr_Clear();
            zeroStep = true;
            step = 0;
            return kOk;
        }
    }
    return kErrorAlreadySet;
}

// --- storage pins -------------------------------------------------------------------------------
// An element reference is a view (runtime/registry.h): the anchor after it in its chain owns one
// reference to the storage block, given back when the reference goes.
namespace {
void ReleaseBlock(void *block) { static_cast<StorageBlock *>(block)->Release(); }
}  // namespace

PyObject *ToPython(ElementReference reference) {
    TypeDescriptor *descriptor = reference.descriptor_();
    if (!descriptor) {
        PyErr_SetString(PyExc_RuntimeError, "element type is not known");
        return nullptr;
    }
    StorageBlock *block = std::exchange(reference.block_, nullptr);
    AnchorHold hold{block ? &ReleaseBlock : nullptr, block, nullptr};
    bool made = false;
    PyObject *view = NewRecordView(reference.kind_, reference.address_, hold, reference.container_, made);
    return made ? view : NewViewObject(reference.address_, descriptor, hold, reference.container_);
}


// An instance of the class on the object kind's base carrying the object itself, or a classic proxy.
PyObject *WrapNewObject(void *owned, TypeDescriptor *descriptor) {
    bool made = false;
    PyObject *instance = NewCarrierObject(RecordKindOf(descriptor, 0), owned, made);
    return made ? instance : NewPointerObject(owned, descriptor, kOwn);
}

}  // namespace hx
