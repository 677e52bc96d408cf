// The usage ledger of a local folder: <root>/<app>/<user>/usage holds "<bytes> <files>\n".
// Disk folders are numbers, so the name is free. A change is read, applied and written to a
// new file renamed over the old one, under a lock of this process: the record is always one
// whole figure, and one process's changes never cross. Processes sharing a root each take
// their own lock, so their changes to one user may cross (one daemon per folder is exact).
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <system_error>

#include "UsageArithmetic.h"

namespace storagesvc {
namespace {

namespace fs = std::filesystem;

class LocalUsageLedger final : public UsageLedger {
public:
    explicit LocalUsageLedger(const std::string& root)
        : root_(fs::u8path(root)), process_(std::random_device{}()) {}

    bool Read(const std::string& app, const std::string& user, Usage& usage) override {
        std::lock_guard<std::mutex> lock(LockOf(app, user));
        return Load(RecordOf(app, user), usage);
    }

    ChargeResult Charge(const std::string& app, const std::string& user, const UsageChange& change,
                        const Quota* limit, Usage& after) override {
        std::lock_guard<std::mutex> lock(LockOf(app, user));
        const fs::path record = RecordOf(app, user);
        Usage was;
        if (!Load(record, was)) return ChargeResult::failed;
        const Usage now = ApplyChange(was, change);
        if (limit != nullptr && Exceeds(change, now, *limit)) {
            after = was;
            return ChargeResult::over;
        }
        if (!Store(record, now)) return ChargeResult::failed;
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

    bool Store(const fs::path& record, const Usage& usage) {
        const fs::path temp = record.parent_path() /
                              ("usage.new-" + std::to_string(process_) +
                               "-" + std::to_string(++written_));
        std::error_code error;
        fs::create_directories(record.parent_path(), error);
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out << FormatUsage(usage);
            if (!out.flush()) {
                fs::remove(temp, error);
                return false;
            }
        }
        fs::rename(temp, record, error);
        if (!error) return true;
        fs::remove(temp, error);
        return false;
    }

    const fs::path root_;
    // Tells this ledger's new records from those of another process on the root.
    const unsigned process_;
    std::array<std::mutex, 32> locks_;
    std::atomic<std::uint64_t> written_{0};
};

}  // namespace

std::unique_ptr<UsageLedger> MakeLocalUsageLedger(const std::string& root) {
    return std::make_unique<LocalUsageLedger>(root);
}

}  // namespace storagesvc
