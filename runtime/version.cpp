/*
 * Parses the running interpreter's version text once, then answers from the cached number.
 */
#include "runtime/version.h"

#include "runtime/python.h"

#include <cstdio>

namespace hx {

bool InterpreterAtLeast(int major, int minor) {
    static const int running = [] {
        int runningMajor = 0, runningMinor = 0;
        std::sscanf(Py_GetVersion(), "%d.%d", &runningMajor, &runningMinor);
        // 3.10 gives 310, above 307 for 3.7; the order holds while minors stay below 100.
        return runningMajor * 100 + runningMinor;
    }();
    return running >= major * 100 + minor;
}

}  // namespace hx
