// bench_reference_loop: the bare conversion loop the comparison bench holds
// the converter against. It does the codec work a conversion to an MP4 output
// needs and nothing else, straight on the media libraries' API (linked, not
// bound), shaped like the libraries' own transcoding example:
//
//   demux -> decode video -> place each picture on the output's constant-rate
//   grid (dropped when it is more than 1.1 frames behind the grid, repeated
//   when more than 1.1 ahead) -> scale to the output size and yuv420p ->
//   encode -> mux
//   demux -> decode audio -> resample to the output rate, channels and the
//   encoder's sample format -> FIFO -> encoder frames of frame_size -> mux
//
// No volume, no crop or pad, no hooks, no progress report, no log queue: what
// is left is the work the libraries do, so the converter's own overhead is
// whatever it costs above this loop.
//
// Threads: "--threads single" (the default) opens every codec context with
// thread_count 1, libx264 included; "--threads codec" gives every decoder
// thread_count 0 (automatic) with frame and slice threads, and every encoder
// thread_count 0 with the library's default thread types. Nothing else runs
// on a thread of its own.
//
//   bench_reference_loop [--threads single|codec] [--vcodec ENCODER] [--size WxH]
//       [--rate N/D] [--vb BITS] [--gop N] [--vopt KEY=VALUE]... [--acodec ENCODER]
//       [--ar HZ] [--ac N] [--ab BITS] INPUT OUTPUT.mp4
//
// Without --size the output keeps the input's picture size. On success it
// prints one line (pictures decoded, written, repeated and dropped; audio
// frames encoded) to standard error and exits 0; on failure it says what
// failed, leaves no output file and exits 1 (2 for a usage error).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

#include "av_common.h"

namespace {

using namespace trevalux::testmedia::detail;

// swr_free takes the address of the pointer and nulls it, hence the local copy; SwrPtr then frees
// the resampler on every exit path, throws included.
struct SwrDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
// Deleter for AudioFifoPtr, so the FIFO is freed together with the loop object that owns it.
struct AudioFifoDeleter {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoDeleter>;

// A separate type so main can tell a bad command line from a failed conversion: around
// ParseArguments it is caught on its own and turned into exit code 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A failed library call: what was being done and the library's reason.
[[noreturn]] void Fail(const std::string& AWhat, int ACode)
{
    throw std::runtime_error(AWhat + ": " + AvError(ACode));
}
// Library calls report failure as a negative AVERROR code; zero and positive values pass through
// unchanged, so callers can keep a returned count, as Resample does with the sample count from
// swr_convert.
int Check(int ACode, const std::string& AWhat)
{
    if (ACode < 0)
        Fail(AWhat, ACode);
    return ACode;
}
// Turns a null from an allocator into an exception and otherwise returns the pointer untouched, so
// it can wrap an allocation inline, inside a smart pointer's constructor.
template <typename T> T* CheckAlloc(T* APointer, const char* AWhat)
{
    if (!APointer)
        throw std::runtime_error(std::string("out of memory: ") + AWhat);
    return APointer;
}

// Filled by ParseArguments; ReferenceLoop only keeps a reference to it, so the Settings object
// must outlive the loop, as main's local does.
struct Settings {
    bool codec_threads = false;
    std::string video_encoder = "mpeg4";
    int width = 0; // 0: the input's
    int height = 0;
    // Also sets the video encoder's time base to its inverse, so for 25/1 one tick of 1/25 s is
    // one output picture.
    AVRational rate {25, 1};
    int64_t video_bit_rate = 0; // 0: the encoder's default
    int gop = -1; // -1: the encoder's default
    std::map<std::string, std::string> video_options;
    std::string audio_encoder = "aac";
    int sample_rate = 44100;
    int channels = 2;
    // 0 leaves the encoder's default, as for video_bit_rate.
    int64_t audio_bit_rate = 0;
    std::string input;
    std::string output;
};

// Must run before avcodec_open2, which reads these fields. thread_count 0 lets the library choose.
// Only decoders get an explicit thread_type; encoders keep the library's default, and in single
// mode thread_type is left alone.
void SetThreads(AVCodecContext* AContext, bool ACodecThreads, bool ADecoder)
{
    AContext->thread_count = ACodecThreads ? 0 : 1;
    if (ACodecThreads && ADecoder)
        AContext->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
}

// Copies the stream's parameters into a fresh context and opens it. pkt_timebase tells the decoder
// which time base the packet timestamps are in, and PlacePicture reads best_effort_timestamp in
// that same stream time base.
CodecContextPtr OpenDecoder(const AVStream* AStream, bool ACodecThreads)
{
    const AVCodec* codec = avcodec_find_decoder(AStream->codecpar->codec_id);
    if (!codec)
        throw std::runtime_error(
            std::string("no decoder for ") + avcodec_get_name(AStream->codecpar->codec_id));
    CodecContextPtr ctx(CheckAlloc(avcodec_alloc_context3(codec), "decoder"));
    Check(avcodec_parameters_to_context(ctx.get(), AStream->codecpar), "decoder parameters");
    ctx->pkt_timebase = AStream->time_base;
    SetThreads(ctx.get(), ACodecThreads, true);
    Check(avcodec_open2(ctx.get(), codec, nullptr), std::string("opening decoder ") + codec->name);
    return ctx;
}

// Looks the encoder up by its library name, as given to --vcodec or --acodec; an unknown name ends
// the run.
const AVCodec* FindEncoder(const std::string& AName)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(AName.c_str());
    if (!codec)
        throw std::runtime_error("no encoder " + AName);
    return codec;
}

// One output stream: its encoder and the stream it writes to.
struct OutputStream {
    CodecContextPtr encoder;
    AVStream* stream = nullptr;
    // Counts the packets handed to the muxer; PrintSummary reports audio_.packets as the number of
    // audio frames.
    int64_t packets = 0;
};

// Owns every context of one conversion. OpenInput must come first, because the video encoder takes
// its default size from the decoder and the resampler takes its input layout, format and rate from
// it. Run drives everything; decoded frames flow through Decode into PlacePicture or Resample and
// then on into Encode.
class ReferenceLoop {
public:
    explicit ReferenceLoop(const Settings& ASettings)
        : settings_(ASettings)
    {
    }

    // The order of the end steps matters. Decoders are flushed first, so their delayed frames
    // still reach the encoders. The resampler's held samples come next. Then the FIFO's tail is
    // written, before the audio encoder gets its flush. The trailer follows only once every
    // encoder has been drained.
    void Run()
    {
        OpenInput();
        OpenOutput();
        PacketPtr packet(CheckAlloc(av_packet_alloc(), "packet"));
        for (;;) {
            const int ret = av_read_frame(input_.get(), packet.get());
            // Only end of file ends reading; any other negative code throws through Check.
            if (ret == AVERROR_EOF)
                break;
            Check(ret, "reading " + settings_.input);
            // Packets of any other stream, such as subtitles or a second audio track, are skipped.
            if (packet->stream_index == video_index_)
                Decode(video_decoder_.get(), packet.get(), &ReferenceLoop::PlacePicture);
            else if (packet->stream_index == audio_index_)
                Decode(audio_decoder_.get(), packet.get(), &ReferenceLoop::ResampleDecoded);
            // The same packet is reused for every read, so its reference is released before the
            // next av_read_frame fills it.
            av_packet_unref(packet.get());
        }
        // A null packet puts the decoder into draining; Decode returns once the decoder answers
        // AVERROR_EOF.
        if (video_decoder_)
            Decode(video_decoder_.get(), nullptr, &ReferenceLoop::PlacePicture);
        if (audio_decoder_) {
            Decode(audio_decoder_.get(), nullptr, &ReferenceLoop::ResampleDecoded);
            Resample(nullptr); // what the resampler still holds
        }
        // A null frame flushes the encoder. All repeated pictures have already been sent one by
        // one.
        if (video_.encoder)
            Encode(video_, nullptr);
        if (audio_.encoder) {
            // This must come before the flush: after a null frame, the encoder takes no more
            // frames.
            DrainFifo(true);
            Encode(audio_, nullptr);
        }
        // The trailer finishes the MP4's index; without it the file is not playable.
        Check(av_write_trailer(output_.get()), "writing the trailer");
        // The close result is checked, so a failed final write counts as a failure and main
        // removes the file.
        Check(output_.CloseFile(), "closing " + settings_.output);
    }

    // The output file exists (from the header on), complete or not.
    bool OutputCreated() const { return output_created_; }

    // "written" is next_picture_, the number of grid slots filled. Written equals decoded minus
    // dropped plus repeated: 100 decoded, 3 dropped and 5 repeated gives 102 written.
    void PrintSummary() const
    {
        std::fprintf(stderr,
            "bench_reference_loop: %lld pictures decoded, %lld written (%lld repeated, %lld dropped), "
            "%lld audio frames\n",
            static_cast<long long>(decoded_pictures_), static_cast<long long>(next_picture_),
            static_cast<long long>(repeated_), static_cast<long long>(dropped_),
            static_cast<long long>(audio_.packets));
    }

private:
    // av_find_best_stream returns a negative index when there is no stream of a type, and Run then
    // never matches it. start_time is in AV_TIME_BASE units (microseconds), so 1400000 becomes 1.4
    // s; PlacePicture subtracts it so the grid starts where the input starts.
    void OpenInput()
    {
        Check(avformat_open_input(input_.out(), settings_.input.c_str(), nullptr, nullptr),
            "opening " + settings_.input);
        Check(avformat_find_stream_info(input_.get(), nullptr), "reading the streams of " + settings_.input);
        video_index_ = av_find_best_stream(input_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        audio_index_ = av_find_best_stream(input_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (video_index_ < 0 && audio_index_ < 0)
            throw std::runtime_error(settings_.input + " has neither video nor audio");
        if (video_index_ >= 0)
            video_decoder_ = OpenDecoder(input_.get()->streams[video_index_], settings_.codec_threads);
        if (audio_index_ >= 0)
            audio_decoder_ = OpenDecoder(input_.get()->streams[audio_index_], settings_.codec_threads);
        start_seconds_ = input_.get()->start_time == AV_NOPTS_VALUE
            ? 0.0
            : input_.get()->start_time / double(AV_TIME_BASE);
    }

    // Encoders are opened before the header, because the header is built from each stream's
    // parameters. Under AVFMT_GLOBALHEADER, which MP4 sets, encoders must put their setup data in
    // the stream parameters rather than in the packets.
    void OpenOutput()
    {
        Check(avformat_alloc_output_context2(output_.out(), nullptr, "mp4", settings_.output.c_str()),
            "creating the MP4 output");
        AVFormatContext* out = output_.get();
        const bool global_header = out->oformat->flags & AVFMT_GLOBALHEADER;
        if (video_decoder_)
            OpenVideoEncoder(global_header);
        if (audio_decoder_)
            OpenAudioEncoder(global_header);
        Check(avio_open(&out->pb, settings_.output.c_str(), AVIO_FLAG_WRITE), "creating " + settings_.output);
        // Set right after avio_open succeeds, since the file exists from then on. If the header
        // write fails, main still removes it, but a pre-existing file is never touched when the
        // failure comes earlier.
        output_created_ = true;
        Check(avformat_write_header(out, nullptr), "writing the header of " + settings_.output);
    }

    // The stream starts without codec parameters; FinishStream copies them in once the encoder is
    // open.
    OutputStream NewStream(const AVCodec* ACodec)
    {
        OutputStream ost;
        ost.encoder.reset(CheckAlloc(avcodec_alloc_context3(ACodec), "encoder"));
        ost.stream = CheckAlloc(avformat_new_stream(output_.get(), nullptr), "stream");
        return ost;
    }

    // The global-header flag and thread settings must be in place before avcodec_open2. The
    // parameters are copied only after opening, because opening can fill in extradata and
    // frame_size. The stream time base is only a request that avformat_write_header may change,
    // which is why Encode rescales every packet.
    void FinishStream(
        OutputStream& AStream, const AVCodec* ACodec, bool AGlobalHeader, AVDictionary** AOptions)
    {
        if (AGlobalHeader)
            AStream.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        SetThreads(AStream.encoder.get(), settings_.codec_threads, false);
        Check(avcodec_open2(AStream.encoder.get(), ACodec, AOptions),
            std::string("opening encoder ") + ACodec->name);
        Check(avcodec_parameters_from_context(AStream.stream->codecpar, AStream.encoder.get()),
            "encoder parameters");
        AStream.stream->time_base = AStream.encoder->time_base;
    }

    // The picture size comes from --size or else from the decoder. Pixels are forced square. The
    // format is the first one the encoder lists, falling back to yuv420p when it lists none.
    void OpenVideoEncoder(bool AGlobalHeader)
    {
        const AVCodec* codec = FindEncoder(settings_.video_encoder);
        video_ = NewStream(codec);
        AVCodecContext* enc = video_.encoder.get();
        enc->width = settings_.width > 0 ? settings_.width : video_decoder_->width;
        enc->height = settings_.height > 0 ? settings_.height : video_decoder_->height;
        enc->sample_aspect_ratio = AVRational {1, 1};
        enc->time_base = av_inv_q(settings_.rate);
        enc->framerate = settings_.rate;
        enc->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
        if (settings_.video_bit_rate > 0)
            enc->bit_rate = settings_.video_bit_rate;
        if (settings_.gop >= 0)
            enc->gop_size = settings_.gop;
        // avcodec_open2 removes the options it consumes from this dictionary, so whatever is left
        // after FinishStream is unknown to the encoder.
        AVDictionary* options = nullptr;
        for (const auto& [key, value] : settings_.video_options)
            av_dict_set(&options, key.c_str(), value.c_str(), 0);
        // Frees the dictionary on every exit, including a throw from FinishStream; it holds the
        // address of the local pointer, so it frees whatever the dictionary has become by then.
        std::unique_ptr<AVDictionary*, void (*)(AVDictionary**)> options_owner(
            &options, [](AVDictionary** ADict) { av_dict_free(ADict); });
        FinishStream(video_, codec, AGlobalHeader, &options);
        // An empty key with AV_DICT_IGNORE_SUFFIX matches any entry, so this finds the first
        // leftover option, if there is one.
        if (const AVDictionaryEntry* unused = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX))
            throw UsageError(std::string("the video encoder does not know the option ") + unused->key);

        // One picture buffer in the encoder's size and format, reused for every picture sws_scale
        // writes.
        scaled_.reset(CheckAlloc(av_frame_alloc(), "picture"));
        scaled_->format = enc->pix_fmt;
        scaled_->width = enc->width;
        scaled_->height = enc->height;
        Check(av_frame_get_buffer(scaled_.get(), 0), "allocating the scaled picture");
        decoded_.reset(CheckAlloc(av_frame_alloc(), "frame"));
    }

    // The time base 1/sample_rate makes a pts a sample count, which is how DrainFifo stamps
    // frames. The resampler maps the decoder's layout, format and rate onto the encoder's, so
    // everything in the FIFO is already in encoder format.
    void OpenAudioEncoder(bool AGlobalHeader)
    {
        const AVCodec* codec = FindEncoder(settings_.audio_encoder);
        audio_ = NewStream(codec);
        AVCodecContext* enc = audio_.encoder.get();
        enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        enc->sample_rate = settings_.sample_rate;
        av_channel_layout_default(&enc->ch_layout, settings_.channels);
        enc->time_base = AVRational {1, settings_.sample_rate};
        if (settings_.audio_bit_rate > 0)
            enc->bit_rate = settings_.audio_bit_rate;
        FinishStream(audio_, codec, AGlobalHeader, nullptr);

        AVCodecContext* dec = audio_decoder_.get(); // 5.1's resampler takes no const layouts
        SwrContext* swr = nullptr;
        Check(swr_alloc_set_opts2(&swr, &enc->ch_layout, enc->sample_fmt, enc->sample_rate, &dec->ch_layout,
                  dec->sample_fmt, dec->sample_rate, 0, nullptr),
            "setting up the resampler");
        resampler_.reset(swr);
        Check(swr_init(swr), "starting the resampler");
        // 4096 is only the starting capacity; av_audio_fifo_write grows the FIFO as needed. The
        // channel count matches the default layout set on the encoder.
        fifo_.reset(CheckAlloc(av_audio_fifo_alloc(enc->sample_fmt, settings_.channels, 4096), "audio FIFO"));
        // An encoder that takes any frame size reports 0; the FIFO is then cut into 1024-sample
        // chunks.
        frame_size_ = enc->frame_size > 0 ? enc->frame_size : 1024;
        // With this capability the last frame may be short; without it, DrainFifo pads the last
        // frame to a full frame_size_ with silence.
        small_last_frame_ = codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;
        encoder_frame_ = MakeAudioFrame(frame_size_);
        // decoded_ is shared by both decoders: Decode unrefs it after each callback, so one frame
        // serves video and audio alike.
        if (!decoded_)
            decoded_.reset(CheckAlloc(av_frame_alloc(), "frame"));
    }

    // Allocates a frame in the encoder's format, rate and layout. It backs encoder_frame_
    // (frame_size_ samples) and resampled_ (grown as Resample needs).
    FramePtr MakeAudioFrame(int ASamples) const
    {
        const AVCodecContext* enc = audio_.encoder.get();
        FramePtr frame(CheckAlloc(av_frame_alloc(), "audio frame"));
        frame->format = enc->sample_fmt;
        frame->sample_rate = enc->sample_rate;
        frame->nb_samples = ASamples;
        Check(av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout), "audio layout");
        Check(av_frame_get_buffer(frame.get(), 0), "allocating an audio frame");
        return frame;
    }

    // ------------------------------------------------------------ Decoding

    // Sends APacket (null: the end) to ADecoder and hands every frame it
    // gives back to AOnFrame, in decoded_.
    void Decode(AVCodecContext* ADecoder, const AVPacket* APacket, void (ReferenceLoop::*AOnFrame)())
    {
        // Built once per call and reused for every error message in the loop below.
        const std::string what = std::string("decoding ") + ADecoder->codec->name;
        Check(avcodec_send_packet(ADecoder, APacket), what);
        for (;;) {
            // AVERROR(EAGAIN) means the decoder wants another packet; AVERROR_EOF comes only after
            // draining. Either way, control goes back to the caller.
            const int ret = avcodec_receive_frame(ADecoder, decoded_.get());
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                return;
            Check(ret, what);
            (this->*AOnFrame)();
            // Released before the next receive, so decoded_ is empty again when the decoder fills
            // it.
            av_frame_unref(decoded_.get());
        }
    }

    // ------------------------------------------------------------ Video

    // How many times the picture goes out on the constant-rate grid.
    int64_t GridCount(double ASeconds) const
    {
        // delta is the picture's own slot on the grid minus the next free slot. At 25 fps, a
        // picture at 2.00 s is slot 50. With next_picture_ at 50, delta is 0 and it goes out once.
        // At 47, delta is 3 and it fills slots 47 to 49. At 52, delta is -2 and it is dropped. A
        // delta of 1.6 rounds to 2.
        const double delta = ASeconds * av_q2d(settings_.rate) - static_cast<double>(next_picture_);
        if (delta < -1.1)
            return 0;
        if (delta > 1.1)
            return std::llrint(delta);
        return 1;
    }

    void PlacePicture()
    {
        ++decoded_pictures_;
        const AVFrame* in = decoded_.get();
        const AVRational tb = input_.get()->streams[video_index_]->time_base;
        // best_effort_timestamp is in the stream's time base. Without one, the picture is placed
        // exactly on the next free slot, which gives a delta of 0 and one copy.
        const int64_t pts = in->best_effort_timestamp;
        const double seconds = pts == AV_NOPTS_VALUE
            ? static_cast<double>(next_picture_) / av_q2d(settings_.rate)
            : pts * av_q2d(tb) - start_seconds_;
        const int64_t count = GridCount(seconds);
        if (count == 0) {
            ++dropped_;
            return;
        }
        // Every copy beyond the first counts as repeated.
        repeated_ += count - 1;

        AVCodecContext* enc = video_.encoder.get();
        // The scaler is rebuilt only when the decoded size or pixel format differs from the one it
        // was built for, for example when the input's resolution changes mid-stream.
        if (!scaler_ || in->width != scaler_width_ || in->height != scaler_height_
            || in->format != scaler_format_) {
            scaler_.reset(sws_getContext(in->width, in->height, static_cast<AVPixelFormat>(in->format),
                enc->width, enc->height, enc->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr));
            if (!scaler_)
                throw std::runtime_error("no scaler for the decoded pictures");
            scaler_width_ = in->width;
            scaler_height_ = in->height;
            scaler_format_ = in->format;
        }
        // The encoder may still hold the last picture: write into a fresh
        // buffer then (the pool hands back a free one once it lets go).
        Check(av_frame_make_writable(scaled_.get()), "allocating the scaled picture");
        // The picture is scaled once; repeated copies share the same pixels and differ only in
        // pts.
        sws_scale(scaler_.get(), in->data, in->linesize, 0, in->height, scaled_->data, scaled_->linesize);
        for (int64_t i = 0; i < count; ++i) {
            // The pts is the slot number, which in the 1/rate time base is the picture's time.
            scaled_->pts = next_picture_++;
            Encode(video_, scaled_.get());
        }
    }

    // ------------------------------------------------------------ Audio

    void ResampleDecoded() { Resample(decoded_.get()); }

    // Converts AFrame (null: what the resampler still holds) into the FIFO
    // and encodes what makes whole encoder frames.
    void Resample(const AVFrame* AFrame)
    {
        // swr_get_out_samples gives an upper bound on the output for in_samples, counting what the
        // resampler holds. A null AFrame passes 0 input samples, which asks only for the held
        // samples. At 0 or below there is nothing to fetch.
        SwrContext* swr = resampler_.get();
        const int in_samples = AFrame ? AFrame->nb_samples : 0;
        const int room = swr_get_out_samples(swr, in_samples);
        if (room <= 0)
            return;
        // resampled_ only grows, so it is reallocated only when a larger call comes.
        if (!resampled_ || resampled_->nb_samples < room)
            resampled_ = MakeAudioFrame(room);
        // got is at most room; Check returns the sample count.
        const int got
            = Check(swr_convert(swr, resampled_->data, room,
                        AFrame ? const_cast<const uint8_t**>(AFrame->extended_data) : nullptr, in_samples),
                "resampling");
        // av_audio_fifo_write returns fewer samples than asked only when it cannot grow the FIFO.
        if (got > 0
            && av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(resampled_->data), got) < got)
            throw std::runtime_error("out of memory: audio FIFO");
        // Only whole frames are encoded here; the remainder waits in the FIFO for more input or
        // for the end.
        DrainFifo(false);
    }

    // Encodes every whole encoder frame in the FIFO; at the end also the
    // rest (padded with silence where the encoder wants whole frames).
    void DrainFifo(bool AEnd)
    {
        // With frame_size_ 1024 and 2500 samples queued, two frames go out and 452 samples wait.
        // At the end, those 452 go out as a 452-sample frame if the encoder allows small last
        // frames, and otherwise as 1024 samples with 572 silent ones after them.
        AVFrame* frame = encoder_frame_.get();
        for (;;) {
            const int available = av_audio_fifo_size(fifo_.get());
            if (available == 0 || (available < frame_size_ && !AEnd))
                return;
            const int take = std::min(available, frame_size_);
            // The encoder may still hold the previous frame's buffer; av_frame_make_writable then
            // gives this frame a buffer of its own before it is overwritten.
            Check(av_frame_make_writable(frame), "allocating an audio frame");
            frame->nb_samples = small_last_frame_ ? take : frame_size_;
            if (take < frame_size_ && !small_last_frame_)
                av_samples_set_silence(frame->extended_data, take, frame_size_ - take, settings_.channels,
                    static_cast<AVSampleFormat>(frame->format));
            if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->data), take) < take)
                throw std::runtime_error("reading the audio FIFO failed");
            // The pts counts samples already sent in the 1/sample_rate time base. Padding counts
            // too, so the next pts follows the full frame.
            frame->pts = audio_samples_;
            audio_samples_ += frame->nb_samples;
            Encode(audio_, frame);
        }
    }

    // ------------------------------------------------------------ Both

    void Encode(OutputStream& AStream, const AVFrame* AFrame)
    {
        // A null AFrame flushes the encoder. One packet is allocated on first use and shared by
        // both streams, because each packet is written before the next receive refills it.
        AVCodecContext* enc = AStream.encoder.get();
        Check(avcodec_send_frame(enc, AFrame), std::string("encoding with ") + enc->codec->name);
        if (!out_packet_)
            out_packet_.reset(CheckAlloc(av_packet_alloc(), "packet"));
        for (;;) {
            const int ret = avcodec_receive_packet(enc, out_packet_.get());
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                return;
            Check(ret, std::string("encoding with ") + enc->codec->name);
            out_packet_->stream_index = AStream.stream->index;
            // The encoder stamps packets in its own time base; the stream's may have been changed
            // while the header was written.
            av_packet_rescale_ts(out_packet_.get(), enc->time_base, AStream.stream->time_base);
            ++AStream.packets;
            // av_interleaved_write_frame takes over the packet's reference and leaves the packet
            // blank for the next receive.
            Check(
                av_interleaved_write_frame(output_.get(), out_packet_.get()), "writing " + settings_.output);
        }
    }

    // A reference: the Settings passed to the constructor must outlive the loop.
    const Settings& settings_;
    InputContext input_;
    OutputContext output_;
    bool output_created_ = false;
    int video_index_ = -1;
    int audio_index_ = -1;
    double start_seconds_ = 0;
    CodecContextPtr video_decoder_;
    CodecContextPtr audio_decoder_;
    OutputStream video_;
    OutputStream audio_;
    FramePtr decoded_;
    FramePtr scaled_;
    SwsPtr scaler_;
    int scaler_width_ = 0;
    int scaler_height_ = 0;
    // -1 matches no decoded format, so the first picture always builds a scaler.
    int scaler_format_ = -1;
    SwrPtr resampler_;
    AudioFifoPtr fifo_;
    FramePtr resampled_;
    FramePtr encoder_frame_;
    PacketPtr out_packet_;
    int frame_size_ = 1024;
    bool small_last_frame_ = false;
    // The next free grid slot; it is also the number of pictures sent to the encoder.
    int64_t next_picture_ = 0;
    int64_t decoded_pictures_ = 0;
    int64_t repeated_ = 0;
    int64_t dropped_ = 0;
    // The running pts of the audio encoder, in samples.
    int64_t audio_samples_ = 0;
};

// Accepts only a whole, non-negative decimal number: "128k", "-5" and "" are usage errors.
int64_t ParseInt(const std::string& AText, const std::string& AWhat)
{
    char* end = nullptr;
    const long long value = std::strtoll(AText.c_str(), &end, 10);
    if (AText.empty() || *end != '\0' || value < 0)
        throw UsageError("invalid " + AWhat + " '" + AText + "'");
    return value;
}

// Options may come in any order and anywhere among the paths; a repeated option keeps its last
// value, and so does a repeated --vopt key. The first bare argument is the input and the second
// the output.
Settings ParseArguments(int argc, char** argv)
{
    Settings s;
    // Returns the word after option i and moves i past it, so the loop does not read that word
    // again as a path.
    const auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc)
            throw UsageError(std::string("missing value for ") + argv[i]);
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--threads") {
            const std::string mode = value(i);
            if (mode != "single" && mode != "codec")
                throw UsageError("--threads takes single or codec, not '" + mode + "'");
            s.codec_threads = mode == "codec";
        } else if (a == "--vcodec") {
            s.video_encoder = value(i);
        } else if (a == "--size") {
            const std::string size = value(i);
            if (av_parse_video_size(&s.width, &s.height, size.c_str()) < 0)
                throw UsageError("invalid size '" + size + "'");
        } else if (a == "--rate") {
            const std::string rate = value(i);
            if (av_parse_video_rate(&s.rate, rate.c_str()) < 0)
                throw UsageError("invalid rate '" + rate + "'");
        } else if (a == "--vb") {
            s.video_bit_rate = ParseInt(value(i), "video bit rate");
        } else if (a == "--gop") {
            s.gop = static_cast<int>(ParseInt(value(i), "key frame interval"));
        } else if (a == "--vopt") {
            const std::string pair = value(i);
            const size_t eq = pair.find('=');
            // The key must not be empty, but the value may be, as in "KEY=".
            if (eq == std::string::npos || eq == 0)
                throw UsageError("--vopt takes KEY=VALUE, not '" + pair + "'");
            s.video_options[pair.substr(0, eq)] = pair.substr(eq + 1);
        } else if (a == "--acodec") {
            s.audio_encoder = value(i);
        } else if (a == "--ar") {
            s.sample_rate = static_cast<int>(ParseInt(value(i), "sample rate"));
        } else if (a == "--ac") {
            s.channels = static_cast<int>(ParseInt(value(i), "channel count"));
        } else if (a == "--ab") {
            s.audio_bit_rate = ParseInt(value(i), "audio bit rate");
        } else if (!a.empty() && a[0] == '-') {
            throw UsageError("unknown option " + a);
        } else if (s.input.empty()) {
            s.input = a;
        } else if (s.output.empty()) {
            s.output = a;
        } else {
            throw UsageError("one input and one output, please");
        }
    }
    // The output is filled only after the input, so this check covers both paths.
    if (s.output.empty())
        throw UsageError("usage: bench_reference_loop [options] INPUT OUTPUT.mp4 (see the source's head)");
    // ParseInt already rejects negatives, so this catches zero.
    if (s.sample_rate <= 0 || s.channels <= 0)
        throw UsageError("sample rate and channel count must be positive");
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    // Declared outside the try block, because the loop keeps a reference to it.
    Settings settings;
    try {
        settings = ParseArguments(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "bench_reference_loop: %s\n", e.what());
        return 2;
    }
    // Only the libraries' errors reach standard error; their informational output stays silent.
    av_log_set_level(AV_LOG_ERROR);
    ReferenceLoop loop(settings);
    try {
        loop.Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_reference_loop: %s\n", e.what());
        // No half-written output stays (Linux lets the still open file go).
        if (loop.OutputCreated()) {
            std::error_code ec;
            // The error_code overload keeps a failed removal from throwing inside the handler.
            std::filesystem::remove(settings.output, ec);
        }
        return 1;
    }
    loop.PrintSummary();
    return 0;
}
