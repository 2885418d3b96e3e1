// The writer: one encoder per stream, fed frame by frame in time order and
// muxed with av_interleaved_write_frame into a temporary file that is renamed
// to the requested name only when the trailer is written (and, for the
// "cut before its index" case, after the cut).

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <optional>
#include <set>
#include <vector>

#include "av_common.h"
#include "testmedia.h"

namespace trevalux::testmedia {

using namespace detail;

// Returns nothing for empty text, for any character other than digits, '/', ':' or '.', and for a
// parse error. A decimal such as "29.97" is turned into a fraction by av_parse_ratio, with
// numerator and denominator capped at 1001000.
std::optional<Rational> ParseRational(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    // Accept only characters of a plain number or fraction; av_parse_ratio
    // would also evaluate expressions and names.
    for (char c : text)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '/' || c == ':' || c == '.'))
            return std::nullopt;
    AVRational q {0, 1};
    // A zero or negative term is rejected along with parse errors, so "0" or "0/1" gives nothing
    // rather than a zero rate.
    if (av_parse_ratio(&q, text.c_str(), 1001000, 0, nullptr) < 0 || q.num <= 0 || q.den <= 0)
        return std::nullopt;
    return Rational {q.num, q.den};
}

// Prints the terms as stored, without reducing them: {60, 2} gives "60/2".
std::string ToString(const Rational& r)
{
    return std::to_string(r.num) + "/" + std::to_string(r.den);
}

namespace {

// An encoder by name, else the encoder of a codec by name. An experimental
// encoder gives way to a regular one of the same codec ("vorbis" -> "libvorbis").
const AVCodec* FindEncoder(const std::string& name, AVMediaType type, std::string& error)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    const AVCodecDescriptor* desc = avcodec_descriptor_get_by_name(name.c_str());
    // When the name is also a codec name and its own encoder is missing or experimental, the
    // library's preferred encoder for that codec id replaces it. If there is no such encoder, the
    // experimental one, if any, is kept.
    if (desc && (!codec || (codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL))) {
        if (const AVCodec* regular = avcodec_find_encoder(desc->id))
            codec = regular;
    }
    if (!codec) {
        error = "unknown encoder '" + name + "'";
        return nullptr;
    }
    // A name that resolves to the wrong media type, such as an audio codec asked for a video
    // stream, is an error rather than a reason to look further.
    if (codec->type != type) {
        // The article comes out as "a video" or "an audio" because the "n" is part of the appended
        // text.
        error = "encoder '" + name + "' is not a" + (type == AVMEDIA_TYPE_VIDEO ? " video" : "n audio")
            + " encoder";
        return nullptr;
    }
    return codec;
}

// Hands the stream description's options to avcodec_open2 and reports any it did not take.
int OpenEncoder(AVCodecContext* ctx, const AVCodec* codec, const Options& options, std::string& error)
{
    // Each option becomes a dictionary entry. avcodec_open2 removes the entries it consumes and
    // leaves the rest in the dictionary.
    AVDictionary* dict = nullptr;
    for (const auto& [key, value] : options)
        av_dict_set(&dict, key.c_str(), value.c_str(), 0);
    int ret = avcodec_open2(ctx, codec, &dict);
    // Takes ownership of what avcodec_open2 left behind, so both the error return and the success
    // path free it.
    std::unique_ptr<AVDictionary, DictDeleter> left(dict);
    if (ret < 0) {
        error = std::string("cannot open encoder '") + codec->name + "': " + AvError(ret);
        return ret;
    }
    // Any entry still present was not recognised by the encoder. It is reported as EINVAL even
    // though the encoder did open; the context stays owned by the caller's enc_ and is freed with
    // it.
    if (const AVDictionaryEntry* e = av_dict_get(dict, "", nullptr, AV_DICT_IGNORE_SUFFIX)) {
        error = std::string("encoder '") + codec->name + "' has no option '" + e->key + "'";
        return AVERROR(EINVAL);
    }
    return 0;
}

// Muxers of the ISO media family: they can hold a display matrix and have an
// index ("moov") to cut before.
bool IsIsoFormat(const AVOutputFormat* AFormat)
{
    // Matches on the muxer's short name only; a format whose name is not in this set gives false.
    static const std::set<std::string> kIsoFormats {"mp4", "mov", "3gp", "3g2", "ipod", "psp", "ismv", "f4v"};
    return kIsoFormats.count(AFormat->name) != 0;
}

// The display matrix that tells a player to turn a W x H picture `degrees`
// clockwise, then mirror it left to right: p' = a p + c q + x,
// q' = b p + d q + y with a = cos, b = sin, c = -sin, d = cos (16.16 fixed
// point; w is 1 in 2.30), the mirror negating p', and x, y shifting the
// turned picture back to the origin.
void FillDisplayMatrix(int32_t m[9], int degrees, bool mirrored, int w, int h)
{
    // Indexed by quarter turns: q = 1 gives cos 0 and sin 1, that is 90 degrees.
    static constexpr int kCos[4] = {1, 0, -1, 0};
    static constexpr int kSin[4] = {0, 1, 0, -1};
    // Normalises any multiple of 90, including negative ones, to 0..3: -90 gives -1 % 4 = -1, then
    // (-1 + 4) % 4 = 3; 450 gives 5 % 4 = 1.
    const int q = ((degrees / 90) % 4 + 4) % 4;
    int a = kCos[q], b = kSin[q], c = -kSin[q], d = kCos[q];
    // Mirroring negates the whole p' row (a and c), which flips the turned picture left to right.
    if (mirrored) {
        a = -a;
        c = -c;
    }
    // Starting the minima at 0 counts the (0,0) corner, which always maps to 0. Only negative
    // extremes produce a shift back into view.
    int min_p = 0, min_q = 0;
    // Worked case: 90 degrees, 320x240 gives a=0, b=1, c=-1, d=0. The corners map to p' in {0, 0,
    // -240, -240} and q' in {0, 320, 0, 320}, so min_p = -240 and x = 240.
    for (int corner = 0; corner < 4; ++corner) {
        const int p = corner & 1 ? w : 0;
        const int qq = corner & 2 ? h : 0;
        min_p = std::min(min_p, a * p + c * qq);
        min_q = std::min(min_q, b * p + d * qq);
    }
    const int32_t one = 1 << 16;
    // Laid out row by row as [a b 0; c d 0; x y 1.0]: the first two columns in 16.16 fixed point
    // and the last entry in 2.30, where 1 << 30 is 1.0.
    const int32_t values[9] = {a * one, b * one, 0, c * one, d * one, 0, -min_p * one, -min_q * one, 1 << 30};
    std::memcpy(m, values, sizeof values);
}

// One output stream with its encoder. Step() encodes the next frame, or
// drains the encoder once the stream has no more frames.
class StreamWriter {
public:
    // Neither pointer is owned. In Write the output context is declared before the writers vector,
    // so it outlives every writer that points into it.
    StreamWriter(AVFormatContext* oc, AVStream* st)
        : oc_(oc)
        , st_(st)
    {
    }
    virtual ~StreamWriter() = default;
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;

    // Becomes true once Finish has started draining, or when a writer without an encoder has
    // written its last packet. After that, Write's scheduler never steps this writer again.
    bool Done() const { return done_; }
    // Presentation time (seconds) of the next frame to encode.
    virtual double NextTime() const = 0;
    // Returns false and sets error on failure.
    virtual bool Step(std::string& error) = 0;

protected:
    // Sends `frame` (nullptr drains) and writes what comes out.
    bool Encode(AVFrame* frame, std::string& error)
    {
        // Passing nullptr puts the encoder into draining mode. The loop below then pulls packets
        // until the encoder reports AVERROR_EOF.
        int ret = avcodec_send_frame(enc_.get(), frame);
        if (ret < 0) {
            error = std::string("encoding with '") + enc_->codec->name + "' failed: " + AvError(ret);
            return false;
        }
        for (;;) {
            ret = avcodec_receive_packet(enc_.get(), pkt_.get());
            // EAGAIN means the encoder wants more input, and EOF means it is fully drained. Both
            // end this call successfully, with every available packet already written.
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                return true;
            if (ret < 0) {
                error = std::string("encoding with '") + enc_->codec->name + "' failed: " + AvError(ret);
                return false;
            }
            // Counts down across calls, so the first drop_packets_ packets this encoder ever
            // produces are discarded unwritten, whichever frame they came from.
            if (drop_packets_ > 0) {
                --drop_packets_;
                av_packet_unref(pkt_.get());
                continue;
            }
            // Packets carry the encoder's time base (1/fps for video, 1/sample rate for audio).
            // The muxer may have replaced the stream's time base in avformat_write_header, so they
            // are rescaled on every write.
            av_packet_rescale_ts(pkt_.get(), enc_->time_base, st_->time_base);
            pkt_->stream_index = st_->index;
            // av_interleaved_write_frame takes over the packet's data and leaves pkt_ blank, which
            // lets the same packet be reused for the next receive.
            ret = av_interleaved_write_frame(oc_, pkt_.get());
            if (ret < 0) {
                error
                    = "writing a packet of stream " + std::to_string(st_->index) + " failed: " + AvError(ret);
                return false;
            }
        }
    }

    // done_ is set before draining, so the scheduler drops this stream even if draining fails. A
    // failure aborts the whole write anyway.
    bool Finish(std::string& error)
    {
        done_ = true;
        return Encode(nullptr, error);
    }

    AVFormatContext* oc_;
    AVStream* st_;
    CodecContextPtr enc_;
    PacketPtr pkt_ {av_packet_alloc()};
    FramePtr frame_ {av_frame_alloc()};
    // Only the main video stream sets this, from MediaSpec::drop_leading_video_packets.
    int drop_packets_ = 0;
    bool done_ = false;
};

// ------------------------------------------------------------------- video

class VideoWriter : public StreamWriter {
public:
    VideoWriter(AVFormatContext* oc, AVStream* st)
        : StreamWriter(oc, st)
    {
    }

    // Must run before the header is written, because it fills the stream's codecpar and time base.
    // The order is: validate the spec, pick the encoder and pixel format, open the encoder, copy
    // its parameters, add the display matrix, then set up frame counting, the gap and the picture
    // buffers.
    bool Open(const MediaSpec& spec, const VideoSpec& v, bool main, std::string& error)
    {
        spec_ = v;
        if (v.width <= 0 || v.height <= 0) {
            error = "invalid picture size " + std::to_string(v.width) + "x" + std::to_string(v.height);
            return false;
        }
        if (v.frame_rate.num <= 0 || v.frame_rate.den <= 0) {
            error = "invalid frame rate " + ToString(v.frame_rate);
            return false;
        }
        // A zero numerator is allowed; the library treats 0/1 as an unknown aspect ratio.
        if (v.sample_aspect.num < 0 || v.sample_aspect.den <= 0) {
            error = "invalid sample aspect ratio " + ToString(v.sample_aspect);
            return false;
        }
        // Negative multiples pass too: -90 % 90 is 0.
        if (v.rotation % 90 != 0) {
            error = "invalid rotation " + std::to_string(v.rotation) + " (a multiple of 90 degrees)";
            return false;
        }
        // A mirror alone also needs a matrix, while 360 or -360 without a mirror needs none.
        const bool turned = v.rotation % 360 != 0 || v.mirrored;
        if (turned && !IsIsoFormat(oc_->oformat)) {
            error = std::string("format '") + oc_->oformat->name + "' cannot hold a rotation";
            return false;
        }
        // An empty codec name falls back to the muxer's default video codec.
        std::string name = v.codec.empty() ? avcodec_get_name(oc_->oformat->video_codec) : v.codec;
        const AVCodec* codec = FindEncoder(name, AVMEDIA_TYPE_VIDEO, error);
        if (!codec)
            return false;
        // avformat_query_codec returns 1 when the muxer can store the codec, 0 when it cannot, and
        // a negative value when it does not know. Only a definite 0 is refused.
        if (avformat_query_codec(oc_->oformat, codec->id, FF_COMPLIANCE_NORMAL) == 0) {
            error = std::string("format '") + oc_->oformat->name + "' cannot hold video codec '"
                + avcodec_get_name(codec->id) + "'";
            return false;
        }
        AVPixelFormat pix_fmt = AV_PIX_FMT_NONE;
        if (!v.pixel_format.empty()) {
            pix_fmt = av_get_pix_fmt(v.pixel_format.c_str());
            if (pix_fmt == AV_PIX_FMT_NONE) {
                error = "unknown pixel format '" + v.pixel_format + "'";
                return false;
            }
            // An encoder that publishes no pixel format list gets the requested format unchecked.
            // avcodec_open2 has the last word.
            if (codec->pix_fmts) {
                bool listed = false;
                for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
                    listed = listed || *p == pix_fmt;
                if (!listed) {
                    error = std::string("encoder '") + codec->name + "' does not support pixel format '"
                        + v.pixel_format + "'";
                    return false;
                }
            }
        } else {
            // With no format asked for, the encoder's first listed format is used, or yuv420p when
            // it lists none.
            pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
        }

        enc_.reset(avcodec_alloc_context3(codec));
        AVCodecContext* c = enc_.get();
        c->width = v.width;
        c->height = v.height;
        c->pix_fmt = pix_fmt;
        c->sample_aspect_ratio = ToAv(v.sample_aspect);
        c->framerate = ToAv(v.frame_rate);
        // The time base is the inverse of the frame rate, so a pts counts frames: 30000/1001 fps
        // gives 1001/30000.
        c->time_base = av_inv_q(c->framerate);
        c->gop_size = v.gop_size;
        // A negative max_b_frames keeps the encoder's default, and a zero or negative bit rate
        // keeps its default rate.
        if (v.max_b_frames >= 0)
            c->max_b_frames = v.max_b_frames;
        if (v.bit_rate > 0)
            c->bit_rate = v.bit_rate;
        c->thread_count = std::max(1, spec.threads);
        if (codec->id == AV_CODEC_ID_MPEG1VIDEO)
            c->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL; // its extended rates 15, 12, 10, 5
        if (v.interlaced) {
            c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
            c->field_order = v.top_field_first ? AV_FIELD_TT : AV_FIELD_BB;
        } else {
            c->field_order = AV_FIELD_PROGRESSIVE;
        }
        // Muxers that want extradata in the header need the encoder to put parameter sets there
        // instead of repeating them in packets.
        if (oc_->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (OpenEncoder(c, codec, v.options, error) < 0)
            return false;
        int ret = avcodec_parameters_from_context(st_->codecpar, c);
        if (ret < 0) {
            error = "cannot copy the video parameters: " + AvError(ret);
            return false;
        }
        // This is a request only. avformat_write_header may change the stream time base, which is
        // why Encode rescales.
        st_->time_base = c->time_base;
        st_->avg_frame_rate = c->framerate;
        st_->sample_aspect_ratio = c->sample_aspect_ratio;
        if (turned) {
            // The matrix is stream side data of exactly nine 32-bit values, the size
            // FillDisplayMatrix writes.
            auto* matrix = reinterpret_cast<int32_t*>(
                av_stream_new_side_data(st_, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
            if (!matrix) {
                error = "cannot add the display matrix";
                return false;
            }
            FillDisplayMatrix(matrix, v.rotation, v.mirrored, v.width, v.height);
        }

        // Frames are rounded from duration times rate, with at least one frame: 1.0 s at 25 fps
        // gives 25, and 0.01 s gives llround(0.25) = 0, raised to 1.
        frames_ = std::max<int64_t>(1, std::llround(spec.duration * v.frame_rate.Value()));
        // Extra video streams get neither dropped packets nor a gap; only the main stream does.
        if (main) {
            drop_packets_ = std::max(0, spec.drop_leading_video_packets);
            if (spec.gap_at_frame >= 0 && spec.gap_frames > 0) {
                gap_begin_ = spec.gap_at_frame;
                // The sum is widened before adding, so a large gap cannot overflow int.
                gap_end_ = int64_t {spec.gap_at_frame} + spec.gap_frames;
            }
        }
        // Step skips the gap only after advancing past a frame, so a gap that starts at frame 0
        // has to be skipped here. With a gap of 5 frames, the first encoded pts is 5.
        if (gap_begin_ == 0)
            next_ = gap_end_;

        frame_->format = pix_fmt;
        frame_->width = v.width;
        frame_->height = v.height;
        if ((ret = av_frame_get_buffer(frame_.get(), 0)) < 0) {
            error = "cannot allocate a picture: " + AvError(ret);
            return false;
        }
        // Formats the drawing code cannot address directly (RGB, packed YUV, more than 8 bits) are
        // drawn into a yuv444p frame and converted by swscale for every frame.
        if (!IsPlanarYuv8(pix_fmt)) {
            draw_.reset(av_frame_alloc());
            draw_->format = AV_PIX_FMT_YUV444P;
            draw_->width = v.width;
            draw_->height = v.height;
            if ((ret = av_frame_get_buffer(draw_.get(), 0)) < 0) {
                error = "cannot allocate a picture: " + AvError(ret);
                return false;
            }
            sws_.reset(sws_getContext(v.width, v.height, AV_PIX_FMT_YUV444P, v.width, v.height, pix_fmt,
                SWS_BICUBIC, nullptr, nullptr, nullptr));
            if (!sws_) {
                error = std::string("cannot convert pictures to '") + av_get_pix_fmt_name(pix_fmt) + "'";
                return false;
            }
        }
        return true;
    }

    // Measured in seconds from the frame index. During a gap it jumps ahead, so other streams are
    // scheduled through the missing span first.
    double NextTime() const override { return static_cast<double>(next_) / spec_.frame_rate.Value(); }

    bool Step(std::string& error) override
    {
        // Once all frames are sent, the next step drains the encoder. Finish sets done_, so Step
        // is not called again.
        if (next_ >= frames_)
            return Finish(error);
        // The encoder may still reference the previous frame's buffers. av_frame_make_writable
        // copies them if so, which keeps the drawing from altering a frame still being encoded.
        int ret = av_frame_make_writable(frame_.get());
        if (ret < 0) {
            error = "cannot get a writable picture: " + AvError(ret);
            return false;
        }
        if (sws_) {
            Draw(draw_.get(), next_);
            sws_scale(
                sws_.get(), draw_->data, draw_->linesize, 0, spec_.height, frame_->data, frame_->linesize);
        } else {
            Draw(frame_.get(), next_);
        }
        // The pts is the frame index, in the 1/fps encoder time base.
        frame_->pts = next_;
        frame_->interlaced_frame = spec_.interlaced ? 1 : 0;
        frame_->top_field_first = spec_.interlaced && spec_.top_field_first ? 1 : 0;
        frame_->sample_aspect_ratio = enc_->sample_aspect_ratio;
        // Worked gap: at frame 10 with 5 frames, after frame 9 next_ becomes 10, equals
        // gap_begin_, and jumps to 15. pts 10 to 14 are never encoded, so the file holds frames_ -
        // 5 pictures.
        ++next_;
        if (next_ == gap_begin_)
            next_ = gap_end_;
        return Encode(frame_.get(), error);
    }

private:
    // Draws picture `n` into an 8-bit planar YUV frame (see Pattern).
    void Draw(AVFrame* f, int64_t n) const
    {
        const int w = spec_.width;
        const int h = spec_.height;
        // The frame is either the encoder's own planar YUV frame or the yuv444p drawing frame, so
        // three 8-bit planes can be assumed.
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
        const int sx = d->log2_chroma_w;
        const int sy = d->log2_chroma_h;
        // Chroma sizes round up: width 321 with a horizontal shift of 1 gives 161 chroma columns.
        const int cw = AV_CEIL_RSHIFT(w, sx);
        const int ch = AV_CEIL_RSHIFT(h, sy);
        // The solid pattern fills all three planes with the spec's fixed values and returns before
        // the chroma gradient.
        if (spec_.pattern == Pattern::kSolid) {
            for (int y = 0; y < h; ++y)
                std::memset(f->data[0] + y * f->linesize[0], spec_.solid_yuv[0], w);
            for (int y = 0; y < ch; ++y) {
                std::memset(f->data[1] + y * f->linesize[1], spec_.solid_yuv[1], cw);
                std::memset(f->data[2] + y * f->linesize[2], spec_.solid_yuv[2], cw);
            }
            return;
        }
        const int box_w = std::max(2, w / 4);
        const int box_h = std::max(2, h / 4);
        // The corners pattern paints a dark background with a bright box top left and a mid-grey
        // box top right, each a quarter of the size. It then falls through: the moving loop below
        // is skipped by its condition, and the chroma gradient is still applied.
        if (spec_.pattern == Pattern::kCorners) {
            for (int y = 0; y < h; ++y) {
                uint8_t* row = f->data[0] + y * f->linesize[0];
                std::memset(row, 16, w);
                if (y < box_h) {
                    std::memset(row, 235, box_w);
                    std::memset(row + w - box_w, 128, box_w);
                }
            }
        }
        const int box_y = h / 3;
        const int speed = std::max(2, w / 40);
        const int strip_h = std::max(2, h / 16);
        const int cell_w = std::max(1, w / 16);
        // The pattern test sits in the loop condition, so only kMoving draws luma here.
        for (int y = 0; y < h && spec_.pattern == Pattern::kMoving; ++y) {
            uint8_t* row = f->data[0] + y * f->linesize[0];
            // The second field of an interlaced picture is half a frame later.
            const bool second_field = spec_.interlaced && ((y & 1) == (spec_.top_field_first ? 1 : 0));
            const double t = static_cast<double>(n) + (second_field ? 0.5 : 0.0);
            // The diagonal gradient slides 4 pixels per frame, so each field of an interlaced
            // picture moves by 2.
            const int shift = static_cast<int>(std::floor(t * 4));
            const int span = std::max(1, w - box_w);
            // The box bounces between the edges. Worked case: width 320 gives box_w = 80, span =
            // 240 and speed = 8. At frame 35, travel = 280 % 480 = 280, which is past span, so
            // box_x = 480 - 280 = 200 on the way back.
            const int travel = static_cast<int>(std::floor(t * speed)) % (2 * span);
            const int box_x = travel < span ? travel : 2 * span - travel;
            for (int x = 0; x < w; ++x) {
                int value;
                // The bottom strip holds the frame number in 16 cells, most significant bit on the
                // left, that ReadFrameNumber reads back. Frame 5 lights cells 13 and 15. Columns
                // past 16 cells stay dark, and numbers above 65535 keep only their low 16 bits.
                if (y >= h - strip_h) {
                    const int cell = x / cell_w;
                    value = cell < 16 && ((n >> (15 - cell)) & 1) ? 235 : 16;
                } else if (y >= box_y && y < box_y + box_h && x >= box_x && x < box_x + box_w) {
                    value = 235;
                } else {
                    // Luma stays within 16..235: x + y + shift = 300 gives 300 & 255 = 44, and 16
                    // + 44 * 219 / 255 = 53.
                    value = 16 + ((x + y + shift) & 255) * 219 / 255;
                }
                row[x] = static_cast<uint8_t>(value);
            }
        }
        // The chroma is the same in every frame: U rises from 64 to 192 left to right and V from
        // 64 to 192 top to bottom. Chroma positions are mapped back to luma coordinates, so 319 of
        // a 320-wide picture gives 192.
        for (int y = 0; y < ch; ++y) {
            uint8_t* u = f->data[1] + y * f->linesize[1];
            uint8_t* v = f->data[2] + y * f->linesize[2];
            const int ly = std::min(h - 1, y << sy);
            const int vv = 64 + 128 * ly / std::max(1, h - 1);
            for (int x = 0; x < cw; ++x) {
                const int lx = std::min(w - 1, x << sx);
                u[x] = static_cast<uint8_t>(64 + 128 * lx / std::max(1, w - 1));
                v[x] = static_cast<uint8_t>(vv);
            }
        }
    }

    VideoSpec spec_;
    FramePtr draw_;
    SwsPtr sws_;
    // frames_ is the frame count derived from the duration; next_ is the index and pts of the next
    // frame.
    int64_t frames_ = 0;
    int64_t next_ = 0;
    // A value of -1 means no gap: next_ starts at 0 and only grows, so it never equals -1.
    int64_t gap_begin_ = -1;
    int64_t gap_end_ = -1;
};

// ------------------------------------------------------------------- audio

void PutSample(AVFrame* f, int channel, int i, int channels, double v)
{
    // Writes sample i of one channel. In planar formats each channel has its own plane; in packed
    // formats the channels alternate in plane 0.
    const auto fmt = static_cast<AVSampleFormat>(f->format);
    const bool planar = av_sample_fmt_is_planar(fmt);
    const int bps = av_get_bytes_per_sample(fmt);
    // Packed offset example: stereo s16, channel 1, sample 10 gives (10 * 2 + 1) * 2 = 42 bytes.
    uint8_t* p = planar ? f->extended_data[channel] + static_cast<size_t>(i) * bps
                        : f->extended_data[0] + (static_cast<size_t>(i) * channels + channel) * bps;
    v = std::clamp(v, -1.0, 1.0);
    // Converting to the packed equivalent lets planar and packed formats share one conversion per
    // sample type.
    switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_U8:
        *p = static_cast<uint8_t>(std::lround(v * 127.0) + 128);
        break;
    case AV_SAMPLE_FMT_S16: {
        const auto s = static_cast<int16_t>(std::lround(v * 32767.0));
        std::memcpy(p, &s, sizeof s);
        break;
    }
    case AV_SAMPLE_FMT_S32: {
        const auto s = static_cast<int32_t>(std::llround(v * 2147483647.0));
        std::memcpy(p, &s, sizeof s);
        break;
    }
    case AV_SAMPLE_FMT_S64: {
        // Scaled as a 32-bit value, then moved into the top 32 bits of the 64-bit sample.
        const auto s = static_cast<int64_t>(std::llround(v * 2147483647.0)) << 32;
        std::memcpy(p, &s, sizeof s);
        break;
    }
    case AV_SAMPLE_FMT_FLT: {
        const auto s = static_cast<float>(v);
        std::memcpy(p, &s, sizeof s);
        break;
    }
    case AV_SAMPLE_FMT_DBL:
        std::memcpy(p, &v, sizeof v);
        break;
    // Any other sample format leaves the sample's bytes untouched.
    default:
        break;
    }
}

class AudioWriter : public StreamWriter {
public:
    AudioWriter(AVFormatContext* oc, AVStream* st)
        : StreamWriter(oc, st)
    {
    }

    // Follows the same order as the video Open and must also run before the header. It ends by
    // skipping a gap that starts at sample 0.
    bool Open(const MediaSpec& spec, const AudioSpec& a, bool main, std::string& error)
    {
        spec_ = a;
        if (a.sample_rate <= 0) {
            error = "invalid sample rate " + std::to_string(a.sample_rate);
            return false;
        }
        // The channel count must be between 1 and 64.
        if (a.channels <= 0 || a.channels > 64) {
            error = "invalid channel count " + std::to_string(a.channels);
            return false;
        }
        std::string name = a.codec.empty() ? avcodec_get_name(oc_->oformat->audio_codec) : a.codec;
        const AVCodec* codec = FindEncoder(name, AVMEDIA_TYPE_AUDIO, error);
        if (!codec)
            return false;
        if (avformat_query_codec(oc_->oformat, codec->id, FF_COMPLIANCE_NORMAL) == 0) {
            error = std::string("format '") + oc_->oformat->name + "' cannot hold audio codec '"
                + avcodec_get_name(codec->id) + "'";
            return false;
        }
        // A null list means any rate. The list ends with a 0 entry.
        if (codec->supported_samplerates) {
            bool listed = false;
            for (const int* r = codec->supported_samplerates; *r; ++r)
                listed = listed || *r == a.sample_rate;
            if (!listed) {
                error = std::string("encoder '") + codec->name + "' does not support "
                    + std::to_string(a.sample_rate) + " Hz";
                return false;
            }
        }
        AVChannelLayout layout {};
        av_channel_layout_default(&layout, a.channels);
        // The encoder's list ends with a zeroed layout. The default layout for the count (stereo
        // for 2) is preferred. Otherwise the first listed layout with the same channel count is
        // used, and failing that the count is refused.
        if (codec->ch_layouts) {
            bool found = false;
            for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l) {
                if (!av_channel_layout_compare(l, &layout)) {
                    found = true;
                    break;
                }
            }
            if (!found) {
                for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l) {
                    if (l->nb_channels == a.channels) {
                        av_channel_layout_uninit(&layout);
                        av_channel_layout_copy(&layout, l);
                        found = true;
                        break;
                    }
                }
            }
            if (!found) {
                error = std::string("encoder '") + codec->name + "' does not support "
                    + std::to_string(a.channels) + " channels";
                return false;
            }
        }

        enc_.reset(avcodec_alloc_context3(codec));
        AVCodecContext* c = enc_.get();
        // Takes the encoder's first listed sample format, or s16 when it lists none. PutSample
        // converts the tone to whichever it is.
        c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        c->sample_rate = a.sample_rate;
        av_channel_layout_copy(&c->ch_layout, &layout);
        av_channel_layout_uninit(&layout);
        // The time base is 1/sample rate, so a pts counts samples.
        c->time_base = AVRational {1, a.sample_rate};
        if (a.bit_rate > 0)
            c->bit_rate = a.bit_rate;
        c->thread_count = std::max(1, spec.threads);
        if (oc_->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (OpenEncoder(c, codec, a.options, error) < 0)
            return false;
        int ret = avcodec_parameters_from_context(st_->codecpar, c);
        if (ret < 0) {
            error = "cannot copy the audio parameters: " + AvError(ret);
            return false;
        }
        st_->time_base = c->time_base;

        // Fixed-size encoders report their frame size once opened (mp2 uses 1152). Variable-size
        // encoders and those reporting 0 are fed 1024 samples at a time.
        const bool variable = codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE;
        frame_size_ = c->frame_size > 0 && !variable ? c->frame_size : 1024;
        // Worked case: 44100 samples with 1152-sample frames is 38 full frames (43776 samples)
        // plus 324. Encoders that accept a short last frame get 324. The others get a 39th full
        // frame, which is 828 samples of tone past the duration.
        short_last_ = variable || (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
        // At least one sample: 1.0 s at 48000 Hz gives 48000.
        total_ = std::max<int64_t>(1, std::llround(spec.duration * a.sample_rate));
        // An encoder that primes with a padding but cannot be drained (wmav2)
        // keeps the last samples back: feed that much more tone.
        if (!(codec->capabilities & AV_CODEC_CAP_DELAY))
            total_ += c->initial_padding;
        // The audio gap mirrors the main video gap and exists only when there is video to take the
        // frame numbers from. Frames become sample positions: a gap at frame 25 of 25 frames at 25
        // fps and 48000 Hz spans 48000 to 96000.
        if (main && spec.gap_in_audio && spec.gap_at_frame >= 0 && spec.gap_frames > 0 && spec.has_video) {
            const double fps = spec.video.frame_rate.Value();
            gap_begin_ = std::llround(spec.gap_at_frame / fps * a.sample_rate);
            gap_end_ = std::llround((spec.gap_at_frame + spec.gap_frames) / fps * a.sample_rate);
        }
        frame_->format = c->sample_fmt;
        frame_->sample_rate = c->sample_rate;
        av_channel_layout_copy(&frame_->ch_layout, &c->ch_layout);
        frame_->nb_samples = frame_size_;
        if ((ret = av_frame_get_buffer(frame_.get(), 0)) < 0) {
            error = "cannot allocate an audio frame: " + AvError(ret);
            return false;
        }
        SkipGap();
        return true;
    }

    // The position is in seconds. It is compared with video frame times in Write to interleave the
    // streams.
    double NextTime() const override { return static_cast<double>(pos_) / spec_.sample_rate; }

    bool Step(std::string& error) override
    {
        if (pos_ >= total_)
            return Finish(error);
        int ret = av_frame_make_writable(frame_.get());
        if (ret < 0) {
            error = "cannot get a writable audio frame: " + AvError(ret);
            return false;
        }
        // Only the last frame may be short, and only when short_last_ allows it.
        const int n
            = short_last_ ? static_cast<int>(std::min<int64_t>(frame_size_, total_ - pos_)) : frame_size_;
        const int channels = enc_->ch_layout.nb_channels;
        frame_->nb_samples = n;
        for (int ch = 0; ch < channels; ++ch) {
            // The phase step per sample in radians: 2π times the channel frequency, divided by the
            // rate.
            const double step = 2.0 * std::numbers::pi * Frequency(ch) / spec_.sample_rate;
            for (int i = 0; i < n; ++i) {
                // The phase is reduced per sample index so long files keep precision.
                const double phase = std::fmod(step * static_cast<double>(pos_ + i), 2.0 * std::numbers::pi);
                PutSample(frame_.get(), ch, i, channels, spec_.amplitude * std::sin(phase));
            }
        }
        // The pts is the first sample's position, so a skipped gap shows up as a jump in pts and
        // the tone resumes at the phase it would have had.
        frame_->pts = pos_;
        pos_ += n;
        SkipGap();
        return Encode(frame_.get(), error);
    }

private:
    // Channel c plays base * (c + 1); a low-frequency channel plays base / 8,
    // which survives the low-pass filter encoders apply to it.
    double Frequency(int ch) const
    {
        // Worked frequencies with a base of 440: channel 1 plays 880 and a low-frequency channel
        // plays 55.
        if (av_channel_layout_channel_from_index(&enc_->ch_layout, ch) == AV_CHAN_LOW_FREQUENCY)
            return spec_.base_frequency / 8;
        return spec_.base_frequency * (ch + 1);
    }

    void SkipGap()
    {
        // Skips in whole frames, so a gap's edges snap to frame boundaries. With 1024-sample
        // frames and a gap of 48000 to 96000, the frame at 47104 is still written (128 samples
        // into the gap) and writing resumes at 96256. When both bounds are -1, the first test
        // fails and nothing is skipped.
        while (gap_end_ > gap_begin_ && pos_ >= gap_begin_ && pos_ < gap_end_)
            pos_ += frame_size_;
    }

    AudioSpec spec_;
    int frame_size_ = 1024;
    bool short_last_ = true;
    int64_t total_ = 0;
    int64_t pos_ = 0;
    int64_t gap_begin_ = -1;
    int64_t gap_end_ = -1;
};

// Cuts an ISO media file at its top-level "moov" box.
bool CutBeforeIndex(const std::string& file, std::string& error)
{
    // Walks the top-level boxes, each a 32-bit big-endian size and a four-character type. Size 1
    // means a 64-bit size follows; size 0 means the box runs to the end of the file. file_size and
    // resize_file throw filesystem_error on failure, which Generate turns into a failed result.
    std::ifstream in(file, std::ios::binary);
    const auto size = static_cast<uint64_t>(std::filesystem::file_size(file));
    uint64_t pos = 0;
    while (pos + 8 <= size) {
        unsigned char head[16];
        in.seekg(static_cast<std::streamoff>(pos));
        if (!in.read(reinterpret_cast<char*>(head), 8))
            break;
        uint64_t box
            = (uint64_t {head[0]} << 24) | (uint64_t {head[1]} << 16) | (uint64_t {head[2]} << 8) | head[3];
        if (box == 1) {
            if (!in.read(reinterpret_cast<char*>(head + 8), 8))
                break;
            box = 0;
            for (int i = 8; i < 16; ++i)
                box = (box << 8) | head[i];
        } else if (box == 0) {
            box = size - pos;
        }
        // The stream is closed before truncating. An index at offset 0 would leave an empty file,
        // so that case is refused.
        if (std::memcmp(head + 4, "moov", 4) == 0) {
            in.close();
            if (pos == 0) {
                error = "the index is at the start of the file";
                return false;
            }
            std::filesystem::resize_file(file, pos);
            return true;
        }
        // A size below 8 cannot advance past the header, so the walk stops instead of looping on
        // the same offset.
        if (box < 8)
            break;
        pos += box;
    }
    error = "no index box found to cut before";
    return false;
}

// The text subtitles of MediaSpec::subtitle_first: one SubRip line a
// second ("Line 1", "Line 2" ...), each shown for 900 ms. Written as they
// are: no encoder.
class SubtitleWriter : public StreamWriter {
public:
    // One line per whole second of duration, at least one: 2.5 s gives 2 lines.
    SubtitleWriter(AVFormatContext* oc, AVStream* st, double duration)
        : StreamWriter(oc, st)
        , lines_(std::max<int64_t>(1, static_cast<int64_t>(duration)))
    {
        // Filled in directly because no encoder supplies the parameters.
        st_->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
        st_->codecpar->codec_id = AV_CODEC_ID_SUBRIP;
        // A millisecond time base is requested. The header may change it, so the times below are
        // rescaled from milliseconds.
        st_->time_base = AVRational {1, 1000};
    }

    // Line n belongs at n seconds, which lets the scheduler interleave it with the audio and
    // video.
    double NextTime() const override { return static_cast<double>(line_); }

    bool Step(std::string& error) override
    {
        const std::string text = "Line " + std::to_string(line_ + 1);
        // The payload is the bare text with no terminating zero.
        int ret = av_new_packet(pkt_.get(), static_cast<int>(text.size()));
        if (ret < 0) {
            error = "cannot allocate a subtitle packet: " + AvError(ret);
            return false;
        }
        std::memcpy(pkt_->data, text.data(), text.size());
        pkt_->pts = pkt_->dts = av_rescale_q(line_ * 1000, AVRational {1, 1000}, st_->time_base);
        pkt_->duration = av_rescale_q(900, AVRational {1, 1000}, st_->time_base);
        pkt_->flags |= AV_PKT_FLAG_KEY;
        pkt_->stream_index = st_->index;
        if ((ret = av_interleaved_write_frame(oc_, pkt_.get())) < 0) {
            error = "writing a subtitle packet failed: " + AvError(ret);
            return false;
        }
        // Becomes done after the last line without any draining, since there is no encoder.
        done_ = ++line_ >= lines_;
        return true;
    }

private:
    int64_t lines_;
    int64_t line_ = 0;
};

// The cover art of MediaSpec::cover_art: one JPEG picture, encoded before
// the header is written (the stream's parameters come from the encoder) and
// written once, as the first packet after the header.
class CoverArt {
public:
    static constexpr int kSize = 300;

    // Creates the stream, encodes the single picture, and copies the encoder's parameters into the
    // stream. All of this must happen before avformat_write_header, which is why it is a separate
    // step from Write.
    bool Open(AVFormatContext* oc, std::string& error)
    {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
        st_ = avformat_new_stream(oc, nullptr);
        // A missing encoder leaves enc_ empty, and the combined check below then reports it.
        enc_.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
        pkt_.reset(av_packet_alloc());
        FramePtr frame(av_frame_alloc());
        if (!codec || !st_ || !enc_ || !pkt_ || !frame) {
            error = "cannot set up the cover art";
            return false;
        }
        enc_->width = enc_->height = kSize;
        // MJPEG takes the full-range yuvj formats.
        enc_->pix_fmt = AV_PIX_FMT_YUVJ420P;
        enc_->time_base = AVRational {1, 25};
        int ret = avcodec_open2(enc_.get(), codec, nullptr);
        if (ret < 0) {
            error = "cannot open the cover art encoder: " + AvError(ret);
            return false;
        }
        frame->format = enc_->pix_fmt;
        frame->width = frame->height = kSize;
        if ((ret = av_frame_get_buffer(frame.get(), 0)) < 0) {
            error = "cannot allocate the cover art: " + AvError(ret);
            return false;
        }
        static constexpr uint8_t kYuv[3] = {150, 90, 170};
        for (int plane = 0; plane < 3; ++plane) {
            // The two chroma planes of 4:2:0 have half the rows and columns, exactly 150 each for
            // the even size of 300.
            const int rows = plane ? kSize / 2 : kSize;
            for (int y = 0; y < rows; ++y)
                std::memset(frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane],
                    kYuv[plane], static_cast<size_t>(plane ? kSize / 2 : kSize));
        }
        frame->pts = 0;
        // One send and one receive: the encoder is expected to hand back the packet straight away.
        // If receive reports EAGAIN instead, it is treated as an error.
        if ((ret = avcodec_send_frame(enc_.get(), frame.get())) < 0
            || (ret = avcodec_receive_packet(enc_.get(), pkt_.get())) < 0) {
            error = "cannot encode the cover art: " + AvError(ret);
            return false;
        }
        if ((ret = avcodec_parameters_from_context(st_->codecpar, enc_.get())) < 0) {
            error = "cannot copy the cover art parameters: " + AvError(ret);
            return false;
        }
        // Muxers such as mp3 and mov store a stream with the attached-picture disposition as the
        // file's cover image, not as a video track.
        st_->disposition = AV_DISPOSITION_ATTACHED_PIC;
        st_->time_base = enc_->time_base;
        return true;
    }

    // av_write_frame bypasses interleaving, so calling it right after the header makes the picture
    // the first packet in the file.
    bool Write(AVFormatContext* oc, std::string& error)
    {
        pkt_->stream_index = st_->index;
        pkt_->pts = pkt_->dts = 0;
        pkt_->flags |= AV_PKT_FLAG_KEY;
        const int ret = av_write_frame(oc, pkt_.get());
        if (ret < 0) {
            error = "writing the cover art failed: " + AvError(ret);
            return false;
        }
        return true;
    }

private:
    AVStream* st_ = nullptr;
    CodecContextPtr enc_;
    PacketPtr pkt_;
};

// Owns the temporary output until it is renamed.
class TempFile {
public:
    explicit TempFile(std::string path)
        : path_(std::move(path))
    {
    }
    // Every early return in Write after the TempFile exists removes the partial file. Only a
    // successful MoveTo keeps it.
    ~TempFile()
    {
        if (!kept_) {
            std::error_code ec;
            std::filesystem::remove(path_, ec);
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }
    bool MoveTo(const std::string& target, std::string& error)
    {
        std::error_code ec;
        // std::filesystem::rename replaces an existing target on POSIX systems, so a previous file
        // of that name is overwritten only when the new one is complete.
        std::filesystem::rename(path_, target, ec);
        if (ec) {
            error = "cannot rename the finished file to '" + target + "': " + ec.message();
            return false;
        }
        kept_ = true;
        return true;
    }

private:
    std::string path_;
    bool kept_ = false;
};

// Returns a failed Result carrying the error text.
Result Fail(std::string text)
{
    return Result {false, std::move(text)};
}

// Order of work: check the input, choose the muxer, add and open the streams, open the file, write
// the header and cover art, interleave the streams to the end, write the trailer, close,
// optionally cut, and finally rename. Any failure returns early and the temporary file is deleted.
Result Write(const MediaSpec& spec, const std::string& path)
{
    // Written as a negated comparison so that NaN, for which every comparison is false, is
    // rejected too.
    if (!(spec.duration > 0) || !std::isfinite(spec.duration))
        return Fail("invalid duration " + std::to_string(spec.duration));
    if (path.empty())
        return Fail("no output file name");

    const AVOutputFormat* ofmt = nullptr;
    // A named format wins; otherwise the muxer is guessed from the file name's extension.
    if (!spec.format.empty()) {
        ofmt = av_guess_format(spec.format.c_str(), nullptr, nullptr);
        if (!ofmt)
            return Fail("unknown format '" + spec.format + "'");
    } else {
        ofmt = av_guess_format(nullptr, path.c_str(), nullptr);
        if (!ofmt)
            return Fail("no format for the file name '" + path + "'");
    }
    // Refused before any file is created.
    if (spec.truncate_before_index && !IsIsoFormat(ofmt))
        return Fail(std::string("format '") + ofmt->name + "' has no index to cut before");

    // Muxers that rewrite their file (movflags=+faststart) reopen it by this name.
    TempFile temp(path + ".part");
    OutputContext oc;
    // The context's own file name is the temporary path, which is what a muxer reopening its
    // output will use.
    int ret = avformat_alloc_output_context2(oc.out(), ofmt, nullptr, temp.path().c_str());
    if (ret < 0)
        return Fail("cannot create the output context: " + AvError(ret));

    // A container's default codec decides whether it gets a stream at all.
    auto wants = [&](bool has, const std::string& codec, AVCodecID def) {
        // A stream is added when it is asked for and either names a codec or the muxer has a
        // default codec other than none or PNG.
        return has && (!codec.empty() || (def != AV_CODEC_ID_NONE && def != AV_CODEC_ID_PNG));
    };
    const bool main_video = wants(spec.has_video, spec.video.codec, ofmt->video_codec);
    const bool main_audio = wants(spec.has_audio, spec.audio.codec, ofmt->audio_codec);
    if (!main_video && !main_audio && spec.extra_video.empty() && spec.extra_audio.empty())
        return Fail(std::string("nothing to write: no stream for format '") + ofmt->name + "'");

    // The order writers are added decides the stream indices.
    std::vector<std::unique_ptr<StreamWriter>> writers;
    std::string error;
    auto add_video = [&](const VideoSpec& v, bool main) {
        AVStream* st = avformat_new_stream(oc.get(), nullptr);
        if (!st) {
            error = "cannot add a stream";
            return false;
        }
        auto w = std::make_unique<VideoWriter>(oc.get(), st);
        if (!w->Open(spec, v, main, error))
            return false;
        writers.push_back(std::move(w));
        return true;
    };
    auto add_audio = [&](const AudioSpec& a, bool main) {
        AVStream* st = avformat_new_stream(oc.get(), nullptr);
        if (!st) {
            error = "cannot add a stream";
            return false;
        }
        auto w = std::make_unique<AudioWriter>(oc.get(), st);
        if (!w->Open(spec, a, main, error))
            return false;
        writers.push_back(std::move(w));
        return true;
    };
    bool ok = true;
    // Added first, the subtitle stream gets index 0.
    if (spec.subtitle_first) {
        AVStream* st = avformat_new_stream(oc.get(), nullptr);
        if (!st)
            return Fail("cannot add a stream");
        writers.push_back(std::make_unique<SubtitleWriter>(oc.get(), st, spec.duration));
    }
    // audio_first swaps the main audio in front of the main video; the extra streams always
    // follow.
    if (spec.audio_first && main_audio)
        ok = add_audio(spec.audio, true);
    if (ok && main_video)
        ok = add_video(spec.video, true);
    if (ok && !spec.audio_first && main_audio)
        ok = add_audio(spec.audio, true);
    // The && short-circuits, so nothing is added after the first failure and the first error
    // message survives.
    for (const VideoSpec& v : spec.extra_video)
        ok = ok && add_video(v, false);
    for (const AudioSpec& a : spec.extra_audio)
        ok = ok && add_audio(a, false);
    if (!ok)
        return Fail(error);
    // The cover stream is added after all the others.
    std::optional<CoverArt> cover;
    if (spec.cover_art) {
        // Only mp3 and the ISO media muxers are accepted for cover art.
        if (std::strcmp(ofmt->name, "mp3") != 0 && !IsIsoFormat(ofmt))
            return Fail(std::string("format '") + ofmt->name + "' keeps no cover art");
        if (!cover.emplace().Open(oc.get(), error))
            return Fail(error);
    }

    // AVI times video by frame index: shifting every stream to keep the
    // encoder delay of an audio stream (mp3, aac) non-negative would move the
    // video by a fraction of a frame and the muxer would insert an empty frame.
    if (std::strcmp(ofmt->name, "avi") == 0)
        oc.get()->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;

    for (const auto& [key, value] : spec.metadata)
        av_dict_set(&oc.get()->metadata, key.c_str(), value.c_str(), 0);

    // Muxers flagged AVFMT_NOFILE handle their output themselves and get no AVIO handle.
    if (!(ofmt->flags & AVFMT_NOFILE)) {
        ret = avio_open(&oc.get()->pb, temp.path().c_str(), AVIO_FLAG_WRITE);
        if (ret < 0)
            return Fail("cannot open '" + path + "' for writing: " + AvError(ret));
    }
    AVDictionary* format_options = nullptr;
    // The MPEG program stream muxers derive their mux rate from the encoders'
    // nominal bit rates, which default encoders overshoot at larger sizes.
    static const std::set<std::string> kProgramStreams {"mpeg", "vob", "svcd", "vcd", "dvd"};
    if (kProgramStreams.count(ofmt->name))
        av_dict_set(&format_options, "muxrate", "10080000", 0);
    // Caller options come after the muxrate default, so they can override it.
    for (const auto& [key, value] : spec.format_options)
        av_dict_set(&format_options, key.c_str(), value.c_str(), 0);
    ret = avformat_write_header(oc.get(), &format_options);
    // avformat_write_header leaves the options it did not consume in the dictionary, and this
    // takes ownership of them.
    std::unique_ptr<AVDictionary, DictDeleter> unused_options(format_options);
    if (ret < 0)
        return Fail(std::string("format '") + ofmt->name + "' refused the streams: " + AvError(ret));
    // Only options the caller asked for count as unknown. A leftover muxrate set here without the
    // caller naming it is not an error.
    if (const AVDictionaryEntry* e = av_dict_get(format_options, "", nullptr, AV_DICT_IGNORE_SUFFIX);
        e && spec.format_options.count(e->key))
        return Fail(std::string("format '") + ofmt->name + "' has no option '" + e->key + "'");
    if (cover && !cover->Write(oc.get(), error))
        return Fail(error);

    // Each round steps the writer whose next frame is earliest. Ties go to the writer added first,
    // because the comparison is strict. This keeps packets close to presentation order and the
    // muxer's interleaving queue short. The loop ends when every writer is done.
    for (;;) {
        StreamWriter* next = nullptr;
        for (auto& w : writers)
            if (!w->Done() && (!next || w->NextTime() < next->NextTime()))
                next = w.get();
        if (!next)
            break;
        if (!next->Step(error))
            return Fail(error);
    }
    // The trailer flushes the packets still queued for interleaving and, for ISO media, writes the
    // index.
    ret = av_write_trailer(oc.get());
    if (ret < 0)
        return Fail("writing the trailer failed: " + AvError(ret));
    // The file is closed before cutting and renaming, so every buffered byte is on disk when it is
    // measured and moved.
    ret = oc.CloseFile();
    if (ret < 0)
        return Fail("closing '" + path + "' failed: " + AvError(ret));
    if (spec.truncate_before_index && !CutBeforeIndex(temp.path(), error))
        return Fail(error);
    if (!temp.MoveTo(path, error))
        return Fail(error);
    return Result {true, {}};
}

} // namespace

// Reads back the frame number from the bottom strip of an RGB24 picture whose rows are packed with
// no padding (width * 3 bytes each). 16 bits are read, most significant first, and frame 5 reads
// as binary 101.
int ReadFrameNumber(const uint8_t* rgb24, int width, int height)
{
    // The cells Draw() paints: height/16 lines (at least 2) of 16 cells.
    const int strip = std::max(2, height / 16);
    // Samples the strip's middle line: height 240 gives a strip of 15 rows (225 to 239) and y =
    // 240 - 7 - 1 = 232.
    const int y = height - strip / 2 - 1;
    const int cell = std::max(1, width / 16);
    int number = 0;
    for (int bit = 0; bit < 16; ++bit) {
        // Samples each cell at its centre: width 320 gives 20-pixel cells, so bit 3 is read at x =
        // 70.
        const uint8_t* p = rgb24 + (static_cast<size_t>(y) * width + bit * cell + cell / 2) * 3;
        // Brightness is weighted (R + 2G + B) / 4. Cells drawn at luma 235 come out above 128 and
        // those at 16 below.
        number = number * 2 + ((p[0] + 2 * p[1] + p[2]) / 4 > 128 ? 1 : 0);
    }
    return number;
}

Result Generate(const MediaSpec& spec, const std::string& path)
{
    // Only filesystem_error is turned into a failed Result; any other exception passes through to
    // the caller.
    try {
        return Write(spec, path);
    } catch (const std::filesystem::filesystem_error& e) {
        return Fail(e.what());
    }
}

} // namespace trevalux::testmedia
