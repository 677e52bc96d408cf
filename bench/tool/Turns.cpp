/*
 * Measures commands by wall clock and peak memory, and reduces repeated runs of two alternating
 * sides to one result each. A caller's two functions are called in pairs, their results gather in
 * one list per side, and each list is boiled down on its own. A failed run cuts the series short
 * and becomes its side's result.
 */
#include "Turns.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "Process.h"

namespace toolbench {

// The clock spans the whole Run call, so starting the program counts towards its time.
Timed Time(const std::vector<std::string>& argv) {
    const auto start = std::chrono::steady_clock::now();
    const netbench::Finished run = netbench::Run(argv);
    Timed timed;
    timed.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    timed.ok = run.exitCode == 0;
    timed.peakBytes = static_cast<double>(run.peakKiB) * 1024;
    if (!timed.ok) {
        std::fprintf(stderr, "failed: %s ...\n", argv.front().c_str());
    }
    return timed;
}

namespace {

Timed Median(std::vector<Timed> runs) {
    double peak = 0;
    for (const Timed& timed : runs) {
        if (!timed.ok) {
            return timed;
        }
        peak = std::max(peak, timed.peakBytes);
    }
    std::sort(runs.begin(), runs.end(),
              [](const Timed& a, const Timed& b) { return a.seconds < b.seconds; });
    // With an even number of runs this is the slower of the two middle ones: of 4 sorted runs,
    // index 2, the third fastest.
    Timed middle = runs[runs.size() / 2];
    middle.peakBytes = peak;
    return middle;
}

}  // namespace

std::pair<Timed, Timed> MediansInTurn(int turns, const std::function<Timed()>& ours,
                                      const std::function<Timed()>& baseline,
                                      const std::function<void()>& before) {
    std::vector<Timed> oursRuns;
    std::vector<Timed> baselineRuns;
    for (int i = 0; i < turns; ++i) {
        if (before) {
            before();
        }
        baselineRuns.push_back(baseline());
        if (before) {
            before();
        }
        oursRuns.push_back(ours());
        // Checked after both sides have run, so the lists stay equally long; Median then returns
        // the failed run itself, with ok false.
        if (!oursRuns.back().ok || !baselineRuns.back().ok) {
            break;
        }
    }
    return {Median(oursRuns), Median(baselineRuns)};
}

}  // namespace toolbench
