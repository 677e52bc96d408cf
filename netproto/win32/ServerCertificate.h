// Whether the server's certificate may be trusted for a host name: its chain to a root, then
// the SSL policy with the name. The roots are those of a CA file when one is given (a chain
// engine whose exclusive root store holds them), else the system's.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <boost/system/error_code.hpp>

#include <string>

namespace netproto::win32 {

// A certificate that did not verify, by the reason the platform gave (CERT_E_*, TRUST_E_*,
// or the CA file's failure); every value of this category means "not verified".
const boost::system::error_category& CertificateCategory();

// Whether `caFile` holds at least one certificate, so that a bad setting shows before connecting.
boost::system::error_code ReadCaFile(const std::string& caFile);

// `peer` with the certificates the server sent in its store; `host` as the client named the
// server; `caFile` PEM (one or more certificates) or DER, empty for the system store.
boost::system::error_code CheckServerCertificate(PCCERT_CONTEXT peer, const std::string& host,
                                                 const std::string& caFile);

}  // namespace netproto::win32
