// Frees files that a rename replaced on a thread of its own. A file replaced is freed when its
// last name and descriptor go, a page at a time: for a large one that takes longer than the
// rest of the store, and the answer need not wait for it. Held open across the rename, the old
// file is freed once its descriptor is closed behind. One implementation file per platform;
// where an open file can't be replaced (Windows) there is nothing to hold. Safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

namespace storagesvc::platform {

class FreeBehind {
public:
    FreeBehind();
    // Frees whatever is still held, then stops.
    ~FreeBehind();
    FreeBehind(const FreeBehind&) = delete;
    FreeBehind& operator=(const FreeBehind&) = delete;

    // Before the rename: the file at target, held when it is large enough to be worth
    // freeing apart; -1 otherwise.
    std::intptr_t Hold(const std::filesystem::path& target);
    // After the rename, whether or not it replaced the file: lets go of what Hold returned.
    void Release(std::intptr_t held);

private:
    struct Worker;
    std::unique_ptr<Worker> worker_;
};

}  // namespace storagesvc::platform
