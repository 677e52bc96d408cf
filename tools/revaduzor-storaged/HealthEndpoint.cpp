/*
 * Answers the two health routes from a probe of the storage backend and the nonce store.
 * AnswerHealth goes from the gravest cause to the mildest and stops at the first that applies:
 * wrong method, stopping, unreachable, short of room. Only the last makes the two routes differ.
 */
#include "HealthEndpoint.h"

namespace storaged {

bool StorageProbe::Reachable(std::string& why) const {
    if (!storage_.Reachable()) {
        why = "the storage backend can't be reached";
        return false;
    }
    // Without a nonce store this check is skipped and the backend alone decides.
    std::string nonces;
    if (nonces_ != nullptr && !nonces_->Writable(nonces)) {
        why = "new nonces can't be recorded: " + nonces;
        return false;
    }
    return true;
}

bool StorageProbe::HasRoom(std::string& why) const {
    std::string lacking;
    switch (storage_.SpaceLeft(lacking)) {
    case storagesvc::Room::ok: return true;
    case storagesvc::Room::nearFull: why = lacking; return false;
    case storagesvc::Room::full: why = lacking + ": new files are refused"; return false;
    }
    return true;
}

// The match is exact, so a target with a query, such as /healthz?x, is not a health route.
bool IsHealthPath(boost::beast::string_view target) {
    return target == kHealthPath || target == kReadyPath;
}

HealthAnswer AnswerHealth(boost::beast::http::verb method, boost::beast::string_view target,
                          bool stopping, const BackendProbe* probe) {
    if (method != boost::beast::http::verb::get) {
        return {405, "only GET"};
    }
    if (stopping) {
        return {503, "unhealthy: the daemon is stopping"};
    }
    std::string why;
    if (probe != nullptr && !probe->Reachable(why)) {
        return {503, "unhealthy: " + why};
    }
    if (probe != nullptr && !probe->HasRoom(why)) {
        // Still served: reading and removing make room.
        return target == kReadyPath ? HealthAnswer{200, "ok, but " + why}
                                    : HealthAnswer{503, "unhealthy: " + why};
    }
    return {200, "ok"};
}

}  // namespace storaged
