#include "support/AllocationSweep.h"

#include "framework/eObject.h"

namespace pdfimgx::test {

std::vector<AllocationFaultRun> SweepAllocationFailures(
    const std::function<void(int64_t point)>& scenario, int64_t maxPoints) {
    std::vector<AllocationFaultRun> runs;
    for (int64_t point = 1; point <= maxPoints; ++point) {
        testing::ResetAllocationState();
        const int64_t liveBefore = testing::LiveBlockCount();
        testing::FailAllocationAfter(point);
        scenario(point);
        AllocationFaultRun run;
        run.point = point;
        run.injected = testing::FailureInjected();
        run.flagSet = eDestinationMallocError != 0;
        run.leakedBlocks = testing::LiveBlockCount() - liveBefore;
        testing::ResetAllocationState();
        runs.push_back(run);
        if (!run.injected) {
            break;
        }
    }
    return runs;
}

}  // namespace pdfimgx::test
