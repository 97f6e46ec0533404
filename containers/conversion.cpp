// Elements and sequences crossing between Python and the containers: descriptor lookups, the
// value and reference forms of one element, SequenceToContainer and ContainerToTuple.
#include "containers/elements.h"
#include "device/record_heap.h"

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
    return NewViewObject(reference.address_, descriptor, AnchorHold{block ? &ReleaseBlock : nullptr, block, nullptr},
                         reference.container_);
}

template <class T>
PyObject *WrapNewRecord(const T &record, TypeDescriptor *descriptor) {
    T *copy;
    try {
        copy = CopyRecord(record);
    } catch (const std::bad_alloc &) {
        return PyErr_NoMemory();
    }
    return NewPointerObject(copy, descriptor, kOwn);
}
template PyObject *WrapNewRecord(const hxTRegisterEntry &, TypeDescriptor *);
template PyObject *WrapNewRecord(const hxTDeviceSensor &, TypeDescriptor *);

PyObject *WrapNewScriptValue(Halvex::ScriptValue *owned, TypeDescriptor *descriptor) {
    return NewPointerObject(owned, descriptor, kOwn);
}

// --- SequenceToContainer ------------------------------------------------------------------------
namespace {

// Plain sequences carry no wrapped object; asking them for "this" would only raise and clear.
bool PlainSequence(PyObject *o) { return PyList_CheckExact(o) || PyTuple_CheckExact(o) || PyUnicode_CheckExact(o); }

template <class T>
bool ItemPasses(PyObject *item) {
    if constexpr (kIsText<T>) {
        return CharBuffer::check(item) || WrappedStdString(item);
    } else {
        if (item == Py_None) return true;
        TypeDescriptor *descriptor = ElementDescriptor<T>();
        void *address;
        return descriptor && ConvertPointer(item, &address, descriptor, 0) == 0;
    }
}

template <class T>
int AppendItem(Sequence<T> &sequence, PyObject *item) {
    if constexpr (kIsText<T>) {
        CharBuffer text;
        if (text.convert(item) < 0) {
            const std::string *wrapped = WrappedStdString(item);  // a std::string of another module
            if (!wrapped) return kTypeError;
            sequence.push_back(*wrapped);
            return kOk;
        }
        if (!text.data) return kTypeError;
        sequence.push_back(std::string(text.data, text.size - 1));
    } else {
        if (item == Py_None) return kTypeError;
        TypeDescriptor *descriptor = ElementDescriptor<T>();
        void *address = nullptr;
        KeepAlive keep;
        if (!descriptor || ConvertPointer(item, &address, descriptor, 0, &keep.object) != 0 || !address)
            return kTypeError;
        sequence.push_back(*static_cast<const T *>(address));
    }
    return kOk;
}

// Item i of a sequence as a new reference, or null (error cleared).
PyObject *ItemAt(PyObject *o, Py_ssize_t i) {
    PyObject *item;
    if (PyList_CheckExact(o)) {
        item = PyList_GetItem(o, i);
        Py_XINCREF(item);
    } else if (PyTuple_CheckExact(o)) {
        item = PyTuple_GetItem(o, i);
        Py_XINCREF(item);
    } else {
        item = PySequence_GetItem(o, i);
    }
    if (!item) PyErr_Clear();
    return item;
}

constexpr Py_ssize_t kLookAhead = 6;

void PrefetchItem(PyObject *o, Py_ssize_t i) {
    PyObject *item = PyList_CheckExact(o) ? PyList_GetItem(o, i) : PyTuple_CheckExact(o) ? PyTuple_GetItem(o, i) : nullptr;
    if (item) __builtin_prefetch(item);
}

}  // namespace

template <class Element>
bool SequenceArgument<Element>::check(PyObject *o) {
    if (o == Py_None) return true;
    if (!PlainSequence(o)) {
        if (PyObject *wrapped = FindWrappedReference(o)) {
            TypeDescriptor *descriptor = ContainerDescriptor<Element>();
            void *address;
            bool ok = descriptor && ConvertPointer(wrapped, &address, descriptor, 0) == 0;
            Py_DECREF(wrapped);
            return ok;
        }
    }
    if (!PySequence_Check(o)) return false;
    Py_ssize_t length = PySequence_Size(o);
    if (length < 0) {
        PyErr_Clear();
        return false;
    }
    for (Py_ssize_t i = 0; i < length; ++i) {
        PyObject *item = ItemAt(o, i);
        if (!item) return false;
        bool ok = ItemPasses<Element>(item);
        Py_DECREF(item);
        if (!ok) {
            PyErr_Clear();
            return false;
        }
    }
    return true;
}

template <class Element>
int SequenceArgument<Element>::convert(PyObject *o) {
    if (o == Py_None) return kNullReference;
    if (!PlainSequence(o)) {
        if (PyObject *wrapped = FindWrappedReference(o)) {
            TypeDescriptor *descriptor = ContainerDescriptor<Element>();
            void *address = nullptr;
            if (!descriptor || ConvertPointer(wrapped, &address, descriptor, 0) != 0) {
                Py_DECREF(wrapped);
                return kTypeError;
            }
            Py_XDECREF(keep.object);
            keep.object = wrapped;
            if (!address) return kNullReference;
            existing = static_cast<const Sequence<Element> *>(address);
            return kOk;
        }
    }
    if (!PySequence_Check(o)) return kTypeError;
    Py_ssize_t length = PySequence_Size(o);
    if (length < 0) {
        PyErr_Clear();
        return kTypeError;
    }
    auto built = std::make_unique<Sequence<Element>>();
    try {
        built->reserve(static_cast<std::size_t>(length));
    } catch (const std::exception &) {
        // A length that cannot be reserved is met item by item below.
    }
    try {
        for (Py_ssize_t i = 0;; ++i) {
            if (i > 0) length = PySequence_Size(o);  // the sequence may change while converted
            if (length < 0) {
                PyErr_Clear();
                return kTypeError;
            }
            if (i >= length) break;
            // Items of a list or tuple are scattered objects: asking for a later one's memory
            // early lets its fetch overlap the conversion of this one.
            if (i + kLookAhead < length) PrefetchItem(o, i + kLookAhead);
            PyObject *item = ItemAt(o, i);
            if (!item) return kTypeError;
            int status = AppendItem(*built, item);
            Py_DECREF(item);
            if (status < 0) {
                if (PyErr_Occurred()) PyErr_Clear();
                return status;
            }
        }
    } catch (const std::bad_alloc &) {
        return kMemoryError;
    } catch (const std::length_error &) {
        return kOverflowError;
    }
    temporary = std::move(built);
    return kNewObject;
}

template <class Element>
int ContainerArgument<Element>::convert(PyObject *o) {
    if (o == Py_None) return kNullReference;
    TypeDescriptor *descriptor = ContainerDescriptor<Element>();
    void *address = nullptr;
    if (!descriptor || ConvertPointer(o, &address, descriptor, 0, &keep.object) != 0) return kTypeError;
    if (!address) return kNullReference;
    pointer = static_cast<Sequence<Element> *>(address);
    return kOk;
}

template <class Element>
bool ContainerArgument<Element>::check(PyObject *o) {
    if (o == Py_None) return false;
    TypeDescriptor *descriptor = ContainerDescriptor<Element>();
    void *address;
    return descriptor && ConvertPointer(o, &address, descriptor, 0) == 0;
}

// --- ContainerToTuple ---------------------------------------------------------------------------
template <class Element>
PyObject *ContainerToTuple(const Element *elements, std::size_t count) {
    if (count > static_cast<std::size_t>(INT_MAX)) {
        PyErr_SetString(PyExc_OverflowError, "sequence size not valid in python");
        return nullptr;
    }
    PyObject *tuple = PyTuple_New(static_cast<Py_ssize_t>(count));
    if (!tuple) return nullptr;
    for (std::size_t k = 0; k < count; ++k) {
        PyObject *item = ValueToPython(elements[k]);
        if (!item) {
            Py_DECREF(tuple);
            return nullptr;
        }
        PyTuple_SetItem(tuple, static_cast<Py_ssize_t>(k), item);
    }
    return tuple;
}

#define HX_CONTAINER_INSTANTIATE(Element)                                  \
    template struct SequenceArgument<Element>;                             \
    template struct ContainerArgument<Element>;                            \
    template PyObject *ContainerToTuple<Element>(const Element *, std::size_t);
HX_CONTAINER_INSTANTIATE(std::string)
HX_CONTAINER_INSTANTIATE(Halvex::ScriptValue)
HX_CONTAINER_INSTANTIATE(hxTDeviceSensor)
HX_CONTAINER_INSTANTIATE(hxTRegisterEntry)
#undef HX_CONTAINER_INSTANTIATE

}  // namespace hx
