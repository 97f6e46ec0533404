// The flat functions of the two clock-synthesiser configurations and their alias classes. Every
// one of them, construction and destruction included, releases the interpreter lock around its
// library call.
#include "device/pll.h"
#include "device/device_methods.h"
#include "types/types.h"
#include "runtime/convert.h"

namespace hx {
namespace {

using HalvexLegacy::hxCPLL22150;
using HalvexLegacy::hxCPLL22393;

using Pll22150 = Self<hxCPLL22150, "HalvexLegacy::hxCPLL22150 *", types::hxCPLL22150>;
using Pll22393 = Self<hxCPLL22393, "HalvexLegacy::hxCPLL22393 *", types::hxCPLL22393>;
using ClockSource22150 = IntAs<"HalvexLegacy::hxCPLL22150::ClockSource">;
using DividerSource22150 = IntAs<"HalvexLegacy::hxCPLL22150::DividerSource">;
using ClockSource22393 = IntAs<"HalvexLegacy::hxCPLL22393::ClockSource">;

// The cast itself checks nothing: whether the number is a source the chip knows is left to the
// library call behind SetDiv1 and SetDiv2.
inline hxCPLL22150::DividerSource Divider(DividerSource22150 s) { return static_cast<hxCPLL22150::DividerSource>(s.value); }

// A new configuration object as an owning pointer; one whose library handle could not be made is
// refused with MemoryError instead of becoming an object that only ever fails.
template <class T, int TypeIndex>
NewPointer<TypeIndex> NewConfiguration() {
    // The constructor asks the library for a handle and does not throw when it gets none, so the
    // object exists either way and has to be tested before it is handed out.
    T *object = new T;
    if (!object->Handle()) {
        // No smart pointer guards the object, so it must be deleted before the throw or it would
        // leak. Its null handle is no obstacle, as the library's destructor takes one.
        delete object;
        // This body runs with the interpreter lock released, so the error goes through
        // SetErrorLocked; a direct PyErr_ call would touch interpreter state without the lock.
        SetErrorLocked(PyExc_MemoryError, "the device library could not make a clock configuration");
        // The exception carries no message of its own, so the Python error has to be set before it
        // is thrown.
        throw PythonErrorSet{};
    }
    // NewPointer knows only the type index, not T, so the compiler does not notice a mismatched
    // pair. Each caller has to pass the index that belongs to its class.
    return NewPointer<TypeIndex>{object};
}

// new_, delete_, _swigregister and _swiginit of one class.
template <class T, FixedString Name, int TypeIndex>
void AddLifetime(MethodList &out) {
    // The exported names are joined at compile time: Name "PLL22150" gives "new_PLL22150" here and
    // "PLL22150 *" as the pointer type of the delete function below.
    out.push_back(Flat<"new_" + Name, Released, []() { return NewConfiguration<T, TypeIndex>(); }>());
    // Deleting runs the inherited destructor, which gives the library handle back; the pointer
    // must not be used afterwards.
    out.push_back(Flat<"delete_" + Name, Released,
                       [](Disowned<T, Name + " *", TypeIndex> p) { delete p.pointer; }>());
    out.push_back(Register<Name + "_swigregister", TypeIndex>());
    out.push_back(Init<Name + "_swiginit">());
}

}  // namespace

// Builds the table in the order of the sections below. The two hxCPLL classes list every method;
// the alias classes add only construction, deletion and registration, because their C++ classes
// declare no members beyond those they inherit.
MethodList PllMethods() {
    MethodList out;

    // --- hxCPLL22150 --------------------------------------------------------------------------
    out.push_back(Flat<"new_hxCPLL22150", Released, []() { return NewConfiguration<hxCPLL22150, types::hxCPLL22150>(); }>());
    // The delete ends the configuration too: the object's handle_ member calls hxPLL22150_Destruct
    // as it is destroyed.
    out.push_back(Flat<"delete_hxCPLL22150", Released,
                       [](Disowned<hxCPLL22150, "HalvexLegacy::hxCPLL22150 *", types::hxCPLL22150> p) { delete p.pointer; }>());
    // Nothing comes back to the caller here, whereas hxCPLL22393_SetCrystalLoad returns a yes/no
    // answer.
    out.push_back(Flat<"hxCPLL22150_SetCrystalLoad", Released, [](Pll22150 p, Double load) { p->SetCrystalLoad(load); }>());
    out.push_back(Flat<"hxCPLL22150_SetReference", Released,
                       [](Pll22150 p, Double f, Bool extOsc) { p->SetReference(f, extOsc); }>());
    out.push_back(Flat<"hxCPLL22150_GetReference", Released, [](Pll22150 p) { return p->GetReference(); }>());
    // The result is the only sign that the library turned the P and Q values down, since no
    // exception is raised here for a refusal.
    out.push_back(Flat<"hxCPLL22150_SetVCOParameters", Released,
                       [](Pll22150 p, Int pv, Int qv) { return p->SetVCOParameters(pv, qv); }>());
    out.push_back(Flat<"hxCPLL22150_GetVCOP", Released, [](Pll22150 p) { return p->GetVCOP(); }>());
    out.push_back(Flat<"hxCPLL22150_GetVCOQ", Released, [](Pll22150 p) { return p->GetVCOQ(); }>());
    out.push_back(Flat<"hxCPLL22150_GetVCOFrequency", Released, [](Pll22150 p) { return p->GetVCOFrequency(); }>());
    // The source goes through Divider because the method takes the enumeration, while the argument
    // arrives as an integer wrapper.
    out.push_back(Flat<"hxCPLL22150_SetDiv1", Released,
                       [](Pll22150 p, DividerSource22150 s, Int div) { p->SetDiv1(Divider(s), div); }>());
    out.push_back(Flat<"hxCPLL22150_SetDiv2", Released,
                       [](Pll22150 p, DividerSource22150 s, Int div) { p->SetDiv2(Divider(s), div); }>());
    // The enumeration leaves as a plain int with the library's numbering, so a value read here can
    // be passed back to SetDiv1 unchanged.
    out.push_back(Flat<"hxCPLL22150_GetDiv1Source", Released, [](Pll22150 p) { return static_cast<int>(p->GetDiv1Source()); }>());
    out.push_back(Flat<"hxCPLL22150_GetDiv2Source", Released, [](Pll22150 p) { return static_cast<int>(p->GetDiv2Source()); }>());
    out.push_back(Flat<"hxCPLL22150_GetDiv1Divider", Released, [](Pll22150 p) { return p->GetDiv1Divider(); }>());
    out.push_back(Flat<"hxCPLL22150_GetDiv2Divider", Released, [](Pll22150 p) { return p->GetDiv2Divider(); }>());
    // The output number and the source are passed on without a check, and the method returns
    // nothing, so a caller who needs confirmation has to read the setting back with
    // GetOutputSource.
    out.push_back(Flat<"hxCPLL22150_SetOutputSource", Released, [](Pll22150 p, Int output, ClockSource22150 s) {
        p->SetOutputSource(output, static_cast<hxCPLL22150::ClockSource>(s.value));
    }>());
    out.push_back(Flat<"hxCPLL22150_SetOutputEnable", Released,
                       [](Pll22150 p, Int output, Bool enable) { p->SetOutputEnable(output, enable); }>());
    out.push_back(Flat<"hxCPLL22150_GetOutputSource", Released,
                       [](Pll22150 p, Int output) { return static_cast<int>(p->GetOutputSource(output)); }>());
    out.push_back(Flat<"hxCPLL22150_GetOutputFrequency", Released,
                       [](Pll22150 p, Int output) { return p->GetOutputFrequency(output); }>());
    out.push_back(Flat<"hxCPLL22150_IsOutputEnabled", Released,
                       [](Pll22150 p, Int output) { return p->IsOutputEnabled(output); }>());
    out.push_back(Register<"hxCPLL22150_swigregister", types::hxCPLL22150>());
    out.push_back(Init<"hxCPLL22150_swiginit">());

    // --- hxCPLL22393 --------------------------------------------------------------------------
    out.push_back(Flat<"new_hxCPLL22393", Released, []() { return NewConfiguration<hxCPLL22393, types::hxCPLL22393>(); }>());
    out.push_back(Flat<"delete_hxCPLL22393", Released,
                       [](Disowned<hxCPLL22393, "HalvexLegacy::hxCPLL22393 *", types::hxCPLL22393> p) { delete p.pointer; }>());
    out.push_back(Flat<"hxCPLL22393_SetCrystalLoad", Released, [](Pll22393 p, Double load) { return p->SetCrystalLoad(load); }>());
    out.push_back(Flat<"hxCPLL22393_SetReference", Released, [](Pll22393 p, Double f) { p->SetReference(f); }>());
    out.push_back(Flat<"hxCPLL22393_GetReference", Released, [](Pll22393 p) { return p->GetReference(); }>());
    // A lambda cannot carry the default argument of the C++ method, so each argument count has its
    // own callable. The form with three integers leaves enable to the default in the header, which
    // is true: a call with (0, 400, 48) reaches the library with 1 as its last argument, and
    // adding False makes that 0.
    out.push_back(Overload<"hxCPLL22393_SetPLLParameters", Released,
                           Prototypes<"HalvexLegacy::hxCPLL22393::SetPLLParameters(int,int,int,bool)",
                                      "HalvexLegacy::hxCPLL22393::SetPLLParameters(int,int,int)">,
                           [](Pll22393 p, Int n, Int pv, Int qv) { return p->SetPLLParameters(n, pv, qv); },
                           [](Pll22393 p, Int n, Int pv, Int qv, Bool enable) {
                               return p->SetPLLParameters(n, pv, qv, enable);
                           }>());
    // From here on n is forwarded as given; it selects a PLL in the PLL functions and an output in
    // the output functions, so the same number means different things in the two groups.
    out.push_back(Flat<"hxCPLL22393_SetPLLLF", Released, [](Pll22393 p, Int n, Int lf) { return p->SetPLLLF(n, lf); }>());
    out.push_back(Flat<"hxCPLL22393_SetOutputDivider", Released,
                       [](Pll22393 p, Int n, Int div) { return p->SetOutputDivider(n, div); }>());
    // Unlike its hxCPLL22150 namesake this setter returns the library's answer, so the lambda must
    // keep its return.
    out.push_back(Flat<"hxCPLL22393_SetOutputSource", Released, [](Pll22393 p, Int n, ClockSource22393 s) {
        return p->SetOutputSource(n, static_cast<hxCPLL22393::ClockSource>(s.value));
    }>());
    // This is the one output setter of the class without an answer; IsOutputEnabled reads the
    // state back.
    out.push_back(Flat<"hxCPLL22393_SetOutputEnable", Released,
                       [](Pll22393 p, Int n, Bool enable) { p->SetOutputEnable(n, enable); }>());
    out.push_back(Flat<"hxCPLL22393_GetPLLP", Released, [](Pll22393 p, Int n) { return p->GetPLLP(n); }>());
    out.push_back(Flat<"hxCPLL22393_GetPLLQ", Released, [](Pll22393 p, Int n) { return p->GetPLLQ(n); }>());
    out.push_back(Flat<"hxCPLL22393_GetPLLFrequency", Released, [](Pll22393 p, Int n) { return p->GetPLLFrequency(n); }>());
    out.push_back(Flat<"hxCPLL22393_GetOutputDivider", Released, [](Pll22393 p, Int n) { return p->GetOutputDivider(n); }>());
    // Cast to int for the same reason as the divider sources above: the number read is the one
    // SetOutputSource accepts.
    out.push_back(Flat<"hxCPLL22393_GetOutputSource", Released,
                       [](Pll22393 p, Int n) { return static_cast<int>(p->GetOutputSource(n)); }>());
    out.push_back(Flat<"hxCPLL22393_GetOutputFrequency", Released,
                       [](Pll22393 p, Int n) { return p->GetOutputFrequency(n); }>());
    out.push_back(Flat<"hxCPLL22393_IsOutputEnabled", Released, [](Pll22393 p, Int n) { return p->IsOutputEnabled(n); }>());
    out.push_back(Flat<"hxCPLL22393_IsPLLEnabled", Released, [](Pll22393 p, Int n) { return p->IsPLLEnabled(n); }>());
    out.push_back(Register<"hxCPLL22393_swigregister", types::hxCPLL22393>());
    out.push_back(Init<"hxCPLL22393_swiginit">());

    // --- the alias classes --------------------------------------------------------------------
    AddLifetime<PLL22150, "PLL22150", types::PLL22150>(out);
    // Inside hx the plain name finds the class of the global namespace, not Halvex::PLL22393,
    // which is merely another name for hxCPLL22393. The distinction matters, since the object made
    // here must be of the type its index stands for.
    AddLifetime<PLL22393, "PLL22393", types::PLL22393>(out);
    return out;
}

}  // namespace hx
