// Compile-time strings usable as template arguments: wrapper names and native type strings.
#pragma once
#include <cstddef>

namespace hx {

template <std::size_t N>
struct FixedString {
    // Public, because a class type used as a template argument may have no private members;
    // zero-filled so the default constructor works in constant expressions.
    char s[N]{};
    constexpr FixedString() = default;
    constexpr FixedString(const char (&text)[N]) {
        for (std::size_t i = 0; i < N; ++i) s[i] = text[i];
    }
    constexpr const char *c_str() const { return s; }
    // Excludes the terminating null: "abc" has N = 4 and length 3.
    static constexpr std::size_t length = N - 1;
};

template <std::size_t A, std::size_t B>
constexpr FixedString<A + B - 1> operator+(const FixedString<A> &a, const FixedString<B> &b) {
    // One of the two terminators is dropped: "ab" + "cd" has A = B = 3, so r holds 5 chars, and b
    // starts at index 2, over a's terminator.
    FixedString<A + B - 1> r;
    for (std::size_t i = 0; i + 1 < A; ++i) r.s[i] = a.s[i];
    for (std::size_t i = 0; i < B; ++i) r.s[A - 1 + i] = b.s[i];
    return r;
}
template <std::size_t A, std::size_t B>
constexpr FixedString<A + B - 1> operator+(const FixedString<A> &a, const char (&b)[B]) {
    return a + FixedString<B>(b);
}
template <std::size_t A, std::size_t B>
constexpr FixedString<A + B - 1> operator+(const char (&a)[A], const FixedString<B> &b) {
    return FixedString<A>(a) + b;
}

}  // namespace hx
