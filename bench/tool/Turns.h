// Programs timed as a user runs them, each case in turn with its baseline so that the machine's
// drift (other work comes and goes) falls on both alike.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace toolbench {

struct Timed {
    bool ok = false;
    double seconds = 0;
    double peakBytes = 0;
};

// Runs argv to its end; its time and peak resident memory.
Timed Time(const std::vector<std::string>& argv);

// `before` runs untimed ahead of every run of either side (removing what the last run made).
// Each side runs `turns` times, the baseline first in each turn; the median run of each, with
// the largest peak of its runs.
std::pair<Timed, Timed> MediansInTurn(int turns, const std::function<Timed()>& ours,
                                      const std::function<Timed()>& baseline,
                                      const std::function<void()>& before = {});

}  // namespace toolbench
