// Native bases of the proxy classes: a type made here whose special-method slots (__next__,
// __iter__, __len__, __bool__, __getitem__) call flat functions of _hx directly. A proxy class that
// lists such a base first inherits the slots themselves (Python keeps a slot native when a class
// takes it from a native base), so `for x in c`, `c[i]`, `len(c)` and `bool(c)` run the flat
// function with no method lookup and no method call in between: the conversions, messages and
// results are those of `_hx.hxTRegisterEntries___getitem__(c, i)`.
//
// A base keeps its flat functions in one of a fixed number of slot sets (a template over an index,
// so that each slot function knows its own without looking anything up); the package takes one
// per container class and one for the iterator.
#include "native/slots.h"

#include "runtime/protocol.h"

#include <array>
#include <string>
#include <utility>

namespace hx {
namespace {

constexpr std::size_t kSlotSets = 8;

// One flat function as a slot calls it: its C entry, the object it is bound to, its convention.
struct Target {
    PyCFunction entry = nullptr;
    PyObject *self = nullptr;
    int flags = 0;
};

PyObject *CallOne(const Target &t, PyObject *object) { return t.entry(t.self, object); }

PyObject *CallTwo(const Target &t, PyObject *object, PyObject *key) {
    if (t.flags & METH_FASTCALL) {
        PyObject *items[2] = {object, key};
        return reinterpret_cast<ArrayFunction>(reinterpret_cast<void (*)()>(t.entry))(t.self, items, 2);
    }
    PyObject *args = PyTuple_Pack(2, object, key);
    if (!args) return nullptr;
    PyObject *result = t.entry(t.self, args);
    Py_DECREF(args);
    return result;
}

// The result rules of Python's own slots for __len__ and __bool__.
Py_ssize_t AsLength(PyObject *count) {
    if (!count) return -1;
    Py_ssize_t length = PyLong_Check(count) ? PyLong_AsSsize_t(count) : -1;
    if (!PyLong_Check(count)) PyErr_SetString(PyExc_TypeError, "__len__() should return an int");
    Py_DECREF(count);
    if (length < 0 && !PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "__len__() should return >= 0");
    return length;
}

int AsTruth(PyObject *value) {
    if (!value) return -1;
    int truth = value == Py_True ? 1 : value == Py_False ? 0 : -1;
    if (truth < 0) PyErr_SetString(PyExc_TypeError, "__bool__ should return bool");
    Py_DECREF(value);
    return truth;
}

template <std::size_t K>
struct SlotSet {
    static inline Target next, iter, length, truth, item;
    static inline std::string name;

    // The end of iteration told the way the slot's protocol allows: a null result, no exception.
    static PyObject *Next(PyObject *object) {
        PyObject *item = CallOne(next, object);
        if (!item && PyErr_ExceptionMatches(PyExc_StopIteration)) PyErr_Clear();
        return item;
    }
    static PyObject *Iter(PyObject *object) { return CallOne(iter, object); }
    static Py_ssize_t Length(PyObject *object) { return AsLength(CallOne(length, object)); }
    static int Truth(PyObject *object) { return AsTruth(CallOne(truth, object)); }
    static PyObject *Item(PyObject *object, PyObject *key) { return CallTwo(item, object, key); }

    static PyObject *Make(const char *typeName, const Target *targets) {
        next = targets[0], iter = targets[1], length = targets[2], truth = targets[3], item = targets[4];
        name = typeName;
        PyType_Slot slots[8];
        std::size_t n = 0;
        if (next.entry) slots[n++] = {Py_tp_iternext, reinterpret_cast<void *>(&Next)};
        if (iter.entry) slots[n++] = {Py_tp_iter, reinterpret_cast<void *>(&Iter)};
        if (length.entry) {
            slots[n++] = {Py_sq_length, reinterpret_cast<void *>(&Length)};
            slots[n++] = {Py_mp_length, reinterpret_cast<void *>(&Length)};
        }
        if (truth.entry) slots[n++] = {Py_nb_bool, reinterpret_cast<void *>(&Truth)};
        if (item.entry) slots[n++] = {Py_mp_subscript, reinterpret_cast<void *>(&Item)};
        slots[n] = {0, nullptr};
        // The attribute cache flag is part of the default flags of the interpreters before 3.10, whose
        // class creation counts on it in every base of a class with a metaclass of its own (3.8
        // releases a reference twice without it); the later headers leave it out of the default.
        PyType_Spec spec = {name.c_str(), static_cast<int>(sizeof(PyObject)), 0,
                            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_VERSION_TAG, slots};
        return PyType_FromSpec(&spec);
    }
};

template <std::size_t... K>
constexpr auto Makers(std::index_sequence<K...>) {
    return std::array<PyObject *(*)(const char *, const Target *), sizeof...(K)>{&SlotSet<K>::Make...};
}
constexpr auto makers = Makers(std::make_index_sequence<kSlotSets>{});
std::size_t setsUsed = 0;

// The special methods a base can carry, in the order of the targets, and whether each takes a key.
constexpr const char *kMethods[] = {"__next__", "__iter__", "__len__", "__bool__", "__getitem__"};
constexpr std::size_t kMethodCount = sizeof kMethods / sizeof kMethods[0];

// Only flat functions of _hx (functions bound to that module) are called from slots: they convert
// the instance as their first argument and never call the slot back.
bool ReadTarget(PyObject *method, PyObject *flat, bool keyed, Target &target) {
    static PyObject *binding = PyImport_ImportModule("_hx");  // kept for the process
    if (!binding) return false;
    int flags = PyCFunction_Check(flat) && PyCFunction_GetSelf(flat) == binding ? PyCFunction_GetFlags(flat) : 0;
    bool fits = keyed ? flags == METH_FASTCALL || flags == METH_VARARGS : flags == METH_O;
    if (!fits) {
        PyErr_Format(PyExc_TypeError, "%R: %R is not a flat function of the calling convention that slot needs", method,
                     flat);
        return false;
    }
    Py_INCREF(flat);  // kept for the life of the process, as the base that calls it
    target = {PyCFunction_GetFunction(flat), PyCFunction_GetSelf(flat), flags};
    return true;
}

}  // namespace

PyObject *SlotBase(PyObject *, PyObject *args) {
    const char *name = nullptr;
    PyObject *flats = nullptr;
    if (!PyArg_ParseTuple(args, "sO!:slot_base", &name, &PyDict_Type, &flats)) return nullptr;
    if (setsUsed == kSlotSets) {
        PyErr_SetString(PyExc_RuntimeError, "every native slot base is taken");
        return nullptr;
    }
    Target targets[kMethodCount];
    Py_ssize_t position = 0;
    PyObject *method, *flat;
    while (PyDict_Next(flats, &position, &method, &flat)) {
        std::size_t i = 0;
        while (i < kMethodCount && !(PyUnicode_Check(method) && PyUnicode_CompareWithASCIIString(method, kMethods[i]) == 0))
            ++i;
        if (i == kMethodCount) {
            PyErr_Format(PyExc_ValueError, "%R is not a special method a native base carries", method);
            return nullptr;
        }
        if (!ReadTarget(method, flat, i == kMethodCount - 1, targets[i])) return nullptr;
    }
    return makers[setsUsed++](name, targets);
}

}  // namespace hx
