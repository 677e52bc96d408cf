#include "LocalRegistry.h"

namespace wycmdsvc {

namespace {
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
        idle_.wait(hold, [this, replaced] { return running_.count(replaced) == 0; });
    }
    return replaced;
}

bool LocalRegistry::Handle(const std::string& target, const std::string& service,
                           const std::string& userId, const unsigned char* request,
                           std::size_t length, WYCmdSvr::LocalReply& reply) {
    WYCmdSvr::LocalService* local;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto found = services_.find(std::make_pair(target, service));
        if (found == services_.end()) {
            return false;
        }
        local = found->second;
        ++running_[local];
    }
    struct Done {
        LocalRegistry& registry;
        WYCmdSvr::LocalService* local;
        ~Done() {
            --handlerDepth;
            std::lock_guard<std::mutex> hold(registry.mutex_);
            const auto count = registry.running_.find(local);
            if (--count->second == 0) {
                registry.running_.erase(count);
                registry.idle_.notify_all();
            }
        }
    } done{*this, local};
    ++handlerDepth;
    local->Handle(userId, request, length, reply);
    return true;
}

}  // namespace wycmdsvc
