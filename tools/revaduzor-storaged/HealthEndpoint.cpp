/*
 * Decides the health answer in a fixed order: a method other than GET, then stopping, then the
 * probe, so a stopping daemon answers without asking the backend. A null probe counts as
 * reachable.
 */
#include "HealthEndpoint.h"

namespace storaged {

bool StorageProbe::Reachable(std::string& why) const {
    if (!storage_.Reachable()) {
        why = "the storage backend can't be reached";
        return false;
    }
    return true;
}

HealthAnswer AnswerHealth(boost::beast::http::verb method, bool stopping, const BackendProbe* probe) {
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
    return {200, "ok"};
}

}  // namespace storaged
