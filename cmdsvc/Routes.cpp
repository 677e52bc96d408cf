#include "InProcessRoute.h"
#include "NetworkRoute.h"
#include "Route.h"

namespace wycmdsvc {

std::unique_ptr<Route> MakeRoute(const Settings& settings, LocalRegistry& locals) {
    if (settings.route == "inprocess") {
        return std::make_unique<InProcessRoute>(locals);
    }
    if (settings.route == "network") {
        return std::make_unique<NetworkRoute>(settings);
    }
    return nullptr;
}

}  // namespace wycmdsvc
