#include "RadosHealth.h"

#include <algorithm>
#include <cerrno>

#include "RadosIo.h"

namespace storagesvc::rados {

void OpOutcomes::Record(int rc) {
    if (IsClusterError(rc)) {
        Failed(Clock::now());
    } else {
        Answered(Clock::now());
    }
}

std::string TuneClient(rados_t handle, std::chrono::seconds timeout) {
    const long long seconds = std::max<long long>(timeout.count(), 1);
    const std::string whole = std::to_string(seconds);
    // Late after 2 s (or half the time-out, when shorter), looked at every second.
    const std::string late = std::to_string(std::max<long long>(std::min<long long>(seconds / 2, 2), 1));
    const std::pair<const char*, std::string> options[] = {
        {"rados_osd_op_timeout", whole},
        {"rados_mon_op_timeout", whole},
        {"client_mount_timeout", whole},
        {"objecter_timeout", late},
        {"objecter_tick_interval", "1"},
        // A monitor that stops answering is left for another within the time-out.
        {"mon_client_ping_interval", "2"},
        {"mon_client_ping_timeout", std::to_string(std::max<long long>(seconds, 4))},
    };
    for (const auto& [name, value] : options) {
        if (rados_conf_set(handle, name, value.c_str()) < 0) return name;
    }
    return {};
}

bool JudgeHealth(const HealthSigns& signs, HealthSigns::Clock::time_point now, std::string& why) {
    const auto monitorSince = std::max(signs.since, signs.monitorSeen);
    if (now - monitorSince > kHealthWindow) {
        why = "the cluster's monitor does not answer";
        return false;
    }
    const auto answeredSince = std::max(signs.since, signs.lastAnswer);
    if (signs.lastFailure > answeredSince && now - answeredSince > kHealthWindow) {
        why = "the cluster's OSDs do not answer";
        return false;
    }
    return true;
}

RadosHealth::RadosHealth(rados_t handle, std::string pool, std::string ns, OpOutcomes& outcomes)
    : handle_(handle), pool_(std::move(pool)), ns_(std::move(ns)), outcomes_(outcomes) {}

RadosHealth::~RadosHealth() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (io_ != nullptr) {
        // A probe's late answer lands before its context goes.
        rados_aio_flush(io_);
        rados_ioctx_destroy(io_);
    }
}

bool RadosHealth::Healthy(std::string& why) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!thread_.joinable()) {
            since_ = HealthSigns::Clock::now();
            thread_ = std::thread([this] { Run(); });
        }
        // The first answer waits a little for the first round of probes.
        wake_.wait_for(lock, std::chrono::seconds(3), [this] { return rounds_ > 0 || stop_; });
    }
    HealthSigns signs;
    signs.since = since_;
    signs.monitorSeen = HealthSigns::Clock::time_point(
        HealthSigns::Clock::duration(monitorSeen_.load(std::memory_order_relaxed)));
    signs.lastAnswer = outcomes_.lastAnswer();
    signs.lastFailure = outcomes_.lastFailure();
    return JudgeHealth(signs, HealthSigns::Clock::now(), why);
}

void RadosHealth::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        lock.unlock();
        ProbeMonitor();
        ProbeObject();
        lock.lock();
        ++rounds_;
        wake_.notify_all();
        wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; });
    }
}

void RadosHealth::ProbeMonitor() {
    const char* command[] = {R"({"prefix": "osd stat", "format": "json"})"};
    char* out = nullptr;
    std::size_t outLength = 0;
    char* status = nullptr;
    std::size_t statusLength = 0;
    const int rc = rados_mon_command(handle_, command, 1, "", 0, &out, &outLength, &status, &statusLength);
    if (out != nullptr) rados_buffer_free(out);
    if (status != nullptr) rados_buffer_free(status);
    // A refusal is an answer too: the user may lack the right to ask.
    if (rc == 0 || rc == -EACCES || rc == -EPERM || rc == -EINVAL) {
        monitorSeen_.store(HealthSigns::Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    }
}

// A stat of an object that need not exist, by one of several names so that the probes reach
// several placement groups: any answer from an OSD will do, within a couple of seconds.
void RadosHealth::ProbeObject() {
    if (io_ == nullptr) {
        if (rados_ioctx_create(handle_, pool_.c_str(), &io_) < 0) {
            io_ = nullptr;
            outcomes_.Failed(HealthSigns::Clock::now());
            return;
        }
        rados_ioctx_set_namespace(io_, ns_.c_str());
    }
    // What the stat writes outlives this call when the answer is late: the last of its two
    // owners (this call, the completion's callback) frees it.
    struct Stat {
        std::uint64_t size = 0;
        time_t modified = 0;
        std::atomic<int> owners{2};
        static void Release(Stat* stat) {
            if (--stat->owners == 0) delete stat;
        }
    };
    auto* stat = new Stat;
    rados_completion_t completion = nullptr;
    auto done = [](rados_completion_t, void* arg) { Stat::Release(static_cast<Stat*>(arg)); };
    if (rados_aio_create_completion2(stat, done, &completion) < 0) {
        delete stat;
        return;
    }
    const std::string object = "health." + std::to_string(probes_++ % 16);
    int rc = rados_aio_stat(io_, object.c_str(), completion, &stat->size, &stat->modified);
    if (rc < 0) Stat::Release(stat);  // no callback will come
    const auto until = HealthSigns::Clock::now() + std::chrono::seconds(2);
    while (rc == 0 && !rados_aio_is_complete(completion) && HealthSigns::Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (rc == 0) rc = rados_aio_is_complete(completion) ? rados_aio_get_return_value(completion) : -ETIMEDOUT;
    rados_aio_release(completion);
    Stat::Release(stat);
    outcomes_.Record(rc);
}

}  // namespace storagesvc::rados
