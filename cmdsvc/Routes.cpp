#include "InProcessRoute.h"
#include "Route.h"

namespace wycmdsvc {

std::unique_ptr<Route> MakeRoute(const Settings& settings, LocalRegistry& locals) {
    if (settings.route == "inprocess") {
        return std::make_unique<InProcessRoute>(locals);
    }
    // "network" (the daemon) and any unknown name: no route, so every request fails with
    // kErrorSettings.
    return nullptr;
}

}  // namespace wycmdsvc
