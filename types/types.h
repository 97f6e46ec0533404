// The module's 50 wrapped types, in mangled-name order (the order of the type table).
#pragma once

// X(identifier, mangled name, readable names or null)
#define HX_TYPES(X)                                                                                              \
    X(Drovel, "_p_Drovel", "Drovel *")                                                                           \
    X(DrovelDevices, "_p_DrovelDevices", "DrovelDevices *")                                                      \
    X(DeviceSensorsClass, "_p_HalvexLegacy__hxCDeviceSensors",                                                   \
      "HalvexLegacy::hxCDeviceSensors *|Halvex::DeviceSensors *")                                                \
    X(DeviceSettingNames, "_p_HalvexLegacy__hxCDeviceSettingNames",                                              \
      "HalvexLegacy::hxCDeviceSettingNames *|Halvex::DeviceSettingNames *")                                      \
    X(DeviceSettings, "_p_HalvexLegacy__hxCDeviceSettings",                                                      \
      "HalvexLegacy::hxCDeviceSettings *|Halvex::DeviceSettings *")                                              \
    X(hxCDrovel, "_p_HalvexLegacy__hxCDrovel", "HalvexLegacy::hxCDrovel *|Halvex::Drovel *")                     \
    X(hxCPLL22150, "_p_HalvexLegacy__hxCPLL22150", "HalvexLegacy::hxCPLL22150 *|Halvex::PLL22150 *")             \
    X(hxCPLL22393, "_p_HalvexLegacy__hxCPLL22393", "HalvexLegacy::hxCPLL22393 *|Halvex::PLL22393 *")             \
    X(Buffer, "_p_Halvex__Buffer", "Halvex::Buffer *")                                                           \
    X(hxCDrovelDevices, "_p_Halvex__DrovelDevices", "Halvex::DrovelDevices *")                                   \
    X(DrovelManager, "_p_Halvex__DrovelManager", "Halvex::DrovelManager *")                                      \
    X(CallbackInfo, "_p_Halvex__DrovelManager__CallbackInfo", "Halvex::DrovelManager::CallbackInfo *")           \
    X(ImplError, "_p_Halvex__Impl__Error", nullptr)                                                              \
    X(ScriptEngine, "_p_Halvex__ScriptEngine", "Halvex::ScriptEngine *")                                         \
    X(ScriptValue, "_p_Halvex__ScriptValue", "Halvex::ScriptValue *|std::vector< Halvex::ScriptValue >::value_type *") \
    X(PLL22150, "_p_PLL22150", "PLL22150 *")                                                                     \
    X(PLL22393, "_p_PLL22393", "PLL22393 *")                                                                     \
    X(allocator_type, "_p_allocator_type", "allocator_type *")                                                   \
    X(bool_, "_p_bool", "bool *|hxBool *")                                                                       \
    X(char_, "_p_char", "char *")                                                                                \
    X(difference_type, "_p_difference_type", "difference_type *")                                                \
    X(hxEDeviceSensorType, "_p_hxEDeviceSensorType", "enum hxEDeviceSensorType *|hxEDeviceSensorType *")         \
    X(hxEFPGAConfigurationMethod, "_p_hxEFPGAConfigurationMethod",                                               \
      "enum hxEFPGAConfigurationMethod *|hx_FPGAConfigurationMethod *")                                          \
    X(hxEFPGAVendor, "_p_hxEFPGAVendor", "enum hxEFPGAVendor *|hxEFPGAVendor *")                                 \
    X(hxTCallbackInfo, "_p_hxTCallbackInfo", "hxTCallbackInfo *")                                                \
    X(hxTDeviceInfo, "_p_hxTDeviceInfo", "hxTDeviceInfo *")                                                      \
    X(hxTDeviceMatchInfo, "_p_hxTDeviceMatchInfo", "hxTDeviceMatchInfo *")                                       \
    X(hxTDeviceSensor, "_p_hxTDeviceSensor", "std::vector< hxTDeviceSensor >::value_type *|hxTDeviceSensor *")   \
    X(hxTFPGAResetProfile, "_p_hxTFPGAResetProfile", "hxTFPGAResetProfile *")                                    \
    X(hxTFlashLayout, "_p_hxTFlashLayout", "hxTFlashLayout *")                                                   \
    X(hxTRegisterEntry, "_p_hxTRegisterEntry", "std::vector< hxTRegisterEntry >::value_type *|hxTRegisterEntry *") \
    X(hxTTriggerEntry, "_p_hxTTriggerEntry", "hxTTriggerEntry *")                                                \
    X(DrovelPtr, "_p_hxstd__auto_ptrT_HalvexLegacy__hxCDrovel_t",                                                \
      "hxstd::auto_ptr< HalvexLegacy::hxCDrovel > *|Halvex::DrovelPtr *")                                        \
    X(int_, "_p_int", "Bool *|int *")                                                                            \
    X(p_PyObject, "_p_p_PyObject", "PyObject **")                                                                \
    X(size_type, "_p_size_type", "size_type *")                                                                  \
    X(ScriptValueAllocator, "_p_std__allocatorT_Halvex__ScriptValue_t",                                          \
      "std::allocator< Halvex::ScriptValue > *|std::vector< Halvex::ScriptValue >::allocator_type *")            \
    X(SensorAllocator, "_p_std__allocatorT_hxTDeviceSensor_t",                                                   \
      "std::allocator< hxTDeviceSensor > *|std::vector< hxTDeviceSensor >::allocator_type *")                    \
    X(RegisterEntryAllocator, "_p_std__allocatorT_hxTRegisterEntry_t",                                           \
      "std::allocator< hxTRegisterEntry > *|std::vector< hxTRegisterEntry >::allocator_type *")                  \
    X(StringAllocator, "_p_std__allocatorT_std__string_t",                                                       \
      "std::vector< std::string >::allocator_type *|std::allocator< std::string > *")                            \
    X(invalid_argument, "_p_std__invalid_argument", "std::invalid_argument *")                                   \
    X(runtime_error, "_p_std__runtime_error", "std::runtime_error *")                                            \
    X(ScriptValueVector, "_p_std__vectorT_Halvex__ScriptValue_std__allocatorT_Halvex__ScriptValue_t_t",          \
      "std::vector< Halvex::ScriptValue > *|std::vector< Halvex::ScriptValue,std::allocator< Halvex::ScriptValue > > *") \
    X(SensorVector, "_p_std__vectorT_hxTDeviceSensor_std__allocatorT_hxTDeviceSensor_t_t",                       \
      "std::vector< hxTDeviceSensor > *|std::vector< hxTDeviceSensor,std::allocator< hxTDeviceSensor > > *")     \
    X(RegisterEntryVector, "_p_std__vectorT_hxTRegisterEntry_std__allocatorT_hxTRegisterEntry_t_t",              \
      "std::vector< hxTRegisterEntry > *|std::vector< hxTRegisterEntry,std::allocator< hxTRegisterEntry > > *|hxTRegisterEntries *") \
    X(StringVector, "_p_std__vectorT_std__string_std__allocatorT_std__string_t_t",                               \
      "std::vector< std::string,std::allocator< std::string > > *|std::vector< std::string > *")                 \
    X(SwigPyIterator, "_p_swig__SwigPyIterator", "swig::SwigPyIterator *")                                       \
    X(unsigned_char, "_p_unsigned_char", "unsigned char *|UINT8 *")                                              \
    X(unsigned_int, "_p_unsigned_int", "UINT32 *|unsigned int *")                                                \
    X(value_type, "_p_value_type", "value_type *")

// Types accepted where another is expected (the derived alias classes share the base's address).
// X(target, source)
#define HX_TYPE_CASTS(X)                   \
    X(hxCDrovel, Drovel)                   \
    X(hxCPLL22150, PLL22150)               \
    X(hxCPLL22393, PLL22393)               \
    X(hxCDrovelDevices, DrovelDevices)     \
    X(hxTCallbackInfo, CallbackInfo)       \
    X(runtime_error, ImplError)

namespace hx::types {
enum : int {
#define HX_TYPE_INDEX(id, mangled, pretty) id,
    // Rows are numbered from zero in list order: Drovel is 0, hxCDrovel is 5 and value_type, the
    // last, is 49, which makes kCount 50. Each row supplies its own trailing comma, so kCount must
    // stay last to equal the number of rows. Inserting a row shifts the indices after it, so refer
    // to types by identifier and never by a stored number.
    HX_TYPES(HX_TYPE_INDEX)
#undef HX_TYPE_INDEX
    kCount
};

// The mangled and readable names of each type, by its index.
struct Names {
    const char *mangled;
    const char *readable;
};
inline constexpr Names kNames[] = {
#define HX_TYPE_NAMES(id, mangled, pretty) {mangled, pretty},
    HX_TYPES(HX_TYPE_NAMES)
#undef HX_TYPE_NAMES
};
}  // namespace hx::types

namespace hx {
// Declared without its members so that users of the indices need not include the runtime headers.
// The pointer can be passed on with this alone; code that reads the table's fields needs the full
// definition, which types.cpp gets through runtime/registry.h.
struct TypeTable;
// The first call fills the table through a function-local static, so this happens once even if
// threads race, and later calls return the same static object, which the caller must not free.
// Filling it again would overwrite the cast entries and null their links. Each type's list holds
// its sources and then itself: for hxCDrovel, slot 0 accepts Drovel at an unchanged address and
// slot 1 is hxCDrovel. There are three slots per type, so a type can have at most two sources
// unless kMaxCasts grows.
TypeTable *ModuleTypeTable();
}  // namespace hx
