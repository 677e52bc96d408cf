// Stands in front of the working command service and hands every call on to it, counting the
// tasks the library holds. On request it refuses some Sends, as a command service may, and
// watches what the library holds while it copies a large request into its task.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

#include "WYCmdSvc.h"

namespace librarytest {

class CountingCommandService final : public WYCmdSvr::IWYCmdService {
public:
    // Puts itself in place of the working service until destroyed.
    CountingCommandService();
    ~CountingCommandService();
    CountingCommandService(const CountingCommandService&) = delete;
    CountingCommandService& operator=(const CountingCommandService&) = delete;

    int AddEventSink(WYCmdSvr::IWYCmdServiceEvent* sink) override;
    int RemoveEventSink(WYCmdSvr::IWYCmdServiceEvent* sink) override;
    WYCmdSvr::IWYCmdTask* CreateTask() override;

    // Tasks made and not yet released.
    long Live() const { return live_.load(); }
    // Refuses one Send in every, without sending; 0 refuses none.
    void RefuseOneSendIn(int every) { refuseEvery_ = every; }
    bool Refused(std::int32_t id) const;
    // Runs while a request of at least largeRequestBytes is handed to its task.
    static constexpr std::uint32_t kLargeRequestBytes = std::uint32_t{1} << 20;
    void WhileLargeRequestIsCopied(std::function<void()> watch);

private:
    class Task;
    bool RefuseNext();
    void WatchLargeCopy();

    WYCmdSvr::IWYCmdService* real_;
    std::atomic<long> live_{0};
    std::atomic<int> refuseEvery_{0};
    std::atomic<long> sends_{0};
    mutable std::mutex mutex_;
    std::set<std::int32_t> refused_;       // guarded by mutex_
    std::function<void()> watchLargeCopy_;  // guarded by mutex_
};

}  // namespace librarytest
