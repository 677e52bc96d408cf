/*
 * Adds up finished requests and writes the totals as one Prometheus text page. Record bumps the
 * atomic counters without a lock, then takes mutex_ for the label maps and the latency slots;
 * Render holds that mutex while it builds the page. A scrape that falls between the two steps can
 * therefore show a request's bytes before the request itself. Latency slots hold separate counts
 * and become cumulative only in Render.
 */
#include "Metrics.h"

#include <cstdio>

#include "storagesvc/Status.h"

namespace storaged {

namespace {

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Expects less than 1000000, so six digits and the terminator fit. The zero padding keeps each
// digit's place after the point: 42 gives 000042, where a bare 42 would read as 0.42 seconds.
std::string Micros(std::uint64_t micros) {
    char text[8];
    std::snprintf(text, sizeof text, "%06llu", static_cast<unsigned long long>(micros));
    return text;
}

void Header(std::string& out, const char* name, const char* type, const char* help) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

}  // namespace

std::string ActionLabel(const std::string& action) {
    if (action == "-" || action == "healthz") {
        return action == "-" ? "none" : action;
    }
    // Lets 01 to 07 through as they are; 08, 1 or 011 fall to "other". With "none" and "healthz"
    // that makes ten possible values.
    if (action.size() == 2 && action[0] == '0' && action[1] >= '1' && action[1] <= '7') {
        return action;
    }
    return "other";
}

// Without a default case, a compiler can warn when an enumerator is added and not handled here.
// Accepted gives the empty text, which is what Record takes for no refusal.
const char* RefusalLabel(netproto::AuthResult result) {
    switch (result) {
    case netproto::AuthResult::Accepted: return "";
    case netproto::AuthResult::Missing: return "missing";
    case netproto::AuthResult::Malformed: return "malformed";
    case netproto::AuthResult::Stale: return "stale";
    case netproto::AuthResult::BadSignature: return "bad-signature";
    case netproto::AuthResult::Revoked: return "revoked";
    case netproto::AuthResult::Replayed: return "replayed";
    case netproto::AuthResult::Throttled: return "throttled";
    case netproto::AuthResult::Unavailable: return "nonce-store-unavailable";
    }
    return "other";
}

void Metrics::Record(const RequestRecord& record) {
    bytesIn_ += record.bytesIn;
    bytesOut_ += record.bytesOut;
    if (record.storageStatus == std::to_string(static_cast<int>(storagesvc::Status::storageFailure))) {
        ++backendErrors_;
    }
    // A negative duration counts as zero; cast to unsigned it would become a huge number and spoil
    // the sum.
    const auto micros = static_cast<std::uint64_t>(record.microseconds < 0 ? 0 : record.microseconds);
    std::size_t bucket = 0;
    // Finds the first bound not below the duration, since le bounds are inclusive: 2500
    // microseconds stops at 0.0025, slot 1, and 2501 goes on to slot 2. Above 30 seconds the loop
    // ends at the extra last slot.
    while (bucket < kLatencyBounds.size() && static_cast<double>(micros) / 1e6 > kLatencyBounds[bucket]) {
        ++bucket;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ++requests_[{ActionLabel(record.action), record.httpStatus}];
    if (!record.authRefusal.empty()) {
        ++authRefusals_[record.authRefusal];
    }
    ++latency_[bucket];
    latencyMicros_ += micros;
}

std::string Metrics::Render() const {
    std::string out;
    std::lock_guard<std::mutex> lock(mutex_);
    Header(out, "revaduzor_requests_total", "counter",
           "Requests that ended, by storage action and HTTP status (0: no answer was sent).");
    for (const auto& [key, count] : requests_) {
        out += "revaduzor_requests_total{action=\"" + key.first + "\",status=\"" +
               std::to_string(key.second) + "\"} " + std::to_string(count) + "\n";
    }
    Header(out, "revaduzor_request_bytes_total", "counter", "Request body bytes received.");
    out += "revaduzor_request_bytes_total " + std::to_string(bytesIn_.load()) + "\n";
    Header(out, "revaduzor_response_bytes_total", "counter", "Answer body bytes sent.");
    out += "revaduzor_response_bytes_total " + std::to_string(bytesOut_.load()) + "\n";
    Header(out, "revaduzor_request_duration_seconds", "histogram",
           "Time from accepting a connection to its last byte.");
    std::uint64_t cumulative = 0;
    std::uint64_t total = 0;
    // Includes the slot past the last bound, so the +Inf bucket and the count line below agree, as
    // the histogram format requires.
    for (const std::uint64_t count : latency_) {
        total += count;
    }
    // Each bucket also holds the faster ones: slots of 2 and 1 print as 2 for 0.001 and 3 for
    // 0.0025.
    for (std::size_t i = 0; i < kLatencyBounds.size(); ++i) {
        cumulative += latency_[i];
        out += "revaduzor_request_duration_seconds_bucket{le=\"" + Number(kLatencyBounds[i]) +
               "\"} " + std::to_string(cumulative) + "\n";
    }
    out += "revaduzor_request_duration_seconds_bucket{le=\"+Inf\"} " + std::to_string(total) + "\n";
    // Whole seconds and microseconds, exact however long the daemon has run.
    out += "revaduzor_request_duration_seconds_sum " + std::to_string(latencyMicros_ / 1000000) +
           "." + Micros(latencyMicros_ % 1000000) + "\n";
    out += "revaduzor_request_duration_seconds_count " + std::to_string(total) + "\n";
    Header(out, "revaduzor_connections_in_use", "gauge", "Connections being served now.");
    out += "revaduzor_connections_in_use " + std::to_string(connections_.load()) + "\n";
    Header(out, "revaduzor_auth_refusals_total", "counter",
           "Requests refused by authentication, by reason.");
    for (const auto& [reason, count] : authRefusals_) {
        out += "revaduzor_auth_refusals_total{reason=\"" + reason + "\"} " + std::to_string(count) + "\n";
    }
    Header(out, "revaduzor_backend_errors_total", "counter",
           "Requests the storage backend failed (storage status 8).");
    out += "revaduzor_backend_errors_total " + std::to_string(backendErrors_.load()) + "\n";
    // Runs with mutex_ still held, so nothing it calls may record into or render this object: the
    // mutex is not recursive.
    if (usage != nullptr) out += usage->Render();
    return out;
}

}  // namespace storaged
