// Phone clips: a stored picture with a display matrix that tells players how
// to turn it. Re-encoded outputs hold the turned (upright) picture and no
// rotation; stream copies keep the picture and carry the matrix where the
// container can hold it; "autorotate" 0 keeps the stored picture.
//
// The source is the generator's corner picture: white block top left, grey
// block top right (as stored), on a dark field. Where those blocks end up in
// the output says how it was turned.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avpath_fixture.h"

namespace trevalux::test {
namespace {

enum TCorner { kTopLeft, kTopRight, kBottomLeft, kBottomRight, kNowhere };

testmedia::ProbeOptions ContainerOnly()
{
    testmedia::ProbeOptions options;
    options.decode = false;
    return options;
}

const char* CornerName(TCorner ACorner)
{
    static const char* const kNames[] = {"top left", "top right", "bottom left", "bottom right", "nowhere"};
    return kNames[ACorner];
}

class Rotation : public TTranscodeFixture {
protected:
    // 320x176 stored, as a phone writes it: H.264 in MP4 with a display matrix.
    std::string MakeClip(int ADegrees, bool AMirrored = false)
    {
        testmedia::MediaSpec spec = H264Aac(1.0);
        spec.video.width = 320;
        spec.video.height = 176;
        spec.video.pattern = testmedia::Pattern::kCorners;
        spec.video.rotation = ADegrees;
        spec.video.mirrored = AMirrored;
        return Make("phone-" + std::to_string(ADegrees) + (AMirrored ? "m" : "") + ".mp4", spec);
    }

    // Mean luma of an eighth of the picture at each corner of the first
    // decoded picture of AFile.
    static std::vector<double> CornerLuma(const std::string& AFile, int AWidth, int AHeight)
    {
        std::vector<double> luma;
        const int w = AWidth / 8;
        const int h = AHeight / 8;
        for (TCorner corner : {kTopLeft, kTopRight, kBottomLeft, kBottomRight}) {
            testmedia::ProbeOptions options;
            options.region_frame = 0;
            options.region
                = testmedia::Region {corner == kTopRight || corner == kBottomRight ? AWidth - w : 0,
                    corner == kBottomLeft || corner == kBottomRight ? AHeight - h : 0, w, h};
            const testmedia::MediaInfo info = testmedia::Probe(AFile, options);
            if (!info.ok || !info.Video() || info.Video()->region_yuv.size() != 3)
                return {};
            luma.push_back(info.Video()->region_yuv[0]);
        }
        return luma;
    }

    // The white block is at AWhite, the grey one at AGrey, the others dark.
    static void ExpectCorners(
        const std::string& AFile, int AWidth, int AHeight, TCorner AWhite, TCorner AGrey)
    {
        const std::vector<double> luma = CornerLuma(AFile, AWidth, AHeight);
        ASSERT_EQ(luma.size(), 4u);
        for (TCorner corner : {kTopLeft, kTopRight, kBottomLeft, kBottomRight}) {
            SCOPED_TRACE(CornerName(corner));
            const double expected = corner == AWhite ? 235 : corner == AGrey ? 128 : 16;
            EXPECT_NEAR(luma[corner], expected, 20);
        }
    }

    // What the container says of AFile's video stream.
    static testmedia::StreamInfo VideoOf(const std::string& AFile)
    {
        const testmedia::MediaInfo info = testmedia::Probe(AFile, ContainerOnly());
        EXPECT_TRUE(info.ok && info.Video()) << info.error;
        return info.ok && info.Video() ? *info.Video() : testmedia::StreamInfo {};
    }

    // AFile's picture is AWidth x AHeight with the blocks where they should be.
    static void ExpectPicture(
        const std::string& AFile, int AWidth, int AHeight, TCorner AWhite, TCorner AGrey)
    {
        const testmedia::StreamInfo video = VideoOf(AFile);
        EXPECT_EQ(video.width, AWidth);
        EXPECT_EQ(video.height, AHeight);
        ExpectCorners(AFile, AWidth, AHeight, AWhite, AGrey);
    }

    static void ExpectNoRotation(const std::string& AFile)
    {
        const testmedia::StreamInfo video = VideoOf(AFile);
        EXPECT_EQ(video.rotation, 0);
        EXPECT_FALSE(video.mirrored);
    }
};

struct TTurnCase {
    int Degrees;
    bool Mirrored;
    TCorner White; // where the stored top-left block is seen
    TCorner Grey; // where the stored top-right block is seen
};

// A player turns the stored picture clockwise, then mirrors it.
const TTurnCase kTurns[] = {
    {90, false, kTopRight, kBottomRight},
    {180, false, kBottomRight, kBottomLeft},
    {270, false, kBottomLeft, kTopLeft},
    {90, true, kTopLeft, kBottomLeft},
};

TEST_F(Rotation, ReencodedPicturesAreTurnedUpright)
{
    const struct {
        const char* Format;
        TListChoice Choice;
        const char* Extension;
        int Width, Height; // of the output of a quarter turn; a half turn keeps 320x176
    } targets[] = {
        // The upright picture's own size.
        {"MP4 - MPEG4 Video (*.mp4)", {.VideoCodec = "MPEG4", .VideoSize = "Original Video Size"}, "mp4", 176,
            320},
        // A fixed size: the upright picture is scaled into it.
        {"3GP - Mobile Video Format (*.3gp)", {.VideoCodec = "MPEG4", .VideoSize = "176 x 144 (QCIF)"}, "3gp",
            176, 144},
    };
    for (const TTurnCase& t : kTurns) {
        const std::string input = MakeClip(t.Degrees, t.Mirrored);
        for (const auto& target : targets) {
            SCOPED_TRACE(testing::Message()
                << t.Degrees << (t.Mirrored ? " mirrored" : "") << " into " << target.Format);
            const std::string output
                = Dir.File("out-" + std::to_string(t.Degrees) + (t.Mirrored ? "m." : ".") + target.Extension);
            const TRunRecord run = Convert(input, output, ProfileOptions(target.Format, target.Choice));
            ASSERT_TRUE(run.Finished) << run.Message;
            const bool quarter = t.Degrees % 180 != 0;
            const bool fixed = target.Height == 144;
            const int width = quarter || fixed ? target.Width : 320;
            const int height = quarter || fixed ? target.Height : 176;
            ExpectPicture(output, width, height, t.White, t.Grey);
            ExpectNoRotation(output);
            // The display aspect is the upright picture's: 176:320 for a
            // quarter turn, also when scaled into 176x144.
            if (MediaInfoAvailable()) {
                const double aspect = std::stod(MediaInfoField(output, "Video;%DisplayAspectRatio%"));
                EXPECT_NEAR(aspect, quarter ? 176.0 / 320 : 320.0 / 176, 0.01);
                const std::string rotation = MediaInfoField(output, "Video;%Rotation%");
                EXPECT_TRUE(rotation.empty() || std::stod(rotation) == 0) << rotation;
            }
        }
    }
}

TEST_F(Rotation, CropValuesReferToTheUprightPicture)
{
    // Turned 90 degrees the picture is 176x320: its lower half holds the grey
    // block at the right.
    const std::string input = MakeClip(90);
    TOutputOptions o;
    o.VideoCodec = "mpeg4";
    o.VideoBitrate = 2000000;
    o.CropTop = 160;
    const std::string output = Dir.File("lower-half.mp4");
    const TRunRecord run = Convert(input, output, o);
    ASSERT_TRUE(run.Finished) << run.Message;
    ExpectPicture(output, 176, 160, kNowhere, kBottomRight);
}

TEST_F(Rotation, AutorotateZeroKeepsTheStoredPicture)
{
    const std::string input = MakeClip(90);
    TInputOptions in;
    in.ExtOptions = "autorotate=0";
    const std::string output = Dir.File("stored.mp4");
    const TRunRecord run = Convert(
        input, output, ProfileOptions("MP4 - MPEG4 Video (*.mp4)", {.VideoSize = "Original Video Size"}), in);
    ASSERT_TRUE(run.Finished) << run.Message;
    ExpectPicture(output, 320, 176, kTopLeft, kTopRight);
    ExpectNoRotation(output);
}

TEST_F(Rotation, StreamCopyKeepsThePictureAndItsRotation)
{
    const std::string input = MakeClip(90);
    const struct {
        const char* Extension;
        bool Holds; // the container can say how to turn the picture
    } cases[] = {{"mp4", true}, {"mov", true}, {"3gp", true}, {"avi", false}, {"mkv", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Extension);
        const std::string output = Dir.File(std::string("copy.") + c.Extension);
        const TRunRecord run = Convert(input, output, CopyBoth());
        ASSERT_TRUE(run.Finished) << run.Message;
        ExpectPicture(output, 320, 176, kTopLeft, kTopRight);
        EXPECT_EQ(VideoOf(output).rotation, c.Holds ? 90 : 0);
        EXPECT_EQ(run.Logged("cannot say how to turn the copied video (90 degrees)"), !c.Holds);
        if (c.Holds && MediaInfoAvailable()) {
            EXPECT_EQ(MediaInfoField(output, "Video;%Rotation%"), "90.000");
        }
    }
}

} // namespace
} // namespace trevalux::test
