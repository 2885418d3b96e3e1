/*
 * Finds the hook decision for one time stamp by scanning ranges forward from a remembered
 * position.
 */
#include "engine/hooks/hook_ranges.h"

namespace trevalux {

THookAction ScanHookRanges(const std::vector<THookRange>& ARanges, size_t& APos, int64_t APts)
{
    if (ARanges.empty())
        return haContinue;
    for (size_t i = APos; i < ARanges.size(); ++i) {
        if (ARanges[i].Start <= APts && APts <= ARanges[i].End) {
            APos = i;
            return haContinue;
        }
    }
    // For example, with ranges [0,10] and [20,30], pts 15 gives haIgnore and pts 35 gives haStop.
    return ARanges.back().End < APts ? haStop : haIgnore;
}

} // namespace trevalux
