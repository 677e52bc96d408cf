/*
 * Turns the flags the monitors report for one pool into a Room. Check answers from the last result
 * while it is fresh, and otherwise has Ask fetch another under the same lock, so callers arriving
 * meanwhile wait. A failed or unreadable reply counts as Room::ok and is kept like any other.
 */
#include "PoolSpace.h"

#include <nlohmann/json.hpp>

#include <sstream>

namespace storagesvc::rados {

namespace {

constexpr auto kAskEvery = std::chrono::seconds(2);

// Compares whole names: "full" is not found in "nearfull,full_quota", where a substring search
// would match.
bool HasFlag(const std::string& names, const std::string& flag) {
    std::istringstream in(names);
    for (std::string name; std::getline(in, name, ',');) {
        if (name == flag) return true;
    }
    return false;
}

}  // namespace

void LetThroughWhenFull(rados_ioctx_t io) { rados_set_pool_full_try(io); }

Room PoolSpace::Ask(std::string& why) const {
    const char* command[] = {R"({"prefix": "osd pool ls", "detail": "detail", "format": "json"})"};
    char* out = nullptr;
    std::size_t outLength = 0;
    char* status = nullptr;
    std::size_t statusLength = 0;
    const int rc = rados_mon_command(cluster_, command, 1, nullptr, 0, &out, &outLength, &status,
                                     &statusLength);
    const std::string text = rc == 0 && out != nullptr ? std::string(out, outLength) : "";
    rados_buffer_free(out);
    rados_buffer_free(status);
    why.clear();
    // Without exceptions, empty or malformed text parses to a discarded value, which is no array.
    const nlohmann::json pools = nlohmann::json::parse(text, nullptr, false);
    if (!pools.is_array()) {
        return Room::ok;  // unknown: puts will tell
    }
    for (const auto& pool : pools) {
        if (!pool.is_object() || pool.value("pool_name", "") != pool_) continue;
        const std::string flags = pool.value("flags_names", "");
        // Tested before the near-full flags, so a pool carrying both kinds is reported full.
        if (HasFlag(flags, "full") || HasFlag(flags, "full_quota")) {
            why = "the pool " + pool_ + " is full";
            return Room::full;
        }
        if (HasFlag(flags, "nearfull") || HasFlag(flags, "backfillfull")) {
            why = "the pool " + pool_ + " is nearly full";
            return Room::nearFull;
        }
    }
    return Room::ok;
}

Room PoolSpace::Check(std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (asked_ == std::chrono::steady_clock::time_point{} || now - asked_ >= kAskEvery) {
        room_ = Ask(why_);
        // Counted from before the request: after an Ask of three seconds, the next caller asks
        // again.
        asked_ = now;
    }
    why = why_;
    return room_;
}

}  // namespace storagesvc::rados
