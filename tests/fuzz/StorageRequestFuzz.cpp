// Fuzz target for the storage service's request reader: the input is one framed request as a
// client or the daemon hands it over, answered for the user "u1" on a store of its own. Every
// answer must be one framed Response document with a status below 1000, whatever came in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include "storagesvc/StorageService.h"

namespace {

class CheckingSink final : public storagesvc::ReplySink {
public:
    bool Write(const unsigned char* bytes, std::size_t length) override {
        received.append(reinterpret_cast<const char*>(bytes), length);
        return true;
    }
    std::string received;
};

// One store for the whole run, removed at exit.
class Store {
public:
    Store() {
        std::random_device seed;
        root_ = std::filesystem::temp_directory_path() /
                ("storagesvc-fuzz-" + std::to_string(seed()) + "-" + std::to_string(seed()));
        storagesvc::Settings settings;
        settings.root = root_.u8string();
        settings.maxRequestBytes = 1 << 20;
        settings.maxFileBytes = 1 << 16;
        service_ = std::make_unique<storagesvc::StorageService>(settings);
    }
    ~Store() {
        service_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    storagesvc::StorageService& service() { return *service_; }

private:
    std::filesystem::path root_;
    std::unique_ptr<storagesvc::StorageService> service_;
};

storagesvc::StorageService& Service() {
    static Store store;
    return store.service();
}

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckingSink sink;
    Service().Handle("u1", data, size, sink);
    const std::string& reply = sink.received;
    Check(reply.size() >= 4);
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i) {
        length = length << 8 | static_cast<unsigned char>(reply[static_cast<std::size_t>(i)]);
    }
    Check(length <= reply.size() - 4);
    const std::string document = reply.substr(4, length);
    Check(document.compare(0, 30, "<?xml version='1.0' encoding='") == 0);
    const std::size_t status = document.find("<Status>");
    Check(status != std::string::npos);
    const std::size_t end = document.find("</Status>", status);
    Check(end != std::string::npos && end > status + 8 && end - status - 8 <= 3);
    for (std::size_t i = status + 8; i < end; ++i) Check(document[i] >= '0' && document[i] <= '9');
    return 0;
}
