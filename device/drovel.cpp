// The flat functions of the device object: one line each, next to the class-layer method it
// calls. Most keep the interpreter lock for the library call; the byte-stream transfers, the
// register read, the flash reads and writes and the version queries release it.
#include "containers/sequence.h"
#include "device/arguments.h"
#include "device/drovel.h"
#include "device/device_methods.h"
#include "device/record_kinds.h"
#include "types/types.h"
#include "runtime/convert.h"

#include <climits>
#include <stdexcept>

namespace hx {
namespace {

using HalvexLegacy::hxCDrovel;
using HalvexLegacy::hxCPLL22150;
using HalvexLegacy::hxCPLL22393;

// --- argument kinds -----------------------------------------------------------------------------
using DeviceToDelete = Disowned<hxCDrovel, "HalvexLegacy::hxCDrovel *", types::hxCDrovel>;
using AliasToDelete = Disowned<Drovel, "Drovel *", types::Drovel>;

using BoardModel = IntAs<"HalvexLegacy::hxCDrovel::BoardModel">;
using ConfigurationMethod = IntAs<"hxEFPGAConfigurationMethod">;

using DeviceInfo = Ptr<hxTDeviceInfo, "hxTDeviceInfo *", types::hxTDeviceInfo>;
using ConstDeviceInfo = Ptr<hxTDeviceInfo, "hxTDeviceInfo const *", types::hxTDeviceInfo>;
using MatchInfo = Ref<hxTDeviceMatchInfo, "hxTDeviceMatchInfo const &", types::hxTDeviceMatchInfo>;
using Profile = Ptr<hxTFPGAResetProfile, "hxTFPGAResetProfile *", types::hxTFPGAResetProfile>;
using ConstProfile = Ptr<hxTFPGAResetProfile, "hxTFPGAResetProfile const *", types::hxTFPGAResetProfile>;

using Pll22150 = Ref<hxCPLL22150, "HalvexLegacy::hxCPLL22150 &", types::hxCPLL22150>;
using ConstPll22150 = Ref<hxCPLL22150, "HalvexLegacy::hxCPLL22150 const &", types::hxCPLL22150>;
using Pll22393 = Ref<hxCPLL22393, "HalvexLegacy::hxCPLL22393 &", types::hxCPLL22393>;
using ConstPll22393 = Ref<hxCPLL22393, "HalvexLegacy::hxCPLL22393 const &", types::hxCPLL22393>;

using RegisterBatch = ContainerOf<hxTRegisterEntry, "hxTRegisterEntries &">;
using ConstRegisterBatch = SequenceOf<hxTRegisterEntry, "hxTRegisterEntries const &">;

// A register batch whose count fits the library's int.
template <class Entries>
Entries &Batch(Entries &entries) {
    // Compares as size_t, so INT_MAX is widened and the count is never narrowed. 2147483647
    // entries and an empty batch pass, 2147483648 throws before the library is called.
    if (entries.size() > static_cast<std::size_t>(INT_MAX))
        throw std::length_error("a register batch holds at most 2147483647 entries");
    // Hands back the same object, so the check can wrap the argument within a call. Entries is
    // deduced as const for a batch that is written to the device, and as non-const for one that is
    // read into.
    return entries;
}

// A new object of the class layer, handed to Python as an owning pointer; one whose library
// handle could not be made is refused with MemoryError instead of becoming an object that only
// ever fails.
template <int TypeIndex, class T>
NewPointer<TypeIndex> NewObject(T *object, const char *what) {
    if (!object->Handle()) {
        delete object;
        SetErrorLocked(PyExc_MemoryError, what);
        throw PythonErrorSet{};
    }
    return NewPointer<TypeIndex>{object};
}

// A text the library receives as a NUL-terminated string: one with an embedded NUL would reach
// it cut short (another serial, device ID or file), so it is refused.
template <class Text>
const std::string &WholeText(const Text &text, const char *what) {
    // std::string keeps its length apart from its bytes, so a NUL in the middle is found here: a
    // text of A, B, NUL, C has length 4 but would end after AB for a C string. An empty text
    // passes.
    if (text.value.find('\0') != std::string::npos)
        throw std::invalid_argument(std::string("embedded null character in ") + what);
    // A reference into the argument, not a copy, so it holds only as long as the argument does.
    // The lambdas below use it within the library call, while their argument is still alive.
    return text.value;
}

// The bytes of a writable buffer, as the library takes them.
inline unsigned char *Bytes(const WritableBuffer &b) { return reinterpret_cast<unsigned char *>(b.data); }

// A text the library owns, copied inside the native action (so it is ours before anything else
// can change it); a null text becomes None.
struct CopiedText {
    bool present = false;
    std::string text;
    static constexpr Typing typing{"Optional[str]"};
    // Touches no Python object, so it may run inside a Released action, where the interpreter lock
    // is not held. The null test comes first because a std::string must not be built from a null
    // pointer.
    static CopiedText Of(const char *library) {
        CopiedText t;
        if (library) {
            t.present = true;
            t.text = library;
        }
        return t;
    }
};
// Creates or returns Python objects, so it needs the interpreter lock. That is why the native
// actions return a CopiedText and leave this step for later.
PyObject *ToPython(const CopiedText &t) {
    if (!t.present) Py_RETURN_NONE;
    return FromStdString(t.text);
}

// --- the five version queries, once as static methods and once at module level ---------------
template <FixedString Prefix>
void AddVersionFunctions(MethodList &out) {
    // The prefix decides the flat name: "hxCDrovel_" gives hxCDrovel_GetAPIVersionMajor, and an
    // empty prefix gives GetAPIVersionMajor. No device argument is taken, since the class methods
    // are static.
    out.push_back(Flat<Prefix + "GetAPIVersionMajor", Released, []() { return hxCDrovel::GetAPIVersionMajor(); }>());
    out.push_back(Flat<Prefix + "GetAPIVersionMinor", Released, []() { return hxCDrovel::GetAPIVersionMinor(); }>());
    out.push_back(Flat<Prefix + "GetAPIVersionMicro", Released, []() { return hxCDrovel::GetAPIVersionMicro(); }>());
    // The copy is made within the lambda, before the lock is taken back, so the library's pointer
    // is not used after the action ends.
    out.push_back(Flat<Prefix + "GetAPIVersionString", Released,
                       []() { return CopiedText::Of(hxCDrovel::GetAPIVersionString()); }>());
    // All three numbers are required, and the comparison itself is left to the library, whose
    // answer is returned unchanged.
    out.push_back(Flat<Prefix + "CheckAPIVersion", Released,
                       [](Int major, Int minor, Int micro) { return hxCDrovel::CheckAPIVersion(major, minor, micro); }>());
}

// --- the byte-stream transfers, once under each of their two names ---------------------------
template <FixedString Suffix>
void AddPipeFunctions(MethodList &out) {
    // Python passes an endpoint and a buffer; the length comes from the buffer itself, so the two
    // cannot disagree. The lock is released for the transfer, so other Python threads run
    // meanwhile and must leave the buffer's contents alone until the call returns. A writable
    // buffer is asked for even when sending, because Bytes yields a non-const pointer.
    out.push_back(Flat<"hxCDrovel_WriteToPipeIn" + Suffix, Released, [](Device d, Int ep, const WritableBuffer &b) {
        return d->WriteToPipeIn(ep, b.length, Bytes(b));
    }>());
    // The data lands in the caller's buffer, whose length sets how much is asked for. What comes
    // back to Python is the library's result, not the bytes.
    out.push_back(Flat<"hxCDrovel_ReadFromPipeOut" + Suffix, Released, [](Device d, Int ep, const WritableBuffer &b) {
        return d->ReadFromPipeOut(ep, b.length, Bytes(b));
    }>());
    // The block size stands between endpoint and length. Both sizes and the endpoint are plain
    // integers to the library, so swapping them would still compile.
    out.push_back(Flat<"hxCDrovel_WriteToBlockPipeIn" + Suffix, Released,
                       [](Device d, Int ep, Int block, const WritableBuffer &b) {
                           return d->WriteToBlockPipeIn(ep, block, b.length, Bytes(b));
                       }>());
    out.push_back(Flat<"hxCDrovel_ReadFromBlockPipeOut" + Suffix, Released,
                       [](Device d, Int ep, Int block, const WritableBuffer &b) {
                           return d->ReadFromBlockPipeOut(ep, block, b.length, Bytes(b));
                       }>());
}

}  // namespace

MethodList DeviceMethods() {
    MethodList out;

    // --- object life --------------------------------------------------------------------------
    out.push_back(Flat<"new_hxCDrovel", Held, []() {
        return NewObject<types::hxCDrovel>(new hxCDrovel, "the device library could not make a device object");
    }>());
    out.push_back(Flat<"delete_hxCDrovel", Held, [](DeviceToDelete d) { delete d.pointer; }>());
    out.push_back(Register<"hxCDrovel_swigregister", types::hxCDrovel>());
    out.push_back(Init<"hxCDrovel_swiginit">());
    out.push_back(Flat<"new_Drovel", Held, []() {
        return NewObject<types::Drovel>(new Drovel, "the device library could not make a device object");
    }>());
    out.push_back(Flat<"delete_Drovel", Held, [](AliasToDelete d) { delete d.pointer; }>());
    out.push_back(Register<"Drovel_swigregister", types::Drovel>());
    out.push_back(Init<"Drovel_swiginit">());

    // --- opening, state, the board list -------------------------------------------------------
    out.push_back(Overload<"hxCDrovel_OpenBySerial", Held,
                           Prototypes<"HalvexLegacy::hxCDrovel::OpenBySerial(std::string)",
                                      "HalvexLegacy::hxCDrovel::OpenBySerial()">,
                           [](Device d) { return d->OpenBySerial(); },
                           [](Device d, const StdString &serial) {
                               return d->OpenBySerial(WholeText(serial, "the serial number"));
                           }>());
    out.push_back(Flat<"hxCDrovel_Close", Held, [](Device d) { d->Close(); }>());
    out.push_back(Flat<"hxCDrovel_IsOpen", Held, [](Device d) { return d->IsOpen(); }>());
    out.push_back(Flat<"hxCDrovel_IsRemote", Held, [](Device d) { return d->IsRemote(); }>());
    out.push_back(Flat<"hxCDrovel_GetDeviceCount", Held, [](Device d) { return d->GetDeviceCount(); }>());
    out.push_back(Flat<"hxCDrovel_GetDeviceListModel", Held,
                       [](Device d, Int index) { return static_cast<int>(d->GetDeviceListModel(index)); }>());
    out.push_back(Flat<"hxCDrovel_GetDeviceListSerial", Held,
                       [](Device d, Int index) { return d->GetDeviceListSerial(index); }>());
    out.push_back(Flat<"hxCDrovel_SetTimeout", Held, [](Device d, Int timeout) { d->SetTimeout(timeout); }>());

    // --- identity -----------------------------------------------------------------------------
    out.push_back(Flat<"hxCDrovel_GetBoardModel", Held, [](Device d) { return static_cast<int>(d->GetBoardModel()); }>());
    out.push_back(Flat<"hxCDrovel_GetDeviceMajorVersion", Held, [](Device d) { return d->GetDeviceMajorVersion(); }>());
    out.push_back(Flat<"hxCDrovel_GetDeviceMinorVersion", Held, [](Device d) { return d->GetDeviceMinorVersion(); }>());
    out.push_back(Flat<"hxCDrovel_GetSerialNumber", Held, [](Device d) { return d->GetSerialNumber(); }>());
    out.push_back(Flat<"hxCDrovel_GetDeviceID", Held, [](Device d) { return d->GetDeviceID(); }>());
    out.push_back(Flat<"hxCDrovel_SetDeviceID", Held,
                       [](Device d, const StdStringRef &id) { d->SetDeviceID(WholeText(id, "the device ID")); }>());
    out.push_back(Flat<"hxCDrovel_GetDeviceInfo", Held, [](Device d, DeviceInfo info) { return d->GetDeviceInfo(info); }>());
    out.push_back(Flat<"hxCDrovel_GetLastErrorMessage", Held,
                       [](ConstDevice d) { return CopiedText::Of(d->GetLastErrorMessage()); }>());

    // --- without a device ---------------------------------------------------------------------
    out.push_back(Flat<"hxCDrovel_GetErrorString", Held, [](Int code) { return hxCDrovel::GetErrorString(code); }>());
    out.push_back(Flat<"hxCDrovel_GetBoardModelString", Held, [](BoardModel model) {
        return hxCDrovel::GetBoardModelString(static_cast<hxCDrovel::BoardModel>(model.value));
    }>());
    out.push_back(Flat<"hxCDrovel_FindUSBDeviceModel", Held, [](UnsignedInt vid, UnsignedInt pid) {
        return static_cast<int>(hxCDrovel::FindUSBDeviceModel(vid, pid));
    }>());
    out.push_back(Overload<"hxCDrovel_AddCustomDevice", Held,
                           Prototypes<"HalvexLegacy::hxCDrovel::AddCustomDevice(hxTDeviceMatchInfo const &,hxTDeviceInfo const *)",
                                      "HalvexLegacy::hxCDrovel::AddCustomDevice(hxTDeviceMatchInfo const &)">,
                           [](MatchInfo match) { return hxCDrovel::AddCustomDevice(*match); },
                           [](MatchInfo match, ConstDeviceInfo info) { return hxCDrovel::AddCustomDevice(*match, info); }>());
    out.push_back(Flat<"hxCDrovel_RemoveCustomDevice", Held, [](Int id) { return hxCDrovel::RemoveCustomDevice(id); }>());
    AddVersionFunctions<"hxCDrovel_">(out);
    AddVersionFunctions<"">(out);

    // --- FPGA configuration, reset profiles, flash --------------------------------------------
    out.push_back(Flat<"hxCDrovel_ConfigureFPGA", Held,
                       [](Device d, const StdStringRef &path) { return d->ConfigureFPGA(WholeText(path, "the file name")); }>());
    out.push_back(Flat<"hxCDrovel_ConfigureFPGAFromMemory", Held,
                       [](Device d, const ReadableBuffer &b) { return d->ConfigureFPGAFromMemory(b.data, b.length); }>());
    out.push_back(Flat<"hxCDrovel_ResetFPGA", Held, [](Device d) { return d->ResetFPGA(); }>());
    out.push_back(Flat<"hxCDrovel_GetFPGAResetProfile", Held,
                       [](Device d, ConfigurationMethod m, Profile p) { return d->GetFPGAResetProfile(m, p); }>());
    out.push_back(Flat<"hxCDrovel_SetFPGAResetProfile", Held,
                       [](Device d, ConfigurationMethod m, ConstProfile p) { return d->SetFPGAResetProfile(m, p); }>());
    out.push_back(Flat<"hxCDrovel_FlashEraseSector", Held, [](Device d, UInt32 a) { return d->FlashEraseSector(a); }>());
    out.push_back(Flat<"hxCDrovel_FlashWrite", Released,
                       [](Device d, UInt32 a, const WritableBuffer &b) { return d->FlashWrite(a, b.length, Bytes(b)); }>());
    out.push_back(Flat<"hxCDrovel_FlashRead", Released,
                       [](Device d, UInt32 a, const WritableBuffer &b) { return d->FlashRead(a, b.length, Bytes(b)); }>());

    // --- wires and triggers -------------------------------------------------------------------
    out.push_back(Flat<"hxCDrovel_UpdateWireIns", Held, [](Device d) { return d->UpdateWireIns(); }>());
    out.push_back(Flat<"hxCDrovel_GetWireInValue", Held, [](Device d, Int ep) {
        UINT32 value = 0;
        int status = d->GetWireInValue(ep, &value);
        return Outputs{status, UInt32{value}};
    }>());
    out.push_back(Overload<"hxCDrovel_SetWireInValue", Held,
                           Prototypes<"HalvexLegacy::hxCDrovel::SetWireInValue(int,UINT32,UINT32)",
                                      "HalvexLegacy::hxCDrovel::SetWireInValue(int,UINT32)">,
                           [](Device d, Int ep, UInt32 v) { return d->SetWireInValue(ep, v); },
                           [](Device d, Int ep, UInt32 v, UInt32 mask) { return d->SetWireInValue(ep, v, mask); }>());
    out.push_back(Flat<"hxCDrovel_UpdateWireOuts", Held, [](Device d) { return d->UpdateWireOuts(); }>());
    out.push_back(Flat<"hxCDrovel_GetWireOutValue", Held, [](Device d, Int ep) { return UInt32{d->GetWireOutValue(ep)}; }>());
    out.push_back(Flat<"hxCDrovel_ActivateTriggerIn", Held,
                       [](Device d, Int ep, Int bit) { return d->ActivateTriggerIn(ep, bit); }>());
    out.push_back(Flat<"hxCDrovel_UpdateTriggerOuts", Held, [](Device d) { return d->UpdateTriggerOuts(); }>());
    out.push_back(Flat<"hxCDrovel_IsTriggered", Held, [](Device d, Int ep, UInt32 mask) { return d->IsTriggered(ep, mask); }>());
    out.push_back(Flat<"hxCDrovel_GetTriggerOutVector", Held,
                       [](ConstDevice d, Int ep) { return UInt32{d->GetTriggerOutVector(ep)}; }>());

    // --- pipes and block pipes ----------------------------------------------------------------
    AddPipeFunctions<"">(out);
    AddPipeFunctions<"Thr">(out);
    out.push_back(Flat<"hxCDrovel_GetLastTransferLength", Held, [](Device d) { return d->GetLastTransferLength(); }>());

    // --- registers and I2C --------------------------------------------------------------------
    out.push_back(Flat<"hxCDrovel_ReadRegister", Released, [](Device d, UInt32 a) { return UInt32{d->ReadRegister(a)}; }>());
    out.push_back(Flat<"hxCDrovel_WriteRegister", Held, [](Device d, UInt32 a, UInt32 v) { return d->WriteRegister(a, v); }>());
    out.push_back(Flat<"hxCDrovel_ReadRegisters", Held,
                       [](Device d, const RegisterBatch &e) { return d->ReadRegisters(Batch(e.get())); }>());
    out.push_back(Flat<"hxCDrovel_WriteRegisters", Held,
                       [](Device d, const ConstRegisterBatch &e) { return d->WriteRegisters(Batch(e.get())); }>());
    out.push_back(Flat<"hxCDrovel_ReadI2C", Held,
                       [](Device d, Int a, const WritableBuffer &b) { return d->ReadI2C(a, b.length, Bytes(b)); }>());
    out.push_back(Flat<"hxCDrovel_WriteI2C", Held,
                       [](Device d, Int a, const WritableBuffer &b) { return d->WriteI2C(a, b.length, Bytes(b)); }>());

    // --- transfer settings and capability queries ---------------------------------------------
    out.push_back(Flat<"hxCDrovel_EnableAsynchronousTransfers", Held,
                       [](Device d, Bool enable) { d->EnableAsynchronousTransfers(enable); }>());
    out.push_back(Flat<"hxCDrovel_SetBTPipePollingInterval", Held,
                       [](Device d, Int interval) { return d->SetBTPipePollingInterval(interval); }>());
    out.push_back(Flat<"hxCDrovel_IsHighSpeed", Held, [](Device d) { return d->IsHighSpeed(); }>());
    out.push_back(Flat<"hxCDrovel_IsDrovelEnabled", Held, [](Device d) { return d->IsDrovelEnabled(); }>());
    out.push_back(Flat<"hxCDrovel_IsDrovel3Supported", Held, [](Device d) { return d->IsDrovel3Supported(); }>());
    out.push_back(Flat<"hxCDrovel_GetHostInterfaceWidth", Held, [](Device d) { return d->GetHostInterfaceWidth(); }>());

    // --- clock synthesiser configurations -----------------------------------------------------
    out.push_back(Flat<"hxCDrovel_GetPLL22150Configuration", Held,
                       [](Device d, Pll22150 p) { return d->GetPLL22150Configuration(*p); }>());
    out.push_back(Flat<"hxCDrovel_SetPLL22150Configuration", Held,
                       [](Device d, ConstPll22150 p) { return d->SetPLL22150Configuration(*p); }>());
    out.push_back(Flat<"hxCDrovel_GetEepromPLL22150Configuration", Held,
                       [](Device d, Pll22150 p) { return d->GetEepromPLL22150Configuration(*p); }>());
    out.push_back(Flat<"hxCDrovel_SetEepromPLL22150Configuration", Held,
                       [](Device d, ConstPll22150 p) { return d->SetEepromPLL22150Configuration(*p); }>());
    out.push_back(Flat<"hxCDrovel_GetPLL22393Configuration", Held,
                       [](Device d, Pll22393 p) { return d->GetPLL22393Configuration(*p); }>());
    out.push_back(Flat<"hxCDrovel_SetPLL22393Configuration", Held,
                       [](Device d, ConstPll22393 p) { return d->SetPLL22393Configuration(*p); }>());
    out.push_back(Flat<"hxCDrovel_GetEepromPLL22393Configuration", Held,
                       [](Device d, Pll22393 p) { return d->GetEepromPLL22393Configuration(*p); }>());
    out.push_back(Flat<"hxCDrovel_SetEepromPLL22393Configuration", Held,
                       [](Device d, ConstPll22393 p) { return d->SetEepromPLL22393Configuration(*p); }>());
    out.push_back(Flat<"hxCDrovel_LoadDefaultPLLConfiguration", Held,
                       [](Device d) { return d->LoadDefaultPLLConfiguration(); }>());
    return out;
}

}  // namespace hx
