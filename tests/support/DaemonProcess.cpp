/*
 * Launches the daemon on a port of its own choosing and learns that port by polling a file, with
 * the platform's Spawn, Running and Stop doing the process work.
 */
#include "DaemonProcess.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace daemontest {

bool DaemonProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& portFile, std::string& error) {
    std::vector<std::string> all = arguments;
    runFile_ = portFile + ".running";
    logFile_ = portFile + ".log";
    for (const std::string& extra : {std::string("--port"), std::string("0"),
                                     std::string("--port-file"),
                                     portFile, std::string("--run-while-file"), runFile_,
                                     std::string("--log-file"), logFile_}) {
        all.push_back(extra);
    }
    // A port file left by an earlier run would otherwise be read as this daemon's port.
    std::remove(NativePath(portFile).c_str());
    // Has to exist before Spawn, since the daemon runs only while this file does.
    std::ofstream(NativePath(runFile_)) << "remove to stop the daemon\n";
    if (!Spawn(program, all, error)) {
        return false;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream in(NativePath(portFile));
        unsigned port = 0;
        // A file that is missing or still empty fails the extraction, and the loop tries again 10
        // ms later.
        if (in >> port && port != 0 && port < 65536) {
            port_ = static_cast<std::uint16_t>(port);
            return true;
        }
        if (!Running()) {
            error = "the daemon exited before it listened";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    error = "the daemon wrote no port within 20 s";
    Stop();
    return false;
}

}  // namespace daemontest
