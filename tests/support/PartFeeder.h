// The smallest command service that delivers replies: one task, id 77, whose GetReplyData
// hands out a copy of `part` of exactly its length (no NUL behind it). While it lives it is
// what wyCmdSvcGetService returns. It allocates nothing but the blocks it hands out, so the
// fuzz target and the allocation-failure test see the library's allocations alone.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "WYCmdSvcReplace.h"

namespace testsupport {

class FeederTask final : public WYCmdSvr::IWYCmdTask {
public:
    std::int32_t GetTaskId() override { return 77; }
    int SetMode(int) override { return 0; }
    int SetTargetName(const std::string&) override { return 0; }
    int SetServiceName(const std::string&) override { return 0; }
    int SetParameter(const std::string&) override { return 0; }
    int SetRequestData(const unsigned char*, std::uint32_t) override { return 0; }
    int Send() override { return 0; }
    int Stop() override { return 0; }
    int Release() override { return 0; }
    int GetReplyData(std::int32_t, unsigned char** bytes, std::int32_t* length, int) override {
        if (part.empty()) {
            return 1;
        }
        *bytes = new unsigned char[part.size()];
        std::memcpy(*bytes, part.data(), part.size());
        *length = static_cast<std::int32_t>(part.size());
        return 0;
    }
    int SetTimeout(int) override { return 0; }
    int SetUserId(const std::string&) override { return 0; }

    std::string part;
};

class PartFeeder final : public WYCmdSvr::IWYCmdService {
public:
    PartFeeder() : replaced_(WYCmdSvr::wyCmdSvcReplaceService(this)) {}
    ~PartFeeder() { WYCmdSvr::wyCmdSvcReplaceService(replaced_); }
    PartFeeder(const PartFeeder&) = delete;
    PartFeeder& operator=(const PartFeeder&) = delete;

    int AddEventSink(WYCmdSvr::IWYCmdServiceEvent*) override { return 0; }
    int RemoveEventSink(WYCmdSvr::IWYCmdServiceEvent*) override { return 0; }
    WYCmdSvr::IWYCmdTask* CreateTask() override { return &task; }

    FeederTask task;

private:
    WYCmdSvr::IWYCmdService* replaced_;
};

}  // namespace testsupport
