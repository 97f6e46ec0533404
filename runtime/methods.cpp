// The method forms of the flat functions and their installation as method descriptors.
#include "runtime/methods.h"

#include <map>
#include <memory>
#include <string>
#include <utility>

namespace hx {
namespace {

std::map<PyCFunction, MethodForm> &Forms() {
    static auto *forms = new std::map<PyCFunction, MethodForm>;
    return *forms;
}

// The definitions behind installed descriptors live as long as the process (a descriptor keeps a
// pointer to its definition). Registering a class again reuses the definitions it had.
struct Definition {
    std::string name, doc;
    PyMethodDef def{};
};

PyMethodDef *Define(const std::string &name, const std::string &doc, MethodForm form) {
    static auto *definitions = new std::map<std::pair<PyCFunction, std::string>, std::unique_ptr<Definition>>;
    auto &slot = (*definitions)[{form.entry, name + '\0' + doc}];
    if (!slot) {
        slot = std::make_unique<Definition>();
        slot->name = name;
        slot->doc = doc;
        slot->def = {slot->name.c_str(), form.entry, form.flags, slot->doc.c_str()};
    }
    return &slot->def;
}

// A marker is an instance of hx._proxy.NativeMethod: recognised by its type's name, the way the
// runtime recognises its host objects, so that no lookup fails on other attributes.
bool IsMarker(PyObject *value) {
    PyObject *name = PyObject_GetAttrString(reinterpret_cast<PyObject *>(Py_TYPE(value)), "__name__");
    bool marker = name && PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, "NativeMethod") == 0;
    Py_XDECREF(name);
    if (!name) PyErr_Clear();
    return marker;
}

// UTF-8 of a str attribute of the marker; "" for None.
bool TextAttribute(PyObject *marker, const char *attribute, std::string &out) {
    PyObject *value = PyObject_GetAttrString(marker, attribute);
    if (!value) return false;
    bool ok = true;
    if (value != Py_None) {
        PyObject *bytes = PyUnicode_Check(value) ? PyUnicode_AsUTF8String(value) : nullptr;
        if (bytes) {
            out.assign(PyBytes_AsString(bytes), static_cast<std::size_t>(PyBytes_Size(bytes)));
            Py_DECREF(bytes);
        } else {
            if (!PyErr_Occurred()) PyErr_Format(PyExc_TypeError, "NativeMethod.%s must be a str", attribute);
            ok = false;
        }
    }
    Py_DECREF(value);
    return ok;
}

// Installs one marker found under `key`.
bool Install(PyObject *cls, PyObject *key, PyObject *marker) {
    PyObject *flat = PyObject_GetAttrString(marker, "flat");
    if (!flat) return false;
    const MethodForm *form = nullptr;
    if (PyCFunction_Check(flat)) {
        auto found = Forms().find(PyCFunction_GetFunction(flat));
        if (found != Forms().end()) form = &found->second;
    }
    if (!form) {
        PyErr_Format(PyExc_TypeError, "%R: %R is not a flat function that takes the instance first", key, flat);
        Py_DECREF(flat);
        return false;
    }
    Py_DECREF(flat);
    std::string name, parameters, doc;
    if (PyObject *bytes = PyUnicode_Check(key) ? PyUnicode_AsUTF8String(key) : nullptr) {
        name.assign(PyBytes_AsString(bytes), static_cast<std::size_t>(PyBytes_Size(bytes)));
        Py_DECREF(bytes);
    } else {
        return false;
    }
    if (!TextAttribute(marker, "signature", parameters) || !TextAttribute(marker, "doc", doc)) return false;
    // "name($self, parameters, /)\n--\n\n" first gives the method its text signature (a list
    // that ends in *args is positional already).
    bool starred = parameters.find('*') != std::string::npos;
    std::string text = name + "($self" + (parameters.empty() ? "" : ", " + parameters) + (starred ? "" : ", /") +
                       ")\n--\n\n" + doc;
    PyObject *descriptor = PyDescr_NewMethod(reinterpret_cast<PyTypeObject *>(cls), Define(name, text, *form));
    if (!descriptor) return false;
    int status = PyObject_SetAttr(cls, key, descriptor);
    Py_DECREF(descriptor);
    return status == 0;
}

}  // namespace

void RememberMethodForm(PyCFunction flat, MethodForm form) { Forms()[flat] = form; }

bool InstallNativeMethods(PyObject *cls) {
    if (!PyType_Check(cls)) return true;
    PyObject *attributes = PyObject_GetAttrString(cls, "__dict__");
    PyObject *items = attributes ? PyMapping_Items(attributes) : nullptr;
    Py_XDECREF(attributes);
    if (!items) return false;
    bool ok = true;
    for (Py_ssize_t i = 0, n = PyList_Size(items); ok && i < n; ++i) {
        PyObject *item = PyList_GetItem(items, i);  // borrowed (key, value)
        PyObject *value = PyTuple_GetItem(item, 1);
        if (IsMarker(value)) ok = Install(cls, PyTuple_GetItem(item, 0), value);
    }
    Py_DECREF(items);
    return ok;
}

}  // namespace hx
