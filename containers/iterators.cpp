// The abstract iterator and the 18 flat functions of SwigPyIterator.
#include "containers/iterators.h"

#include "containers/container_methods.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace swig {

SwigPyIterator::SwigPyIterator(PyObject *sequence) : sequence_(sequence) {
    if (sequence_) {
        hx::LockedScope locked;
        Py_INCREF(sequence_);
    }
}

SwigPyIterator::SwigPyIterator(const SwigPyIterator &other) : sequence_(other.sequence_) {
    if (sequence_) {
        hx::LockedScope locked;
        Py_INCREF(sequence_);
    }
}

SwigPyIterator::~SwigPyIterator() {
    if (sequence_) {
        hx::LockedScope locked;
        Py_DECREF(sequence_);
    }
}

SwigPyIterator *SwigPyIterator::decr(std::size_t) { throw stop_iteration(); }

std::ptrdiff_t SwigPyIterator::distance(const SwigPyIterator &) const {
    throw std::invalid_argument("operation not supported");
}

bool SwigPyIterator::equal(const SwigPyIterator &) const { throw std::invalid_argument("operation not supported"); }

PyObject *SwigPyIterator::value() const {
    PyObject *object = TryValue();
    if (object) return object;
    if (PyErr_Occurred()) throw hx::PythonErrorSet{};
    throw stop_iteration();
}

PyObject *SwigPyIterator::Next() {
    PyObject *object = TryValue();
    if (!object) return nullptr;
    try {
        incr();
    } catch (...) {
        Py_DECREF(object);
        throw;
    }
    return object;
}

PyObject *SwigPyIterator::previous() {
    decr();
    return value();
}

SwigPyIterator *SwigPyIterator::advance(std::ptrdiff_t n) {
    // -n computed without overflow, for the smallest n as well
    return n > 0 ? incr(static_cast<std::size_t>(n)) : decr(std::size_t{0} - static_cast<std::size_t>(n));
}

}  // namespace swig

namespace hx {

TypeDescriptor *IteratorType() { return ModuleType(types::SwigPyIterator); }

namespace {

// --- arguments ----------------------------------------------------------------------------------
// An iterator argument, remembering the wrapped object it was found in (its ownership may move).
template <FixedString Type, bool Reference = false>
struct IteratorArg {
    swig::SwigPyIterator *pointer = nullptr;
    SwigPyObject *wrapper = nullptr;  // the matched wrapped object, held by `keep` or the argument
    KeepAlive keep;
    static constexpr const char *type = Type.s;
    // the object of a method: any object carrying the iterator; another iterator: an iterator
    static constexpr Typing typing = Reference ? Typing{"%s", types::SwigPyIterator} : Typing{"object"};
    int convert(PyObject *o) {
        if (o == Py_None) return Reference ? kNullReference : kTypeError;
        void *address = nullptr;
        if (ConvertPointer(o, &address, IteratorType(), 0, &keep.object, &wrapper) != 0) return kTypeError;
        if (!address) return Reference ? kNullReference : kTypeError;
        pointer = static_cast<swig::SwigPyIterator *>(address);
        return kOk;
    }
    static bool check(PyObject *o) {
        if (o == Py_None) return false;
        void *address = nullptr;
        return ConvertPointer(o, &address, IteratorType(), 0) == 0 && address;
    }
    swig::SwigPyIterator *operator->() const { return pointer; }
    swig::SwigPyIterator &operator*() const { return *pointer; }
};

using Iter = IteratorArg<"swig::SwigPyIterator *">;
using ConstIter = IteratorArg<"swig::SwigPyIterator const *">;
using OtherIter = IteratorArg<"swig::SwigPyIterator const &", true>;
using Count = SizeAs<"size_t">;
using Steps = DifferenceAs<"ptrdiff_t">;

// --- results ------------------------------------------------------------------------------------
// The same native iterator under a second wrapped object. One of the two is a view of the other
// (runtime/registry.h), so the native iterator is never left without an owner, is never freed
// through the view, and a view whose owner was deleted is refused instead of used: a borrowing
// result is a view of the iterator's owner; when ownership moves (in-place operators) the result
// owns it and the argument's object becomes a view of the result. Ownership moves only when the
// argument owned the iterator, so it is never owned twice.
struct Rewrap {
    swig::SwigPyIterator *iterator;
    SwigPyObject *source;  // the argument's wrapped object (alive for the call)
    bool takeOwnership;
    static constexpr Typing typing{"%s", types::SwigPyIterator};
};

PyObject *ToPython(Rewrap r) {
    PyObject *object = NewPointerObject(r.iterator, IteratorType(), 0);
    if (!object || object == Py_None || !r.source) return object;
    SwigPyObject *fresh = IsSwigPyObject(object) ? reinterpret_cast<SwigPyObject *>(object) : FindWrappedObject(object);
    if (!fresh || fresh == r.source) return object;
    SwigPyObject *view = fresh, *owner = RootOwner(r.source);
    if (r.takeOwnership && r.source->own && !IsView(r.source)) {
        fresh->own = 1;
        r.source->own = 0;
        view = r.source;
        owner = fresh;
    }
    Py_INCREF(reinterpret_cast<PyObject *>(owner));
    PyObject *anchor = NewAnchor(AnchorHold{nullptr, nullptr, reinterpret_cast<PyObject *>(owner)});
    if (!anchor) {
        if (view == r.source) {  // ownership goes back
            r.source->own = 1;
            fresh->own = 0;
        }
        Py_DECREF(object);
        return nullptr;
    }
    AttachAnchor(view, anchor);
    return object;
}

// True, False or NotImplemented.
struct Comparison {
    int value;
    static constexpr Typing typing{"bool"};
};
PyObject *ToPython(Comparison c) {
    if (c.value < 0) Py_RETURN_NOTIMPLEMENTED;
    return PyBool_FromLong(c.value);
}

// A failure of distance or equal reaches Python as the class registered for std::invalid_argument
// (RuntimeError when there is none), carrying the native exception as a wrapped object. The wrapped
// exception is one long-lived copy per text and is not owned, so no object is leaked per failure.
const std::invalid_argument *Interned(const std::invalid_argument &e) {
    static std::mutex lock;
    static auto *kept = new std::vector<std::unique_ptr<std::invalid_argument>>;
    std::lock_guard<std::mutex> guard(lock);
    for (const auto &k : *kept)
        if (std::string(k->what()) == e.what()) return k.get();
    kept->push_back(std::make_unique<std::invalid_argument>(e));
    return kept->back().get();
}

[[noreturn]] void RaiseNative(const std::invalid_argument &e) {
    const std::invalid_argument *copy = Interned(e);
    {
        LockedScope locked;
        TypeDescriptor *descriptor = ModuleType(types::invalid_argument);
        PyObject *value = NewPointerObject(const_cast<std::invalid_argument *>(copy), descriptor, 0);
        if (value) {
            ClassBinding *binding = descriptor->binding;
            PyObject *cls = binding && binding->classObject && PyExceptionClass_Check(binding->classObject)
                                ? binding->classObject
                                : PyExc_RuntimeError;
            PyErr_SetObject(cls, value);
            Py_DECREF(value);
        }
    }
    throw PythonErrorSet{};
}

// Forward: n > 0 steps ahead, otherwise -n back. Backward: n >= 0 steps back, otherwise -n ahead.
swig::SwigPyIterator *Moved(swig::SwigPyIterator &it, std::ptrdiff_t n, bool forward) {
    if (forward) return it.advance(n);
    return n < 0 ? it.incr(std::size_t{0} - static_cast<std::size_t>(n)) : it.decr(static_cast<std::size_t>(n));
}

// --- operator entries: every failure is NotImplemented ----------------------------------------
// A wrong count, a wrong type, an iterator of another kind or StopIteration all make Python's
// operator protocol go on; only exceptions outside Exception (KeyboardInterrupt) pass through.
template <Py_ssize_t Min, Py_ssize_t Max, PyCFunction TupleEntry, ArrayFunction ArrayEntry>
struct OperatorEntry {
    static PyObject *Finish(PyObject *result, Py_ssize_t) {
        if (result || !PyErr_ExceptionMatches(PyExc_Exception)) return result;
        PyErr_Clear();
        Py_RETURN_NOTIMPLEMENTED;
    }
    static PyObject *FromTuple(PyObject *self, PyObject *args) {
        Py_ssize_t count = args && PyTuple_Check(args) ? PyTuple_Size(args) : -1;
        return Finish(TupleEntry(self, args), count);
    }
    static PyObject *FromArray(PyObject *self, PyObject *const *items, Py_ssize_t count) {
        return Finish(ArrayEntry(self, items, count), count);
    }
};

template <FixedString Name, class O>
PyMethodDef OperatorDefinition() {
    if (PositionalArrays()) return {Name.s, AsCFunction(&O::FromArray), METH_FASTCALL, nullptr};
    return {Name.s, &O::FromTuple, METH_VARARGS, nullptr};
}

template <FixedString Name, auto F>
PyMethodDef Operator() {
    using E = FlatEntry<Name, Held, F>;
    constexpr auto arity = static_cast<Py_ssize_t>(E::I::arity);
    RememberSignatures(Name.s, &E::I::Traits::signature, 1);
    return OperatorDefinition<Name, OperatorEntry<arity, arity, &E::Tuple, &E::Array>>();
}

template <FixedString Name, auto Lines, auto... Fs>
PyMethodDef OverloadedOperator() {
    using D = Dispatcher<Name, Held, Lines, Fs...>;
    constexpr auto most = static_cast<Py_ssize_t>(D::maxArity);
    static constexpr Signature candidates[] = {CallTraits<decltype(Fs)>::signature...};
    RememberSignatures(Name.s, candidates, sizeof...(Fs));
    return OperatorDefinition<Name, OperatorEntry<0, most, &D::Entry, &D::Array>>();
}

using IteratorResult = WrappedAs<types::SwigPyIterator>;
IteratorResult Owned(swig::SwigPyIterator *it) { return IteratorResult{it, kOwn}; }

// The next element, or StopIteration (value None) at the end, raised without a native exception.
PyObject *NextOrEnd(swig::SwigPyIterator &it) {
    PyObject *object = it.Next();
    if (!object && !PyErr_Occurred()) PyErr_SetObject(PyExc_StopIteration, Py_None);
    return object;
}

// A copy moved by n, owned by the result.
IteratorResult MovedCopy(const swig::SwigPyIterator &it, std::ptrdiff_t n, bool forward) {
    std::unique_ptr<swig::SwigPyIterator> copy(it.copy());
    Moved(*copy, n, forward);
    return Owned(copy.release());
}

}  // namespace

MethodList IteratorMethods() {
    MethodList out;
    out.push_back(Flat<"delete_SwigPyIterator", Held,
                       [](Disowned<swig::SwigPyIterator, "swig::SwigPyIterator *", types::SwigPyIterator> it) {
                           delete it.pointer;
                       }>());
    out.push_back(Flat<"SwigPyIterator_value", Held, [](const ConstIter &it) {
        return it->value();
    }>());
    out.push_back(Overload<"SwigPyIterator_incr", Held,
                           Prototypes<"swig::SwigPyIterator::incr(size_t)", "swig::SwigPyIterator::incr()">,
                           [](const Iter &it, const Count &n) { return Rewrap{it->incr(n), it.wrapper, false}; },
                           [](const Iter &it) { return Rewrap{it->incr(1), it.wrapper, false}; }>());
    out.push_back(Overload<"SwigPyIterator_decr", Held,
                           Prototypes<"swig::SwigPyIterator::decr(size_t)", "swig::SwigPyIterator::decr()">,
                           [](const Iter &it, const Count &n) { return Rewrap{it->decr(n), it.wrapper, false}; },
                           [](const Iter &it) { return Rewrap{it->decr(1), it.wrapper, false}; }>());
    out.push_back(Flat<"SwigPyIterator_distance", Held, [](const ConstIter &it, const OtherIter &other) {
        try {
            return Difference{it->distance(*other)};
        } catch (const std::invalid_argument &e) {
            RaiseNative(e);
        }
    }>());
    out.push_back(Flat<"SwigPyIterator_equal", Held, [](const ConstIter &it, const OtherIter &other) {
        try {
            return it->equal(*other);
        } catch (const std::invalid_argument &e) {
            RaiseNative(e);
        }
    }>());
    out.push_back(Flat<"SwigPyIterator_copy", Held, [](const ConstIter &it) { return Owned(it->copy()); }>());
    out.push_back(Flat<"SwigPyIterator_next", Held, [](const Iter &it) { return NextOrEnd(*it); }>());
    out.push_back(Flat<"SwigPyIterator___next__", Held, [](const Iter &it) { return NextOrEnd(*it); }>());
    out.push_back(Flat<"SwigPyIterator_previous", Held, [](const Iter &it) {
        return it->previous();
    }>());
    out.push_back(Flat<"SwigPyIterator_advance", Held, [](const Iter &it, const Steps &n) {
        return Rewrap{it->advance(n), it.wrapper, false};
    }>());
    out.push_back(Operator<"SwigPyIterator___eq__", [](const ConstIter &it, const OtherIter &other) {
        try {
            return Comparison{it->equal(*other) ? 1 : 0};
        } catch (...) {
            return Comparison{-1};
        }
    }>());
    out.push_back(Operator<"SwigPyIterator___ne__", [](const ConstIter &it, const OtherIter &other) {
        try {
            return Comparison{it->equal(*other) ? 0 : 1};
        } catch (...) {
            return Comparison{-1};
        }
    }>());
    out.push_back(Flat<"SwigPyIterator___iadd__", Held, [](const Iter &it, const Steps &n) {
        return Rewrap{Moved(*it, n, true), it.wrapper, true};
    }>());
    out.push_back(Flat<"SwigPyIterator___isub__", Held, [](const Iter &it, const Steps &n) {
        return Rewrap{Moved(*it, n, false), it.wrapper, true};
    }>());
    out.push_back(Operator<"SwigPyIterator___add__", [](const ConstIter &it, const Steps &n) {
        return MovedCopy(*it, n, true);
    }>());
    out.push_back(OverloadedOperator<
                  "SwigPyIterator___sub__",
                  Prototypes<"swig::SwigPyIterator::operator -(swig::SwigPyIterator const &) const",
                             "swig::SwigPyIterator::operator -(ptrdiff_t) const">,
                  [](const ConstIter &it, const OtherIter &other) { return Difference{other->distance(*it)}; },
                  [](const ConstIter &it, const Steps &n) { return MovedCopy(*it, n, false); }>());
    out.push_back(Register<"SwigPyIterator_swigregister", types::SwigPyIterator>());
    return out;
}

}  // namespace hx
