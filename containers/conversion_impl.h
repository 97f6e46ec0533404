// SequenceToContainer and ContainerToTuple over an element kind: included where a kind's
// containers are instantiated (HX_CONTAINER_INSTANTIATE), by the kind's owner.
#pragma once
#include "containers/elements.h"

#include <climits>
#include <new>
#include <stdexcept>
#include <utility>

namespace hx {

// --- SequenceToContainer ------------------------------------------------------------------------

// Plain sequences carry no wrapped object; asking them for "this" would only raise and clear.
inline bool PlainSequence(PyObject *o) { return PyList_CheckExact(o) || PyTuple_CheckExact(o) || PyUnicode_CheckExact(o); }

// The dispatch test for one item, used by SequenceArgument::check; it converts only to see whether
// that would work and keeps nothing. For wrapped elements None passes here although AppendItem
// refuses it, so a list holding None can be matched to this parameter and then fail in conversion
// with kTypeError.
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

// `quiet` tells that the item was taken without running any code of the interpreter's (which
// could change the sequence being read).
template <class T>
int AppendItem(Sequence<T> &sequence, PyObject *item, TypeDescriptor *descriptor, bool &quiet) {
    quiet = false;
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
        if (void *record = RecordAddressOf(item, descriptor)) {  // a record instance: no call needed
            sequence.push_back(*static_cast<const T *>(record));
            quiet = true;
            return kOk;
        }
        void *address = nullptr;
        KeepAlive keep;
        if (!descriptor || ConvertPointer(item, &address, descriptor, 0, &keep.object) != 0 || !address)
            return kTypeError;
        sequence.push_back(*static_cast<const T *>(address));
    }
    return kOk;
}

// Item i of a sequence as a new reference, or null (error cleared).
inline PyObject *ItemAt(PyObject *o, Py_ssize_t i) {
    PyObject *item;
    if (PyList_CheckExact(o)) {
        // PyList_GetItem only lends its reference. Raising it matches what PySequence_GetItem
        // returns, so callers release once in every case, and the item survives if its conversion
        // removes it from the list.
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

// The length of a list or tuple without the generic protocol's dispatch.
inline Py_ssize_t SequenceLength(PyObject *o) {
    if (PyList_CheckExact(o)) return PyList_Size(o);
    if (PyTuple_CheckExact(o)) return PyTuple_Size(o);
    return PySequence_Size(o);
}

// How many items ahead their memory is asked for: far enough that a fetch from main memory is done
// by the time its item comes up (a few conversions of ~10 ns each would not cover it). A power of
// two: the ring of fetched items is indexed by a mask.
inline constexpr Py_ssize_t kLookAhead = 16;
static_assert((kLookAhead & (kLookAhead - 1)) == 0);

// Item i of a list or tuple, borrowed (the sequence holds it), with both lines its conversion reads
// asked for: its head, and the record a record instance holds (a cache line further on; for other
// objects the second fetch is only wasted, never a fault).
inline PyObject *FetchAhead(PyObject *o, Py_ssize_t i) {
    PyObject *item = PyList_CheckExact(o) ? PyList_GetItem(o, i) : PyTuple_GetItem(o, i);
    if (item) {
        __builtin_prefetch(item);
        __builtin_prefetch(reinterpret_cast<const char *>(item) + kRecordOffset);
    }
    return item;
}

// A wrapped object is judged by its container type alone and is not then tried as a sequence.
// Otherwise every item must pass, so an empty sequence passes for any element kind.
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
    TypeDescriptor *descriptor = nullptr;
    if constexpr (!kIsText<Element>) descriptor = ElementDescriptor<Element>();
    auto built = std::make_unique<Sequence<Element>>();
    try {
        built->reserve(static_cast<std::size_t>(length));
    } catch (const std::exception &) {
        // A length that cannot be reserved is met item by item below.
    }
    try {
        bool quiet = true;  // nothing ran that could change the sequence since its length was read
        // Items of a list or tuple are scattered objects: asking for a later one's memory early
        // lets its fetch overlap the conversion of this one. While nothing runs that could change
        // the sequence, the items fetched ahead are the items converted.
        bool ahead = PyList_CheckExact(o) || PyTuple_CheckExact(o);
        PyObject *fetched[kLookAhead] = {};
        for (Py_ssize_t j = 0; ahead && j < kLookAhead && j < length; ++j) fetched[j] = FetchAhead(o, j);
        for (Py_ssize_t i = 0;; ++i) {
            if (!quiet) length = SequenceLength(o);  // the sequence may change while converted
            if (length < 0) {
                PyErr_Clear();
                return kTypeError;
            }
            if (i >= length) break;
            PyObject *item;
            if (ahead) {
                item = fetched[i & (kLookAhead - 1)];
                Py_XINCREF(item);
                fetched[i & (kLookAhead - 1)] = i + kLookAhead < length ? FetchAhead(o, i + kLookAhead) : nullptr;
                if (!item) PyErr_Clear();
            } else {
                item = ItemAt(o, i);
            }
            if (!item) return kTypeError;
            int status = AppendItem(*built, item, descriptor, quiet);
            Py_DECREF(item);
            quiet = quiet && PlainSequence(o);
            ahead = ahead && quiet;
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

// Plain sequences are refused here: `pointer` is not const and addresses the caller's own
// container, whereas a list could only yield a copy.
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

// A wrapped object with a null address passes this test, and convert then reports it as
// kNullReference.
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
        // Each element goes into the tuple in value form, so later changes to the container do not
        // show in it.
        PyObject *item = ValueToPython(elements[k]);
        if (!item) {
            Py_DECREF(tuple);
            return nullptr;
        }
        // PyTuple_SetItem takes over the reference to the item, so it is not released here. That
        // is also why dropping the tuple on failure frees the items already placed.
        PyTuple_SetItem(tuple, static_cast<Py_ssize_t>(k), item);
    }
    return tuple;
}

}  // namespace hx
