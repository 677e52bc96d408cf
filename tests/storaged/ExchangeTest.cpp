// netproto::Exchange against the real daemon: round trips, authentication, the fault
// instructions, and no daemon listening. Natively and, built for Windows, under Wine against
// the Linux daemon.
#include "DaemonFixture.h"

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "netproto/PiecewiseHasher.h"

namespace {

using namespace daemontest;
using netproto::ExchangeError;

// The store's copy is compared before the download, so a failure shows whether the upload or the
// download spoilt the bytes. Each size has its own path and its own seed, so an answer with
// another file's content can't pass.
TEST_F(DaemonTest, FilesOfEverySizeComeBackByteForByte) {
    StartDaemon();
    const std::size_t part = 64 * 1024;
    // The sizes are an empty file, a single byte, one byte either side of 64 KiB (65535 and 65537)
    // with 65536 itself, and 5242883 bytes, which is no multiple of 64 KiB. A mistake at the edge
    // of a buffer shows at one of them.
    const std::size_t sizes[] = {0, 1, part - 1, part, part + 1, 5 * 1024 * 1024 + 3};
    unsigned seed = 1;
    for (const std::size_t size : sizes) {
        const std::string path = "f" + std::to_string(size) + ".bin";
        const std::string content = RandomContent(size, seed++);
        ASSERT_NO_FATAL_FAILURE(Store(path, content)) << size;
        EXPECT_EQ(Stored(path), content) << size;
        const Outcome got = Send(GetRequest(path));
        ASSERT_TRUE(got.result.ok()) << size << ": " << got.result.detail;
        EXPECT_EQ(got.result.httpStatus, 200);
        const Reply reply = Split(got.body);
        EXPECT_EQ(reply.Status(), "0") << reply.document;
        // The contents are compared inside EXPECT_TRUE because EXPECT_EQ would print up to 5 MB of
        // random bytes on a failure. The two sizes in the message are enough to tell a cut answer
        // from a spoilt one.
        EXPECT_TRUE(reply.payload == content) << "size " << size << ", got " << reply.payload.size();
    }
}

// The answer's digest is in the pieces form only for a client that offers it; an older client,
// which does not, gets the whole form it knows.
TEST_F(DaemonTest, AnAnswerIsInThePiecesFormOnlyWhenTheRequestOffersIt) {
    namespace http = boost::beast::http;
    StartDaemon();
    // Three whole pieces and 5 bytes more, so the hasher has to join several pieces and finish a
    // short one. The digest is over the whole body, in which the reply's head comes before this
    // content, so pieces of the body don't line up with pieces of the file.
    const std::string content = RandomContent(3 * netproto::PiecewiseHasher::kPiece + 5, 7);
    ASSERT_NO_FATAL_FAILURE(Store("form.bin", content));
    for (const bool offered : {false, true}) {
        SCOPED_TRACE(offered ? "offered" : "not offered");
        RawRequest get;
        get.body = GetRequest("form.bin");
        if (offered) {
            get.extraHeaders = std::string(netproto::kAnswerFormHeader) + ": " +
                               netproto::kAnswerFormPieces + "\r\n";
        }
        // The request goes out raw and the answer is parsed here, because netproto::Exchange would
        // check the signature itself and hide which form the daemon used.
        const std::string answer = SendRaw(port(), get.Text());
        http::response_parser<http::string_body> parser;
        parser.eager(true);
        // Beast's response parser has a default body limit; it is lifted because the size of this
        // answer follows kPiece.
        parser.body_limit(boost::none);
        boost::system::error_code error;
        // put() says how many bytes it consumed, and the next call has to start after them. The
        // loop also ends on an error or when the bytes run out, so a cut answer fails the
        // is_done() check below instead of looping for ever.
        for (std::size_t at = 0; !parser.is_done() && !error && at < answer.size();) {
            at += parser.put(boost::asio::buffer(answer.data() + at, answer.size() - at), error);
        }
        ASSERT_TRUE(parser.is_done()) << error.message();
        const auto& message = parser.get();
        ASSERT_EQ(message.result_int(), 200u);
        EXPECT_EQ(message.count(netproto::kAnswerFormHeader), offered ? 1u : 0u);
        const std::string& body = message.body();
        EXPECT_TRUE(Split(body).payload == content);
        // The digest is worked out again from the bytes received: over pieces when that form was
        // offered, otherwise as one SHA-256 of the whole body.
        netproto::PiecewiseHasher pieces;
        pieces.Add(reinterpret_cast<const unsigned char*>(body.data()), body.size());
        const std::string digest = offered ? netproto::Hex(pieces.Finish())
                                           : netproto::Hex(netproto::Sha256(body.data(), body.size()));
        // An answer's signature covers the signature of its request, the status, the digest and
        // the form. `get` is unchanged since Text() was called, so signing its fields again gives
        // the signature that was sent. A daemon that named one form and signed the other would
        // fail here.
        const std::string signature = netproto::SignAnswer(
            get.key, netproto::SignRequest(get.key, get.Fields()), 200, digest,
            offered ? netproto::AnswerForm::kPieces : netproto::AnswerForm::kWhole);
        EXPECT_EQ(std::string(message[netproto::kSignatureHeader]), signature);
    }
}

TEST_F(DaemonTest, ConcurrentExchangesEachGetTheirOwnAnswer) {
    // A connection its client is done with counts against the peer until its thread ends; on a
    // slow machine eight clients in a row outrun that. The limit is not what this test is about.
    StartDaemon(true, {"--max-connections-per-peer", "64"});
    constexpr int kThreads = 8;
    constexpr int kRounds = 15;
    std::vector<std::thread> threads;
    // Sized before the threads start and never resized, with one element per thread, so the
    // counters need no lock. The elements must stay separate objects: a std::vector<bool> would
    // pack them into shared words and make this a data race.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop goes on changing it while the thread runs; the
        // rest is captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                const std::string path = "t" + std::to_string(t) + ".bin";
                // Size and seed differ from round to round, and the seed from thread to thread:
                // thread 2 in round 14 stores 15000 bytes from seed 214. An answer of another
                // thread or of an earlier round therefore doesn't match. Seeds stay distinct while
                // kRounds is at most 100.
                const std::string content =
                    RandomContent(static_cast<std::size_t>(1000 * (round + 1)),
                                  static_cast<unsigned>(t * 100 + round));
                const Outcome put = Send(PutRequest(path, content));
                const Outcome got = Send(GetRequest(path));
                if (!put.result.ok() || !got.result.ok() || Split(got.body).payload != content) {
                    ++failures[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    // The joins must come before `failures` is read: they make the threads' last writes visible
    // here.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

TEST_F(DaemonTest, AStorageRefusalIsAnAnswerNotATransportError) {
    StartDaemon();
    // The exchange itself succeeds. The refusal is in the Status of the reply's document, so a
    // caller has to look at both result.ok() and that status.
    const Outcome got = Send(GetRequest("missing.txt"));
    ASSERT_TRUE(got.result.ok()) << got.result.detail;
    EXPECT_EQ(Split(got.body).Status(), "1");  // not found
}

// A key serves the one app id and user id it was derived for; the body must name them too.
TEST_F(DaemonTest, EachUserKeyServesOnlyItsOwnAppAndUser) {
    StartDaemon();
    ASSERT_NO_FATAL_FAILURE(Store("mine.txt", "u1's"));
    // Two checks are told apart. A key that doesn't belong to the signed ids fails the signature:
    // 401 and no body. A key that does belong to them passes, and then a body naming someone else
    // gets storage status 9. So u2's key signing as u1 ends in 401, while u2's key signing as u2
    // for a body that names u1 ends in 9.
    const struct {
        const char* name;
        netproto::Secret key;
        const char* signedApp;
        const char* signedUser;
        const char* bodyApp;
        const char* bodyUser;
        ExchangeError error;
        const char* status;  // the storage reply's, when there is one
    } cases[] = {
        {"its own key", UserKey("app", "u1"), "app", "u1", "app", "u1", ExchangeError::None, "0"},
        {"another user's key", UserKey("app", "u2"), "app", "u1", "app", "u1",
         ExchangeError::AuthenticationRefused, ""},
        {"its user's key in another app", UserKey("other", "u1"), "app", "u1", "app", "u1",
         ExchangeError::AuthenticationRefused, ""},
        {"the master key itself", netproto::Secret{kSecret}, "app", "u1", "app", "u1",
         ExchangeError::AuthenticationRefused, ""},
        {"signed as u2, the body names u1", UserKey("app", "u2"), "app", "u2", "app", "u1",
         ExchangeError::None, "9"},
        {"signed for another app, the body names app", UserKey("other", "u1"), "other", "u1",
         "app", "u1", ExchangeError::None, "9"},
    };
    for (const auto& c : cases) {
        const Outcome got = Send(GetRequest("mine.txt", c.bodyApp, c.bodyUser), {},
                                 std::chrono::seconds(20), c.key, {}, c.signedApp, c.signedUser);
        EXPECT_EQ(got.result.error, c.error) << c.name << ": " << got.result.detail;
        if (c.error == ExchangeError::None) {
            EXPECT_EQ(Split(got.body).Status(), c.status) << c.name;
            // A refusal must not carry the file: with status 9 the payload has to be empty, not
            // merely marked as refused.
            EXPECT_EQ(Split(got.body).payload, *c.status == '0' ? "u1's" : "") << c.name;
        } else {
            EXPECT_EQ(got.result.httpStatus, 401) << c.name;
            EXPECT_TRUE(got.body.empty()) << c.name;
        }
    }
}

TEST_F(DaemonTest, EachFaultInstructionEndsTheExchangeAsDocumented) {
    StartDaemon();
    // 300 KiB is 307200 bytes: more than the 70000 after which one case stalls, so that break
    // falls inside the answer, and far less than 99999999, so that break comes after all of it.
    const std::string content = RandomContent(300 * 1024, 7);
    ASSERT_NO_FATAL_FAILURE(Store("big.bin", content));
    // The status and the bytes tell how far each exchange got. A reset comes before any status,
    // hence 0; a break leaves the 200 already read. With bad-signature the receiver has had the
    // whole answer before the error is known, so what a receiver collects may be used only once
    // the result is ok.
    const struct {
        const char* instruction;
        ExchangeError error;
        int httpStatus;
        std::size_t bodyBytes;  // what the receiver saw; SIZE_MAX: the whole answer
    } cases[] = {
        {"status-503", ExchangeError::HttpError, 503, 0},
        {"status-401", ExchangeError::AuthenticationRefused, 401, 0},
        {"reset", ExchangeError::ConnectionLost, 0, 0},
        {"break-after-1000", ExchangeError::ConnectionLost, 200, 1000},
        {"break-after-0", ExchangeError::ConnectionLost, 200, 0},
        {"break-after-99999999", ExchangeError::ConnectionLost, 200, SIZE_MAX},
        {"stall-after-70000", ExchangeError::TimedOut, 200, 70000},
        {"bad-signature", ExchangeError::UnreadableAnswer, 200, SIZE_MAX},
        {"no-such-fault", ExchangeError::HttpError, 400, 0},
    };
    for (const auto& c : cases) {
        const Outcome got =
            Send(GetRequest("big.bin"), WithFault(c.instruction), std::chrono::milliseconds(2500));
        EXPECT_EQ(got.result.error, c.error) << c.instruction << ": " << got.result.detail;
        EXPECT_EQ(got.result.httpStatus, c.httpStatus) << c.instruction;
        if (c.bodyBytes == SIZE_MAX) {
            // For a whole answer the payload is measured, since the body also holds the reply's
            // head. A break counts bytes of the body, head included, so the other cases measure
            // the body.
            EXPECT_EQ(Split(got.body).payload.size(), content.size()) << c.instruction;
        } else {
            EXPECT_EQ(got.body.size(), c.bodyBytes) << c.instruction;
        }
    }
    // None of them hurt the daemon.
    const Outcome after = Send(GetRequest("big.bin"));
    ASSERT_TRUE(after.result.ok()) << after.result.detail;
    EXPECT_TRUE(Split(after.body).payload == content);
}

TEST_F(DaemonTest, AReceiverThatStopsEndsTheExchange) {
    StartDaemon();
    ASSERT_NO_FATAL_FAILURE(Store("big.bin", RandomContent(1024 * 1024, 8)));
    const std::string request = GetRequest("big.bin");
    std::size_t calls = 0;
    const netproto::ExchangeResult result = netproto::Exchange(
        {"127.0.0.1", port()}, UserKey(), "app", "u1", "DIZederad", "StorageSvc",
        reinterpret_cast<const unsigned char*>(request.data()), request.size(),
        netproto::Clock::now() + std::chrono::seconds(20),
        [&](const unsigned char*, std::size_t) { return ++calls < 2; });
    EXPECT_EQ(result.error, ExchangeError::Stopped) << result.detail;
    EXPECT_EQ(calls, 2u);
    // The daemon gave up on that answer and serves the next one.
    EXPECT_TRUE(Send(GetRequest("none")).result.ok());
}

// A stopped task cancels its exchange from another thread, wherever the exchange is blocked.
TEST_F(DaemonTest, ACancelEndsTheExchangeAtOnce) {
    StartDaemon();
    ASSERT_NO_FATAL_FAILURE(Store("big.bin", RandomContent(300 * 1024, 4)));
    // Nothing listens on this port, so Exchange goes on trying to connect. The cancel 200 ms later
    // has to come while it still does, before it gives up with CantConnect.
    const std::uint16_t nobody = UnusedPort();
    const struct {
        const char* name;
        std::uint16_t port;
        const char* fault;
        int cancelAfterMs;  // -1: before the exchange starts
    } cases[] = {
        {"before it starts", port(), "", -1},
        {"while connecting", nobody, "", 200},
        {"while the answer stalls", port(), "stall-after-1000", 300},
    };
    for (const auto& c : cases) {
        // Declared ahead of the options and the thread that use it, and made anew for each case.
        // The thread is joined before the end of the loop body, so its pointer and reference stay
        // valid.
        netproto::ExchangeCancel cancel;
        netproto::ExchangeOptions options;
        if (*c.fault != 0) {
            options = WithFault(c.fault);
        }
        options.cancel = &cancel;
        if (c.cancelAfterMs < 0) {
            // There is no exchange to wake yet, so the cancel has to be remembered and seen when
            // Exchange starts.
            cancel.Cancel();
        }
        // The thread is started even when it has nothing to do, so that the join below needs no
        // condition.
        std::thread canceller([&] {
            if (c.cancelAfterMs >= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.cancelAfterMs));
                cancel.Cancel();
            }
        });
        const std::string request = GetRequest("big.bin");
        const auto start = netproto::Clock::now();
        const netproto::ExchangeResult result = netproto::Exchange(
            {"127.0.0.1", c.port}, UserKey(), "app", "u1", "DIZederad", "StorageSvc",
            reinterpret_cast<const unsigned char*>(request.data()), request.size(),
            start + std::chrono::seconds(20),
            [](const unsigned char*, std::size_t) { return true; }, options);
        // Taken before the join, so that waiting for the canceller doesn't count as time of the
        // exchange.
        const auto took = netproto::Clock::now() - start;
        canceller.join();
        EXPECT_EQ(result.error, ExchangeError::Stopped) << c.name << ": " << result.detail;
        // The bound is the cancel's delay and 1.5 seconds of slack: 1800 ms for the stalled
        // answer. That is far from the 20 second deadline, so running into the deadline can't pass
        // for a cancel.
        EXPECT_LT(took, std::chrono::milliseconds(c.cancelAfterMs + 1500)) << c.name;
    }
}

TEST_F(DaemonTest, WithoutTheFlagFaultInstructionsAreIgnored) {
    StartDaemon(false);
    // Even the unknown instruction is ignored here, while a daemon with the flag on answers it
    // with 400. The file doesn't exist, but a storage refusal still counts as an exchange that
    // went well.
    for (const char* instruction : {"reset", "status-503", "bad-signature", "no-such-fault"}) {
        const Outcome got = Send(GetRequest("none"), WithFault(instruction));
        EXPECT_TRUE(got.result.ok()) << instruction << ": " << got.result.detail;
    }
}

TEST_F(DaemonTest, RequestsAboveTheLimitAreRefusedUnread) {
    StartDaemon(true, {"--max-request-bytes", "100000"});
    // The body is 80 times the limit, too much to be expected to fit in the sockets' buffers. The
    // refusal can then arrive while the client is still sending, and has to be reported as 413,
    // not as a lost connection.
    const Outcome got = Send(PutRequest("big.bin", RandomContent(8000000, 3)));
    EXPECT_EQ(got.result.error, ExchangeError::HttpError) << got.result.detail;
    EXPECT_EQ(got.result.httpStatus, 413);
    EXPECT_EQ(Stored("big.bin"), "");
}

TEST_F(DaemonTest, NoDaemonListeningIsCantConnectWithinTheDeadline) {
    // The bounds below follow from the 800 ms deadline: giving up because a pause of at most 500
    // ms no longer fits can't happen before 800 - 500 = 300 ms.
    const std::uint16_t unused = UnusedPort();
    const auto start = netproto::Clock::now();
    const netproto::ExchangeResult result = netproto::Exchange(
        {"127.0.0.1", unused}, UserKey(), "app", "u1", "DIZederad", "StorageSvc",
        nullptr, 0, start + std::chrono::milliseconds(800),
        [](const unsigned char*, std::size_t) { return true; });
    const auto took = netproto::Clock::now() - start;
    EXPECT_EQ(result.error, ExchangeError::CantConnect) << result.detail;
    // It kept trying until no further pause (500 ms at most) fitted before the deadline, and
    // gave up then, not long after.
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LT(took, std::chrono::milliseconds(1500));
}

// A request whose deadline passed before it could connect (it waited for a worker that long)
// timed out, though the daemon is up.
TEST_F(DaemonTest, ADeadlinePassedBeforeConnectingIsATimeOut) {
    StartDaemon();
    // The deadline lies 1 ms in the past and the daemon is listening, so CantConnect would blame
    // the daemon for time lost before the call.
    const netproto::ExchangeResult result = netproto::Exchange(
        {"127.0.0.1", port()}, UserKey(), "app", "u1", "DIZederad", "StorageSvc", nullptr, 0,
        netproto::Clock::now() - std::chrono::milliseconds(1),
        [](const unsigned char*, std::size_t) { return true; });
    EXPECT_EQ(result.error, ExchangeError::TimedOut) << result.detail;
}

// A closed port is reported after a few tries within about a second, not at a long deadline.
TEST_F(DaemonTest, NoDaemonListeningIsReportedLongBeforeALongDeadline) {
    const std::uint16_t unused = UnusedPort();
    const auto start = netproto::Clock::now();
    const netproto::ExchangeResult result = netproto::Exchange(
        {"127.0.0.1", unused}, UserKey(), "app", "u1", "DIZederad", "StorageSvc",
        nullptr, 0, start + std::chrono::seconds(60),
        [](const unsigned char*, std::size_t) { return true; });
    EXPECT_EQ(result.error, ExchangeError::CantConnect) << result.detail;
    // The bound is loose, for slow machines, yet far below the 60 seconds a client would take if
    // it tried until its deadline.
    EXPECT_LT(netproto::Clock::now() - start, std::chrono::seconds(10));
}

// One line per request with its action, statuses, sizes and time; never the secret or a
// signature.
TEST_F(DaemonTest, TheLogHasALinePerRequestAndNoSecret) {
    StartDaemon();
    ASSERT_NO_FATAL_FAILURE(Store("a.txt", "hello"));
    EXPECT_TRUE(Send(GetRequest("a.txt")).result.ok());
    // Signed with u2's key while the request names u1, which gives the bad-signature line. The
    // outcome is dropped because only the log matters here.
    Send(GetRequest("a.txt"), {}, std::chrono::seconds(20), UserKey("app", "u2"));
    RawRequest stale;
    stale.body = GetRequest("a.txt");
    // The request is properly signed, but over a time 1000 seconds ago, so it is refused as stale
    // and not for its signature. Its text is kept so that its signature can be looked for in the
    // log.
    stale.timestamp = std::to_string(static_cast<long long>(std::time(nullptr)) - 1000);
    const std::string staleText = stale.Text();
    EXPECT_EQ(StatusOf(SendRaw(port(), staleText)), 401);
    // The daemon is stopped before its log is read, because the line of the last request may be
    // written only after the client has its answer.
    daemon_.Stop();

    std::ifstream in(NativePath(daemon_.logFile()));
    std::vector<std::string> requests;
    for (std::string line; std::getline(in, line);) {
        // The search for secrets covers all lines, those without an action too. It looks for the
        // master secret, for the user key in hex and for the signature of the stale request.
        EXPECT_EQ(line.find(kSecret), std::string::npos) << line;
        const netproto::Secret key = UserKey();
        EXPECT_EQ(line.find(netproto::Hex(key.bytes().data(), key.bytes().size())),
                  std::string::npos)
            << line;
        const auto signature = staleText.find(std::string(netproto::kSignatureHeader) + ": ");
        EXPECT_EQ(line.find(staleText.substr(signature + 23, 64)), std::string::npos) << line;
        if (line.find(" act=") != std::string::npos) {
            requests.push_back(line);
        }
    }
    // A request is logged as its connection ends, which may be after the client has its
    // answer and sent the next one: the lines of requests in turn come in either order.
    const struct {
        const char* fields;
        const char* note;
    } expected[] = {
        {" act=03 http=200 status=0 in=", ""},
        {" act=02 http=200 status=0 in=", ""},
        {" act=- http=401 status=- in=0 out=0 ", "bad-signature"},
        {" act=- http=401 status=- in=0 out=0 ", "stale"},
    };
    ASSERT_EQ(requests.size(), std::size(expected));
    for (const auto& e : expected) {
        // Exactly one line has to match each row, in whatever order they were written. With the
        // check on the total above, this leaves no room for a doubled line or an extra one.
        EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                                [&](const std::string& line) {
                                    return line.find(e.fields) != std::string::npos &&
                                           line.find(e.note) != std::string::npos;
                                }),
                  1)
            << e.fields << e.note;
    }
    for (const std::string& line : requests) {
        EXPECT_NE(line.find(" ms="), std::string::npos) << line;
    }
}

}  // namespace
