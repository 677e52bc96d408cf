// The command service library, as reVaduzor uses it. Every request leaves through a task of
// IWYCmdService and every reply comes back through IWYCmdServiceEvent.
#pragma once

#include <cstdint>
#include <string>

#if defined(_WIN32)
#  if defined(WYCMDSVC_BUILDING)
#    define WYCMDSVC_API __declspec(dllexport)
#  else
#    define WYCMDSVC_API __declspec(dllimport)
#  endif
#else
#  define WYCMDSVC_API __attribute__((visibility("default")))
#endif

namespace WYCmdSvr {

// Implemented by the storage service. Events may come on any thread, also from inside Send.
class IWYCmdServiceEvent {
public:
    virtual void OnData(std::int32_t taskId, std::int32_t part, std::int32_t partCount,
                        std::int32_t completes) = 0;
    virtual void OnDataError(std::int32_t taskId, std::int32_t errorCode,
                             std::int32_t reserved) = 0;

protected:
    ~IWYCmdServiceEvent() = default;
};

// One request. Lives until Stop then Release, also after its reply is complete.
class IWYCmdTask {
public:
    // Unique among tasks not yet released; never 0 or -1.
    virtual std::int32_t GetTaskId() = 0;
    virtual int SetMode(int mode) = 0;
    virtual int SetTargetName(const std::string& target) = 0;
    virtual int SetServiceName(const std::string& service) = 0;
    virtual int SetParameter(const std::string& parameter) = 0;
    // Copies the bytes; they need stay valid only during the call.
    virtual int SetRequestData(const unsigned char* bytes, std::uint32_t length) = 0;
    // Returns without waiting for the reply.
    virtual int Send() = 0;
    virtual int Stop() = 0;
    virtual int Release() = 0;
    // Hands over a block allocated with new[]; the caller frees it with delete[]. With flag 1
    // it is the part's own block, its bytes followed by a NUL, and a second call for that part
    // finds nothing; with any other flag each call gets a copy.
    virtual int GetReplyData(std::int32_t part, unsigned char** bytes, std::int32_t* length,
                             int flag) = 0;
    virtual int SetTimeout(int timeOut) = 0;
    virtual int SetUserId(const std::string& userId) = 0;

protected:
    ~IWYCmdTask() = default;
};

class IWYCmdService {
public:
    virtual int AddEventSink(IWYCmdServiceEvent* sink) = 0;
    virtual int RemoveEventSink(IWYCmdServiceEvent* sink) = 0;
    // A new task, or null.
    virtual IWYCmdTask* CreateTask() = 0;

protected:
    ~IWYCmdService() = default;
};

// The process-wide command service, or null. Never released by the caller.
WYCMDSVC_API IWYCmdService* wyCmdSvcGetService();

}  // namespace WYCmdSvr
