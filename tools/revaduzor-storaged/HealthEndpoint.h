// GET /healthz and GET /readyz, answered without authentication. /healthz tells the whole
// truth, for operators and monitors: 503 when the backend can't be reached, when new nonces
// can't be shared (no request could be carried out), while the daemon stops, and when the store
// is full or nearly full. /readyz is for a load balancer: 503 only when the daemon can't serve,
// so a full store, which still lists, fetches and removes, stays in the balance. Says nothing a
// stranger could use beyond that.
#pragma once

#include <ostream>  // before verb.hpp, whose operator<< needs the whole type
#include <string>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/verb.hpp>

#include "netproto/NonceStore.h"
#include "storagesvc/StorageService.h"

namespace storaged {

// What the daemon's health depends on; `why` says what failed.
class BackendProbe {
public:
    virtual ~BackendProbe() = default;
    // Whether requests can be served: the backend answers, nonces can be recorded.
    virtual bool Reachable(std::string& why) const = 0;
    // Whether the store has room for new files, and is not close to running out.
    virtual bool HasRoom(std::string& why) const {
        why.clear();
        return true;
    }
};

// Asks the storage service's backend and, when given, the nonce store.
class StorageProbe final : public BackendProbe {
public:
    explicit StorageProbe(storagesvc::StorageService& storage,
                          const netproto::NonceStore* nonces = nullptr)
        : storage_(storage), nonces_(nonces) {}
    bool Reachable(std::string& why) const override;
    bool HasRoom(std::string& why) const override;

private:
    storagesvc::StorageService& storage_;
    const netproto::NonceStore* nonces_;
};

inline constexpr const char* kHealthPath = "/healthz";
inline constexpr const char* kReadyPath = "/readyz";

// Whether `target` is one of the two health routes.
bool IsHealthPath(boost::beast::string_view target);

struct HealthAnswer {
    int status;
    std::string text;
};

// The answer to a request for kHealthPath or kReadyPath.
HealthAnswer AnswerHealth(boost::beast::http::verb method, boost::beast::string_view target,
                          bool stopping,
                          const BackendProbe* probe);

}  // namespace storaged
