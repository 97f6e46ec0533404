// The Python typing of the flat functions, for the module's stubs (python/_hx.pyi and the typing of
// the compatibility classes are generated from it: tools/generate.py). Every argument converter
// names the typing of what it accepts, and every result kind the typing of what it gives, in a
// `static constexpr Typing typing`; each entry of the method table remembers the typings of its
// candidates when it is made (runtime/protocol.h), so a call pays nothing for them.
#pragma once
#include "runtime/python.h"

#include <cstddef>
#include <string>
#include <type_traits>

namespace hx {

// A typing expression as a stub writes it. "%s" in it stands for the class registered for the
// module's wrapped type `type` (SwigPyObject when no class is registered for it); it is filled in
// when the module lists its signatures.
struct Typing {
    const char *text;
    int type = -1;
};

// The typings of one candidate: its result first, then its parameters in order.
struct Signature {
    const Typing *typings;
    std::size_t count;
};

constexpr bool SameText(const char *a, const char *b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// The typing of a result kind: the plain C++ results by their type, the others by their `typing`.
template <class R>
constexpr Typing ResultTyping() {
    if constexpr (std::is_void_v<R>)
        return {"None"};
    else if constexpr (std::is_same_v<R, bool>)
        return {"bool"};
    else if constexpr (std::is_integral_v<R> || std::is_enum_v<R>)
        return {"int"};
    else if constexpr (std::is_floating_point_v<R>)
        return {"float"};
    else if constexpr (std::is_same_v<R, std::string>)
        return {"str"};
    else if constexpr (std::is_same_v<R, PyObject *>)
        return {"Any"};  // an object the action builds itself
    else {
        static_assert(requires { R::typing; },
                      "A result kind names the Python typing of what it gives: `static constexpr Typing typing`.");
        return R::typing;
    }
}

// Remembers the typings of the candidates of the method-table entry `name`, in their order (one for
// a function that is not overloaded), and the class registered for a wrapped type of the module by
// its registration function ("X_swigregister" registers the class X).
void RememberSignatures(const char *name, const Signature *candidates, std::size_t count);
void RememberClass(int type, const char *registration);
// {name: ((result, parameter, ...), ...)} for every function of `table`, one tuple of typings per
// candidate; null with an error set on failure.
PyObject *SignatureTable(const PyMethodDef *table);

}  // namespace hx
