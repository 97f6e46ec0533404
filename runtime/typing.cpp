// The signatures each method-table entry remembers, listed for the module's stubs.
#include "runtime/typing.h"

#include "runtime/references.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace hx {
namespace {

std::map<std::string, std::vector<Signature>> &Signatures() {
    static auto *signatures = new std::map<std::string, std::vector<Signature>>;
    return *signatures;
}

std::map<int, std::string> &Classes() {
    static auto *classes = new std::map<int, std::string>;
    return *classes;
}

// The typing's text with "%s" standing for its type's class.
PyObject *Resolved(const Typing &typing) {
    std::string text = typing.text;
    std::size_t at = text.find("%s");
    if (at != std::string::npos) {
        auto found = Classes().find(typing.type);
        text.replace(at, 2, found != Classes().end() ? found->second : std::string("SwigPyObject"));
    }
    return PyUnicode_FromString(text.c_str());
}

PyObject *Candidate(const Signature &signature) {
    OwnedRef typings(PyTuple_New(static_cast<Py_ssize_t>(signature.count)));
    if (!typings) return nullptr;
    for (std::size_t i = 0; i < signature.count; ++i) {
        PyObject *typing = Resolved(signature.typings[i]);
        if (!typing || PyTuple_SetItem(typings.get(), static_cast<Py_ssize_t>(i), typing) != 0) return nullptr;
    }
    return typings.release();
}

}  // namespace

void RememberSignatures(const char *name, const Signature *candidates, std::size_t count) {
    Signatures()[name].assign(candidates, candidates + count);
}

void RememberClass(int type, const char *registration) {
    static constexpr char kSuffix[] = "_swigregister";
    std::string name = registration;
    if (name.size() > sizeof kSuffix - 1 && name.compare(name.size() - (sizeof kSuffix - 1), std::string::npos, kSuffix) == 0)
        name.resize(name.size() - (sizeof kSuffix - 1));
    Classes()[type] = name;
}

PyObject *SignatureTable(const PyMethodDef *table) {
    OwnedRef signatures(PyDict_New());
    if (!signatures) return nullptr;
    for (const PyMethodDef *def = table; def->ml_name; ++def) {
        auto found = Signatures().find(def->ml_name);
        if (found == Signatures().end()) continue;
        OwnedRef candidates(PyTuple_New(static_cast<Py_ssize_t>(found->second.size())));
        if (!candidates) return nullptr;
        for (std::size_t i = 0; i < found->second.size(); ++i) {
            PyObject *candidate = Candidate(found->second[i]);
            if (!candidate || PyTuple_SetItem(candidates.get(), static_cast<Py_ssize_t>(i), candidate) != 0)
                return nullptr;
        }
        if (PyDict_SetItemString(signatures.get(), def->ml_name, candidates.get()) != 0) return nullptr;
    }
    return signatures.release();
}

}  // namespace hx
