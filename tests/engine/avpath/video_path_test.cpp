// The video output path on real files: crop, scale and pad geometry with the
// pad colour, the video sync rule's duplicates and drops, the picture limit,
// deinterlacing and the two-pass statistics text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "avpath_fixture.h"

namespace trevalux::test {
namespace {

class VideoPath : public TTranscodeFixture {
protected:
    static testmedia::MediaSpec Clip(int AWidth, int AHeight, double ASeconds = 2.0)
    {
        testmedia::MediaSpec spec;
        spec.duration = ASeconds;
        spec.has_audio = false;
        spec.video.codec = "mpeg4";
        spec.video.width = AWidth;
        spec.video.height = AHeight;
        spec.video.bit_rate = 2000000;
        return spec;
    }

    static TOutputOptions Mpeg4(const std::string& ASize = {})
    {
        TOutputOptions o;
        o.VideoCodec = "mpeg4";
        o.VideoBitrate = 2000000;
        o.FrameSize = ASize;
        return o;
    }

    // Mean Y, U, V of a region of every picture of AFile.
    static std::vector<double> RegionYuv(const std::string& AFile, testmedia::Region ARegion)
    {
        testmedia::ProbeOptions options;
        options.region = ARegion;
        const testmedia::MediaInfo info = testmedia::Probe(AFile, options);
        EXPECT_TRUE(info.ok) << info.error;
        return info.ok && info.Video() ? info.Video()->region_yuv : std::vector<double> {};
    }

    static void ExpectYuv(
        const std::vector<double>& AActual, double AY, double AU, double AV, double ATolerance)
    {
        ASSERT_EQ(AActual.size(), 3u);
        EXPECT_NEAR(AActual[0], AY, ATolerance);
        EXPECT_NEAR(AActual[1], AU, ATolerance);
        EXPECT_NEAR(AActual[2], AV, ATolerance);
    }
};

struct TCropCase {
    const char* Name;
    int Top, Bottom, Left, Right;
    double U, V; // means over the whole output picture of the moving pattern
};

const TCropCase kCropCases[] = {
    {"8/8 top and bottom", 8, 8, 0, 0, 128, 128},
    {"bottom half", 240, 0, 0, 0, 128, 160},
    {"left half", 0, 0, 0, 320, 96, 128},
    {"right quarter", 0, 0, 480, 0, 176, 128},
};

// Crop values take their rows and columns off the frame size given before
// them, so each case ends at 320x240.
TOutputOptions CropTo320x240(const TCropCase& ACase)
{
    TOutputOptions o;
    o.VideoCodec = "mpeg4";
    o.VideoBitrate = 2000000;
    o.FrameSize = std::to_string(320 + ACase.Left + ACase.Right) + "x"
        + std::to_string(240 + ACase.Top + ACase.Bottom);
    o.CropTop = ACase.Top;
    o.CropBottom = ACase.Bottom;
    o.CropLeft = ACase.Left;
    o.CropRight = ACase.Right;
    return o;
}

TEST_F(VideoPath, CropScalesTheRestOfThePicture)
{
    // The moving pattern's chroma is a map of the picture: U rises from 64 at
    // the left edge to 192 at the right, V from 64 at the top to 192 at the
    // bottom, so what a crop keeps shows in the output's chroma means.
    const std::string input = Make("vga.mp4", Clip(640, 480));
    for (const TCropCase& c : kCropCases) {
        SCOPED_TRACE(c.Name);
        const std::string output = Dir.File("crop.mp4");
        const TRunRecord run = Convert(input, output, CropTo320x240(c));
        ASSERT_FALSE(run.Exception) << run.Message;
        testmedia::ProbeOptions options;
        options.region = testmedia::Region {};
        const testmedia::MediaInfo out = testmedia::Probe(output, options);
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.Video()->width, 320);
        EXPECT_EQ(out.Video()->height, 240);
        EXPECT_EQ(out.Video()->frames, 50);
        ASSERT_EQ(out.Video()->region_yuv.size(), 3u);
        EXPECT_NEAR(out.Video()->region_yuv[1], c.U, 3.0);
        EXPECT_NEAR(out.Video()->region_yuv[2], c.V, 3.0);
    }
}

TEST_F(VideoPath, PackedRgbPicturesAreCroppedToo)
{
    // Decoded RGB pictures have one packed plane: the crop view moves within
    // it. The colours went through RGB, so only the change against the whole
    // picture is measured.
    testmedia::MediaSpec spec = Clip(640, 480, 1.0);
    spec.video.codec = "rawvideo";
    spec.video.pixel_format = "rgb24";
    const std::string input = Make("vga_rgb.avi", spec);
    testmedia::ProbeOptions options;
    options.region = testmedia::Region {};
    TOutputOptions whole = Mpeg4("320x240");
    ASSERT_FALSE(Convert(input, Dir.File("whole.mp4"), whole).Exception);
    const testmedia::MediaInfo reference = testmedia::Probe(Dir.File("whole.mp4"), options);
    ASSERT_TRUE(reference.ok) << reference.error;
    for (const TCropCase& c : kCropCases) {
        if (c.Top + c.Bottom + c.Left + c.Right < 100)
            continue; // too small a crop to tell by the means
        SCOPED_TRACE(c.Name);
        const std::string output = Dir.File("crop_rgb.mp4");
        const TRunRecord run = Convert(input, output, CropTo320x240(c));
        ASSERT_FALSE(run.Exception) << run.Message;
        EXPECT_FALSE(run.Logged("error cropping picture"));
        const testmedia::MediaInfo out = testmedia::Probe(output, options);
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.Video()->width, 320);
        EXPECT_EQ(out.Video()->height, 240);
        EXPECT_EQ(out.Video()->frames, 25);
        const double change = std::fabs(out.Video()->region_yuv[1] - reference.Video()->region_yuv[1])
            + std::fabs(out.Video()->region_yuv[2] - reference.Video()->region_yuv[2]);
        EXPECT_GT(change, 10.0);
    }
}

TEST_F(VideoPath, FullRangePicturesAreScaled)
{
    // Motion JPEG decodes to full-range pictures (yuvj420p, yuvj422p), which
    // the scaler takes as their limited-range twins plus a range flag.
    // Every picture must reach the encoder, at the output's size.
    for (const char* format : {"yuvj420p", "yuvj422p"}) {
        SCOPED_TRACE(format);
        testmedia::MediaSpec spec = Clip(320, 240, 1.0);
        spec.video.codec = "mjpeg";
        spec.video.pixel_format = format;
        const std::string input = Make("jpeg.avi", spec);
        const std::string output = Dir.File("jpeg.mp4");
        const TRunRecord run = Convert(input, output, Mpeg4("176x144"));
        ASSERT_FALSE(run.Exception) << run.Message;
        EXPECT_FALSE(run.Logged("does not fit the output"));
        const testmedia::MediaInfo out = testmedia::Probe(output);
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.Video()->width, 176);
        EXPECT_EQ(out.Video()->height, 144);
        EXPECT_EQ(out.Video()->frames, 25);
    }
}

TEST_F(VideoPath, PadPaintsTheBordersInThePadColour)
{
    // A grey picture, padded in pure red (Y 76, U 85, V 255).
    const struct {
        const char* Name;
        int InWidth, InHeight;
        const char* Size; // frame size before padding; empty: the input's
        int Top, Bottom, Left, Right;
    } cases[] = {
        {"pad only: 320x224 to 320x240", 320, 224, "", 8, 8, 0, 0},
        {"scale and pad: 640x448 to 320x240", 640, 448, "320x224", 8, 8, 0, 0},
        {"pad the sides: 288x240 to 320x240", 288, 240, "", 0, 0, 16, 16},
        {"scale and pad the sides", 576, 480, "288x240", 0, 0, 16, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        testmedia::MediaSpec spec = Clip(c.InWidth, c.InHeight, 1.0);
        spec.video.pattern = testmedia::Pattern::kSolid;
        spec.video.solid_yuv[0] = 128;
        spec.video.solid_yuv[1] = 128;
        spec.video.solid_yuv[2] = 128;
        const std::string input = Make("grey.mp4", spec);
        TOutputOptions o = Mpeg4(c.Size);
        o.PadTop = c.Top;
        o.PadBottom = c.Bottom;
        o.PadLeft = c.Left;
        o.PadRight = c.Right;
        o.PadColor = 0x0000FF;
        const std::string output = Dir.File("pad.mp4");
        const TRunRecord run = Convert(input, output, o);
        ASSERT_FALSE(run.Exception) << run.Message;
        const testmedia::MediaInfo out = testmedia::Probe(output);
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.Video()->width, 320);
        EXPECT_EQ(out.Video()->height, 240);
        // Away from the edges, where the encoder blurs the two colours.
        if (c.Top) {
            ExpectYuv(RegionYuv(output, {0, 0, 320, c.Top - 4}), 76, 85, 255, 6);
            ExpectYuv(RegionYuv(output, {0, 240 - c.Bottom + 4, 320, c.Bottom - 4}), 76, 85, 255, 6);
        } else {
            ExpectYuv(RegionYuv(output, {0, 0, c.Left - 4, 240}), 76, 85, 255, 6);
            ExpectYuv(RegionYuv(output, {320 - c.Right + 4, 0, c.Right - 4, 240}), 76, 85, 255, 6);
        }
        ExpectYuv(RegionYuv(output,
                      {c.Left + 8, c.Top + 8, 320 - c.Left - c.Right - 16, 240 - c.Top - c.Bottom - 16}),
            128, 128, 128, 3);
    }
}

int CountLogged(const TRunRecord& ARun, const std::string& AText)
{
    return static_cast<int>(std::count_if(ARun.Logs.begin(), ARun.Logs.end(),
        [&](const std::string& ALine) { return ALine.find(AText) != std::string::npos; }));
}

TEST_F(VideoPath, SyncDuplicatesAndDropsPictures)
{
    // 25 fps input of 5 s whose time stamps jump by 4 frames once at frame
    // 50 (3 pictures missing): 122 pictures.
    testmedia::MediaSpec gap = Clip(320, 240, 5.0);
    gap.gap_at_frame = 50;
    gap.gap_frames = 3;
    const std::string gapped = Make("gap.mp4", gap);
    testmedia::MediaSpec slow = Clip(320, 240, 5.0);
    slow.video.frame_rate = {15, 1};
    const std::string slow15 = Make("slow.mp4", slow);
    const std::string plain = Make("plain.mp4", Clip(320, 240, 5.0));
    testmedia::MediaSpec fast = Clip(320, 240, 5.0);
    fast.video.frame_rate = {50, 1};
    const std::string fast50 = Make("fast.mp4", fast);

    const struct {
        const char* Name;
        const std::string* Input;
        int InputPictures;
        int VideoSync;
        const char* Rate;
        int Frames;
        int Dup; // duplicated pictures ("*** n dup!" lines add up to it)
        int Drop; // "*** drop!" lines
    } cases[] = {
        // The picture after the gap is 3 frames ahead: it goes out 3 times.
        {"auto sync fills the gap", &gapped, 122, -1, "25", 124, 2, 0},
        {"constant rate fills the gap", &gapped, 122, 1, "25", 124, 2, 0},
        {"passthrough keeps the gap", &gapped, 122, 0, "25", 122, 0, 0},
        {"variable rate keeps the gap", &gapped, 122, 2, "25", 122, 0, 0},
        // The last picture (4.93 s) is the 124th slot at 25 fps.
        {"15 fps up to 25 fps duplicates", &slow15, 75, -1, "25", 124, 49, 0},
        {"25 fps down to 15 fps drops", &plain, 125, -1, "15", 75, 0, 50},
        // Two pictures a slot: the second would repeat the first one's time
        // stamp, which encoders refuse; it is dropped instead.
        {"passthrough of 50 fps into 25 fps", &fast50, 250, 0, "25", 125, 0, 125},
        {"variable rate of 50 fps into 25 fps", &fast50, 250, 2, "25", 125, 0, 125},
    };
    Engine.SetLogLevel(llAll); // the sync lines come at verbosity 3
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TOutputOptions o = Mpeg4();
        o.VideoSyncMethod = c.VideoSync;
        o.FrameRate = c.Rate;
        const std::string output = Dir.File("sync.avi");
        const TRunRecord run = Convert(*c.Input, output, o);
        ASSERT_FALSE(run.Exception) << run.Message;
        const testmedia::MediaInfo out = testmedia::Probe(output);
        ASSERT_TRUE(out.ok) << out.error;
        int dup = 0;
        for (const std::string& line : run.Logs) {
            int n = 0;
            if (std::sscanf(line.c_str(), "*** %d dup!", &n) == 1)
                dup += n;
        }
        const int drop = CountLogged(run, "*** drop!");
        EXPECT_NEAR(out.Video()->frames, c.Frames, 1);
        EXPECT_NEAR(dup, c.Dup, 1);
        EXPECT_NEAR(drop, c.Drop, 1);
        // Every picture went out once, plus its duplicates, minus the drops.
        EXPECT_EQ(out.Video()->frames, c.InputPictures + dup - drop);
    }
}

TEST_F(VideoPath, PictureLimitAlsoLimitsDuplicates)
{
    // The picture after a 3-frame gap at frame 9 would go out 3 times; with
    // "vframes" 10 only once, as the tenth picture.
    testmedia::MediaSpec spec = Clip(320, 240, 2.0);
    spec.gap_at_frame = 9;
    spec.gap_frames = 3;
    const std::string input = Make("gap9.mp4", spec);
    for (const auto& [limit, frames] : {std::pair {"vframes=10", 10}, std::pair {"vframes=12", 12}}) {
        SCOPED_TRACE(limit);
        TOutputOptions o = Mpeg4();
        o.ExtOptions = limit;
        const std::string output = Dir.File("limit.avi");
        const TRunRecord run = Convert(input, output, o);
        ASSERT_FALSE(run.Exception) << run.Message;
        const testmedia::MediaInfo out = testmedia::Probe(output);
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.Video()->frames, frames);
    }
}

TEST_F(VideoPath, AStopEndsARunOfDuplicates)
{
    // 2 fps into 25 fps: the second picture is due 12 times. The stop asked
    // for when the duplicates are announced ends the emission before the
    // first of them.
    testmedia::MediaSpec spec = Clip(320, 240, 2.0);
    spec.video.frame_rate = {2, 1};
    const std::string input = Make("two_fps.mp4", spec);
    Engine.SetLogLevel(llAll);
    OnLogLine = [this](const std::string& ALine) {
        if (ALine.find(" dup!") != std::string::npos)
            Engine.Tasks()[0]->RequestStop();
    };
    TOutputOptions o = Mpeg4();
    o.FrameRate = "25";
    const std::string output = Dir.File("stopped.avi");
    const TRunRecord run = Convert(input, output, o);
    OnLogLine = nullptr;
    ASSERT_FALSE(run.Exception) << run.Message;
    EXPECT_FALSE(run.Finished);
    EXPECT_TRUE(run.Logged("*** 11 dup!"));
    const testmedia::MediaInfo out = testmedia::Probe(output);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.Video()->frames, 1);
}

TEST_F(VideoPath, DeinterlaceRemovesTheCombs)
{
    testmedia::MediaSpec spec = Clip(320, 240, 2.0);
    spec.video.codec = "mpeg2video";
    spec.video.interlaced = true;
    const std::string input = Make("interlaced.mpg", spec);
    double score[2] = {0, 0};
    for (int deinterlace : {0, 1}) {
        SCOPED_TRACE(deinterlace);
        TOutputOptions o = Mpeg4();
        o.ExtOptions = deinterlace ? "deinterlace=1" : "";
        const std::string output = Dir.File("deint" + std::to_string(deinterlace) + ".mp4");
        const TRunRecord run = Convert(input, output, o);
        ASSERT_FALSE(run.Exception) << run.Message;
        const testmedia::MediaInfo out = testmedia::Probe(output);
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.Video()->frames, 50);
        score[deinterlace] = CombScore(output);
        ASSERT_GE(score[deinterlace], 0);
    }
    EXPECT_LT(score[1], score[0] * 0.5) << "combed " << score[0] << ", deinterlaced " << score[1];
}

TEST_F(VideoPath, APictureTheDeinterlacerCannotTakeGoesOutAsItIs)
{
    // Packed RGB pictures: each is logged and encoded without deinterlacing.
    testmedia::MediaSpec spec = Clip(320, 240, 1.0);
    spec.video.codec = "rawvideo";
    spec.video.pixel_format = "rgb24";
    const std::string input = Make("rgb.avi", spec);
    TOutputOptions o = Mpeg4();
    o.ExtOptions = "deinterlace=1";
    const std::string output = Dir.File("rgb.mp4");
    const TRunRecord run = Convert(input, output, o);
    ASSERT_FALSE(run.Exception) << run.Message;
    EXPECT_TRUE(run.Finished);
    EXPECT_EQ(CountLogged(run, "deinterlace error."), 25);
    const testmedia::MediaInfo out = testmedia::Probe(output);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.Video()->frames, 25);
}

TEST_F(VideoPath, FirstPassWritesTheEncodersStatistics)
{
    const std::string input = Make("clip.mp4", Clip(320, 240, 1.0));
    const std::string prefix = Dir.File("stats");
    TOutputOptions o = Mpeg4();
    o.ExtOptions = "pass=1\npasslogfile=" + prefix;
    TRunRecord run = Convert(input, Dir.File("pass1.avi"), o);
    ASSERT_FALSE(run.Exception) << run.Message;
    const std::string stats = ReadWholeFile(prefix + "-0.log");
    // One line of statistics per encoded picture.
    EXPECT_EQ(std::count(stats.begin(), stats.end(), '\n'), 25) << stats.substr(0, 200);

    o.ExtOptions = "pass=2\npasslogfile=" + prefix;
    run = Convert(input, Dir.File("pass2.avi"), o);
    ASSERT_FALSE(run.Exception) << run.Message;
    const testmedia::MediaInfo out = testmedia::Probe(Dir.File("pass2.avi"));
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.Video()->frames, 25);
}

} // namespace
} // namespace trevalux::test
