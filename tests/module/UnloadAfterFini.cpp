// A host that loads the library, sends requests through the working command service, calls
// reVaduzorSvcFini with them still outstanding and unloads the library, again and again. Once
// Fini has returned no thread may run code of either module, which would crash the host here.
//   unload_after_fini <library file>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "LibraryLoader.h"

namespace {

constexpr int kRounds = 5;
constexpr int kDisk = 1;

class CountingSink final : public reVaduzor::IYmStorageSink {
public:
    int OnResult(reVaduzor::TaskId, reVaduzor::IYmStorageDataCollection*) override {
        ++heard;
        return 0;
    }
    std::atomic<int> heard{0};
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <library file>\n", argv[0]);
        return 1;
    }
    CountingSink sink;
    const std::string bytes(200 * 1024, 'x');
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (int round = 0; round < kRounds; ++round) {
        std::string error;
        moduletest::LoadedLibrary library = moduletest::LoadLibraryFile(argv[1], error);
        if (!library.getSvc || !library.svcFini) {
            std::fprintf(stderr, "round %d: %s\n", round, error.c_str());
            return 1;
        }
        reVaduzor::IYmStorage* storage = library.getSvc();
        storage->Initialize("revaduzor-unload", "unload", "CN");
        storage->Advise(&sink);
        const int before = sink.heard.load();
        for (int i = 0; i < 40; ++i) {
            storage->PutFile(kDisk, "/u" + std::to_string(i % 4), "", 0, "", 0, data,
                             static_cast<std::uint32_t>(bytes.size()));
            storage->GetFile(kDisk, "/u0", 0, 0);
        }
        // Some answers came: the command service's threads are at work.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (sink.heard.load() < before + 2 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        library.svcFini();
        moduletest::UnloadLibrary(library);
    }
    std::printf("%d rounds\n", kRounds);
    return 0;
}
