#include "EmbeddedStore.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "storagesvc/StorageService.h"

namespace wycmdsvc {

namespace {

// Makes the StorageService on the first request, so that merely loading the command service
// creates no folder.
class Store final : public WYCmdSvr::LocalService {
public:
    explicit Store(std::string root) : root_(std::move(root)) {}

    void Handle(const std::string& userId, const unsigned char* request, std::size_t length,
                storagesvc::ReplySink& reply) override {
        std::call_once(made_, [this] {
            storagesvc::Settings settings;
            settings.root = root_;
            service_ = std::make_unique<storagesvc::StorageService>(std::move(settings));
        });
        service_->Handle(userId, request, length, reply);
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
