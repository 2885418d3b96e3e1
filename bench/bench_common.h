// Shared pieces of the benchmarks: binding the media libraries from the
// build's Common folder, the generated source clip, the output records of the
// offered formats, one conversion through the engine component on a worker
// thread, the process's memory figures, and a switch that opens the video
// codec contexts with library threading for the threading measurements.
#pragma once

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/binding/ffmpeg_api.h"
#include "engine/trevalux_engine.h"
#include "profiles/choice_list.h"
#include "profiles/format_catalogue.h"
#include "profiles/output_translation.h"
#include "testmedia.h"

namespace trevalux::bench {

// ------------------------------------------------------------------ Set-up

// The folder the program runs from; libmyutil.so lives in its Common folder.
inline std::string ProgramFolder()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

// A fresh folder under the system's temporary directory, removed with its
// contents when the object goes.
class TScratchDir {
public:
    TScratchDir()
    {
        std::random_device rd;
        std::mt19937_64 gen(rd());
        for (;;) {
            Dir = std::filesystem::temp_directory_path()
                / ("trevalux-bench-" + std::to_string(gen() % 100000000));
            std::error_code ec;
            if (std::filesystem::create_directory(Dir, ec))
                break;
        }
    }
    ~TScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }
    TScratchDir(const TScratchDir&) = delete;
    TScratchDir& operator=(const TScratchDir&) = delete;
    std::string File(const std::string& AName) const { return (Dir / AName).string(); }

private:
    std::filesystem::path Dir;
};

// The source clip every conversion benchmark reads: what a phone or a camera
// of the time would hand the program.
inline constexpr double kClipSeconds = 10.0;
inline constexpr int kClipWidth = 640;
inline constexpr int kClipHeight = 360;
inline constexpr testmedia::Rational kClipRate {30000, 1001};

inline testmedia::MediaSpec ClipSpec()
{
    testmedia::MediaSpec spec;
    spec.duration = kClipSeconds;
    spec.video.codec = "libx264";
    spec.video.width = kClipWidth;
    spec.video.height = kClipHeight;
    spec.video.frame_rate = kClipRate;
    spec.video.gop_size = 60;
    spec.video.max_b_frames = 2;
    spec.video.options = {{"preset", "veryfast"}};
    spec.audio.codec = "aac";
    spec.audio.sample_rate = 44100;
    spec.audio.channels = 2;
    return spec;
}

// ----------------------------------------------------------- Output records

// The list entries a user picked for one format; empty keeps the default.
struct TListChoice {
    std::string_view VideoCodec {};
    std::string_view AudioCodec {};
    std::string_view VideoSize {};
};

// What the conversion driver hands to SetOutput for one file of format
// AFormat: the translated lists, the frame rate text and the volume of the
// slider's default position (100%, stored as 255, so volume scaling runs).
// Empty Error on success.
struct TProfileRecord {
    TOutputOptions Options;
    std::string Error;
};

inline TProfileRecord ProfileRecord(std::string_view AFormat, const TListChoice& AChoice = {})
{
    TProfileRecord r;
    TProfileLists lists;
    const int position = lists.ComboOutputFormat.IndexOf(AFormat);
    if (position < 0) {
        r.Error = "no format entry " + std::string(AFormat);
        return r;
    }
    SelectOutputFormat(lists, position);
    auto choose = [&r](TChoiceList& AList, std::string_view AText) {
        if (AText.empty())
            return;
        const int index = AList.IndexOf(AText);
        if (index < 0)
            r.Error = "no list entry " + std::string(AText);
        else
            AList.Select(index);
    };
    choose(lists.ComboVideoCodec, AChoice.VideoCodec);
    choose(lists.ComboAudioCodec, AChoice.AudioCodec);
    choose(lists.ComboVideoSize, AChoice.VideoSize);
    if (!r.Error.empty())
        return r;
    ResetOutputOptions(r.Options);
    r.Options.FrameRate = FrameRateText(lists);
    const TTranslation t = SetCodecOOP(lists, r.Options);
    if (!t.Ok())
        r.Error = t.Error;
    r.Options.AudioVolume = 255;
    return r;
}

// Both streams copied as they are.
inline TOutputOptions CopyRecord()
{
    TOutputOptions o;
    ResetOutputOptions(o);
    o.VideoCodec = "copy";
    o.AudioCodec = "copy";
    return o;
}

// ------------------------------------------------------ Library threading

// How the video codec contexts are opened. With its default CodecThreads of 1
// the engine opens every codec context but libx264's with thread_count 1;
// a count of 1 here leaves that as it is, 0 asks
// the library for its automatic count, and Type is the thread_type
// (FF_THREAD_FRAME, FF_THREAD_SLICE or both).
struct TThreading {
    int DecoderCount = 1;
    int DecoderType = FF_THREAD_FRAME | FF_THREAD_SLICE;
    int EncoderCount = 1;
    int EncoderType = FF_THREAD_FRAME | FF_THREAD_SLICE;
};

// What the library made of the request for the last video decoder and encoder
// opened: thread_count and active_thread_type after avcodec_open2.
struct TThreadsSeen {
    int DecoderThreads = 0;
    int DecoderActiveType = 0;
    int EncoderThreads = 0;
    int EncoderActiveType = 0;
    std::string EncoderName;
    int EncoderWidth = 0;
    int EncoderHeight = 0;
    // Sums of the per-plane squared errors the video encoder reported with
    // its packets (only with the "psnr" option), and how many packets.
    double PlaneError[3] = {0, 0, 0};
    int64_t ErrorPackets = 0;

    // The PSNR of the whole video output (yuv420p), or NaN without errors.
    double Psnr() const
    {
        const double sum = PlaneError[0] + PlaneError[1] + PlaneError[2];
        if (ErrorPackets == 0 || sum <= 0)
            return std::nan("");
        const double samples = 1.5 * EncoderWidth * EncoderHeight * static_cast<double>(ErrorPackets);
        return 10.0 * std::log10(255.0 * 255.0 * samples / sum);
    }
};

namespace detail {
inline decltype(&::avcodec_open2) RealOpen = nullptr;
inline std::mutex ThreadingMutex;
inline TThreading Threading;
inline TThreadsSeen Seen;

inline int OpenWithThreading(AVCodecContext* ACtx, const AVCodec* ACodec, AVDictionary** AOptions)
{
    const AVCodec* codec = ACodec ? ACodec : ACtx->codec;
    const bool video = codec && codec->type == AVMEDIA_TYPE_VIDEO;
    const bool encoder = video && ff::av_codec_is_encoder(codec);
    TThreading t;
    {
        std::lock_guard<std::mutex> guard(ThreadingMutex);
        t = Threading;
    }
    if (video) {
        const int count = encoder ? t.EncoderCount : t.DecoderCount;
        if (count != 1) {
            ACtx->thread_count = count;
            ACtx->thread_type = encoder ? t.EncoderType : t.DecoderType;
        }
    }
    const int ret = RealOpen(ACtx, ACodec, AOptions);
    if (video && ret >= 0) {
        std::lock_guard<std::mutex> guard(ThreadingMutex);
        if (encoder) {
            Seen.EncoderThreads = ACtx->thread_count;
            Seen.EncoderActiveType = ACtx->active_thread_type;
            Seen.EncoderName = codec->name;
            Seen.EncoderWidth = ACtx->width;
            Seen.EncoderHeight = ACtx->height;
        } else {
            Seen.DecoderThreads = ACtx->thread_count;
            Seen.DecoderActiveType = ACtx->active_thread_type;
        }
    }
    return ret;
}

inline decltype(&::av_packet_get_side_data) RealSideData = nullptr;

// The engine reads every encoded video packet's quality statistics once;
// their error sums give the PSNR.
inline uint8_t* SideDataWithStats(const AVPacket* APacket, AVPacketSideDataType AType, size_t* ASize)
{
    uint8_t* data = RealSideData(APacket, AType, ASize);
    if (AType == AV_PKT_DATA_QUALITY_STATS && data && ASize && *ASize >= 8 + 3 * 8 && data[5] >= 3) {
        std::lock_guard<std::mutex> guard(ThreadingMutex);
        for (int i = 0; i < 3; ++i) {
            uint64_t v = 0;
            for (int b = 7; b >= 0; --b)
                v = (v << 8) | data[8 + 8 * i + b];
            Seen.PlaneError[i] += static_cast<double>(v);
        }
        ++Seen.ErrorPackets;
    }
    return data;
}
} // namespace detail

// Routes the engine's bound avcodec_open2 through OpenWithThreading and its
// av_packet_get_side_data through SideDataWithStats. With CodecThreads 1
// the engine keeps thread_count 1 on the contexts it opens; this lets the benchmarks measure
// other settings without touching it. Call once, after the libraries are
// bound and before any conversion starts.
inline void InstallThreadingSwitch()
{
    if (detail::RealOpen)
        return;
    detail::RealOpen = ff::avcodec_open2;
    ff::avcodec_open2 = &detail::OpenWithThreading;
    detail::RealSideData = ff::av_packet_get_side_data;
    ff::av_packet_get_side_data = &detail::SideDataWithStats;
}

inline void SetThreading(const TThreading& AThreading)
{
    std::lock_guard<std::mutex> guard(detail::ThreadingMutex);
    detail::Threading = AThreading;
    detail::Seen = TThreadsSeen();
}

inline TThreadsSeen ThreadsSeen()
{
    std::lock_guard<std::mutex> guard(detail::ThreadingMutex);
    return detail::Seen;
}

// ------------------------------------------------------------ Conversions

struct TRunResult {
    bool Finished = false;
    bool Exception = false;
    std::string Message; // the termination message, or the set-up error
    std::vector<std::string> Logs; // the task's log lines
    int32_t LastFrame = 0; // frame number of the last progress report
    bool SetupFailed = false;
    bool Ok() const { return Finished && !Exception && !SetupFailed; }
};

// One engine component the way the application drives it: AddInput,
// SetOutput, StartTasks(1), and a wait for the end of the queue.
class TBenchEngine {
public:
    TBenchEngine()
    {
        Engine.OnLog = [this](int32_t AIndex, TLogLevel, const std::string& AMsg) {
            std::lock_guard<std::mutex> guard(Mutex);
            if (AIndex == 0 && KeepLogs)
                Result.Logs.push_back(AMsg);
        };
        Engine.OnProgress = [this](int32_t, int32_t AFrame, int32_t, int32_t, float, float, int64_t,
                                int32_t) { Result.LastFrame = AFrame; };
        Engine.OnTerminate
            = [this](int32_t AIndex, bool AFinished, bool AException, const std::string& AMsg) {
                  std::lock_guard<std::mutex> guard(Mutex);
                  if (AIndex == 0) {
                      Result.Finished = AFinished;
                      Result.Exception = AException;
                      Result.Message = AMsg;
                  } else if (AIndex < 0) {
                      QueueDone = true;
                      Done.notify_all();
                  }
              };
    }

    // Binds the libraries from the program's Common folder (then the system
    // search). Empty on success.
    std::string Bind()
    {
        if (!Engine.BindLibraries(ProgramFolder() + "/Common", true))
            return Engine.LastError();
        return {};
    }

    // Converts AInput into AOutput (removed first) and waits for the end.
    TRunResult Convert(const std::string& AInput, const std::string& AOutput, TOutputOptions AOptions)
    {
        std::error_code ec;
        std::filesystem::remove(AOutput, ec);
        Engine.ClearTasks();
        Result = TRunResult();
        QueueDone = false;
        TInputOptions input;
        ResetInputOptions(input);
        input.StartTime = 0;
        if (Engine.AddInput(AInput, &input) < 0 || !Engine.SetOutput(0, AOutput, &AOptions)) {
            Result.SetupFailed = true;
            Result.Message = Engine.LastError();
            return Result;
        }
        Engine.StartTasks(1);
        {
            std::unique_lock<std::mutex> guard(Mutex);
            Done.wait(guard, [this] { return QueueDone; });
        }
        Engine.ClearTasks();
        return Result;
    }

    TFFmpegEngine Engine;
    bool KeepLogs = true;

private:
    std::mutex Mutex;
    std::condition_variable Done;
    bool QueueDone = false;
    TRunResult Result;
};

// The start of every benchmark program: binds AEngine's libraries and writes
// the benchmark clip to AClip; AFrames (may be null) gets its pictures. Says
// what failed on the standard error and returns false.
inline bool BindAndWriteClip(TBenchEngine& AEngine, const std::string& AClip, int64_t* AFrames = nullptr)
{
    if (const std::string error = AEngine.Bind(); !error.empty()) {
        std::cerr << "cannot bind the media libraries: " << error << "\n";
        return false;
    }
    if (auto r = testmedia::Generate(ClipSpec(), AClip); !r) {
        std::cerr << "cannot generate the source clip: " << r.error << "\n";
        return false;
    }
    if (AFrames) {
        const testmedia::MediaInfo clip = testmedia::Probe(AClip);
        if (!clip.ok || !clip.Video()) {
            std::cerr << "the source clip is unreadable: " << clip.error << "\n";
            return false;
        }
        *AFrames = clip.Video()->frames;
    }
    return true;
}

// ------------------------------------------------------------ A/V timing

// How late the pictures of AFile show their source frame, in milliseconds on
// average: the clip draws each frame's number in a strip along the bottom, so
// every decoded picture says which source frame it shows; its lag is its time
// from the first picture minus that frame's time in the clip. A copy lags by
// 0; a rate conversion that shows the latest source frame not after its own
// time by under one source frame (about 17 ms from 29.97 to 25 fps); a decoder
// delay that the picture clock does not know about adds to it. NaN when the
// file has no readable pictures. Calls the libraries directly (not the
// engine's bound entry points, so that the threading switch leaves it alone).
inline double MeanVideoLagMs(const std::string& AFile)
{
    const double nan = std::nan("");
    AVFormatContext* fc = nullptr;
    if (::avformat_open_input(&fc, AFile.c_str(), nullptr, nullptr) < 0)
        return nan;
    double sum = 0;
    int count = 0;
    AVCodecContext* dec = nullptr;
    AVPacket* pkt = ::av_packet_alloc();
    AVFrame* frame = ::av_frame_alloc();
    const int index = ::avformat_find_stream_info(fc, nullptr) >= 0
        ? ::av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
        : -1;
    if (index >= 0 && pkt && frame) {
        const AVStream* st = fc->streams[index];
        const AVCodec* codec = ::avcodec_find_decoder(st->codecpar->codec_id);
        dec = codec ? ::avcodec_alloc_context3(codec) : nullptr;
        if (dec && ::avcodec_parameters_to_context(dec, st->codecpar) >= 0
            && ::avcodec_open2(dec, codec, nullptr) >= 0) {
            int64_t first = AV_NOPTS_VALUE;
            const double source_frame = static_cast<double>(kClipRate.den) / kClipRate.num;
            auto drain = [&] {
                while (::avcodec_receive_frame(dec, frame) >= 0) {
                    const int w = frame->width;
                    const int h = frame->height;
                    const int strip = std::max(2, h / 16);
                    const uint8_t* row = frame->data[0] + (h - strip / 2 - 1) * frame->linesize[0];
                    unsigned number = 0;
                    for (int b = 0; b < 16; ++b)
                        number = (number << 1) | (row[(2 * b + 1) * w / 32] > 128 ? 1u : 0u);
                    const int64_t pts = frame->best_effort_timestamp;
                    if (pts != AV_NOPTS_VALUE && first == AV_NOPTS_VALUE)
                        first = pts;
                    if (pts != AV_NOPTS_VALUE && number < 100000) {
                        sum += (pts - first) * ::av_q2d(st->time_base) - number * source_frame;
                        ++count;
                    }
                    ::av_frame_unref(frame);
                }
            };
            while (::av_read_frame(fc, pkt) >= 0) {
                if (pkt->stream_index == index && ::avcodec_send_packet(dec, pkt) >= 0)
                    drain();
                ::av_packet_unref(pkt);
            }
            ::avcodec_send_packet(dec, nullptr);
            drain();
        }
    }
    ::avcodec_free_context(&dec);
    ::av_frame_free(&frame);
    ::av_packet_free(&pkt);
    ::avformat_close_input(&fc);
    // Rounded to 10 us, so that a copy reads 0 and not a rounding residue.
    if (!count)
        return nan;
    const double lag = std::round(100000.0 * sum / count) / 100.0;
    return lag == 0 ? 0.0 : lag; // no "-0"
}

// ------------------------------------------------------------------ Memory

// A line "Name:   1234 kB" of /proc/self/status, in KiB; -1 when missing.
inline int64_t StatusKiB(const char* AName)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(AName) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::strtoll(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

// Peak resident memory over a span of the run. Start hands the heap's free
// pages back to the system (so that memory freed by earlier work does not
// hide what the span needs) and resets the kernel's high-water mark
// (clear_refs 5) where it can; otherwise the growth is that of the
// process-wide maximum (ru_maxrss), which only shows a new peak.
class TPeakRss {
public:
    void Start()
    {
        malloc_trim(0);
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        clear.flush();
        Reset = static_cast<bool>(clear);
        StartRss = Reset ? StatusKiB("VmRSS") : MaxRss();
    }
    // Growth of the peak over the resident size at Start, in MiB.
    double GrowthMiB() const
    {
        const int64_t peak = Reset ? StatusKiB("VmHWM") : MaxRss();
        return static_cast<double>(peak - StartRss) / 1024.0;
    }
    bool WasReset() const { return Reset; }

private:
    static int64_t MaxRss()
    {
        rusage u {};
        getrusage(RUSAGE_SELF, &u);
        return u.ru_maxrss;
    }
    bool Reset = false;
    int64_t StartRss = 0;
};

// Processor time of the whole process (every thread), in seconds.
inline double ProcessCpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace trevalux::bench
