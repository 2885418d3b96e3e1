// Output creation through the transcoder: the streams an output file gets,
// the encoder contexts filled from the options, the failures with their
// texts (and the task left as it was), and outputs that really encode.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/av/codec_objects.h"
#include "engine/av/input_context.h"
#include "engine/binding/ffmpeg_api.h"
#include "engine/codecs/amrnb_encoder.h"
#include "engine/transcode/custom_ffmpeg.h"
#include "support/test_support.h"
#include "testmedia.h"

using namespace trevalux;

namespace {

using TOptions = std::vector<std::pair<std::string, std::string>>;

// Owns one transcoder task, reset before each test. Inputs are opened with the format libraries
// and handed to the task as opening an input would.
class OpenOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::BindLibrariesForTests();
        Task.Reset();
    }

    // Exceptions escape here, so a throwing option fails the test.
    void Apply(const TOptions& AOptions)
    {
        for (const auto& [name, value] : AOptions)
            Task.Options.ApplyOption(name, value);
    }

    // Opens APath as an input of the task, as input opening would.
    void AddInput(const std::string& APath)
    {
        AVFormatContext* raw = nullptr;
        ASSERT_EQ(ff::avformat_open_input(&raw, APath.c_str(), nullptr, nullptr), 0) << APath;
        // The context is wrapped before stream info is read, so a failed assertion still frees it.
        // InputFileNames grows with InputFiles so both lists stay in step.
        TInputContextPtr in(raw);
        ASSERT_GE(ff::avformat_find_stream_info(in.get(), nullptr), 0);
        Task.Options.InputFiles.push_back(std::move(in));
        Task.InputFileNames.push_back(APath);
    }

    // A small generated file: audio only unless AVideo.
    std::string Generate(const std::string& AName, bool AVideo = false)
    {
        testmedia::MediaSpec spec;
        spec.duration = 0.2;
        spec.has_video = AVideo;
        if (AVideo)
            spec.video.codec = "mpeg4";
        // A .wav name gets PCM audio and any other name AAC; video is mpeg4 and only when asked.
        spec.audio.codec = AName.ends_with(".wav") ? "pcm_s16le" : "aac";
        std::string path = Dir.File(AName);
        testmedia::Result r = testmedia::Generate(spec, path);
        // EXPECT is used, not ASSERT, because ASSERT cannot return a value; the path is returned
        // even on failure.
        EXPECT_TRUE(r) << r.error;
        return path;
    }

    AVFormatContext* Output(size_t AIndex) { return Task.Options.OutputFiles.at(AIndex).get(); }

    AVCodecContext* Encoder(size_t AFile, int AStream)
    {
        // Setups are found by output context and stream index; null when there is none.
        TOutputStreamSetup* s = Task.OutputStreamSetups.Find(Output(AFile), AStream);
        return s ? s->Encoder.get() : nullptr;
    }

    // Opens the encoder of a created video stream the way the run does.
    int OpenVideoEncoder(size_t AFile, int AStream)
    {
        AVCodecContext* enc = Encoder(AFile, AStream);
        if (!enc)
            return AVERROR(EINVAL);
        // The context may not hold a codec yet, in which case the encoder for its codec id is
        // looked up.
        const AVCodec* codec = enc->codec ? enc->codec : ff::avcodec_find_encoder(enc->codec_id);
        TDictionary options = Task.Options.PendingOptions;
        return ff::avcodec_open2(enc, codec, options.Address());
    }

    test::TTempDir Dir;
    TCustomFFmpeg Task;
};

// Prints a rational as "num/den" so a mismatch reads plainly.
std::string Str(AVRational R)
{
    return std::to_string(R.num) + "/" + std::to_string(R.den);
}

} // namespace

// Each failure leaves the task as it was: one output from before, no file
// written for the failed one, and the side's per-stream options used up.
TEST_F(OpenOutputTest, FailuresLeaveTheTaskAsItWas)
{
    struct {
        const char* Name;
        TOptions Options;
        const char* Text; // %s: the file name
    } cases[] = {
        {"clip.xyz", {}, "Unable to find a suitable output format for '%s'"},
        {"no-such-folder/out.mp4", {}, "Could not open '%s'"},
        {"out.mp4", {{"vcodec", "nosuchcodec"}}, "new_video_stream fail: Unknown encoder 'nosuchcodec'"},
        {"out.mp4", {{"vcodec", "libfaac"}}, "new_video_stream fail: Invalid encoder type 'libfaac'"},
        {"out.mp4", {{"acodec", "mpeg4"}}, "new_audio_stream fail: Invalid encoder type 'mpeg4'"},
        {"out.mp4", {{"rc_override", "0,100"}}, "new_video_stream fail: error parsing rc_override"},
        {"out.mkv", {{"scodec", "nosuchcodec"}}, "new_subtitle_stream fail: Unknown encoder 'nosuchcodec'"},
    };
    // Each row uses its own task with one good output opened first, then applies the failing
    // options and opens a second time.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TCustomFFmpeg task;
        task.Reset();
        ASSERT_TRUE(task.OpenOutput(Dir.File("first.mp4"))) << task.ErrorText;
        const size_t setups = task.OutputStreamSetups.Count();
        for (const auto& [name, value] : c.Options)
            task.Options.ApplyOption(name, value);
        const std::string path = Dir.File(c.Name);

        EXPECT_FALSE(task.OpenOutput(path));
        std::string expected = c.Text;
        // %s stands for the full path passed to OpenOutput.
        if (size_t at = expected.find("%s"); at != std::string::npos)
            expected.replace(at, 2, path);
        EXPECT_EQ(task.ErrorText, expected);
        EXPECT_EQ(task.Options.OutputFiles.size(), 1u);
        EXPECT_EQ(task.OutputFileNames.size(), 1u);
        EXPECT_EQ(task.OutputStreamSetups.Count(), setups);
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_TRUE(task.Options.VideoCodecName.empty() && task.Options.AudioCodecName.empty()
            && task.Options.SubtitleCodecName.empty());
    }
}

TEST_F(OpenOutputTest, AudioOnlyInputGivesAnMp4OnlyAnAudioStream)
{
    AddInput(Generate("tone.wav"));
    const std::string path = Dir.File("tone.mp4");
    ASSERT_TRUE(Task.OpenOutput(path)) << Task.ErrorText;
    ASSERT_EQ(Task.Options.OutputFiles.size(), 1u);
    AVFormatContext* out = Output(0);
    ASSERT_EQ(out->nb_streams, 1u);
    EXPECT_EQ(out->streams[0]->codecpar->codec_type, AVMEDIA_TYPE_AUDIO);
    AVCodecContext* enc = Encoder(0, 0);
    ASSERT_TRUE(enc);
    EXPECT_EQ(enc->codec_id, AV_CODEC_ID_AAC) << "the format's default";
    EXPECT_TRUE(enc->flags & AV_CODEC_FLAG_GLOBAL_HEADER) << "mp4 wants global headers";
    EXPECT_EQ(enc->sample_fmt, AV_SAMPLE_FMT_FLTP);
    EXPECT_EQ(Task.OutputFileNames, std::vector<std::string> {path});
    EXPECT_TRUE(std::filesystem::exists(path)) << "opened for writing";

    // With a video input as well, the same format gets both.
    TCustomFFmpeg both;
    both.Reset();
    AVFormatContext* raw = nullptr;
    const std::string av = Generate("clip.mp4", true);
    ASSERT_EQ(ff::avformat_open_input(&raw, av.c_str(), nullptr, nullptr), 0);
    // This task gets a video and audio input without stream info or a recorded name, and
    // OpenOutput still gives it both streams.
    both.Options.InputFiles.emplace_back(raw);
    ASSERT_TRUE(both.OpenOutput(Dir.File("both.mp4"))) << both.ErrorText;
    EXPECT_EQ(both.Options.OutputFiles[0]->nb_streams, 2u);
}

TEST_F(OpenOutputTest, VideoEncoderContextFollowsTheOptions)
{
    // rc_override holds two ranges split by '/': frames 0 to 100 at qscale 2, and 101 to 200 at
    // -50, which becomes quality factor 0.5.
    Apply({{"vcodec", "mpeg1video"}, {"s", "320x240"}, {"aspect", "16:9"}, {"r", "23"}, {"qscale", "3"},
        {"rc_override", "0,100,2/101,200,-50"}, {"psnr", ""}, {"vglobal", "1"}, {"title", "A title"}});
    ASSERT_TRUE(Task.OpenOutput(Dir.File("movie.mpg"))) << Task.ErrorText;
    AVCodecContext* enc = Encoder(0, 0);
    ASSERT_TRUE(enc);
    EXPECT_EQ(enc->codec_id, AV_CODEC_ID_MPEG1VIDEO);
    EXPECT_EQ(enc->width, 320);
    EXPECT_EQ(enc->height, 240);
    // Aspect 16:9 at 320x240 gives a sample aspect of (16/9) / (320/240) = 4/3.
    EXPECT_EQ(Str(enc->sample_aspect_ratio), "4/3");
    EXPECT_EQ(Str(enc->time_base), "1001/24000") << "23 fps is not an MPEG-1 rate: the nearest listed one";
    EXPECT_EQ(enc->pix_fmt, AV_PIX_FMT_YUV420P) << "no pixel format asked: the encoder's first";
    EXPECT_TRUE(enc->flags & AV_CODEC_FLAG_QSCALE);
    // qscale 3 is stored in lambda units, 3 * FF_QP2LAMBDA, both in the context and in the setup's
    // Quality.
    EXPECT_EQ(enc->global_quality, 3 * FF_QP2LAMBDA);
    EXPECT_FLOAT_EQ(Task.OutputStreamSetups.Find(Output(0), 0)->Quality, 3.0f * FF_QP2LAMBDA);
    ASSERT_EQ(enc->rc_override_count, 2);
    EXPECT_EQ(enc->rc_override[0].qscale, 2);
    EXPECT_FLOAT_EQ(enc->rc_override[1].quality_factor, 0.5f);
    EXPECT_TRUE(enc->flags & AV_CODEC_FLAG_PSNR);
    EXPECT_TRUE(enc->flags & AV_CODEC_FLAG_GLOBAL_HEADER) << "vglobal 1 although mpeg asks for none";
    EXPECT_EQ(enc->thread_count, 1);
    const AVStream* st = Output(0)->streams[0];
    EXPECT_EQ(st->codecpar->codec_id, AV_CODEC_ID_MPEG1VIDEO);
    EXPECT_EQ(st->codecpar->width, 320);
    const AVDictionaryEntry* title = ff::av_dict_get(Output(0)->metadata, "title", nullptr, 0);
    ASSERT_TRUE(title);
    EXPECT_STREQ(title->value, "A title");
    // The filled context must also open with the pending options, as a run would.
    EXPECT_EQ(OpenVideoEncoder(0, 0), 0);
}

TEST_F(OpenOutputTest, MuxerTimesInMicroseconds)
{
    // Seconds become whole microseconds; a delay an int cannot hold in
    // microseconds is the largest one.
    const struct {
        const char* Delay;
        const char* Preload;
        int MaxDelay;
        int64_t PreloadUs;
    } cases[] = {
        {"1.5", "0.25", 1500000, 250000},
        {"5000", "0.5", INT_MAX, 500000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Delay);
        Task.Reset();
        Apply({{"muxdelay", c.Delay}, {"muxpreload", c.Preload}});
        ASSERT_TRUE(Task.OpenOutput(Dir.File("times.mpg"))) << Task.ErrorText;
        EXPECT_EQ(Output(0)->max_delay, c.MaxDelay);
        int64_t preload = 0;
        // preload is read through the option system; AV_OPT_SEARCH_CHILDREN lets the lookup also
        // search the context's child objects.
        ASSERT_GE(ff::av_opt_get_int(Output(0), "preload", AV_OPT_SEARCH_CHILDREN, &preload), 0);
        EXPECT_EQ(preload, c.PreloadUs);
    }
}

// Every frame rate the output profiles offer opens each video encoder they
// use, after the nearest-rate rule (mpeg1video's 15, 12, 10 and 5 only with
// relaxed strictness).
TEST_F(OpenOutputTest, EveryOfferedFrameRateOpensTheEncoders)
{
    // Both "15" and "15.0" are listed, as well as near-NTSC values such as 14.985 and 23.975,
    // which must each map to a rate the encoder accepts.
    const char* rates[] = {"11", "14.985", "15.0", "15", "23.975", "25.0", "29.97", "30.0"};
    struct {
        const char* Codec;
        const char* File;
        const char* Size;
    } encoders[] = {
        {"mpeg1video", "a.mpg", "320x240"},
        {"mpeg2video", "b.mpg", "320x240"},
        {"mpeg4", "c.mp4", "320x240"},
        {"h263", "d.3gp", "176x144"},
        {"wmv2", "e.wmv", "320x240"},
        {"libxvid", "f.avi", "320x240"},
        {"libx264", "g.mp4", "320x240"},
    };
    for (const auto& e : encoders) {
        for (const char* rate : rates) {
            SCOPED_TRACE(std::string(e.Codec) + " at " + rate);
            // Each pair gets a fresh task. "an" leaves only the video stream, so it is stream 0.
            TCustomFFmpeg task;
            task.Reset();
            task.Options.ApplyOption("vcodec", e.Codec);
            task.Options.ApplyOption("s", e.Size);
            task.Options.ApplyOption("r", rate);
            task.Options.ApplyOption("b", "500000");
            task.Options.ApplyOption("an", "");
            ASSERT_TRUE(task.OpenOutput(Dir.File(e.File))) << task.ErrorText;
            AVCodecContext* enc
                = task.OutputStreamSetups.Find(task.Options.OutputFiles[0].get(), 0)->Encoder.get();
            const AVCodec* codec = enc->codec ? enc->codec : ff::avcodec_find_encoder(enc->codec_id);
            // The encoder found must be the one named, not another for the same codec id.
            EXPECT_STREQ(codec->name, e.Codec);
            TDictionary options = task.Options.PendingOptions;
            // On failure the time base shows which rate the nearest-rate rule picked.
            EXPECT_EQ(ff::avcodec_open2(enc, codec, options.Address()), 0) << Str(enc->time_base);
        }
    }
}

TEST_F(OpenOutputTest, StreamCopyAndStreamOptionsApplyToOneOutputOnly)
{
    // These options reach only the next output; alang english is stored as "eng".
    Apply({{"vcodec", "copy"}, {"alang", "english"}, {"acodec", "mp2"}});
    ASSERT_TRUE(Task.OpenOutput(Dir.File("copy.avi"))) << Task.ErrorText;
    TOutputStreamSetup* video = Task.OutputStreamSetups.Find(Output(0), 0);
    TOutputStreamSetup* audio = Task.OutputStreamSetups.Find(Output(0), 1);
    ASSERT_TRUE(video && audio);
    EXPECT_TRUE(video->StreamCopy);
    EXPECT_EQ(video->Encoder->codec_type, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(video->Encoder->codec_id, AV_CODEC_ID_NONE) << "no encoder settings for a copy";
    EXPECT_FALSE(audio->StreamCopy);
    EXPECT_EQ(audio->Encoder->codec_id, AV_CODEC_ID_MP2);
    const AVDictionaryEntry* lang = ff::av_dict_get(audio->Stream->metadata, "language", nullptr, 0);
    ASSERT_TRUE(lang);
    EXPECT_STREQ(lang->value, "eng");

    // A second output opened without new options gets the avi defaults, mpeg4 and mp3, and no
    // language, since the first output used up the per-stream options.
    ASSERT_TRUE(Task.OpenOutput(Dir.File("next.avi"))) << Task.ErrorText;
    EXPECT_FALSE(Task.OutputStreamSetups.Find(Output(1), 0)->StreamCopy);
    EXPECT_EQ(Encoder(1, 0)->codec_id, AV_CODEC_ID_MPEG4) << "the avi default again";
    EXPECT_EQ(Encoder(1, 1)->codec_id, AV_CODEC_ID_MP3);
    EXPECT_FALSE(ff::av_dict_get(Output(1)->streams[1]->metadata, "language", nullptr, 0));

    // "newvideo" adds a stream to the latest output with the same routine.
    Task.Options.ApplyOption("vcodec", "wmv2");
    // newvideo appends to the latest output, index 1, with the vcodec just set, and the first
    // output keeps its two streams.
    Task.Options.ApplyOption("newvideo", "");
    ASSERT_EQ(Output(1)->nb_streams, 3u);
    EXPECT_EQ(Encoder(1, 2)->codec_id, AV_CODEC_ID_WMV2);
    EXPECT_EQ(Output(0)->nb_streams, 2u);
}

TEST_F(OpenOutputTest, RefusesToWriteOverAnInput)
{
    // Opening an input's own path must fail before anything is written, so the file size stays the
    // same.
    const std::string input = Generate("tone.wav");
    const auto size = std::filesystem::file_size(input);
    AddInput(input);
    EXPECT_FALSE(Task.OpenOutput(input));
    EXPECT_EQ(Task.ErrorText, "Could not open '" + input + "': it is an input file");
    EXPECT_TRUE(Task.Options.OutputFiles.empty());
    EXPECT_EQ(std::filesystem::file_size(input), size);
}

// The 3GPP formats' default audio codec is AMR-NB, which the adapter
// encodes; the created stream muxes as such.
TEST_F(OpenOutputTest, AmrNbOutputEncodesAndMuxes)
{
    if (!AmrNbEncoderAvailable())
        GTEST_SKIP() << "libopencore-amrnb not installed";
    for (const char* name : {"speech.3gp", "speech.3g2"}) {
        SCOPED_TRACE(name);
        TCustomFFmpeg task;
        task.Reset();
        // vn drops video, leaving one mono 8 kHz stream at 7400 bit/s.
        for (auto [option, value] : TOptions {{"vn", ""}, {"ar", "8000"}, {"ac", "1"}, {"ab", "7400"}})
            task.Options.ApplyOption(option, value);
        const std::string path = Dir.File(name);
        ASSERT_TRUE(task.OpenOutput(path)) << task.ErrorText;
        AVFormatContext* out = task.Options.OutputFiles[0].get();
        ASSERT_EQ(out->nb_streams, 1u);
        AVCodecContext* enc = task.OutputStreamSetups.Find(out, 0)->Encoder.get();
        EXPECT_EQ(enc->codec_id, AV_CODEC_ID_AMR_NB);
        EXPECT_EQ(enc->sample_rate, 8000);
        EXPECT_EQ(enc->ch_layout.nb_channels, 1);
        EXPECT_EQ(enc->sample_fmt, AV_SAMPLE_FMT_S16);

        std::unique_ptr<TAudioEncoder> encoder = CreateAudioEncoder(enc);
        ASSERT_TRUE(encoder);
        // The adapter encoder is built from the context and opened. The stream parameters are
        // copied from the context only after that, and then the header is written.
        ASSERT_EQ(encoder->Open(nullptr), 0);
        ASSERT_GE(ff::avcodec_parameters_from_context(out->streams[0]->codecpar, enc), 0);
        ASSERT_GE(ff::avformat_write_header(out, nullptr), 0);
        TFramePtr frame(ff::av_frame_alloc());
        TPacketPtr pkt(ff::av_packet_alloc());
        // The probe expects 8000 samples from 50 packets, so each frame holds frame_size samples,
        // 160 here, making one second at 8 kHz.
        for (int n = 0; n < 50; ++n) {
            ff::av_frame_unref(frame.get());
            frame->format = AV_SAMPLE_FMT_S16;
            frame->nb_samples = enc->frame_size;
            ff::av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
            ASSERT_EQ(ff::av_frame_get_buffer(frame.get(), 0), 0);
            auto* s = reinterpret_cast<int16_t*>(frame->data[0]);
            for (int i = 0; i < frame->nb_samples; ++i)
                s[i] = static_cast<int16_t>((i % 16 < 8) ? 4000 : -4000);
            // pts counts samples from the start of the stream.
            frame->pts = int64_t {n} * enc->frame_size;
            ASSERT_EQ(encoder->SendFrame(frame.get()), 0);
            // Every packet ready is drained before the next frame, rescaled from the encoder's
            // time base to the stream's, and interleaved.
            while (encoder->ReceivePacket(pkt.get()) == 0) {
                pkt->stream_index = 0;
                ff::av_packet_rescale_ts(pkt.get(), enc->time_base, out->streams[0]->time_base);
                ASSERT_EQ(ff::av_interleaved_write_frame(out, pkt.get()), 0);
            }
        }
        ASSERT_EQ(ff::av_write_trailer(out), 0);
        task.Reset(); // closes the file

        // Reading the file back must find one amr_nb stream with all 50 packets and 8000 samples.
        testmedia::MediaInfo info = testmedia::Probe(path);
        ASSERT_TRUE(info.ok) << info.error;
        ASSERT_EQ(info.streams.size(), 1u);
        EXPECT_EQ(info.streams[0].codec, "amr_nb");
        EXPECT_EQ(info.streams[0].sample_rate, 8000);
        EXPECT_EQ(info.streams[0].channels, 1);
        EXPECT_EQ(info.streams[0].packets, 50);
        EXPECT_EQ(info.streams[0].samples, 8000);
    }
}
