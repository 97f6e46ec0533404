// The clock-synthesiser configurations: HalvexLegacy::hxCPLL22150 (also Halvex::PLL22150) and
// HalvexLegacy::hxCPLL22393 (also Halvex::PLL22393), each owning one configuration handle of
// the library and forwarding each method to one library function; PLL22150 and PLL22393 are
// their alias classes of the global namespace. The library does all frequency arithmetic and
// range checks; a setter that reports a yes/no answer reads it as true only for exactly 1
// (hxCPLL22393::SetCrystalLoad: for any non-zero result).
#pragma once
#include "device/handle.h"
#include "library/hxDrovel.h"

namespace HalvexLegacy {

// Keeps no copy of any setting: getters ask the library each time. Construction can leave the
// handle null without throwing, so code that creates an object has to test Handle() before using
// it, as NewConfiguration does.
class hxCPLL22150 {
  public:
    // Each enumerator takes its value from the library's constant, which is what lets the methods
    // below cast between the two without a translation table.
    enum ClockSource {
        ClkSrc_Ref = hxCPLL22150_ClkSrc_Ref,
        ClkSrc_Div1ByN = hxCPLL22150_ClkSrc_Div1ByN,
        ClkSrc_Div1By2 = hxCPLL22150_ClkSrc_Div1By2,
        ClkSrc_Div1By3 = hxCPLL22150_ClkSrc_Div1By3,
        ClkSrc_Div2ByN = hxCPLL22150_ClkSrc_Div2ByN,
        ClkSrc_Div2By2 = hxCPLL22150_ClkSrc_Div2By2,
        ClkSrc_Div2By4 = hxCPLL22150_ClkSrc_Div2By4,
    };
    enum DividerSource { DivSrc_Ref = hxCPLL22150_DivSrc_Ref, DivSrc_VCO = hxCPLL22150_DivSrc_VCO };

    // A null result is stored as it is; no exception reports it.
    hxCPLL22150() : handle_(hxPLL22150_Construct()) {}
    // Virtual, so that deleting a PLL22150 through a pointer to this base is well defined. The
    // handle itself is released by the member.
    virtual ~hxCPLL22150() = default;
    // Two objects must never own one handle. Declaring the copy operations deleted also leaves the
    // class without move operations, so objects are passed by pointer.
    hxCPLL22150(const hxCPLL22150 &) = delete;
    hxCPLL22150 &operator=(const hxCPLL22150 &) = delete;

    // The handle is lent, not given: the object still destroys it, so a caller must neither
    // destroy it nor keep it longer than the object.
    hxPLL22150_HANDLE Handle() const { return handle_; }

    void SetCrystalLoad(double load) { hxPLL22150_SetCrystalLoad(handle_, load); }
    void SetReference(double frequency, bool extOsc) { hxPLL22150_SetReference(handle_, frequency, extOsc ? 1 : 0); }
    double GetReference() { return hxPLL22150_GetReference(handle_); }
    // Only 1 counts as success; an answer of 0 or of a negative number both read as false.
    bool SetVCOParameters(int p, int q) { return hxPLL22150_SetVCOParameters(handle_, p, q) == 1; }
    int GetVCOP() { return hxPLL22150_GetVCOP(handle_); }
    int GetVCOQ() { return hxPLL22150_GetVCOQ(handle_); }
    double GetVCOFrequency() { return hxPLL22150_GetVCOFrequency(handle_); }
    void SetDiv1(DividerSource source, int divider) { hxPLL22150_SetDiv1(handle_, source, divider); }
    void SetDiv2(DividerSource source, int divider) { hxPLL22150_SetDiv2(handle_, source, divider); }
    // The cast does not check the number, so a value the library returns outside the enumeration
    // is passed on as it is.
    DividerSource GetDiv1Source() { return static_cast<DividerSource>(hxPLL22150_GetDiv1Source(handle_)); }
    DividerSource GetDiv2Source() { return static_cast<DividerSource>(hxPLL22150_GetDiv2Source(handle_)); }
    int GetDiv1Divider() { return hxPLL22150_GetDiv1Divider(handle_); }
    int GetDiv2Divider() { return hxPLL22150_GetDiv2Divider(handle_); }
    void SetOutputSource(int output, ClockSource source) { hxPLL22150_SetOutputSource(handle_, output, source); }
    void SetOutputEnable(int output, bool enable) { hxPLL22150_SetOutputEnable(handle_, output, enable ? 1 : 0); }
    ClockSource GetOutputSource(int output) {
        return static_cast<ClockSource>(hxPLL22150_GetOutputSource(handle_, output));
    }
    double GetOutputFrequency(int output) { return hxPLL22150_GetOutputFrequency(handle_, output); }
    bool IsOutputEnabled(int output) { return hxPLL22150_IsOutputEnabled(handle_, output) == 1; }

  private:
    // OwnedHandle converts implicitly to the raw handle, which is why handle_ can be passed
    // straight to the library functions.
    Halvex::OwnedHandle<hxPLL22150_HANDLE, hxPLL22150_Destruct> handle_;
};

// Follows the same ownership rules as hxCPLL22150, but most of its setters report whether the
// library accepted the values, and its PLL calls take an index.
class hxCPLL22393 {
  public:
    enum ClockSource {
        ClkSrc_Ref = hxCPLL22393_ClkSrc_Ref,
        ClkSrc_PLL0_0 = hxCPLL22393_ClkSrc_PLL0_0,
        ClkSrc_PLL0_180 = hxCPLL22393_ClkSrc_PLL0_180,
        ClkSrc_PLL1_0 = hxCPLL22393_ClkSrc_PLL1_0,
        ClkSrc_PLL1_180 = hxCPLL22393_ClkSrc_PLL1_180,
        ClkSrc_PLL2_0 = hxCPLL22393_ClkSrc_PLL2_0,
        ClkSrc_PLL2_180 = hxCPLL22393_ClkSrc_PLL2_180,
    };

    hxCPLL22393() : handle_(hxPLL22393_Construct()) {}
    virtual ~hxCPLL22393() = default;
    hxCPLL22393(const hxCPLL22393 &) = delete;
    hxCPLL22393 &operator=(const hxCPLL22393 &) = delete;

    hxPLL22393_HANDLE Handle() const { return handle_; }

    // Compared with 0, not 1: an answer of 2 is true here but would be false in SetPLLParameters.
    bool SetCrystalLoad(double load) { return hxPLL22393_SetCrystalLoad(handle_, load) != 0; }
    void SetReference(double frequency) { hxPLL22393_SetReference(handle_, frequency); }
    double GetReference() { return hxPLL22393_GetReference(handle_); }
    // The binding's form with three integers relies on this default, so changing it would change
    // what Python callers get when they leave enable out.
    bool SetPLLParameters(int n, int p, int q, bool enable = true) {
        return hxPLL22393_SetPLLParameters(handle_, n, p, q, enable ? 1 : 0) == 1;
    }
    bool SetPLLLF(int n, int lf) { return hxPLL22393_SetPLLLF(handle_, n, lf) == 1; }
    bool SetOutputDivider(int n, int divider) { return hxPLL22393_SetOutputDivider(handle_, n, divider) == 1; }
    bool SetOutputSource(int n, ClockSource source) { return hxPLL22393_SetOutputSource(handle_, n, source) == 1; }
    void SetOutputEnable(int n, bool enable) { hxPLL22393_SetOutputEnable(handle_, n, enable ? 1 : 0); }
    int GetPLLP(int n) { return hxPLL22393_GetPLLP(handle_, n); }
    int GetPLLQ(int n) { return hxPLL22393_GetPLLQ(handle_, n); }
    double GetPLLFrequency(int n) { return hxPLL22393_GetPLLFrequency(handle_, n); }
    int GetOutputDivider(int n) { return hxPLL22393_GetOutputDivider(handle_, n); }
    ClockSource GetOutputSource(int n) { return static_cast<ClockSource>(hxPLL22393_GetOutputSource(handle_, n)); }
    double GetOutputFrequency(int n) { return hxPLL22393_GetOutputFrequency(handle_, n); }
    bool IsOutputEnabled(int n) { return hxPLL22393_IsOutputEnabled(handle_, n) == 1; }
    bool IsPLLEnabled(int n) { return hxPLL22393_IsPLLEnabled(handle_, n) == 1; }

  private:
    // Destroyed with the object, which is the one place where the library configuration is
    // released.
    Halvex::OwnedHandle<hxPLL22393_HANDLE, hxPLL22393_Destruct> handle_;
};

}  // namespace HalvexLegacy

namespace Halvex {
using PLL22150 = HalvexLegacy::hxCPLL22150;
using PLL22393 = HalvexLegacy::hxCPLL22393;
}  // namespace Halvex

// A derived class instead of a using-declaration, because the binding registers it under a type
// index of its own and so needs a distinct C++ type. It adds no data, and construction, Handle()
// and the destructor come from the base.
class PLL22150 : public HalvexLegacy::hxCPLL22150 {};
class PLL22393 : public HalvexLegacy::hxCPLL22393 {};
