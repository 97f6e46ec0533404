// The call protocol every flat function follows: argument unpacking, conversion through typed
// converters, one formatter for messages, interpreter-lock release around the native action,
// translation of native exceptions and conversion of the result. A flat function is declared in
// one line:
//
//   Flat<"hxCDrovel_GetWireOutValue", Held, [](Device d, Int ep) { return UInt32{d->GetWireOutValue(ep)}; }>
//
// and an overloaded one as a list of candidates with its prototype lines:
//
//   Overload<"hxCDrovel_OpenBySerial", Held, Prototypes<"...(std::string)", "...()">,
//            [](Device d, StdString s) {...}, [](Device d) {...}>
#pragma once
#include "runtime/fixed_string.h"
#include "runtime/in_use.h"
#include "runtime/methods.h"
#include "runtime/process.h"
#include "runtime/python.h"
#include "runtime/references.h"
#include "runtime/registry.h"
#include "runtime/typing.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace swig {
// Raised by iterators that move past the end of their range.
struct stop_iteration {};
}  // namespace swig

namespace hx {

// The flat functions a part of the module declares, in method-table form.
using MethodList = std::vector<PyMethodDef>;

// --- error codes and messages -------------------------------------------------------------------
enum ErrorCode : int {
    kOk = 0,
    kNewObject = 512,  // success; the converter allocated a temporary
    kError = -1,
    kIOError = -2,
    kRuntimeError = -3,
    kIndexError = -4,
    kTypeError = -5,
    kDivisionByZero = -6,
    kOverflowError = -7,
    kSyntaxError = -8,
    kValueError = -9,
    kSystemError = -10,
    kAttributeError = -11,
    kMemoryError = -12,
    // Internal codes of the converters:
    kNullReference = -100,  // None given for a parameter taken by reference
    kErrorAlreadySet = -101,
};

PyObject *ExceptionForCode(int code);

// Thrown by native actions that have already set a Python exception (through SetErrorLocked).
struct PythonErrorSet {};

// Unpacks a positional tuple into items[0..max); missing items are null. Sets the count error.
bool UnpackArguments(PyObject *args, const char *name, Py_ssize_t min, Py_ssize_t max, PyObject **items,
                     Py_ssize_t *count = nullptr);
// The same count check for arguments that arrive as an array.
bool CheckArgumentCount(Py_ssize_t count, const char *name, Py_ssize_t min, Py_ssize_t max);

// Positional arguments arrive as a tuple; on interpreters whose stable interface has the
// array convention (3.10 and later) they arrive as an array instead, which spares the
// interpreter building a tuple per call. Both carry the same positional-only arguments.
bool PositionalArrays();
using ArrayFunction = PyObject *(*)(PyObject *, PyObject *const *, Py_ssize_t);
using KeywordArrayFunction = PyObject *(*)(PyObject *, PyObject *const *, Py_ssize_t, PyObject *);
inline PyCFunction AsCFunction(ArrayFunction f) { return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f)); }
inline PyCFunction AsCFunction(KeywordArrayFunction f) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}
#ifndef METH_FASTCALL
#define METH_FASTCALL 0x0080
#endif

void SetErrorLocked(PyObject *type, const char *text);
void SetErrorObjectLocked(PyObject *type, PyObject *value);  // consumes value
// The message builders run only on failures: kept out of the callers' hot paths.
// "in method 'F', argument N of type 'T'", or its "invalid null reference " form.
[[gnu::cold]] void ReportArgumentError(const char *function, int argument, const char *type, int code);
[[gnu::cold]] void ReportOverloadFailure(const char *text);
// "F expected N arguments, got M" (with "at least" / "at most" where the count may vary).
[[gnu::cold]] void ReportArgumentCount(const char *name, Py_ssize_t min, Py_ssize_t max, Py_ssize_t count);
// Maps the exception being handled to a Python exception; call only inside a catch block.
void TranslateNativeException();

// --- interpreter lock ---------------------------------------------------------------------------
enum class Lock { Held, Released };

// Releases the interpreter lock for its lifetime; destroying it (also while an exception
// leaves the scope) takes the lock back.
// At interpreter exit, taking the lock back ends a daemon thread by unwinding its stack, so the
// destructor lets that unwinding through.
class ReleasedLock {
  public:
    ReleasedLock() : state_(PyEval_SaveThread()) {}
    ~ReleasedLock() noexcept(false) { PyEval_RestoreThread(state_); }
    ReleasedLock(const ReleasedLock &) = delete;
    ReleasedLock &operator=(const ReleasedLock &) = delete;

  private:
    PyThreadState *state_;
};

// Holds the interpreter lock for its lifetime, from any thread.
class LockedScope {
  public:
    LockedScope() : state_(PyGILState_Ensure()) {}
    ~LockedScope() { PyGILState_Release(state_); }
    LockedScope(const LockedScope &) = delete;
    LockedScope &operator=(const LockedScope &) = delete;

  private:
    PyGILState_STATE state_;
};

// Releases the interpreter lock for its lifetime, as ReleasedLock does, with the N native objects
// of the call marked in use (runtime/in_use.h) while it is released; a null address is marked too
// (nothing deletes it), which spares a test per object. When one of the objects is a view into
// memory of the binding (a container's element, a record's field, runtime/registry.h), the lock
// stays held instead: that memory is touched only with the lock held.
template <std::size_t N>
class ReleasedUse {
  public:
    [[gnu::always_inline]] ReleasedUse(void *const (&addresses)[N], bool keepLock) {
        InUseTable &table = Process().inUse;
        const void *thread = CurrentThread();
        std::size_t marked = 0;
        try {
            for (; marked < N; ++marked) entries_[marked] = table.Mark(addresses[marked], thread);
        } catch (...) {
            while (marked-- > 0) table.Unmark(entries_[marked]);
            throw;
        }
        state_ = keepLock ? nullptr : PyEval_SaveThread();
    }
    // Taking the lock back may end a daemon thread at interpreter exit (as for ReleasedLock); its
    // objects then stay marked, which only keeps them from being destroyed while the process ends.
    [[gnu::always_inline]] ~ReleasedUse() noexcept(false) {
        if (state_) PyEval_RestoreThread(state_);
        InUseTable &table = Process().inUse;
        for (std::size_t i = N; i-- > 0;) table.Unmark(entries_[i]);
    }
    ReleasedUse(const ReleasedUse &) = delete;
    ReleasedUse &operator=(const ReleasedUse &) = delete;

  private:
    InUseTable::Entry entries_[N];
    PyThreadState *state_;
};

struct NoLockChange {};

inline constexpr Lock Held = Lock::Held;
inline constexpr Lock Released = Lock::Released;

// The policy each flat function declares, remembered when its method-table entry is made, so that
// the module can list them all (`__lock_policy__`): the documentation's table is generated from
// that list, and a test holds every function to it.
void RememberLockPolicy(const char *name, Lock lock);
// {name: "released" or "held"} for every function of `table` (those that declare none, the
// registration and instance-initialisation entries, hold it); null with an error set on failure.
PyObject *LockPolicyTable(const PyMethodDef *table);

// --- results ------------------------------------------------------------------------------------
TypeDescriptor *ModuleType(int index);  // this module's resolved descriptor

// An action returns a plain int, bool or double, a converter of runtime/convert.h holding its
// value (UInt32{...}, Size{...}, Difference{...}: one name for a C type in both directions), or
// one of these:
struct Text {                                   // char * owned elsewhere; null gives None
    const char *text;
    static constexpr Typing typing{"Optional[str]"};
};
struct Wrapped {                                // a native address handed to Python
    void *address;
    TypeDescriptor *type;
    int flags;
};
// A native address of the module's type `TypeIndex`, handed to Python as an object of the class
// registered for it (None for a null address when `MayBeNone`).
template <int TypeIndex, bool MayBeNone = false>
struct WrappedAs : Wrapped {
    WrappedAs(void *address, int flags) : Wrapped{address, ModuleType(TypeIndex), flags} {}
    static constexpr Typing typing{MayBeNone ? "Optional[%s]" : "%s", TypeIndex};
};
// A new native object of the module's type `TypeIndex`, owned by the bare wrapped pointer a new_
// function returns (the proxy's __init__ makes it its "this").
template <int TypeIndex>
struct NewPointer : Wrapped {
    explicit NewPointer(void *address) : Wrapped{address, ModuleType(TypeIndex), kOwn | kBare} {}
    static constexpr Typing typing{"SwigPyObject"};
};
template <class... Values>
struct Outputs {                                // a result followed by output values
    explicit Outputs(Values... v) : values(std::move(v)...) {}
    std::tuple<Values...> values;
    static constexpr Typing typing{(SameText(ResultTyping<Values>().text, "int") && ...) ? "List[int]" : "List[Any]"};
};
template <class... Values>
Outputs(Values...) -> Outputs<Values...>;

PyObject *FromCharPtr(const char *text);
PyObject *FromCharPtrAndSize(const char *text, std::size_t size);
PyObject *AppendOutput(PyObject *result, PyObject *value);

inline PyObject *ToPython(int value) { return PyLong_FromLong(value); }
inline PyObject *ToPython(bool value) { return PyBool_FromLong(value); }
inline PyObject *ToPython(double value) { return PyFloat_FromDouble(value); }
inline PyObject *ToPython(Text r) { return FromCharPtr(r.text); }
// A string returned by value is a temporary: one too long for a str is refused, never wrapped.
PyObject *FromStdString(const std::string &s);
inline PyObject *ToPython(const std::string &s) { return FromStdString(s); }
inline PyObject *ToPython(Wrapped r) { return NewPointerObject(r.address, r.type, r.flags); }
inline PyObject *ToPython(PyObject *object) { return object; }  // built by the action itself

template <class... Values>
PyObject *ToPython(Outputs<Values...> &&outputs) {
    return std::apply(
        [](auto &&...values) -> PyObject * {
            PyObject *result = nullptr;
            bool failed = false;
            auto append = [&](auto &&value) {
                if (failed) return;
                PyObject *object = ToPython(std::forward<decltype(value)>(value));
                if (!object) {
                    failed = true;
                    return;
                }
                result = AppendOutput(result, object);
                if (!result) failed = true;
            };
            (append(std::forward<decltype(values)>(values)), ...);
            if (failed) {
                Py_XDECREF(result);
                return nullptr;
            }
            return result;
        },
        std::move(outputs.values));
}

// --- the wrapper ------------------------------------------------------------------------------
template <class C>
concept ArgumentConverter = requires(C c, PyObject *o) {
    { c.convert(o) } -> std::same_as<int>;
    { C::check(o) } -> std::same_as<bool>;
    { C::type } -> std::convertible_to<const char *>;
    { C::typing } -> std::convertible_to<Typing>;
};

// An action's parameter is a converter, or a view whose `Converter` makes it (runtime/convert.h):
// the invoker keeps the converters for the whole call and hands each action its views.
template <class P>
struct ConverterFor {
    using type = P;
};
template <class P>
    requires requires { typename P::Converter; }
struct ConverterFor<P> {
    using type = typename P::Converter;
};
template <class P>
using ConverterOf = typename ConverterFor<std::remove_cvref_t<P>>::type;

template <class P>
decltype(auto) ForAction(ConverterOf<P> &converter) {
    if constexpr (requires { typename std::remove_cvref_t<P>::Converter; })
        return converter.view();
    else
        return (converter);
}

template <class P>
constexpr bool CheckedParameter() {
    static_assert(ArgumentConverter<ConverterOf<P>>,
                  "Each parameter of a flat function's action is an argument converter (runtime/convert.h): it has "
                  "`int convert(PyObject *)`, `static bool check(PyObject *)`, `static constexpr const char *type` "
                  "and `static constexpr Typing typing` (runtime/typing.h), or it is a view whose `Converter` has "
                  "them.");
    static_assert(std::is_reference_v<P> || std::is_copy_constructible_v<std::remove_cvref_t<P>>,
                  "A converter that holds something for the call (a kept reference, a copied text, an exported "
                  "buffer) cannot be copied: the action takes it by const reference.");
    return true;
}

// The typings of a candidate: its result's, then its converters'.
template <class R, class... C>
struct TypingsOf {
    static constexpr Typing list[] = {ResultTyping<R>(), C::typing...};
    static constexpr Signature signature{list, 1 + sizeof...(C)};
};

// The converters of one call, one per parameter, value-initialised in the invoker's frame as a
// tuple's elements are, and destroyed inline: releasing what a conversion kept (a reference, an
// exported buffer) takes a few instructions, not a call.
template <std::size_t I, class C>
struct ConverterSlot {
    C converter{};
    [[gnu::always_inline]] ~ConverterSlot() = default;
};
template <class Indices, class... C>
struct ConverterSetOf;
template <std::size_t... I, class... C>
struct ConverterSetOf<std::index_sequence<I...>, C...> : ConverterSlot<I, C>... {
    [[gnu::always_inline]] ~ConverterSetOf() = default;
};
template <class... C>
using ConverterSet = ConverterSetOf<std::index_sequence_for<C...>, C...>;
// The converter of parameter I.
template <std::size_t I, class C>
[[gnu::always_inline]] inline C &Get(ConverterSlot<I, C> &slot) {
    return slot.converter;
}

template <class F>
struct CallTraits : CallTraits<decltype(&F::operator())> {};
template <class C, class R, class... A>
struct CallTraits<R (C::*)(A...) const> {
    using Result = R;
    using Parameters = std::tuple<A...>;
    using Converters = ConverterSet<ConverterOf<A>...>;
    using ConverterTypes = std::tuple<ConverterOf<A>...>;  // their types, by index
    static constexpr std::size_t arity = sizeof...(A);
    static constexpr bool checked = (CheckedParameter<A>() && ...);
    static constexpr Signature signature = TypingsOf<R, ConverterOf<A>...>::signature;
};

// A converter may know without converting that an object can neither convert nor pass its test
// (`rejects`, a plain type test); a candidate with such an argument cannot match.
template <class C>
bool Rejects(PyObject *o) {
    if constexpr (requires { C::rejects(o); })
        return C::rejects(o);
    else
        return false;
}

template <FixedString Name, Lock L, auto F>
struct Invoker {
    using Traits = CallTraits<decltype(F)>;
    using Converters = typename Traits::Converters;
    template <std::size_t I>
    using ConverterAt = std::tuple_element_t<I, typename Traits::ConverterTypes>;
    using Result = typename Traits::Result;
    static constexpr std::size_t arity = Traits::arity;
    static_assert(Traits::checked);

    template <std::size_t... I>
    static Result Call(Converters &c, std::index_sequence<I...>) {
        return F(ForAction<std::tuple_element_t<I, typename Traits::Parameters>>(Get<I>(c))...);
    }
    static Result Call(Converters &c) { return Call(c, std::make_index_sequence<arity>{}); }

    template <std::size_t... I>
    static bool ConvertAll(Converters &c, PyObject *const *items, std::index_sequence<I...>) {
        int failedAt = -1, code = 0;
        auto one = [&](auto &converter, PyObject *item, int index) {
            if (failedAt >= 0) return;
            int status = converter.convert(item);
            if (status < 0) {
                failedAt = index;
                code = status;
            }
        };
        (one(Get<I>(c), items[I], static_cast<int>(I)), ...);
        if (failedAt < 0) return true;
        static constexpr const char *types[] = {ConverterAt<I>::type..., nullptr};
        ReportArgumentError(Name.s, failedAt + 1, types[failedAt], code);
        return false;
    }

    // Converts items[0..arity) and runs the native action; null with an exception on failure.
    static PyObject *Invoke(PyObject *const *items) {
        Converters converters;
        if constexpr (arity > 0)
            if (!ConvertAll(converters, items, std::make_index_sequence<arity>{})) return nullptr;
        return Run(converters);
    }

    // The native objects a call that releases the lock was given: marked in use for the call.
    template <class C>
    static constexpr bool kMarks = requires(const C &c) {
        c.view().pointer;
        c.view().view;
    };
    static constexpr std::size_t kUses = [] {
        return []<std::size_t... I>(std::index_sequence<I...>) {
            return (std::size_t{0} + ... + std::size_t{kMarks<ConverterAt<I>>});
        }(std::make_index_sequence<arity>{});
    }();

    // What the native action runs under: the lock held, the lock released, or the lock released
    // with the call's objects marked in use.
    static auto Guard(Converters &c) {
        if constexpr (L == Lock::Held) {
            return NoLockChange{};
        } else if constexpr (kUses == 0) {
            return ReleasedLock{};
        } else {
            return [&c]<std::size_t... I>(std::index_sequence<I...>) {
                void *addresses[kUses];
                bool views = false;
                std::size_t n = 0;
                auto take = [&](const auto &converter) {
                    if constexpr (kMarks<std::remove_cvref_t<decltype(converter)>>) {
                        const auto &view = converter.view();
                        addresses[n++] = const_cast<void *>(static_cast<const void *>(view.pointer));
                        views = views || view.view;
                    }
                };
                (take(Get<I>(c)), ...);
                return ReleasedUse<kUses>(addresses, views);
            }(std::make_index_sequence<arity>{});
        }
    }

    // A delete_ function: one parameter that destroys (Disowned), nothing returned. When a call
    // without the lock is using the object, the destruction is handed to the last such call.
    static constexpr bool deletes = [] {
        if constexpr (arity == 1 && std::is_void_v<Result>)
            return requires { std::remove_cvref_t<std::tuple_element_t<0, typename Traits::Parameters>>::destroys; };
        else
            return false;
    }();
    static void DestroyLater(void *address) {
        std::remove_cvref_t<std::tuple_element_t<0, typename Traits::Parameters>> view;
        view.pointer = static_cast<decltype(view.pointer)>(address);
        try {
            F(view);
        } catch (...) {
        }
    }
    // True when the destruction was handed over. Otherwise the wrapper forgets the address before
    // the destruction starts, so that no call on another thread reaches it from then on (a delete
    // that releases the lock lets other threads run meanwhile).
    template <class C>
    static bool HandedOver(C &converter) {
        void *address = converter.view().pointer;
        if (address && Process().inUse.HandOver(address, &DestroyLater, CurrentThread())) return true;
        converter.forget.now();
        return false;
    }

    static PyObject *Run(Converters &converters) {
        try {
            if constexpr (deletes)
                if (HandedOver(Get<0>(converters))) Py_RETURN_NONE;
            return Perform(converters);
        } catch (...) {
            TranslateNativeException();
            return nullptr;
        }
    }

    static PyObject *Perform(Converters &converters) {
        if constexpr (std::is_void_v<Result>) {
            {
                [[maybe_unused]] auto guard = Guard(converters);
                Call(converters);
            }
            Py_RETURN_NONE;
        } else {
            return ToPython([&]() -> Result {
                [[maybe_unused]] auto guard = Guard(converters);
                return Call(converters);
            }());
        }
    }

    // As a candidate of a dispatcher: converts the arguments once, from left to right. The
    // candidate matches when every argument converts or at least passes its dispatch test; a
    // matching candidate whose conversion failed reports that argument's error, as a call of it
    // would. Sets `matched`; a candidate that does not match leaves no error set.
    template <std::size_t... I>
    static PyObject *Attempt(PyObject *const *items, bool &matched, std::index_sequence<I...>) {
        Converters converters;
        int failedAt = -1, code = 0;
        SavedError pending;  // the failed conversion's own error
        bool match = true;
        auto one = [&](auto &converter, PyObject *item, int index) {
            using C = std::remove_cvref_t<decltype(converter)>;
            if (!match) return;
            if (failedAt >= 0) {
                match = C::check(item);
                return;
            }
            int status = converter.convert(item);
            if (status >= 0) return;
            if constexpr (requires { converter.passesTest(status, item); })
                match = converter.passesTest(status, item);
            else
                match = C::check(item);
            if (!match) return;
            failedAt = index;
            code = status;
            if (PyErr_Occurred()) pending = SavedError::Fetch();
        };
        (one(Get<I>(converters), items[I], static_cast<int>(I)), ...);
        matched = match;
        if (!match) {
            if (PyErr_Occurred()) PyErr_Clear();
            return nullptr;
        }
        if (failedAt < 0) return Run(converters);
        if (PyErr_Occurred()) PyErr_Clear();
        if (code == kErrorAlreadySet) pending.Restore();
        static constexpr const char *types[] = {ConverterAt<I>::type..., nullptr};
        ReportArgumentError(Name.s, failedAt + 1, types[failedAt], code);
        return nullptr;
    }
    static PyObject *Attempt(PyObject *const *items, bool &matched) {
        if constexpr (arity == 0) {
            matched = true;
            Converters converters;
            return Run(converters);
        } else {
            return Attempt(items, matched, std::make_index_sequence<arity>{});
        }
    }

    template <std::size_t... I>
    static bool RejectsAny(PyObject *const *items, std::index_sequence<I...>) {
        return (Rejects<ConverterAt<I>>(items[I]) || ...);
    }
    // True when the candidate cannot match these arguments, known before anything is converted.
    static bool Rejected(PyObject *const *items) {
        if constexpr (arity == 0)
            return false;
        else
            return RejectsAny(items, std::make_index_sequence<arity>{});
    }

    template <std::size_t... I>
    static bool CheckAll(PyObject *const *items, std::index_sequence<I...>) {
        bool ok = (ConverterAt<I>::check(items[I]) && ...);
        if (PyErr_Occurred()) PyErr_Clear();
        return ok;
    }
    static bool Check(PyObject *const *items) {
        if constexpr (arity == 0)
            return true;
        else
            return CheckAll(items, std::make_index_sequence<arity>{});
    }
};

template <FixedString Name, Lock L, auto F>
struct FlatEntry {
    using I = Invoker<Name, L, F>;
    static PyObject *NoArgs(PyObject *, PyObject *) { return I::Invoke(nullptr); }
    static PyObject *OneObject(PyObject *, PyObject *argument) {
        PyObject *items[1] = {argument};
        return I::Invoke(items);
    }
    static PyObject *Tuple(PyObject *, PyObject *args) {
        PyObject *items[I::arity > 0 ? I::arity : 1];
        if (!UnpackArguments(args, Name.s, I::arity, I::arity, items)) return nullptr;
        return I::Invoke(items);
    }
    static PyObject *Array(PyObject *, PyObject *const *items, Py_ssize_t count) {
        if (count != static_cast<Py_ssize_t>(I::arity)) {
            ReportArgumentCount(Name.s, I::arity, I::arity, count);
            return nullptr;
        }
        return I::Invoke(items);
    }

    // The method form (runtime/methods.h): the instance arrives as `self`, the other arguments
    // after it; counts and messages are those of the flat function, the instance included.
    static PyObject *MethodSelf(PyObject *self, PyObject *) {
        PyObject *items[1] = {self};
        return I::Invoke(items);
    }
    static PyObject *MethodArray(PyObject *self, PyObject *const *args, Py_ssize_t count) {
        constexpr auto arity = static_cast<Py_ssize_t>(I::arity);
        if (count + 1 != arity) {
            ReportArgumentCount(Name.s, arity, arity, count + 1);
            return nullptr;
        }
        PyObject *items[I::arity];
        items[0] = self;
        for (Py_ssize_t i = 0; i < count; ++i) items[i + 1] = args[i];
        return I::Invoke(items);
    }
    static PyObject *MethodTuple(PyObject *self, PyObject *args) {
        PyObject *items[I::arity];
        Py_ssize_t count = PyTuple_Size(args);
        if (count + 1 != static_cast<Py_ssize_t>(I::arity)) return MethodArray(self, items, count);
        for (Py_ssize_t i = 0; i < count; ++i) items[i] = PyTuple_GetItem(args, i);
        return MethodArray(self, items, count);
    }
    static MethodForm Method() {
        if constexpr (I::arity == 1)
            return {&MethodSelf, METH_NOARGS};
        else if (PositionalArrays())
            return {AsCFunction(&MethodArray), METH_FASTCALL};
        else
            return {&MethodTuple, METH_VARARGS};
    }
};

// Calling convention chosen from the arity: none, exactly one object, or a positional tuple.
// A function with one argument that takes a tuple says so with Convention::Tuple.
enum class Convention { FromArity, Tuple };

template <FixedString Name, Lock L, auto F, Convention C = Convention::FromArity>
PyMethodDef Flat() {
    using E = FlatEntry<Name, L, F>;
    constexpr std::size_t arity = E::I::arity;
    PyMethodDef def;
    if constexpr (C == Convention::FromArity && arity == 0)
        def = {Name.s, &E::NoArgs, METH_NOARGS, nullptr};
    else if constexpr (C == Convention::FromArity && arity == 1)
        def = {Name.s, &E::OneObject, METH_O, nullptr};
    else if (PositionalArrays())
        def = {Name.s, AsCFunction(&E::Array), METH_FASTCALL, nullptr};
    else
        def = {Name.s, &E::Tuple, METH_VARARGS, nullptr};
    if constexpr (arity > 0) RememberMethodForm(def.ml_meth, E::Method());
    RememberLockPolicy(Name.s, L);
    RememberSignatures(Name.s, &E::I::Traits::signature, 1);
    return def;
}

// --- overload dispatch ------------------------------------------------------------------------
// Candidates are tried in their declared order; each converts its arguments once (Attempt), and
// the first whose arguments all convert or pass their tests is the one called. A converter may
// tell from a failed conversion whether its test would have passed (`passesTest`), which spares
// running the test after the conversion, and may refuse an object by its type alone (`rejects`),
// which spares converting the other arguments of a candidate that cannot match.
template <FixedString... Lines>
inline constexpr auto Prototypes = (FixedString("") + ... + (FixedString("    ") + Lines + "\n"));

// A candidate that keeps the lock in a function that releases it for its other candidates (one
// whose library call is short, where the others' copy bytes of any length): KeepingLock<[](...) {...}>.
template <auto F>
struct KeepsLock {
    static constexpr auto action = F;
};
template <auto F>
inline constexpr KeepsLock<F> KeepingLock{};

template <FixedString Name, Lock L, auto F>
struct CandidateOf {
    using I = Invoker<Name, L, F>;
};
template <FixedString Name, Lock L, auto F>
    requires requires { decltype(F)::action; }
struct CandidateOf<Name, L, F> {
    using I = Invoker<Name, Lock::Held, decltype(F)::action>;
};
template <FixedString Name, Lock L, auto F>
using Candidate = typename CandidateOf<Name, L, F>::I;

template <FixedString Name, Lock L, auto Lines, auto... Fs>
struct Dispatcher {
    static constexpr auto name = Name;
    static constexpr Lock lock = L;
    static constexpr Signature signatures[] = {Candidate<Name, L, Fs>::Traits::signature...};
    static constexpr std::size_t maxArity = std::max({Candidate<Name, L, Fs>::arity...});
    static constexpr auto message = FixedString("Wrong number or type of arguments for overloaded function '") +
                                    Name + "'.\n  Possible C/C++ prototypes are:\n" + Lines;

    static PyObject *Select(PyObject *const *items, Py_ssize_t count) {
        PyObject *result = nullptr;
        bool matched = false;
        auto attempt = [&](auto invoker) {
            using I = decltype(invoker);
            if (matched || static_cast<Py_ssize_t>(I::arity) != count || I::Rejected(items)) return;
            result = I::Attempt(items, matched);
        };
        (attempt(Candidate<Name, L, Fs>{}), ...);
        if (matched) return result;
        ReportOverloadFailure(message.s);
        return nullptr;
    }
    static PyObject *Entry(PyObject *, PyObject *args) {
        PyObject *items[maxArity > 0 ? maxArity : 1];
        Py_ssize_t count = 0;
        if (UnpackArguments(args, Name.s, 0, maxArity, items, &count)) return Select(items, count);
        ReportOverloadFailure(message.s);
        return nullptr;
    }
    static PyObject *Array(PyObject *, PyObject *const *items, Py_ssize_t count) {
        if (CheckArgumentCount(count, Name.s, 0, maxArity)) return Select(items, count);
        ReportOverloadFailure(message.s);
        return nullptr;
    }

    // The method form: the instance as `self`, then the other arguments.
    static PyObject *MethodArray(PyObject *self, PyObject *const *args, Py_ssize_t count) {
        if (count + 1 > static_cast<Py_ssize_t>(maxArity)) return Array(nullptr, args, count + 1);
        PyObject *items[maxArity > 0 ? maxArity : 1];
        items[0] = self;
        for (Py_ssize_t i = 0; i < count; ++i) items[i + 1] = args[i];
        return Select(items, count + 1);
    }
    static PyObject *MethodTuple(PyObject *self, PyObject *args) {
        PyObject *items[maxArity > 0 ? maxArity : 1];
        Py_ssize_t count = PyTuple_Size(args);
        if (count + 1 > static_cast<Py_ssize_t>(maxArity)) return Array(nullptr, items, count + 1);
        for (Py_ssize_t i = 0; i < count; ++i) items[i] = PyTuple_GetItem(args, i);
        return MethodArray(self, items, count);
    }
};

// The method-table entry of a dispatcher; one that other code calls too (a class's initialiser)
// is named once as a type and declared with OverloadOf<D>().
template <class D>
PyMethodDef OverloadOf() {
    PyMethodDef def = PositionalArrays() ? PyMethodDef{D::name.s, AsCFunction(&D::Array), METH_FASTCALL, nullptr}
                                         : PyMethodDef{D::name.s, &D::Entry, METH_VARARGS, nullptr};
    if constexpr (D::maxArity > 0)
        RememberMethodForm(def.ml_meth, PositionalArrays() ? MethodForm{AsCFunction(&D::MethodArray), METH_FASTCALL}
                                                           : MethodForm{&D::MethodTuple, METH_VARARGS});
    RememberLockPolicy(D::name.s, D::lock);
    RememberSignatures(D::name.s, D::signatures, std::size(D::signatures));
    return def;
}

template <FixedString Name, Lock L, auto Lines, auto... Fs>
PyMethodDef Overload() {
    return OverloadOf<Dispatcher<Name, L, Lines, Fs...>>();
}

// --- registration -------------------------------------------------------------------------------

// This module's resolved descriptors (its type table's entries, set when it joins the family's
// runtime at start-up), and the one of the wrapped type `index`.
extern TypeDescriptor **moduleTypes;
inline TypeDescriptor *ModuleType(int index) { return moduleTypes[index]; }

template <int TypeIndex>
PyObject *RegisterEntry(PyObject *, PyObject *argument) {
    return RegisterClass(ModuleType(TypeIndex), argument);
}

inline constexpr Typing kRegisterTypings[] = {{"None"}, {"type"}};
inline constexpr Signature kRegisterSignature{kRegisterTypings, 2};
inline constexpr Typing kInitTypings[] = {{"None"}, {"object"}, {"object"}};
inline constexpr Signature kInitSignature{kInitTypings, 3};

// X_swigregister: registers the proxy class X for the type (its name is the class's).
template <FixedString Name, int TypeIndex>
PyMethodDef Register() {
    RememberClass(TypeIndex, Name.s);
    RememberSignatures(Name.s, &kRegisterSignature, 1);
    return {Name.s, &RegisterEntry<TypeIndex>, METH_O, nullptr};
}

template <FixedString Name>
PyMethodDef Init() {
    RememberSignatures(Name.s, &kInitSignature, 1);
    return {Name.s, &SwigInit, METH_VARARGS, nullptr};
}

}  // namespace hx
