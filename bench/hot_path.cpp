// The per-frame path: how many heap allocations a conversion makes for each
// output frame once it runs (the engine should add none beyond what the media
// libraries do), and micro-benchmarks of the engine's own per-frame picture
// and sample helpers.
//
// Allocations are counted by replacing the C allocator of this program
// (malloc, calloc, realloc, the aligned variants) with counting forwarders to
// glibc's own, and the global operator new / delete, which then count the C++
// allocations apart. Every thread is counted, library threads included. The
// steady state is the difference of two runs of the same conversion that stop
// at different output durations (RecordingTime): what set-up and tear-down
// cost cancels out, and what is left is divided by the difference in output
// frames (pictures, or audio packets for audio-only formats).
//
// Allocations/<format> counters:
//   allocs_per_frame      malloc-family calls plus operator new per output frame
//   new_per_frame         of those, C++ operator new (the engine's own code)
//   kB_per_frame          bytes requested per output frame
//   fixed_allocs          allocations of one conversion that do not grow
//                         with its length (set-up, probing, tear-down)
//   heap_retained_kB      heap in use (mallinfo2) after a run, minus after the
//                         warm-up run: what conversions leave behind
//
//   bench_hot_path --benchmark_filter=Allocations   only the counts
//   bench_hot_path --benchmark_filter=Ops           only the helpers
//   bench_hot_path --alloc_sites                    also print, per format, the
//       call chains that allocate in the steady state (slow: every
//       allocation is unwound)
#include <benchmark/benchmark.h>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench_common.h"
#include "engine/transcode/audio_ops.h"
#include "engine/transcode/picture_turn.h"
#include "engine/transcode/video_ops.h"

// ------------------------------------------------------- Counting allocator

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
void* __libc_valloc(size_t);
void* __libc_pvalloc(size_t);
}

namespace {

struct TAllocCounters {
    std::atomic<bool> On {false};
    std::atomic<uint64_t> Calls {0}; // malloc family
    std::atomic<uint64_t> NewCalls {0}; // operator new
    std::atomic<uint64_t> Bytes {0};
};

// Constant-initialised, so it is ready before any constructor allocates.
constinit TAllocCounters Counters;

void RecordSite();

inline void CountC(size_t ABytes)
{
    if (Counters.On.load(std::memory_order_relaxed)) {
        Counters.Calls.fetch_add(1, std::memory_order_relaxed);
        Counters.Bytes.fetch_add(ABytes, std::memory_order_relaxed);
        RecordSite();
    }
}

inline void CountNew(size_t ABytes)
{
    if (Counters.On.load(std::memory_order_relaxed)) {
        Counters.NewCalls.fetch_add(1, std::memory_order_relaxed);
        Counters.Bytes.fetch_add(ABytes, std::memory_order_relaxed);
        RecordSite();
    }
}

struct TAllocSnapshot {
    uint64_t Calls = 0;
    uint64_t NewCalls = 0;
    uint64_t Bytes = 0;
    uint64_t Total() const { return Calls + NewCalls; }
};

TAllocSnapshot Snapshot()
{
    return {Counters.Calls.load(), Counters.NewCalls.load(), Counters.Bytes.load()};
}

// Call chains of allocations (--alloc_sites): a fixed table, so that
// recording allocates nothing. Phase 0 and 1 count the two runs apart.
constexpr int kSiteDepth = 14;
constexpr size_t kSiteSlots = size_t {1} << 15;

struct TSite {
    uint64_t Hash = 0;
    int Depth = 0;
    void* Frames[kSiteDepth] = {};
    uint64_t Count[2] = {0, 0};
};

constinit std::atomic<int> TracePhase {-1};
constinit std::atomic_flag SiteLock = ATOMIC_FLAG_INIT;
TSite* Sites = nullptr; // kSiteSlots entries, set up before tracing starts
thread_local bool InTrace = false;

void RecordSite()
{
    const int phase = TracePhase.load(std::memory_order_relaxed);
    if (phase < 0 || InTrace || !Sites)
        return;
    InTrace = true;
    void* frames[kSiteDepth + 2];
    const int n = backtrace(frames, kSiteDepth + 2);
    // Frames 0 and 1 are this function and the counting forwarder.
    const int first = std::min(2, n);
    uint64_t hash = 1469598103934665603ull;
    for (int i = first; i < n; ++i)
        hash = (hash ^ reinterpret_cast<uintptr_t>(frames[i])) * 1099511628211ull;
    while (SiteLock.test_and_set(std::memory_order_acquire)) { }
    for (size_t k = 0; k < kSiteSlots; ++k) {
        TSite& s = Sites[(hash + k) & (kSiteSlots - 1)];
        if (s.Depth == 0) {
            s.Hash = hash;
            s.Depth = n - first;
            std::copy(frames + first, frames + n, s.Frames);
        }
        if (s.Hash == hash) {
            ++s.Count[phase];
            break;
        }
    }
    SiteLock.clear(std::memory_order_release);
    InTrace = false;
}

} // namespace

extern "C" {
void* malloc(size_t ASize) noexcept
{
    CountC(ASize);
    return __libc_malloc(ASize);
}
void* calloc(size_t ACount, size_t ASize) noexcept
{
    CountC(ACount * ASize);
    return __libc_calloc(ACount, ASize);
}
void* realloc(void* APtr, size_t ASize) noexcept
{
    CountC(ASize);
    return __libc_realloc(APtr, ASize);
}
void* reallocarray(void* APtr, size_t ACount, size_t ASize) noexcept
{
    if (ASize != 0 && ACount > SIZE_MAX / ASize) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(APtr, ACount * ASize);
}
void free(void* APtr) noexcept
{
    __libc_free(APtr);
}
void* memalign(size_t AAlign, size_t ASize) noexcept
{
    CountC(ASize);
    return __libc_memalign(AAlign, ASize);
}
void* aligned_alloc(size_t AAlign, size_t ASize) noexcept
{
    CountC(ASize);
    return __libc_memalign(AAlign, ASize);
}
int posix_memalign(void** APtr, size_t AAlign, size_t ASize) noexcept
{
    if (AAlign % sizeof(void*) != 0 || (AAlign & (AAlign - 1)) != 0)
        return EINVAL;
    CountC(ASize);
    void* p = __libc_memalign(AAlign, ASize);
    if (!p)
        return ENOMEM;
    *APtr = p;
    return 0;
}
void* valloc(size_t ASize) noexcept
{
    CountC(ASize);
    return __libc_valloc(ASize);
}
void* pvalloc(size_t ASize) noexcept
{
    CountC(ASize);
    return __libc_pvalloc(ASize);
}
}

void* operator new(size_t ASize)
{
    CountNew(ASize);
    if (void* p = __libc_malloc(ASize ? ASize : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t ASize)
{
    return operator new(ASize);
}
void* operator new(size_t ASize, const std::nothrow_t&) noexcept
{
    CountNew(ASize);
    return __libc_malloc(ASize ? ASize : 1);
}
void* operator new[](size_t ASize, const std::nothrow_t& ATag) noexcept
{
    return operator new(ASize, ATag);
}
void operator delete(void* APtr) noexcept
{
    __libc_free(APtr);
}
void operator delete[](void* APtr) noexcept
{
    __libc_free(APtr);
}
void operator delete(void* APtr, size_t) noexcept
{
    __libc_free(APtr);
}
void operator delete[](void* APtr, size_t) noexcept
{
    __libc_free(APtr);
}

namespace trevalux::bench {
namespace {

// ------------------------------------------------------------- Allocations

struct TGlobals {
    std::unique_ptr<TScratchDir> Dir;
    std::string Clip;
    std::string TurnedClip; // the same clip stored on its side, as a phone held upright writes it
    std::unique_ptr<TBenchEngine> Engine;
    bool PrintSites = false;
};

TGlobals& G()
{
    static TGlobals g;
    return g;
}

struct TCase {
    const char* Name;
    const char* Format; // nullptr: copy both streams
    TListChoice Choice;
    const char* Extension;
    bool Turned = false; // the source is the clip stored on its side
};

const TCase kCases[] = {
    {"iPhone_mpeg4_aac", "iPhone (*.mp4)", {.VideoCodec = "MPEG4"}, "mp4"},
    {"MP4_h264_aac", "MP4 - MPEG4 Video (*.mp4)", {.VideoCodec = "H264"}, "mp4"},
    {"3GP_mpeg4_amrnb", "3GP - Mobile Video Format (*.3gp)", {.VideoCodec = "MPEG4"}, "3gp"},
    {"WMV_wmv2_wmav2", "WMV - Windows Media Video (*.wmv)", {}, "wmv"},
    {"MP3_audio_only", "MP3 - Mpeg Layer3 Audio (*.mp3)", {}, "mp3"},
    {"copy_to_mkv", nullptr, {}, "mkv"},
    // Pictures turned upright before the encoder (at the upright size) and
    // before the scaler.
    {"MP4_mpeg4_aac_turned", "MP4 - MPEG4 Video (*.mp4)",
        {.VideoCodec = "MPEG4", .VideoSize = "Original Video Size"}, "mp4", true},
    {"iPhone_mpeg4_aac_turned", "iPhone (*.mp4)", {.VideoCodec = "MPEG4"}, "mp4", true},
};

// "module:function" of a code address; the function is the nearest exported
// symbol (static functions of a library show as the exported one before them).
std::string FrameName(void* APc)
{
    Dl_info info {};
    if (!dladdr(APc, &info) || !info.dli_fname)
        return "?";
    std::string module = std::filesystem::path(info.dli_fname).filename().string();
    module = module.substr(0, module.find(".so"));
    if (module.rfind("lib", 0) == 0)
        module.erase(0, 3);
    std::string name = "?";
    if (info.dli_sname) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        name = status == 0 && demangled ? demangled : info.dli_sname;
        std::free(demangled);
        name = name.substr(0, name.find('('));
    }
    return module + ":" + name;
}

// The chains whose count grew between the two runs, per extra output frame,
// most frequent first. A chain runs from the allocator's caller to the
// second frame in the engine (or six frames when no engine frame is on it).
void PrintSites(const std::string& ACase, int64_t AFrames)
{
    std::map<std::string, double> chains;
    for (size_t k = 0; k < kSiteSlots; ++k) {
        const TSite& s = Sites[k];
        if (s.Depth == 0 || s.Count[1] <= s.Count[0])
            continue;
        std::string chain;
        int engine_frames = 0;
        for (int i = 0; i < s.Depth && engine_frames < 2 && (i < 6 || engine_frames > 0); ++i) {
            const std::string name = FrameName(s.Frames[i]);
            if (name.rfind("trevalux_engine:", 0) == 0)
                ++engine_frames;
            chain += (chain.empty() ? "" : " < ") + name;
        }
        chains[chain] += static_cast<double>(s.Count[1] - s.Count[0]) / static_cast<double>(AFrames);
    }
    std::vector<std::pair<double, std::string>> sorted;
    for (const auto& [chain, count] : chains)
        sorted.emplace_back(count, chain);
    std::sort(sorted.rbegin(), sorted.rend());
    std::printf("\nAllocation sites per output frame, %s:\n", ACase.c_str());
    for (size_t i = 0; i < sorted.size() && i < 25; ++i)
        if (sorted[i].first >= 0.05)
            std::printf("%8.2f  %s\n", sorted[i].first, sorted[i].second.c_str());
    std::fflush(stdout);
}

struct TCounted {
    TAllocSnapshot Allocs;
    int64_t Frames = 0; // pictures, or audio packets without video
    std::string Error;
};

// One conversion with the allocator counting from AddInput to the end of
// ClearTasks.
TCounted CountedRun(const std::string& AInput, const std::string& AOutput, TOutputOptions AOptions)
{
    TCounted c;
    const TAllocSnapshot before = Snapshot();
    Counters.On = true;
    const TRunResult run = G().Engine->Convert(AInput, AOutput, std::move(AOptions));
    Counters.On = false;
    const TAllocSnapshot after = Snapshot();
    if (!run.Ok()) {
        c.Error = "conversion failed: " + run.Message;
        return c;
    }
    c.Allocs = {after.Calls - before.Calls, after.NewCalls - before.NewCalls, after.Bytes - before.Bytes};
    const testmedia::MediaInfo info = testmedia::Probe(AOutput);
    if (!info.ok) {
        c.Error = "output unreadable: " + info.error;
        return c;
    }
    if (const testmedia::StreamInfo* v = info.Video())
        c.Frames = v->packets;
    else if (const testmedia::StreamInfo* a = info.Audio())
        c.Frames = a->packets;
    return c;
}

void Allocations(benchmark::State& AState, const TCase& ACase)
{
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
    const std::string output = G().Dir->File(std::string("out_") + ACase.Name + "." + ACase.Extension);
    TOutputOptions short_options = options;
    short_options.RecordingTime = 4000; // milliseconds; the clip lasts 10 s

    const std::string& input = ACase.Turned ? G().TurnedClip : G().Clip;
    for (auto _ : AState) {
        // The first run pays for what the libraries set up once per process.
        const TCounted warm = CountedRun(input, output, options);
        const size_t heap_base = mallinfo2().uordblks;
        if (G().PrintSites) {
            for (size_t k = 0; k < kSiteSlots; ++k)
                Sites[k] = TSite();
            TracePhase = 0;
        }
        const TCounted part = CountedRun(input, output, short_options);
        if (G().PrintSites)
            TracePhase = 1;
        const TCounted full = CountedRun(input, output, options);
        TracePhase = -1;
        const size_t heap_after = mallinfo2().uordblks;
        for (const TCounted* c : {&warm, &part, &full})
            if (!c->Error.empty()) {
                AState.SkipWithError(c->Error.c_str());
                return;
            }
        const int64_t frames = full.Frames - part.Frames;
        if (frames <= 0) {
            AState.SkipWithError("the shorter run wrote as many frames as the full one");
            return;
        }
        const auto per_frame = [frames](uint64_t AFull, uint64_t APart) {
            return (static_cast<double>(AFull) - static_cast<double>(APart)) / static_cast<double>(frames);
        };
        const double allocs = per_frame(full.Allocs.Total(), part.Allocs.Total());
        AState.counters["allocs_per_frame"] = allocs;
        AState.counters["new_per_frame"] = per_frame(full.Allocs.NewCalls, part.Allocs.NewCalls);
        AState.counters["kB_per_frame"] = per_frame(full.Allocs.Bytes, part.Allocs.Bytes) / 1024.0;
        AState.counters["fixed_allocs"]
            = static_cast<double>(part.Allocs.Total()) - allocs * static_cast<double>(part.Frames);
        AState.counters["frames"] = static_cast<double>(full.Frames);
        AState.counters["heap_retained_kB"]
            = (static_cast<double>(heap_after) - static_cast<double>(heap_base)) / 1024.0;
        if (G().PrintSites)
            PrintSites(ACase.Name, frames);
    }
}

// ------------------------------------------------------------- Picture ops

// A picture in memory of its own, planes laid out like the decoders' (lines
// padded to 64 bytes).
class TPicture {
public:
    TPicture(int AWidth, int AHeight, AVPixelFormat AFormat)
    {
        const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_get(AFormat);
        const int planes = d->flags & AV_PIX_FMT_FLAG_PLANAR ? 3 : 1;
        size_t offsets[4] = {};
        size_t total = 0;
        for (int p = 0; p < planes; ++p) {
            const int w = p ? -((-AWidth) >> d->log2_chroma_w) : AWidth;
            const int h = p ? -((-AHeight) >> d->log2_chroma_h) : AHeight;
            Planes.linesize[p] = (w * (planes == 1 ? d->comp[0].step : 1) + 63) & ~63;
            offsets[p] = total;
            total += static_cast<size_t>(Planes.linesize[p]) * static_cast<size_t>(h);
        }
        Memory.assign(total + 64, 0);
        uint8_t* base = Memory.data();
        base += (64 - reinterpret_cast<uintptr_t>(base) % 64) % 64;
        for (int p = 0; p < planes; ++p)
            Planes.data[p] = base + offsets[p];
        for (size_t i = 0; i < total; ++i)
            base[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
    }
    TPicturePlanes Planes;

private:
    std::vector<uint8_t> Memory;
};

// A 640x360 4:2:0 picture turned upright, a quarter (arg 90) or a half turn.
void Turn(benchmark::State& AState)
{
    const TPictureTurn turn = PictureTurnFromDegrees(static_cast<int>(AState.range(0)), false);
    int width = 0;
    int height = 0;
    TurnedSize(turn, 640, 360, width, height);
    TPicture source(640, 360, AV_PIX_FMT_YUV420P);
    TPicture dest(width, height, AV_PIX_FMT_YUV420P);
    for (auto _ : AState) {
        const int r = TurnPicture(dest.Planes, source.Planes, AV_PIX_FMT_YUV420P, 640, 360, turn);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    AState.SetItemsProcessed(AState.iterations() * 640 * 360);
}

// A 320x240 picture into a 320x240 frame with letterbox bars: 30 lines on top
// and below, as the 4:3 profiles do for a 16:9 source.
void PadWithSource(benchmark::State& AState)
{
    const int color[3] = {16, 128, 128};
    TPicture source(320, 180, AV_PIX_FMT_YUV420P);
    TPicture dest(320, 240, AV_PIX_FMT_YUV420P);
    for (auto _ : AState) {
        const int r
            = PadPicture(dest.Planes, &source.Planes, 240, 320, AV_PIX_FMT_YUV420P, 30, 30, 0, 0, color);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    AState.SetItemsProcessed(AState.iterations() * 320 * 240);
}

// Bars only: the scaler has written the inner rectangle.
void PadBarsOnly(benchmark::State& AState)
{
    const int color[3] = {16, 128, 128};
    TPicture dest(320, 240, AV_PIX_FMT_YUV420P);
    for (auto _ : AState) {
        const int r = PadPicture(dest.Planes, nullptr, 240, 320, AV_PIX_FMT_YUV420P, 30, 30, 0, 0, color);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    AState.SetItemsProcessed(AState.iterations() * 320 * 240);
}

void CropView(benchmark::State& AState)
{
    TPicture source(640, 360, AV_PIX_FMT_YUV420P);
    TPicturePlanes view;
    for (auto _ : AState) {
        const int r = CropPicture(view, source.Planes, AV_PIX_FMT_YUV420P, 8, 16);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(view);
    }
}

void Deinterlace(benchmark::State& AState)
{
    const int w = static_cast<int>(AState.range(0));
    const int h = static_cast<int>(AState.range(1));
    TPicture source(w, h, AV_PIX_FMT_YUV420P);
    TPicture dest(w, h, AV_PIX_FMT_YUV420P);
    for (auto _ : AState) {
        const int r = DeinterlacePicture(dest.Planes, source.Planes, AV_PIX_FMT_YUV420P, w, h);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    AState.SetItemsProcessed(AState.iterations() * w * h);
}

// ------------------------------------------------------------- Sample ops

// One AAC frame's worth of stereo: 1024 sample frames.
constexpr int kAudioFrame = 1024;
constexpr int kAudioChannels = 2;

std::vector<int16_t> TestSamples()
{
    std::vector<int16_t> s(kAudioFrame * kAudioChannels);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>((static_cast<int>(i) * 2654435761u) >> 16);
    return s;
}

void Volume(benchmark::State& AState)
{
    std::vector<int16_t> samples = TestSamples();
    const int volume = static_cast<int>(AState.range(0));
    for (auto _ : AState) {
        ScaleVolume(samples.data(), samples.size(), volume);
        benchmark::ClobberMemory();
    }
    AState.SetItemsProcessed(AState.iterations() * static_cast<int64_t>(samples.size()));
}

void FromS16(benchmark::State& AState)
{
    const auto format = static_cast<AVSampleFormat>(AState.range(0));
    const std::vector<int16_t> samples = TestSamples();
    std::vector<double> memory(kAudioFrame * kAudioChannels); // room for the widest format
    uint8_t* planes[kAudioChannels];
    for (int c = 0; c < kAudioChannels; ++c)
        planes[c] = reinterpret_cast<uint8_t*>(memory.data() + c * kAudioFrame);
    AState.SetLabel(ff::av_get_sample_fmt_name(format));
    for (auto _ : AState) {
        const bool ok = ConvertFromS16(samples.data(), kAudioFrame, kAudioChannels, format, planes);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    AState.SetItemsProcessed(AState.iterations() * kAudioFrame * kAudioChannels);
}

} // namespace
} // namespace trevalux::bench

int main(int argc, char** argv)
{
    using namespace trevalux::bench;
    TGlobals& g = G();
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--alloc_sites") == 0)
            g.PrintSites = true;
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    std::vector<TSite> sites;
    if (g.PrintSites) {
        sites.resize(kSiteSlots);
        Sites = sites.data();
        void* warm[4];
        backtrace(warm, 4); // loads the unwinder before anything is traced
    }
    g.Engine = std::make_unique<TBenchEngine>();
    g.Engine->KeepLogs = false;
    g.Dir = std::make_unique<TScratchDir>();
    g.Clip = g.Dir->File("clip.mp4");
    if (!BindAndWriteClip(*g.Engine, g.Clip))
        return 1;
    trevalux::testmedia::MediaSpec turned = ClipSpec();
    turned.video.rotation = 90;
    g.TurnedClip = g.Dir->File("turned.mp4");
    if (auto r = trevalux::testmedia::Generate(turned, g.TurnedClip); !r) {
        std::cerr << "cannot generate the turned clip: " << r.error << "\n";
        return 1;
    }

    for (const TCase& c : kCases)
        benchmark::RegisterBenchmark((std::string("Allocations/") + c.Name).c_str(),
            [&c](benchmark::State& AState) { Allocations(AState, c); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::RegisterBenchmark("Ops/PadPicture/320x240_letterbox_copy", PadWithSource);
    benchmark::RegisterBenchmark("Ops/PadPicture/320x240_letterbox_bars", PadBarsOnly);
    benchmark::RegisterBenchmark("Ops/CropPicture/view", CropView);
    benchmark::RegisterBenchmark("Ops/TurnPicture/640x360", Turn)->Arg(90)->Arg(180);
    benchmark::RegisterBenchmark("Ops/DeinterlacePicture", Deinterlace)->Args({640, 360})->Args({720, 576});
    benchmark::RegisterBenchmark("Ops/ScaleVolume/1024x2", Volume)->Arg(255)->Arg(600);
    benchmark::RegisterBenchmark("Ops/ConvertFromS16/1024x2", FromS16)
        ->Arg(AV_SAMPLE_FMT_FLTP)
        ->Arg(AV_SAMPLE_FMT_S16P)
        ->Arg(AV_SAMPLE_FMT_S32)
        ->Arg(AV_SAMPLE_FMT_FLT);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g.Engine.reset();
    g.Dir.reset();
    return 0;
}
