/* Test control of the simulated device library: exported by the simulator only, for tests,
   benchmarks and the demo. */
#ifndef HXSIM_H
#define HXSIM_H

#include "hxDrovel.h"

#ifdef __cplusplus
extern "C" {
#endif

HXDROVEL_API void hxsim_Reset(void);   /* default world, no overrides, empty call log, no pending events;
                                          open device objects become closed (ending their waits); the
                                          boards' memory as new, also in the state directory
                                          ($HXSIM_STATE_DIR, else $XDG_STATE_HOME/hxsim, else
                                          ~/.local/state/hxsim) that processes share */
HXDROVEL_API void hxsim_Override(const char *function, long long result);
      /* every later call of that library function returns result, converted to its return type
         (0 is a null handle or text), without doing its work; a function that reports failure
         through an error object also stores one with the message "simulated failure in FUNCTION" */
HXDROVEL_API void hxsim_ClearOverride(const char *function);   /* NULL clears all */
HXDROVEL_API int  hxsim_CallCount(const char *function);       /* calls since the last reset, overridden
                                                                  ones included */
HXDROVEL_API int  hxsim_LastCall(const char *function, char *buffer, int size);
      /* the arguments of the last call, as text; returns its length, or -1 when never called */
typedef void (*hxsim_CallHook)(const char *function);
HXDROVEL_API void hxsim_SetCallHook(hxsim_CallHook hook);
      /* hook (NULL: none) is called at the entry of every later call of a library function, on
         the calling thread, with the function's name, before the call does anything else */

#ifdef __cplusplus
}
#endif

#endif /* HXSIM_H */
