// The books of one stress round: what each request should answer, which were cancelled (marked
// once Cancel has returned), what each sink heard, and every broken contract.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "reVaduzor/IYmStorageDataCollection.h"
#include "reVaduzor/TaskId.h"

namespace librarytest {

// What a request must answer when it is answered.
struct Expectation {
    int type = 0;  // the action, 1 to 7
    // Get: the bytes stored.
    std::shared_ptr<const std::string> bytes;
    // List: the folder, the files that must be listed and the names that may be.
    std::string folder;
    std::set<std::string> mustList;
    std::shared_ptr<const std::set<std::string>> mayList;  // complete once the round ends
};

// What a sink was told, copied during OnResult.
struct Heard {
    int type = 0;
    std::vector<int> statuses;
    std::vector<std::pair<int, std::string>> entries;  // disk id, path of each item
    std::uint64_t dataHash = 0;                         // of the first item's data
    std::size_t dataSize = 0;
    bool duringFini = false;
};

Heard Summarize(reVaduzor::IYmStorageDataCollection* results);
std::uint64_t HashOf(const std::string& bytes);

// Broken contracts, by kind, with the first few examples of each.
class Findings {
public:
    void Add(const std::string& kind, const std::string& example);
    bool Empty() const;
    // One failure per kind; context names the seed and round.
    void Report(const std::string& context) const;
    void Clear();

private:
    struct Kind {
        long count = 0;
        std::vector<std::string> examples;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Kind> kinds_;
};

class Ledger {
public:
    // Once the request has returned its id.
    void Issued(reVaduzor::TaskId id, Expectation expectation);
    // Once Cancel(id) has returned.
    void Cancelled(reVaduzor::TaskId id);
    bool WasCancelled(reVaduzor::TaskId id) const;
    // An id issued in the round, chosen at random; 0 when there is none.
    reVaduzor::TaskId AnyIssued(std::mt19937& random) const;

    // Issued and never cancelled.
    std::vector<reVaduzor::TaskId> Kept() const;
    std::size_t IssuedCount() const;
    // Checks what a sink heard of id against what the request expects; where names them.
    void Check(reVaduzor::TaskId id, const Heard& heard, bool checkDuringFini,
               const std::string& where, Findings& findings) const;

private:
    struct Entry {
        bool issued = false;
        bool cancelled = false;
        Expectation expectation;
    };
    mutable std::mutex mutex_;
    std::unordered_map<reVaduzor::TaskId, Entry> entries_;
    std::vector<reVaduzor::TaskId> issued_;
};

}  // namespace librarytest
