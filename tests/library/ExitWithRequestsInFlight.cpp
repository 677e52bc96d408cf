// A host that ends while many requests are in flight through the working command service, the
// command service's workers delivering and storing, in the way its one argument names:
//   return       main returns, no reVaduzorSvcFini
//   exit-thread  another thread calls exit(), no reVaduzorSvcFini
//   exit-sink    a sink calls exit() from inside OnResult, no reVaduzorSvcFini
//   fini-return  reVaduzorSvcFini, then main returns at once
// Each ends with status 7; anything else (a crash, a sanitizer's report) or a hang is a fault
// the check around it reports. Only objects that need no destruction are global: the exit
// runs while the workers still use them.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "reVaduzor/reVaduzor.h"

namespace {

constexpr int kExitStatus = 7;
constexpr int kDisk = 1;
constexpr int kRequests = 300;

class CountingSink final : public reVaduzor::IYmStorageSink {
public:
    int OnResult(reVaduzor::TaskId id, reVaduzor::IYmStorageDataCollection* results) override {
        if (exitInside.load()) {
            std::exit(kExitStatus);
        }
        const reVaduzor::IYmStorageData* first = results->GetItem(0);
        lastId = id;
        lastStatus = first ? first->GetStatus() : -1;
        ++heard;
        return 0;
    }

    std::atomic<int> heard{0};
    std::atomic<int> lastId{0};
    std::atomic<int> lastStatus{0};
    std::atomic<bool> exitInside{false};
};

CountingSink sink;

// Waits for the result of id; ends the program with status 2 if it doesn't come.
void Await(reVaduzor::TaskId id, const char* what) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sink.lastId.load() != id || sink.heard.load() == 0) {
        if (id <= 0 || std::chrono::steady_clock::now() > until) {
            std::fprintf(stderr, "%s: no result (%d)\n", what, id);
            std::_Exit(2);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (sink.lastStatus.load() != 0) {
        std::fprintf(stderr, "%s: status %d\n", what, sink.lastStatus.load());
        std::_Exit(2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "return" && mode != "exit-thread" && mode != "exit-sink" &&
        mode != "fini-return") {
        std::fprintf(stderr, "usage: %s return|exit-thread|exit-sink|fini-return\n", argv[0]);
        return 1;
    }
    reVaduzor::IYmStorage* storage = reVaduzor::reVaduzorGetSvc();
    storage->Initialize("revaduzor-exit", "exit-" + mode, "CN");
    storage->Advise(&sink);
    const std::string bytes(300 * 1024, 'x');
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    Await(storage->PutFile(kDisk, "/fixture", "", 0, "", 0, data,
                           static_cast<std::uint32_t>(bytes.size())),
          "the fixture");

    const int before = sink.heard.load();
    for (int i = 0; i < kRequests; ++i) {
        storage->GetFile(kDisk, "/fixture", 0, 0);
        storage->PutFile(kDisk, "/p" + std::to_string(i % 20), "", 0, "", 0, data,
                         static_cast<std::uint32_t>(20 * 1024 + i));
    }
    // Results are arriving: the workers are inside the library's events.
    while (sink.heard.load() < before + 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (mode == "exit-thread") {
        std::thread([] { std::exit(kExitStatus); }).join();
    } else if (mode == "exit-sink") {
        sink.exitInside = true;
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    } else if (mode == "fini-return") {
        reVaduzor::reVaduzorSvcFini();
    }
    return kExitStatus;
}
