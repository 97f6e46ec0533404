// The two clock synthesisers: configuration objects with the chips' frequency arithmetic and
// parameter ranges, and their transfer to and from a board (live chip and EEPROM copy).
//
// A PLL's (VCO's) frequency is reference * P / Q; a divider's or output's frequency is its source's
// frequency divided by its divider. Frequencies are in MHz, crystal loads in pF. Frequencies are
// those of the configuration, whether or not an output or PLL is enabled.
#include "world.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <locale>
#include <sstream>
#include <type_traits>

using namespace hxsim;

// The mutex guards c. Accessors reach it through with(), and transfer() takes the same lock, so a
// board copy never sees a half-made change.
struct hxPLL22150_s {
    std::mutex m;
    Pll22150Config c;
};

struct hxPLL22393_s {
    std::mutex m;
    Pll22393Config c;
};

namespace {

// Both chips' configurations are indexed with this same output count.
constexpr int kOutputs = 6;
constexpr int kPlls = 3;

// Bounds are inclusive. NaN and infinities fail, so a setter using this check cannot store them.
bool between(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }
bool validReference(double f) { return between(f, 1.0, 150.0); }
bool validLoad(double pf) { return between(pf, 6.0, 30.0); }
// Takes the P and Q being proposed, not stored ones. The product is a double, so no fraction is
// lost: 48 MHz with P 25 and Q 3 gives exactly 400 and passes, while P 8 and Q 4 gives 96 and
// fails.
bool validVco(double reference, int p, int q) { return between(reference * p / q, 100.0, 400.0); }
bool validOutput(int n) { return n >= 0 && n < kOutputs; }

// Locks p and runs f on its configuration; fallback for a null handle.
template <class H, class R, class F>
R with(H *p, R fallback, F &&f) {
    if (!p) return fallback;
    std::lock_guard g(p->m);
    return f(p->c);
}

// ---- 22150 ---------------------------------------------------------------------------------

double vco(const Pll22150Config &c) { return c.reference * c.p / c.q; }
// Gives the frequency before division. The fixed By2, By3 and By4 outputs need it, because they
// bypass the programmable divider.
double dividerInput(const Pll22150Config &c, int i) {
    return c.divSource[i] == hxCPLL22150_DivSrc_VCO ? vco(c) : c.reference;
}
double dividerOutput(const Pll22150Config &c, int i) { return dividerInput(c, i) / c.divider[i]; }

// The ByN sources use the stored divider and the others a fixed one. With divider 1 fed by a 192
// MHz VCO and set to 4, Div1ByN gives 48 MHz while Div1By3 gives 64 MHz. The caller must have
// checked n.
double outputFrequency(const Pll22150Config &c, int n) {
    switch (c.outSource[n]) {
    case hxCPLL22150_ClkSrc_Ref: return c.reference;
    case hxCPLL22150_ClkSrc_Div1ByN: return dividerOutput(c, 0);
    case hxCPLL22150_ClkSrc_Div1By2: return dividerInput(c, 0) / 2;
    case hxCPLL22150_ClkSrc_Div1By3: return dividerInput(c, 0) / 3;
    case hxCPLL22150_ClkSrc_Div2ByN: return dividerOutput(c, 1);
    case hxCPLL22150_ClkSrc_Div2By2: return dividerInput(c, 1) / 2;
    case hxCPLL22150_ClkSrc_Div2By4: return dividerInput(c, 1) / 4;
    }
    // Reached only for a source value with no case above.
    return 0.0;
}

// Serves SetDiv1 and SetDiv2 with i as 0 or 1. Source and divider are checked together before
// either is stored, so a rejected call changes nothing. The lower limit of 4 also keeps
// dividerOutput from dividing by zero.
int setDivider(hxPLL22150_HANDLE p, int i, int source, int divider) {
    return with(p, 0, [&](Pll22150Config &c) {
        if ((source != hxCPLL22150_DivSrc_Ref && source != hxCPLL22150_DivSrc_VCO) || divider < 4 || divider > 127) return 0;
        c.divSource[i] = source;
        c.divider[i] = divider;
        return 1;
    });
}

// ---- 22393 ---------------------------------------------------------------------------------

double pllFrequency(const Pll22393Config &c, int n) { return c.reference * c.pll[n].p / c.pll[n].q; }

// The _0 and _180 sources of a PLL share one frequency, so each pair falls through to the same
// result.
double sourceFrequency(const Pll22393Config &c, int source) {
    switch (source) {
    case hxCPLL22393_ClkSrc_Ref: return c.reference;
    case hxCPLL22393_ClkSrc_PLL0_0:
    case hxCPLL22393_ClkSrc_PLL0_180: return pllFrequency(c, 0);
    case hxCPLL22393_ClkSrc_PLL1_0:
    case hxCPLL22393_ClkSrc_PLL1_180: return pllFrequency(c, 1);
    case hxCPLL22393_ClkSrc_PLL2_0:
    case hxCPLL22393_ClkSrc_PLL2_180: return pllFrequency(c, 2);
    }
    return 0.0;
}

// Relies on the PLL source constants forming one run from PLL0_0 to PLL2_180. A source added to
// that run also needs a case in sourceFrequency, or its frequency reads as 0.
bool validSource22393(int s) { return s == hxCPLL22393_ClkSrc_Ref || (s >= hxCPLL22393_ClkSrc_PLL0_0 && s <= hxCPLL22393_ClkSrc_PLL2_180); }
bool validPll(int n) { return n >= 0 && n < kPlls; }

// ---- the EEPROM copy, as stored in the board's memory ----------------------------------------
// The chip's number, then every field of the configuration in the order of `fields`, as text
// separated by blanks. A stored copy with a field out of its range (damaged or edited) reads as
// the default configuration.

template <class T>
using Valid = bool (*)(T);

bool anyBool(bool) { return true; }
bool pValue(int v) { return v >= 8 && v <= 2055; }
bool q22150(int v) { return v >= 2 && v <= 129; }
bool q22393(int v) { return v >= 2 && v <= 257; }
bool divider22150(int v) { return v >= 4 && v <= 127; }
bool divider22393(int v) { return v >= 1 && v <= 127; }
bool divSource(int v) { return v == hxCPLL22150_DivSrc_Ref || v == hxCPLL22150_DivSrc_VCO; }
bool source22150(int v) { return v >= hxCPLL22150_ClkSrc_Ref && v <= hxCPLL22150_ClkSrc_Div2By4; }
bool loopFilter(int v) { return v >= 0 && v <= 4; }

template <class C, class F>
void fields(C &c, F &&f) {
    if constexpr (std::is_same_v<std::remove_const_t<C>, Pll22150Config>) {
        f(c.reference, Valid<double>(validReference));
        f(c.extOsc, Valid<bool>(anyBool));
        f(c.crystalLoad, Valid<double>(validLoad));
        f(c.p, Valid<int>(pValue));
        f(c.q, Valid<int>(q22150));
        for (int i = 0; i < 2; ++i) {
            f(c.divSource[i], Valid<int>(divSource));
            f(c.divider[i], Valid<int>(divider22150));
        }
        for (int n = 0; n < kOutputs; ++n) {
            f(c.outSource[n], Valid<int>(source22150));
            f(c.outEnable[n], Valid<bool>(anyBool));
        }
    } else {
        f(c.reference, Valid<double>(validReference));
        f(c.crystalLoad, Valid<double>(validLoad));
        for (auto &pll : c.pll) {
            f(pll.p, Valid<int>(pValue));
            f(pll.q, Valid<int>(q22393));
            f(pll.lf, Valid<int>(loopFilter));
            f(pll.enabled, Valid<bool>(anyBool));
        }
        for (int n = 0; n < kOutputs; ++n) {
            f(c.outDivider[n], Valid<int>(divider22393));
            f(c.outSource[n], Valid<int>(validSource22393));
            f(c.outEnable[n], Valid<bool>(anyBool));
        }
    }
}

template <class C>
constexpr const char *kChipName = std::is_same_v<C, Pll22150Config> ? "22150" : "22393";

template <class C>
std::string encodeClock(const C &c) {
    std::string out = kChipName<C>;
    fields(c, [&](const auto &field, auto) {
        char text[32];
        if constexpr (std::is_same_v<std::decay_t<decltype(field)>, double>) {
            std::snprintf(text, sizeof text, " %.17g", field);
        } else {
            std::snprintf(text, sizeof text, " %d", static_cast<int>(field));
        }
        out += text;
    });
    return out;
}

template <class C>
bool decodeClock(const std::string &in, C &c) {
    std::istringstream text(in);
    text.imbue(std::locale::classic());
    std::string chip;
    if (!(text >> chip) || chip != kChipName<C>) return false;
    C read;
    bool ok = true;
    fields(read, [&](auto &field, auto valid) {
        using T = std::decay_t<decltype(field)>;
        if constexpr (std::is_same_v<T, double>) {
            double v;
            ok = ok && (text >> v) && valid(v);
            if (ok) field = v;
        } else {
            long long v;
            ok = ok && (text >> v) && v >= INT_MIN && v <= INT_MAX && valid(static_cast<T>(v)) &&
                 (!std::is_same_v<T, bool> || v == 0 || v == 1);
            if (ok) field = static_cast<T>(v);
        }
    });
    std::string rest;
    if (!ok || (text >> rest)) return false;
    c = read;
    return true;
}

template <class C>
int readEeprom(Board &b, C &c) {
    std::string stored;
    bool found = false;
    if (int err = b.store->get(record::kClockEeprom, stored, found)) return err;
    if (!found || !decodeClock(stored, c)) c = C();
    return 0;
}

// ---- device transfers ----------------------------------------------------------------------

template <class H>
int withPll(hxDrovel_HANDLE h, const char *op, H *pll, Chip chip, const std::function<int(hxDrovel_s &, Board &)> &f) {
    return withBoard(h, op, [&](hxDrovel_s &d, Board &b) -> int {
        if (!pll) return d.fail(hxCDrovel_InvalidParameter, op, "null configuration");
        if (b.spec.chip != chip) return d.fail(hxCDrovel_UnsupportedFeature, op, "this board carries the other clock chip");
        std::lock_guard g(pll->m);
        return f(d, b);
    });
}

// The live configuration: from and to the object.
template <class H, class Config>
int transfer(hxDrovel_HANDLE h, const char *op, H *pll, Chip chip, Config Board::*config, bool toBoard) {
    return withPll(h, op, pll, chip, [&](hxDrovel_s &, Board &b) -> int {
        if (toBoard) {
            b.*config = pll->c;
        } else {
            pll->c = b.*config;
        }
        return hxCDrovel_NoError;
    });
}

// The EEPROM copy: from and to the object.
template <class H>
int transferEeprom(hxDrovel_HANDLE h, const char *op, H *pll, Chip chip, bool toBoard) {
    return withPll(h, op, pll, chip, [&](hxDrovel_s &d, Board &b) -> int {
        int err = toBoard ? b.store->put(record::kClockEeprom, encodeClock(pll->c)) : readEeprom(b, pll->c);
        return err ? d.fail(hxCDrovel_Failed, op, storageFailure(err)) : hxCDrovel_NoError;
    });
}

}  // namespace

void hxsim::powerUpClock(Board &b) {
    // A stored copy that cannot be read leaves the default configuration.
    if (b.spec.chip == Chip::PLL22150) {
        (void)readEeprom(b, b.pll22150);
    } else {
        (void)readEeprom(b, b.pll22393);
    }
}

// ---- 22150 objects -------------------------------------------------------------------------

HX_FUNCTION(hxPLL22150_HANDLE, hxPLL22150_Construct, (void)) { return new hxPLL22150_s; }
// A null handle is harmless. The mutex goes with the object, so no other thread may still be using
// the handle.
HX_FUNCTION(void, hxPLL22150_Destruct, (hxPLL22150_HANDLE p), p) { delete p; }

// Like the other setters of both chips, returns 1 when the value is stored and 0 when it is out of
// range or the handle is null. This differs from the device functions, which return error codes.
HX_FUNCTION(int, hxPLL22150_SetCrystalLoad, (hxPLL22150_HANDLE p, double load), p, load) {
    return with(p, 0, [&](Pll22150Config &c) { return validLoad(load) ? (c.crystalLoad = load, 1) : 0; });
}

// extOsc is stored only along with a valid frequency; a rejected frequency leaves both as they
// were.
HX_FUNCTION(int, hxPLL22150_SetReference, (hxPLL22150_HANDLE p, double frequency, int extOsc), p, frequency, extOsc) {
    return with(p, 0, [&](Pll22150Config &c) {
        if (!validReference(frequency)) return 0;
        c.reference = frequency;
        c.extOsc = extOsc != 0;
        return 1;
    });
}

HX_FUNCTION(double, hxPLL22150_GetReference, (hxPLL22150_HANDLE p), p) {
    return with(p, 0.0, [](Pll22150Config &c) { return c.reference; });
}

// The VCO range is tested against the reference stored at this moment, so set the reference first.
// At 48 MHz, P 8 and Q 2 give 192 MHz and are accepted. P and Q change together or not at all.
HX_FUNCTION(int, hxPLL22150_SetVCOParameters, (hxPLL22150_HANDLE p, int pValue, int qValue), p, pValue, qValue) {
    return with(p, 0, [&](Pll22150Config &c) {
        if (pValue < 8 || pValue > 2055 || qValue < 2 || qValue > 129 || !validVco(c.reference, pValue, qValue)) return 0;
        c.p = pValue;
        c.q = qValue;
        return 1;
    });
}

HX_FUNCTION(int, hxPLL22150_GetVCOP, (hxPLL22150_HANDLE p), p) {
    return with(p, 0, [](Pll22150Config &c) { return c.p; });
}
HX_FUNCTION(int, hxPLL22150_GetVCOQ, (hxPLL22150_HANDLE p), p) {
    return with(p, 0, [](Pll22150Config &c) { return c.q; });
}
// Computed on each call from the stored values, so a new reference shows up here without setting P
// and Q again.
HX_FUNCTION(double, hxPLL22150_GetVCOFrequency, (hxPLL22150_HANDLE p), p) {
    return with(p, 0.0, [](Pll22150Config &c) { return vco(c); });
}

HX_FUNCTION(int, hxPLL22150_SetDiv1, (hxPLL22150_HANDLE p, int source, int divider), p, source, divider) {
    return setDivider(p, 0, source, divider);
}
HX_FUNCTION(int, hxPLL22150_SetDiv2, (hxPLL22150_HANDLE p, int source, int divider), p, source, divider) {
    return setDivider(p, 1, source, divider);
}
HX_FUNCTION(int, hxPLL22150_GetDiv1Source, (hxPLL22150_HANDLE p), p) {
    return with(p, 0, [](Pll22150Config &c) { return c.divSource[0]; });
}
HX_FUNCTION(int, hxPLL22150_GetDiv2Source, (hxPLL22150_HANDLE p), p) {
    return with(p, 0, [](Pll22150Config &c) { return c.divSource[1]; });
}
HX_FUNCTION(int, hxPLL22150_GetDiv1Divider, (hxPLL22150_HANDLE p), p) {
    return with(p, 0, [](Pll22150Config &c) { return c.divider[0]; });
}
HX_FUNCTION(int, hxPLL22150_GetDiv2Divider, (hxPLL22150_HANDLE p), p) {
    return with(p, 0, [](Pll22150Config &c) { return c.divider[1]; });
}

// The range test takes Ref as the lowest and Div2By4 as the highest source constant. Choosing a
// source does not enable the output.
HX_FUNCTION(int, hxPLL22150_SetOutputSource, (hxPLL22150_HANDLE p, int output, int source), p, output, source) {
    return with(p, 0, [&](Pll22150Config &c) {
        if (!validOutput(output) || source < hxCPLL22150_ClkSrc_Ref || source > hxCPLL22150_ClkSrc_Div2By4) return 0;
        c.outSource[output] = source;
        return 1;
    });
}

HX_FUNCTION(int, hxPLL22150_SetOutputEnable, (hxPLL22150_HANDLE p, int output, int enable), p, output, enable) {
    return with(p, 0, [&](Pll22150Config &c) {
        if (!validOutput(output)) return 0;
        c.outEnable[output] = enable != 0;
        return 1;
    });
}

HX_FUNCTION(int, hxPLL22150_GetOutputSource, (hxPLL22150_HANDLE p, int output), p, output) {
    return with(p, 0, [&](Pll22150Config &c) { return validOutput(output) ? c.outSource[output] : 0; });
}
// A result of 0.0 covers a null handle and a bad output number. A disabled output still reports
// its configured frequency.
HX_FUNCTION(double, hxPLL22150_GetOutputFrequency, (hxPLL22150_HANDLE p, int output), p, output) {
    return with(p, 0.0, [&](Pll22150Config &c) { return validOutput(output) ? outputFrequency(c, output) : 0.0; });
}
// 0 means disabled, but also a null handle or an output number outside 0 to 5.
HX_FUNCTION(int, hxPLL22150_IsOutputEnabled, (hxPLL22150_HANDLE p, int output), p, output) {
    return with(p, 0, [&](Pll22150Config &c) { return validOutput(output) && c.outEnable[output] ? 1 : 0; });
}

// ---- 22393 objects -------------------------------------------------------------------------

HX_FUNCTION(hxPLL22393_HANDLE, hxPLL22393_Construct, (void)) { return new hxPLL22393_s; }
HX_FUNCTION(void, hxPLL22393_Destruct, (hxPLL22393_HANDLE p), p) { delete p; }

HX_FUNCTION(int, hxPLL22393_SetCrystalLoad, (hxPLL22393_HANDLE p, double load), p, load) {
    return with(p, 0, [&](Pll22393Config &c) { return validLoad(load) ? (c.crystalLoad = load, 1) : 0; });
}

HX_FUNCTION(int, hxPLL22393_SetReference, (hxPLL22393_HANDLE p, double frequency), p, frequency) {
    return with(p, 0, [&](Pll22393Config &c) { return validReference(frequency) ? (c.reference = frequency, 1) : 0; });
}

HX_FUNCTION(double, hxPLL22393_GetReference, (hxPLL22393_HANDLE p), p) {
    return with(p, 0.0, [](Pll22393Config &c) { return c.reference; });
}

// Same rule as the 22150's VCO, but Q may go up to 257 and the PLL is chosen by n. The enable flag
// is stored only with an accepted P and Q, so switching a PLL off also needs valid values for
// both.
HX_FUNCTION(int, hxPLL22393_SetPLLParameters, (hxPLL22393_HANDLE p, int n, int pValue, int qValue, int enable),
            p, n, pValue, qValue, enable) {
    return with(p, 0, [&](Pll22393Config &c) {
        if (!validPll(n) || pValue < 8 || pValue > 2055 || qValue < 2 || qValue > 257 ||
            !validVco(c.reference, pValue, qValue))
            return 0;
        c.pll[n].p = pValue;
        c.pll[n].q = qValue;
        c.pll[n].enabled = enable != 0;
        return 1;
    });
}

// Independent of P, Q and the enable flag, and not used by the frequency arithmetic here.
HX_FUNCTION(int, hxPLL22393_SetPLLLF, (hxPLL22393_HANDLE p, int n, int lf), p, n, lf) {
    return with(p, 0, [&](Pll22393Config &c) {
        if (!validPll(n) || lf < 0 || lf > 4) return 0;
        c.pll[n].lf = lf;
        return 1;
    });
}

// A divider of 1 passes the source through unchanged. Refusing 0 keeps GetOutputFrequency from
// dividing by zero.
HX_FUNCTION(int, hxPLL22393_SetOutputDivider, (hxPLL22393_HANDLE p, int n, int divider), p, n, divider) {
    return with(p, 0, [&](Pll22393Config &c) {
        if (!validOutput(n) || divider < 1 || divider > 127) return 0;
        c.outDivider[n] = divider;
        return 1;
    });
}

// The source PLL need not be enabled or set up beforehand; only the constant is checked.
HX_FUNCTION(int, hxPLL22393_SetOutputSource, (hxPLL22393_HANDLE p, int n, int source), p, n, source) {
    return with(p, 0, [&](Pll22393Config &c) {
        if (!validOutput(n) || !validSource22393(source)) return 0;
        c.outSource[n] = source;
        return 1;
    });
}

HX_FUNCTION(int, hxPLL22393_SetOutputEnable, (hxPLL22393_HANDLE p, int n, int enable), p, n, enable) {
    return with(p, 0, [&](Pll22393Config &c) {
        if (!validOutput(n)) return 0;
        c.outEnable[n] = enable != 0;
        return 1;
    });
}

HX_FUNCTION(int, hxPLL22393_GetPLLP, (hxPLL22393_HANDLE p, int n), p, n) {
    return with(p, 0, [&](Pll22393Config &c) { return validPll(n) ? c.pll[n].p : 0; });
}
HX_FUNCTION(int, hxPLL22393_GetPLLQ, (hxPLL22393_HANDLE p, int n), p, n) {
    return with(p, 0, [&](Pll22393Config &c) { return validPll(n) ? c.pll[n].q : 0; });
}
HX_FUNCTION(double, hxPLL22393_GetPLLFrequency, (hxPLL22393_HANDLE p, int n), p, n) {
    return with(p, 0.0, [&](Pll22393Config &c) { return validPll(n) ? pllFrequency(c, n) : 0.0; });
}
HX_FUNCTION(int, hxPLL22393_GetOutputDivider, (hxPLL22393_HANDLE p, int n), p, n) {
    return with(p, 0, [&](Pll22393Config &c) { return validOutput(n) ? c.outDivider[n] : 0; });
}
HX_FUNCTION(int, hxPLL22393_GetOutputSource, (hxPLL22393_HANDLE p, int n), p, n) {
    return with(p, 0, [&](Pll22393Config &c) { return validOutput(n) ? c.outSource[n] : 0; });
}
// One division after the source: a PLL at 192 MHz with divider 4 gives 48 MHz. The output number
// is checked before either array is read, since both are indexed by it.
HX_FUNCTION(double, hxPLL22393_GetOutputFrequency, (hxPLL22393_HANDLE p, int n), p, n) {
    return with(p, 0.0, [&](Pll22393Config &c) {
        return validOutput(n) ? sourceFrequency(c, c.outSource[n]) / c.outDivider[n] : 0.0;
    });
}
HX_FUNCTION(int, hxPLL22393_IsOutputEnabled, (hxPLL22393_HANDLE p, int n), p, n) {
    return with(p, 0, [&](Pll22393Config &c) { return validOutput(n) && c.outEnable[n] ? 1 : 0; });
}
// Reports the flag last stored by SetPLLParameters or copied in from a board; it does not depend
// on any output using the PLL.
HX_FUNCTION(int, hxPLL22393_IsPLLEnabled, (hxPLL22393_HANDLE p, int n), p, n) {
    return with(p, 0, [&](Pll22393Config &c) { return validPll(n) && c.pll[n].enabled ? 1 : 0; });
}

// ---- device transfers ----------------------------------------------------------------------

HX_FUNCTION(int, hxDrovel_GetPLL22150Configuration, (hxDrovel_HANDLE h, hxPLL22150_HANDLE pll), h, pll) {
    return transfer(h, "GetPLL22150Configuration", pll, Chip::PLL22150, &Board::pll22150, false);
}
HX_FUNCTION(int, hxDrovel_SetPLL22150Configuration, (hxDrovel_HANDLE h, hxPLL22150_HANDLE pll), h, pll) {
    return transfer(h, "SetPLL22150Configuration", pll, Chip::PLL22150, &Board::pll22150, true);
}
HX_FUNCTION(int, hxDrovel_GetEepromPLL22150Configuration, (hxDrovel_HANDLE h, hxPLL22150_HANDLE pll), h, pll) {
    return transferEeprom(h, "GetEepromPLL22150Configuration", pll, Chip::PLL22150, false);
}
HX_FUNCTION(int, hxDrovel_SetEepromPLL22150Configuration, (hxDrovel_HANDLE h, hxPLL22150_HANDLE pll), h, pll) {
    return transferEeprom(h, "SetEepromPLL22150Configuration", pll, Chip::PLL22150, true);
}
HX_FUNCTION(int, hxDrovel_GetPLL22393Configuration, (hxDrovel_HANDLE h, hxPLL22393_HANDLE pll), h, pll) {
    return transfer(h, "GetPLL22393Configuration", pll, Chip::PLL22393, &Board::pll22393, false);
}
HX_FUNCTION(int, hxDrovel_SetPLL22393Configuration, (hxDrovel_HANDLE h, hxPLL22393_HANDLE pll), h, pll) {
    return transfer(h, "SetPLL22393Configuration", pll, Chip::PLL22393, &Board::pll22393, true);
}
HX_FUNCTION(int, hxDrovel_GetEepromPLL22393Configuration, (hxDrovel_HANDLE h, hxPLL22393_HANDLE pll), h, pll) {
    return transferEeprom(h, "GetEepromPLL22393Configuration", pll, Chip::PLL22393, false);
}
HX_FUNCTION(int, hxDrovel_SetEepromPLL22393Configuration, (hxDrovel_HANDLE h, hxPLL22393_HANDLE pll), h, pll) {
    return transferEeprom(h, "SetEepromPLL22393Configuration", pll, Chip::PLL22393, true);
}

HX_FUNCTION(int, hxDrovel_LoadDefaultPLLConfiguration, (hxDrovel_HANDLE h), h) {
    return withBoard(h, "LoadDefaultPLLConfiguration", [](hxDrovel_s &d, Board &b) -> int {
        int err = b.spec.chip == Chip::PLL22150 ? readEeprom(b, b.pll22150) : readEeprom(b, b.pll22393);
        return err ? d.fail(hxCDrovel_Failed, "LoadDefaultPLLConfiguration", storageFailure(err)) : hxCDrovel_NoError;
    });
}
