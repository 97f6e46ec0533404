// PyInit__hx: the one place where the subsystems are tied together.
#include "module/methods.h"
#include "types/types.h"
#include "runtime/process.h"
#include "runtime/protocol.h"
#include "runtime/registry.h"

namespace hx {

void InstallConstants(PyObject *dictionary);

const std::vector<PyMethodDef> &MethodTable() {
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
    // Interpreters before 3.9 create their lock only on request; later ones always have it.
    if (!PositionalArrays()) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        PyEval_InitThreads();
#pragma GCC diagnostic pop
    }
    return module;
}
