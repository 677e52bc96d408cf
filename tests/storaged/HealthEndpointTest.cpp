// What /healthz and /readyz answer for each state of the daemon.
#include "HealthEndpoint.h"

#include <gtest/gtest.h>

namespace {

using boost::beast::http::verb;
using storaged::AnswerHealth;

// A backend whose state is fixed by two texts. An empty text means that check passes; any other
// text makes it fail and is handed back as the reason. `why` is overwritten in both cases, so a
// passed check leaves no old reason behind.
class FixedProbe final : public storaged::BackendProbe {
public:
    FixedProbe(std::string unreachable, std::string lacking)
        : unreachable_(std::move(unreachable)), lacking_(std::move(lacking)) {}
    bool Reachable(std::string& why) const override {
        why = unreachable_;
        return unreachable_.empty();
    }
    bool HasRoom(std::string& why) const override {
        why = lacking_;
        return lacking_.empty();
    }

private:
    std::string unreachable_;
    std::string lacking_;
};

TEST(HealthEndpoint, HealthTellsEveryFaultAndReadinessOnlyThoseThatStopServing) {
    // A backend that can't be reached or can't record nonces stops all serving, so both answers
    // are 503. A full or nearly full pool still serves what is stored: health says 503, but
    // readiness stays 200.
    const struct {
        const char* name;
        bool stopping;
        const char* unreachable;
        const char* lacking;
        int health;
        int ready;
        const char* said;
    } cases[] = {
        {"well", false, "", "", 200, 200, "ok"},
        {"stopping", true, "", "", 503, 503, "stopping"},
        {"backend gone", false, "the storage backend can't be reached", "", 503, 503, "backend"},
        {"nonces", false, "new nonces can't be recorded: x", "", 503, 503, "nonces"},
        {"full", false, "", "the pool p is full: new files are refused", 503, 200, "is full"},
        {"near full", false, "", "the pool p is nearly full", 503, 200, "nearly full"},
    };
    for (const auto& c : cases) {
        const FixedProbe probe(c.unreachable, c.lacking);
        const auto health = AnswerHealth(verb::get, storaged::kHealthPath, c.stopping, &probe);
        const auto ready = AnswerHealth(verb::get, storaged::kReadyPath, c.stopping, &probe);
        EXPECT_EQ(health.status, c.health) << c.name;
        EXPECT_EQ(ready.status, c.ready) << c.name;
        EXPECT_NE(health.text.find(c.said), std::string::npos) << c.name << ": " << health.text;
        // The readiness text names the condition even when its status is 200, so a full pool can
        // be seen there too.
        EXPECT_NE(ready.text.find(c.said), std::string::npos) << c.name << ": " << ready.text;
    }
    // The method alone decides this answer, so it is given with no probe at all.
    EXPECT_EQ(AnswerHealth(verb::post, storaged::kHealthPath, false, nullptr).status, 405);
    EXPECT_TRUE(storaged::IsHealthPath("/readyz"));
    // The whole path has to match; a longer path that starts with a health path is not one.
    EXPECT_FALSE(storaged::IsHealthPath("/healthz/x"));
}

}  // namespace
