/*
 * Turns index entries and work records into space-separated text and back, and builds the names of
 * the objects they refer to. Encode and Decode must change together, since stored values are read
 * back field by field in the order written.
 */
#include "Records.h"

#include <sstream>

namespace storagesvc::rados {

// A file of 10 bytes in stripes of 4 becomes "F <id> 10 <time> 4", with " M <since> <path>" added
// during a move. The id must hold no white space, or Decode would split it.
std::string Encode(const EntryRecord& record) {
    std::ostringstream out;
    if (record.folder) {
        out << "D " << record.time;
    } else {
        out << "F " << record.id << ' ' << record.size << ' ' << record.time << ' '
            << record.stripeBytes;
        if (!record.movingTo.empty()) out << " M " << record.movingSince << ' ' << record.movingTo;
    }
    return out.str();
}

bool Decode(const std::string& value, EntryRecord& record) {
    std::istringstream in(value);
    std::string kind;
    // Clears what an earlier record left behind; after a false return the fields may be partly
    // filled.
    record = EntryRecord{};
    if (!(in >> kind)) return false;
    if (kind == "D") {
        record.folder = true;
        return static_cast<bool>(in >> record.time);
    }
    if (kind != "F" || !(in >> record.id >> record.size >> record.time >> record.stripeBytes)) {
        return false;
    }
    std::string mark;
    if (in >> mark) {
        if (mark != "M" || !(in >> record.movingSince)) return false;
        in.get();  // the space before the path, which may hold spaces of its own
        std::getline(in, record.movingTo);
        if (record.movingTo.empty()) return false;
    }
    // Zero stripeBytes is accepted only for an empty file, since stripes() would otherwise report
    // no objects for one that has bytes.
    return record.stripeBytes != 0 || record.size == 0;
}

std::string EncodeWork(std::int64_t time, std::uint64_t stripes) {
    return std::to_string(time) + " " + std::to_string(stripes);
}

bool DecodeWork(const std::string& value, std::int64_t& time, std::uint64_t& stripes) {
    std::istringstream in(value);
    return static_cast<bool>(in >> time >> stripes);
}

std::string IndexObject(const std::string& folderPath) { return "i:" + folderPath; }

// RemoveStripes builds the same name itself, so the two must stay alike.
std::string StripeObject(const std::string& id, std::uint64_t n) {
    return "d:" + id + "." + std::to_string(n);
}

std::string FormatUtc(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    struct tm parts {};
    if (gmtime_r(&t, &parts) == nullptr) return {};
    char text[32];
    const std::size_t n = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(text, n);
}

}  // namespace storagesvc::rados
