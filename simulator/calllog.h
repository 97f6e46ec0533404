// The call log, call counters and result overrides that every exported library function goes
// through, and HX_FUNCTION, the one way an exported function is defined.
//
//   HX_FUNCTION(int, hxDrovel_SetWireInValue, (hxDrovel_HANDLE h, int ep, UINT32 v, UINT32 mask),
//               h, ep, v, mask) { ...body... }
//
// defines the C function hxDrovel_SetWireInValue, which counts and logs the call, returns the
// override when one is set and otherwise runs the body, and the body itself as
// hxbody::hxDrovel_SetWireInValue, which the library calls internally (for instance from scripts)
// without touching the log. No C++ exception leaves the C function.
//
// Cost on the hot path: one relaxed atomic increment and one briefly held spin lock, both on a
// cache line owned by the calling thread's shard, and a copy of the arguments' raw values (the
// bytes of text arguments included). The text of a call is made only when hxsim_LastCall asks for
// it. Threads working on different boards therefore share no written memory here.
#pragma once

#include "hxDrovel.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

namespace hxsim {

constexpr int kShards = 16;
constexpr int kMaxArguments = 8;

// One argument of a call as it was passed: what its text is made from later.
struct Argument {
    enum Kind : unsigned char { Signed, Unsigned, Floating, Address, Text, NullText } kind = Signed;
    union {
        long long i;
        unsigned long long u;
        double d;
        bool present;  // an address: null or not
    };
    std::uint32_t offset = 0, length = 0;  // a text: its bytes in CallRecord::texts
    Argument() : i(0) {}
};

// The arguments of one call, copied when it is made.
struct CallRecord {
    int count = 0;
    Argument arguments[kMaxArguments];
    std::string texts;  // the bytes of the text arguments, one after the other
    std::string format() const;  // "ptr,1,5,4294967295"
};

struct alignas(64) Shard {
    std::atomic<std::uint64_t> count{0};
    std::atomic<bool> busy{false};  // guards stamp and last
    std::uint64_t stamp = 0;        // monotonic time of the last call, 0 = none
    CallRecord last;                // arguments of the last call in this shard
};

struct Fn {
    explicit Fn(const char *n) : name(n) {}
    const char *name;
    std::atomic<bool> overridden{false};
    std::atomic<long long> value{0};
    Shard shards[kShards];
};

// The record of one exported function, created once per process.
Fn &function(const char *name);
// The record of an exported function by name, or null.
Fn *find(const char *name);
// Clears counters, call texts and overrides of every function.
void resetLog();
void clearOverrides();

// Counts a call of `fn` and gives this thread's shard of it, locked for storing the arguments.
Shard &beginRecord(Fn &fn);
void endRecord(Shard &shard);

// Makes an error object; defined with the script values.
hxError_HANDLE newError(std::string message);

// ---- argument capture --------------------------------------------------------------------

inline void captureArg(CallRecord &r, Argument &a, const char *t) {
    if (!t) {
        a.kind = Argument::NullText;
        return;
    }
    a.kind = Argument::Text;
    a.offset = static_cast<std::uint32_t>(r.texts.size());
    r.texts += t;
    a.length = static_cast<std::uint32_t>(r.texts.size() - a.offset);
}

template <class T>
inline void captureArg(CallRecord &, Argument &a, const T &v) {
    if constexpr (std::is_pointer_v<T>) {  // handles, buffers, output slots, callbacks
        a.kind = Argument::Address;
        a.present = v != nullptr;
    } else if constexpr (std::is_floating_point_v<T>) {
        a.kind = Argument::Floating;
        a.d = static_cast<double>(v);
    } else if constexpr (std::is_signed_v<T>) {
        static_assert(std::is_integral_v<T>, "unsupported argument type");
        a.kind = Argument::Signed;
        a.i = static_cast<long long>(v);
    } else {
        static_assert(std::is_integral_v<T>, "unsupported argument type");
        a.kind = Argument::Unsigned;
        a.u = static_cast<unsigned long long>(v);
    }
}

template <class... A>
inline void logCall(Fn &fn, const A &...args) {
    static_assert(sizeof...(A) <= kMaxArguments, "more arguments than a call record holds");
    struct Locked {  // unlocks also when copying a text runs out of memory
        Shard &shard;
        ~Locked() { endRecord(shard); }
    } locked{beginRecord(fn)};
    CallRecord &r = locked.shard.last;
    r.count = 0;
    r.texts.clear();
    ((captureArg(r, r.arguments[r.count], args), ++r.count), ...);
}

// ---- results ------------------------------------------------------------------------------

// The result a function gives when its body failed with an exception (out of memory).
template <class R>
inline R failureResult() {
    if constexpr (std::is_pointer_v<R>) {
        return nullptr;
    } else if constexpr (std::is_same_v<R, int>) {
        return hxCDrovel_Failed;
    } else {
        R r;
        std::memset(static_cast<void *>(&r), 0, sizeof r);
        return r;
    }
}

template <class... A>
inline void storeSimulatedError(Fn &fn, const A &...args) {
    auto one = [&](const auto &a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, hxError_HANDLE *>) {
            if (a) *a = newError(std::string("simulated failure in ") + fn.name);
        }
    };
    (one(args), ...);
    (void)one;
}

template <class R, class Body, class... A>
inline R invoke(Fn &fn, Body &&body, const A &...args) noexcept {
    try {
        logCall(fn, args...);
        if (fn.overridden.load(std::memory_order_acquire)) [[unlikely]] {
            long long v = fn.value.load(std::memory_order_relaxed);
            if constexpr (std::is_void_v<R>) {
                return;
            } else if constexpr (std::is_pointer_v<R>) {
                // A handle or text cannot be made from a number: 0 gives null, any other value
                // lets the call do its work.
                if (v == 0) {
                    storeSimulatedError(fn, args...);
                    return nullptr;
                }
            } else if constexpr (std::is_arithmetic_v<R>) {
                R r;
                if constexpr (std::is_same_v<R, hxBool>) {
                    r = v != 0;
                } else {
                    r = static_cast<R>(v);
                }
                if (r == 0) storeSimulatedError(fn, args...);
                return r;
            } else {
                return failureResult<R>();  // records: zero-filled
            }
        }
        return body();
    } catch (...) {
        if constexpr (!std::is_void_v<R>) return failureResult<R>();
    }
}

}  // namespace hxsim

#define HX_FUNCTION(Ret, Name, Params, ...)                                                    \
    namespace hxbody {                                                                         \
    Ret Name Params;                                                                           \
    }                                                                                          \
    static ::hxsim::Fn &hxfn_##Name = ::hxsim::function(#Name);                                \
    extern "C" Ret Name Params {                                                               \
        return ::hxsim::invoke<Ret>(                                                           \
            hxfn_##Name, [&]() -> Ret { return ::hxbody::Name(__VA_ARGS__); } __VA_OPT__(, )   \
                             __VA_ARGS__);                                                     \
    }                                                                                          \
    Ret hxbody::Name Params
