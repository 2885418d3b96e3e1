// Rules of conversions that use more than one processor core: the threads a
// task gets from the "Use all processor cores" choice or --threads, and the
// small rules of several rows converting at once (the next row to start, the
// progress bar over the running rows, the run's total output size). Pure;
// the desktop program and the command line share them.
#pragma once

#include <cstdint>
#include <span>

#include <QList>
#include <QString>

namespace trevalux {

// What the engine is told for a run: TFFmpegEngine::SetCodecThreads and
// SetPipelined.
struct TThreadSettings {
    int32_t CodecThreads = 1;
    bool Pipelined = false;
    bool operator==(const TThreadSettings&) const = default;
};

// The "threads" choice: 0 = all cores (the libraries pick the codec threads,
// the task is pipelined), 1 = one thread per conversion (outputs byte for
// byte as a single-threaded task writes them), N > 1 = N codec threads and
// the pipeline. Below 0 counts as 0.
inline constexpr int32_t kThreadsAllCores = 0;
inline constexpr int32_t kThreadsOne = 1;
TThreadSettings ThreadSettingsFor(int32_t AThreads);

// The check box "Use all processor cores" and the threads choice it stands
// for: on is all cores, off one thread. Any choice but one thread shows it on.
inline int32_t ThreadsForUseAllCores(bool AUseAllCores)
{
    return AUseAllCores ? kThreadsAllCores : kThreadsOne;
}
inline bool UseAllCoresFor(int32_t AThreads)
{
    return AThreads != kThreadsOne;
}

// "Simultaneous conversions": 1 (rows one after another) up to twice the
// processor cores AProcessorCount (at least 1).
inline constexpr int kSimultaneousDefault = 1;
int MaxSimultaneousConversions(int AProcessorCount);
int ClampSimultaneousConversions(int AValue, int AProcessorCount);

// The row after AAfter whose check box is on, or -1 when none follows.
int NextCheckedRow(const QList<bool>& AChecked, int AAfter);

// The progress bar while several rows run: the mean of their positions, each
// taken within 0..100 (a row without a position yet counts 0); 0 when none
// runs.
int MeanProgressPosition(std::span<const int> APositions);

// The run's output size for the status bar: the sizes of the rows' outputs
// added up, as FileSizeText shows it ("File Size : 1234 KBytes").
QString TotalSizeText(std::span<const int64_t> ASizes);

} // namespace trevalux
