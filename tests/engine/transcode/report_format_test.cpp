// The values and texts of the progress report, without a run: each case
// describes the output streams as a run would and checks what the report
// makes of them.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/transcode/report_format.h"

namespace trevalux {
namespace {

// Builds a video stream as a run would describe it. A copied stream has no quality, and an encoded
// one reports the given lambda; the default of 236 becomes q 2.0 in the cases below.
TReportStream Video(int32_t AFrames, double APosition, double ALambda = 236, bool ACopy = false)
{
    TReportStream s;
    s.IsVideo = true;
    s.StreamCopy = ACopy;
    s.FrameNumber = AFrames;
    s.HasQuality = !ACopy;
    s.QualityLambda = ALambda;
    s.Position = APosition;
    return s;
}

// An audio stream sets only its position, and every other field keeps the default of
// TReportStream.
TReportStream Audio(double APosition)
{
    TReportStream s;
    s.Position = APosition;
    return s;
}

TEST(ReportFormat, ValuesAndStatusLine)
{
    struct Case {
        const char* Name;
        TReportInput Input;
        std::vector<TReportStream> Streams;
        TReportResult Want;
    };
    // Most cases share this input: 2621440 bytes print as 2560kB, and over a position of 10.0 s
    // they give 2621440 × 8 / 10 / 1000 = 2097.152 kbits/s.
    TReportInput base;
    base.HasProgressCallback = true;
    base.ElapsedSeconds = 2.5;
    base.TotalSize = 2621440;

    // The dup and drop counts are set here, and only the verbosity 2 case expects them in the
    // line.
    TReportInput verbose = base;
    verbose.Verbosity = 2;
    verbose.DupCount = 3;
    verbose.DropCount = 1;

    TReportInput final_report = base;
    final_report.Final = true;

    TReportInput early = base;
    early.ElapsedSeconds = 1.0;

    // Each Want lists, in order, Abandoned, Emit, FrameNumber, Fps, Quality, Time, BitRate,
    // CurrentDurationMs and Line. Quality is lambda / 118, so 236 gives 2.0 and 472 gives Lq 4.0.
    // Fps is frames over elapsed seconds, 60 / 2.5 = 24, but 0 at 1.0 s. The duration is the time
    // in ms, clamped to INT32_MAX, since 3e6 s is 3e9 ms.
    const Case cases[] = {
        {"audio only: no frame, fps or quality", base, {Audio(10.0)},
            {false, true, -1, -1, -1.0f, 10.0, 2097.152f, 10000,
                "size=    2560kB time=10.00 bitrate=2097.2kbits/s"}},
        {"60 frames after 2.5 s: 24 fps; q from the encoder's lambda", base, {Video(60, 10.0), Audio(10.5)},
            {false, true, 60, 24, 2.0f, 10.0, 2097.152f, 10000,
                "frame=   60 fps= 24 q=2.0 size=    2560kB time=10.00 bitrate=2097.2kbits/s"}},
        {"a video copy has no quantiser", base, {Video(60, 10.0, 0, true)},
            {false, true, 60, 24, -1.0f, 10.0, 2097.152f, 10000,
                "frame=   60 fps= 24 q=-1.0 size=    2560kB time=10.00 bitrate=2097.2kbits/s"}},
        {"first second: fps 0", early, {Video(20, 0.8)},
            {false, true, 20, 0, 2.0f, 0.8, 26214.4f, 800,
                "frame=   20 fps=  0 q=2.0 size=    2560kB time=0.80 bitrate=26214.4kbits/s"}},
        {"no picture yet: abandoned", base, {Audio(1.0), Video(0, 0)},
            {true, false, 0, 24, 2.0f, 0, 0, 0, ""}},
        {"final report: L; the smallest positive position wins", final_report,
            {Video(60, 10.0), Audio(0.0), Video(59, 9.0, 472)},
            {false, true, 60, 24, 2.0f, 9.0, 2330.1689f, 9000,
                "frame=   60 fps= 24 q=2.0 Lq=4.0 size=    2560kB time=9.00 bitrate=2330.2kbits/s"}},
        {"verbosity 2: dup and drop", verbose, {Audio(10.0)},
            {false, true, -1, -1, -1.0f, 10.0, 2097.152f, 10000,
                "size=    2560kB time=10.00 bitrate=2097.2kbits/s dup=3 drop=1"}},
        {"nothing written yet: time stays at its start value, duration 0", base, {Audio(0.0)},
            {false, true, -1, -1, -1.0f, 1e10, 2.097152e-06f, 0,
                "size=    2560kB time=10000000000.00 bitrate=   0.0kbits/s"}},
        {"a position below 10 ms counts as 10 ms", base, {Audio(0.004)},
            {false, true, -1, -1, -1.0f, 0.01, 2097152.0f, 10,
                "size=    2560kB time=0.01 bitrate=2097152.0kbits/s"}},
        {"a position past 24.8 days: the largest duration", base, {Audio(3e6)},
            {false, true, -1, -1, -1.0f, 3e6, 0.0069905068f, INT32_MAX,
                "size=    2560kB time=3000000.00 bitrate=   0.0kbits/s"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // There is one counter for each quantiser from 0 to 51, and each case starts with all of
        // them at zero.
        std::array<int32_t, 52> hist {};
        TReportResult r = BuildReport(c.Input, c.Streams, hist);
        EXPECT_EQ(r.Abandoned, c.Want.Abandoned);
        EXPECT_EQ(r.FrameNumber, c.Want.FrameNumber);
        // An abandoned report is checked only for its flag and its frame number.
        if (r.Abandoned)
            continue;
        EXPECT_EQ(r.Emit, c.Want.Emit);
        EXPECT_EQ(r.Fps, c.Want.Fps);
        EXPECT_FLOAT_EQ(r.Quality, c.Want.Quality);
        EXPECT_DOUBLE_EQ(r.Time, c.Want.Time);
        EXPECT_FLOAT_EQ(r.BitRate, c.Want.BitRate);
        EXPECT_EQ(r.CurrentDurationMs, c.Want.CurrentDurationMs);
        EXPECT_EQ(r.Line, c.Want.Line);
    }
}

TEST(ReportFormat, StatusLineOnlyWhenSomeoneListens)
{
    // Without a progress callback and at verbosity 0 a periodic report says
    // nothing; the final one always does.
    TReportInput in;
    // With verbosity 0 and no callback set, only the Final flag decides whether the report emits;
    // the last call shows that verbosity 1 alone is enough.
    in.Verbosity = 0;
    std::array<int32_t, 52> hist {};
    EXPECT_FALSE(BuildReport(in, {Audio(1.0)}, hist).Emit);
    in.Final = true;
    EXPECT_TRUE(BuildReport(in, {Audio(1.0)}, hist).Emit);
    in.Final = false;
    in.Verbosity = 1;
    EXPECT_TRUE(BuildReport(in, {Audio(1.0)}, hist).Emit);
}

TEST(ReportFormat, QuantiserHistogramCountsEveryReport)
{
    TReportInput in;
    in.QpHistogram = true;
    std::array<int32_t, 52> hist {};
    // The report at q 2 (236 / 118) adds one, which makes 3. The printed digit is log2(3 + 1) = 2;
    // an empty counter prints log2(1) = 0. The prefix "frame=    5 fps=  0 q=2.0 " is 26
    // characters long.
    hist[2] = 2; // two earlier reports at q 2
    TReportResult r = BuildReport(in, {Video(5, 1.0, 236)}, hist);
    EXPECT_EQ(hist[2], 3);
    // log2(c + 1) rounded per counter, 32 counters: 0, 0, 2, 0 ...
    EXPECT_EQ(r.Line.substr(0, 26 + 32), "frame=    5 fps=  0 q=2.0 00200000000000000000000000000000");
    // A quantiser outside 0..51 is not counted.
    BuildReport(in, {Video(5, 1.0, 118.0 * 60)}, hist);
    // Lambda 118 × 60 gives q 60, which lies outside the counters, so the sum stays at the three
    // counted before.
    int sum = 0;
    for (int v : hist)
        sum += v;
    EXPECT_EQ(sum, 3);
}

TEST(ReportFormat, PsnrPerPlaneAndOverall)
{
    TReportStream s = Video(10, 1.0);
    s.Psnr = true;
    s.Width = 16;
    s.Height = 16;
    // The Y plane is 16 × 16 samples at a peak of 255. The U and V planes are a quarter of that,
    // so a relative error of 1e-4 gives 40 dB and 1e-3 gives 30 dB.
    double plane = 16.0 * 16 * 255 * 255;
    // Errors chosen so that Y gives 40 dB, U and V 30 dB.
    s.FrameError = {plane * 1e-4, plane / 4 * 1e-3, plane / 4 * 1e-3};
    // These are totals over the 10 frames of the stream. Each plane's total divided by 10 frames
    // is a relative error of 1e-5, which is 50 dB.
    s.TotalError = {plane * 10 * 1e-5, plane * 10 / 4 * 1e-5, plane * 10 / 4 * 1e-5};
    TReportInput in;
    std::array<int32_t, 52> hist {};
    TReportResult r = BuildReport(in, {s}, hist);
    // The overall value sums the errors of all three planes and divides by all their samples, 1.5
    // planes of Y size.
    double all = -10 * std::log10((plane * 1e-4 + plane / 2 * 1e-3) / (plane * 1.5));
    char want[128];
    std::snprintf(want, sizeof want, "PSNR=Y:40.00 U:30.00 V:30.00 *:%2.2f ", all);
    EXPECT_NE(r.Line.find(want), std::string::npos) << r.Line;
    // The final report uses the encoder's accumulated errors over all frames.
    in.Final = true;
    r = BuildReport(in, {s}, hist);
    EXPECT_NE(r.Line.find("PSNR=Y:50.00 U:50.00 V:50.00 *:50.00 "), std::string::npos) << r.Line;
}

TEST(ReportFormat, FinalSummaryLine)
{
    // The three sizes print in kB, so 47 bytes of headers show as 0kB. The overhead is (123904 −
    // 102400 − 20480 − 47) / (102400 + 20480 + 47) = 977 / 122927 = 0.79%.
    EXPECT_EQ(FinalSummaryLine(1024 * 100, 1024 * 20, 47, 1024 * 121),
        "video:100kB audio:20kB global headers:0kB muxing overhead 0.79%\r\n");
    // Nothing written: the division by zero is printed, not trapped.
    std::string empty = FinalSummaryLine(0, 0, 0, 4096);
    EXPECT_EQ(empty.rfind("video:0kB audio:0kB global headers:0kB muxing overhead ", 0), 0u) << empty;
}

TEST(ReportFormat, VideoStatsLine)
{
    TVideoStatsInput in;
    // Here the time is SyncOpts × TimeBase = 25 × 0.04 = 1.000 s. Br is 5000 bytes × 8 over one
    // frame of 0.04 s, which gives 1000.0 kbits/s. Avg_br is 102400 × 8 / 1.0 / 1000 = 819.2
    // kbits/s.
    in.FrameNumber = 25;
    in.QualityLambda = 236;
    in.EncodedSize = 5000;
    in.VideoSize = 102400;
    in.SyncOpts = 25;
    in.TimeBase = 1.0 / 25;
    in.PictType = 'P';
    EXPECT_EQ(VideoStatsLine(in),
        "frame=    25 q= 2.0 f_size=   5000 s_size=      100kB time= 1.000 br=  1000.0kbits/s "
        "avg_br=   819.2kbits/s type= P\n");
    in.Psnr = true;
    in.Width = 16;
    in.Height = 16;
    in.FrameError0 = 16.0 * 16 * 255 * 255 * 1e-4;
    // With the time at 0.01 s, avg_br becomes 819200 / 0.01 / 1000 = 81920.0 kbits/s. The Y error
    // of 1e-4 of the plane prints as PSNR 40.00.
    in.SyncOpts = 0; // the time is never below 0.01
    EXPECT_EQ(VideoStatsLine(in),
        "frame=    25 q= 2.0 PSNR=  40.00 f_size=   5000 s_size=      100kB time= 0.010 "
        "br=  1000.0kbits/s avg_br= 81920.0kbits/s type= P\n");
}

} // namespace
} // namespace trevalux
