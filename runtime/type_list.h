// The type table of a module that knows a few wrapped types by name only, each accepting nothing
// but itself: a further module of the binding family, whose types resolve, when it joins the
// runtime, to the descriptors (and cast lists and class bindings) of the module that defined them
// first.
#pragma once
#include "runtime/process.h"
#include "runtime/registry.h"

#include <cstddef>

namespace hx {

template <std::size_t N>
class TypeList {
  public:
    struct Name {
        const char *mangled;   // the table is searched by these, so give them in byte order
        const char *readable;  // readable names separated by '|'
    };
    explicit TypeList(const Name (&names)[N]) {
        for (std::size_t i = 0; i < N; ++i) {
            descriptors_[i] = {names[i].mangled, names[i].readable, nullptr, nullptr, nullptr, 0};
            casts_[i][0] = {&descriptors_[i], nullptr, nullptr, nullptr};
            casts_[i][1] = {};
            initial_[i] = &descriptors_[i];
            initialCasts_[i] = casts_[i];
        }
        table_ = {entries_, N, nullptr, initial_, initialCasts_, nullptr};
    }
    TypeList(const TypeList &) = delete;
    TypeList &operator=(const TypeList &) = delete;

    TypeTable *table() { return &table_; }

    // The module `definition` describes, with this table joined to the family's runtime (a new
    // reference), or null with an error set.
    PyObject *CreateModule(PyModuleDef *definition) {
        if (!JoinProcessState()) return nullptr;
        ThisName();
        SwigPyObjectType();
        PyObject *module = PyModule_Create(definition);
        if (module) InitTypeTable(&table_);
        return module;
    }

  private:
    TypeDescriptor descriptors_[N];
    CastEntry casts_[N][2];
    TypeDescriptor *initial_[N];
    CastEntry *initialCasts_[N];
    TypeDescriptor *entries_[N + 1] = {};
    TypeTable table_;
};

}  // namespace hx
