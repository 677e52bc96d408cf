#include "SettingsCheck.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Platform.h"

namespace revaduzor_cli {

namespace {

constexpr unsigned long kMaxPartSize = 16ul * 1024 * 1024;
constexpr unsigned long kMaxThreads = 64;
constexpr long kMaxSecretBytes = 64 * 1024;

std::string Value(const Setting& setting) {
    return setting.source == "default" ? std::string() : setting.value;
}

std::string Named(const Setting& setting) {
    return setting.name + " '" + setting.value + "' (" + setting.source + ")";
}

bool WholeNumberIn(const std::string& text, unsigned long low, unsigned long high) {
    if (text.empty() || text.size() > 12 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const unsigned long long value = std::stoull(text);
    return value >= low && value <= high;
}

// "host:port" or "[v6 address]:port", the port 1 to 65535, plain or after "https://", as the
// network route reads it.
bool IsEndpoint(const std::string& given) {
    const std::string https = "https://";
    const std::string text = given.compare(0, https.size(), https) == 0 ? given.substr(https.size())
                                                                         : given;
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    const std::string host = text.substr(0, colon);
    if (host.front() == '[' ? host.size() < 3 || host.back() != ']'
                            : host.find(':') != std::string::npos) {
        return false;
    }
    return WholeNumberIn(text.substr(colon + 1), 1, 65535) && text.size() - colon - 1 <= 5;
}

bool IsAbsolute(const std::string& path) {
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) ||
           (path.size() > 2 && path[1] == ':' && (path[2] == '\\' || path[2] == '/'));
}

// What is wrong with the secret file, as the network route would find it; empty when
// nothing is.
std::string SecretProblem(const Setting& secret) {
    const std::string path = Value(secret);
    if (path.empty()) {
        return "the network route needs a secret file: --secret-file, WYCMDSVC_SECRET_FILE or "
               "secret_file";
    }
    const std::string named = "secret file " + path + " (" + secret.source + ")";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        const int error = errno;
        if (error != ENOENT) {
            return named + " can't be read: " + std::strerror(error);
        }
        std::string why = named + " does not exist";
        if (!IsAbsolute(path) && secret.source.compare(0, 13, "settings file") == 0) {
            why += "; a relative secret_file is taken from the current folder (" +
                   platform::CurrentFolder() + "), not from beside a settings file: name it in full";
        }
        return why;
    }
    std::vector<char> bytes(static_cast<std::size_t>(kMaxSecretBytes) + 1);
    errno = 0;
    const std::size_t length = std::fread(bytes.data(), 1, bytes.size(), file);
    const int error = std::ferror(file) != 0 ? errno : 0;
    std::fclose(file);
    if (error != 0) {
        return named + " can't be read: " + std::strerror(error);
    }
    if (length > static_cast<std::size_t>(kMaxSecretBytes)) {
        return named + " is larger than 64 KiB";
    }
    std::size_t end = length;
    while (end > 0 && (bytes[end - 1] == '\n' || bytes[end - 1] == '\r')) {
        --end;
    }
    if (end == 0) {
        return named + " is empty";
    }
    return std::string();
}

}  // namespace

std::string ExplainUnusableSettings(const Settings& settings) {
    std::vector<std::string> faults;
    const SettingsFile& file = settings.file;
    if (file.named && !file.path.empty() && !file.readable) {
        faults.push_back("the settings file " + file.path +
                         " that WYCMDSVC_SETTINGS names can't be read");
    }
    faults.insert(faults.end(), file.problems.begin(), file.problems.end());

    const Setting route = settings.Shown("route");
    if (route.value != "inprocess" && route.value != "network" && route.value != "none") {
        faults.push_back(Named(route) + " is none of inprocess, network, none");
    }
    const Setting partSize = settings.Shown("part_size");
    if (!WholeNumberIn(partSize.value, 1, kMaxPartSize)) {
        faults.push_back(Named(partSize) + " must be a whole number from 1 to " +
                         std::to_string(kMaxPartSize));
    }
    const Setting threads = settings.Shown("threads");
    if (!WholeNumberIn(threads.value, 1, kMaxThreads)) {
        faults.push_back(Named(threads) + " must be a whole number from 1 to " +
                         std::to_string(kMaxThreads));
    }
    if (route.value == "network") {
        const Setting endpoint = settings.Shown("endpoint");
        if (Value(endpoint).empty()) {
            faults.push_back("the network route needs an endpoint host:port or "
                             "https://host:port: --endpoint, WYCMDSVC_ENDPOINT or endpoint");
        } else if (!IsEndpoint(endpoint.value)) {
            faults.push_back(Named(endpoint) + " is not host:port or https://host:port (or "
                                                "[v6 address]:port, the port 1 to 65535)");
        }
        const Setting ca = settings.Shown("ca_file");
        if (!Value(ca).empty()) {
            std::FILE* caFile = std::fopen(ca.value.c_str(), "rb");
            if (caFile == nullptr) {
                faults.push_back(Named(ca) + " can't be read: " + std::strerror(errno));
            } else {
                std::fclose(caFile);
            }
        }
        const std::string secret = SecretProblem(settings.Shown("secret_file"));
        if (!secret.empty()) {
            faults.push_back(secret);
        }
    }
    std::string joined;
    for (const std::string& fault : faults) {
        joined += (joined.empty() ? "" : "; ") + fault;
    }
    return joined;
}

}  // namespace revaduzor_cli
