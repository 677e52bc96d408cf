// A revaduzor-storaged process for the tests: started on a free loopback port, its port read
// from the file it writes, stopped (or killed) by the test. On POSIX the daemon also stops
// when its standard input ends, so a test that dies takes its daemon along. One
// implementation file per platform; on Windows (under Wine) the Linux daemon runs as a Unix
// child process, which gets no pipe and no signal from its parent, so it is stopped by
// removing a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace daemontest {

class DaemonProcess {
public:
    DaemonProcess() = default;
    ~DaemonProcess();
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

    // Starts `program` with `arguments` and "--port 0 --port-file <portFile>", told to stop when
    // its standard input ends or "<portFile>.running" is removed and to write its output to
    // "<portFile>.log", and waits up to 20 s for the port. False, with `error`, when it did not come up.
    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& portFile, std::string& error);
    // The same on a given port, such as the one a daemon that was stopped listened on.
    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& portFile, std::string& error, std::uint16_t wanted);
    std::uint16_t port() const { return port_; }

    // Asks the daemon to stop and, where the platform can, waits for it to exit.
    void Stop();
    // Ends the daemon at once, as a crash would. False where the platform can't.
    bool Kill();
    // Whether this platform can kill the daemon and wait for its exit; under Wine it can't.
    static bool ControlsProcess();
    // The most memory the running daemon has had resident, in KiB; -1 where the platform can't
    // tell (under Wine).
    long PeakResidentKiB() const;
    // How many threads the running daemon has now; -1 where the platform can't tell.
    long ThreadCount() const;
    // Where the daemon writes its standard output and error.
    const std::string& logFile() const { return logFile_; }

private:
    struct Child;
    bool Spawn(const std::string& program, const std::vector<std::string>& arguments,
               std::string& error);
    bool Running() const;

    Child* child_ = nullptr;
    std::string runFile_;  // the daemon runs while this file exists
    std::string logFile_;
    std::uint16_t port_ = 0;
};

// The path a program of this platform uses for a Unix path of the build machine.
std::string NativePath(const std::string& unixPath);

}  // namespace daemontest
