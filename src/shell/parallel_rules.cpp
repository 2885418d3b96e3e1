/*
 * Small pure computations for runs that use several cores: the engine's thread settings, the bound
 * on simultaneous conversions, and the next row, progress and size summaries over the running
 * rows.
 */
#include "shell/parallel_rules.h"

#include <algorithm>

#include "shell/conversion_rules.h"

namespace trevalux {

TThreadSettings ThreadSettingsFor(int32_t AThreads)
{
    if (AThreads == kThreadsOne)
        return {kThreadsOne, false};
    // Any value but one thread turns the pipeline on, and std::max maps negatives to 0 (all
    // cores): -3 gives {0, true}, 4 gives {4, true}.
    return {std::max(AThreads, kThreadsAllCores), true};
}

int MaxSimultaneousConversions(int AProcessorCount)
{
    return std::max(1, AProcessorCount) * 2;
}

int ClampSimultaneousConversions(int AValue, int AProcessorCount)
{
    return std::clamp(AValue, 1, MaxSimultaneousConversions(AProcessorCount));
}

int NextCheckedRow(const QList<bool>& AChecked, int AAfter)
{
    // Starting at max(AAfter + 1, 0) lets -1, or any lower value, ask for the first checked row.
    for (qsizetype row = std::max(AAfter + 1, 0); row < AChecked.size(); ++row) {
        if (AChecked[row])
            return static_cast<int>(row);
    }
    return -1;
}

int MeanProgressPosition(std::span<const int> APositions)
{
    if (APositions.empty())
        return 0;
    int64_t sum = 0;
    for (const int position : APositions)
        sum += std::clamp(position, 0, 100);
    return static_cast<int>(sum / static_cast<int64_t>(APositions.size()));
}

QString TotalSizeText(std::span<const int64_t> ASizes)
{
    int64_t total = 0;
    for (const int64_t size : ASizes)
        total += std::max<int64_t>(size, 0);
    return FileSizeText(total);
}

} // namespace trevalux
