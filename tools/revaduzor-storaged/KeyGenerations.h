// Where the daemons of one store keep users' key generations: a file under the root of a local
// store, an object of the pool of a RADOS one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "DaemonOptions.h"
#include "netproto/KeyGenerations.h"

namespace storaged {

// The generations of the store `options` name; null with `error` set when it can't be reached.
// `log` hears of trouble reading them later (the generations read before are kept then).
std::unique_ptr<netproto::KeyGenerations> OpenKeyGenerations(
    const DaemonOptions& options, std::function<void(const std::string&)> log, std::string& error);

// Moves one user of that store to its next generation, `generation`.
bool BumpKeyGeneration(const DaemonOptions& options, const std::string& appId,
                       const std::string& userId, std::uint64_t& generation, std::string& error);

// The same for a RADOS pool; one implementation where the RADOS backend is built and one that
// refuses it where it is not.
std::unique_ptr<netproto::KeyGenerations> OpenRadosKeyGenerations(
    const DaemonOptions& options, std::function<void(const std::string&)> log, std::string& error);
bool BumpRadosKeyGeneration(const DaemonOptions& options, const std::string& appId,
                            const std::string& userId, std::uint64_t& generation,
                            std::string& error);

}  // namespace storaged
