/*
 * Decides whether a server's certificate may stand for a host. It builds a chain from the
 * certificate to a root, checks the chain's own status, and then applies the platform's SSL
 * policy, which compares the name. The roots are the system's, or those of a CA file loaded into a
 * memory store when one is given. The first step that fails ends the check, and its reason comes
 * back as an error code of the certificate category. ReadCaFile does the loading alone, so a CA
 * file can be tried without a server.
 */
#include "ServerCertificate.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace netproto::win32 {

using boost::system::error_code;

namespace {

// Our own reasons, outside the platform's HRESULT values.
constexpr int kCaFileUnreadable = 1;
constexpr int kCaFileEmpty = 2;
constexpr int kNoPeerCertificate = 3;

// Boost's category has a protected non-virtual destructor; nothing deletes through it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class CertificateErrors final : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "certificate"; }
    std::string message(int value) const override {
        const std::string prefix = "certificate not verified: ";
        switch (value) {
        case kCaFileUnreadable: return prefix + "the CA file can't be read";
        case kCaFileEmpty: return prefix + "the CA file holds no certificate";
        case kNoPeerCertificate: return prefix + "the server sent none";
        default: break;
        }
        switch (static_cast<HRESULT>(value)) {
        case CERT_E_UNTRUSTEDROOT: return prefix + "its root is not trusted";
        case CERT_E_CHAINING: return prefix + "no chain to a trusted root";
        case CERT_E_CN_NO_MATCH: return prefix + "it does not name the host";
        case CERT_E_EXPIRED: return prefix + "expired or not yet valid";
        case CERT_E_WRONG_USAGE: return prefix + "not for a server";
        case CERT_E_REVOKED: return prefix + "revoked";
        default: break;
        }
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lx",
                      static_cast<unsigned long>(static_cast<DWORD>(value)));
        return prefix + "error " + code;
    }
};
#pragma GCC diagnostic pop

// `reason` must not be zero, because an error_code of zero counts as success and callers would
// take it as verified.
error_code Refused(long reason) { return error_code(static_cast<int>(reason), CertificateCategory()); }

// What a failed call of the platform left, never "no error".
error_code RefusedByLastError() {
    // Must run before any other platform call can replace the last error. Callers use it in their
    // return statement, so it is read before the handles' destructors run. Error 5, for example,
    // becomes 0x80070005.
    const DWORD error = GetLastError();
    return Refused(error == 0 ? static_cast<long>(E_FAIL) : static_cast<long>(HRESULT_FROM_WIN32(error)));
}

// Frees what the platform handed out, on every path.
struct Store {
    HCERTSTORE handle = nullptr;
    ~Store() {
        if (handle != nullptr) {
            CertCloseStore(handle, 0);
        }
    }
};
struct Engine {
    HCERTCHAINENGINE handle = nullptr;
    ~Engine() {
        if (handle != nullptr) {
            CertFreeCertificateChainEngine(handle);
        }
    }
};
struct Chain {
    PCCERT_CHAIN_CONTEXT handle = nullptr;
    ~Chain() {
        if (handle != nullptr) {
            CertFreeCertificateChain(handle);
        }
    }
};

void AddEncoded(HCERTSTORE store, const BYTE* der, DWORD length, int& added) {
    // Data that does not parse as a certificate leaves `added` alone. CERT_STORE_ADD_ALWAYS keeps
    // duplicates, so a certificate listed twice counts twice.
    if (CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der, length,
                                         CERT_STORE_ADD_ALWAYS, nullptr)) {
        ++added;
    }
}

// The HRESULT that says why a chain failed.
long ChainReason(DWORD trust) {
    // Several bits can be set at once and the first match wins: a chain that is both expired and
    // under an untrusted root is reported as expired. Bits not listed here end as TRUST_E_FAIL.
    if (trust & CERT_TRUST_IS_NOT_TIME_VALID) {
        return static_cast<long>(CERT_E_EXPIRED);
    }
    if (trust & CERT_TRUST_IS_UNTRUSTED_ROOT) {
        return static_cast<long>(CERT_E_UNTRUSTEDROOT);
    }
    if (trust & CERT_TRUST_IS_PARTIAL_CHAIN) {
        return static_cast<long>(CERT_E_CHAINING);
    }
    if (trust & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) {
        return static_cast<long>(CERT_E_WRONG_USAGE);
    }
    if (trust & CERT_TRUST_IS_REVOKED) {
        return static_cast<long>(CERT_E_REVOKED);
    }
    return static_cast<long>(TRUST_E_FAIL);
}

// Every certificate of a PEM file, or the one of a DER file, into `store`.
error_code LoadCaFile(const std::string& path, HCERTSTORE store) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return Refused(kCaFileUnreadable);
    }
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string begin = "-----BEGIN CERTIFICATE-----";
    const std::string end = "-----END CERTIFICATE-----";
    int added = 0;
    std::size_t at = text.find(begin);
    // Without a PEM marker the whole file is tried as one DER certificate. An empty file fails
    // that too and ends as kCaFileEmpty.
    if (at == std::string::npos) {
        AddEncoded(store, reinterpret_cast<const BYTE*>(text.data()),
                   static_cast<DWORD>(text.size()), added);
    }
    while (at != std::string::npos) {
        const std::size_t body = at + begin.size();
        const std::size_t stop = text.find(end, body);
        // A BEGIN without its END stops the scan, but certificates added before it still count.
        if (stop == std::string::npos) {
            break;
        }
        const std::string base64 = text.substr(body, stop - body);
        DWORD length = 0;
        // The first call only asks for the decoded size, the second decodes. A block that does not
        // decode is skipped, and the file is refused only if no certificate at all was added.
        if (CryptStringToBinaryA(base64.data(), static_cast<DWORD>(base64.size()),
                                 CRYPT_STRING_BASE64, nullptr, &length, nullptr, nullptr)) {
            std::vector<BYTE> der(length);
            if (CryptStringToBinaryA(base64.data(), static_cast<DWORD>(base64.size()),
                                     CRYPT_STRING_BASE64, der.data(), &length, nullptr, nullptr)) {
                AddEncoded(store, der.data(), length, added);
            }
        }
        // Goes on behind the END marker, so text between two blocks is ignored.
        at = text.find(begin, stop + end.size());
    }
    return added == 0 ? Refused(kCaFileEmpty) : error_code();
}

}  // namespace

const boost::system::error_category& CertificateCategory() {
    static const CertificateErrors category;
    return category;
}

error_code ReadCaFile(const std::string& caFile) {
    Store roots;
    roots.handle = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    if (roots.handle == nullptr) {
        return RefusedByLastError();
    }
    return LoadCaFile(caFile, roots.handle);
}

error_code CheckServerCertificate(PCCERT_CONTEXT peer, const std::string& host,
                                  const std::string& caFile) {
    if (peer == nullptr) {
        return Refused(kNoPeerCertificate);
    }
    // Locals are destroyed in reverse order: the chain first, then the engine, then the store of
    // roots that the engine uses. Keep the declarations in this order.
    Store roots;
    Engine engine;  // null: the system's
    if (!caFile.empty()) {
        roots.handle = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
        if (roots.handle == nullptr) {
            return RefusedByLastError();
        }
        if (const error_code error = LoadCaFile(caFile, roots.handle)) {
            return error;
        }
        CERT_CHAIN_ENGINE_CONFIG config{};
        config.cbSize = sizeof config;
        // An exclusive root store replaces the system's roots instead of adding to them, so with a
        // CA file only its certificates can anchor a chain.
        config.hExclusiveRoot = roots.handle;
        if (!CertCreateCertificateChainEngine(&config, &engine.handle)) {
            return RefusedByLastError();
        }
    }

    // The usage list takes mutable strings, so the constant is copied into an array.
    char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
    LPSTR usages[] = {serverAuth};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    // The chain must allow server authentication; otherwise its status carries
    // CERT_TRUST_IS_NOT_VALID_FOR_USAGE, which ChainReason reports as "not for a server".
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    Chain chain;
    // The certificate's own store holds the chain the server sent, which is where intermediates
    // missing on this machine are found. The null time means now.
    if (!CertGetCertificateChain(engine.handle, peer, nullptr, peer->hCertStore, &para, 0, nullptr,
                                 &chain.handle)) {
        return RefusedByLastError();
    }

    // Wine's SSL policy lets a partial chain pass: the chain's own status is checked first.
    if (const DWORD trust = chain.handle->TrustStatus.dwErrorStatus; trust != CERT_TRUST_NO_ERROR) {
        return Refused(ChainReason(trust));
    }

    // UTF-16 never needs more units than UTF-8 has bytes, so the host's size plus one for the
    // terminator is room enough. For "example.org" that is 12, and the returned length is 12 as
    // well because -1 converts the terminator too.
    std::wstring name(host.size() + 1, L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, host.c_str(), -1, &name[0],
                                           static_cast<int>(name.size()));
    name.resize(length > 0 ? static_cast<std::size_t>(length) : 1);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    // States that the certificate being judged belongs to a server, whose name is then compared
    // with pwszServerName.
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = &name[0];
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    // A true return only means that the policy could be evaluated. The verdict is in
    // status.dwError, for instance CERT_E_CN_NO_MATCH for a wrong host, so both checks are needed.
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.handle, &policy, &status)) {
        return RefusedByLastError();
    }
    if (status.dwError != 0) {
        return Refused(static_cast<long>(status.dwError));
    }
    return {};
}

}  // namespace netproto::win32
