/*
 * Records what the answer to each request of a stress run must contain and compares it with what a
 * sink heard. Summarize reduces a result collection to type, statuses, paths, and the size and
 * hash of its data, so contents need not be kept. Ledger::Check looks up the expectation stored by
 * Issued and hands each mismatch to Findings, which groups them by kind until Report turns them
 * into test failures. Ledger and Findings each have their own mutex; where both are held, the
 * ledger's is taken first.
 */
#include "StressLedger.h"

#include <gtest/gtest.h>

#include <sstream>

#include "reVaduzor/IYmStorageData.h"

namespace librarytest {

namespace {

constexpr std::size_t kExamplesPerKind = 4;

// With length 0 the pointer is never read, so null is allowed then, and the result is the starting
// value.
std::uint64_t HashOf(const unsigned char* bytes, std::size_t length) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (std::size_t i = 0; i < length; ++i) {
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    }
    return hash;
}

}  // namespace

// Goes through the same byte hash as Summarize, so the hash of a stored file can be compared with
// that of a fetched one.
std::uint64_t HashOf(const std::string& bytes) {
    return HashOf(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

Heard Summarize(reVaduzor::IYmStorageDataCollection* results) {
    Heard heard;
    heard.type = results->GetType();
    for (int i = 0; i < results->GetCount(); ++i) {
        const reVaduzor::IYmStorageData* item = results->GetItem(i);
        // A missing item becomes status -1, which Check reports as a failure. It adds no entry, so
        // three items with the second missing give three statuses but two entries.
        if (!item) {
            heard.statuses.push_back(-1);
            continue;
        }
        heard.statuses.push_back(item->GetStatus());
        heard.entries.emplace_back(item->GetDiskID(), item->GetPathName());
        // Only the first item's data is hashed, as Check compares contents for a fetch alone. Null
        // data counts as size 0, whatever length was reported.
        if (i == 0) {
            int length = 0;
            const unsigned char* bytes = item->GetData(&length);
            heard.dataSize = bytes ? static_cast<std::size_t>(length) : 0;
            heard.dataHash = HashOf(bytes, heard.dataSize);
        }
    }
    // With no items the loop hashed nothing, so the hash is set to that of empty contents. Check
    // still reports such a result, by its lack of statuses.
    if (heard.statuses.empty()) {
        heard.dataHash = HashOf(nullptr, 0);
    }
    return heard;
}

void Findings::Add(const std::string& kind, const std::string& example) {
    std::lock_guard<std::mutex> hold(mutex_);
    Kind& entry = kinds_[kind];
    // Each occurrence is counted but only the first four keep their text: ten of one kind give a
    // count of 10 and four examples.
    if (++entry.count <= static_cast<long>(kExamplesPerKind)) {
        entry.examples.push_back(example);
    }
}

bool Findings::Empty() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return kinds_.empty();
}

// Adds one test failure for each kind, not for each occurrence. The findings stay until Clear, so
// a second call would report them again.
void Findings::Report(const std::string& context) const {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const auto& [kind, entry] : kinds_) {
        std::ostringstream text;
        text << context << ": " << kind << ", " << entry.count << " time(s); for example:";
        for (const std::string& example : entry.examples) {
            text << "\n    " << example;
        }
        ADD_FAILURE() << text.str();
    }
}

void Findings::Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    kinds_.clear();
}

// The entry may already exist if Cancelled came first; its cancelled mark is then left alone. The
// separate list keeps the order of issue and lets AnyIssued pick by index.
void Ledger::Issued(reVaduzor::TaskId id, Expectation expectation) {
    std::lock_guard<std::mutex> hold(mutex_);
    Entry& entry = entries_[id];
    entry.issued = true;
    entry.expectation = std::move(expectation);
    issued_.push_back(id);
}

void Ledger::Cancelled(reVaduzor::TaskId id) {
    std::lock_guard<std::mutex> hold(mutex_);
    // Creates an entry if the id is not known yet, but does not mark it as issued, so Check does
    // not take it for a request of the round.
    entries_[id].cancelled = true;
}

bool Ledger::WasCancelled(reVaduzor::TaskId id) const {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto found = entries_.find(id);
    return found != entries_.end() && found->second.cancelled;
}

// Returns 0 when nothing has been issued. The id may belong to a request that was already answered
// or cancelled.
reVaduzor::TaskId Ledger::AnyIssued(std::mt19937& random) const {
    std::lock_guard<std::mutex> hold(mutex_);
    return issued_.empty() ? 0 : issued_[random() % issued_.size()];
}

std::vector<reVaduzor::TaskId> Ledger::Kept() const {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<reVaduzor::TaskId> kept;
    for (reVaduzor::TaskId id : issued_) {
        // The lookup can't throw, because Issued adds to the map and the list under one lock.
        if (!entries_.at(id).cancelled) {
            kept.push_back(id);
        }
    }
    return kept;
}

std::size_t Ledger::IssuedCount() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return issued_.size();
}

// Tests id, type, statuses and then contents; the first three stop at the first mismatch. An
// expectation of type 2 must carry its bytes, since they are read without a null test.
void Ledger::Check(reVaduzor::TaskId id, const Heard& heard, bool checkDuringFini,
                   const std::string& where, Findings& findings) const {
    Expectation expected;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto found = entries_.find(id);
        if (found == entries_.end() || !found->second.issued) {
            findings.Add("a sink heard an id that no request of the round returned",
                         where);
            return;
        }
        // Copied out so that the comparison, which may hash a whole file, runs without holding up
        // other threads at the lock.
        expected = found->second.expectation;
    }
    std::ostringstream what;
    what << where << " (action " << expected.type << (heard.duringFini ? ", during Fini" : "")
         << (heard.entries.empty() ? std::string() : ", " + heard.entries.front().second)
         << "): ";
    if (heard.type != expected.type) {
        findings.Add("a result of the wrong action",
                     what.str() + "type " + std::to_string(heard.type));
        return;
    }
    // Without checkDuringFini, a result heard during Fini only needs a known id and the right
    // type.
    if (heard.duringFini && !checkDuringFini) {
        return;
    }
    const std::string kind = heard.duringFini ? "an incomplete or wrong result while Fini ran"
                                              : "an incomplete or wrong result";
    if (heard.statuses.empty()) {
        findings.Add(kind, what.str() + "no item");
        return;
    }
    for (int status : heard.statuses) {
        if (status != 0) {
            findings.Add(kind, what.str() + "status " + std::to_string(status));
            return;
        }
    }
    if (expected.type == 2) {
        // The sizes are compared first, so the expected bytes are hashed only when the sizes
        // agree.
        if (heard.dataSize != expected.bytes->size() || heard.dataHash != HashOf(*expected.bytes)) {
            findings.Add(kind, what.str() + std::to_string(heard.dataSize) +
                                   " bytes for a file of " +
                                   std::to_string(expected.bytes->size()));
        }
    } else if (expected.type == 1) {
        // The listing is checked both ways. With mustList /a and mayList /a and /b, a listing of
        // /a passes with or without /b; /b alone is reported for lacking /a, and an extra /c as
        // never stored.
        std::set<std::string> files;
        for (const auto& [disk, path] : heard.entries) {
            if (disk == 0 || path == expected.folder) {
                continue;  // a sub-folder, or the folder itself when it is empty
            }
            files.insert(path);
            if (!expected.mayList || !expected.mayList->count(path)) {
                findings.Add(kind, what.str() + "lists " + path + ", never stored");
            }
        }
        for (const std::string& path : expected.mustList) {
            if (!files.count(path)) {
                findings.Add(kind, what.str() + "does not list " + path + " among " +
                                       std::to_string(files.size()) + " files");
            }
        }
    } else if (heard.statuses.size() != 1) {
        // The remaining actions answer with exactly one item; an empty result was already reported
        // above.
        findings.Add(kind, what.str() + std::to_string(heard.statuses.size()) + " items");
    }
}

}  // namespace librarytest
