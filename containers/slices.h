// Index and slice algorithms of the containers. Bounds are signed 64-bit; a container's length is
// far below 2^63 (elements are at least 8 bytes), and no step, however large, overflows a position:
// positions are computed as first + k * step only for the k that are selected.
#pragma once
#include "containers/elements.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace hx {

using Index = std::ptrdiff_t;

// -length .. length - 1 address positions 0 .. length - 1.
inline std::size_t NormalizeIndex(Index i, std::size_t length) {
    if (i < 0) {
        if (std::size_t{0} - static_cast<std::size_t>(i) > length) throw std::out_of_range("index out of range");
        return length - (std::size_t{0} - static_cast<std::size_t>(i));
    }
    if (static_cast<std::size_t>(i) >= length) throw std::out_of_range("index out of range");
    return static_cast<std::size_t>(i);
}

struct SliceSpan {
    Index first, last, step;  // first, first + step, ... while before last (in the step's direction)
};

// A slice object's members for the current length: negative values have the length added once.
inline SliceSpan SliceIndices(const SliceArg &slice, std::size_t length) {
    const Index n = static_cast<Index>(length);
    Index start = slice.start < 0 ? slice.start + n : slice.start;
    Index stop = slice.stop < 0 ? slice.stop + n : slice.stop;
    return {start, stop, slice.zeroStep ? 0 : slice.step};
}

inline SliceSpan AdjustSliceBounds(Index i, Index j, Index step, std::size_t length) {
    const Index n = static_cast<Index>(length);
    if (step == 0) throw std::invalid_argument("slice step cannot be zero");
    if (step > 0) {
        Index ii = i < 0 ? 0 : i < n ? i : n;
        Index jj = j < 0 ? 0 : j < n ? j : n;
        return {ii, jj < ii ? ii : jj, step};
    }
    Index ii = i < -1 ? -1 : i < n ? i : n - 1;
    Index jj = j < -1 ? -1 : j < n ? j : n - 1;
    return {ii < jj ? jj : ii, jj, step};
}

// How many positions an adjusted span selects.
inline std::size_t SelectedCount(const SliceSpan &s) {
    if (s.step > 0) return s.last > s.first ? static_cast<std::size_t>((s.last - s.first - 1) / s.step) + 1 : 0;
    return s.first > s.last ? static_cast<std::size_t>((s.first - s.last - 1) / -s.step) + 1 : 0;
}

inline std::size_t PositionOf(const SliceSpan &s, std::size_t k) {
    return static_cast<std::size_t>(s.first + static_cast<Index>(k) * s.step);
}

template <class T>
std::unique_ptr<Sequence<T>> ReadSlice(const Sequence<T> &source, Index i, Index j, Index step) {
    const SliceSpan s = AdjustSliceBounds(i, j, step, source.size());
    const std::size_t count = SelectedCount(s);
    auto slice = std::make_unique<Sequence<T>>();
    slice->reserve(count);
    if (s.step == 1) {
        slice->insert(0, source.data() + s.first, count);  // one run
    } else {
        for (std::size_t k = 0; k < count; ++k) slice->push_back(source[PositionOf(s, k)]);
    }
    return slice;
}

template <class T>
void WriteSlice(Sequence<T> &target, Index i, Index j, Index step, const Sequence<T> &source) {
    if (&source == &target || source.core() == target.core()) {
        const Sequence<T> copy(source);  // assigning a container's slice from itself, as lists do
        WriteSlice(target, i, j, step, copy);
        return;
    }
    const SliceSpan s = AdjustSliceBounds(i, j, step, target.size());
    if (s.step == 1) {
        target.replace(static_cast<std::size_t>(s.first), static_cast<std::size_t>(s.last), source.data(),
                       source.size());
        return;
    }
    const std::size_t count = SelectedCount(s);
    if (source.size() != count) {
        char text[128];
        std::snprintf(text, sizeof text, "attempt to assign sequence of size %lu to extended slice of size %lu",
                      static_cast<unsigned long>(static_cast<std::uint32_t>(source.size())),
                      static_cast<unsigned long>(static_cast<std::uint32_t>(count)));
        throw std::invalid_argument(text);
    }
    for (std::size_t k = 0; k < count; ++k) target[PositionOf(s, k)] = source[k];
}

template <class T>
void EraseSlice(Sequence<T> &target, Index i, Index j, Index step) {
    const SliceSpan s = AdjustSliceBounds(i, j, step, target.size());
    const std::size_t count = SelectedCount(s);
    if (!count) return;
    if (s.step > 0) {
        target.erase_stepped(static_cast<std::size_t>(s.first), static_cast<std::size_t>(s.step), count);
    } else {
        // The same positions, taken from the lowest upwards.
        target.erase_stepped(PositionOf(s, count - 1), static_cast<std::size_t>(-s.step), count);
    }
}

}  // namespace hx
