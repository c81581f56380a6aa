// Runs a piece of framework code once per allocation point with that
// allocation failed, to show that every exhausted-heap path is handled.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace pdfimgx::test {

// One run of a sweep: which allocation failed and what it left behind.
struct AllocationFaultRun {
    int64_t point = 0;         // the allocation that failed, 1 for the first of the run
    bool injected = false;     // false for the last run: it had fewer allocations than `point`
    bool flagSet = false;      // eDestinationMallocError after the run
    int64_t leakedBlocks = 0;  // framework blocks still live after the run that were not before
};

// Calls scenario(point) with the point-th framework allocation of the call
// failed, for point = 1, 2, ... until a run in which no failure was injected
// (that clean run is listed last, with `injected` false), or `maxPoints` runs. Every run starts
// from a cleared allocation state, and the state is cleared again at the end; the scenario creates
// and destroys everything it uses within the call.
std::vector<AllocationFaultRun> SweepAllocationFailures(
    const std::function<void(int64_t point)>& scenario, int64_t maxPoints = 100000);

}  // namespace pdfimgx::test
