// A host as a real one uses the library: reVaduzorGetSvc, Initialize, Advise, requests, OnResult,
// Unadvise, reVaduzorSvcFini, with the working command service and its embedded store behind it.
// CTest names the store's folder in WYCMDSVC_STORE; each test works under a user of its own.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "NetworkDaemon.h"
#include "reVaduzor/reVaduzor.h"

namespace librarytest {

namespace fs = std::filesystem;

// Long enough for any healthy run under sanitizers or Wine; it only keeps a fault from hanging.
constexpr std::chrono::seconds kPatience{120};

// What one item of a result said, copied during OnResult.
struct Item {
    int status = 0;
    int diskId = 0;
    std::string path;
    std::string lastUpdate;
    std::string data;
};

struct Result {
    int type = 0;
    std::vector<Item> items;
    int status() const { return items.empty() ? -1 : items.front().status; }
};

// Copies every result it is told of, and counts how often each task reached it.
class RecordingSink final : public reVaduzor::IYmStorageSink {
public:
    using Then = std::function<void(reVaduzor::TaskId, const Result&)>;
    // then runs inside OnResult, after the result was recorded, with the library's lock held.
    void SetThen(Then then) {
        std::lock_guard<std::mutex> hold(mutex_);
        then_ = std::move(then);
    }

    int OnResult(reVaduzor::TaskId id, reVaduzor::IYmStorageDataCollection* results) override {
        Result result;
        result.type = results->GetType();
        for (int i = 0; i < results->GetCount(); ++i) {
            const reVaduzor::IYmStorageData* data = results->GetItem(i);
            Item item;
            item.status = data->GetStatus();
            item.diskId = data->GetDiskID();
            item.path = data->GetPathName();
            item.lastUpdate = data->GetLastUpdate();
            int length = 0;
            if (const unsigned char* bytes = data->GetData(&length)) {
                item.data.assign(reinterpret_cast<const char*>(bytes),
                                 static_cast<std::size_t>(length));
            }
            result.items.push_back(std::move(item));
        }
        Then then;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            then = then_;
            ++heard_[id];
            results_[id] = result;
            if (silenced_) {
                ++afterSilence_;
            }
        }
        arrived_.notify_all();
        if (then) {
            then(id, result);
        }
        return 0;
    }

    // The result of id, once it came; fails the test when it does not come in time.
    Result Await(reVaduzor::TaskId id) {
        std::unique_lock<std::mutex> hold(mutex_);
        const bool came = arrived_.wait_for(hold, kPatience, [&] { return results_.count(id); });
        EXPECT_TRUE(came) << "no result for task " << id;
        return came ? results_[id] : Result{};
    }
    bool WaitFor(const std::function<bool(const std::map<reVaduzor::TaskId, int>&)>& done) {
        std::unique_lock<std::mutex> hold(mutex_);
        return arrived_.wait_for(hold, kPatience, [&] { return done(heard_); });
    }
    int Heard(reVaduzor::TaskId id) const {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto found = heard_.find(id);
        return found == heard_.end() ? 0 : found->second;
    }
    std::map<reVaduzor::TaskId, int> HeardAll() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return heard_;
    }
    // From now on every result counts as one that should not have come.
    void Silence() {
        std::lock_guard<std::mutex> hold(mutex_);
        silenced_ = true;
    }
    void Unsilence() {
        std::lock_guard<std::mutex> hold(mutex_);
        silenced_ = false;
        afterSilence_ = 0;
    }
    int AfterSilence() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return afterSilence_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::map<reVaduzor::TaskId, int> heard_;
    std::map<reVaduzor::TaskId, Result> results_;
    Then then_;
    bool silenced_ = false;
    int afterSilence_ = 0;
};

inline std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

// One host session on a fresh user tree: Initialize and Advise at the start; Unadvise and
// reVaduzorSvcFini at the end, unless the test already finished the service.
class HostSession : public ::testing::Test {
protected:
    static constexpr int kDisk = 1;
    static constexpr const char* kApp = "revaduzor-tests";

    void SetUp() override { Open("CN"); }
    void TearDown() override { Close(); }

    // A fresh user tree unless keepTree.
    void Open(const std::string& region, bool keepTree = false) {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        user_ = std::string(info->name()).substr(0, 40);
        for (char& c : user_) {
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '-';
            }
        }
        if (!keepTree) {
            std::error_code ignored;
            fs::remove_all(UserTree(), ignored);
        }
        librarytest::UseKeyOf(kApp, user_);
        storage_ = reVaduzor::reVaduzorGetSvc();
        ASSERT_NE(storage_, nullptr);
        ASSERT_TRUE(storage_->Initialize(kApp, user_, region));
        ASSERT_TRUE(storage_->Advise(&sink_));
    }
    void Close() {
        if (storage_) {
            storage_->Unadvise(&sink_);
            storage_ = nullptr;
        }
        reVaduzor::reVaduzorSvcFini();
    }

    static fs::path Store() {
        const char* store = std::getenv("WYCMDSVC_STORE");
        return fs::u8path(store ? store : "");
    }
    fs::path UserTree() const { return Store() / kApp / user_; }
    fs::path DiskTree() const { return UserTree() / std::to_string(kDisk); }

    reVaduzor::TaskId Put(const std::string& path, const std::string& bytes, int option = 0) {
        return storage_->PutFile(kDisk, path, "", option, "", 0,
                                 reinterpret_cast<const unsigned char*>(bytes.data()),
                                 static_cast<std::uint32_t>(bytes.size()));
    }
    Result PutAndWait(const std::string& path, const std::string& bytes) {
        return Wait(Put(path, bytes));
    }
    Result Wait(reVaduzor::TaskId id) {
        EXPECT_GT(id, 0) << "the request was not sent";
        return id > 0 ? sink_.Await(id) : Result{};
    }

    reVaduzor::IYmStorage* storage_ = nullptr;
    RecordingSink sink_;
    std::string user_;
};

}  // namespace librarytest
