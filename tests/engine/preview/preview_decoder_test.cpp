#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>

#include "engine/trevalux_engine.h"
#include "support/test_support.h"
#include "testmedia.h"

using namespace trevalux;

namespace {

// Waits (without a time limit that matters: 20 s) until a picture at or
// before AUntil is due.
bool WaitPicture(TPreviewDecoder& ADecoder, int64_t AUntil, TPreviewPicture& APicture)
{
    for (int i = 0; i < 10000; ++i) {
        if (ADecoder.TakePicture(AUntil, APicture))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

size_t WaitSound(TPreviewDecoder& ADecoder, std::vector<int16_t>& ASamples, int64_t& ATime)
{
    for (int i = 0; i < 10000; ++i) {
        if (size_t frames = ADecoder.TakeSound(ASamples.data(), ASamples.size() / 2, ATime))
            return frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 0;
}

int FrameNumber(const TPreviewPicture& APicture)
{
    return testmedia::ReadFrameNumber(APicture.Rgb.data(), APicture.Width, APicture.Height);
}

int64_t ProbedDurationMs(const std::string& APath)
{
    TAVProbe probe;
    if (!probe.LoadFile(APath, ""))
        return -2;
    TAVFileInfo info;
    probe.GetFileInfo(info);
    return info.Duration / 1000;
}

class PreviewDecoderTest : public ::testing::Test {
protected:
    void SetUp() override { test::BindLibrariesForTests(); }
    test::TTempDir Dir;
};

struct TPictureCase {
    const char* Name;
    const char* File;
    const char* VideoCodec;
    const char* PixelFormat;
    const char* AudioCodec;
    int Width, Height;
    testmedia::Rational SampleAspect;
    double DisplayAspect;
};

// Every pixel layout the converter reads, in the containers they come in,
// with picture shapes that are not square, and a path with blanks and
// letters beyond ASCII.
const TPictureCase kPictureCases[] = {
    {"mpeg4 4:2:0 in AVI", "clip.avi", "mpeg4", "yuv420p", "mp2", 320, 240, {1, 1}, 4.0 / 3},
    {"H.264 4:2:2 in Matroska", "clip 422.mkv", "libx264", "yuv422p", "aac", 320, 240, {1, 1}, 4.0 / 3},
    {"H.264 4:4:4 10-bit in MP4", "clip.mp4", "libx264", "yuv444p10le", "aac", 320, 240, {1, 1}, 4.0 / 3},
    {"full-range MJPEG", "jpeg.avi", "mjpeg", "yuvj422p", "pcm_s16le", 320, 240, {1, 1}, 4.0 / 3},
    {"anamorphic MPEG-2 program stream", "wide.mpg", "mpeg2video", "yuv420p", "mp2", 352, 288, {16, 11},
        352.0 * 16 / 11 / 288},
    {"VP8 in WebM", "clip.webm", "libvpx", "yuv420p", "libvorbis", 320, 240, {1, 1}, 4.0 / 3},
    {"Flash video", "clip.flv", "flv", "yuv420p", "libmp3lame", 320, 240, {1, 1}, 4.0 / 3},
    {"WMV 8 in ASF", "clip.wmv", "wmv2", "yuv420p", "wmav2", 320, 240, {1, 1}, 4.0 / 3},
    {"H.263 in 3GP", "clip.3gp", "h263", "yuv420p", "aac", 176, 144, {12, 11}, 176.0 * 12 / 11 / 144},
    {"MPEG-2 transport stream", "clip.ts", "mpeg2video", "yuv420p", "mp2", 320, 240, {1, 1}, 4.0 / 3},
    {"MPEG-4 in QuickTime", "clip.mov", "mpeg4", "yuv420p", "aac", 320, 240, {1, 1}, 4.0 / 3},
    {"non-ASCII name with blanks", "été à Zürich – clip.mp4", "libx264", "yuv420p", "aac", 320, 240, {1, 1},
        4.0 / 3},
};

TEST_F(PreviewDecoderTest, PicturesHaveTheirShapeAndSeekLandsOnTheTarget)
{
    for (const TPictureCase& c : kPictureCases) {
        SCOPED_TRACE(c.Name);
        testmedia::MediaSpec spec;
        spec.duration = 2.0;
        spec.video.codec = c.VideoCodec;
        spec.video.pixel_format = c.PixelFormat;
        spec.video.width = c.Width;
        spec.video.height = c.Height;
        spec.video.sample_aspect = c.SampleAspect;
        spec.audio.codec = c.AudioCodec;
        const std::string path = Dir.File(c.File);
        ASSERT_TRUE(testmedia::Generate(spec, path).ok);

        TPreviewDecoder decoder;
        ASSERT_TRUE(decoder.Open(path)) << decoder.LastError();
        const TPreviewInfo& info = decoder.Info();
        EXPECT_TRUE(info.HasVideo);
        EXPECT_TRUE(info.HasAudio);
        EXPECT_EQ(info.Width, c.Width);
        EXPECT_EQ(info.Height, c.Height);
        EXPECT_NEAR(info.DisplayAspect, c.DisplayAspect, 0.01);
        EXPECT_EQ(info.DurationMs, ProbedDurationMs(path));
        decoder.Start(0);

        // Where picture 0 lies on the file's time line: at its start, or a
        // little later when an audio encoder's priming samples come first.
        TPreviewPicture picture;
        ASSERT_TRUE(WaitPicture(decoder, 100000, picture));
        EXPECT_EQ(picture.Width, c.Width);
        EXPECT_EQ(picture.Height, c.Height);
        EXPECT_EQ(picture.Rgb.size(), size_t(c.Width) * c.Height * 3);
        const int64_t first = picture.Time - 40000 * FrameNumber(picture);
        EXPECT_GE(first, 0);
        EXPECT_LT(first, 100000);

        // The middle of the file: the picture on screen at 1 s, not the key
        // frame before it, and its content is the one of its time.
        decoder.Seek(1000000);
        ASSERT_TRUE(WaitPicture(decoder, 1000000, picture));
        EXPECT_GT(picture.Time, 1000000 - 40000);
        EXPECT_EQ(FrameNumber(picture), (picture.Time - first + 20000) / 40000);
        // Playing on from there gives the next picture.
        const int landed = FrameNumber(picture);
        ASSERT_TRUE(WaitPicture(decoder, picture.Time + 40000, picture));
        EXPECT_EQ(FrameNumber(picture), landed + 1);
    }
}

// A grey of luma 200 is 200 in full range and brighter in the usual range
// (16 to 235 stretched to 0 to 255).
TEST_F(PreviewDecoderTest, RangeOfThePixelFormatIsHonoured)
{
    const struct {
        const char* Codec;
        const char* PixelFormat;
        int Grey;
    } kCases[] = {{"mjpeg", "yuvj420p", 200}, {"mpeg4", "yuv420p", 214}, {"ffv1", "yuv420p10le", 214}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.PixelFormat);
        testmedia::MediaSpec spec;
        spec.duration = 0.2;
        spec.has_audio = false;
        spec.video.codec = c.Codec;
        spec.video.pixel_format = c.PixelFormat;
        spec.video.pattern = testmedia::Pattern::kSolid;
        spec.video.solid_yuv[0] = 200;
        const std::string path = Dir.File(std::string("grey-") + c.PixelFormat + ".mkv");
        ASSERT_TRUE(testmedia::Generate(spec, path).ok);
        TPreviewDecoder decoder;
        ASSERT_TRUE(decoder.Open(path)) << decoder.LastError();
        EXPECT_FALSE(decoder.Info().HasAudio);
        decoder.Start(0);
        TPreviewPicture picture;
        ASSERT_TRUE(WaitPicture(decoder, 100000, picture));
        const uint8_t* middle
            = picture.Rgb.data() + (size_t(picture.Height / 2) * picture.Width + picture.Width / 2) * 3;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(middle[i], c.Grey, 3);
    }
}

enum TCorner { kTopLeft, kTopRight, kBottomLeft, kBottomRight };

// Mean luma (BT.601 weights) of an eighth of the picture at ACorner.
double CornerLuma(const TPreviewPicture& APicture, TCorner ACorner)
{
    const int w = APicture.Width / 8;
    const int h = APicture.Height / 8;
    const int left = ACorner == kTopRight || ACorner == kBottomRight ? APicture.Width - w : 0;
    const int top = ACorner == kBottomLeft || ACorner == kBottomRight ? APicture.Height - h : 0;
    double sum = 0;
    for (int y = top; y < top + h; ++y) {
        const uint8_t* p = APicture.Rgb.data() + (size_t(y) * APicture.Width + left) * 3;
        for (int x = 0; x < w; ++x, p += 3)
            sum += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    }
    return w > 0 && h > 0 ? sum / (w * h) : -1;
}

// The block a corner's luma shows. The pattern's chroma tints the blocks and
// clips some of their channels, which moves the luma a little (white comes
// out near 215, dark near 30), but the three levels stay far apart.
const char* BlockOf(double ALuma)
{
    if (ALuma > 180)
        return "white";
    if (ALuma > 90 && ALuma < 170)
        return "grey";
    return ALuma < 60 ? "dark" : "unclear";
}

// Phone clips: the generator's corner picture (white block top left, grey
// block top right, as stored) with a display matrix. The preview shows them
// as a player does, turned clockwise, then mirrored. The stored picture is
// 240x180 of 4:3 pixels, 16:9 on screen: a quarter turn must exchange the
// size and the pixel shape, giving 180x240 of 3:4 pixels, 9:16 on screen.
TEST_F(PreviewDecoderTest, PhoneClipsAreShownUpright)
{
    const struct {
        int Degrees;
        bool Mirrored;
        TCorner White; // where the stored top-left block is seen
        TCorner Grey; // where the stored top-right block is seen
    } kCases[] = {
        {90, false, kTopRight, kBottomRight},
        {180, false, kBottomRight, kBottomLeft},
        {270, false, kBottomLeft, kTopLeft},
        {90, true, kTopLeft, kBottomLeft},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.Degrees << (c.Mirrored ? " mirrored" : ""));
        testmedia::MediaSpec spec;
        spec.duration = 1.0;
        spec.has_audio = false;
        spec.video.codec = "libx264";
        spec.video.width = 240;
        spec.video.height = 180;
        spec.video.sample_aspect = {4, 3};
        spec.video.pattern = testmedia::Pattern::kCorners;
        spec.video.rotation = c.Degrees;
        spec.video.mirrored = c.Mirrored;
        const std::string path
            = Dir.File("phone-" + std::to_string(c.Degrees) + (c.Mirrored ? "m" : "") + ".mp4");
        ASSERT_TRUE(testmedia::Generate(spec, path).ok);

        TPreviewDecoder decoder;
        ASSERT_TRUE(decoder.Open(path)) << decoder.LastError();
        const bool quarter = c.Degrees % 180 != 0;
        const int width = quarter ? 180 : 240;
        const int height = quarter ? 240 : 180;
        EXPECT_EQ(decoder.Info().Width, width);
        EXPECT_EQ(decoder.Info().Height, height);
        EXPECT_NEAR(decoder.Info().DisplayAspect, quarter ? 9.0 / 16 : 16.0 / 9, 0.01);
        decoder.Start(0);

        // The first picture, and one after a seek (into a recycled buffer).
        TPreviewPicture picture;
        for (int64_t at : {int64_t(0), int64_t(500000)}) {
            SCOPED_TRACE(testing::Message() << "at " << at << " us");
            if (at > 0)
                decoder.Seek(at);
            ASSERT_TRUE(WaitPicture(decoder, at, picture));
            ASSERT_EQ(picture.Width, width);
            ASSERT_EQ(picture.Height, height);
            ASSERT_EQ(picture.Rgb.size(), size_t(width) * height * 3);
            for (TCorner corner : {kTopLeft, kTopRight, kBottomLeft, kBottomRight}) {
                SCOPED_TRACE(testing::Message() << "corner " << corner);
                const char* expected = corner == c.White ? "white" : corner == c.Grey ? "grey" : "dark";
                EXPECT_STREQ(BlockOf(CornerLuma(picture, corner)), expected);
            }
        }
    }
}

TEST_F(PreviewDecoderTest, SoundOnlyFileGivesSoundAndSeeksInIt)
{
    testmedia::MediaSpec spec;
    spec.has_video = false;
    spec.audio.codec = "libmp3lame";
    const std::string path = Dir.File("tone.mp3");
    ASSERT_TRUE(testmedia::Generate(spec, path).ok);

    TPreviewDecoder decoder;
    ASSERT_TRUE(decoder.Open(path)) << decoder.LastError();
    EXPECT_FALSE(decoder.Info().HasVideo);
    ASSERT_TRUE(decoder.Info().HasAudio);
    EXPECT_EQ(decoder.Info().Channels, 2);
    EXPECT_EQ(decoder.Info().SampleRate, 44100);
    decoder.Start(decoder.Info().SampleRate);

    std::vector<int16_t> samples(2 * 4096);
    int64_t time = -1;
    ASSERT_GT(WaitSound(decoder, samples, time), 0u);
    EXPECT_LT(std::abs(time), 30000);
    decoder.Seek(1000000);
    ASSERT_GT(WaitSound(decoder, samples, time), 0u);
    EXPECT_NEAR(time, 1000000, 1000);
    // The rest of the file follows, then the decoder is drained.
    for (int i = 0; i < 10000 && !decoder.Drained(); ++i) {
        if (!decoder.TakeSound(samples.data(), 4096, time))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(decoder.Drained());
}

// Elementary streams state no duration in a container; they play all the
// same, to their end.
TEST_F(PreviewDecoderTest, ElementaryStreamsPlayToTheirEnd)
{
    const struct {
        const char* File;
        bool Video;
        const char* Codec;
    } kCases[] = {{"clip.h264", true, "libx264"}, {"clip.m2v", true, "mpeg2video"},
        {"tone.aac", false, "aac"}, {"tone.ac3", false, "ac3"}, {"tone.mp2", false, "mp2"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.File);
        testmedia::MediaSpec spec;
        spec.duration = 1.0;
        spec.has_video = c.Video;
        spec.has_audio = !c.Video;
        spec.video.codec = c.Codec;
        spec.audio.codec = c.Codec;
        const std::string path = Dir.File(c.File);
        ASSERT_TRUE(testmedia::Generate(spec, path).ok);
        TPreviewDecoder decoder;
        ASSERT_TRUE(decoder.Open(path)) << decoder.LastError();
        EXPECT_EQ(decoder.Info().HasVideo, c.Video);
        EXPECT_EQ(decoder.Info().HasAudio, !c.Video);
        decoder.Start(44100);
        TPreviewPicture picture;
        std::vector<int16_t> samples(2 * 4096);
        int64_t time = 0;
        int pictures = 0;
        for (int i = 0; i < 10000 && !decoder.Drained(); ++i) {
            if (decoder.TakePicture(INT64_MAX, picture))
                ++pictures;
            else if (!decoder.TakeSound(samples.data(), 4096, time))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(decoder.Drained());
        if (c.Video) {
            EXPECT_GT(pictures, 0);
            EXPECT_NEAR(picture.Time, 960000, 40000); // the last picture
        } else {
            EXPECT_GT(time, 900000); // the last sound
        }
    }
}

TEST_F(PreviewDecoderTest, FileWithoutMediaIsRefused)
{
    const std::string path = Dir.File("notes.avi");
    std::ofstream(path) << "not a media file\n";
    TPreviewDecoder decoder;
    EXPECT_FALSE(decoder.Open(path));
    EXPECT_FALSE(decoder.LastError().empty());
    EXPECT_FALSE(decoder.IsOpen());
    EXPECT_FALSE(decoder.Open(Dir.File("missing.avi")));
}

// Closing while the thread is blocked on full queues ends it.
TEST_F(PreviewDecoderTest, CloseEndsABlockedThread)
{
    testmedia::MediaSpec spec;
    spec.duration = 3.0;
    spec.video.codec = "mpeg4";
    spec.audio.codec = "mp2";
    const std::string path = Dir.File("long.avi");
    ASSERT_TRUE(testmedia::Generate(spec, path).ok);
    TPreviewDecoder decoder;
    ASSERT_TRUE(decoder.Open(path));
    decoder.Start(44100);
    TPreviewPicture picture;
    ASSERT_TRUE(WaitPicture(decoder, 0, picture));
    decoder.Close();
    EXPECT_FALSE(decoder.IsOpen());
}

} // namespace
