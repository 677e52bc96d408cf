// Whether the destruction of the module's static objects is part of the process exiting, as
// opposed to a running process unloading the library. Asked only by the destructors of static
// objects.
#pragma once

namespace platform {

bool StaticTeardownIsProcessExit();

}  // namespace platform
