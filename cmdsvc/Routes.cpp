#include "InProcessRoute.h"
#include "Route.h"

namespace wycmdsvc {

std::unique_ptr<Route> MakeRoute(const Settings& settings, LocalRegistry& locals) {
    if (settings.route == "inprocess") {
        return std::make_unique<InProcessRoute>(locals);
    }
    return nullptr;
}

}  // namespace wycmdsvc
