#pragma once

#include <cstdint>
#include <string>

#include "reVaduzor/IYmStorageSink.h"
#include "reVaduzor/TaskId.h"

namespace reVaduzor {

// The process-wide storage service, from reVaduzorGetSvc. Call Initialize first, then Advise,
// then issue requests; end with Unadvise for each sink and reVaduzorSvcFini. All operations may
// be called from any thread once Initialize has returned.
//
// Every request returns at once: its TaskId, 0 when it was not sent, or -1 when an argument was
// refused. The answer reaches every advised sink later, carrying the same TaskId. Paths may use
// "/" or "\"; runs of separators collapse to one, and a path holding ":" or "%" is refused.
//
// A call made while reVaduzorSvcFini runs on another thread, also one that was waiting for a
// sink to return, returns and touches nothing freed: reVaduzorSvcFini waits for it before it
// destroys the service. Once the service is closing a request returns 0 and Advise false;
// Unadvise returns true and Cancel 1 or 0 as usual, and no sink is called any more either way.
// A call begun after reVaduzorSvcFini has returned uses a pointer that is no longer valid.
class IYmStorage {
public:
    // Keeps the three strings and fetches the command service. Always true. May be called
    // again while other threads issue requests: each request carries the strings of one call,
    // those of the last one to have returned before it was issued.
    virtual bool Initialize(const std::string& appId, const std::string& userId,
                            const std::string& region) = 0;
    // False for a null sink, and once reVaduzorSvcFini has begun. A sink is kept once however
    // often it is advised.
    virtual bool Advise(IYmStorageSink* sink) = 0;
    // Once it has returned, the sink is not called again. A sink that is not advised changes
    // nothing. May be called from inside OnResult.
    virtual bool Unadvise(IYmStorageSink* sink) = 0;

    // Stores dataLength bytes from data (which may be null only when dataLength is 0).
    virtual TaskId PutFile(int diskId, const std::string& pathName, const std::string& lastUpdate,
                           int option, const std::string& tags, int timeOut,
                           const unsigned char* data, std::uint32_t dataLength) = 0;
    // reserved is not read.
    virtual TaskId GetFile(int diskId, const std::string& pathName, int reserved, int timeOut) = 0;
    // Always uses the default time-out.
    virtual TaskId ListFolder(int diskId, const std::string& folderName) = 0;
    virtual TaskId FileAct04(int diskId, const std::string& pathName, int timeOut) = 0;
    virtual TaskId RenameFile(int diskId, const std::string& pathName, const std::string& newName,
                              int timeOut) = 0;
    virtual TaskId FolderAct06(int diskId, const std::string& folderName,
                               const std::string& subFolder, int timeOut) = 0;
    virtual TaskId FolderAct07(int diskId, const std::string& folderName,
                               const std::string& subFolder, int timeOut) = 0;

    // Stops the request; once it has returned no sink hears of it, also when called from inside
    // OnResult for that very id. 1 if it was still waiting for its reply; 0 once its answer was
    // delivered, as for an id never issued.
    virtual int Cancel(TaskId id) = 0;

protected:
    ~IYmStorage() = default;  // owned by the library; see reVaduzorSvcFini
};

}  // namespace reVaduzor
