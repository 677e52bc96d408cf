/*
 * Reads users' key generations from one RADOS object into a table in memory and answers lookups
 * from that table. Open connects, reads the map once, and only then starts the thread that
 * replaces the table after each later read that succeeds. Current and that thread share table_
 * under mutex_, which is not held while the cluster is read. Bump opens a connection of its own
 * and leaves every table alone, so a running daemon learns of the new generation at its next
 * successful read.
 */
#include "RadosKeyGenerations.h"

#include <cerrno>
#include <chrono>
#include <vector>

#include "KeyGenerations.h"

namespace storaged {

namespace {

// The wait between two reads, so a bump can go unnoticed for this long plus the time the read
// takes.
constexpr auto kReadEvery = std::chrono::seconds(2);
constexpr std::uint64_t kPage = 1000;

// The whole map, or a negative errno; an absent object is an empty map.
int ReadAll(rados_ioctx_t pool, GenerationTable& table) {
    // Filled aside and moved into `table` only at the end, so a read that fails on a later page
    // leaves the caller's table as it was.
    GenerationTable read;
    std::string after;
    // One turn per page, each starting after the last key of the page before; 2500 entries take at
    // least three turns. The flag is cleared before each read, so the loop goes on only if the
    // cluster says that more is left.
    for (unsigned char more = 1; more != 0;) {
        rados_read_op_t op = rados_create_read_op();
        rados_omap_iter_t entries = nullptr;
        int listed = 0;
        more = 0;
        rados_read_op_omap_get_vals2(op, after.c_str(), "", kPage, &entries, &more, &listed);
        const int result = rados_read_op_operate(op, pool, RadosKeyGenerations::kObject, 0);
        rados_release_read_op(op);
        if (result < 0 || listed < 0) {
            // The iterator is made with the operation, whatever its outcome.
            if (entries != nullptr) {
                rados_omap_get_end(entries);
            }
            if (result == -ENOENT) {
                break;
            }
            return result < 0 ? result : listed;
        }
        char* key = nullptr;
        char* value = nullptr;
        std::size_t keyLength = 0;
        std::size_t valueLength = 0;
        // The end of the page is reported as success with a null key, so the return code alone
        // would not stop the loop.
        while (rados_omap_get_next2(entries, &key, &value, &keyLength, &valueLength) == 0 &&
               key != nullptr) {
            // Moved on before the entry is parsed: an entry that is skipped must still advance the
            // next page's start.
            after.assign(key, keyLength);
            GenerationTable line;
            // Value and key are joined into one line, "3 app/user" for a value of 3. An entry that
            // does not give exactly one generation is passed over and does not fail the read.
            if (ParseGenerations(std::string(value, valueLength) + " " + after, line) &&
                line.size() == 1) {
                read.insert(*line.begin());
            }
        }
        rados_omap_get_end(entries);
    }
    table = std::move(read);
    return 0;
}

RadosPlace PlaceOf(const DaemonOptions& options) {
    RadosPlace place;
    place.conf = options.cephConf;
    place.keyring = options.cephKeyring;
    place.user = options.cephUser;
    place.pool = options.pool;
    place.nameSpace = RadosKeyGenerations::kNameSpace;
    place.opTimeoutSeconds = options.cephTimeoutSeconds;
    return place;
}

}  // namespace

std::unique_ptr<RadosKeyGenerations> RadosKeyGenerations::Open(
    RadosPlace place, std::function<void(const std::string&)> log, std::string& error) {
    // Set here and in Bump whatever the caller passed, so that both use the same object.
    place.nameSpace = kNameSpace;
    rados_t cluster = nullptr;
    rados_ioctx_t pool = nullptr;
    if (!ConnectRados(place, cluster, pool, error)) {
        return nullptr;
    }
    GenerationTable table;
    const int result = ReadAll(pool, table);
    // No object owns the handles yet, so they are closed by hand; once the instance below exists,
    // its destructor does it.
    if (result < 0) {
        error = std::string("RADOS: can't read the key generations: ") + RadosWhy(result);
        rados_ioctx_destroy(pool);
        rados_shutdown(cluster);
        return nullptr;
    }
    std::unique_ptr<RadosKeyGenerations> generations(
        new RadosKeyGenerations(cluster, pool, std::move(log)));
    generations->table_ = std::move(table);
    // Started last: table_ is filled without the lock above, and the raw pointer stays good
    // because the destructor joins the thread.
    generations->reader_ = std::thread([raw = generations.get()] { raw->ReadEveryFewSeconds(); });
    return generations;
}

RadosKeyGenerations::RadosKeyGenerations(rados_t cluster, rados_ioctx_t pool,
                                         std::function<void(const std::string&)> log)
    : cluster_(cluster), pool_(pool), log_(std::move(log)) {}

// stopping_ is set under the mutex so that the reader can't miss the wake-up between its check and
// its wait. The join waits for a read under way, which still uses pool_, so the handles are closed
// after it.
RadosKeyGenerations::~RadosKeyGenerations() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (reader_.joinable()) {
        reader_.join();
    }
    rados_ioctx_destroy(pool_);
    rados_shutdown(cluster_);
}

// A user without an entry is at generation 0, which is why the first bump gives 1.
std::uint64_t RadosKeyGenerations::Current(const std::string& appId, const std::string& userId) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = table_.find(GenerationKey(appId, userId));
    return found == table_.end() ? 0 : found->second;
}

void RadosKeyGenerations::ReadEveryFewSeconds() {
    std::unique_lock<std::mutex> lock(mutex_);
    // wait_for returns false when the time runs out, which means read again, and true only when
    // stopping.
    while (!wake_.wait_for(lock, kReadEvery, [this] { return stopping_; })) {
        lock.unlock();
        GenerationTable table;
        const int result = ReadAll(pool_, table);
        lock.lock();
        if (result < 0) {
            // Called with mutex_ held, so the log function must not call Current.
            log_("RADOS: can't read the key generations (" + RadosWhy(result) +
                 "); the ones read before stay");
        } else {
            table_ = std::move(table);
        }
    }
}

bool RadosKeyGenerations::Bump(RadosPlace place, const std::string& appId,
                               const std::string& userId, std::uint64_t& generation,
                               std::string& error) {
    place.nameSpace = kNameSpace;
    rados_t cluster = nullptr;
    rados_ioctx_t pool = nullptr;
    if (!ConnectRados(place, cluster, pool, error)) {
        return false;
    }
    const std::string key = GenerationKey(appId, userId);
    // Starts as a lost comparison so that the loop is entered; if all 20 attempts lose, this same
    // code becomes the error.
    int result = -ECANCELED;
    // Another bump between the read and the write makes the comparison fail: read again.
    for (int attempt = 0; attempt < 20 && result == -ECANCELED; ++attempt) {
        GenerationTable table;
        result = ReadAll(pool, table);
        if (result < 0) {
            break;
        }
        const auto found = table.find(key);
        const std::string was = found == table.end() ? "" : std::to_string(found->second);
        // With 4 stored, the write compares against "4" and sets "5". If another bump stored 5
        // first, the next turn reads 5 and sets "6". The caller's `generation` changes before the
        // write is known to succeed, so it counts only when true is returned.
        generation = (found == table.end() ? 0 : found->second) + 1;
        const std::string next = std::to_string(generation);
        const char* keys[] = {key.c_str()};
        const char* values[] = {next.c_str()};
        const std::size_t lengths[] = {next.size()};
        int compared = 0;
        rados_write_op_t op = rados_create_write_op();
        // Create, compare and set travel in one operation, which applies whole or not at all; the
        // first bump in a pool thus makes the object too.
        rados_write_op_create(op, LIBRADOS_CREATE_IDEMPOTENT, nullptr);
        // An absent key compares equal to an empty value.
        rados_write_op_omap_cmp(op, key.c_str(), LIBRADOS_CMPXATTR_OP_EQ, was.c_str(), was.size(),
                                &compared);
        rados_write_op_omap_set(op, keys, values, lengths, 1);
        result = rados_write_op_operate2(op, pool, kObject, nullptr, 0);
        rados_release_write_op(op);
    }
    rados_ioctx_destroy(pool);
    rados_shutdown(cluster);
    if (result < 0) {
        error = "RADOS: can't bump the key generation of " + key + ": " + RadosWhy(result);
        return false;
    }
    return true;
}

std::unique_ptr<netproto::KeyGenerations> OpenRadosKeyGenerations(
    const DaemonOptions& options, std::function<void(const std::string&)> log, std::string& error) {
    return RadosKeyGenerations::Open(PlaceOf(options), std::move(log), error);
}

bool BumpRadosKeyGeneration(const DaemonOptions& options, const std::string& appId,
                            const std::string& userId, std::uint64_t& generation,
                            std::string& error) {
    return RadosKeyGenerations::Bump(PlaceOf(options), appId, userId, generation, error);
}

}  // namespace storaged
