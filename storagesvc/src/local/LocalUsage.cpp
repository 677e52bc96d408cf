// The usage ledger of a local folder: <root>/<app>/<user>/usage holds "<bytes> <files>\n",
// each number in twenty digits. Disk folders are numbers, so the name is free. A change is
// read, applied and written back over the record in one write of the same length, under a
// lock of this process: the record is always one whole figure, and one process's changes
// never cross. Processes sharing a root each take their own lock, so their changes to one
// user may cross (one daemon per folder is exact).
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <cstdio>
#include <sstream>
#include <system_error>

#include "UsageArithmetic.h"

namespace storagesvc {
namespace {

namespace fs = std::filesystem;

class LocalUsageLedger final : public UsageLedger {
public:
    explicit LocalUsageLedger(const std::string& root) : root_(fs::u8path(root)) {}

    bool Read(const std::string& app, const std::string& user, Usage& usage) override {
        std::lock_guard<std::mutex> lock(LockOf(app, user));
        return Load(RecordOf(app, user), usage);
    }

    ChargeResult Charge(const std::string& app, const std::string& user, const UsageChange& change,
                        const Quota* limit, Usage& after) override {
        std::lock_guard<std::mutex> lock(LockOf(app, user));
        const fs::path record = RecordOf(app, user);
        std::fstream file(record, std::ios::in | std::ios::out | std::ios::binary);
        if (!file.is_open()) {
            // A user's first record: made empty unless another daemon on this root made it
            // first (appending creates it and never cuts what is there), then written as any
            // other.
            std::ofstream(record, std::ios::binary | std::ios::app).flush();
            file.open(record, std::ios::in | std::ios::out | std::ios::binary);
            if (!file.is_open()) return ChargeResult::failed;
        }
        std::string text(kRecordBytes, '\0');
        file.read(&text[0], static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<std::size_t>(file.gcount()));
        Usage was;
        if (!text.empty() && !ParseUsage(text, was)) return ChargeResult::failed;
        const Usage now = ApplyChange(was, change);
        if (limit != nullptr && Exceeds(change, now, *limit)) {
            after = was;
            return ChargeResult::over;
        }
        // Always the same length: written over the old one in place, in one write.
        file.clear();
        file.seekp(0);
        const std::string written = FixedWidth(now);
        file.write(written.data(), static_cast<std::streamsize>(written.size()));
        if (!file.flush()) return ChargeResult::failed;
        after = now;
        return ChargeResult::ok;
    }

private:
    fs::path RecordOf(const std::string& app, const std::string& user) const {
        return root_ / fs::u8path(app) / fs::u8path(user) / "usage";
    }

    std::mutex& LockOf(const std::string& app, const std::string& user) {
        return locks_[std::hash<std::string>{}(app + "/" + user) % locks_.size()];
    }

    // A missing record is a user who holds nothing yet.
    static bool Load(const fs::path& record, Usage& usage) {
        usage = Usage{};
        std::error_code error;
        if (!fs::exists(record, error)) return !error;
        std::ifstream in(record, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return ParseUsage(text.str(), usage);
    }

    // Twenty digits each: every record has kRecordBytes.
    static std::string FixedWidth(const Usage& usage) {
        char text[kRecordBytes + 1];
        std::snprintf(text, sizeof text, "%020llu %020llu\n", static_cast<unsigned long long>(usage.bytes),
                      static_cast<unsigned long long>(usage.files));
        return text;
    }

    static constexpr std::size_t kRecordBytes = 42;
    const fs::path root_;
    std::array<std::mutex, 32> locks_;
};

}  // namespace

std::unique_ptr<UsageLedger> MakeLocalUsageLedger(const std::string& root) {
    return std::make_unique<LocalUsageLedger>(root);
}

}  // namespace storagesvc
