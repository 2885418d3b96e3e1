// The progress report of a run and the per-frame video statistics: the
// measurements are taken here, the values and texts made by report_format.
#include <vector>

#include "engine/av/rational.h"
#include "engine/binding/ffmpeg_api.h"
#include "engine/common/ffmpeg_exception.h"
#include "engine/transcode/custom_ffmpeg.h"
#include "engine/transcode/pipeline.h"
#include "engine/transcode/report_format.h"
#include "engine/transcode/transcoder.h"

namespace trevalux {

// The run thread's own counters plus, when pipelined, the paths' counts as of their last written
// batch, so packets not yet written are left out.
TRunCounters TTranscoder::Counted() const
{
    TRunCounters counted = State.Counters;
    if (Pipeline)
        counted += Pipeline->WrittenCounters();
    return counted;
}

void TTranscoder::PrintReport(bool AFinal)
{
    TReportInput in;
    AVFormatContext* first = Options.OutputFiles.empty() ? nullptr : OutputFile(0);
    // When avio_size reports a negative value, the current write position stands in for the size.
    if (first && first->pb) {
        in.TotalSize = ff::avio_size(first->pb);
        if (in.TotalSize < 0)
            in.TotalSize = ff::avio_seek(first->pb, 0, SEEK_CUR);
    }
    // av_gettime counts microseconds, so dividing by a million gives seconds.
    in.ElapsedSeconds = static_cast<double>(ff::av_gettime() - State.TimerStart) / 1000000;
    in.Final = AFinal;
    in.QpHistogram = Options.QpHistogram != 0;
    in.Verbosity = Options.Verbosity;
    in.HasProgressCallback = static_cast<bool>(Task.ProgressCallback);
    const TRunCounters counted = Counted();
    in.DupCount = counted.DupCount;
    in.DropCount = counted.DropCount;

    std::vector<TReportStream> streams;
    streams.reserve(State.OutputStreams.size());
    for (const auto& owner : State.OutputStreams) {
        const TOutputStreamState& ost = *owner;
        const AVCodecContext* enc = ost.Encoder;
        TReportStream s;
        s.IsVideo = enc->codec_type == AVMEDIA_TYPE_VIDEO;
        s.StreamCopy = !ost.EncodingNeeded;
        const TOutputProgress progress = ProgressOf(ost);
        s.FrameNumber = progress.FrameNumber;
        s.HasQuality = progress.LastStats.Valid;
        s.QualityLambda = progress.LastStats.Quality;
        // End time in the stream's time base; a stream with none yet gets position 0, which
        // BuildReport leaves out when picking the time.
        int64_t end = ff::av_stream_get_end_pts(ost.Stream);
        s.Position = end == AV_NOPTS_VALUE ? 0 : static_cast<double>(end) * Q2d(ost.Stream->time_base);
        s.Psnr = ost.EncodingNeeded && (enc->flags & AV_CODEC_FLAG_PSNR);
        s.Width = enc->width;
        s.Height = enc->height;
        for (size_t j = 0; j < 3; ++j) {
            s.FrameError[j] = static_cast<double>(progress.LastStats.Error[j]);
            s.TotalError[j] = static_cast<double>(progress.TotalError[j]);
        }
        streams.push_back(s);
    }

    TReportResult r = BuildReport(in, streams, State.QpHistogram);
    // Abandoned means the first video stream has produced no frame yet; nothing is emitted then,
    // not even the final summary.
    if (r.Abandoned)
        return;
    if (r.Emit) {
        // A progress callback replaces the log line; the line is only logged when there is no
        // callback.
        if (Task.ProgressCallback)
            Task.ProgressCallback(Task, r.FrameNumber, r.Fps, r.CurrentDurationMs, r.Quality, r.BitRate,
                in.TotalSize, Options.RecordingTimeMs);
        else if (Options.Verbosity >= 0)
            Task.Log(1, r.Line);
    }
    if (AFinal && Options.Verbosity >= 0)
        Task.Log(1, FinalSummaryLine(counted.VideoSize, counted.AudioSize, State.ExtraSize, in.TotalSize));
}

// The statistics file is opened on the first call even for an audio output, since the video check
// comes after; a failed open throws.
void TTranscoder::WriteVideoStats(TOutputStreamState& AOutput, int AEncodedSize)
{
    if (!Options.VStatsFileName)
        return;
    if (!VStatsFile) {
        VStatsFile.reset(ff::my_fopen(Options.VStatsFileName->c_str(), "w"));
        if (!VStatsFile)
            throw FFMpegException("fopen fail: " + *Options.VStatsFileName);
    }
    const AVCodecContext* enc = AOutput.Encoder;
    if (enc->codec_type != AVMEDIA_TYPE_VIDEO)
        return;
    TVideoStatsInput in;
    in.FrameNumber = AOutput.FrameNumber;
    in.QualityLambda = AOutput.LastStats.Quality;
    in.Psnr = (enc->flags & AV_CODEC_FLAG_PSNR) != 0;
    in.FrameError0 = static_cast<double>(AOutput.LastStats.Error[0]);
    in.Width = enc->width;
    in.Height = enc->height;
    in.EncodedSize = AEncodedSize;
    in.VideoSize = State.Counters.VideoSize;
    in.SyncOpts = AOutput.SyncOpts;
    in.TimeBase = Q2d(enc->time_base);
    in.PictType = ff::av_get_picture_type_char(AOutput.LastStats.PictType);
    // Passing the line through "%s" keeps any percent sign in it from being read as a format.
    ff::my_fprintf(VStatsFile.get(), "%s", VideoStatsLine(in).c_str());
}

} // namespace trevalux
