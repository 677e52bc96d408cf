#include "EmbeddedStore.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "storagesvc/StorageService.h"

namespace wycmdsvc {

namespace {

// The store writes to a sink of its own; the command service's reply takes the same bytes.
class ToLocalReply final : public storagesvc::ReplySink {
public:
    explicit ToLocalReply(WYCmdSvr::LocalReply& reply) : reply_(reply) {}
    bool Write(const unsigned char* bytes, std::size_t length) override {
        return reply_.Write(bytes, length);
    }
    // A fetched file is read into the task's block itself.
    unsigned char* Room(std::size_t& size) override { return reply_.Room(size); }
    bool Filled(std::size_t length) override { return reply_.Filled(length); }

private:
    WYCmdSvr::LocalReply& reply_;
};

// Makes the StorageService on the first request, so that merely loading the command service
// creates no folder.
class Store final : public WYCmdSvr::LocalService {
public:
    explicit Store(std::string root) : root_(std::move(root)) {}

    void Handle(const std::string& userId, const unsigned char* request, std::size_t length,
                WYCmdSvr::LocalReply& reply) override {
        std::call_once(made_, [this] {
            storagesvc::Settings settings;
            settings.root = root_;
            service_ = std::make_unique<storagesvc::StorageService>(std::move(settings));
        });
        ToLocalReply sink(reply);
        service_->Handle(userId, request, length, sink);
    }

private:
    const std::string root_;
    std::once_flag made_;
    std::unique_ptr<storagesvc::StorageService> service_;
};

}  // namespace

WYCmdSvr::LocalService* EmbeddedStore(const Settings& settings) {
    static Store* const store = new Store(settings.store);
    return store;
}

}  // namespace wycmdsvc
