// nginx as the yardstick of the benchmarks: one worker on a loopback port, serving
// <folder>/www and taking WebDAV PUTs below /upload/ into <folder>/www/upload; the same over
// TLS on a second port when one is given.
#pragma once

#include <string>

namespace netbench {

// The configuration, with every file nginx writes inside folder.
// tlsPort 0: no TLS.
std::string NginxConfig(const std::string& folder, unsigned port, unsigned tlsPort = 0,
                        const std::string& certificate = "", const std::string& key = "");

}  // namespace netbench
