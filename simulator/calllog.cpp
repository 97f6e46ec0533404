// Registry of exported functions, the call log, and the test-control functions of hxsim.h.
#include "calllog.h"
#include "world.h"

#include "hxsim.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <chrono>
#include <map>
#include <mutex>
#include <string_view>

namespace hxsim {
namespace {

// The mutex guards the map only. Counters and call records inside an Fn rely on atomics and shard
// locks, so recording a call does not take it.
struct Registry {
    std::mutex m;
    std::map<std::string_view, Fn *> byName;  // records live for the whole process
};

Registry &registry() {
    static Registry *r = new Registry;  // never destroyed: exported functions may run at exit
    return *r;
}

// Numbers threads in the order of their first call and keeps the shard for the thread's life. With
// a kShards of 4, the sixth thread would get 5 % 4 = 1 and share that shard with the second.
int myShard() {
    static std::atomic<unsigned> next{0};
    thread_local int shard = static_cast<int>(next.fetch_add(1, std::memory_order_relaxed) % kShards);
    return shard;
}

// Orders the last calls of different threads. The time-stamp counter is cheap and synchronised
// across cores on current x86 processors; elsewhere the monotonic clock serves.
std::uint64_t now() {
#if defined(__x86_64__) || defined(__i386__)
    // The lowest bit is forced on so that a stamp is never 0, which marks a shard without a
    // recorded call.
    return __builtin_ia32_rdtsc() | 1;
#else
    auto t = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t).count()) + 1;
#endif
}

// Spins until the exchange finds the flag clear. Waiters only read in the inner loop, which spares
// the cache line from constant writes. The lock is not recursive: a thread taking the same shard
// twice would spin forever.
void lock(Shard &s) {
    while (s.busy.exchange(true, std::memory_order_acquire)) {
        while (s.busy.load(std::memory_order_relaxed)) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
    }
}
void unlock(Shard &s) { s.busy.store(false, std::memory_order_release); }

}  // namespace

// Finds the record or creates it under the mutex, so one name has one Fn. The map key views
// fn->name and not the caller's text, which may not live as long.
Fn &function(const char *name) {
    Registry &r = registry();
    std::lock_guard g(r.m);
    auto it = r.byName.find(name);
    if (it != r.byName.end()) return *it->second;
    Fn *fn = new Fn(name);
    r.byName.emplace(fn->name, fn);
    return *fn;
}

Fn *find(const char *name) {
    if (!name) return nullptr;
    Registry &r = registry();
    std::lock_guard g(r.m);
    auto it = r.byName.find(name);
    return it == r.byName.end() ? nullptr : it->second;
}

std::atomic<hxsim_CallHook> callHook{nullptr};

Shard &beginRecord(Fn &fn) {
    if (hxsim_CallHook hook = callHook.load(std::memory_order_acquire)) hook(fn.name);
    Shard &s = fn.shards[myShard()];
    s.count.fetch_add(1, std::memory_order_relaxed);
    std::uint64_t t = now();
    lock(s);
    s.stamp = t;
    return s;
}

void endRecord(Shard &shard) { unlock(shard); }

// Joins the arguments with commas: the number 5, a null address and the text ab give 5,null,"ab".
// The 40-character buffer is enough for a 64-bit integer (20 characters) and a double at 17 digits
// (24).
std::string CallRecord::format() const {
    std::string s;
    for (int k = 0; k < count; ++k) {
        if (k) s += ',';
        const Argument &a = arguments[k];
        char b[40];
        switch (a.kind) {
            case Argument::Signed: s.append(b, std::to_chars(b, b + sizeof b, a.i).ptr); break;
            case Argument::Unsigned: s.append(b, std::to_chars(b, b + sizeof b, a.u).ptr); break;
            case Argument::Floating: {
                int n = std::snprintf(b, sizeof b, "%.17g", a.d);
                s.append(b, n > 0 ? static_cast<size_t>(n) : 0);
                break;
            }
            case Argument::Address: s += a.present ? "ptr" : "null"; break;
            case Argument::Text:
                s += '"';
                s.append(texts, a.offset, a.length);
                s += '"';
                break;
            case Argument::NullText: s += "null"; break;
        }
    }
    return s;
}

// Takes the registry mutex first and then one shard lock at a time. Records stay registered; only
// their contents are cleared.
void resetLog() {
    Registry &r = registry();
    std::lock_guard g(r.m);
    for (auto &[name, fn] : r.byName) {
        fn->overridden.store(false, std::memory_order_release);
        fn->value.store(0, std::memory_order_relaxed);
        for (Shard &s : fn->shards) {
            lock(s);
            s.count.store(0, std::memory_order_relaxed);
            s.stamp = 0;
            s.last = CallRecord{};
            unlock(s);
        }
    }
}

void clearOverrides() {
    Registry &r = registry();
    std::lock_guard g(r.m);
    for (auto &[name, fn] : r.byName) fn->overridden.store(false, std::memory_order_release);
}

}  // namespace hxsim

using hxsim::Fn;

// Exceptions stop here because they must not cross into C callers.
extern "C" void hxsim_Reset(void) {
    try {
        hxsim::resetLog();
        hxsim::resetWorld();
    } catch (...) {
    }
}

extern "C" void hxsim_Override(const char *function, long long result) {
    if (Fn *fn = hxsim::find(function)) {
        // The value is stored before the flag, whose release order lets a reader that acquires the
        // set flag see this value.
        fn->value.store(result, std::memory_order_relaxed);
        fn->overridden.store(true, std::memory_order_release);
    } else {
        std::fprintf(stderr, "hxsim_Override: no library function named '%s'\n", function ? function : "(null)");
    }
}

// A null name clears the overrides of all registered functions; an unknown name does nothing.
extern "C" void hxsim_ClearOverride(const char *function) {
    if (!function) {
        hxsim::clearOverrides();
    } else if (Fn *fn = hxsim::find(function)) {
        fn->overridden.store(false, std::memory_order_release);
    }
}

// Adds up the shards of all threads. An unknown name gives 0, and a total beyond 2147483647 is
// capped there.
extern "C" int hxsim_CallCount(const char *function) {
    Fn *fn = hxsim::find(function);
    if (!fn) return 0;
    std::uint64_t total = 0;
    for (hxsim::Shard &s : fn->shards) total += s.count.load(std::memory_order_relaxed);
    return static_cast<int>(std::min<std::uint64_t>(total, 0x7fffffff));
}

extern "C" void hxsim_SetCallHook(hxsim_CallHook hook) { hxsim::callHook.store(hook, std::memory_order_release); }

// Picks the record with the highest stamp among the shards. Returns -1 for an unknown function,
// one without a recorded call, or an exception.
extern "C" int hxsim_LastCall(const char *function, char *buffer, int size) {
    Fn *fn = hxsim::find(function);
    if (!fn) return -1;
    try {
        hxsim::CallRecord last;
        std::uint64_t best = 0;
        for (hxsim::Shard &s : fn->shards) {
            hxsim::lock(s);
            if (s.stamp > best) {
                best = s.stamp;
                last = s.last;
            }
            hxsim::unlock(s);
        }
        if (best == 0) return -1;
        const std::string text = last.format();
        // The return value is the full length even when the text is cut: 10 characters with a size
        // of 5 store 4 and a terminator, and return 10. A null buffer just asks for the length.
        if (buffer && size > 0) {
            size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
            std::memcpy(buffer, text.data(), n);
            buffer[n] = '\0';
        }
        return static_cast<int>(std::min<size_t>(text.size(), 0x7fffffff));
    } catch (...) {
        return -1;
    }
}
