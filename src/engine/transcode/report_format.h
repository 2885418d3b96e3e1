// The arithmetic and the texts of the progress report, kept apart from the
// run so that they can be checked on their own: the values of one report
// (frame number, fps, quantiser, output time, bit rate), the status line, the
// final payload summary and the per-frame video statistics line.
//
// The status line and the statistics line follow the C library's printf
// rules; the summary line is one of the engine's own messages ("%f" with two
// decimals). Pure functions, callable from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace trevalux {

// What one output stream contributes to a report.
struct TReportStream {
    bool IsVideo = false;
    bool StreamCopy = false;
    int32_t FrameNumber = 0;
    bool HasQuality = false; // the encoder reported a quantiser for its last packet
    double QualityLambda = 0; // that quantiser as lambda (q x FF_QP2LAMBDA)
    // Output position in seconds (the stream's end time stamp x its time
    // base); 0 or less while nothing was written.
    double Position = 0;
    // PSNR: set when the encoder flags hold the PSNR flag.
    bool Psnr = false;
    int Width = 0;
    int Height = 0;
    std::array<double, 3> FrameError {}; // squared error per plane of the last packet
    std::array<double, 3> TotalError {}; // accumulated by the encoder over the run
};

struct TReportInput {
    int64_t TotalSize = 0; // bytes of the first output file
    double ElapsedSeconds = 0; // since the loop began
    bool Final = false;
    bool QpHistogram = false; // option "qphist"
    int Verbosity = 1; // option "v"
    bool HasProgressCallback = false;
    int32_t DupCount = 0;
    int32_t DropCount = 0;
};

struct TReportResult {
    // The first video output has not written a picture yet: nothing is
    // reported, not even the final summary.
    bool Abandoned = false;
    // The values go out (progress callback or status line): a progress
    // callback is assigned, the verbosity is above 0, or the report is final.
    bool Emit = false;
    int32_t FrameNumber = -1; // of the first video output; -1 without video
    int32_t Fps = -1; // -1 without video; 0 during the first second
    float Quality = -1.0f; // -1 for a stream copy or without video
    double Time = 0; // output time in seconds (at least 0.01)
    float BitRate = 0; // kbit/s
    int32_t CurrentDurationMs = 0; // Time in ms; 0 while no stream has a position
    std::string Line; // the status line
};

// Builds one report. AHistogram (52 quantiser counters) gains the first video
// output's quantiser when option "qphist" is set.
TReportResult BuildReport(const TReportInput& AInput, const std::vector<TReportStream>& AStreams,
    std::array<int32_t, 52>& AHistogram);

// "video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\r\n"
// in the engine's own formatting (no decimals for the sizes, two for the
// overhead). Nothing was written: the overhead divides by 0 and prints as the
// C library prints an infinite or undefined number.
std::string FinalSummaryLine(int64_t AVideoSize, int64_t AAudioSize, int64_t AExtraSize, int64_t ATotalSize);

// One line of the per-frame video statistics file.
struct TVideoStatsInput {
    int32_t FrameNumber = 0;
    double QualityLambda = 0;
    bool Psnr = false;
    double FrameError0 = 0; // squared error of the luma plane
    int Width = 0;
    int Height = 0;
    int EncodedSize = 0; // bytes of the packet just written
    int64_t VideoSize = 0; // bytes of video written so far
    int64_t SyncOpts = 0; // output position in frames
    double TimeBase = 0; // encoder time base in seconds
    char PictType = '?';
};

std::string VideoStatsLine(const TVideoStatsInput& AInput);

} // namespace trevalux
