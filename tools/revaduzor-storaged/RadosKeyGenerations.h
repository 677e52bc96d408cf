// Users' key generations in one object of a RADOS pool, shared by every daemon of the pool:
// its omap maps "<app id>/<user id>" (percent-encoded) to the generation in decimal. Each daemon
// reads the whole map again every two seconds on a thread of its own, so a request never waits
// for the cluster; a bump is a compare-and-set of one key, so two at once both count.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "KeyGenerationsFile.h"
#include "RadosConnect.h"
#include "netproto/KeyGenerations.h"

namespace storaged {

class RadosKeyGenerations final : public netproto::KeyGenerations {
public:
    static constexpr char kNameSpace[] = "revaduzor-keys";
    static constexpr char kObject[] = "key-generations";

    // Connected and read once, or null with `error` set.
    static std::unique_ptr<RadosKeyGenerations> Open(RadosPlace place,
                                                     std::function<void(const std::string&)> log,
                                                     std::string& error);
    // Moves one user to its next generation in the pool of `place`.
    static bool Bump(RadosPlace place, const std::string& appId, const std::string& userId,
                     std::uint64_t& generation, std::string& error);
    ~RadosKeyGenerations() override;
    RadosKeyGenerations(const RadosKeyGenerations&) = delete;
    RadosKeyGenerations& operator=(const RadosKeyGenerations&) = delete;

    std::uint64_t Current(const std::string& appId, const std::string& userId) override;

private:
    RadosKeyGenerations(rados_t cluster, rados_ioctx_t pool,
                        std::function<void(const std::string&)> log);
    void ReadEveryFewSeconds();

    rados_t cluster_;
    rados_ioctx_t pool_;
    const std::function<void(const std::string&)> log_;
    std::mutex mutex_;
    GenerationTable table_;  // guarded by mutex_
    bool stopping_ = false;  // guarded by mutex_
    std::condition_variable wake_;
    std::thread reader_;
};

}  // namespace storaged
