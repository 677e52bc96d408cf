// The child processes of the benchmark: programs run to the end with their output captured,
// and servers that run in the background until the benchmark ends.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace netbench {

struct Finished {
    int exitCode = -1;  // -1 when it could not start or did not exit normally
    std::string output;  // its standard output
    long peakKiB = 0;    // its peak resident memory
};

// Runs argv[0] (searched in PATH) with its arguments, standard error passed through.
Finished Run(const std::vector<std::string>& argv);

// A program running in the background; SIGTERM and a wait when it goes.
class Background {
public:
    explicit Background(const std::vector<std::string>& argv);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// True once something accepts connections on 127.0.0.1:port, trying for up to ten seconds.
bool WaitForListener(unsigned port);

// A loopback port that was free a moment ago.
unsigned FreePort();

}  // namespace netbench
