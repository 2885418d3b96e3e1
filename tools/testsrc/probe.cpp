// The inspector: opens a file, reads every packet, decodes every audio and
// video stream to the end (draining the decoders) and measures what came out.
// Decoder refusals are counted, never fatal, so damaged files can be measured.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <sstream>
#include <vector>

#include "av_common.h"
#include "testmedia.h"

namespace trevalux::testmedia {

using namespace detail;

// Returns a pointer into `streams`, so it stays valid only while that vector is not resized;
// `nullptr` when no stream has the given type.
const StreamInfo* MediaInfo::First(const std::string& type) const
{
    for (const StreamInfo& s : streams)
        if (s.type == type)
            return &s;
    return nullptr;
}

int MediaInfo::Count(const std::string& type) const
{
    return static_cast<int>(
        std::count_if(streams.begin(), streams.end(), [&](const StreamInfo& s) { return s.type == type; }));
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Converts a time stamp in time base `tb` to seconds, for example 90000 at 1/90000 gives 1.0;
// `AV_NOPTS_VALUE` becomes NaN, which `Fixed` later prints as "none".
double Seconds(int64_t ts, AVRational tb)
{
    return ts == AV_NOPTS_VALUE ? kNaN : static_cast<double>(ts) * av_q2d(tb);
}

// The stream's display matrix as a clockwise turn in degrees followed by an
// optional mirror: p' = a p + c q, q' = b p + d q; a negative determinant is
// a mirror (which negates a and c), and the turn is the angle of (a, b).
void ReadDisplayMatrix(const AVStream* st, StreamInfo& s)
{
    size_t size = 0;
    const auto* m
        = reinterpret_cast<const int32_t*>(av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size));
    // The matrix must hold all nine 3x3 entries; otherwise `rotation` and `mirrored` keep whatever
    // values they already had.
    if (!m || size < 9 * sizeof(int32_t))
        return;
    double a = m[0], b = m[1];
    const double c = m[3], d = m[4];
    s.mirrored = a * d - b * c < 0;
    if (s.mirrored)
        a = -a;
    // Example: a = 0 and b positive gives atan2 = 90, so rotation 90; a = 0 and b negative gives
    // -90, which the next line folds to (-90 + 360) % 360 = 270.
    const long degrees = std::lround(std::atan2(b, a) * 180.0 / std::numbers::pi);
    s.rotation = static_cast<int>(((degrees % 360) + 360) % 360);
}

std::string FieldOrderName(AVFieldOrder order)
{
    switch (order) {
    case AV_FIELD_PROGRESSIVE:
        return "progressive";
    case AV_FIELD_TT:
        return "tt";
    case AV_FIELD_BB:
        return "bb";
    case AV_FIELD_TB:
        return "tb";
    case AV_FIELD_BT:
        return "bt";
    default:
        return "unknown";
    }
}

// Reads sample `i` of `channel` and scales it by full scale to a double near [-1, 1]. Planar
// frames hold one buffer per channel; packed frames interleave the channels, so packed stereo s16
// with channel 1 and sample 3 sits at byte (3 * 2 + 1) * 2 = 14.
double GetSample(const AVFrame* f, int channel, int i, int channels)
{
    const auto fmt = static_cast<AVSampleFormat>(f->format);
    const int bps = av_get_bytes_per_sample(fmt);
    const uint8_t* p = av_sample_fmt_is_planar(fmt)
        ? f->extended_data[channel] + static_cast<size_t>(i) * bps
        : f->extended_data[0] + (static_cast<size_t>(i) * channels + channel) * bps;
    // Planar formats are mapped to their packed twin so that one switch serves both layouts;
    // `memcpy` reads the value without assuming the byte pointer is aligned.
    switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_U8:
        return (static_cast<int>(*p) - 128) / 128.0;
    case AV_SAMPLE_FMT_S16: {
        int16_t s;
        std::memcpy(&s, p, sizeof s);
        return s / 32768.0;
    }
    case AV_SAMPLE_FMT_S32: {
        int32_t s;
        std::memcpy(&s, p, sizeof s);
        return s / 2147483648.0;
    }
    case AV_SAMPLE_FMT_S64: {
        int64_t s;
        std::memcpy(&s, p, sizeof s);
        return static_cast<double>(s) / 9223372036854775808.0;
    }
    case AV_SAMPLE_FMT_FLT: {
        float s;
        std::memcpy(&s, p, sizeof s);
        return s;
    }
    case AV_SAMPLE_FMT_DBL: {
        double s;
        std::memcpy(&s, p, sizeof s);
        return s;
    }
    // Sample formats not listed here read as silence.
    default:
        return 0;
    }
}

// Decoding state and running sums of one stream.
struct Tracker {
    // Points into `MediaInfo::streams` of the running `Run` call, so that vector must not be
    // resized after `Describe` has filled the trackers.
    StreamInfo* info = nullptr;
    AVStream* st = nullptr;
    CodecContextPtr dec;
    // Unsorted until `Summarise`, because decoders may emit frames whose stamps are not in order.
    std::vector<int64_t> starts; // frame time stamps, stream time base
    int64_t first = AV_NOPTS_VALUE;
    // The latest frame end seen, i.e. the largest stamp plus frame length, in the stream time
    // base.
    int64_t end = AV_NOPTS_VALUE;
    bool first_packet = true;

    // Audio levels
    std::vector<double> sum_squares;
    std::vector<int64_t> crossings;
    // The last nonzero sign per channel, so that a run of near-zero samples does not break the
    // zero-crossing detection.
    std::vector<int> last_sign;
    int64_t level_samples = 0;
    // The sample rate of the most recent frame, used to turn `level_samples` into seconds.
    int level_rate = 0;

    // Region means
    double yuv_sum[3] = {0, 0, 0};
    int64_t yuv_pictures = 0;
    // Conversion target for pictures that are not planar 8-bit YUV, reused across frames until the
    // picture size changes.
    FramePtr converted;
    SwsPtr sws;
};

// Stream index i of the format context is tied to `trackers_[i]` and to `MediaInfo::streams[i]`.
// `Run` fills them, reads and decodes, then summarises before returning, while the tracker
// pointers into the local `MediaInfo` are still valid.
class Inspector {
public:
    explicit Inspector(const ProbeOptions& options)
        : options_(options)
    {
    }

    MediaInfo Run(const std::string& path)
    {
        MediaInfo info;
        InputContext ic;
        // Any failure before the streams are described returns with `ok` still false and the libav
        // error code, so the caller sees the reason instead of partial numbers.
        int ret = avformat_open_input(ic.out(), path.c_str(), nullptr, nullptr);
        if (ret < 0) {
            info.error = path + ": " + AvError(ret);
            info.error_code = ret;
            return info;
        }
        ret = avformat_find_stream_info(ic.get(), nullptr);
        if (ret < 0) {
            info.error = path + ": cannot read the stream parameters: " + AvError(ret);
            info.error_code = ret;
            return info;
        }
        AVFormatContext* fc = ic.get();
        info.format = fc->iformat->name;
        if (fc->duration != AV_NOPTS_VALUE)
            info.declared_duration = static_cast<double>(fc->duration) / AV_TIME_BASE;
        // Any other estimation method leaves `duration_source` empty, and `Describe` then omits
        // the "(from ...)" note.
        switch (fc->duration_estimation_method) {
        case AVFMT_DURATION_FROM_PTS:
            info.duration_source = "pts";
            break;
        case AVFMT_DURATION_FROM_STREAM:
            info.duration_source = "stream";
            break;
        case AVFMT_DURATION_FROM_BITRATE:
            info.duration_source = "bitrate";
            break;
        }
        info.bit_rate = fc->bit_rate;
        const AVDictionaryEntry* tag = nullptr;
        // An empty key with `AV_DICT_IGNORE_SUFFIX` matches every entry, so this walks the whole
        // container metadata.
        while ((tag = av_dict_get(fc->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)))
            info.metadata[tag->key] = tag->value;

        // Both vectors are sized once, before any pointer into `info.streams` is stored in a
        // tracker.
        info.streams.resize(fc->nb_streams);
        trackers_.resize(fc->nb_streams);
        for (unsigned i = 0; i < fc->nb_streams; ++i)
            Describe(fc->streams[i], info.streams[i], trackers_[i]);

        if (options_.decode)
            ReadAll(fc);
        for (Tracker& t : trackers_)
            Summarise(t);
        info.ok = true;
        return info;
    }

private:
    // Copies container and codec parameters into `s`, then opens a decoder only when decoding is
    // requested and the stream is audio or video. Any setup failure leaves `t.dec` empty, so the
    // stream's packets are still counted but no frames are produced.
    void Describe(AVStream* st, StreamInfo& s, Tracker& t)
    {
        const AVCodecParameters* par = st->codecpar;
        t.info = &s;
        t.st = st;
        s.index = st->index;
        const char* type = av_get_media_type_string(par->codec_type);
        s.type = type ? type : "unknown";
        s.codec = avcodec_get_name(par->codec_id);
        s.bit_rate = par->bit_rate;
        s.time_base = FromAv(st->time_base);
        if (st->duration != AV_NOPTS_VALUE)
            s.declared_duration = Seconds(st->duration, st->time_base);
        s.first_packet_pts = kNaN;
        s.first_pts = kNaN;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            s.width = par->width;
            s.height = par->height;
            // The stream's own aspect ratio wins; the codec's is used only when the stream's
            // numerator is zero, and 0/1 is stored when neither is set.
            AVRational sar = st->sample_aspect_ratio.num ? st->sample_aspect_ratio : par->sample_aspect_ratio;
            s.sample_aspect = sar.num ? FromAv(sar) : Rational {0, 1};
            s.avg_frame_rate = FromAv(st->avg_frame_rate);
            s.r_frame_rate = FromAv(st->r_frame_rate);
            const char* pix = av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format));
            s.pixel_format = pix ? pix : "";
            s.field_order = FieldOrderName(par->field_order);
            ReadDisplayMatrix(st, s);
            s.attached_picture = (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            s.sample_rate = par->sample_rate;
            s.channels = par->ch_layout.nb_channels;
            const char* fmt = av_get_sample_fmt_name(static_cast<AVSampleFormat>(par->format));
            s.sample_format = fmt ? fmt : "";
        }
        if (!options_.decode
            || (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO))
            return;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (!codec)
            return;
        t.dec.reset(avcodec_alloc_context3(codec));
        if (!t.dec || avcodec_parameters_to_context(t.dec.get(), par) < 0) {
            t.dec.reset();
            return;
        }
        // Frame time stamps then come out in the stream time base, which `Take` and `Summarise`
        // assume when they convert with `st->time_base`.
        t.dec->pkt_timebase = st->time_base;
        t.dec->thread_count = 1;
        if (avcodec_open2(t.dec.get(), codec, nullptr) < 0)
            t.dec.reset();
    }

    void ReadAll(AVFormatContext* fc)
    {
        PacketPtr pkt(av_packet_alloc());
        FramePtr frame(av_frame_alloc());
        for (;;) {
            int ret = av_read_frame(fc, pkt.get());
            if (ret < 0)
                break; // end of file or a read error: measure what was read
            // Packets from streams outside the described range are skipped but still unreferenced
            // below.
            if (pkt->stream_index >= 0 && pkt->stream_index < static_cast<int>(trackers_.size())) {
                Tracker& t = trackers_[pkt->stream_index];
                StreamInfo& s = *t.info;
                ++s.packets;
                if (pkt->flags & AV_PKT_FLAG_KEY)
                    ++s.key_packets;
                if (t.first_packet) {
                    t.first_packet = false;
                    // Records whether the stream starts on a key packet, a property that cut or
                    // damaged files often lack.
                    s.first_packet_key = pkt->flags & AV_PKT_FLAG_KEY;
                    s.first_packet_pts = Seconds(pkt->pts, t.st->time_base);
                }
                if (t.dec)
                    Decode(t, pkt.get(), frame.get());
            }
            av_packet_unref(pkt.get());
        }
        // A null packet puts each decoder into draining mode so that frames held back for
        // reordering are still measured.
        for (Tracker& t : trackers_)
            if (t.dec)
                Decode(t, nullptr, frame.get());
    }

    void Decode(Tracker& t, const AVPacket* pkt, AVFrame* frame)
    {
        // With `pkt` null this is the drain request; a drain that reports `AVERROR_EOF` is not an
        // error. A refused real packet is counted and dropped, but a refused drain still falls
        // through to collect whatever frames remain.
        int ret = avcodec_send_packet(t.dec.get(), pkt);
        if (ret < 0 && ret != AVERROR_EOF) {
            ++t.info->decode_errors;
            if (pkt)
                return;
        }
        for (;;) {
            ret = avcodec_receive_frame(t.dec.get(), frame);
            // EAGAIN means the decoder wants more input; EOF means a drain has finished.
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                return;
            if (ret < 0) {
                ++t.info->decode_errors;
                if (!pkt)
                    return; // a failing drain would never end
                // While a packet is being fed, a frame error is counted and receiving goes on, so
                // one bad frame does not stop the stream.
                continue;
            }
            Take(t, frame);
            av_frame_unref(frame);
        }
    }

    void Take(Tracker& t, const AVFrame* f)
    {
        StreamInfo& s = *t.info;
        const AVRational tb = t.st->time_base;
        ++s.frames;
        if (f->interlaced_frame)
            ++s.interlaced_frames;
        // Prefers libav's best-effort stamp and falls back to the raw pts, which may also be
        // missing.
        int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        int64_t length = f->pkt_duration;
        if (t.dec->codec_type == AVMEDIA_TYPE_AUDIO) {
            s.samples += f->nb_samples;
            if (f->sample_rate > 0)
                length = av_rescale_q(f->nb_samples, AVRational {1, f->sample_rate}, tb);
            if (options_.audio_levels)
                Levels(t, f);
        } else {
            if (length <= 0) {
                // Video frames without a duration get one frame period: at 25/1 in time base
                // 1/12800 that is 512 ticks.
                AVRational rate = t.st->avg_frame_rate.num ? t.st->avg_frame_rate : t.st->r_frame_rate;
                if (rate.num > 0)
                    length = av_rescale_q(1, av_inv_q(rate), tb);
            }
            // `s.frames` has already been incremented, so `region_frame` is a zero-based frame
            // index; a negative value measures every picture.
            if (options_.region && (options_.region_frame < 0 || options_.region_frame == s.frames - 1))
                MeasureRegion(t, f);
        }
        if (ts == AV_NOPTS_VALUE) {
            // Raw streams may carry no time stamps at all: count the picture
            // as following the previous one.
            ++s.frames_without_pts;
            ts = t.end != AV_NOPTS_VALUE ? t.end : 0;
        }
        t.starts.push_back(ts);
        if (t.first == AV_NOPTS_VALUE || ts < t.first)
            t.first = ts;
        // A negative length is clamped to zero so that a frame never pulls the end back before its
        // own start.
        const int64_t end = ts + std::max<int64_t>(0, length);
        if (t.end == AV_NOPTS_VALUE || end > t.end)
            t.end = end;
    }

    void Levels(Tracker& t, const AVFrame* f)
    {
        const int channels = f->ch_layout.nb_channels;
        // On the first frame, or when the channel count changes, the per-channel sums restart at
        // zero.
        if (t.sum_squares.size() != static_cast<size_t>(channels)) {
            t.sum_squares.assign(channels, 0.0);
            t.crossings.assign(channels, 0);
            t.last_sign.assign(channels, 0);
        }
        t.level_rate = f->sample_rate;
        for (int ch = 0; ch < channels; ++ch) {
            for (int i = 0; i < f->nb_samples; ++i) {
                const double v = GetSample(f, ch, i, channels);
                t.sum_squares[ch] += v * v;
                // Small hysteresis so that noise around zero is not counted.
                const int sign = v > 1e-4 ? 1 : (v < -1e-4 ? -1 : 0);
                // A crossing counts only between two nonzero signs: for the sign sequence +, 0, -
                // the zero is skipped and one crossing is counted.
                if (sign && t.last_sign[ch] && sign != t.last_sign[ch])
                    ++t.crossings[ch];
                if (sign)
                    t.last_sign[ch] = sign;
            }
        }
        t.level_samples += f->nb_samples;
    }

    // Averages each Y, U and V plane over the requested rectangle of one picture and adds the
    // three means to the tracker. Formats other than planar 8-bit YUV are first converted to
    // YUV444P with point sampling, so no neighbouring pixels are mixed in.
    void MeasureRegion(Tracker& t, const AVFrame* f)
    {
        const AVFrame* pic = f;
        auto fmt = static_cast<AVPixelFormat>(f->format);
        if (!IsPlanarYuv8(fmt)) {
            if (!t.converted || t.converted->width != f->width || t.converted->height != f->height) {
                t.converted.reset(av_frame_alloc());
                t.converted->format = AV_PIX_FMT_YUV444P;
                t.converted->width = f->width;
                t.converted->height = f->height;
                if (av_frame_get_buffer(t.converted.get(), 0) < 0) {
                    t.converted.reset();
                    return;
                }
            }
            // The cached context is reused when the parameters match and replaced otherwise;
            // ownership passes through `release` so the smart pointer never frees a context that
            // libswscale still returns.
            t.sws.reset(sws_getCachedContext(t.sws.release(), f->width, f->height, fmt, f->width, f->height,
                AV_PIX_FMT_YUV444P, SWS_POINT, nullptr, nullptr, nullptr));
            if (!t.sws)
                return;
            sws_scale(
                t.sws.get(), f->data, f->linesize, 0, f->height, t.converted->data, t.converted->linesize);
            pic = t.converted.get();
            fmt = AV_PIX_FMT_YUV444P;
        }
        const Region& r = *options_.region;
        const int x0 = std::clamp(r.x, 0, pic->width);
        const int y0 = std::clamp(r.y, 0, pic->height);
        // A width or height of zero or less means "to the picture edge". For example, x = 100 and
        // width = 50 in a 1920-wide picture gives columns 100 to 149.
        const int x1 = r.width > 0 ? std::min(pic->width, x0 + r.width) : pic->width;
        const int y1 = r.height > 0 ? std::min(pic->height, y0 + r.height) : pic->height;
        if (x1 <= x0 || y1 <= y0)
            return;
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(fmt);
        for (int plane = 0; plane < 3; ++plane) {
            // Chroma planes are subsampled. With 4:2:0, x0 = 101 and x1 = 151 become 50 and 76
            // (the end is rounded up), and the `max` below keeps at least one sample in the
            // rectangle.
            const int sx = plane ? d->log2_chroma_w : 0;
            const int sy = plane ? d->log2_chroma_h : 0;
            const int px0 = x0 >> sx;
            const int py0 = y0 >> sy;
            const int px1 = std::max(px0 + 1, AV_CEIL_RSHIFT(x1, sx));
            const int py1 = std::max(py0 + 1, AV_CEIL_RSHIFT(y1, sy));
            double sum = 0;
            for (int y = py0; y < py1; ++y) {
                const uint8_t* row = pic->data[plane] + static_cast<ptrdiff_t>(y) * pic->linesize[plane];
                for (int x = px0; x < px1; ++x)
                    sum += row[x];
            }
            // Each picture contributes its plane mean, so every picture weighs the same regardless
            // of region size.
            t.yuv_sum[plane] += sum / (static_cast<double>(px1 - px0) * (py1 - py0));
        }
        ++t.yuv_pictures;
    }

    // Turns the running sums into the reported figures. Streams that produced no frames keep NaN
    // start and end values and no levels.
    void Summarise(Tracker& t)
    {
        StreamInfo& s = *t.info;
        const AVRational tb = t.st->time_base;
        if (t.first != AV_NOPTS_VALUE) {
            s.first_pts = Seconds(t.first, tb);
            s.end_pts = Seconds(t.end, tb);
            s.measured_duration = s.end_pts - s.first_pts;
        }
        // Sorting by stamp makes the largest gap reflect presentation order; a reordered decode
        // sequence would otherwise look like negative and oversized gaps.
        std::sort(t.starts.begin(), t.starts.end());
        for (size_t i = 1; i < t.starts.size(); ++i)
            s.max_frame_gap = std::max(s.max_frame_gap, Seconds(t.starts[i] - t.starts[i - 1], tb));
        if (options_.audio_levels && t.level_samples > 0) {
            for (size_t ch = 0; ch < t.sum_squares.size(); ++ch) {
                s.channel_rms.push_back(std::sqrt(t.sum_squares[ch] / static_cast<double>(t.level_samples)));
                const double seconds = static_cast<double>(t.level_samples) / t.level_rate;
                // Each cycle of a tone crosses zero twice, so a 1 kHz sine over 1 s gives about
                // 2000 crossings, which is reported as 1000.0.
                s.channel_frequency.push_back(static_cast<double>(t.crossings[ch]) / 2.0 / seconds);
            }
        }
        if (t.yuv_pictures > 0)
            for (double sum : t.yuv_sum)
                s.region_yuv.push_back(sum / static_cast<double>(t.yuv_pictures));
    }

    const ProbeOptions& options_;
    std::vector<Tracker> trackers_;
};

// NaN, the marker for "no time stamp", prints as "none"; other values print with a fixed number of
// decimals.
std::string Fixed(double v, int digits = 3)
{
    if (std::isnan(v))
        return "none";
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(digits);
    out << v;
    return out.str();
}

} // namespace

// Each call uses a fresh `Inspector`, so no tracker state carries over between files; `options`
// only has to live for the duration of the call.
MediaInfo Probe(const std::string& path, const ProbeOptions& options)
{
    Inspector inspector(options);
    return inspector.Run(path);
}

// Renders a `MediaInfo` as text, one header block and then per stream one line each for identity,
// timing, packets and frames, plus optional level and region lines. A failed probe yields only its
// error line.
std::string Describe(const MediaInfo& info)
{
    std::ostringstream out;
    if (!info.ok) {
        out << "error: " << info.error << "\n";
        return out.str();
    }
    out << "format: " << info.format << "\n";
    // A negative declared duration is treated as unset and printed as "none".
    out << "duration: " << (info.declared_duration >= 0 ? Fixed(info.declared_duration) : "none");
    if (!info.duration_source.empty())
        out << " (from " << info.duration_source << ")";
    out << "\nbit_rate: " << info.bit_rate << "\n";
    for (const auto& [key, value] : info.metadata)
        out << "tag: " << key << "=" << value << "\n";
    for (const StreamInfo& s : info.streams) {
        out << "stream " << s.index << ": " << s.type << " " << s.codec;
        if (s.type == "video")
            out << " " << s.width << "x" << s.height << " sar " << ToString(s.sample_aspect) << " "
                << s.pixel_format << " avg_rate " << ToString(s.avg_frame_rate) << " r_rate "
                << ToString(s.r_frame_rate) << " " << s.field_order << " rotation " << s.rotation
                << (s.mirrored ? " mirrored" : "") << (s.attached_picture ? " cover art" : "");
        else if (s.type == "audio")
            out << " " << s.sample_rate << " Hz " << s.channels << " ch " << s.sample_format;
        out << "\n  time_base " << ToString(s.time_base) << " bit_rate " << s.bit_rate
            << " declared_duration " << (s.declared_duration >= 0 ? Fixed(s.declared_duration) : "none")
            << "\n";
        out << "  packets " << s.packets << " key " << s.key_packets << " first_key " << s.first_packet_key
            << " first_packet_pts " << Fixed(s.first_packet_pts) << "\n";
        out << "  frames " << s.frames;
        if (s.type == "audio")
            out << " samples " << s.samples;
        else
            out << " interlaced " << s.interlaced_frames;
        if (s.frames_without_pts)
            out << " without_pts " << s.frames_without_pts;
        out << " decode_errors " << s.decode_errors << " first_pts " << Fixed(s.first_pts) << " end_pts "
            << Fixed(s.end_pts) << " measured_duration " << Fixed(s.measured_duration) << " max_gap "
            << Fixed(s.max_frame_gap) << "\n";
        // Level lines appear only when audio levels were requested and samples were measured;
        // `channel_frequency` has the same length as `channel_rms`.
        if (!s.channel_rms.empty()) {
            out << "  rms";
            for (double v : s.channel_rms)
                out << " " << Fixed(v, 4);
            out << "\n  frequency";
            for (double v : s.channel_frequency)
                out << " " << Fixed(v, 1);
            out << "\n";
        }
        // `Summarise` always pushes exactly three plane means, so indexes 0 to 2 are present
        // whenever the list is not empty.
        if (!s.region_yuv.empty())
            out << "  region_yuv " << Fixed(s.region_yuv[0], 2) << " " << Fixed(s.region_yuv[1], 2) << " "
                << Fixed(s.region_yuv[2], 2) << "\n";
    }
    return out.str();
}

} // namespace trevalux::testmedia
