// PyInit__hx: the one place where the subsystems are tied together.
#include "module/methods.h"
#include "types/types.h"
#include "runtime/process.h"
#include "runtime/protocol.h"
#include "runtime/proxy_object.h"
#include "runtime/registry.h"

namespace hx {

// Builds the _hx extension module on import. The entry point readies the wrapper types, joins the
// subsystems' function lists into one table, creates the module from it, and then fills in the
// type table and the constants. The method table has to be attached to the definition before the
// module is created, because creation reads it.
void InstallConstants(PyObject *dictionary);

const std::vector<PyMethodDef> &MethodTable() {
    // Built once and kept for the process: the function objects Python creates point into these
    // entries, so the vector must neither move nor die.
    static const std::vector<PyMethodDef> table = [] {
        std::vector<PyMethodDef> all;
        for (const MethodList &part : {RecordMethods(), DeviceMethods(), PllMethods(), StringVectorMethods(),
                                       ScriptValueVectorMethods(), SensorVectorMethods(), RegisterVectorMethods(),
                                       IteratorMethods(), ServiceMethods()})
            all.insert(all.end(), part.begin(), part.end());
        all.push_back({nullptr, nullptr, 0, nullptr});
        return all;
    }();
    return table;
}

namespace {
PyModuleDef moduleDefinition = {PyModuleDef_HEAD_INIT, "_hx", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};

// `__signatures__`, the typings of every function's candidates ({name: ((result, parameter, ...),
// ...)}, runtime/typing.h), is made when it is first asked for (the module's __getattr__): only
// the stub generator reads it (tools/generate.py).
PyObject *ModuleAttribute(PyObject *module, PyObject *name) {
    if (PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, "__signatures__") == 0) {
        PyObject *signatures = SignatureTable(MethodTable().data());
        if (signatures && PyObject_SetAttr(module, name, signatures) != 0) Py_CLEAR(signatures);
        return signatures;
    }
    PyErr_Format(PyExc_AttributeError, "module '_hx' has no attribute %R", name);
    return nullptr;
}
PyMethodDef moduleAttribute = {"__getattr__", ModuleAttribute, METH_O, nullptr};
}  // namespace

}  // namespace hx

extern "C" PyMODINIT_FUNC PyInit__hx(void) {
    using namespace hx;
    if (!JoinProcessState()) return nullptr;
    ThisName();
    SwigPyPackedType();
    SwigPyObjectType();
    moduleDefinition.m_methods = const_cast<PyMethodDef *>(MethodTable().data());
    PyObject *module = PyModule_Create(&moduleDefinition);
    if (!module) return nullptr;
    PyObject *dictionary = PyModule_GetDict(module);
    InitTypeTable(ModuleTypeTable());
    ContainerName();
    InstallConstants(dictionary);
    PyObject *policies = LockPolicyTable(MethodTable().data());
    if (!policies || PyDict_SetItemString(dictionary, "__lock_policy__", policies) != 0) {
        Py_XDECREF(policies);
        Py_DECREF(module);
        return nullptr;
    }
    Py_DECREF(policies);
    PyObject *attribute = PyCFunction_NewEx(&moduleAttribute, module, nullptr);
    if (!attribute || PyDict_SetItemString(dictionary, "__getattr__", attribute) != 0) {
        Py_XDECREF(attribute);
        Py_DECREF(module);
        return nullptr;
    }
    Py_DECREF(attribute);
    // The native bases the package builds its proxy classes on: every class's, each record's and the
    // script value's.
    OwnedRef bases(PyDict_New());
    PyObject *root = reinterpret_cast<PyObject *>(ProxyBaseType());
    if (!bases || !root || PyDict_SetItemString(bases.get(), "Proxy", root) != 0 || !AddRecordBases(bases.get()) ||
        !AddScriptingBases(bases.get()) ||
        PyDict_SetItemString(dictionary, "_proxy_bases", bases.get()) != 0) {
        Py_DECREF(module);
        return nullptr;
    }
    // Interpreters before 3.9 create their lock only on request; later ones always have it.
    if (!PositionalArrays()) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        PyEval_InitThreads();
#pragma GCC diagnostic pop
    }
    return module;
}
