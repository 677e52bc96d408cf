// The daemon served over TLS with the certificates the tls_certificates test made
// (tests/tls/make-certificates.cmake), and the exchange over https to it.
#pragma once

#include "DaemonFixture.h"

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "netproto/TlsClient.h"

namespace daemontest {

inline const std::string kTls = REVADUZOR_TLS_DIR;

// Whether this build speaks TLS; a build without it refuses every https endpoint alike.
inline bool BuildHasTls(std::string& why) {
    boost::asio::io_context ioc;
    boost::beast::tcp_stream stream(ioc);
    return netproto::MakeTlsClient(stream, "", why) != nullptr ||
           why.find("not supported on this build") == std::string::npos;
}

// The daemon's side: a client of any build can test it.
class TlsDaemonTest : public DaemonTest {
protected:
    void SetUp() override {
        DaemonTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_TRUE(fs::exists(NativePath(kTls + "/ca.pem")))
            << "no test certificates in " << kTls << ": the tls_certificates test makes them";
    }

    static std::vector<std::string> Certificate(const std::string& name) {
        return {"--tls-cert", kTls + "/" + name + ".pem", "--tls-key", kTls + "/" + name + ".key"};
    }

    static std::string ListRequest() {
        return Frame("01", Element("DiskID", "1") + Element("FolderName", "/"));
    }

    // Over https://host:port (the daemon's port unless given), trusting caFile alone (the
    // system's store when empty).
    Outcome SendTls(const std::string& framed, const std::string& host, const std::string& caFile,
                    netproto::ExchangeOptions options = {},
                    std::chrono::milliseconds within = std::chrono::seconds(20),
                    std::uint16_t to = 0) {
        Outcome outcome;
        options.caFile = caFile.empty() ? std::string() : NativePath(caFile);
        netproto::Endpoint endpoint{host, to != 0 ? to : port()};
        endpoint.tls = true;
        const auto start = netproto::Clock::now();
        outcome.result = netproto::Exchange(
            endpoint, UserKey(), "app", "u1", "DIZederad", "StorageSvc",
            reinterpret_cast<const unsigned char*>(framed.data()), framed.size(), start + within,
            [&](const unsigned char* bytes, std::size_t length) {
                outcome.body.append(reinterpret_cast<const char*>(bytes), length);
                return true;
            },
            options);
        outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(
            netproto::Clock::now() - start);
        return outcome;
    }

    std::string Log() const {
        std::ifstream log(NativePath(daemon_.logFile()));
        return std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
    }
};

// The client's side as well. A build whose client has no TLS refuses every https endpoint
// alike, which is checked; the cases are then skipped.
class TlsTest : public TlsDaemonTest {
protected:
    void SetUp() override {
        TlsDaemonTest::SetUp();
        std::string why;
        if (IsSkipped() || HasFatalFailure() || BuildHasTls(why)) {
            return;
        }
        StartDaemon(false, Certificate("server"));
        const Outcome refused = SendTls(ListRequest(), "localhost", kTls + "/ca.pem");
        EXPECT_EQ(refused.result.error, ExchangeError::TlsUnavailable) << refused.result.detail;
        GTEST_SKIP() << why;
    }
};

}  // namespace daemontest
