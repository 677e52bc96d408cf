// Whether this daemon can serve from the cluster now: its monitor answers, and its operations
// (the requests' own and a probe's, spread over the pool's placement groups) are answered.
// Also the client settings that let it follow the cluster's failover within seconds.
#pragma once

#include <rados/librados.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "OpOutcomes.h"

namespace storagesvc::rados {

// Sets the client's time-outs from `timeout` (every call to the cluster ends within it), and
// makes operations count as late well before that, so that a late one makes the client ask the
// monitor for a newer OSD map at once: an operation on an OSD that the monitor has marked down
// goes to the new one within a couple of seconds. Before rados_connect. The first option the
// client refuses, or empty.
std::string TuneClient(rados_t handle, std::chrono::seconds timeout);

// What health is judged from, and how.
struct HealthSigns {
    using Clock = std::chrono::steady_clock;
    Clock::time_point since;        // when watching began
    Clock::time_point monitorSeen;  // the monitor's last answer (epoch: none yet)
    Clock::time_point lastAnswer;   // of any operation
    Clock::time_point lastFailure;
};
inline constexpr std::chrono::seconds kHealthWindow{5};
// Healthy unless the monitor has not answered for kHealthWindow, or operations fail and none
// was answered for kHealthWindow: then `why` says which.
bool JudgeHealth(const HealthSigns& signs, HealthSigns::Clock::time_point now, std::string& why);

// Probes the cluster once a second on a thread of its own, from the first question on.
class RadosHealth {
public:
    // Probes in namespace ns of pool, counting its own outcomes with those in outcomes.
    RadosHealth(rados_t handle, std::string pool, std::string ns, OpOutcomes& outcomes);
    ~RadosHealth();
    RadosHealth(const RadosHealth&) = delete;
    RadosHealth& operator=(const RadosHealth&) = delete;

    bool Healthy(std::string& why);

private:
    void Run();
    void ProbeMonitor();
    void ProbeObject();

    const rados_t handle_;
    const std::string pool_;
    const std::string ns_;
    OpOutcomes& outcomes_;
    rados_ioctx_t io_ = nullptr;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    int rounds_ = 0;
    std::thread thread_;
    HealthSigns::Clock::time_point since_;
    std::atomic<HealthSigns::Clock::rep> monitorSeen_{0};
    std::uint64_t probes_ = 0;
};

}  // namespace storagesvc::rados
