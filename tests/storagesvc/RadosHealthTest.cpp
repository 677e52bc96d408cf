// The RADOS backend's verdict on its own health, from when the monitor and the OSDs last
// answered: a daemon that can't serve says so within the window, and one that can never does.
#include <gtest/gtest.h>

#include <cerrno>

#include "rados/RadosHealth.h"

namespace {

namespace rados = storagesvc::rados;
using Clock = rados::HealthSigns::Clock;
using std::chrono::seconds;

TEST(RadosHealthTest, JudgedByTheMonitorAndTheOperationsOfTheLastWindow) {
    // Seconds after watching began; -1: never.
    struct Case {
        const char* what;
        int monitorSeen;
        int lastAnswer;
        int lastFailure;
        int now;
        bool healthy;
        const char* why;
    };
    const Case cases[] = {
        {"just started, nothing seen yet", -1, -1, -1, 1, true, ""},
        {"the monitor never answered", -1, 6, -1, 6, false, "monitor"},
        {"the monitor stopped answering", 2, 9, -1, 9, false, "monitor"},
        {"the monitor answered within the window", 5, -1, -1, 9, true, ""},
        {"idle: no operation at all", 9, -1, -1, 9, true, ""},
        {"operations failing since the start", 9, -1, 1, 9, false, "OSDs"},
        {"operations failing, the last answer too old", 9, 2, 8, 9, false, "OSDs"},
        {"a failure, but an answer within the window", 9, 6, 8, 9, true, ""},
        {"failing only since a moment ago", 9, 6, 7, 9, true, ""},
        {"answered after the last failure", 20, 3, 2, 20, true, ""},
    };
    const Clock::time_point start = Clock::now();
    auto at = [&](int second) { return second < 0 ? Clock::time_point() : start + seconds(second); };
    for (const Case& c : cases) {
        rados::HealthSigns signs;
        signs.since = start;
        signs.monitorSeen = at(c.monitorSeen);
        signs.lastAnswer = at(c.lastAnswer);
        signs.lastFailure = at(c.lastFailure);
        std::string why;
        EXPECT_EQ(rados::JudgeHealth(signs, at(c.now), why), c.healthy) << c.what;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
    }
}

TEST(RadosHealthTest, OutcomesKeepTheLatestWhateverTheOrderTheyAreTold) {
    rados::OpOutcomes outcomes;
    const Clock::time_point start = Clock::now();
    outcomes.Answered(start + seconds(5));
    outcomes.Answered(start + seconds(3));  // a slower thread's older answer
    EXPECT_EQ(outcomes.lastAnswer(), start + seconds(5));
    EXPECT_EQ(outcomes.lastFailure(), Clock::time_point());
    outcomes.Record(-ETIMEDOUT);
    outcomes.Record(-ENOENT);  // an answer about the object
    EXPECT_GT(outcomes.lastFailure(), start);
    EXPECT_GE(outcomes.lastAnswer(), outcomes.lastFailure());
}

}  // namespace
