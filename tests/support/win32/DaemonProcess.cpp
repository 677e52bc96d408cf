// The Linux daemon started from a Windows program under Wine, which runs a Unix executable
// as a Unix child. Its process handle can't be waited for or terminated there and its standard
// handles are not passed on, so the daemon is stopped by removing its run file.
#include "DaemonProcess.h"

#include <windows.h>

namespace daemontest {

struct DaemonProcess::Child {};

std::string NativePath(const std::string& unixPath) {
    if (unixPath.empty() || unixPath[0] != '/') {
        return unixPath;
    }
    std::string path = "Z:" + unixPath;
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

bool DaemonProcess::ControlsProcess() { return false; }

long DaemonProcess::PeakResidentKiB() const { return -1; }

long DaemonProcess::ThreadCount() const { return -1; }

bool DaemonProcess::Spawn(const std::string& program, const std::vector<std::string>& arguments,
                          std::string& error) {
    std::string command = "\"" + NativePath(program) + "\"";
    for (const std::string& argument : arguments) {
        command += " \"" + argument + "\"";
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        error = "can't start " + program + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    if (process.hProcess != nullptr) {
        CloseHandle(process.hProcess);
    }
    if (process.hThread != nullptr) {
        CloseHandle(process.hThread);
    }
    child_ = new Child{};
    return true;
}

bool DaemonProcess::Running() const { return child_ != nullptr; }

void DaemonProcess::Stop() {
    if (child_ == nullptr) {
        return;
    }
    delete child_;
    child_ = nullptr;
    DeleteFileA(NativePath(runFile_).c_str());
    // It looks for the file every 50 ms; give it that and the moment it needs to finish.
    Sleep(300);
}

bool DaemonProcess::Kill() { return false; }

DaemonProcess::~DaemonProcess() { Stop(); }

}  // namespace daemontest
