// The class layer's exception for a failing library status: a std::runtime_error "Error %d" that
// carries the status (raised as RuntimeError "Error %d" whose `status` is the code).
#pragma once
#include "runtime/failure.h"

#include <cstdio>

namespace Halvex {
namespace Impl {

// Throws the failure "Error %d" for a non-zero status.
inline void CheckStatus(int status) {
    if (status == 0) return;
    char text[32];
    std::snprintf(text, sizeof text, "Error %d", status);
    throw hx::StatusFailure(text, status);
}

}  // namespace Impl
}  // namespace Halvex
