// Whether the destruction of the module's static objects is part of the process exiting, as
// opposed to a running process unloading the library, and whether other threads still run at
// that point. Asked only by the destructors of static objects.
#pragma once

namespace host {

bool StaticTeardownIsProcessExit();

// True where the threads of the process run on while it exits and its static objects are
// destroyed (they are stopped only at the very end); false where they are gone by then.
bool ThreadsRunDuringExitTeardown();

}  // namespace host
