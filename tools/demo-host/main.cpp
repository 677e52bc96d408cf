// Loads the library the way a host does: get the service, initialise it, advise a sink, issue a
// request, then unadvise and shut down, printing each step.
#include <cstdio>
#include <string>

#include "reVaduzor/reVaduzor.h"

namespace {

// Receives results from the library between Advise and Unadvise and prints a summary of each.
class PrintingSink final : public reVaduzor::IYmStorageSink {
public:
    int OnResult(reVaduzor::TaskId id, reVaduzor::IYmStorageDataCollection* results) override {
        std::printf("result for task %d: type %d, %d item(s)\n", static_cast<int>(id),
                    results->GetType(), results->GetCount());
        return 0;
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Arguments replace the defaults from the left: a single argument "x" gives x, demo-user and
    // CN.
    const std::string appId = argc > 1 ? argv[1] : "demo-app";
    const std::string userId = argc > 2 ? argv[2] : "demo-user";
    const std::string region = argc > 3 ? argv[3] : "CN";

    reVaduzor::IYmStorage* storage = reVaduzor::reVaduzorGetSvc();
    std::printf("got the storage service\n");

    const bool initialized = storage->Initialize(appId, userId, region);
    std::printf("Initialize(%s, %s, %s): %s\n", appId.c_str(), userId.c_str(), region.c_str(),
                initialized ? "true" : "false");

    // Declared in main's own scope, so it outlives both Unadvise and the shutdown below, and the
    // pointer given to Advise stays valid throughout.
    PrintingSink sink;
    std::printf("Advise: %s\n", storage->Advise(&sink) ? "true" : "false");

    // The doubled backslashes are C++ escapes; the folder passed is \docs\. A task id of 0 means
    // that nothing was sent.
    const reVaduzor::TaskId listing = storage->ListFolder(1, "\\docs\\");
    std::printf("ListFolder(1, \\docs\\): %d%s\n", static_cast<int>(listing),
                listing == 0 ? " (not sent: no command service is available)" : "");

    // Nothing waits for the listing before this, so a result that comes later is not printed.
    std::printf("Unadvise: %s\n", storage->Unadvise(&sink) ? "true" : "false");
    reVaduzor::reVaduzorSvcFini();
    std::printf("shut down; the log is in the LOG folder beside the library\n");
    return 0;
}
