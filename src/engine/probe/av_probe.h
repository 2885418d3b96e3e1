// TAVProbe: opens one media file with libavformat, reads its stream
// parameters and answers questions about it without decoding anything.
//
// The engine component owns one probe; the file list uses it on the UI
// thread when files are added. Not thread-safe: one caller thread, one open
// file at a time. Libraries must be bound (LoadLibraries) before LoadFile.
//
// Queries on a closed probe never fail: they return the records' defaults and
// log "file not loaded." through the libraries' log, which the engine routes
// like any library message.
//
// Example:
//   TAVProbe probe;
//   if (!probe.LoadFile("clip.mp4", "")) { show(probe.LastError()); return; }
//   TAVVideoStreamInfo video;
//   probe.GetVideoStreamInfo(video);   // video.Width == -1 when there is none
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct AVFormatContext;
struct AVIOContext;

namespace trevalux {

// The container's facts (GetFileInfo). Times in microseconds. Texts are
// zero-terminated UTF-8, cut at the array size.
struct TAVFileInfo {
    int64_t StartTime = -1; // AV_NOPTS_VALUE when the container states none
    int64_t Duration = -1; // AV_NOPTS_VALUE when the container states none
    int32_t BitRate = -1; // bit/s, 0 when unknown
    int64_t TimeStamp = -1; // creation time, microseconds since 1970; 0 when none
    char Title[512] = {};
    char Author[512] = {};
    char Copyright[512] = {};
    char Comment[512] = {};
    char Album[512] = {};
    int32_t Year = -1; // 0 when the file states none
    int32_t Track = -1; // 0 when the file states none
    char Genre[32] = {};
};

// One video stream's facts (GetStreamInfo). Start time and duration are in
// the stream's time base.
struct TAVVideoStreamInfo {
    char Language[4] = {};
    char CodecName[32] = {};
    int64_t StartTime = -1;
    int64_t Duration = -1;
    int32_t BitRate = -1;
    int32_t Height = -1;
    int32_t Width = -1;
    // width x sample aspect / height; 0 when the sample aspect is unknown.
    float DisplayAspect = -1.0f;
    // How players turn the stored picture (its display matrix): clockwise
    // degrees (0, 90, 180 or 270), then a mirror left to right when
    // Mirrored. Width, height and display aspect above are the stored
    // picture's; a quarter turn exchanges them on the screen.
    int32_t Rotation = -1;
    bool Mirrored = false;
    int32_t PixFmt = -1; // AVPixelFormat
    int32_t FrameRateNum = -1; // the stream's real frame rate
    int32_t FrameRateDen = -1;
};

class TAVProbe {
public:
    TAVProbe();
    ~TAVProbe();
    TAVProbe(const TAVProbe&) = delete;
    TAVProbe& operator=(const TAVProbe&) = delete;

    // Opens AFileName, forcing the input format AFormatName when it is not
    // empty, and reads its stream parameters. False with LastError set when
    // the file cannot be opened or analysed; the probe is closed then.
    // Throws FFMpegException when the libraries are not bound.
    [[nodiscard]] bool LoadFile(const std::string& AFileName, const std::string& AFormatName);
    // Closes the open file, clears FormatName and sets every statistic to -1.
    // LastError stays.
    void Close();

    void GetFileInfo(TAVFileInfo& AInfo) const;
    // A negative index means the first video stream.
    void GetStreamInfo(int32_t AIndex, TAVVideoStreamInfo& AInfo) const;
    void GetVideoStreamInfo(TAVVideoStreamInfo& AInfo) const { GetStreamInfo(-1, AInfo); }

    // Throws FFMpegException "LibAVCodec not loaded." (and likewise for
    // libavformat, libavutil, libswscale, in that order) unless bound.
    void CheckLibraries() const;

    bool Loaded() const { return Context != nullptr; }
    const std::string& LastError() const { return FLastError; }
    const std::string& FormatName() const { return FFormatName; }

    // -1 while no file is open.
    int32_t StreamCount() const { return FStreamCount; }
    int32_t ProgramCount() const { return FProgramCount; }
    int32_t AudioStreamCount() const { return FAudioStreamCount; }
    int32_t VideoStreamCount() const { return FVideoStreamCount; }
    int32_t SubtitleStreamCount() const { return FSubtitleStreamCount; }
    int32_t FirstAudioStream() const { return FFirstAudioStream; }
    int32_t FirstVideoStream() const { return FFirstVideoStream; }
    int32_t FirstSubtitleStream() const { return FFirstSubtitleStream; }

private:
    // Closes the open file (engine/av/input_context.h does the work), so that
    // this header needs no media-library header.
    struct TContextCloser {
        void operator()(AVFormatContext* AContext) const;
    };

    void ResetStatistics();
    // LoadFile's work. With AInput the file is read through that I/O context
    // (engine/probe/probe_input.h) and AFileName only names it.
    bool Open(const std::string& AFileName, const std::string& AFormatName, AVIOContext* AInput);
    friend bool LoadFileFrom(TAVProbe& AProbe, AVIOContext* AInput, const std::string& AName);

    std::unique_ptr<AVFormatContext, TContextCloser> Context;
    std::string FLastError;
    std::string FFormatName;
    int32_t FStreamCount = -1;
    int32_t FProgramCount = -1;
    int32_t FAudioStreamCount = -1;
    int32_t FVideoStreamCount = -1;
    int32_t FSubtitleStreamCount = -1;
    int32_t FFirstAudioStream = -1;
    int32_t FFirstVideoStream = -1;
    int32_t FFirstSubtitleStream = -1;
};

} // namespace trevalux
