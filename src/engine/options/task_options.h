// The two records a caller fills to build one conversion task: TInputOptions
// for AddInput and TOutputOptions for SetOutput. Every field starts at its
// "not set" value (mostly -1 or empty), which leaves the matching option of
// the task untouched; ResetInputOptions / ResetOutputOptions restore those
// values. The engine copies the records; the caller keeps ownership of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace trevalux {

struct TInputOptions {
    std::string FileName; // the input file; AddInput fills it when empty
    std::string FileFormat; // forced container format; empty: probed
    int32_t StartTime = -1; // start offset in milliseconds; applied when > 0
    int32_t ProgramID = -1; // program number; applied when >= 0
    std::string ExtOptions; // "name=value" lines, applied before the fields above

    void Reset() { *this = TInputOptions(); }
};

// Longest meta data texts the output record carries (the record held them as
// zero-terminated character arrays of 512 and 32 bytes).
inline constexpr std::size_t kMetaTextMax = 511;
inline constexpr std::size_t kGenreTextMax = 31;

struct TOutputOptions {
    std::string FileName; // the output file; SetOutput fills it when empty
    std::string FileFormat; // container format; empty: chosen from the file name
    int32_t PacketSize = -1;
    int32_t MuxRate = -1;
    float MuxDelay = -1.0f; // seconds
    float MuxPreload = -1.0f; // seconds
    std::string AudioCodec; // codec name or "copy"
    bool DisableAudio = false;
    int32_t AudioVolume = -1; // 256 = unchanged
    int32_t AudioChannels = -1;
    int32_t AudioSampleRate = -1; // Hz
    int32_t AudioBitrate = -1; // bit/s
    int32_t AudioBitrateTolerance = -1;
    std::string AudioLanguage;
    int32_t AudioSyncMethod = 0;
    std::string AudioTag; // exactly 4 characters when not empty
    std::string VideoCodec; // codec name or "copy"
    bool DisableVideo = false;
    std::string FrameRate;
    std::string FrameSize;
    std::string FrameAspectRatio;
    int32_t CropTop = -1;
    int32_t CropBottom = -1;
    int32_t CropLeft = -1;
    int32_t CropRight = -1;
    int32_t PadTop = -1;
    int32_t PadBottom = -1;
    int32_t PadLeft = -1;
    int32_t PadRight = -1;
    int32_t PadColor = 0; // RGB, red in the low byte; 0 = black
    int32_t GOPSize = -1;
    int32_t VideoBitrate = -1; // bit/s
    int32_t VideoMaxRate = -1;
    int32_t VideoMinRate = -1;
    int32_t VideoBitrateTolerance = -1;
    int32_t VideoBufSize = -1;
    int32_t VideoSyncMethod = -1;
    std::string VideoTag; // exactly 4 characters when not empty
    bool DisableSubtitle = false;
    std::string SubtitleLanguage;
    bool CopyTimestamps = false;
    int32_t RecordingTime = -1; // milliseconds
    double Timestamp = -1.0; // date-time in days since 1899-12-30, local time; 0 = now
    int32_t Year = -1;
    int32_t Track = -1;
    std::string Title; // at most kMetaTextMax characters are used
    std::string Author; // at most kMetaTextMax characters are used
    std::string Copyright; // at most kMetaTextMax characters are used
    std::string Comment; // at most kMetaTextMax characters are used
    std::string Album; // at most kMetaTextMax characters are used
    std::string Genre; // at most kGenreTextMax characters are used
    int32_t Target = 0; // 0 none, 1 "vcd", 2 "svcd", 3 "dvd"
    int32_t TargetNorm = 0; // 0 "auto", 1 "pal", 2 "ntsc"; other values "auto"
    int32_t TargetNormDefault = 1; // 1 "pal", any other value "ntsc"
    bool CustomHook = false;
    bool BeforeHook = false;
    std::string HookRanges; // "start-end, start-end ..." in milliseconds
    std::string ExtOptions; // "name=value" lines, applied before all other fields

    void Reset() { *this = TOutputOptions(); }
};

inline void ResetInputOptions(TInputOptions& AOptions)
{
    AOptions.Reset();
}
inline void ResetOutputOptions(TOutputOptions& AOptions)
{
    AOptions.Reset();
}

} // namespace trevalux
