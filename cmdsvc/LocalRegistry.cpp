/*
 * Maps a target and service name to a LocalService and tracks which services have calls in
 * progress. Handle, Keep and HandleKept share one path: Enter looks the service up and counts the
 * call, the service runs without mutex_, and Left undoes the count. Register swaps the entry and
 * then waits on idle_ until the replaced service has no call left, so its owner can tell when it
 * is no longer in use.
 */
#include "LocalRegistry.h"

namespace wycmdsvc {

namespace {
// Service calls open on this thread. Register reads it to avoid waiting for a call that it is
// itself inside.
thread_local int handlerDepth = 0;
}

WYCmdSvr::LocalService* LocalRegistry::Register(const std::string& target,
                                                const std::string& service,
                                                WYCmdSvr::LocalService* local) {
    std::unique_lock<std::mutex> hold(mutex_);
    WYCmdSvr::LocalService* replaced = nullptr;
    const auto key = std::make_pair(target, service);
    const auto found = services_.find(key);
    if (found != services_.end()) {
        replaced = found->second;
    }
    if (local) {
        services_[key] = local;
    } else if (found != services_.end()) {
        services_.erase(found);
    }
    if (replaced && replaced != local && handlerDepth == 0) {
        // running_ counts by service object, not by name: a service registered under two names is
        // waited for until its calls under both have ended.
        idle_.wait(hold, [this, replaced] { return running_.count(replaced) == 0; });
    }
    return replaced;
}

WYCmdSvr::LocalService* LocalRegistry::Enter(const std::string& target,
                                             const std::string& service,
                                             const WYCmdSvr::LocalService* only) {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto found = services_.find(std::make_pair(target, service));
    if (found == services_.end() || (only && found->second != only)) {
        return nullptr;
    }
    // Counted under the same lock as the lookup, so a Register that follows sees this call and
    // waits for it.
    ++running_[found->second];
    ++handlerDepth;
    return found->second;
}

void LocalRegistry::Leave(WYCmdSvr::LocalService* local) {
    --handlerDepth;
    std::lock_guard<std::mutex> hold(mutex_);
    const auto count = running_.find(local);
    // Entries at 0 are erased, because Register takes a missing entry to mean idle.
    if (--count->second == 0) {
        running_.erase(count);
        idle_.notify_all();
    }
}

// Leaves the service however its call ends.
struct LocalRegistry::Left {
    LocalRegistry& registry;
    WYCmdSvr::LocalService* local;
    ~Left() { registry.Leave(local); }
};

bool LocalRegistry::Handle(const std::string& target, const std::string& service,
                           const std::string& userId, const unsigned char* request,
                           std::size_t length, WYCmdSvr::LocalReply& reply) {
    WYCmdSvr::LocalService* const local = Enter(target, service, nullptr);
    if (!local) {
        return false;
    }
    // Comes after the null check: a failed Enter counted nothing, so there must be no Leave for
    // it.
    Left left{*this, local};
    local->Handle(userId, request, length, reply);
    return true;
}

std::unique_ptr<KeptByService> LocalRegistry::Keep(const std::string& target,
                                                   const std::string& service,
                                                   const std::string& userId,
                                                   const unsigned char* request,
                                                   std::size_t length) {
    WYCmdSvr::LocalService* const local = Enter(target, service, nullptr);
    if (!local) {
        return nullptr;
    }
    Left left{*this, local};
    std::unique_ptr<WYCmdSvr::KeptRequest> kept;
    try {
        kept = local->Keep(userId, request, length);
    } catch (...) {
        return nullptr;  // the task copies the bytes instead
    }
    if (!kept) {
        return nullptr;
    }
    auto keeping = std::make_unique<KeptByService>();
    // Remembered so that HandleKept gives the request only to the service that made it. If service
    // A kept it and B has since been registered under the name, Enter returns null and HandleKept
    // returns false.
    keeping->keeper = local;
    keeping->request = std::move(kept);
    return keeping;
}

bool LocalRegistry::HandleKept(const std::string& target, const std::string& service,
                               const std::string& userId, KeptByService& kept,
                               WYCmdSvr::LocalReply& reply) {
    WYCmdSvr::LocalService* const local = Enter(target, service, kept.keeper);
    if (!local) {
        return false;
    }
    Left left{*this, local};
    local->HandleKept(userId, *kept.request, reply);
    return true;
}

}  // namespace wycmdsvc
