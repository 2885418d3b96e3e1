// The two sample plug-ins of plugins/, loaded by bare name from the plug-in
// folder beside the program, as a user would name them in "vhook".
#include <gtest/gtest.h>

#include <fstream>

#include "hooks_fixture.h"

namespace trevalux::test {
namespace {

// The time code box with -x 8 -y 8 -s 2: 138 x 22 pixels at (8, 8); its top
// four rows are padding (black), the digits start 4 pixels in, 12 apart.
const testmedia::Region kBoxPadding {8, 8, 138, 4};
// Digit index 7 of the time code: x = 8 + 4 + 7 × 12 = 96, and y = 12, below the four padding
// rows.
const testmedia::Region kSecondsDigit {8 + 4 + 7 * 12, 12, 10, 14}; // "00:00:0S.cc"
// Digit index 10: x = 8 + 4 + 120 = 132.
const testmedia::Region kHundredthsDigit {8 + 4 + 10 * 12, 12, 10, 14}; // "00:00:00.cH"
// The box covers rows 8 to 29, so row 40 is already clear of it.
const testmedia::Region kUnderTheBox {0, 40, 0, 0};

class SamplesTest : public THooksFixture {
protected:
    TRunRecord ConvertWith(const std::string& AInput, const std::string& AOutput, const std::string& AVHook,
        const std::string& AHookRanges = "")
    {
        TOutputOptions o = FineMpeg4();
        o.ExtOptions += "\nvhook=" + AVHook;
        o.HookRanges = AHookRanges;
        return Convert(AInput, AOutput, o);
    }

    // A binary PPM of AWidth x AHeight pixels of one colour.
    std::string SolidPpm(
        const std::string& AName, int AWidth, int AHeight, uint8_t AR, uint8_t AG, uint8_t AB)
    {
        // The header holds a comment line and a maximum of 255, so each channel takes one byte;
        // uint8_t goes through operator<< as a character, which writes the raw byte rather than
        // its decimal text.
        const std::string path = Dir.File(AName);
        std::ofstream out(path, std::ios::binary);
        out << "P6\n# a comment\n" << AWidth << " " << AHeight << "\n255\n";
        for (int i = 0; i < AWidth * AHeight; ++i)
            out << AR << AG << AB;
        return path;
    }
};

TEST_F(SamplesTest, TheTimeCodeRunsWithThePicturesOfEveryDrawnFormat)
{
    struct Case {
        const char* PixelFormat;
        const char* Codec;
        const char* File;
    };
    // Planar 4:2:0 and 4:2:2 plus packed RGB and BGR, each kept by its codec so that the decoder
    // delivers pictures in that format.
    const Case cases[] = {
        {"yuv420p", "mpeg4", "planar.avi"},
        {"yuv422p", "ffv1", "planar422.nut"},
        {"rgb24", "rawvideo", "rgb.nut"},
        {"bgr24", "rawvideo", "bgr.nut"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.PixelFormat);
        // 1.2 s gives 30 pictures, so picture 25 at 1.00 s exists.
        const std::string input = GreyClip(c.File, 1.2, c.PixelFormat, c.Codec);
        const std::string output = Dir.File("timecode.avi");
        TRunRecord run = ConvertWith(input, output, "timecode.so -x 8 -y 8 -s 2");
        ASSERT_TRUE(run.Finished) << run.Message;
        // Black is luma 16 in video range.
        EXPECT_NEAR(LumaAt(output, kBoxPadding, 0), 16, 10) << "the box is black";
        EXPECT_NEAR(LumaAt(output, kUnderTheBox, 0), kGrey, 3) << "nothing outside the box";
        // "00:00:00.00", then "00:00:00.04": the last digit changes from 0 to
        // 4; at picture 25 the seconds digit turns from 0 to 1.
        const double zero = LumaAt(output, kHundredthsDigit, 0);
        EXPECT_GT(zero, 60) << "white digits on black";
        EXPECT_GT(std::abs(LumaAt(output, kHundredthsDigit, 1) - zero), 10);
        // Picture 25 shows "00:00:01.00", so its hundredths digit is 0 again and matches picture
        // 0.
        EXPECT_NEAR(LumaAt(output, kHundredthsDigit, 25), zero, 4);
        EXPECT_GT(std::abs(LumaAt(output, kSecondsDigit, 25) - LumaAt(output, kSecondsDigit, 0)), 10);
    }
}

TEST_F(SamplesTest, TheTimeCodeAppearsOnlyInsideTheHookRanges)
{
    // At 40 ms per picture, "400-800" covers pictures 10 to 20 inclusive out of the 30.
    const std::string input = GreyClip("grey.avi", 1.2);
    const std::string output = Dir.File("ranged.avi");
    TRunRecord run = ConvertWith(input, output, "timecode.so", "400-800");
    ASSERT_TRUE(run.Finished) << run.Message;
    const std::vector<double> box = LumaOfEveryPicture(output, kBoxPadding);
    ASSERT_EQ(box.size(), 30u);
    for (int n = 0; n < 30; ++n)
        EXPECT_NEAR(box[n], n >= 10 && n <= 20 ? 16 : kGrey, 10) << "picture " << n;
}

TEST_F(SamplesTest, TheOverlaySitsInItsCornerWithItsOpacity)
{
    const std::string input = GreyClip("grey.avi", 0.2);
    const std::string red = SolidPpm("red.ppm", 16, 8, 255, 0, 0);
    // Red is luma 82; half of it over grey 128 gives 105.
    struct Case {
        std::string Arguments;
        testmedia::Region Where;
        double Luma;
    };
    // With no -c the rectangle checked is the bottom-right corner, 8 pixels in: x = 160 − 8 − 16 =
    // 136 and y = 120 − 8 − 8 = 104; "-m 0" removes that margin, and "-o 0" leaves the grey
    // showing.
    const Case cases[] = {
        {"-i " + red, {kWidth - 8 - 16, kHeight - 8 - 8, 16, 8}, 82},
        {"-i " + red + " -c tl -o 50", {8, 8, 16, 8}, 105},
        {"-i " + red + " -c tr -m 0", {kWidth - 16, 0, 16, 8}, 82},
        {"-i " + red + " -c bl -o 0", {8, kHeight - 16, 16, 8}, kGrey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Arguments);
        const std::string output = Dir.File("overlay.avi");
        TRunRecord run = ConvertWith(input, output, "overlay.so " + c.Arguments);
        ASSERT_TRUE(run.Finished) << run.Message;
        // Picture 4 is the last of the five.
        EXPECT_NEAR(LumaAt(output, c.Where, 4), c.Luma, 4);
        // A 40 × 40 square at the centre, away from every corner, has to stay grey.
        EXPECT_NEAR(LumaAt(output, {kWidth / 2 - 20, kHeight / 2 - 20, 40, 40}, 4), kGrey, 3);
    }
}

TEST_F(SamplesTest, BadArgumentsAreNamedAndFailTheOption)
{
    const std::string input = GreyClip("grey.avi", 0.2);
    const std::string not_ppm = Dir.File("not.ppm");
    // P3 is the text form of PPM, so the overlay's check for a binary image rejects it.
    std::ofstream(not_ppm) << "P3\n1 1\n255\n0 0 0\n";
    struct Case {
        std::string VHook;
        std::string Logged;
    };
    const Case cases[] = {
        {"timecode.so -s 0", "timecode: bad argument \"-s\""},
        {"timecode.so -z 1", "timecode: bad argument \"-z\""},
        {"overlay.so", "overlay: no image given (-i IMAGE.ppm)"},
        {"overlay.so -i " + not_ppm, "overlay: " + not_ppm + " is not a binary PPM image"},
        {"overlay.so -i " + Dir.File("none.ppm"), "overlay: cannot open " + Dir.File("none.ppm")},
        {"overlay.so -i " + not_ppm + " -o 101", "overlay: bad argument \"-o\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.VHook);
        ExpectVHookFails(input, c.VHook, c.Logged);
        // The text before the first space is the library name as given, e.g. "timecode.so", which
        // the engine's "Failed to Configure" line repeats.
        EXPECT_TRUE(AnyLineHas("Failed to Configure " + c.VHook.substr(0, c.VHook.find(' '))));
    }
}

TEST_F(SamplesTest, OtherPixelFormatsAreLeftAloneWithOneLogLine)
{
    // yuyv422 is packed YUV and not one of the formats the time code draws on.
    const std::string input = GreyClip("packed.nut", 0.4, "yuyv422", "rawvideo");
    const std::string output = Dir.File("untouched.avi");
    TRunRecord run = ConvertWith(input, output, "timecode.so");
    ASSERT_TRUE(run.Finished) << run.Message;
    // One line for all ten pictures of the 0.4 s clip, not one per picture.
    EXPECT_EQ(LinesWith("timecode: pixel format 1 is not drawn on; pictures stay as they are"), 1);
    // Where the box would be, picture 5 is still grey.
    EXPECT_NEAR(LumaAt(output, kBoxPadding, 5), kGrey, 3);
}

} // namespace
} // namespace trevalux::test
