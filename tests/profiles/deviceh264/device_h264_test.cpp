// H.264 for the iPod and the mobile formats: Baseline and a level they accept,
// carried to the engine in the output record's option text.
#include "profiles/device_h264.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "engine/trevalux_engine.h"
#include "profiles/choice_list.h"
#include "profiles/format_catalogue.h"
#include "profiles/output_translation.h"

#include "../profiles_test_support.h"

namespace trevalux {
namespace {

// The record for AFormat with the given choices; an empty text keeps the
// profile's default.
TOutputOptions TranslateWith(std::string_view AFormat, std::string_view ACodec, std::string_view ASize,
    std::string_view ARate, std::string_view ABitrate)
{
    TProfileLists lists = profiletest::ListsFor(AFormat);
    for (const auto& [list, text] :
        {std::pair {&lists.ComboVideoCodec, ACodec}, std::pair {&lists.ComboVideoSize, ASize},
            std::pair {&lists.ComboVideoFramerate, ARate}, std::pair {&lists.ComboVideoBitrate, ABitrate}}) {
        if (!text.empty())
            profiletest::Choose(*list, text);
    }
    return profiletest::Translate(lists);
}

TEST(DeviceH264Test, DevicesGetBaselineAndALevelOthersNothing)
{
    const struct {
        const char* Format;
        const char* Codec;
        const char* Size;
        const char* Rate;
        const char* Bitrate;
        const char* ExtOptions;
    } cases[] = {
        {"iPod (*.mp4)", "H264", "", "", "", "vprofile=66\nvlevel=30"},
        {"iPod (*.mp4)", "MPEG4", "", "", "", ""},
        // QCIF at 15 fps and 128 kbit/s fits level 1.1 (level 1.0 allows 64 kbit/s).
        {"3GP - Mobile Video Format (*.3gp)", "H264", "176 x 144 (QCIF)", "15 fps", "128 Kbps",
            "vprofile=66\nvlevel=11"},
        {"3G2 - Mobile Video Format (*.3g2)", "H264", "128 x 96 (SQCIF)", "15 fps", "48 Kbps",
            "vprofile=66\nvlevel=10"},
        // "Auto" is 25 fps: QCIF needs 2475 macroblocks a second.
        {"3GP - Mobile Video Format (*.3gp)", "H264", "176 x 144 (QCIF)", "Auto", "64 Kbps",
            "vprofile=66\nvlevel=11"},
        {"3GP - Mobile Video Format (*.3gp)", "H264", "352 x 288 (CIF)", "Auto", "512 Kbps",
            "vprofile=66\nvlevel=13"},
        {"3GP - Mobile Video Format (*.3gp)", "H263", "176 x 144 (QCIF)", "", "", ""},
        {"MP4 - MPEG4 Video (*.mp4)", "H264", "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Format) + " " + c.Codec + " " + c.Size + " " + c.Rate + " " + c.Bitrate);
        const TOutputOptions options = TranslateWith(c.Format, c.Codec, c.Size, c.Rate, c.Bitrate);
        EXPECT_EQ(options.ExtOptions, c.ExtOptions);
    }
}

TEST(DeviceH264Test, LevelFollowsFrameSizeRateAndBitRate)
{
    const struct {
        int Width, Height;
        double Rate;
        int64_t BitRate;
        int Level;
    } cases[] = {
        {176, 144, 15, 64000, 10},
        {176, 144, 15.01, 64000, 11},
        {176, 144, 15, 64001, 11},
        {208, 176, 15, 96000, 11},
        {320, 240, 15, 256000, 12},
        {320, 240, 25, 512000, 13},
        {352, 288, 30, 2000000, 20},
        {352, 288, 30, 2000001, 21},
        {640, 480, 25, 1500000, 30},
        {1280, 720, 25, 1000000, 30}, // beyond 3.0: the highest level of the list
        {0, 0, 25, 128000, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height << " @" << c.Rate << " " << c.BitRate);
        EXPECT_EQ(H264LevelFor(c.Width, c.Height, c.Rate, c.BitRate), c.Level);
    }
}

} // namespace
} // namespace trevalux
