// A build without librados: there is no pool to keep key generations in.
#include "KeyGenerations.h"

namespace storaged {

namespace {
const char kNoRados[] = "this build has no RADOS key generations (librados was not found when it was built)";
}  // namespace

std::unique_ptr<netproto::KeyGenerations> OpenRadosKeyGenerations(
    const DaemonOptions&, std::function<void(const std::string&)>, std::string& error) {
    error = kNoRados;
    return nullptr;
}

bool BumpRadosKeyGeneration(const DaemonOptions&, const std::string&, const std::string&,
                            std::uint64_t&, std::string& error) {
    error = kNoRados;
    return false;
}

}  // namespace storaged
