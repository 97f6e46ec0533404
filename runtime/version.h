// The version of the interpreter the module runs in (not the one it was built against: one abi3
// build serves 3.7 and every later version).
#pragma once

namespace hx {

// True when the running interpreter is major.minor or later.
bool InterpreterAtLeast(int major, int minor);

}  // namespace hx
