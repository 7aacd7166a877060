// bench_alternate.h - the timing loop every C++ benchmark shares: ours and its peer (and any further
// way, such as a floor of bare system calls) run alternately, each at least kMinRuns times, and each
// is summed up by the median of its runs, so a burst of load from another process on the shared
// machine moves one run of each side rather than the whole of one side.
//
// A way is a callable taking no arguments. If it returns void, the whole call is timed. If it returns
// a double, that is taken as the time of the run in seconds, for a way that must prepare each run
// before timing it (fresh documents, say); a negative value means the run failed.
//
// The output convention bench/run reads: the last line is "OURS PEER" (the two medians, seconds);
// before it, any line "ratio LABEL OURS OTHER" adds a line "NAME LABEL x.xx (ours/LABEL)".
//
// Not thread-safe: call from the benchmark's main thread; the ways may start threads of their own.
#ifndef VEMK_BENCH_BENCH_ALTERNATE_H
#define VEMK_BENCH_BENCH_ALTERNATE_H

#include <stdio.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace bench {

// The fewest runs of each way that give a median worth reporting.
constexpr int kMinRuns = 5;

// The medians of ours and the peer in seconds; both negative when a run failed.
struct Medians {
    double ours;
    double peer;
    bool ok() const { return ours >= 0 && peer >= 0; }
};

inline double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

inline double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    size_t n = times.size();
    return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

// One timed run of f: its own figure when it returns one, else the wall time of the call.
template <class F>
double time_run(F &f)
{
    if constexpr (std::is_same_v<std::invoke_result_t<F &>, void>) {
        double start = now();
        f();
        return now() - start;
    } else {
        return static_cast<double>(f());
    }
}

// Runs every way in turn, runs rounds (at least kMinRuns); returns the median of each way in order,
// or an empty vector when any run failed.
inline std::vector<double> alternate_all(const std::vector<std::function<double()>> &ways, int runs = kMinRuns)
{
    runs = std::max(runs, kMinRuns);
    std::vector<std::vector<double>> times(ways.size());
    for (int r = 0; r < runs; r++) {
        for (size_t w = 0; w < ways.size(); w++) {
            double t = ways[w]();
            if (t < 0)
                return {};
            times[w].push_back(t);
        }
    }
    std::vector<double> medians;
    for (const std::vector<double> &t : times)
        medians.push_back(median(t));
    return medians;
}

// Wraps a way of either kind as one that returns its time.
template <class F>
std::function<double()> timed(F &&f)
{
    return [f = std::forward<F>(f)]() mutable { return time_run(f); };
}

// Runs ours and the peer alternately, runs times each (at least kMinRuns), and returns their medians.
template <class Ours, class Peer>
Medians alternate(Ours &&ours, Peer &&peer, int runs = kMinRuns)
{
    std::vector<double> m =
        alternate_all({timed(std::forward<Ours>(ours)), timed(std::forward<Peer>(peer))}, runs);
    if (m.empty())
        return {-1, -1};
    return {m[0], m[1]};
}

// The extra line "ratio LABEL OURS OTHER" for a further comparison (a floor, say).
inline void print_ratio(const char *label, double ours, double other)
{
    printf("ratio %s %.6f %.6f\n", label, ours, other);
}

// The last line: "OURS PEER".
inline void print_medians(const Medians &m)
{
    printf("%.6f %.6f\n", m.ours, m.peer);
}

} // namespace bench

#endif
