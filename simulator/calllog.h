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
// cache line owned by the calling thread's shard, plus the formatting of the arguments. Threads
// working on different boards therefore share no written memory here.
#pragma once

#include "hxDrovel.h"

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

namespace hxsim {

constexpr int kShards = 16;

struct alignas(64) Shard {
    std::atomic<std::uint64_t> count{0};
    std::atomic<bool> busy{false};  // guards stamp and text
    std::uint64_t stamp = 0;        // monotonic time of the last call, 0 = none
    std::string text;               // argument text of the last call in this shard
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

// Stores the call text of this thread's current call (swapping buffers, no copy).
void record(Fn &fn, std::string &text);
std::string &scratch();  // this thread's formatting buffer

// Makes an error object; defined with the script values.
hxError_HANDLE newError(std::string message);

// ---- argument formatting ------------------------------------------------------------------

inline void formatArg(std::string &s, const char *t) {
    if (!t) {
        s += "null";
    } else {
        s += '"';
        s += t;
        s += '"';
    }
}

template <class T>
inline void formatArg(std::string &s, const T &v) {
    if constexpr (std::is_pointer_v<T>) {  // handles, buffers, output slots, callbacks
        s += v ? "ptr" : "null";
    } else if constexpr (std::is_floating_point_v<T>) {
        char b[40];
        int n = std::snprintf(b, sizeof b, "%.17g", static_cast<double>(v));
        s.append(b, n > 0 ? static_cast<size_t>(n) : 0);
    } else {
        static_assert(std::is_integral_v<T>, "unsupported argument type");
        char b[24];
        auto r = std::to_chars(b, b + sizeof b, v);
        s.append(b, r.ptr);
    }
}

template <class... A>
inline void logCall(Fn &fn, const A &...args) {
    std::string &s = scratch();
    s.clear();
    bool first = true;
    ((s += first ? "" : ",", first = false, formatArg(s, args)), ...);
    record(fn, s);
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
