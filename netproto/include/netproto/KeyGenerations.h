// Each user's key generation, kept where every daemon of one store reads it. The operator
// bumps one user's generation to revoke the keys it was issued; every other user keeps its
// own. A user never bumped is at generation 0. Safe to use from several threads at once.
#pragma once

#include <cstdint>
#include <string>

namespace netproto {

class KeyGenerations {
public:
    virtual ~KeyGenerations() = default;
    // The current generation of the user of `appId` with `userId` (decoded ids).
    virtual std::uint64_t Current(const std::string& appId, const std::string& userId) = 0;
};

}  // namespace netproto
