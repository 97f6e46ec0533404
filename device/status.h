// The class layer's exception for a failing library status: std::runtime_error "Error %d".
#pragma once

#include <cstdio>
#include <stdexcept>

namespace Halvex {
namespace Impl {

// Throws std::runtime_error "Error %d" for a non-zero status.
inline void CheckStatus(int status) {
    if (status == 0) return;
    char text[32];
    std::snprintf(text, sizeof text, "Error %d", status);
    throw std::runtime_error(text);
}

}  // namespace Impl
}  // namespace Halvex
