// The daemon's certificate names its address as well as localhost; a client that connects to
// the address checks it against that entry. Not under Wine, whose name check ignores addresses
// in subjectAltName.
#include "TlsFixture.h"

namespace {

using namespace daemontest;

TEST_F(TlsTest, AnAddressIsVerifiedAgainstTheCertificatesAddress) {
    StartDaemon(false, Certificate("server"));
    const Outcome listed = SendTls(ListRequest(), "127.0.0.1", kTls + "/ca.pem");
    EXPECT_TRUE(listed.result.ok()) << listed.result.detail;
}

}  // namespace
