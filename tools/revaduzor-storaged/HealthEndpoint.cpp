#include "HealthEndpoint.h"

#include <sys/stat.h>
#include <unistd.h>

namespace storaged {

bool LocalRootProbe::Reachable(std::string& why) const {
    struct stat info {};
    if (::stat(root_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        why = "the root folder is missing";
        return false;
    }
    if (::access(root_.c_str(), R_OK | W_OK | X_OK) != 0) {
        why = "the root folder is not accessible";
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
