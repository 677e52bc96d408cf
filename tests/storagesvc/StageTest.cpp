// A store request written ahead while its bytes are at hand (Stage), and answered later.
#include "StoreFixture.h"

namespace storagetest {
namespace {

using storagesvc::Status;

class StageTest : public StoreTest {
protected:
    // The user handed to the service is separate from the UID written inside the framed document,
    // so a test can make the two disagree. The result is null when the service declines to stage
    // the request.
    std::unique_ptr<storagesvc::StagedRequest> Stage(const std::string& framed,
                                                     const std::string& user = "u1") {
        return service_->Stage(user, reinterpret_cast<const unsigned char*>(framed.data()),
                               framed.size());
    }
    // Answers as u1, the user Stage defaults to. The request is only borrowed, so a test can
    // answer it twice or look at the store before dropping it.
    Reply Answer(storagesvc::StagedRequest& staged) {
        Sink sink;
        service_->Handle("u1", staged, sink);
        return Split(sink);
    }
    // What the disk's folder holds, temporary files included; empty on RADOS.
    std::vector<std::string> Entries() const {
        // A missing folder counts as empty, because directory_iterator would throw on it.
        std::vector<std::string> names;
        if (local() && fs::exists(Disk())) {
            for (const auto& entry : fs::directory_iterator(Disk())) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }
};

const std::size_t kLarge = storagesvc::kStageFrom + 4099;

TEST_P(StageTest, AStagedStoreIsInvisibleUntilAnsweredAndThenStoredWhole) {
    const std::string content = RandomBytes(kLarge, 11);
    std::string framed = PutRequest("/f", content);
    std::unique_ptr<storagesvc::StagedRequest> staged = Stage(framed);
    ASSERT_TRUE(staged);
    framed.assign(framed.size(), 'X');  // the bytes are not needed any more
    // Until the answer, neither a fetch nor a listing may show the file.
    EXPECT_EQ(Get("/f").status(), static_cast<int>(Status::notFound));
    EXPECT_EQ(List("/").payload.find("/f"), std::string::npos);

    const Reply answered = Answer(*staged);
    EXPECT_EQ(answered.status(), 0);
    EXPECT_EQ(answered.Field("Size"), std::to_string(content.size()));
    EXPECT_EQ(Get("/f").payload, content);
    // A staged request can be answered once. Destroying it afterwards must not take the stored
    // file away either, hence the second fetch.
    EXPECT_EQ(Answer(*staged).status(), static_cast<int>(Status::storageFailure));
    staged.reset();
    EXPECT_EQ(Get("/f").payload, content);
    if (local()) {
        EXPECT_EQ(Entries(), std::vector<std::string>{"f"});
    }
}

TEST_P(StageTest, AStagedStoreDroppedUnansweredLeavesNothing) {
    ASSERT_EQ(Put("/f", "old").status(), 0);
    // Resetting the returned pointer at once destroys the request with no Answer in between, so
    // the old content has to survive.
    Stage(PutRequest("/f", RandomBytes(kLarge, 12))).reset();
    EXPECT_EQ(Get("/f").payload, "old");
    if (local()) {
        EXPECT_EQ(Entries(), std::vector<std::string>{"f"});
    }
}

TEST_P(StageTest, OnlyALargeStoreThatWouldBeTakenNowIsStaged) {
    ASSERT_EQ(Put("/taken", "old").status(), 0);
    const std::string large = RandomBytes(kLarge, 13);
    struct Case {
        const char* what;
        std::string framed;
        std::string user;
    };
    // The small store is one byte short of kStageFrom in content, though its frame is longer than
    // that, so the content's size is what must count. Option 1 refuses a path that exists, while
    // the default 0 replaces it. The last frame announces a document of 0x7FFFFFFF bytes (ff ff ff
    // 7f, lowest byte first), far more than follows it.
    const Case cases[] = {
        {"a fetch", Frame(Document("02", Element("DiskID", "1") + Element("PathName", "/taken"))),
         "u1"},
        {"a small store", PutRequest("/f", RandomBytes(storagesvc::kStageFrom - 1, 14)), "u1"},
        {"another user's", PutRequest("/f", large, 0, "u2"), "u1"},
        {"a new file over one that exists", PutRequest("/taken", large, 1), "u1"},
        {"into a folder that is missing", PutRequest("/missing/f", large), "u1"},
        {"a path that is refused", PutRequest("/../f", large), "u1"},
        {"a request that can't be read", std::string("\xff\xff\xff\x7f", 4) + large, "u1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Stage(c.framed, c.user));
    }
    EXPECT_EQ(Get("/taken").payload, "old");
    if (local()) {
        EXPECT_EQ(Entries(), std::vector<std::string>{"taken"});
    }
}

TEST_P(StageTest, AStagedStoreIsCheckedAgainWhenAnswered) {
    // With option 1 the store is taken only while /f does not exist. That holds here, but no
    // longer after the Put below, so the answer has to look again.
    std::unique_ptr<storagesvc::StagedRequest> staged =
        Stage(PutRequest("/f", RandomBytes(kLarge, 15), 1));
    ASSERT_TRUE(staged);
    ASSERT_EQ(Put("/f", "meanwhile").status(), 0);
    EXPECT_EQ(Answer(*staged).status(), static_cast<int>(Status::alreadyExists));
    // Dropped before the folder is read, so that nothing the request still holds can show up among
    // the entries.
    staged.reset();
    EXPECT_EQ(Get("/f").payload, "meanwhile");
    if (local()) {
        EXPECT_EQ(Entries(), std::vector<std::string>{"f"});
    }
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Backends, StageTest, ::testing::ValuesIn(TestBackends()), BackendName);

}  // namespace storagetest
