#include "NetworkRoute.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string_view>
#include <thread>

#include "FailureNote.h"
#include "RefusalPacing.h"
#include "WYCmdSvcErrors.h"
#include "storagesvc/Limits.h"
#include "storagesvc/DocumentHeads.h"

namespace wycmdsvc {

namespace {

std::int32_t ErrorCodeOf(const netproto::ExchangeResult& result) {
    switch (result.error) {
    case netproto::ExchangeError::None:
    case netproto::ExchangeError::Stopped:  // the task has ended; what is returned is ignored
        return 0;
    case netproto::ExchangeError::TimedOut:
        return WYCmdSvr::kErrorTimeout;
    case netproto::ExchangeError::CantConnect:
        return WYCmdSvr::kErrorConnectionFailed;
    case netproto::ExchangeError::ConnectionLost:
        return WYCmdSvr::kErrorConnectionLost;
    case netproto::ExchangeError::AuthenticationRefused:
        return WYCmdSvr::kErrorAuthenticationRefused;
    case netproto::ExchangeError::HttpError:
        return result.httpStatus == 404 ? WYCmdSvr::kErrorNoSuchService
                                        : WYCmdSvr::kErrorRefusedByService;
    case netproto::ExchangeError::BadArguments:
        return WYCmdSvr::kErrorNoSuchService;  // a target or service name that can't be sent
    case netproto::ExchangeError::CertificateNotVerified:
        return WYCmdSvr::kErrorCertificateNotVerified;
    case netproto::ExchangeError::TlsUnavailable:
        return WYCmdSvr::kErrorSettings;
    case netproto::ExchangeError::AnswerCutShort:
        return WYCmdSvr::kErrorReplyCutShort;
    case netproto::ExchangeError::UnreadableAnswer:
        break;
    }
    return WYCmdSvr::kErrorUnreadableAnswer;
}

class TaskSpace final : public netproto::AnswerSpace {
public:
    explicit TaskSpace(Exchange& exchange) : exchange_(exchange) {}
    unsigned char* Room(std::size_t& size) override { return exchange_.Room(size); }
    bool Filled(std::size_t length) override { return exchange_.Filled(length); }
    bool Keeps() const override { return exchange_.Keeps(); }

private:
    Exchange& exchange_;
};

}  // namespace

std::string RequestAppId(const unsigned char* framed, std::size_t length) {
    if (framed == nullptr || length < 4) {
        return {};
    }
    std::string read;
    storagesvc::ReadRequestAppId(framed, length, read);
    return read;
}

bool ParseEndpoint(const std::string& given, netproto::Endpoint& endpoint) {
    const std::string_view https = "https://";
    const bool tls = given.compare(0, https.size(), https) == 0;
    const std::string text = tls ? given.substr(https.size()) : given;
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    std::string host = text.substr(0, colon);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') {
            return false;
        }
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return false;  // an IPv6 address needs its brackets
    }
    const std::string port = text.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const unsigned long number = std::stoul(port);
    if (number == 0 || number > 65535) {
        return false;
    }
    endpoint.host = host;
    endpoint.port = static_cast<std::uint16_t>(number);
    endpoint.tls = tls;
    return true;
}

NetworkRoute::NetworkRoute(const Settings& settings)
    : keyFile_(settings.secretFile), caFile_(settings.caFile), partBytes_(settings.partSize) {
    if (!ParseEndpoint(settings.endpoint, endpoint_)) {
        settingsError_ =
            "endpoint must be host:port or https://host:port, not '" + settings.endpoint + "'";
    } else if (!caFile_.empty() && !std::ifstream(caFile_, std::ios::binary)) {
        settingsError_ = "ca_file " + caFile_ + " can't be read";
    } else if (settings.secretFile.empty()) {
        settingsError_ = "the network route needs secret_file";
    } else {
        netproto::Secret key;
        netproto::LoadUserKeyFile(settings.secretFile, key, settingsError_);
    }
}

std::int32_t NetworkRoute::Run(Exchange& exchange) {
    if (!settingsError_.empty()) {
        return WYCmdSvr::kErrorSettings;
    }
    // Read for every request, so that a key issued anew holds without restarting the host.
    netproto::Secret key;
    std::string keyError;
    if (!netproto::LoadUserKeyFile(keyFile_, key, keyError)) {
        return WYCmdSvr::kErrorSettings;
    }
    const Request& request = exchange.request();
    // Shared with the hook, which may run on another thread after this call returned.
    const auto cancel = std::make_shared<netproto::ExchangeCancel>();
    exchange.SetCancelHook([cancel] { cancel->Cancel(); });
    netproto::ExchangeOptions options;
    options.partBytes = partBytes_;
    options.maxAnswerBytes = storagesvc::kMaxAnswerBytes;
    options.cancel = cancel.get();
    options.caFile = caFile_;
    // The answer is read into the task's part, sized from the reply's Size: no part of ours.
    TaskSpace space(exchange);
    options.answerSpace = &space;
    // Signed for the app id and user id the request names, with the one key this client holds.
    // Signed anew for each attempt: a nonce is good once.
    const std::string appId = RequestAppId(request.data.data(), request.data.size());
    netproto::ExchangeResult result;
    for (int attempt = 1;; ++attempt) {
        result = netproto::Exchange(
            endpoint_, key, appId, request.userId, request.target, request.service,
            request.data.data(), request.data.size(), exchange.deadline(),
            [](const unsigned char*, std::size_t) { return false; },  // the space takes them
            options);
        if (result.error != netproto::ExchangeError::HttpError ||
            !RefusedForNow(result.httpStatus) || !PauseAfterRefusal(result, attempt, *cancel,
                                                                    exchange.deadline(),
                                                                    request.userId)) {
            break;
        }
    }
    const std::int32_t code = ErrorCodeOf(result);
    if (code != 0) {
        NoteFailure(code, result.detail);
    }
    return code;
}

bool NetworkRoute::PauseAfterRefusal(netproto::ExchangeResult& result, int attempt,
                                     const netproto::ExchangeCancel& cancel,
                                     netproto::Deadline deadline, const std::string& userId) {
    const std::string cause =
        "HTTP " + std::to_string(result.httpStatus) + ": " + RefusalCause(result.httpStatus, userId);
    const std::optional<std::chrono::milliseconds> pause =
        PauseBeforeRetry(result.retryAfterSeconds, attempt);
    // The next attempt must have time to be answered within the task's time-out.
    if (!pause || netproto::Clock::now() + *pause * 2 >= deadline) {
        result.detail = cause + (attempt > 1 ? " (sent " + std::to_string(attempt) + " times)" : "");
        return false;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(*pause);
    char shown[16];
    std::snprintf(shown, sizeof shown, "%.1f", seconds.count());
    NotePause(cause + "; retrying in " + shown + " s");
    const auto wake = netproto::Clock::now() + *pause;
    while (netproto::Clock::now() < wake && !cancel.cancelled()) {
        std::this_thread::sleep_for(std::min<netproto::Clock::duration>(
            std::chrono::milliseconds(20), wake - netproto::Clock::now()));
    }
    return !cancel.cancelled();
}

}  // namespace wycmdsvc
