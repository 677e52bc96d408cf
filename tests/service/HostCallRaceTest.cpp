// Host calls from several threads against the two calls that change the service under them:
// Initialize, and the shutdown behind reVaduzorSvcFini.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "ScriptedCmdService.h"
#include "service/CreVaduzorSvc.h"

namespace {

using reVaduzor::CreVaduzorSvc;
using reVaduzor::TaskId;
using testsupport::ScriptedCmdService;
using testsupport::ScriptedTask;

class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> hold(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Holds the service lock inside OnResult until let go.
class BlockingSink final : public reVaduzor::IYmStorageSink {
public:
    int OnResult(TaskId, reVaduzor::IYmStorageDataCollection*) override {
        entered.Open();
        release.Wait();
        return 0;
    }
    Gate entered;
    Gate release;
};

class IdleSink final : public reVaduzor::IYmStorageSink {
public:
    int OnResult(TaskId, reVaduzor::IYmStorageDataCollection*) override { return 0; }
};

// A sink holds the lock; host threads of every kind wait for it while the service is shut
// down; then the sink lets go. Every call returns, and none touches the service once it is
// destroyed (the sanitizers and Wine see a lock destroyed under a waiting thread).
TEST(HostCallsDuringShutdown, CallsWaitingForTheLockReturnAndShutdownWaitsForThem) {
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ScriptedCmdService commands;
        boost::shared_ptr<CreVaduzorSvc> owner(new CreVaduzorSvc);
        CreVaduzorSvc* const service = owner.get();
        service->Initialize("app", "u1", "CN");
        BlockingSink blocking;
        IdleSink idle;
        ASSERT_TRUE(service->Advise(&blocking));
        commands.QueueTaskIds({7});
        ASSERT_EQ(service->FileAct04(1, "/a", 0), 7);

        std::thread event([&] { commands.FireDataError(7, 1001); });
        blocking.entered.Wait();
        std::atomic<int> returned{0};
        const std::vector<std::function<void()>> calls = {
            [&] { service->Cancel(7); },
            [&] { service->FileAct04(1, "/b", 0); },
            [&] { service->Advise(&idle); },
            [&] { service->Unadvise(&idle); },
            [&] { service->ListFolder(1, "/"); },
            [&] { service->Cancel(99); },
        };
        std::vector<std::thread> hosts;
        for (int copy = 0; copy < 2; ++copy) {
            for (const auto& call : calls) {
                hosts.emplace_back([&returned, call] {
                    call();
                    ++returned;
                });
            }
        }
        std::thread fini([&owner] { CreVaduzorSvc::Shutdown(std::move(owner)); });
        // Time for the calls and the shutdown to reach the lock; the outcome is the same when
        // some come later.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        blocking.release.Open();
        event.join();
        for (std::thread& host : hosts) {
            host.join();
        }
        fini.join();
        EXPECT_EQ(returned.load(), static_cast<int>(2 * calls.size()));
    }
}

// Initialize again and again while other threads send requests: each request is made from the
// values of one Initialize, whole, and addressed to that call's user.
TEST(InitializeUnderLoad, EveryRequestCarriesTheValuesOfOneInitialize) {
    ScriptedCmdService commands;
    CreVaduzorSvc service;
    struct Values {
        const char* app;
        const char* user;
        const char* region;
        const char* encoding;
    };
    const Values values[] = {{"appA", "userA", "CN", "gb2312"},
                             {"applicationB", "theSecondUser", "TW", "big5"}};
    service.Initialize(values[0].app, values[0].user, values[0].region);

    std::mutex sentMutex;
    std::map<std::int32_t, std::string> documents;
    commands.OnSend([&](ScriptedTask& task) {
        std::lock_guard<std::mutex> hold(sentMutex);
        documents[task.id()] = task.requestData().substr(4);
    });
    std::atomic<bool> stop{false};
    std::thread initializer([&] {
        for (int i = 0; !stop.load(); ++i) {
            const Values& v = values[i % 2];
            service.Initialize(v.app, v.user, v.region);
            // Not in a tight loop: an unfair lock would let it starve the requests.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    std::vector<std::thread> hosts;
    for (int t = 0; t < 3; ++t) {
        hosts.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                service.FileAct04(1, "/a", 0);
            }
        });
    }
    for (std::thread& host : hosts) {
        host.join();
    }
    stop = true;
    initializer.join();

    std::map<std::int32_t, std::string> users;
    for (const std::string& call : commands.Calls()) {
        const std::size_t colon = call.find(":SetUserId(");
        if (colon != std::string::npos) {
            const std::size_t from = colon + 11;
            users[std::stoi(call.substr(0, colon))] = call.substr(from, call.size() - from - 1);
        }
    }
    ASSERT_EQ(documents.size(), 900u);
    for (const auto& [id, document] : documents) {
        bool matched = false;
        for (const Values& v : values) {
            matched = matched ||
                      (document.find(std::string("encoding='") + v.encoding + "'") !=
                           std::string::npos &&
                       document.find(std::string("<APPID>") + v.app + "</APPID>") !=
                           std::string::npos &&
                       document.find(std::string("<UID>") + v.user + "</UID>") !=
                           std::string::npos &&
                       users[id] == v.user);
        }
        EXPECT_TRUE(matched) << "task " << id << " to " << users[id] << ": " << document;
    }
}

}  // namespace
