// End-to-end conversion throughput: the generated 10 s 640x360 29.97 fps
// H.264/AAC clip converted by the engine component on a worker thread
// (StartTasks(1), as the application does) into representative formats, and
// copied into MKV and MP4. One iteration is one whole conversion, probing of
// the input included.
//
// Counters:
//   fps          source pictures converted per wall-clock second
//   x_realtime   seconds of media converted per wall-clock second
//   cores        process CPU time / wall time (how many cores were busy)
//   peak_rss_MiB growth of the resident high-water mark over the benchmark
//   out_frames   pictures in the output (read back and decoded after the run)
//   out_kB       size of the output file
//   lag_ms       how late the output's pictures show their source frame, on
//                average (MeanVideoLagMs): under 33 ms (one source frame)
//                for 29.97 -> 25 fps, 0 for a copy; more means the picture
//                clock runs late
//   dec_threads, enc_threads  thread_count of the video decoder and encoder
//                as the library left it after opening them; the label names
//                the encoder and the threading each context really uses
//                (frame, slice or none; libx264 threads on its own and says
//                none)
//   psnr         (with --psnr) the video encoder's own PSNR over the last
//                conversion, from the error sums it reports with each packet
//                (the engine's "psnr" option; costs encoder time)
//
// Every video format runs with six settings of library threading for the
// video codec contexts: "engine" (thread_count 1, what the engine does),
// "dec_auto" (decoder thread_count 0 = automatic, frame and slice threads:
// the library picks frame threads where it can), "dec_slice" (automatic
// count, slice threads only), "enc_auto" (the encoder's automatic count,
// frame and slice threads), "both_auto" and "enc_auto_dec_slice".
//
//   bench_conversion                               every case
//   bench_conversion --benchmark_filter='/engine/' the engine as it is
//   bench_conversion --psnr                        also report the PSNR
//   bench_conversion --outputs=DIR                 keep the outputs (and the
//                                                  source clip.mp4) in DIR
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench_common.h"

namespace trevalux::bench {
namespace {

struct TCase {
    const char* Name;
    const char* Format; // format list entry; nullptr: copy both streams
    TListChoice Choice;
    const char* Extension;
    bool EncodesVideo;
};

const TCase kCases[] = {
    {"iPhone_mpeg4_aac", "iPhone (*.mp4)", {.VideoCodec = "MPEG4"}, "mp4", true},
    {"MP4_h264_aac", "MP4 - MPEG4 Video (*.mp4)", {.VideoCodec = "H264"}, "mp4", true},
    {"3GP_mpeg4_amrnb", "3GP - Mobile Video Format (*.3gp)", {.VideoCodec = "MPEG4"}, "3gp", true},
    {"3GP_h263_amrnb", "3GP - Mobile Video Format (*.3gp)", {.VideoCodec = "H263"}, "3gp", true},
    {"WMV_wmv2_wmav2", "WMV - Windows Media Video (*.wmv)", {}, "wmv", true},
    {"MP3_audio_only", "MP3 - Mpeg Layer3 Audio (*.mp3)", {}, "mp3", false},
    {"copy_to_mkv", nullptr, {}, "mkv", false},
    {"copy_to_mp4", nullptr, {}, "mp4", false},
};

struct TMode {
    const char* Name;
    TThreading Threading;
};

const TMode kModes[] = {
    {"engine", {}},
    {"dec_auto", {.DecoderCount = 0}},
    {"dec_slice", {.DecoderCount = 0, .DecoderType = FF_THREAD_SLICE}},
    {"enc_auto", {.EncoderCount = 0}},
    {"both_auto", {.DecoderCount = 0, .EncoderCount = 0}},
    {"enc_auto_dec_slice", {.DecoderCount = 0, .DecoderType = FF_THREAD_SLICE, .EncoderCount = 0}},
};

struct TGlobals {
    std::unique_ptr<TScratchDir> Dir;
    std::string Clip;
    int64_t ClipFrames = 0;
    std::unique_ptr<TBenchEngine> Engine;
    bool Psnr = false;
    std::string OutputDir; // --outputs=DIR: outputs kept there
};

TGlobals& G()
{
    static TGlobals g;
    return g;
}

// The threading a codec context ended up with (active_thread_type).
const char* ThreadTypeName(int AType)
{
    if (AType & FF_THREAD_FRAME)
        return "frame";
    if (AType & FF_THREAD_SLICE)
        return "slice";
    return "none";
}

void Convert(benchmark::State& AState, const TCase& ACase, const TMode& AMode)
{
    TGlobals& g = G();
    TOutputOptions options;
    if (ACase.Format) {
        TProfileRecord record = ProfileRecord(ACase.Format, ACase.Choice);
        if (!record.Error.empty()) {
            AState.SkipWithError(record.Error.c_str());
            return;
        }
        options = record.Options;
    } else {
        options = CopyRecord();
    }
    if (g.Psnr)
        options.ExtOptions += "psnr\n";
    const std::string name = std::string(ACase.Name) + "_" + AMode.Name + "." + ACase.Extension;
    const std::string output = g.OutputDir.empty() ? g.Dir->File(name) : g.OutputDir + "/" + name;

    SetThreading(AMode.Threading);
    TPeakRss rss;
    rss.Start();
    const double cpu_start = ProcessCpuSeconds();
    const auto wall_start = std::chrono::steady_clock::now();
    TRunResult last;
    for (auto _ : AState) {
        last = g.Engine->Convert(g.Clip, output, options);
        if (!last.Ok()) {
            AState.SkipWithError(("conversion failed: " + last.Message).c_str());
            break;
        }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    const double cpu = ProcessCpuSeconds() - cpu_start;
    const double peak = rss.GrowthMiB();
    if (!last.Ok())
        return;
    const TThreadsSeen seen = ThreadsSeen();

    const auto n = static_cast<double>(AState.iterations());
    if (ACase.EncodesVideo || !ACase.Format)
        AState.counters["fps"]
            = benchmark::Counter(n * static_cast<double>(g.ClipFrames), benchmark::Counter::kIsRate);
    AState.counters["x_realtime"] = benchmark::Counter(n * kClipSeconds, benchmark::Counter::kIsRate);
    AState.counters["cores"] = wall > 0 ? cpu / wall : 0;
    AState.counters["peak_rss_MiB"] = peak;
    if (ACase.EncodesVideo) {
        AState.counters["dec_threads"] = seen.DecoderThreads;
        AState.counters["enc_threads"] = seen.EncoderThreads;
    }
    if (g.Psnr && ACase.EncodesVideo)
        AState.counters["psnr"] = seen.Psnr();

    // The output must be sound, or the figures mean nothing.
    const testmedia::MediaInfo info = testmedia::Probe(output);
    if (!info.ok) {
        AState.SkipWithError(("output unreadable: " + info.error).c_str());
        return;
    }
    int64_t errors = 0;
    for (const auto& s : info.streams)
        errors += s.decode_errors;
    if (errors != 0) {
        AState.SkipWithError((std::to_string(errors) + " decode errors in the output").c_str());
        return;
    }
    if (const testmedia::StreamInfo* v = info.Video()) {
        AState.counters["out_frames"] = static_cast<double>(v->frames);
        AState.counters["lag_ms"] = MeanVideoLagMs(output);
    }
    std::error_code ec;
    AState.counters["out_kB"] = static_cast<double>(std::filesystem::file_size(output, ec)) / 1024.0;
    std::string label = seen.EncoderName;
    if (ACase.EncodesVideo)
        label += std::string(" dec:") + ThreadTypeName(seen.DecoderActiveType)
            + " enc:" + ThreadTypeName(seen.EncoderActiveType);
    if (!rss.WasReset())
        label += label.empty() ? "rss: process peak" : ", rss: process peak";
    AState.SetLabel(label);
}

} // namespace
} // namespace trevalux::bench

int main(int argc, char** argv)
{
    using namespace trevalux::bench;
    TGlobals& g = G();
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--psnr") == 0)
            g.Psnr = true;
        else if (std::strncmp(argv[i], "--outputs=", 10) == 0)
            g.OutputDir = argv[i] + 10;
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;

    g.Engine = std::make_unique<TBenchEngine>();
    g.Dir = std::make_unique<TScratchDir>();
    g.Clip = g.OutputDir.empty() ? g.Dir->File("clip.mp4") : g.OutputDir + "/clip.mp4";
    if (!BindAndWriteClip(*g.Engine, g.Clip, &g.ClipFrames))
        return 1;
    InstallThreadingSwitch();

    for (const TCase& c : kCases) {
        for (const TMode& m : kModes) {
            if (!c.EncodesVideo && std::strcmp(m.Name, "engine") != 0)
                continue;
            benchmark::RegisterBenchmark((std::string("Convert/") + c.Name + "/" + m.Name).c_str(),
                [&c, &m](benchmark::State& AState) { Convert(AState, c, m); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MeasureProcessCPUTime();
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g.Engine.reset();
    g.Dir.reset();
    return 0;
}
