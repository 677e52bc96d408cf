// Fuzz target for the reply path: arbitrary sequences of reply parts and errors, delivered
// through the command-service events into a request of any type, with a sink that reads every
// field and byte of what it is handed.
//
// Input: one byte choosing the request type (1 to 7), then records of
//   kind (1 byte: even = OnData, odd = OnDataError), part number (1, signed), part count (1),
//   flag (1), length (2, little-endian), that many bytes.
// A part number byte of 0x7F stands for the part count, so complete replies are easy to reach.
#include <cstddef>
#include <cstdint>
#include <string>

#include "PartFeeder.h"
#include "service/CreVaduzorSvc.h"

namespace {

// Reads everything, so that the sanitizers see any byte out of place.
class ReadingSink final : public reVaduzor::IYmStorageSink {
public:
    int OnResult(reVaduzor::TaskId, reVaduzor::IYmStorageDataCollection* results) override {
        unsigned sum = static_cast<unsigned>(results->GetType());
        for (int i = -1; i <= results->GetCount(); ++i) {
            const reVaduzor::IYmStorageData* item = results->GetItem(i);
            if (!item) {
                continue;
            }
            sum += static_cast<unsigned>(item->GetStatus() + item->GetDiskID());
            sum += static_cast<unsigned>(item->GetPathName().size() +
                                         item->GetLastUpdate().size() +
                                         item->GetDataType().size());
            int length = 0;
            const unsigned char* data = item->GetData(&length);
            // Only the counted bytes: a payload that came whole is the command service's own
            // block, and this one puts no NUL behind it.
            for (int b = 0; data && b < length; ++b) {
                sum += data[b];
            }
        }
        checksum += sum;
        return 0;
    }

    unsigned checksum = 0;
};

reVaduzor::TaskId Send(reVaduzor::CreVaduzorSvc& svc, int type) {
    switch (type) {
    case 1: return svc.ListFolder(1, "/");
    case 2: return svc.GetFile(1, "/f", 0, 0);
    case 3: return svc.PutFile(1, "/f", "", 0, "", 0, nullptr, 0);
    case 4: return svc.FileAct04(1, "/f", 0);
    case 5: return svc.RenameFile(1, "/f", "/g", 0);
    case 6: return svc.FolderAct06(1, "/d", "s", 0);
    default: return svc.FolderAct07(1, "/d", "s", 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    testsupport::PartFeeder commands;
    {
        reVaduzor::CreVaduzorSvc svc;
        ReadingSink sink;
        svc.Initialize("app", "u", "CN");
        svc.Advise(&sink);
        const reVaduzor::TaskId id = Send(svc, data[0] % 7 + 1);
        std::size_t at = 1;
        while (at + 6 <= size) {
            const std::uint8_t kind = data[at];
            const auto count = static_cast<std::int8_t>(data[at + 2]);
            const auto number = data[at + 1] == 0x7F ? count : static_cast<std::int8_t>(data[at + 1]);
            const std::int32_t flag = data[at + 3];
            const std::size_t length = data[at + 4] | std::size_t{data[at + 5]} << 8;
            at += 6;
            const std::size_t available = length < size - at ? length : size - at;
            if (kind % 2 == 0) {
                commands.task.part.assign(reinterpret_cast<const char*>(data + at), available);
                svc.OnData(id, number, count, flag);
            } else {
                svc.OnDataError(id, number, 0);
            }
            at += available;
        }
        svc.Unadvise(&sink);
        svc.CancelAll();
    }
    return 0;
}
