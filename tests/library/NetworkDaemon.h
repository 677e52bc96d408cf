// The library tests over the network route. When LIBRARY_TEST_DAEMON names the daemon's
// program, a test environment starts it on a free loopback port before the first test, over
// the store folder the tests look at (WYCMDSVC_STORE), with a master key of its own and fault
// instructions enabled, and points the command service at it before anything loads it. The
// command service's key file holds the key of the user a session signs in as (UseKeyOf). When
// LIBRARY_TEST_TLS_DIR names the test certificates' folder, the daemon serves TLS and the
// command service speaks https to it, trusting the test CA alone.
#pragma once

#include <string>

namespace librarytest {

// True when the tests run over the network route.
bool OverTheNetwork();

// Over the network: the command service's key file now holds the key of this app's user.
void UseKeyOf(const std::string& appId, const std::string& userId);

// The fault instruction the daemon obeys for every request from now on; empty for none.
void SetDaemonFault(const std::string& instruction);

// Ends the daemon at once, as a crash would; false where the platform can't.
bool KillDaemon();
// Stops the daemon; StartDaemonAgain brings it back on the same port.
void StopDaemon();
bool StartDaemonAgain();

}  // namespace librarytest
