// A crash's stack, for the tests and for whoever debugs one.
//
// With PIKKUMERKKI_CRASH_TRACE naming a folder, a crash (a fault, an abort)
// writes the stack of the thread that crashed, and the process's memory map
// that places its frames in their files, to crash-PID.txt there, holding the
// main thread meanwhile; then the crash goes on as it would have (to a
// sanitizer's report, a core file if the user allowed one, the end by the
// same signal). Only the return
// addresses are written, never memory of the notes; the tests' harness turns
// them into functions, files and lines. Without the variable, nothing at all.
#pragma once

namespace session {

// Call first thing in main(), before any thread starts.
void TraceCrashesWhenAsked();

} // namespace session
