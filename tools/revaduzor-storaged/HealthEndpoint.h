// GET /healthz, answered without authentication so that a load balancer can take a daemon out
// by its health: 200 while the daemon can reach its backend, 503 when it can't or while it
// stops. Says nothing a stranger could use beyond that.
#pragma once

#include <ostream>  // before verb.hpp, whose operator<< needs the whole type
#include <string>

#include <boost/beast/http/verb.hpp>

#include "storagesvc/StorageService.h"

namespace storaged {

// Whether the storage backend can be reached now; `why` says what failed when it can't.
class BackendProbe {
public:
    virtual ~BackendProbe() = default;
    virtual bool Reachable(std::string& why) const = 0;
};

// Asks the storage service's backend (the local one: whether its root is a folder).
class StorageProbe final : public BackendProbe {
public:
    explicit StorageProbe(storagesvc::StorageService& storage) : storage_(storage) {}
    bool Reachable(std::string& why) const override;

private:
    storagesvc::StorageService& storage_;
};

inline constexpr const char* kHealthPath = "/healthz";

struct HealthAnswer {
    int status;
    std::string text;
};

// The answer to a request for kHealthPath.
HealthAnswer AnswerHealth(boost::beast::http::verb method, bool stopping, const BackendProbe* probe);

}  // namespace storaged
