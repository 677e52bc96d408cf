// A request is authenticated from its headers before its body is taken; the body then goes
// to the store a piece at a time, must keep arriving, and is stored only when its digest is
// the signed one.
#include "DaemonFixture.h"

#include <atomic>
#include <cctype>

namespace {

using namespace daemontest;

constexpr long kMiB = 1024;  // in KiB

// Temporary files of uploads anywhere in the store.
std::size_t Leftovers(const std::string& root) {
    std::size_t found = 0;
    for (const auto& entry : fs::recursive_directory_iterator(NativePath(root))) {
        if (entry.path().filename().string().rfind(".~storagesvc-", 0) == 0) {
            ++found;
        }
    }
    return found;
}

TEST_F(DaemonTest, ARefusedRequestIsAnsweredBeforeItsBody) {
    StartDaemon();
    const long before = daemon_.PeakResidentKiB();
    const std::string huge = "268435456";  // 256 MiB announced, none of it sent
    RawRequest wrongKey;
    wrongKey.key = UserKey("app", "u2");
    RawRequest stale;
    stale.timestamp = std::to_string(static_cast<long long>(std::time(nullptr)) - 1000);
    RawRequest upperCase;
    RawRequest* signedOnes[] = {&wrongKey, &stale, &upperCase};
    for (RawRequest* request : signedOnes) {
        request->contentLength = huge;
        request->contentHash = std::string(64, 'a');
    }
    std::string shouting = upperCase.Head();
    const auto at = shouting.find(std::string(netproto::kSignatureHeader) + ": ") + 23;
    for (std::size_t i = at; i < at + 64; ++i) {
        shouting[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(shouting[i])));
    }
    const struct {
        const char* name;
        std::string head;
    } cases[] = {
        {"unsigned", "POST /v1/DIZederad/StorageSvc HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                         huge + "\r\n\r\n"},
        {"another user's key", wrongKey.Head()},
        {"stale", stale.Head()},
        {"a signature in upper case", shouting},
    };
    for (const auto& c : cases) {
        RawConnection connection(port());
        ASSERT_TRUE(connection.Write(c.head)) << c.name;
        EXPECT_EQ(StatusOf(connection.ReadWithin(std::chrono::seconds(3))), 401) << c.name;
    }
    if (before >= 0) {
        EXPECT_LT(daemon_.PeakResidentKiB() - before, 16 * kMiB);
    }
}

// The daemon's memory grows by a few pieces (one received while the one before is written
// and hashed on threads of their own), not by the file.
TEST_F(DaemonTest, AStoredFileGoesThroughFewPiecesOfMemory) {
    StartDaemon();
    const std::string content = RandomContent(64 * 1024 * 1024, 21);
    const long before = daemon_.PeakResidentKiB();
    ASSERT_NO_FATAL_FAILURE(Store("big.bin", content));
    EXPECT_TRUE(Stored("big.bin") == content);
    if (before >= 0) {
        const long grew = daemon_.PeakResidentKiB() - before;
        // About 6 MiB; a sanitizer's shadow of the pieces and of the threads adds as much
        // again and more.
        EXPECT_LT(grew, 24 * kMiB) << "KiB";
    }
}

bool LogContains(const std::string& logFile, const std::string& text) {
    std::ifstream in(NativePath(logFile));
    for (std::string line; std::getline(in, line);) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST_F(DaemonTest, ABodyThatIsNotTheSignedOneStoresNothing) {
    StartDaemon();
    ASSERT_NO_FATAL_FAILURE(Store("kept.bin", "old"));
    for (const char* path : {"kept.bin", "new.bin"}) {
        RawRequest put;
        put.body = PutRequest(path, RandomContent(3 * 1024 * 1024, 5));
        std::string signedBody = put.body;
        signedBody.back() = static_cast<char>(signedBody.back() ^ 1);
        put.contentHash = netproto::Hex(netproto::Sha256(signedBody.data(), signedBody.size()));
        EXPECT_EQ(StatusOf(SendRaw(port(), put.Text())), 401) << path;
    }
    // Cut short: the daemon sees the end of the connection half-way.
    {
        RawRequest put;
        put.body = PutRequest("new.bin", RandomContent(3 * 1024 * 1024, 6));
        const std::string text = put.Text();
        RawConnection connection(port());
        ASSERT_TRUE(connection.Write(text.substr(0, text.size() / 2)));
    }
    // Its temporary may not even exist yet: the request counts as over once it is logged.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while ((!LogContains(daemon_.logFile(), "partial message") || Leftovers(base_ + "/root") != 0) &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(Leftovers(base_ + "/root"), 0u);
    EXPECT_EQ(Stored("kept.bin"), "old");
    EXPECT_FALSE(fs::exists(NativePath(base_ + "/root/app/u1/1/new.bin")));
}

// A streamed body is vouched for by its trailer: stored only when the trailer signs that very
// body for that very request, and only when it is as long as the signed header says.
TEST_F(DaemonTest, AStreamedBodyIsStoredOnlyAsItsTrailerSigns) {
    StartDaemon();
    const std::string content = RandomContent(300 * 1000, 8);
    const std::string sig = std::string(netproto::kBodySignatureHeader) + ": ";
    const struct {
        const char* name;
        std::function<void(StreamedRawRequest&)> spoil;
        int status;
    } cases[] = {
        {"as a client sends it", [](StreamedRawRequest&) {}, 200},
        {"the trailer signs another body",
         [](StreamedRawRequest& r) { r.signedBody = r.body + "x"; }, 401},
        {"signed with another user's key",
         [&](StreamedRawRequest& r) {
             r.trailerLines = sig + netproto::SignBody(UserKey("app", "u2"), "", "") + "\r\n";
         },
         401},
        {"no trailer", [](StreamedRawRequest& r) { r.trailerLines = ""; }, 401},
        {"two body signatures",
         [&](StreamedRawRequest& r) {
             r.trailerLines = sig + std::string(64, 'a') + "\r\n" + sig + std::string(64, 'b') + "\r\n";
         },
         401},
        {"longer than announced",
         [](StreamedRawRequest& r) { r.bodyLength = std::to_string(r.body.size() - 1); }, 400},
        {"shorter than announced",
         [](StreamedRawRequest& r) { r.bodyLength = std::to_string(r.body.size() + 1); }, 400},
        {"no announced length", [](StreamedRawRequest& r) { r.bodyLength = "x"; }, 411},
        {"another coding than chunked",
         [](StreamedRawRequest& r) { r.transferEncoding = "gzip, chunked"; }, 400},
        {"a digest in the header too",
         [](StreamedRawRequest& r) {
             r.headerLines = std::string(netproto::kContentHashHeader) + ": " +
                             netproto::Hex(netproto::Sha256(r.body.data(), r.body.size())) + "\r\n";
         },
         401},
        {"signed as a request with a digest", [](StreamedRawRequest& r) { r.signedAsV2 = true; },
         401},
    };
    for (const auto& c : cases) {
        StreamedRawRequest put;
        put.body = PutRequest("streamed.bin", content);
        c.spoil(put);
        const std::string answer = SendRaw(port(), put.Text());
        EXPECT_EQ(StatusOf(answer), c.status) << c.name << "\n" << answer.substr(0, 200);
        EXPECT_EQ(Stored("streamed.bin") == content, c.status == 200) << c.name;
        fs::remove(NativePath(base_ + "/root/app/u1/1/streamed.bin"));
    }
    // A chunk's size line that never ends is refused once it fills the daemon's buffer. Half
    // as much again as the buffer holds: what is left the daemon drains before it closes, so
    // that the close does not reset the connection (Windows then drops the answer unread).
    StreamedRawRequest endless;
    endless.bodyLength = "4096";
    const std::string text = endless.Text();
    const std::string head = text.substr(0, text.find("\r\n\r\n") + 4);
    EXPECT_EQ(StatusOf(SendRaw(port(), head + "1000;" + std::string(3 << 19, 'x'))), 400);
    EXPECT_EQ(Leftovers(base_ + "/root"), 0u);
}

// One byte now and then resets each read's time-out, but not the request's deadline: the
// first I/O time-out plus the length at the minimum rate.
TEST_F(DaemonTest, ATricklingBodyIsCutOffByTheRateRule) {
    StartDaemon(true, {"--io-timeout-ms", "1000", "--min-rate-bytes", "1000"});
    RawRequest put;
    put.body = PutRequest("slow.bin", RandomContent(2000, 8));  // due within about 3.3 s
    RawConnection connection(port());
    ASSERT_TRUE(connection.Write(put.Head()));
    const auto start = std::chrono::steady_clock::now();
    std::string answer;
    // A byte every 200 ms, reading in between, until the daemon ends it or 8 s have passed.
    for (std::size_t i = 0; i < put.body.size() && !connection.closed() &&
                            std::chrono::steady_clock::now() - start < std::chrono::seconds(8);
         ++i) {
        connection.Write(put.body.substr(i, 1));
        answer += connection.ReadWithin(std::chrono::milliseconds(200));
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(connection.closed()) << "the daemon still holds the connection";
    EXPECT_EQ(StatusOf(answer), 408) << answer;
    EXPECT_LT(took, std::chrono::seconds(6));
    EXPECT_FALSE(fs::exists(NativePath(base_ + "/root/app/u1/1/slow.bin")));
}

// A read that began before the deadline may end up to an I/O time-out after it: a body whose
// last bytes came that late is late all the same, in either form.
TEST_F(DaemonTest, ABodyEndingAfterItsDeadlineStoresNothing) {
    // Due within about 3 s of its connection: the I/O time-out, its length at a high rate.
    StartDaemon(true, {"--io-timeout-ms", "3000", "--min-rate-bytes", "1000000"});
    RawRequest withDigest;
    withDigest.body = PutRequest("late.bin", RandomContent(2000, 9));
    StreamedRawRequest streamed;
    streamed.body = withDigest.body;
    for (const std::string& text : {withDigest.Text(), streamed.Text()}) {
        const std::size_t head = text.find("\r\n\r\n") + 4;
        RawConnection connection(port());
        ASSERT_TRUE(connection.Write(text.substr(0, head)));
        // Each pause within the I/O time-out, the last byte 0.9 s past the deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(1800));
        ASSERT_TRUE(connection.Write(text.substr(head, text.size() - head - 1)));
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        connection.Write(text.substr(text.size() - 1));
        const std::string answer = connection.ReadWithin(std::chrono::seconds(10));
        EXPECT_EQ(StatusOf(answer), 408) << answer.substr(0, 200);
        EXPECT_FALSE(fs::exists(NativePath(base_ + "/root/app/u1/1/late.bin")));
        EXPECT_EQ(Leftovers(base_ + "/root"), 0u);
    }
}

// A reader that does not take its answer holds nothing a writer needs: not another user's
// put, not even a put over the very file it reads, which then still reaches it whole.
TEST_F(DaemonTest, ASlowReadHoldsUpNoWrite) {
    StartDaemon();
    // Larger than what the sockets of both ends can hold.
    const std::string old = RandomContent(64 * 1024 * 1024, 31);
    ASSERT_NO_FATAL_FAILURE(Store("big.bin", old));
    RawRequest get;
    get.body = GetRequest("big.bin");
    RawConnection reader(port());
    ASSERT_TRUE(reader.Write(get.Text()));
    // Unread, the answer fills the socket buffers and the daemon waits on the reader.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const std::string other = RandomContent(1000, 32);
    const std::string fresh = RandomContent(100000, 33);
    const auto start = std::chrono::steady_clock::now();
    const Outcome put = Send(PutRequest("elsewhere.bin", other, "app", "u2"), {},
                             std::chrono::seconds(20), UserKey("app", "u2"), {}, "app", "u2");
    const Outcome over = Send(PutRequest("big.bin", fresh));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(put.result.ok() && over.result.ok()) << put.result.detail << over.result.detail;
    EXPECT_EQ(Split(over.body).Status(), "0");
    EXPECT_LT(took, std::chrono::seconds(2)) << "a write waited for the slow reader";
    EXPECT_TRUE(Stored("big.bin") == fresh);

    const std::string received = reader.ReadWithin(std::chrono::seconds(10));
    EXPECT_TRUE(reader.closed());
    EXPECT_GT(received.size(), old.size()) << "the reader did not get the old file whole";
}

// What uploads cut off by a killed daemon left goes once the daemon has started, and, while it
// runs, once it is older than the longest a request may take.
TEST_F(DaemonTest, TemporariesOfCutUploadsAreRemoved) {
    const std::string disk = base_ + "/root/app/u1/1";
    fs::create_directories(NativePath(disk + "/sub"));
    for (const char* name : {"/.~storagesvc-left1", "/sub/.~storagesvc-left2"}) {
        std::ofstream(NativePath(disk + name)) << "half an upload";
    }
    std::ofstream(NativePath(disk + "/kept.txt")) << "a file";
    // The longest request: 1 s of I/O time-out, 1 s for 1000 bytes, 0 s of grace.
    StartDaemon(true, {"--io-timeout-ms", "1000", "--max-request-bytes", "1000",
                       "--min-rate-bytes", "1000", "--stop-grace-ms", "0"});
    // The first sweep runs beside serving: wait for it, as for the later one.
    const auto swept = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (Leftovers(base_ + "/root") != 0 && std::chrono::steady_clock::now() < swept) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(Leftovers(base_ + "/root"), 0u);
    EXPECT_EQ(Stored("kept.txt"), "a file");

    const std::string later = disk + "/.~storagesvc-left3";
    std::ofstream(NativePath(later)) << "another";
    fs::last_write_time(NativePath(later),
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (fs::exists(NativePath(later)) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(fs::exists(NativePath(later)));
    EXPECT_EQ(Stored("kept.txt"), "a file");
}

}  // namespace
