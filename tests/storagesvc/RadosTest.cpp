// The RADOS backend's own guarantees, beyond the table every backend passes: bounded objects
// for a large file, what a dead daemon leaves swept, two services on one pool, a cluster that
// can't be reached, and an OSD that stops answering half-way through a store.
#include <rados/librados.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "StoreFixture.h"
#include "rados/RadosIo.h"
#include "rados/Records.h"
#include "storagesvc/RadosBackend.h"

namespace storagetest {
namespace {

using storagesvc::Status;
namespace rados = storagesvc::rados;

constexpr std::size_t kMiB = 1024 * 1024;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// Byte i of a generated file: known everywhere without holding the file.
unsigned char ByteAt(std::uint64_t i) {
    std::uint64_t x = (i / 8 + 1) * 0x9E3779B97F4A7C15ull;
    x ^= x >> 31;
    return static_cast<unsigned char>(x >> (8 * (i % 8)));
}

// A framed store request whose file is generated as it is read; calls stall() once, after
// stallAfter bytes of the file went out.
class GeneratedPut final : public storagesvc::RequestSource {
public:
    GeneratedPut(const std::string& path, std::uint64_t size) : size_(size) {
        head_ = Frame(Document("03", Element("DiskID", "1") + Element("PathName", path)));
    }
    std::uint64_t length() const override { return head_.size() + size_; }
    bool Read(unsigned char* buffer, std::size_t length) override {
        for (std::size_t i = 0; i < length; ++i, ++at_) {
            if (at_ < head_.size()) {
                buffer[i] = static_cast<unsigned char>(head_[at_]);
            } else {
                const std::uint64_t offset = at_ - head_.size();
                if (stall && offset == stallAfter) {
                    stall();
                    stall = nullptr;
                }
                buffer[i] = ByteAt(offset);
            }
        }
        return true;
    }
    bool Vouch() override { return true; }

    std::function<void()> stall;
    std::uint64_t stallAfter = 0;

private:
    std::string head_;
    const std::uint64_t size_;
    std::uint64_t at_ = 0;
};

// Checks a fetched generated file as it arrives, keeping only the reply's document.
class CheckingSink final : public storagesvc::ReplySink {
public:
    bool Write(const unsigned char* bytes, std::size_t length) override {
        for (std::size_t i = 0; i < length; ++i) {
            if (head_.size() < 4 || head_.size() < 4 + DocumentLength()) {
                head_ += static_cast<char>(bytes[i]);
            } else {
                if (bytes[i] != ByteAt(received)) ++wrong;
                ++received;
            }
        }
        return true;
    }
    std::string document() const { return head_.size() < 4 ? "" : head_.substr(4); }
    std::uint64_t received = 0;
    std::uint64_t wrong = 0;

private:
    std::size_t DocumentLength() const {
        std::uint32_t n = 0;
        for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(head_[static_cast<std::size_t>(i)]);
        return n;
    }
    std::string head_;
};

// A CheckingSink that calls midway() once, after `after` bytes of the file arrived.
class PausingSink final : public storagesvc::ReplySink {
public:
    bool Write(const unsigned char* bytes, std::size_t length) override {
        if (midway && checking.received >= after) {
            midway();
            midway = nullptr;
        }
        return checking.Write(bytes, length);
    }
    CheckingSink checking;
    std::function<void()> midway;
    std::uint64_t after = 0;
};

std::string StatusOf(const std::string& document) {
    std::smatch match;
    return std::regex_search(document, match, std::regex("<Status>([0-9]+)</Status>")) ? match[1].str()
                                                                                      : "<absent>";
}

// Looks at the objects of the test's namespaces directly.
class Inspector {
public:
    Inspector() {
        if (rados_create2(&cluster_, "ceph", Environment("REVADUZOR_CEPH_USER").c_str(), 0) < 0) return;
        rados_conf_read_file(cluster_, Environment("REVADUZOR_CEPH_CONF").c_str());
        rados_conf_set(cluster_, "keyring", Environment("REVADUZOR_CEPH_KEYRING").c_str());
        rados_conf_set(cluster_, "client_mount_timeout", "20");
        connected_ = rados_connect(cluster_) == 0 &&
                     rados_ioctx_create(cluster_, Environment("REVADUZOR_CEPH_POOL").c_str(), &io_) == 0;
    }
    ~Inspector() {
        if (io_ != nullptr) rados_ioctx_destroy(io_);
        if (cluster_ != nullptr) rados_shutdown(cluster_);
    }
    bool connected() const { return connected_; }

    // The objects of one disk (a namespace, and a prefix of names in it), with their sizes,
    // by their names after the prefix.
    std::map<std::string, std::uint64_t> Objects(const std::string& ns, const std::string& keys) {
        std::map<std::string, std::uint64_t> found;
        rados_ioctx_set_namespace(io_, ns.c_str());
        rados_list_ctx_t list = nullptr;
        if (rados_nobjects_list_open(io_, &list) < 0) return found;
        const char* entry = nullptr;
        while (rados_nobjects_list_next(list, &entry, nullptr, nullptr) == 0) {
            const std::string name = entry;
            if (name.compare(0, keys.size(), keys) == 0) found[name.substr(keys.size())] = 0;
        }
        rados_nobjects_list_close(list);
        for (auto& [name, size] : found) {
            time_t modified = 0;
            rados_stat(io_, (keys + name).c_str(), &size, &modified);
        }
        return found;
    }
    std::size_t DataObjects(const std::string& ns, const std::string& keys) {
        std::size_t n = 0;
        for (const auto& object : Objects(ns, keys)) n += object.first.compare(0, 2, "d:") == 0;
        return n;
    }
    void WriteObject(const std::string& ns, const std::string& name, const std::string& bytes) {
        rados_ioctx_set_namespace(io_, ns.c_str());
        ASSERT_EQ(rados_write_full(io_, name.c_str(), bytes.data(), bytes.size()), 0);
    }
    void RemoveObject(const std::string& ns, const std::string& name) {
        rados_ioctx_set_namespace(io_, ns.c_str());
        ASSERT_EQ(rados_remove(io_, name.c_str()), 0);
    }
    void SetKey(const std::string& ns, const std::string& object, const std::string& key,
                const std::string& value) {
        rados_ioctx_set_namespace(io_, ns.c_str());
        rados_write_op_t op = rados_create_write_op();
        const char* keys[] = {key.data()};
        const char* values[] = {value.data()};
        const std::size_t keyLengths[] = {key.size()};
        const std::size_t valueLengths[] = {value.size()};
        rados_write_op_omap_set2(op, keys, values, keyLengths, valueLengths, 1);
        ASSERT_EQ(rados_write_op_operate(op, io_, object.c_str(), nullptr, 0), 0);
        rados_release_write_op(op);
    }

    // Holds the store's sweep lease as another daemon would, for `seconds`.
    int LockSweep(const std::string& ns, long seconds) {
        rados_ioctx_set_namespace(io_, ns.c_str());
        timeval duration{};
        duration.tv_sec = seconds;
        return rados_lock_exclusive(io_, "sweep-lease", "sweep", "inspector", "", &duration, 0);
    }
    int UnlockSweep(const std::string& ns) {
        rados_ioctx_set_namespace(io_, ns.c_str());
        return rados_unlock(io_, "sweep-lease", "sweep", "inspector");
    }

    bool GetKey(const std::string& ns, const std::string& object, const std::string& key,
                std::map<std::string, std::string>& values) {
        rados_ioctx_set_namespace(io_, ns.c_str());
        rados_read_op_t op = rados_create_read_op();
        rados_omap_iter_t iter = nullptr;
        int rval = 0;
        const char* keys[] = {key.data()};
        const std::size_t lengths[] = {key.size()};
        rados_read_op_omap_get_vals_by_keys2(op, keys, 1, lengths, &iter, &rval);
        const int rc = rados_read_op_operate(op, io_, object.c_str(), 0);
        rados_release_read_op(op);
        if (rc == 0 && rval == 0) {
            char* k = nullptr;
            char* v = nullptr;
            std::size_t kl = 0;
            std::size_t vl = 0;
            while (rados_omap_get_next2(iter, &k, &v, &kl, &vl) == 0 && k != nullptr) {
                values[std::string(k, kl)] = std::string(v, vl);
            }
        }
        if (iter != nullptr) rados_omap_get_end(iter);
        return rc == 0 && rval == 0 && values.count(key) == 1;
    }

private:
    rados_t cluster_ = nullptr;
    rados_ioctx_t io_ = nullptr;
    bool connected_ = false;
};

class RadosStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (Environment("REVADUZOR_CEPH_CONF").empty()) GTEST_SKIP() << "no test cluster named";
        std::random_device seed;
        prefix_ = "rados-test-" + std::to_string(seed()) + "-" + std::to_string(seed()) + "/";
        ns_ = prefix_ + "app";
        keys_ = "u1/1/";
        ASSERT_TRUE(inspector_.connected());
        settings_.confFile = Environment("REVADUZOR_CEPH_CONF");
        settings_.keyring = Environment("REVADUZOR_CEPH_KEYRING");
        settings_.user = Environment("REVADUZOR_CEPH_USER");
        settings_.pool = Environment("REVADUZOR_CEPH_POOL");
        settings_.namespacePrefix = prefix_;
        // The cases count objects right after a change; the grace has a case of its own.
        settings_.retireGrace = std::chrono::seconds(0);
        settings_.log = [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(logMutex_);
            log_.push_back(line);
        };
    }

    std::unique_ptr<storagesvc::StorageService> Service(std::shared_ptr<storagesvc::Backend>* keep = nullptr) {
        std::string error;
        std::shared_ptr<storagesvc::Backend> backend = storagesvc::MakeRadosBackend(settings_, error);
        EXPECT_TRUE(backend) << error;
        if (!backend) return nullptr;
        if (keep != nullptr) *keep = backend;
        storagesvc::Settings settings;
        settings.backend = backend;
        return std::make_unique<storagesvc::StorageService>(settings);
    }

    static Reply Send(storagesvc::StorageService& service, const std::string& framed) {
        Sink sink;
        service.Handle("u1", reinterpret_cast<const unsigned char*>(framed.data()), framed.size(), sink);
        return Split(sink);
    }
    static Reply Put(storagesvc::StorageService& service, const std::string& path,
                     const std::string& content, int option = 0) {
        return Send(service, Frame(Document("03", Element("DiskID", "1") +
                                                      Element("Option", std::to_string(option)) +
                                                      Element("PathName", path)),
                                   content));
    }
    static Reply Get(storagesvc::StorageService& service, const std::string& path) {
        return Send(service, Frame(Document("02", Element("DiskID", "1") + Element("PathName", path))));
    }
    static Reply List(storagesvc::StorageService& service, const std::string& folder) {
        return Send(service,
                    Frame(Document("01", Element("DiskID", "1") + Element("FolderName", folder))));
    }

    bool Logged(const std::string& words) {
        std::lock_guard<std::mutex> lock(logMutex_);
        for (const std::string& line : log_) {
            if (line.find(words) != std::string::npos) return true;
        }
        return false;
    }

    Inspector inspector_;
    std::string prefix_;
    std::string ns_;    // app's
    std::string keys_;  // u1's disk 1's, in it
    storagesvc::RadosSettings settings_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

// Larger than the largest object the cluster takes: stored in stripes as it arrives, fetched
// whole, and its objects go at once when it is replaced.
TEST_F(RadosStoreTest, AFileAboveTheObjectLimitIsStoredInBoundedObjects) {
    constexpr std::uint64_t kSize = 256 * kMiB + 12345;
    auto service = Service();
    ASSERT_TRUE(service);
    GeneratedPut put("/big.bin", kSize);
    CheckingSink stored;
    ASSERT_TRUE(service->Handle("app", "u1", put, stored));
    ASSERT_EQ(StatusOf(stored.document()), "0") << stored.document();

    const auto objects = inspector_.Objects(ns_, keys_);
    std::size_t stripes = 0;
    for (const auto& [name, size] : objects) {
        if (name.compare(0, 2, "d:") != 0) continue;
        ++stripes;
        EXPECT_LE(size, settings_.stripeBytes) << name;
    }
    EXPECT_EQ(stripes, (kSize + settings_.stripeBytes - 1) / settings_.stripeBytes);

    CheckingSink fetched;
    const std::string get = Frame(Document("02", Element("DiskID", "1") + Element("PathName", "/big.bin")));
    service->Handle("u1", reinterpret_cast<const unsigned char*>(get.data()), get.size(), fetched);
    EXPECT_EQ(StatusOf(fetched.document()), "0");
    EXPECT_EQ(fetched.received, kSize);
    EXPECT_EQ(fetched.wrong, 0u);

    ASSERT_EQ(Put(*service, "/big.bin", "small").status(), 0);
    EXPECT_EQ(inspector_.DataObjects(ns_, keys_), 1u);
    EXPECT_EQ(Get(*service, "/big.bin").payload, "small");
    ASSERT_EQ(Send(*service, Frame(Document("04", Element("DiskID", "1") + Element("PathName", "/big.bin"))))
                  .status(),
              0);
    EXPECT_EQ(inspector_.DataObjects(ns_, keys_), 0u);
}

// What a daemon killed half-way leaves, written here as it would have: an upload's objects
// with no entry, a replaced version's objects, and moves across folders cut off before and
// after the file landed. The sweep finishes each, and the tree reads as if nothing happened.
TEST_F(RadosStoreTest, WhatADeadDaemonLeftIsSwept) {
    auto service = Service();
    ASSERT_TRUE(service);
    ASSERT_EQ(Send(*service, Frame(Document("06", Element("DiskID", "1") + Element("FolderName", "/") +
                                                      Element("SubFolder", "b"))))
                  .status(),
              0);
    ASSERT_EQ(Put(*service, "/landed.txt", "landed").status(), 0);
    ASSERT_EQ(Put(*service, "/unlanded.txt", "unlanded").status(), 0);
    const std::size_t before = inspector_.DataObjects(ns_, keys_);
    const std::int64_t longAgo = static_cast<std::int64_t>(std::time(nullptr)) - 3600;

    const std::string root = rados::IndexObject("/");
    for (int n = 0; n < 3; ++n) inspector_.WriteObject(ns_, keys_ + rados::StripeObject("cutoff", static_cast<std::uint64_t>(n)), "part");
    inspector_.SetKey(ns_, keys_ + root, std::string(rados::kUploadKey) + "cutoff", rados::EncodeWork(longAgo, 0));
    for (int n = 0; n < 2; ++n) inspector_.WriteObject(ns_, keys_ + rados::StripeObject("retired", static_cast<std::uint64_t>(n)), "old");
    inspector_.SetKey(ns_, keys_ + root, std::string(rados::kRetiredKey) + "retired", rados::EncodeWork(longAgo, 2));

    // The ids of the two files' versions, told apart by the size of their one object.
    std::vector<std::string> ids;
    for (const auto& [name, size] : inspector_.Objects(ns_, keys_)) {
        if (name.compare(0, 2, "d:") == 0 && name.find("cutoff") == std::string::npos &&
            name.find("retired") == std::string::npos) {
            ids.push_back(name.substr(2, name.find('.') - 2));
        }
    }
    ASSERT_EQ(ids.size(), 2u);
    std::string landedId;
    std::string unlandedId;
    for (const std::string& id : ids) {
        const auto objects = inspector_.Objects(ns_, keys_);
        const std::uint64_t size = objects.at(rados::StripeObject(id, 0));
        (size == 6 ? landedId : unlandedId) = id;
    }
    ASSERT_FALSE(landedId.empty());
    ASSERT_FALSE(unlandedId.empty());

    auto record = [&](const std::string& id, std::uint64_t size, const std::string& movingTo) {
        rados::EntryRecord r;
        r.id = id;
        r.size = size;
        r.time = longAgo;
        r.stripeBytes = settings_.stripeBytes;
        r.movingSince = movingTo.empty() ? 0 : longAgo;
        r.movingTo = movingTo;
        return rados::Encode(r);
    };
    inspector_.SetKey(ns_, keys_ + root, "landed.txt", record(landedId, 6, "/b/landed file.txt"));
    inspector_.SetKey(ns_, keys_ + rados::IndexObject("/b"), "landed file.txt", record(landedId, 6, ""));
    // Marked as moving; the first one's target entry was made, the second's was not.
    inspector_.SetKey(ns_, keys_ + root, "unlanded.txt", record(unlandedId, 8, "/b/unlanded.txt"));

    // Nothing is as old as asked for yet.
    EXPECT_EQ(service->RemoveStaleUploads(std::chrono::seconds(7200)), 0u);

    EXPECT_EQ(service->RemoveStaleUploads(std::chrono::seconds(0)), 4u);
    EXPECT_EQ(inspector_.DataObjects(ns_, keys_), before);
    EXPECT_EQ(List(*service, "/").payload,
              Listing("<FolderName>/b</FolderName><FileName>/unlanded.txt</FileName>"));
    EXPECT_EQ(List(*service, "/b").payload, Listing("<FileName>/b/landed file.txt</FileName>"));
    EXPECT_EQ(Get(*service, "/b/landed file.txt").payload, "landed");
    EXPECT_EQ(Get(*service, "/unlanded.txt").payload, "unlanded");
    // And the unmarked file behaves as any other.
    EXPECT_EQ(Send(*service, Frame(Document("05", Element("DiskID", "1") + Element("PathName", "/unlanded.txt") +
                                                      Element("NewName", "/b/now.txt"))))
                  .status(),
              0);
    EXPECT_EQ(Get(*service, "/b/now.txt").payload, "unlanded");
    EXPECT_EQ(service->RemoveStaleUploads(std::chrono::seconds(0)), 0u);
}

// A record that is damaged (a stripe size that wraps) fails what needs it, with a log line,
// and is left out of its folder's listing.
TEST_F(RadosStoreTest, ADamagedEntryIsAStorageFailure) {
    auto service = Service();
    ASSERT_TRUE(service);
    ASSERT_EQ(Put(*service, "/good.txt", "good").status(), 0);
    inspector_.SetKey(ns_, keys_ + rados::IndexObject("/"), "bad.txt", "F 2 4-3-3");
    EXPECT_EQ(Get(*service, "/bad.txt").status(), 8);
    EXPECT_TRUE(Logged("damaged entry"));
    EXPECT_EQ(Send(*service, Frame(Document("05", Element("DiskID", "1") + Element("PathName", "/bad.txt") +
                                                      Element("NewName", "worse.txt"))))
                  .status(),
              8);
    const Reply listed = List(*service, "/");
    EXPECT_EQ(listed.status(), 7);
    EXPECT_NE(listed.payload.find("/good.txt"), std::string::npos);
    EXPECT_EQ(listed.payload.find("bad.txt"), std::string::npos);
}

// The two folder actions are two writes each: what a crash between them leaves is finished by
// the next request of its kind.
TEST_F(RadosStoreTest, FolderActionsCutOffHalfWayAreFinishedByTheNext) {
    auto service = Service();
    ASSERT_TRUE(service);
    auto folder = [&](const char* act, const std::string& sub) {
        return Send(*service, Frame(Document(act, Element("DiskID", "1") + Element("FolderName", "/") +
                                                      Element("SubFolder", sub))))
            .status();
    };
    ASSERT_EQ(List(*service, "/").status(), 0);  // the disk's folder exists
    // Made: its index, but no entry yet. Invisible, and the next 06 takes it over.
    inspector_.WriteObject(ns_, keys_ + rados::IndexObject("/made"), "");
    EXPECT_EQ(List(*service, "/").payload, Listing(""));
    EXPECT_EQ(folder("06", "made"), 0);
    EXPECT_EQ(Put(*service, "/made/f", "x").status(), 0);

    // Removed: its index gone, its entry left. It can't be entered; the next 07 ends it.
    ASSERT_EQ(folder("06", "gone"), 0);
    inspector_.RemoveObject(ns_, keys_ + rados::IndexObject("/gone"));
    EXPECT_EQ(Put(*service, "/gone/f", "x").status(), static_cast<int>(Status::notFound));
    EXPECT_EQ(folder("07", "gone"), 0);
    EXPECT_EQ(List(*service, "/").payload, Listing("<FolderName>/made</FolderName>"));
    EXPECT_EQ(folder("06", "gone"), 0);
    EXPECT_EQ(List(*service, "/gone").payload, Listing(""));
}

// Two services on one pool, as two daemons behind a load balancer: no lock of a process is
// shared, only the cluster's guarded writes.
TEST_F(RadosStoreTest, TwoServicesOnOnePoolAgreeOnEveryChange) {
    auto first = Service();
    auto second = Service();
    ASSERT_TRUE(first && second);
    std::atomic<int> won{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const int status = Put(t % 2 == 0 ? *first : *second, "/once", "writer " + std::to_string(t), 1).status();
            if (status == 0) ++won;
            if (status == static_cast<int>(Status::alreadyExists)) ++refused;
        });
    }
    for (std::thread& thread : threads) thread.join();
    threads.clear();
    EXPECT_EQ(won.load(), 1);
    EXPECT_EQ(refused.load(), 7);

    // Replaced through one while read through the other: a whole version or nothing.
    auto version = [](int v) { return std::string(100000 + static_cast<std::size_t>(v) * 977, static_cast<char>('a' + v)); };
    ASSERT_EQ(Put(*first, "/shared", version(0)).status(), 0);
    std::atomic<int> bad{0};
    std::atomic<int> failed{0};
    threads.emplace_back([&] {
        for (int i = 1; i <= 30; ++i) {
            if (Put(*first, "/shared", version(i % 6)).status() != 0) ++failed;
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 30; ++i) {
            const Reply reply = Get(*second, "/shared");
            bool whole = false;
            for (int v = 0; v < 6; ++v) whole = whole || reply.payload == version(v);
            if (reply.status() != 0) ++failed;
            else if (!whole) ++bad;
        }
    });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(inspector_.DataObjects(ns_, keys_), 2u);  // /once and /shared, one stripe each
}

// A chosen write of one folder's index, as a cluster that did not answer in time treats it:
// carried out though its caller was told it timed out, or kept and carried out later (when the
// test says), the index's later writes then failing unrun until the test lets them through.
class IndexWriteFaults {
public:
    enum class Fault { doneButTimedOut, keptForLater, keptAndCutOff };

    // The write of `object` after `skip` others is the chosen one.
    void Arm(const std::string& object, int skip, Fault fault) {
        std::lock_guard<std::mutex> lock(mutex_);
        object_ = object;
        skip_ = skip;
        fault_ = fault;
        armed_ = true;
    }
    // Lets the index's writes through again, and carries out the kept one: its result.
    int RunKept() {
        std::function<int()> kept;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cutOff_ = false;
            kept.swap(kept_);
        }
        return kept ? kept() : -ENOENT;
    }
    int operator()(const std::string& object, const std::function<int()>& write) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (object != object_) return Run(lock, write);
        if (cutOff_) return -ETIMEDOUT;
        if (!armed_ || skip_-- > 0) return Run(lock, write);
        armed_ = false;
        if (fault_ == Fault::doneButTimedOut) {
            Run(lock, write);
        } else {
            kept_ = write;
            cutOff_ = fault_ == Fault::keptAndCutOff;
        }
        return -ETIMEDOUT;
    }

private:
    static int Run(std::unique_lock<std::mutex>& lock, const std::function<int()>& write) {
        lock.unlock();
        return write();
    }
    std::mutex mutex_;
    std::string object_;
    int skip_ = 0;
    Fault fault_ = Fault::doneButTimedOut;
    bool armed_ = false;
    bool cutOff_ = false;
    std::function<int()> kept_;
};

class RadosStoreOutcomeTest : public RadosStoreTest {
protected:
    void SetUp() override {
        RadosStoreTest::SetUp();
        if (IsSkipped()) return;
        settings_.indexWriteSeam = [faults = faults_](const std::string& object,
                                                      std::function<int()> write) {
            return (*faults)(object, write);
        };
    }
    std::shared_ptr<IndexWriteFaults> faults_ = std::make_shared<IndexWriteFaults>();
};

using Fault = IndexWriteFaults::Fault;

// A replace whose commit timed out: reported stored only when it landed, and nothing it or the
// version it replaced may still need is removed while its outcome is unknown.
TEST_F(RadosStoreOutcomeTest, AReplaceWhoseCommitTimedOutLosesNothing) {
    struct Case {
        Fault fault;
        int status;              // of the store
        const char* afterwards;  // the file once the kept commit ran, if any
    };
    const Case cases[] = {
        {Fault::doneButTimedOut, 0, "new"},  // it landed: so it says
        {Fault::keptForLater, 8, "old"},     // ended before it landed: it never will
        {Fault::keptAndCutOff, 8, "new"},    // unknown until it lands, and then whole
    };
    auto service = Service();
    ASSERT_TRUE(service);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string path = "/f" + std::to_string(n++);
        ASSERT_EQ(Put(*service, path, "old").status(), 0);
        faults_->Arm(keys_ + rados::IndexObject("/"), 1, c.fault);  // after the upload's record
        EXPECT_EQ(Put(*service, path, "new").status(), c.status);
        if (c.fault == Fault::keptForLater) {
            EXPECT_LT(faults_->RunKept(), 0);  // its guard fails
        }
        if (c.fault == Fault::keptAndCutOff) {
            EXPECT_EQ(Get(*service, path).payload, "old");
            EXPECT_EQ(faults_->RunKept(), 0);
        }
        const Reply fetched = Get(*service, path);
        EXPECT_EQ(fetched.status(), 0);
        EXPECT_EQ(fetched.payload, c.afterwards);
    }
    // Once swept, only the versions the entries name are left.
    service->RemoveStaleUploads(std::chrono::seconds(0));
    EXPECT_EQ(inspector_.DataObjects(ns_, keys_), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Get(*service, "/f" + std::to_string(i)).payload, cases[i].afterwards);
}

// A move across folders whose target write timed out: the source loses its mark only once the
// target is known to hold the file or never to, so the file never has two names for good.
TEST_F(RadosStoreOutcomeTest, AMoveWhoseTargetWriteTimedOutEndsWithOneName) {
    struct Case {
        Fault fault;
        int status;
        bool moved;  // where the file is in the end
    };
    const Case cases[] = {
        {Fault::doneButTimedOut, 0, true},
        {Fault::keptForLater, 8, false},
        {Fault::keptAndCutOff, 8, true},
    };
    auto service = Service();
    ASSERT_TRUE(service);
    auto rename = [&](const std::string& from, const std::string& to) {
        return Send(*service, Frame(Document("05", Element("DiskID", "1") + Element("PathName", from) +
                                                       Element("NewName", to))))
            .status();
    };
    ASSERT_EQ(Send(*service, Frame(Document("06", Element("DiskID", "1") + Element("FolderName", "/") +
                                                      Element("SubFolder", "b"))))
                  .status(),
              0);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string name = "f" + std::to_string(n++);
        ASSERT_EQ(Put(*service, "/" + name, name).status(), 0);
        faults_->Arm(keys_ + rados::IndexObject("/b"), 0, c.fault);
        EXPECT_EQ(rename("/" + name, "/b/" + name), c.status);
        if (c.fault == Fault::keptForLater) {
            EXPECT_LT(faults_->RunKept(), 0);  // fenced
        }
        if (c.fault == Fault::keptAndCutOff) {
            // Still marked: readable where it was, and neither deleted nor moved meanwhile.
            EXPECT_EQ(Get(*service, "/" + name).payload, name);
            EXPECT_EQ(Send(*service, Frame(Document("04", Element("DiskID", "1") + Element("PathName", "/" + name))))
                          .status(),
                      8);
            EXPECT_EQ(faults_->RunKept(), 0);
            // Until the mark is old enough that the move that made it is over.
            std::map<std::string, std::string> values;
            ASSERT_TRUE(inspector_.GetKey(ns_, keys_ + rados::IndexObject("/"), name, values));
            rados::EntryRecord record;
            ASSERT_TRUE(rados::Decode(values[name], record));
            record.movingSince -= 3600;
            inspector_.SetKey(ns_, keys_ + rados::IndexObject("/"), name, rados::Encode(record));
            service->RemoveStaleUploads(std::chrono::seconds(0));
        }
        EXPECT_EQ(Get(*service, (c.moved ? "/b/" : "/") + name).payload, name);
        EXPECT_EQ(Get(*service, (c.moved ? "/" : "/b/") + name).status(), 1);
    }
    EXPECT_EQ(List(*service, "/").payload, Listing("<FolderName>/b</FolderName><FileName>/f1</FileName>"));
    EXPECT_EQ(List(*service, "/b").payload, Listing("<FileName>/b/f0</FileName><FileName>/b/f2</FileName>"));
}

// A move across folders whose daemon died after each of its writes (the mark, the target entry,
// the source's removal; its later writes never reach the cluster), its marks then old: each
// cut resolves to one name holding the file, by the sweep or by the next change of the file.
// Deleting the new name takes the file for good, never leaving the old name naming nothing.
TEST_F(RadosStoreTest, AMoveCutAfterEachWriteEndsWithOneName) {
    struct Case {
        int writes;   // of the move's index writes that landed
        bool landed;  // whether the move took place
    };
    const Case cases[] = {{1, false}, {2, true}, {3, true}, {4, true}};
    auto service = Service();
    ASSERT_TRUE(service);
    auto send = [&](storagesvc::StorageService& to, const std::string& act, const std::string& elements) {
        return Send(to, Frame(Document(act, Element("DiskID", "1") + elements))).status();
    };
    for (const char* folder : {"a", "b"}) {
        ASSERT_EQ(send(*service, "06", Element("FolderName", "/") + Element("SubFolder", folder)), 0);
    }
    // Each mark made older than any move may take.
    auto age = [&](const std::string& folder, const std::string& name) {
        std::map<std::string, std::string> values;
        if (!inspector_.GetKey(ns_, keys_ + rados::IndexObject(folder), name, values)) return;
        rados::EntryRecord record;
        ASSERT_TRUE(rados::Decode(values[name], record));
        record.movingSince -= record.movingSince == 0 ? 0 : 3600;
        record.arrivingSince -= record.arrivingSince == 0 ? 0 : 3600;
        inspector_.SetKey(ns_, keys_ + rados::IndexObject(folder), name, rados::Encode(record));
    };
    int n = 0;
    for (const Case& c : cases) {
        for (const bool sweepFirst : {true, false}) {
            const std::string name = "f" + std::to_string(n++);
            SCOPED_TRACE(name + " cut after " + std::to_string(c.writes) + (sweepFirst ? ", swept" : ", deleted"));
            ASSERT_EQ(Put(*service, "/a/" + name, name).status(), 0);
            {
                auto writes = std::make_shared<std::atomic<int>>(c.writes);
                settings_.indexWriteSeam = [writes](const std::string&, std::function<int()> write) {
                    return (*writes)-- > 0 ? write() : -ETIMEDOUT;
                };
                auto dying = Service();
                settings_.indexWriteSeam = nullptr;
                ASSERT_TRUE(dying);
                send(*dying, "05", Element("PathName", "/a/" + name) + Element("NewName", "/b/" + name));
            }
            age("/a", name);
            age("/b", name);
            const std::string there = (c.landed ? "/b/" : "/a/") + name;
            const std::string notThere = (c.landed ? "/a/" : "/b/") + name;
            if (sweepFirst) {
                service->RemoveStaleUploads(std::chrono::seconds(0));
                EXPECT_EQ(Get(*service, there).payload, name);
                EXPECT_EQ(Get(*service, notThere).status(), 1);
                // Nothing of the move is left to hold it up.
                EXPECT_EQ(send(*service, "05", Element("PathName", there) + Element("NewName", notThere)), 0);
                EXPECT_EQ(Get(*service, notThere).payload, name);
                EXPECT_EQ(send(*service, "04", Element("PathName", notThere)), 0);
            } else {
                EXPECT_EQ(send(*service, "04", Element("PathName", "/b/" + name)), c.landed ? 0 : 1);
                EXPECT_EQ(Get(*service, "/a/" + name).status(), c.landed ? 1 : 0);
                if (!c.landed) {
                    EXPECT_EQ(send(*service, "04", Element("PathName", "/a/" + name)), 0);
                }
                service->RemoveStaleUploads(std::chrono::seconds(0));
            }
            EXPECT_EQ(List(*service, "/a").payload, Listing(""));
            EXPECT_EQ(List(*service, "/b").payload, Listing(""));
            EXPECT_EQ(inspector_.DataObjects(ns_, keys_), 0u);
        }
    }
}

// A fetch through one service of a file that another service on the pool replaces and then
// sweeps, past the fetch's first block: the replaced version waits out its grace in the queue,
// so the fetch ends with the bytes it began with, whole. Once the grace has passed, a sweep
// removes them.
TEST_F(RadosStoreTest, AFetchOfAFileReplacedThroughAnotherServiceEndsWithItsVersion) {
    constexpr std::uint64_t kSize = 12 * kMiB + 5;
    // Two seconds: the sweep right after the replace must find it not yet due, even when the
    // replace ended just before a second of the clock turned.
    settings_.retireGrace = std::chrono::seconds(2);
    settings_.clockSkew = std::chrono::seconds(0);
    auto reader = Service();
    auto writer = Service();
    ASSERT_TRUE(reader && writer);
    GeneratedPut put("/f.bin", kSize);
    CheckingSink stored;
    ASSERT_TRUE(writer->Handle("app", "u1", put, stored));
    ASSERT_EQ(StatusOf(stored.document()), "0");
    const std::size_t oldObjects = inspector_.DataObjects(ns_, keys_);

    const auto replaced = std::chrono::system_clock::now();
    PausingSink fetched;
    fetched.after = 5 * kMiB;
    fetched.midway = [&] {
        ASSERT_EQ(Put(*writer, "/f.bin", "new").status(), 0);
        writer->RemoveStaleUploads(std::chrono::seconds(0));
    };
    const std::string get = Frame(Document("02", Element("DiskID", "1") + Element("PathName", "/f.bin")));
    reader->Handle("u1", reinterpret_cast<const unsigned char*>(get.data()), get.size(), fetched);
    EXPECT_EQ(fetched.midway, nullptr);
    EXPECT_EQ(StatusOf(fetched.checking.document()), "0");
    EXPECT_EQ(fetched.checking.received, kSize);
    EXPECT_EQ(fetched.checking.wrong, 0u);
    EXPECT_EQ(Get(*reader, "/f.bin").payload, "new");

    // Due two seconds after it was retired, by the seconds of the clock.
    const auto due = replaced + std::chrono::seconds(4);
    while (std::chrono::system_clock::now() < due) std::this_thread::sleep_until(due);
    EXPECT_EQ(inspector_.DataObjects(ns_, keys_), oldObjects + 1);
    EXPECT_EQ(reader->RemoveStaleUploads(std::chrono::seconds(0)), 1u);
    EXPECT_EQ(inspector_.DataObjects(ns_, keys_), 1u);
    EXPECT_EQ(Get(*writer, "/f.bin").payload, "new");
    EXPECT_EQ(reader->RemoveStaleUploads(std::chrono::seconds(0)), 0u);
}

// One daemon sweeps a store at a time: while another holds the lease, a sweep leaves what is
// due; once it gives the lease up, or its lease expires (a daemon that died), a sweep takes it.
TEST_F(RadosStoreTest, OneDaemonAtATimeSweepsTheStore) {
    auto service = Service();
    ASSERT_TRUE(service);
    ASSERT_EQ(Put(*service, "/f", "f").status(), 0);
    const std::int64_t longAgo = static_cast<std::int64_t>(std::time(nullptr)) - 3600;
    auto leaveUpload = [&](const std::string& id) {
        inspector_.WriteObject(ns_, keys_ + rados::StripeObject(id, 0), "part");
        inspector_.SetKey(ns_, keys_ + rados::IndexObject("/"), std::string(rados::kUploadKey) + id,
                          rados::EncodeWork(longAgo, 1));
    };
    leaveUpload("one");
    ASSERT_EQ(inspector_.LockSweep(prefix_, 3600), 0);
    EXPECT_EQ(service->RemoveStaleUploads(std::chrono::seconds(0)), 0u);
    EXPECT_EQ(inspector_.DataObjects(ns_, keys_), 2u);
    ASSERT_EQ(inspector_.UnlockSweep(prefix_), 0);
    EXPECT_EQ(service->RemoveStaleUploads(std::chrono::seconds(0)), 1u);
    EXPECT_EQ(inspector_.DataObjects(ns_, keys_), 1u);

    leaveUpload("two");
    const auto expired = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    ASSERT_EQ(inspector_.LockSweep(prefix_, 1), 0);
    std::this_thread::sleep_until(expired);
    EXPECT_EQ(service->RemoveStaleUploads(std::chrono::seconds(0)), 1u);
    EXPECT_EQ(inspector_.DataObjects(ns_, keys_), 1u);
    EXPECT_EQ(Get(*service, "/f").payload, "f");
}

// A sweep that ends an upload with no deadline of its own (at age 0, as a daemon starting
// while another stores) makes that upload fail: its commit never lands without its objects.
TEST_F(RadosStoreTest, AnUploadEndedUnderItsWriterIsNotCommitted) {
    auto service = Service();
    auto sweeper = Service();
    ASSERT_TRUE(service && sweeper);
    ASSERT_EQ(Put(*service, "/f", "old").status(), 0);
    GeneratedPut put("/f", 9 * kMiB);
    put.stallAfter = 5 * kMiB;
    put.stall = [&] { EXPECT_EQ(sweeper->RemoveStaleUploads(std::chrono::seconds(0)), 1u); };
    CheckingSink stored;
    ASSERT_TRUE(service->Handle("app", "u1", put, stored));
    EXPECT_EQ(StatusOf(stored.document()), "8");
    EXPECT_TRUE(Logged("commit of an upload that was ended"));
    EXPECT_EQ(Get(*service, "/f").payload, "old");
    EXPECT_EQ(inspector_.DataObjects(ns_, keys_), 1u);
}

// An application id is a namespace (the cluster takes up to 256 bytes), its user and disk a
// prefix of names within it: ids of the longest allowed size still have a place of their own.
TEST_F(RadosStoreTest, TheLongestIdsHaveAPlaceOfTheirOwn) {
    settings_.namespacePrefix.clear();
    const std::string app = std::string(240, 'a') + prefix_.substr(11, 15);  // new per run
    const std::string user = std::string(255, 'u');
    auto service = Service();
    ASSERT_TRUE(service);
    auto send = [&](const std::string& who, const std::string& act, const std::string& elements,
                    const std::string& payload = "") {
        Sink sink;
        const std::string framed = Frame(Document(act, elements, "UTF-8", who, app), payload);
        service->Handle(who, reinterpret_cast<const unsigned char*>(framed.data()), framed.size(), sink);
        return Split(sink);
    };
    const std::string path = Element("DiskID", "-2147483648") + Element("PathName", "/f");
    EXPECT_EQ(send(user, "03", path, "mine").status(), 0);
    EXPECT_EQ(send(user, "02", path).payload, "mine");
    EXPECT_EQ(send("u", "02", path).status(), static_cast<int>(Status::notFound));
    EXPECT_EQ(inspector_.DataObjects(app, user + "/-2147483648/"), 1u);
}

TEST_F(RadosStoreTest, AClusterThatCannotBeReachedIsAnErrorNotAHang) {
    const std::string conf = (fs::temp_directory_path() / (prefix_.substr(0, prefix_.size() - 1) + ".conf")).string();
    {
        std::ofstream out(conf);
        // The discard port: nothing listens there.
        out << "[global]\nmon host = v2:127.0.0.1:9\nauth client required = cephx\n";
    }
    settings_.confFile = conf;
    settings_.timeout = std::chrono::seconds(2);
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    EXPECT_FALSE(storagesvc::MakeRadosBackend(settings_, error));
    EXPECT_NE(error.find("can't reach the cluster"), std::string::npos) << error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    std::remove(conf.c_str());
}

// Run on a cluster of its own, whose OSD it stops: the others' requests would stall too.
// Once the pool was listed (the first sweep of a store), a sweep reads only the indexes that
// writers named as holding work: an upload this daemon's writer left is swept, one planted in
// a folder no writer named is not looked at.
TEST_F(RadosStoreTest, ASweepReadsOnlyTheIndexesNamedAsHoldingWork) {
    auto dying = std::make_shared<std::atomic<bool>>(false);
    settings_.indexWriteSeam = [dying](const std::string&, std::function<int()> write) {
        return *dying ? -ETIMEDOUT : write();
    };
    std::shared_ptr<storagesvc::Backend> backend;
    auto service = Service(&backend);
    ASSERT_TRUE(service);
    ASSERT_EQ(Send(*service, Frame(Document("06", Element("DiskID", "1") + Element("FolderName", "/") +
                                                      Element("SubFolder", "old"))))
                  .status(),
              0);
    EXPECT_EQ(service->RemoveStaleUploads(std::chrono::seconds(0)), 0u);

    const std::int64_t longAgo = static_cast<std::int64_t>(std::time(nullptr)) - 3600;
    const std::string old = keys_ + rados::IndexObject("/old");
    inspector_.SetKey(ns_, old, std::string(rados::kUploadKey) + "planted", rados::EncodeWork(longAgo, 0));
    const storagesvc::DiskRef disk{"app", "u1", "1"};
    {
        std::unique_ptr<storagesvc::FileWriter> writer;
        ASSERT_EQ(backend->CreateWriter(disk, {"cut.txt"}, storagesvc::kNoDeadline, writer),
                  storagesvc::StoreResult::ok);
        ASSERT_TRUE(writer->write(reinterpret_cast<const unsigned char*>("bytes"), 5));
        ASSERT_TRUE(writer->finish());
        *dying = true;  // its end is never recorded, as when its daemon dies
    }
    *dying = false;
    EXPECT_EQ(inspector_.DataObjects(ns_, keys_), 1u);

    EXPECT_EQ(service->RemoveStaleUploads(std::chrono::seconds(0)), 1u);
    EXPECT_EQ(inspector_.DataObjects(ns_, keys_), 0u);
    std::map<std::string, std::string> values;
    EXPECT_TRUE(inspector_.GetKey(ns_, old, std::string(rados::kUploadKey) + "planted", values));
}

// A change of one name lands between another writer's look-up and its write, in one folder:
// a writer of another name goes straight through, a writer of the same name tries again and
// finds it taken. Counted by the index writes that failed their guard.
TEST_F(RadosStoreTest, WritersOfOtherNamesInAFolderDoNotRetryEachOther) {
    struct Case {
        const char* what;
        const char* first;   // committed last, create-only
        const char* second;  // committed between the first's look-up and write
        storagesvc::StoreResult firstResult;
        int retries;
    };
    const Case cases[] = {
        {"other names", "a", "b", storagesvc::StoreResult::ok, 0},
        {"one name", "c", "c", storagesvc::StoreResult::exists, 1},
    };
    std::function<void()> between;
    int retries = 0;
    settings_.indexWriteSeam = [&](const std::string&, std::function<int()> write) {
        if (auto run = std::exchange(between, nullptr)) run();
        const int rc = write();
        retries += rados::GuardFailed(rc);
        return rc;
    };
    std::shared_ptr<storagesvc::Backend> backend;
    auto service = Service(&backend);
    ASSERT_TRUE(service);
    const storagesvc::DiskRef disk{"app", "u1", "1"};
    ASSERT_EQ(backend->OpenDisk(disk), storagesvc::StoreResult::ok);
    auto writer = [&](const char* name, const std::string& bytes) {
        std::unique_ptr<storagesvc::FileWriter> made;
        EXPECT_EQ(backend->CreateWriter(disk, {name}, storagesvc::kNoDeadline, made), storagesvc::StoreResult::ok);
        if (!made) return made;
        EXPECT_TRUE(made->write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
        EXPECT_TRUE(made->finish());
        return made;
    };
    for (const Case& c : cases) {
        auto first = writer(c.first, "first");
        auto second = writer(c.second, "second");
        ASSERT_TRUE(first && second) << c.what;
        std::string lastUpdate;
        between = [&] { EXPECT_EQ(second->commit(false, lastUpdate), storagesvc::StoreResult::ok) << c.what; };
        retries = 0;
        EXPECT_EQ(first->commit(false, lastUpdate), c.firstResult) << c.what;
        EXPECT_EQ(retries, c.retries) << c.what;
        EXPECT_EQ(Get(*service, std::string("/") + c.second).payload, "second") << c.what;
        if (c.firstResult == storagesvc::StoreResult::ok) {
            EXPECT_EQ(Get(*service, std::string("/") + c.first).payload, "first") << c.what;
        }
    }
}

class RadosFaultTest : public RadosStoreTest {
protected:
    // Polls until done() holds; false when the time passed first.
    template <typename Done>
    static bool Eventually(std::chrono::seconds limit, Done done) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }
};

// The OSD stops answering half-way through a store: the store fails within the time-out, the
// old file stays whole, and once the OSD is back the file reads as before and the leftovers
// are swept.
TEST_F(RadosFaultTest, AnOsdStoppedMidPutGivesAnErrorAndNoHalfFile) {
    const std::string dir = Environment("REVADUZOR_CEPH_DIR");
    auto osd = [&](const char* action) {
        const std::string command = std::string(REVADUZOR_CEPH_SCRIPT) + " " + action + " " + dir;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    };
    settings_.timeout = std::chrono::seconds(3);
    settings_.stripeBytes = kMiB;
    std::shared_ptr<storagesvc::Backend> backend;
    auto service = Service(&backend);
    ASSERT_TRUE(service);
    ASSERT_EQ(Put(*service, "/f", "old").status(), 0);

    GeneratedPut put("/f", 8 * kMiB);
    put.stallAfter = 3 * kMiB;
    bool paused = false;
    put.stall = [&] {
        osd("pause-osd");
        paused = true;
    };
    CheckingSink reply;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(service->Handle("app", "u1", put, reply));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(paused);
    EXPECT_EQ(StatusOf(reply.document()), std::to_string(static_cast<int>(Status::storageFailure)));
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_TRUE(Logged("timed out"));
    // Health goes by the last few seconds' answers: the only OSD gives none now.
    EXPECT_TRUE(Eventually(std::chrono::seconds(20), [&] { return !backend->Reachable(); }));
    osd("resume-osd");

    EXPECT_TRUE(Eventually(std::chrono::seconds(20), [&] { return backend->Reachable(); }));
    EXPECT_EQ(Get(*service, "/f").payload, "old");
    EXPECT_EQ(List(*service, "/").payload, Listing("<FileName>/f</FileName>"));
    service->RemoveStaleUploads(std::chrono::seconds(0));
    EXPECT_EQ(inspector_.DataObjects(ns_, keys_), 1u);
}

}  // namespace
}  // namespace storagetest
