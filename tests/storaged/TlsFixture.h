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

class TlsTest : public DaemonTest {
protected:
    void SetUp() override {
        DaemonTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_TRUE(fs::exists(NativePath(kTls + "/ca.pem")))
            << "no test certificates in " << kTls << ": the tls_certificates test makes them";
        std::string why;
        if (!BuildHasTls(why)) {
            StartDaemon(false, Certificate("server"));
            const Outcome refused = SendTls(ListRequest(), "localhost", kTls + "/ca.pem");
            EXPECT_EQ(refused.result.error, ExchangeError::TlsUnavailable) << refused.result.detail;
            GTEST_SKIP() << why;
        }
    }

    static std::vector<std::string> Certificate(const std::string& name) {
        return {"--tls-cert", kTls + "/" + name + ".pem", "--tls-key", kTls + "/" + name + ".key"};
    }

    static std::string ListRequest() {
        return Frame("01", Element("DiskID", "1") + Element("FolderName", "/"));
    }

    // Over https://host:port, trusting caFile alone (the system's store when empty).
    Outcome SendTls(const std::string& framed, const std::string& host, const std::string& caFile,
                    std::size_t partBytes = 64 * 1024) {
        Outcome outcome;
        netproto::ExchangeOptions options;
        options.caFile = caFile.empty() ? std::string() : NativePath(caFile);
        options.partBytes = partBytes;
        netproto::Endpoint endpoint{host, port()};
        endpoint.tls = true;
        outcome.result = netproto::Exchange(
            endpoint, UserKey(), "app", "u1", "DIZederad", "StorageSvc",
            reinterpret_cast<const unsigned char*>(framed.data()), framed.size(),
            netproto::Clock::now() + std::chrono::seconds(20),
            [&](const unsigned char* bytes, std::size_t length) {
                outcome.body.append(reinterpret_cast<const char*>(bytes), length);
                return true;
            },
            options);
        return outcome;
    }

    std::string Log() const {
        std::ifstream log(NativePath(daemon_.logFile()));
        return std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
    }
};

}  // namespace daemontest
