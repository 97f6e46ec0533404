// The constructor of a class on an object base (runtime/proxy_object.h) in its two forms, both
// from one list of ways to make the class layer's object:
//
//   constexpr auto kFromInt = [](Int i) { return Halvex::ScriptValue::FromInt(i); };
//   ObjectForms<Halvex::ScriptValue, types::ScriptValue, kFromInt>::made     // (Int) -> NewPointer
//   ObjectForms<Halvex::ScriptValue, types::ScriptValue, kFromInt>::carried  // (Int, Object) -> Carried
//
// `made` is the constructor function's candidate (new_X: a new owned wrapped object); `carried`
// the same with the instance being initialised as a last parameter, whose result the instance
// carries itself (no second wrapped object). A dispatcher over the `carried` forms is what the
// class's initialiser runs (InitialiseWith): the arguments are counted, converted and reported as
// the constructor function does, with the same messages.
#pragma once
#include "runtime/convert.h"
#include "runtime/protocol.h"
#include "runtime/proxy_object.h"
#include "runtime/references.h"

#include <tuple>

namespace hx {

// How an owned object of the class layer is deleted: ObjectBase's `destroy`, and Carried's.
template <class T>
void DeleteObject(void *object) {
    delete static_cast<T *>(object);
}

template <class T, int TypeIndex, auto Make, class Parameters = typename CallTraits<decltype(Make)>::Parameters>
struct ObjectForms;

template <class T, int TypeIndex, auto Make, class... A>
struct ObjectForms<T, TypeIndex, Make, std::tuple<A...>> {
    static constexpr auto made = [](A... a) { return NewPointer<TypeIndex>{new T(Make(a...))}; };
    static constexpr auto carried = [](A... a, Object self) {
        return Carried{self, new T(Make(a...)), ModuleType(TypeIndex), &DeleteObject<T>};
    };
};

// tp_init of a class on an object base whose candidates D (the `carried` forms) take the instance
// last: positional arguments only, at most `Most` of them.
template <class D, Py_ssize_t Most>
int InitialiseWith(PyObject *self, PyObject *args, PyObject *keywords) {
    if (keywords && PyDict_Size(keywords) != 0) {
        RefuseKeywords(self);
        return -1;
    }
    PyObject *items[Most + 1];
    Py_ssize_t count = 0;
    if (!UnpackArguments(args, D::name.s, 0, Most, items, &count)) {
        ReportOverloadFailure(D::message.s);
        return -1;
    }
    items[count] = self;
    OwnedRef done(D::Select(items, count + 1));
    return done ? 0 : -1;
}

}  // namespace hx
