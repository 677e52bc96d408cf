// What a folder's omap index holds, as text: one key per entry (the entry's name) and, under
// keys that no name can have (they start with a control character), the records of work in
// progress that a sweep finishes when its daemon died.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace storagesvc::rados {

// An entry: a folder, or a file whose bytes are the objects "d:<id>.<n>".
struct EntryRecord {
    bool folder = false;
    std::string id;              // a file's objects
    std::uint64_t size = 0;
    std::int64_t time = 0;       // LastUpdate, seconds since 1970 (UTC)
    std::uint64_t stripeBytes = 0;
    // Set while the file moves to another folder: when, and its path there.
    std::int64_t movingSince = 0;
    std::string movingTo;
    // Set on the entry a move made until its source entry is known gone: when, and the
    // source's path. Never together with a move's own mark.
    std::int64_t arrivingSince = 0;
    std::string arrivingFrom;

    std::uint64_t stripes() const {
        return stripeBytes == 0 ? 0 : (size + stripeBytes - 1) / stripeBytes;
    }
};

std::string Encode(const EntryRecord& record);
// False for a value that is no record: a field missing or out of its range (a sign on an
// unsigned number, a size whose count of stripes would wrap).
bool Decode(const std::string& value, EntryRecord& record);

// Keys of the work records: an upload under way (its objects may exist, no entry names them
// yet) and objects an entry named before it was replaced or removed (still to be removed).
inline const char kUploadKey[] = "\x02u.";
inline const char kRetiredKey[] = "\x02r.";
inline const char kWorkPrefix[] = "\x02";
// Names sort above this; work records below.
inline const char kBeforeNames[] = "\x1f";

// "<time> <stripes>": when the record was made, and how many objects (0: unknown, look
// until two in a row are missing).
std::string EncodeWork(std::int64_t time, std::uint64_t stripes);
bool DecodeWork(const std::string& value, std::int64_t& time, std::uint64_t& stripes);
// An upload's record may add "<until>": the last moment (seconds since 1970) its writer may
// still commit it; 0 when it has none (an upload with no deadline, or an older writer's).
std::string EncodeUpload(std::int64_t time, std::int64_t until);
bool DecodeUpload(const std::string& value, std::int64_t& time, std::uint64_t& stripes,
                  std::int64_t& until);

// The queue of retired versions, one object in the store's own namespace (the namespace
// prefix itself, which no application's namespace equals): keys "<due>.<id>", the moment the
// version's objects may go zero-padded so that keys sort by it, valued
// "<stripes>\n<namespace>\n<key prefix>\n<index object>", where its retired record is.
inline const char kRetiredQueue[] = "retired-queue";
std::string QueueKey(std::int64_t due, const std::string& id);
bool DecodeQueueKey(const std::string& key, std::int64_t& due, std::string& id);
struct Queued {
    std::uint64_t stripes = 0;
    std::string ns;
    std::string keys;
    std::string index;
};
std::string EncodeQueued(const Queued& queued);
bool DecodeQueued(const std::string& value, Queued& queued);

// The objects of a folder's index and of one stripe of a file.
std::string IndexObject(const std::string& folderPath);
std::string StripeObject(const std::string& id, std::uint64_t n);

// "YYYY-MM-DDTHH:MM:SSZ"; empty (unknown) outside the years 1970 to 9999.
std::string FormatUtc(std::int64_t seconds);

}  // namespace storagesvc::rados
