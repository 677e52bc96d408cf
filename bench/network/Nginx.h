// nginx as the yardstick of the benchmarks: one worker on a loopback port, serving
// <folder>/www and taking WebDAV PUTs below /upload/ into <folder>/www/upload.
#pragma once

#include <string>

namespace netbench {

// The configuration, with every file nginx writes inside folder.
std::string NginxConfig(const std::string& folder, unsigned port);

}  // namespace netbench
