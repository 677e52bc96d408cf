// The sweep of what cut-off uploads left, run while another service on the same store is in
// the middle of an upload, and an upload whose deadline passes before its commit.
#include <chrono>
#include <functional>

#include "StoreFixture.h"

namespace storagetest {
namespace {

using Clock = std::chrono::steady_clock;
using storagesvc::Status;

// A store request read in pieces, as the daemon reads one, with its deadline; calls pause()
// once, when more than half of the file went out.
class PausingPut final : public storagesvc::RequestSource {
public:
    PausingPut(const std::string& path, std::string content, Clock::time_point deadline)
        : content_(std::move(content)), deadline_(deadline) {
        framed_ = Frame(Document("03", Element("DiskID", "1") + Element("PathName", path)), content_);
    }
    std::uint64_t length() const override { return framed_.size(); }
    bool Read(unsigned char* buffer, std::size_t length) override {
        if (at_ + length > framed_.size()) return false;
        if (pause && at_ > framed_.size() - content_.size() / 2) {
            pause();
            pause = nullptr;
        }
        std::copy(framed_.begin() + static_cast<std::ptrdiff_t>(at_),
                  framed_.begin() + static_cast<std::ptrdiff_t>(at_ + length), buffer);
        at_ += length;
        return true;
    }
    bool Vouch() override { return at_ == framed_.size(); }
    Clock::time_point deadline() const override { return deadline_; }

    std::function<void()> pause;

private:
    const std::string content_;
    std::string framed_;
    const Clock::time_point deadline_;
    std::size_t at_ = 0;
};

class UploadSweepTest : public StoreTest {
protected:
    Reply Store(PausingPut& put) {
        Sink sink;
        EXPECT_TRUE(service_->Handle("app", "u1", put, sink));
        return Split(sink);
    }
    // Another service on the same store, as a second daemon on one root or pool.
    std::unique_ptr<storagesvc::StorageService> Other() const {
        storagesvc::Settings settings;
        settings.root = root_.u8string();
        settings.backend = backend_;
        return std::make_unique<storagesvc::StorageService>(settings);
    }
};

// A starting daemon sweeps every leftover of any age; an upload another one is still running
// is none, and is stored whole.
TEST_P(UploadSweepTest, ASweepLeavesARunningUploadAlone) {
    ASSERT_EQ(Put("/f", "old").status(), 0);
    const std::string content = RandomBytes(3 * 1024 * 1024 + 17, 3);
    PausingPut put("/f", content, Clock::now() + std::chrono::hours(1));
    const auto other = Other();
    std::size_t swept = 1;
    put.pause = [&] { swept = other->RemoveStaleUploads(std::chrono::seconds(0)); };
    EXPECT_EQ(Store(put).status(), 0);
    EXPECT_EQ(swept, 0u);
    const Reply fetched = Get("/f");
    EXPECT_EQ(fetched.status(), 0);
    EXPECT_TRUE(fetched.payload == content) << fetched.payload.size();
}

// A body whose deadline passed before the commit carries nothing out: the old file stays,
// and nothing of the upload is left.
TEST_P(UploadSweepTest, AnUploadPastItsDeadlineIsNotCommitted) {
    ASSERT_EQ(Put("/f", "old").status(), 0);
    PausingPut put("/f", RandomBytes(2 * 1024 * 1024, 4), Clock::now() - std::chrono::seconds(1));
    EXPECT_EQ(Store(put).status(), static_cast<int>(Status::storageFailure));
    EXPECT_EQ(Get("/f").payload, "old");
    EXPECT_EQ(List("/").payload, Listing("<FileName>/f</FileName>"));
    if (local()) {
        std::size_t entries = 0;
        for (const auto& entry : fs::directory_iterator(Disk())) entries += entry.is_regular_file();
        EXPECT_EQ(entries, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, UploadSweepTest, ::testing::ValuesIn(TestBackends()), BackendName);

}  // namespace
}  // namespace storagetest
