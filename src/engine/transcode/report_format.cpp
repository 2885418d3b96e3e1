/*
 * Turns measured values into the status line, the per-frame video statistics line and the final
 * size summary. BuildReport walks the streams once. The first video stream sets frame count, fps
 * and q, and adds the optional QP histogram and PSNR. Later video streams add only their q, and
 * every stream with a positive position competes for the smallest time, which divides the total
 * size into the bitrate. The caller's QP histogram is updated in place across calls.
 */
#include "engine/transcode/report_format.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace trevalux {

namespace {

// The quantiser-to-lambda factor of the codec library (FF_QP2LAMBDA).
constexpr double kQp2Lambda = 118.0;
// The status line is built in a buffer of this size, as the C library would.
constexpr size_t kLineCapacity = 1024;

// Appends printf-formatted text, never letting the line grow past the buffer.
void Append(std::string& ALine, const char* AFormat, ...) __attribute__((format(printf, 2, 3)));
// Once the line holds 1023 characters nothing more is added. vsnprintf returns the untruncated
// length, hence the min: with 1000 characters already, room is 24, and a 40-character text adds
// 23.
void Append(std::string& ALine, const char* AFormat, ...)
{
    if (ALine.size() + 1 >= kLineCapacity)
        return;
    char buf[kLineCapacity];
    size_t room = kLineCapacity - ALine.size();
    va_list args;
    va_start(args, AFormat);
    int n = std::vsnprintf(buf, room, AFormat, args);
    va_end(args);
    if (n <= 0)
        return;
    ALine.append(buf, std::min(static_cast<size_t>(n), room - 1));
}

// Equals 10·log10(AScale / AError); an error a hundredth of the scale gives 20, and an error of 0
// gives infinity.
double Psnr(double AError, double AScale)
{
    return -10.0 * std::log(AError / AScale) / std::log(10.0);
}

} // namespace

TReportResult BuildReport(const TReportInput& AInput, const std::vector<TReportStream>& AStreams,
    std::array<int32_t, 52>& AHistogram)
{
    TReportResult r;
    // A sentinel meaning that no stream has a position yet.
    double ti = 1e10;
    bool first_video = true;
    for (const TReportStream& s : AStreams) {
        float q
            = s.StreamCopy ? -1.0f : static_cast<float>(s.HasQuality ? s.QualityLambda / kQp2Lambda : 0.0);
        if (s.IsVideo && first_video) {
            first_video = false;
            float t = static_cast<float>(AInput.ElapsedSeconds);
            r.FrameNumber = s.FrameNumber;
            // Rounded frames per second, 0 during the first second; 50 frames after 2.0 s gives
            // 25.
            r.Fps = t > 1.0f ? static_cast<int32_t>(static_cast<float>(s.FrameNumber) / t + 0.5f) : 0;
            r.Quality = q;
            if (r.FrameNumber < 1) {
                r.Abandoned = true;
                return r;
            }
            Append(r.Line, "frame=%5d fps=%3d q=%3.1f ", r.FrameNumber, r.Fps, static_cast<double>(q));
            if (AInput.Final)
                Append(r.Line, "L");
            if (AInput.QpHistogram) {
                // A QP outside 0..51 is not counted. Each of the first 32 bins is shown as one hex
                // digit of log2(count + 1), rounded, so a count of 3 shows "2".
                long qp = std::lrint(s.QualityLambda / kQp2Lambda);
                if (qp >= 0 && qp < static_cast<long>(AHistogram.size()))
                    ++AHistogram[static_cast<size_t>(qp)];
                for (size_t j = 0; j < 32; ++j)
                    Append(r.Line, "%X",
                        static_cast<unsigned>(std::lrint(std::log(AHistogram[j] + 1.0) / std::log(2.0))));
            }
            if (s.Psnr) {
                static const char kPlanes[3] = {'Y', 'U', 'V'};
                double error_sum = 0;
                double scale_sum = 0;
                Append(r.Line, "PSNR=");
                for (size_t j = 0; j < 3; ++j) {
                    double error;
                    // Luma's peak error is its pixel count times 255², and U and V get a quarter
                    // of it. The final line uses the total error against that scale times the
                    // frame count.
                    double scale = static_cast<double>(s.Width) * s.Height * 255.0 * 255.0;
                    if (AInput.Final) {
                        error = s.TotalError[j];
                        scale *= s.FrameNumber;
                    } else {
                        error = s.FrameError[j];
                    }
                    if (j)
                        scale /= 4;
                    error_sum += error;
                    scale_sum += scale;
                    Append(r.Line, "%c:%2.2f ", kPlanes[j], Psnr(error, scale));
                }
                // The combined value comes from the summed errors over the summed scales, not from
                // averaging the three PSNRs.
                Append(r.Line, "*:%2.2f ", Psnr(error_sum, scale_sum));
            }
        } else if (s.IsVideo) {
            Append(r.Line, "q=%2.1f ", static_cast<double>(q));
        }
        // The report's time is the smallest positive position of any stream.
        if (s.Position > 0 && s.Position < ti)
            ti = s.Position;
    }
    bool positioned = ti < 1e10;
    // Clamped to 10 ms so the bitrate below never divides by zero or a tiny time.
    if (ti < 0.01)
        ti = 0.01;
    r.Time = ti;
    // Milliseconds in 32 bits end after 24.8 days of output time; a position
    // past that (time stamps kept from a long recording) reads as the largest.
    r.CurrentDurationMs = positioned ? static_cast<int32_t>(std::min(ti * 1000, double {INT32_MAX})) : 0;
    // Kilobits per second: 1,000,000 bytes over 8 s gives 1000.
    double bitrate = static_cast<double>(AInput.TotalSize) * 8 / ti / 1000;
    r.BitRate = static_cast<float>(bitrate);
    // Without a callback or verbosity above 0, only the final report produces output.
    r.Emit = AInput.HasProgressCallback || AInput.Verbosity > 0 || AInput.Final;
    if (r.Emit) {
        Append(r.Line, "size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s",
            static_cast<double>(AInput.TotalSize) / 1024, ti, bitrate);
        if (AInput.Verbosity > 1)
            Append(r.Line, " dup=%d drop=%d", AInput.DupCount, AInput.DropCount);
    }
    return r;
}

std::string FinalSummaryLine(int64_t AVideoSize, int64_t AAudioSize, int64_t AExtraSize, int64_t ATotalSize)
{
    double raw = static_cast<double>(AAudioSize + AVideoSize + AExtraSize);
    // Percent of the file beyond the encoded data; a total of 1,050,000 bytes against 1,000,000
    // bytes of streams gives 5.00.
    double overhead = (static_cast<double>(ATotalSize) - raw) * 100 / raw;
    std::string line;
    char buf[256];
    std::snprintf(buf, sizeof buf,
        "video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %.2f%%\r\n",
        static_cast<double>(AVideoSize) / 1024, static_cast<double>(AAudioSize) / 1024,
        static_cast<double>(AExtraSize) / 1024, overhead);
    line = buf;
    return line;
}

std::string VideoStatsLine(const TVideoStatsInput& AInput)
{
    std::string line;
    Append(line, "frame= %5d q= %2.1f ", AInput.FrameNumber, AInput.QualityLambda / kQp2Lambda);
    if (AInput.Psnr)
        Append(line, "PSNR= %6.2f ",
            Psnr(AInput.FrameError0, static_cast<double>(AInput.Width) * AInput.Height * 255.0 * 255.0));
    Append(line, "f_size= %6d ", AInput.EncodedSize);
    // Time from the sync position in the encoder's time base, clamped to 10 ms like the status
    // line.
    double ti = static_cast<double>(AInput.SyncOpts) * AInput.TimeBase;
    if (ti < 0.01)
        ti = 0.01;
    // One frame's size over one time-base tick: 5000 bytes at a time base of 1/25 gives 1000
    // kbit/s.
    double bitrate = AInput.EncodedSize * 8 / AInput.TimeBase / 1000;
    double avg_bitrate = static_cast<double>(AInput.VideoSize) * 8 / ti / 1000;
    Append(line, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
        static_cast<double>(AInput.VideoSize) / 1024, ti, bitrate, avg_bitrate);
    Append(line, "type= %c\n", AInput.PictType);
    return line;
}

} // namespace trevalux
