// The daemon's counters, kept as requests end and rendered in Prometheus' text exposition
// format for a scrape. Any thread may record; a scrape sees each counter whole.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "RequestLog.h"
#include "UsageMetrics.h"
#include "netproto/RequestVerifier.h"

namespace storaged {

class Metrics {
public:
    // Latency bucket bounds, in seconds.
    static constexpr std::array<double, 14> kLatencyBounds = {
        0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30};

    // One request that ended, as the log records it.
    void Record(const RequestRecord& record);
    void ConnectionOpened() { ++connections_; }
    void ConnectionClosed() { --connections_; }

    // Every metric, in the text format.
    std::string Render() const;
    // Usage by quota class, rendered after the rest; none when null. Set before any scrape.
    const UsageMetrics* usage = nullptr;

private:
    mutable std::mutex mutex_;
    // guarded by mutex_: requests by action and HTTP status, refusals by reason
    std::map<std::pair<std::string, int>, std::uint64_t> requests_;
    std::map<std::string, std::uint64_t> authRefusals_;
    std::array<std::uint64_t, kLatencyBounds.size() + 1> latency_{};  // the last is +Inf
    std::uint64_t latencyMicros_ = 0;
    std::atomic<std::uint64_t> bytesIn_{0};
    std::atomic<std::uint64_t> bytesOut_{0};
    std::atomic<std::uint64_t> backendErrors_{0};
    std::atomic<long long> connections_{0};
};

// The action as a label: the storage actions by their code, anything else as "other", so a
// client can't grow the label set.
std::string ActionLabel(const std::string& action);
// An authentication refusal's reason as a label.
const char* RefusalLabel(netproto::AuthResult result);

}  // namespace storaged
