#include "ProcessExit.h"

namespace platform {

// The loader runs the same destructors for exit and dlclose and does not say which it is;
// unloading a library whose service is still running happens in practice only at exit.
bool StaticTeardownIsProcessExit() { return true; }

}  // namespace platform
