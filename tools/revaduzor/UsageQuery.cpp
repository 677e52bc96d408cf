#include "UsageQuery.h"

#include <chrono>

#include "ExitCode.h"
#include "WYCmdSvcErrors.h"
#include "netproto/Exchange.h"
#include "netproto/Protocol.h"

namespace revaduzor_cli {
namespace {

std::string ServiceSetting(const Settings& settings, const std::string& key) {
    for (const WYCmdSvr::SettingInEffect& setting : settings.service.settings) {
        if (setting.key == key) return setting.value;
    }
    return std::string();
}

// "host:port" or "https://host:port".
bool ReadEndpoint(std::string text, netproto::Endpoint& endpoint) {
    const std::string https = "https://";
    endpoint.tls = text.compare(0, https.size(), https) == 0;
    if (endpoint.tls) text.erase(0, https.size());
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size() ||
        text.size() - colon > 6 || text.find_first_not_of("0123456789", colon + 1) != std::string::npos) {
        return false;
    }
    const unsigned long port = std::stoul(text.substr(colon + 1));
    if (port == 0 || port > 65535) return false;
    endpoint.host = text.substr(0, colon);
    if (endpoint.host.size() > 2 && endpoint.host.front() == '[' && endpoint.host.back() == ']') {
        endpoint.host = endpoint.host.substr(1, endpoint.host.size() - 2);
    }
    endpoint.port = static_cast<std::uint16_t>(port);
    return true;
}

std::string Figure(std::uint64_t value, const char* unit) {
    return value == netproto::UsageFigures::kNone ? std::string("no limit")
                                                   : std::to_string(value) + " " + unit;
}

}  // namespace

netproto::UsageFigures AskUsage(const Settings& settings) {
    netproto::Endpoint endpoint;
    if (ServiceSetting(settings, "route") != "network" ||
        !ReadEndpoint(ServiceSetting(settings, "endpoint"), endpoint)) {
        throw Failure(ExitCode::authOrSettings,
                      "usage is kept by the daemon: give its --endpoint (the network route)",
                      WYCmdSvr::kErrorSettings);
    }
    netproto::Secret key;
    std::string error;
    if (!netproto::LoadUserKeyFile(ServiceSetting(settings, "secret_file"), key, error)) {
        throw Failure(ExitCode::authOrSettings, error, WYCmdSvr::kErrorSettings);
    }
    netproto::ExchangeOptions options;
    options.caFile = ServiceSetting(settings, "ca_file");
    options.maxAnswerBytes = 4096;
    std::string answer;
    const netproto::ExchangeResult result = netproto::Exchange(
        endpoint, key, settings.appId, settings.userId, netproto::kUsageTarget,
        netproto::kUsageService, nullptr, 0,
        netproto::Clock::now() + std::chrono::milliseconds(settings.timeoutMs),
        [&answer](const unsigned char* bytes, std::size_t length) {
            answer.append(reinterpret_cast<const char*>(bytes), length);
            return true;
        },
        options);
    if (result.error == netproto::ExchangeError::AuthenticationRefused) {
        throw Failure(ExitCode::authOrSettings, "usage: authentication refused",
                      WYCmdSvr::kErrorAuthenticationRefused);
    }
    netproto::UsageFigures figures;
    if (!result.ok() || !netproto::ParseUsage(answer, figures)) {
        throw Failure(ExitCode::transport,
                      std::string("usage: the daemon did not tell it (") +
                          (result.ok() ? "no usage kept" : netproto::ToString(result.error)) + ")",
                      WYCmdSvr::kErrorUnreadableAnswer);
    }
    return figures;
}

std::string OverQuotaMessage(const std::string& userId, const netproto::UsageFigures& figures) {
    const bool files = figures.quotaFiles != netproto::UsageFigures::kNone &&
                       figures.files >= figures.quotaFiles;
    return "user " + userId + " is over its quota: " +
           (files ? std::to_string(figures.files) + " of " + Figure(figures.quotaFiles, "files")
                  : std::to_string(figures.bytes) + " of " + Figure(figures.quotaBytes, "bytes")) +
           " used";
}

}  // namespace revaduzor_cli
