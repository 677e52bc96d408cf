/*
 * Turns the index's and queue's records into text and back. Encoders join fields with a space or a
 * line break and check nothing; decoders are strict, so that damaged text is refused instead of
 * acted on. Space-separated values are read through one cursor, Fields, whose calls must follow
 * the order the encoder wrote in. A decoder that returns false may already have changed its
 * outputs, so they count only after true.
 */
#include "Records.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <sstream>

#include "UtcTime.h"

namespace storagesvc::rados {

std::string Encode(const EntryRecord& record) {
    std::ostringstream out;
    if (record.folder) {
        out << "D " << record.time;
    } else {
        out << "F " << record.id << ' ' << record.size << ' ' << record.time << ' '
            << record.stripeBytes;
        // The path comes last because it may hold spaces: "F ab 10 1700 4 M 1800 /my docs" is read
        // back by taking all that follows the time. Should both marks be set, only the move is
        // written.
        if (!record.movingTo.empty()) {
            out << " M " << record.movingSince << ' ' << record.movingTo;
        } else if (!record.arrivingFrom.empty()) {
            out << " A " << record.arrivingSince << ' ' << record.arrivingFrom;
        }
    }
    return out.str();
}

namespace {

// The record's fields, one space apart, as written: each number all digits (a '-' first for
// the signed ones) and within its type, so that a damaged value is no record rather than some
// other number.
class Fields {
public:
    explicit Fields(const std::string& value) : value_(value) {}
    // Steps past the space too, so at_ ends at size + 1 after the last field. In "D 5 " it stops
    // at 4, the size, which is not yet the end: a trailing space makes the record invalid.
    bool Word(std::string& word) {
        if (at_ > value_.size()) return false;
        const std::size_t end = std::min(value_.find(' ', at_), value_.size());
        word = value_.substr(at_, end - at_);
        at_ = end + 1;
        return !word.empty();
    }
    // Parsing must use up the whole word: "12x" stops early and is refused, as is a number too
    // large for its type.
    template <class Number>
    bool Read(Number& number) {
        std::string word;
        if (!Word(word) || (word[0] == '+')) return false;
        const char* end = word.data() + word.size();
        const auto [stop, error] = std::from_chars(word.data(), end, number);
        return error == std::errc() && stop == end;
    }
    // Whatever follows, spaces and all; empty at the end.
    std::string Rest() {
        std::string rest = at_ < value_.size() ? value_.substr(at_) : std::string();
        at_ = value_.size() + 1;
        return rest;
    }
    bool AtEnd() const { return at_ > value_.size(); }

private:
    const std::string& value_;
    std::size_t at_ = 0;
};

}  // namespace

bool Decode(const std::string& value, EntryRecord& record) {
    Fields in(value);
    std::string kind;
    record = EntryRecord{};
    if (!in.Word(kind)) return false;
    if (kind == "D") {
        record.folder = true;
        return in.Read(record.time) && in.AtEnd();
    }
    if (kind != "F" || !in.Word(record.id) || !in.Read(record.size) || !in.Read(record.time) ||
        !in.Read(record.stripeBytes)) {
        return false;
    }
    if (!in.AtEnd()) {
        std::string mark;
        if (!in.Word(mark)) return false;
        if (mark == "M") {
            if (!in.Read(record.movingSince)) return false;
            record.movingTo = in.Rest();
            if (record.movingTo.empty()) return false;
        } else if (mark == "A") {
            if (!in.Read(record.arrivingSince)) return false;
            record.arrivingFrom = in.Rest();
            if (record.arrivingFrom.empty()) return false;
        } else {
            return false;
        }
    }
    // With no stripe size there are no stripes to hold bytes, so only an empty file may have it.
    if (record.stripeBytes == 0) return record.size == 0;
    // Its count of stripes must not wrap.
    return record.size <= std::numeric_limits<std::uint64_t>::max() - (record.stripeBytes - 1);
}

std::string EncodeWork(std::int64_t time, std::uint64_t stripes) {
    return std::to_string(time) + " " + std::to_string(stripes);
}

// Doesn't ask for the end of the value, so an upload's record with a deadline reads here as well:
// "100 0 160" gives time 100 and 0 stripes.
bool DecodeWork(const std::string& value, std::int64_t& time, std::uint64_t& stripes) {
    Fields in(value);
    return in.Read(time) && in.Read(stripes);
}

std::string EncodeUpload(std::int64_t time, std::int64_t until) {
    return until == 0 ? EncodeWork(time, 0) : EncodeWork(time, 0) + " " + std::to_string(until);
}

bool DecodeUpload(const std::string& value, std::int64_t& time, std::uint64_t& stripes,
                  std::int64_t& until) {
    Fields in(value);
    until = 0;
    // A deadline written out must be above 0, since 0 is how the caller learns there is none.
    return in.Read(time) && in.Read(stripes) && (in.AtEnd() || (in.Read(until) && until > 0));
}

// Twenty digits hold any std::int64_t, whose largest has 19. A due of 1700 becomes sixteen zeros
// and "1700", so text order is time order; a negative due would break that and counts as 0.
std::string QueueKey(std::int64_t due, const std::string& id) {
    std::string digits = std::to_string(std::max<std::int64_t>(due, 0));
    return std::string(20 - std::min<std::size_t>(digits.size(), 20), '0') + digits + "." + id;
}

bool DecodeQueueKey(const std::string& key, std::int64_t& due, std::string& id) {
    const std::size_t dot = key.find('.');
    // The dot must follow exactly 20 digits, and a key of 21 characters has no id after it.
    if (dot != 20 || key.size() == 21) return false;
    const auto [stop, error] = std::from_chars(key.data(), key.data() + dot, due);
    id = key.substr(dot + 1);
    return error == std::errc() && stop == key.data() + dot && due >= 0;
}

std::string EncodeQueued(const Queued& queued) {
    return std::to_string(queued.stripes) + "\n" + queued.ns + "\n" + queued.keys + "\n" + queued.index;
}

bool DecodeQueued(const std::string& value, Queued& queued) {
    std::size_t at = 0;
    std::string fields[4];
    for (int i = 0; i < 4; ++i) {
        const std::size_t end = i == 3 ? value.size() : value.find('\n', at);
        if (end == std::string::npos) return false;
        fields[i] = value.substr(at, end - at);
        at = end + 1;
    }
    // The last field takes all that is left, so a line break inside a namespace or prefix shifts
    // the fields and shows up here as one too many.
    if (fields[3].find('\n') != std::string::npos || fields[3].compare(0, 2, "i:") != 0) return false;
    const char* end = fields[0].data() + fields[0].size();
    const auto [stop, error] = std::from_chars(fields[0].data(), end, queued.stripes);
    if (fields[0].empty() || error != std::errc() || stop != end) return false;
    queued.ns = fields[1];
    queued.keys = fields[2];
    queued.index = fields[3];
    return true;
}

std::string IndexObject(const std::string& folderPath) { return "i:" + folderPath; }

std::string StripeObject(const std::string& id, std::uint64_t n) {
    return "d:" + id + "." + std::to_string(n);
}

// The qualifier matters: without it the name would find this function again and recurse without
// end.
std::string FormatUtc(std::int64_t seconds) { return storagesvc::FormatUtc(seconds); }

}  // namespace storagesvc::rados
