// What the engine's own threading settings give: the generated 10 s 640x360
// 29.97 fps H.264/AAC clip converted by the engine component on a worker
// thread, with CodecThreads 1 or 0 (decoder frame threads) and the pipelined
// task off or on. Unlike bench_conversion, nothing is switched behind the
// engine's back: these are the settings the shell and the CLI offer.
//
// Counters: fps (source pictures per wall-clock second), cores (process CPU
// time over wall time), peak_rss_MiB, out_frames and lag_ms (as in
// bench_conversion: the same outputs in every mode, so the same figures).
//
//   bench_threads                                  every case
//   bench_threads --benchmark_filter='iPhone'      one format
#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <string>

#include "bench_common.h"

namespace trevalux::bench {
namespace {

struct TCase {
    const char* Name;
    const char* Format;
    TListChoice Choice;
    const char* Extension;
};

const TCase kCases[] = {
    {"iPhone_mpeg4_aac", "iPhone (*.mp4)", {}, "mp4"},
    {"MP4_h264_aac", "MP4 - MPEG4 Video (*.mp4)", {"H264"}, "mp4"},
    {"AVI_mpeg4_mp3", "AVI - Audio Video Interleave (*.avi)", {"MPEG4", "mp3"}, "avi"},
};

struct TMode {
    const char* Name;
    int32_t CodecThreads;
    bool Pipelined;
};

const TMode kModes[] = {
    {"plain", 1, false},
    {"codec_threads", 0, false},
    {"pipelined", 1, true},
    {"both", 0, true},
};

struct TGlobals {
    std::unique_ptr<TBenchEngine> Engine;
    std::unique_ptr<TScratchDir> Dir;
    std::string Clip;
    int64_t ClipFrames = 0;
};

TGlobals& G()
{
    static TGlobals g;
    return g;
}

void Convert(benchmark::State& AState, const TCase& ACase, const TMode& AMode)
{
    TGlobals& g = G();
    const TProfileRecord record = ProfileRecord(ACase.Format, ACase.Choice);
    if (!record.Error.empty()) {
        AState.SkipWithError(record.Error.c_str());
        return;
    }
    const std::string output
        = g.Dir->File(std::string(ACase.Name) + "_" + AMode.Name + "." + ACase.Extension);
    g.Engine->Engine.SetCodecThreads(AMode.CodecThreads);
    g.Engine->Engine.SetPipelined(AMode.Pipelined);
    TPeakRss rss;
    rss.Start();
    const double cpu_start = ProcessCpuSeconds();
    const auto wall_start = std::chrono::steady_clock::now();
    TRunResult last;
    for (auto _ : AState) {
        last = g.Engine->Convert(g.Clip, output, record.Options);
        if (!last.Ok()) {
            AState.SkipWithError(("conversion failed: " + last.Message).c_str());
            return;
        }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    const double cpu = ProcessCpuSeconds() - cpu_start;
    const auto n = static_cast<double>(AState.iterations());
    AState.counters["fps"]
        = benchmark::Counter(n * static_cast<double>(g.ClipFrames), benchmark::Counter::kIsRate);
    AState.counters["cores"] = wall > 0 ? cpu / wall : 0;
    AState.counters["peak_rss_MiB"] = rss.GrowthMiB();
    const testmedia::MediaInfo info = testmedia::Probe(output);
    if (!info.ok || !info.Video()) {
        AState.SkipWithError("output unreadable");
        return;
    }
    AState.counters["out_frames"] = static_cast<double>(info.Video()->frames);
    AState.counters["lag_ms"] = MeanVideoLagMs(output);
}

} // namespace
} // namespace trevalux::bench

int main(int argc, char** argv)
{
    using namespace trevalux::bench;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TGlobals& g = G();
    g.Engine = std::make_unique<TBenchEngine>();
    g.Engine->KeepLogs = false;
    g.Dir = std::make_unique<TScratchDir>();
    g.Clip = g.Dir->File("clip.mp4");
    if (!BindAndWriteClip(*g.Engine, g.Clip, &g.ClipFrames))
        return 1;
    // Modes interleaved per case, so that a change of load hits all of them.
    for (const TCase& c : kCases) {
        for (const TMode& m : kModes) {
            benchmark::RegisterBenchmark((std::string("Threads/") + c.Name + "/" + m.Name).c_str(),
                [&c, &m](benchmark::State& AState) { Convert(AState, c, m); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MeasureProcessCPUTime()
                ->Iterations(3);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
