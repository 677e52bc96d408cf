#include "ProcessExit.h"

#include <atomic>

#include <windows.h>

namespace {

// Set before the C runtime destroys the DLL's static objects, which it does after DllMain.
std::atomic<bool> processExiting{false};

}  // namespace

// A non-null lpReserved on DLL_PROCESS_DETACH means the process is exiting; FreeLibrary passes
// null. Only a DLL gets these calls, so in a program this stays false.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr) {
        processExiting = true;
    }
    return TRUE;
}

namespace platform {

bool StaticTeardownIsProcessExit() { return processExiting; }

}  // namespace platform
