/*
 * Sends opening and bumping to the RADOS or the file implementation. Both functions must choose
 * alike, or a bump would land where the daemon doesn't look; a backend name other than "rados"
 * means the file.
 */
#include "KeyGenerations.h"

#include "KeyGenerationsFile.h"

namespace storaged {

std::unique_ptr<netproto::KeyGenerations> OpenKeyGenerations(
    const DaemonOptions& options, std::function<void(const std::string&)> log, std::string& error) {
    if (options.backend == "rados") {
        return OpenRadosKeyGenerations(options, std::move(log), error);
    }
    // Nothing is read yet, so this branch leaves error untouched.
    return std::make_unique<KeyGenerationsFile>(KeyGenerationsFile::PathIn(options.root),
                                                std::move(log));
}

bool BumpKeyGeneration(const DaemonOptions& options, const std::string& appId,
                       const std::string& userId, std::uint64_t& generation, std::string& error) {
    if (options.backend == "rados") {
        return BumpRadosKeyGeneration(options, appId, userId, generation, error);
    }
    return KeyGenerationsFile::Bump(KeyGenerationsFile::PathIn(options.root), appId, userId,
                                    generation, error);
}

}  // namespace storaged
