#pragma once

// The supervisor's loop: answers the program's stopped calls, forgets the device files whose
// last copy closed, passes on the signals that someone sent it, and reaps every process of
// the program (it is their subreaper), until none is left.

#include <sys/types.h>

#include "exec/system_calls.h"

namespace exec {

// The signals the supervisor takes through its signal descriptor; blocked before the
// program starts, and the mask exec had given back in the program.
void block_supervisor_signals();
void unblock_supervisor_signals();

// Runs until the program and every process it started have ended; answers the program's
// exit status (128 + the signal's number when a signal ended it).
int supervise(Supervision& supervision, pid_t program);

}  // namespace exec
