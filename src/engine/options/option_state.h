// The option state of one conversion task: every setting as it stands after
// the named options ("vcodec", "ab", "s", ...) were applied, the library
// option contexts that hold the settings the media libraries define
// themselves, and the handlers that apply one option by name.
//
// The task (TCustomFFmpeg) owns one as its member Options, and the
// transcoder reads the settings through it. The option layer knows nothing
// of threads or events and reaches the outside world only through its host
// (TOptionHost, engine/options/option_host.h): logging, the hook seams and
// the stream creation of "newvideo" ...
//
// Ownership: the task owns everything here. The input and output file lists
// own their opened format contexts; the seven option contexts are created by
// Reset and released by FreeOptionResources (and by the destructor).
// Thread: options are applied on the thread that configures the task (the
// main thread); the run reads the state on the task's own thread afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/av/codec_objects.h"
#include "engine/av/format_context.h"
#include "engine/av/input_context.h"
#include "engine/av/output_context.h"
#include "engine/av/sws_context.h"
#include "engine/hooks/hook_ranges.h"
#include "engine/options/option_host.h"
#include "engine/options/task_options.h"

namespace trevalux {

// Capacity of the per-task tables: input files, output files, stream maps,
// meta data maps and the streams of one input file whose time stamp scale can
// be set.
inline constexpr int kMaxFiles = 20;
inline constexpr int kMaxStreams = 20;

// One "map" option: output streams are taken from stream StreamIndex of input
// FileIndex and synchronised to stream SyncStreamIndex of input SyncFileIndex.
struct TStreamMap {
    int FileIndex = 0;
    int StreamIndex = 0;
    int SyncFileIndex = 0;
    int SyncStreamIndex = 0;
};

// One "map_meta_data" option: the meta data of input InFile go to output OutFile.
struct TMetaDataMap {
    int OutFile = 0;
    int InFile = 0;
};

// The settings of a task with their reset values. A plain value record, so
// that a reset is one assignment and no item can be forgotten.
struct TOptionValues {
    // Maps, in the order the options gave them (at most kMaxFiles each).
    std::vector<TStreamMap> StreamMaps;
    std::vector<TMetaDataMap> MetaDataMaps;

    // Per input file: time stamp offset (microseconds), set when the file is
    // opened; per input file and stream: time stamp scale (0 = no scaling).
    std::array<int64_t, kMaxFiles> TsOffset {};
    std::array<std::array<double, kMaxStreams>, kMaxFiles> TsScale {};
    // Per input file: option "re" was set when the file was opened.
    std::vector<bool> InputRateEmulation;
    // Per input file: option "autorotate" was on when the file was opened.
    std::vector<bool> InputAutoRotate;

    // Container formats for the next input and the next output ("f").
    const AVInputFormat* InputFormat = nullptr;
    const AVOutputFormat* OutputFormat = nullptr;

    // Picture geometry. The crop options reduce the frame size.
    int FrameWidth = 0;
    int FrameHeight = 0;
    float FrameAspectRatio = 0.0f;
    int PixelFormat = AV_PIX_FMT_NONE;
    int AudioSampleFormat = AV_SAMPLE_FMT_NONE;
    int PadTop = 0;
    int PadBottom = 0;
    int PadLeft = 0;
    int PadRight = 0;
    std::array<int, 3> PadColor {16, 128, 128}; // Y, U, V
    int CropTop = 0;
    int CropBottom = 0;
    int CropLeft = 0;
    int CropRight = 0;

    // Frame limits by codec type: video, audio, data and a fourth slot.
    std::array<int, 4> MaxFrames {std::numeric_limits<int>::max(), std::numeric_limits<int>::max(),
        std::numeric_limits<int>::max(), std::numeric_limits<int>::max()};

    // Video.
    AVRational FrameRate {0, 0};
    float VideoQScale = 0.0f;
    std::optional<std::array<uint16_t, 64>> IntraMatrix;
    std::optional<std::array<uint16_t, 64>> InterMatrix;
    std::optional<std::string> RcOverride;
    int VideoDisable = 0;
    int VideoDiscard = 0;
    std::string VideoCodecName; // empty: none
    uint32_t VideoCodecTag = 0;
    int SameQuality = 0;
    int Deinterlace = 0;
    int TopFieldFirst = -1;
    int MeThreshold = 0;
    int IntraDcPrecision = 8;
    int LoopInput = 0;
    int LoopOutput = -1;
    int QpHistogram = 0;
    int IntraOnly = 0;

    // Audio.
    int AudioSampleRate = 44100;
    float AudioQScale = -99999.0f; // -99999: none
    int AudioDisable = 0;
    int AudioChannels = 2;
    std::string AudioCodecName; // empty: none
    uint32_t AudioCodecTag = 0;
    std::string AudioLanguage;

    // Subtitles.
    int SubtitleDisable = 0;
    std::string SubtitleCodecName; // empty: none
    std::string SubtitleLanguage;

    // Muxing, seconds.
    float MuxPreload = 0.5f;
    float MuxMaxDelay = 0.7f;

    // Times, microseconds (RecordingTimestamp: seconds since 1970).
    int64_t RecordingTime = std::numeric_limits<int64_t>::max();
    int64_t StartTime = 0;
    int64_t RecordingTimestamp = 0;
    int64_t InputTsOffset = 0;

    // Meta data of the output.
    std::string Title;
    std::string Author;
    std::string Copyright;
    std::string Comment;
    std::string Genre;
    std::string Album;
    int Year = 0;
    int Track = 0;

    // Diagnostics and passes.
    int HexDump = 0;
    int PacketDump = 0;
    int Psnr = 0;
    int Pass = 0; // 0, 1 or 2
    std::string PassLogFilePrefix;

    // Stream copy instead of re-encoding, per side.
    int AudioStreamCopy = 0;
    int VideoStreamCopy = 0;
    int SubtitleStreamCopy = 0;

    // Synchronisation.
    int VideoSyncMethod = -1;
    int AudioSyncMethod = 0;
    float AudioDriftThreshold = 0.1f;
    bool CopyTimestamps = false;
    int Shortest = 0;
    int VideoGlobalHeader = 0;

    // Per-frame video statistics file name (the file itself is opened by the run).
    std::optional<std::string> VStatsFileName;

    int ProgramId = 0;
    int RateEmulation = 0;
    // Option "autorotate": pictures of the next input are turned upright as
    // its display matrix says (1), or kept as stored (0).
    int AutoRotate = 1;
    int VideoChannel = 0;
    std::optional<std::string> VideoStandard;
    int AudioVolume = 256; // 256 = unchanged
    bool UsingVHook = false;
    int Verbosity = 1; // the task's message level
    int InputSync = 0;
    int64_t FileSizeLimit = 0; // bytes, 0 = none
    int ImageFormatCompat = 0;
    float DtsDeltaThreshold = 10.0f; // seconds
    int SwsFlags = SWS_BICUBIC;

    // Names of the library options the generic setter has set, in order.
    std::vector<std::string> UsedOptionNames;

    // Time ranges for the frame-hook plug-ins, sorted by end, and the range
    // the run is in.
    std::vector<THookRange> HookRanges;
    std::size_t HookRangePos = 0;

    // Total output duration the progress reports, milliseconds (-1 unknown).
    int32_t RecordingTimeMs = -1;
};

// Which side a container format name is for.
enum class TFormatSide { fsBoth, fsInput, fsOutput };

class TFFmpegOptionState : public TOptionValues {
public:
    explicit TFFmpegOptionState(TOptionHost& AHost);
    ~TFFmpegOptionState();
    TFFmpegOptionState(const TFFmpegOptionState&) = delete;
    TFFmpegOptionState& operator=(const TFFmpegOptionState&) = delete;

    // Frees the previous state (FreeTranscoderResources, then the files and
    // option contexts), restores every option to its reset value and creates
    // the seven option contexts. Does nothing while the media libraries are
    // not bound.
    void Reset();

    // Applies one option; throws FFMpegException on an invalid value
    // (TConvertError for a value that is not a number). Names the table does
    // not know go to ApplyGenericOption, whose result is ignored.
    void ApplyOption(const std::string& AName, const std::string& AValue);

    // Sets a library option on the option contexts; true when one took the
    // value. Never throws. A name no option context knows is kept in
    // PendingOptions for the encoders and the muxer.
    bool ApplyGenericOption(const std::string& AName, const std::string& AValue);

    // Copies the used library options whose flags contain all of AFlags from
    // ASource into ADestination (codec or format contexts).
    void CopyUsedOptions(void* ADestination, void* ASource, int AFlags);

    // Applies the records of AddInput and SetOutput (extra option text first,
    // then the fields; for the output also the target preset and the hooks).
    void ApplyInputOptions(const TInputOptions& AOptions);
    void ApplyOutputOptions(const TOutputOptions& AOptions);

    // Applies "name=value" lines, one option per line.
    void ApplyOptionText(const std::string& AText);

    // Target preset ("vcd", "svcd", "dvd", "dv", "dv50") for a norm ("pal",
    // "ntsc", "film", anything else: detect) with a fallback norm for when
    // detection finds nothing.
    void ApplyTarget(const std::string& AType, const std::string& ANorm, const std::string& AFallbackNorm);

    // Parses "start-end, start-end ..." (milliseconds) into HookRanges.
    void SetHookRanges(const std::string& AText);

    // Typed forms of the option handlers, used by the records and the presets.
    void SetFileFormat(const std::string& AName, TFormatSide ASide);
    void SetFrameRate(const std::string& AValue);
    void SetFrameSize(const std::string& AValue);
    void SetAspect(const std::string& AValue);
    void SetPixelFormat(const std::string& AValue);
    void SetCrop(int ASide, int AValue); // ASide 0 top, 1 bottom, 2 left, 3 right
    void SetPad(int ASide, int AValue); // likewise
    void SetPadColor(int32_t AColor); // RGB, red in the low byte
    void SetCodecName(AVMediaType ASide, const std::string& AValue);
    void SetCodecTag(AVMediaType ASide, const std::string& AValue);
    void SetBitRate(const std::string& AName, const std::string& AValue);
    void SetAudioSampleRate(int AValue);
    void SetAudioChannels(int AValue);

    // Stores the task's message level and sets the libraries' log level and
    // log threshold to it.
    void SetVerbosity(int ALevel);

    // A message of the task at engine level ALevel (-1 fatal .. 3 everything),
    // through the host.
    void Log(int ALevel, const std::string& AText) { Host.Log(ALevel, AText); }

    // The option contexts: one codec context per codec type (indexed by
    // AVMediaType: video, audio, data, subtitle, attachment), one format
    // context and one scaler context. They hold the values of the library's
    // own options; CopyUsedOptions carries them into the real contexts.
    std::array<TCodecContextPtr, AVMEDIA_TYPE_NB> CodecOptions;
    TFormatContextPtr FormatOptions;
    TSwsContextPtr ScalerOptions;

    // Pairs no option context knew ("muxrate", "preset", private options such
    // as "scan_offset"). Whoever opens the encoders and the muxer hands a copy
    // to avcodec_open2 / avformat_write_header, reports what none of them used
    // and then drops them. A later pair with the same name replaces the value.
    TDictionary PendingOptions;

    // The opened files of the task, in the order they were added.
    std::vector<TInputContextPtr> InputFiles;
    std::vector<TOutputContextPtr> OutputFiles;

    // Releases the opened files, the option contexts and the pending options.
    void FreeOptionResources();

public:
    // One row of the option table, which lists every name ApplyOption knows
    // in the order it compares them (defined with the handlers).
    struct TOptionRow;

private:
    static const TOptionRow kOptionTable[];

    TOptionHost& Host;

    void CreateOptionContexts();
    void SetDuration(const std::string& AName, const std::string& AValue, int64_t& ATarget);
    void SetRecordingTime(const std::string& AValue);
    void SetTimestamp(const std::string& AValue);
    void AddStreamMap(const std::string& AValue);
    void AddMetaDataMap(const std::string& AValue);
    void SetTsScale(const std::string& AValue);
    void SetQScale(const std::string& AValue);
    void SetPass(const std::string& AValue);
    void SetMatrix(std::optional<std::array<uint16_t, 64>>& AMatrix, const std::string& AValue);
    void SetVStats();
    void SetVHook(const std::string& AValue);
    void NewStream(AVMediaType AType);
    void SetTarget(const std::string& AValue);
    void ListPixelFormats();
};

} // namespace trevalux
