// A storage service over a fresh store of the backend under test (a temporary root, or
// namespaces of their own in the test cluster's pool), and the requests and replies of the
// tests as plain bytes, written the way a client writes them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <regex>
#include <string>

#include "storagesvc/StorageService.h"

namespace storagetest {

namespace fs = std::filesystem;

inline std::string Element(const std::string& name, const std::string& text) {
    return "<" + name + ">" + text + "</" + name + ">";
}

// A request document as the client writes it: declaration, APPID, UID, Act, then elements.
inline std::string Document(const std::string& act, const std::string& elements,
                            const std::string& encoding = "UTF-8", const std::string& uid = "u1",
                            const std::string& app = "app") {
    return "<?xml version='1.0' encoding='" + encoding + "'?><Request>" + Element("APPID", app) +
           Element("UID", uid) + Element("Act", act) + elements + "</Request>";
}

inline std::string Frame(const std::string& document, const std::string& payload = "") {
    std::string framed;
    const auto length = static_cast<std::uint32_t>(document.size());
    for (int shift = 0; shift < 32; shift += 8)
        framed += static_cast<char>((length >> shift) & 0xFF);
    return framed + document + payload;
}

inline std::string RandomBytes(std::size_t length, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(length, '\0');
    for (char& c : bytes) c = static_cast<char>(byte(generator));
    return bytes;
}

// Keeps every byte of a reply; gives up after a number of writes when told to.
class Sink : public storagesvc::ReplySink {
public:
    virtual ~Sink() = default;
    bool Write(const unsigned char* bytes, std::size_t length) override {
        ++writes;
        largestWrite = std::max(largestWrite, length);
        received.append(reinterpret_cast<const char*>(bytes), length);
        return writes < stopAfter;
    }

    std::string received;
    int writes = 0;
    int stopAfter = std::numeric_limits<int>::max();
    std::size_t largestWrite = 0;
};

struct Reply {
    std::string document;  // the Response document, as its bytes came
    std::string payload;   // what followed it; for a listing, without its entries' times
    int writes = 0;
    std::vector<std::string> entryTimes;  // a listing's LastUpdate attributes, in order
    std::vector<std::string> entrySizes;  // and its Size attributes

    // The text of the first such element, or "<absent>".
    std::string Field(const std::string& name) const {
        std::smatch match;
        if (std::regex_search(document, match,
                              std::regex("<" + name + ">([^<]*)</" + name + ">"))) {
            return match[1];
        }
        return "<absent>";
    }
    int status() const {
        const std::string text = Field("Status");
        return text == "<absent>" ? -1 : std::stoi(text);
    }
};

inline Reply Split(const Sink& sink) {
    Reply reply;
    reply.writes = sink.writes;
    const std::string& bytes = sink.received;
    if (bytes.size() < 4) return reply;
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i)
        length = length << 8 | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    if (length > bytes.size() - 4) return reply;
    reply.document = bytes.substr(4, length);
    reply.payload = bytes.substr(4 + length);
    if (reply.Field("Act") == "01") {
        // The times depend on the clock; tests compare the rest of the listing exactly.
        const std::regex time(" LastUpdate=\"([^\"]*)\"");
        for (std::sregex_iterator at(reply.payload.begin(), reply.payload.end(), time), end;
             at != end; ++at) {
            reply.entryTimes.push_back((*at)[1]);
        }
        reply.payload = std::regex_replace(reply.payload, time, "");
        const std::regex size(" Size=\"([^\"]*)\"");
        for (std::sregex_iterator at(reply.payload.begin(), reply.payload.end(), size), end;
             at != end; ++at) {
            reply.entrySizes.push_back((*at)[1]);
        }
        reply.payload = std::regex_replace(reply.payload, size, "");
    }
    return reply;
}

// The backends the tests run on: "local" always, "rados" where the build has it and the
// environment names a test cluster (REVADUZOR_CEPH_CONF and the rest, set by the cluster's
// CTest fixture).
std::vector<std::string> TestBackends();
// A RADOS backend on the test cluster whose namespaces start with prefix; fails the test when
// there is none.
std::shared_ptr<storagesvc::Backend> TestRadosBackend(const std::string& prefix);
// A usage ledger on the test cluster's pool for the store of that prefix.
std::shared_ptr<storagesvc::UsageLedger> TestRadosUsage(const std::string& prefix);
inline std::string BackendName(const ::testing::TestParamInfo<std::string>& info) {
    return info.param;
}

class StoreTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        std::random_device seed;
        const std::string unique = std::to_string(seed()) + "-" + std::to_string(seed());
        base_ = fs::temp_directory_path() / ("storagesvc-test-" + unique);
        fs::create_directories(base_);
        root_ = base_ / "root";
        prefix_ = "test-" + unique + "/";
        if (!local()) {
            backend_ = TestRadosBackend(prefix_);
            ASSERT_TRUE(backend_);
        }
        Restart(storagesvc::Settings{});
    }
    void TearDown() override {
        service_.reset();
        backend_.reset();
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    // Whether the store is the local folder at root_, which a test may look into.
    bool local() const { return GetParam() == "local"; }

    // A new service on the same store, with the given limits.
    void Restart(storagesvc::Settings settings) {
        settings.root = root_.u8string();
        settings.backend = backend_;
        service_.reset();
        service_ = std::make_unique<storagesvc::StorageService>(settings);
    }

    Reply Send(const std::string& framed, const std::string& user = "u1", int stopAfter = -1) {
        Sink sink;
        if (stopAfter > 0) sink.stopAfter = stopAfter;
        service_->Handle(user, reinterpret_cast<const unsigned char*>(framed.data()), framed.size(),
                         sink);
        lastLargestWrite_ = sink.largestWrite;
        return Split(sink);
    }

    static std::string PutRequest(const std::string& path, const std::string& content,
                                  int option = 0, const std::string& uid = "u1",
                                  const std::string& lastUpdate = "") {
        return Frame(Document("03",
                              Element("DataType", "text/xml") + Element("DiskID", "1") +
                                  Element("LastUpdate", lastUpdate) +
                                  Element("Option", std::to_string(option)) +
                                  Element("PathName", path) + Element("Tags", ""),
                              "UTF-8", uid),
                     content);
    }
    Reply Put(const std::string& path, const std::string& content, int option = 0) {
        return Send(PutRequest(path, content, option));
    }
    Reply Get(const std::string& path) {
        return Send(Frame(Document("02", Element("DataType", "text/xml") + Element("DiskID", "1") +
                                             Element("PathName", path) + Element("Tags", ""))));
    }
    Reply List(const std::string& folder) {
        return Send(Frame(Document("01", Element("DiskID", "1") + Element("FolderName", folder))));
    }
    Reply Delete(const std::string& path) {
        return Send(Frame(Document("04", Element("DiskID", "1") + Element("PathName", path))));
    }
    Reply Rename(const std::string& path, const std::string& newName) {
        return Send(Frame(Document("05", Element("DiskID", "1") + Element("PathName", path) +
                                             Element("NewName", newName))));
    }
    Reply Folder(const std::string& act, const std::string& folder, const std::string& sub) {
        return Send(Frame(Document(act, Element("DiskID", "1") + Element("FolderName", folder) +
                                            Element("SubFolder", sub))));
    }

    // Disk 1 of user u1 of application app, where the requests above work.
    fs::path Disk() const { return root_ / "app" / "u1" / "1"; }

    fs::path base_;
    fs::path root_;
    std::string prefix_;  // of the namespaces of the store on RADOS
    std::shared_ptr<storagesvc::Backend> backend_;  // null for the local folder
    std::unique_ptr<storagesvc::StorageService> service_;
    // Written by whichever thread sent last; tests that send from several threads ignore it.
    std::atomic<std::size_t> lastLargestWrite_{0};
};

// For a case about the local folder itself (links, FIFOs, files put there by other means).
#define ONLY_ON_LOCAL_DISK() \
    if (!local()) GTEST_SKIP() << "a case of the local folder"

inline std::string Listing(const std::string& children, const std::string& encoding = "UTF-8") {
    return "<?xml version='1.0' encoding='" + encoding + "'?><Folder>" + children + "</Folder>";
}

}  // namespace storagetest
