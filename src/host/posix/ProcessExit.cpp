#include "ProcessExit.h"

namespace host {

// The loader runs the same destructors for exit and dlclose and does not say which it is;
// unloading a library whose service is still running happens in practice only at exit.
bool StaticTeardownIsProcessExit() { return true; }

// exit() runs the destructors on the calling thread while every other thread goes on: a
// command service's workers may be inside the library's events until the process ends.
bool ThreadsRunDuringExitTeardown() { return true; }

}  // namespace host
