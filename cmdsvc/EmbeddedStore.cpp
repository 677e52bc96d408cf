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
    unsigned char* RoomForRest(std::size_t& size) override { return reply_.RoomForRest(size); }

private:
    WYCmdSvr::LocalReply& reply_;
};

// A large file the store wrote ahead while the host handed the task its request: the task's
// copy of the request is then the store's new version itself, not a spool the store copies
// from once the request runs.
class Staged final : public WYCmdSvr::KeptRequest {
public:
    explicit Staged(std::unique_ptr<storagesvc::StagedRequest> staged)
        : staged_(std::move(staged)) {}
    storagesvc::StagedRequest& get() { return *staged_; }

private:
    std::unique_ptr<storagesvc::StagedRequest> staged_;
};

// Makes the StorageService on the first request, so that merely loading the command service
// creates no folder.
class Store final : public WYCmdSvr::LocalService {
public:
    explicit Store(std::string root) : root_(std::move(root)) {}

    void Handle(const std::string& userId, const unsigned char* request, std::size_t length,
                WYCmdSvr::LocalReply& reply) override {
        ToLocalReply sink(reply);
        Service().Handle(userId, request, length, sink);
    }

    std::unique_ptr<WYCmdSvr::KeptRequest> Keep(const std::string& userId,
                                                const unsigned char* request,
                                                std::size_t length) override {
        std::unique_ptr<storagesvc::StagedRequest> staged =
            Service().Stage(userId, request, length);
        if (!staged) {
            return nullptr;
        }
        return std::make_unique<Staged>(std::move(staged));
    }

    void HandleKept(const std::string& userId, WYCmdSvr::KeptRequest& kept,
                    WYCmdSvr::LocalReply& reply) override {
        ToLocalReply sink(reply);
        Service().Handle(userId, static_cast<Staged&>(kept).get(), sink);
    }

private:
    storagesvc::StorageService& Service() {
        std::call_once(made_, [this] {
            storagesvc::Settings settings;
            settings.root = root_;
            service_ = std::make_unique<storagesvc::StorageService>(std::move(settings));
        });
        return *service_;
    }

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
