// The option table on a reset task: every refusal with its exact text, and
// the state the accepted options leave.
#include <gtest/gtest.h>

#include <functional>

#include "engine/common/ffmpeg_exception.h"
#include "engine/options/option_text.h"
#include "option_test_support.h"

namespace trevalux::test {
namespace {

using TOptions = std::vector<std::pair<std::string, std::string>>;

// Builds the comma list "1,2,...,N" that the matrix cases feed to intra_matrix and inter_matrix.
// For example, Coefficients(3) gives "1,2,3". A count below 1 gives an empty string.
std::string Coefficients(int ACount)
{
    std::string text;
    for (int i = 1; i <= ACount; ++i)
        text += (i > 1 ? "," : "") + std::to_string(i);
    return text;
}

// One refusal case. What labels the trace, and Options are applied in order with only the last one
// expected to fail. Message is the exact text that Apply must return for that failure.
struct TErrorCase {
    const char* What;
    TOptions Options; // the last one fails
    std::string Message;
};

// Each case starts from a fresh Reset, so no earlier case can leave a frame size or map behind.
// The crop cases depend on that: with no "s" the frame is 0 high, so even a crop of 0 is out of
// range. A crop equal to the frame's height or width is also refused, so a crop must stay strictly
// below the size. Pad sizes are only checked for being even and need no frame size.
TEST_F(OptionStateTest, RefusedValuesRaiseTheirExactTexts)
{
    // Adjacent string literals join into one message; the "\n" keeps the two sentences on separate
    // lines, as the refusal text has them.
    const std::string vertical = "Vertical crop dimensions are outside the range of the original image.\n"
                                 "Remember to crop first and scale second.";
    const std::string horizontal = "Horizontal crop dimensions are outside the range of the original image.\n"
                                   "Remember to crop first and scale second.";
    // The matrix case gives 63 coefficients where 64 are needed, and the refusal names coefficient
    // 62. The itsscale case asks for stream 25, which is above the limit of 20 named in the text.
    const TErrorCase cases[] = {
        {"crop before size", {{"croptop", "10"}}, vertical},
        {"crop of 0 before size", {{"cropbottom", "0"}}, vertical},
        {"crop as high as the frame", {{"s", "320x240"}, {"croptop", "240"}}, vertical},
        {"crop as wide as the frame", {{"s", "320x240"}, {"cropleft", "320"}}, horizontal},
        {"odd top crop", {{"s", "320x240"}, {"croptop", "3"}}, "Top crop size must be a multiple of 2"},
        {"odd right crop", {{"s", "320x240"}, {"cropright", "5"}}, "Right crop size must be a multiple of 2"},
        {"odd bottom pad", {{"padbottom", "3"}}, "Bottom pad size must be a multiple of 2"},
        {"odd left pad", {{"padleft", "1"}}, "Left pad size must be a multiple of 2"},
        {"aspect 4:0", {{"aspect", "4:0"}}, "Incorrect aspect ratio specification."},
        {"aspect 0", {{"aspect", "0"}}, "Incorrect aspect ratio specification."},
        {"aspect not a number", {{"aspect", "wide"}}, "Incorrect aspect ratio specification."},
        {"itsscale stream 25", {{"itsscale", "25:2"}}, "stream index over MAX_STREAMS(20)"},
        {"matrix of 63", {{"intra_matrix", Coefficients(63)}},
            "Syntax error in matrix \"" + Coefficients(63) + "\" at coeff 62"},
        {"three-letter video tag", {{"vtag", "XVD"}}, "video tag parameter must be 4 chars"},
        {"five-letter audio tag", {{"atag", "mp4aa"}}, "audio tag parameter must be 4 chars"},
        {"threads", {{"threads", "2"}}, "TODO: option - threads"},
        {"absf", {{"absf", "aac_adtstoasc"}}, "TODO: option - absf"},
        {"vbsf", {{"vbsf", "x"}}, "TODO: option - vbsf"},
        {"sbsf", {{"sbsf", ""}}, "TODO: option - sbsf"},
        {"duration", {{"t", "abc"}}, "Invalid duration specification for t: abc"},
        {"start", {{"ss", ""}}, "Invalid duration specification for ss: "},
        {"offset", {{"itsoffset", "1:xx"}}, "Invalid duration specification for itsoffset: 1:xx"},
        {"date", {{"timestamp", "yesterday"}}, "Invalid date specification for timestamp: yesterday"},
        {"frame rate 0", {{"r", "0"}}, "Incorrect frame rate"},
        {"frame rate text", {{"r", "fast"}}, "Incorrect frame rate"},
        {"frame size text", {{"s", "Auto"}}, "Incorrect frame size"},
        {"odd frame size", {{"s", "321x240"}}, "Frame size must be a multiple of 2"},
        {"qscale 0", {{"qscale", "0"}}, "qscale must be > 0.0 and <= 255"},
        {"qscale 256", {{"qscale", "256"}}, "qscale must be > 0.0 and <= 255"},
        {"pass 3", {{"pass", "3"}}, "pass number can be only 1 or 2"},
        {"format", {{"f", "nosuchformat"}}, "Unknown input or output format: nosuchformat"},
        {"stream without output", {{"newvideo", ""}}, "At least one output file must be specified"},
        {"audio stream without output", {{"newaudio", ""}}, "At least one output file must be specified"},
        {"unknown target", {{"r", "25"}, {"target", "cd"}}, "Unknown target type"},
        {"target without frame rate", {{"target", "dvd"}}, "frame_rate is invalid."},
        {"integer", {{"vframes", "ten"}}, "'ten' is not a valid integer value"},
        {"hex integer", {{"vol", "$1G"}}, "'$1G' is not a valid integer value"},
        {"float", {{"muxdelay", "0,7"}}, "'0,7' is not a valid floating point value"},
    };
    for (const TErrorCase& c : cases) {
        SCOPED_TRACE(c.What);
        // Reset clears whatever the previous case set before this case's options are applied.
        State.Reset();
        // Apply returns the refusal text, so a wrong message and an unexpected success (an empty
        // string) both fail here.
        EXPECT_EQ(Apply(c.Options), c.Message);
    }
}

// The refusals that Apply reports as text reach direct callers of ApplyOption as FFMpegException.
// This holds both for an option with no implementation and for a bad integer.
TEST_F(OptionStateTest, ErrorsAreFFMpegExceptions)
{
    EXPECT_THROW(State.ApplyOption("threads", "2"), FFMpegException);
    EXPECT_THROW(State.ApplyOption("vframes", "x"), FFMpegException);
}

// One accepted case. All Options must pass, and then Check inspects the resulting state.
struct TStateCase {
    const char* What;
    TOptions Options;
    std::function<void(const TTestOptionState&)> Check;
};

// Each case resets the state and clears the log lines, so Logged in a check sees only what this
// case wrote.
TEST_F(OptionStateTest, AcceptedOptionsSetTheState)
{
    const TStateCase cases[] = {
        {"copy stays after a name", {{"vcodec", "copy"}, {"vcodec", "mpeg4"}},
            [](const TTestOptionState& s) {
                EXPECT_EQ(s.VideoCodecName, "mpeg4");
                // "copy" sets the copy switch, and a later codec name sets the name without
                // clearing the switch.
                EXPECT_EQ(s.VideoStreamCopy, 1);
            }},
        {"copy leaves no name", {{"acodec", "mp2"}, {"acodec", "copy"}, {"scodec", ""}},
            [](const TTestOptionState& s) {
                // Here "copy" comes last, so it leaves the audio name empty. An empty scodec does
                // not count as copy.
                EXPECT_EQ(s.AudioCodecName, "");
                EXPECT_EQ(s.AudioStreamCopy, 1);
                EXPECT_EQ(s.SubtitleStreamCopy, 0);
            }},
        {"crop after size", {{"s", "320x240"}, {"croptop", "10"}, {"cropleft", "20"}},
            [](const TTestOptionState& s) {
                // Crops shrink the frame: 240 - 10 = 230 and 320 - 20 = 300.
                EXPECT_EQ(s.FrameHeight, 230);
                EXPECT_EQ(s.CropTop, 10);
                EXPECT_EQ(s.FrameWidth, 300);
                EXPECT_EQ(s.CropLeft, 20);
            }},
        {"negative crop and pad change nothing", {{"croptop", "-2"}, {"padtop", "-4"}},
            [](const TTestOptionState& s) {
                // Negative values are accepted without error and leave crop and pad at 0, even
                // with no frame size set, where a crop of 0 would be refused.
                EXPECT_EQ(s.CropTop, 0);
                EXPECT_EQ(s.PadTop, 0);
            }},
        {"size abbreviation", {{"s", "qcif"}},
            [](const TTestOptionState& s) {
                // The size abbreviation qcif stands for 176x144.
                EXPECT_EQ(s.FrameWidth, 176);
                EXPECT_EQ(s.FrameHeight, 144);
            }},
        {"aspect 16:9", {{"aspect", "16:9"}},
            [](const TTestOptionState& s) { EXPECT_FLOAT_EQ(s.FrameAspectRatio, 1.7777778f); }},
        {"aspect as number", {{"aspect", "1.5"}},
            [](const TTestOptionState& s) { EXPECT_FLOAT_EQ(s.FrameAspectRatio, 1.5f); }},
        {"pad colour red", {{"padcolor", "255"}},
            [](const TTestOptionState& s) {
                // The low byte of padcolor is red, as this case and the blue one at $FF0000 show.
                // The colour becomes a luma value and two chroma values: red 255 gives luma 76,
                // about 0.299 × 255.
                EXPECT_EQ(s.PadColor, (std::array<int, 3> {76, 85, 255}));
            }},
        {"pad colour black", {{"padcolor", "0"}},
            [](const TTestOptionState& s) {
                // Black has luma 0, and both chroma values sit at the midpoint 128.
                EXPECT_EQ(s.PadColor, (std::array<int, 3> {0, 128, 128}));
            }},
        {"pad colour white, high bits ignored", {{"padcolor", "$7FFFFFFF"}},
            [](const TTestOptionState& s) {
                // "$" marks hex. The top byte 7F is ignored, so the value acts as FFFFFF, which is
                // white: full luma and neutral chroma.
                EXPECT_EQ(s.PadColor, (std::array<int, 3> {255, 128, 128}));
            }},
        {"pad colour blue", {{"padcolor", "$FF0000"}},
            [](const TTestOptionState& s) {
                // Blue 255 in the third byte gives luma 29, about 0.114 × 255.
                EXPECT_EQ(s.PadColor, (std::array<int, 3> {29, 255, 107}));
            }},
        {"itsscale 1:2.5", {{"itsscale", "1:2.5"}},
            [](const TTestOptionState& s) {
                // "1:2.5" puts 2.5 in row 0 at column 1, the stream index; the other entries stay
                // 0.
                EXPECT_DOUBLE_EQ(s.TsScale[0][1], 2.5);
                EXPECT_DOUBLE_EQ(s.TsScale[0][0], 0.0);
            }},
        {"matrix of 64", {{"intra_matrix", Coefficients(64)}, {"inter_matrix", "$10," + Coefficients(63)}},
            [](const TTestOptionState& s) {
                // All 64 coefficients of intra_matrix are kept in order, so the first is 1 and the
                // last is 64.
                ASSERT_TRUE(s.IntraMatrix);
                EXPECT_EQ((*s.IntraMatrix)[0], 1);
                EXPECT_EQ((*s.IntraMatrix)[63], 64);
                ASSERT_TRUE(s.InterMatrix);
                // In inter_matrix, "$10" is hex 16, and decimal values follow in the same list;
                // the 63 values after it end at 63.
                EXPECT_EQ((*s.InterMatrix)[0], 16);
                EXPECT_EQ((*s.InterMatrix)[63], 63);
            }},
        {"video tag", {{"vtag", "XVID"}},
            [](const TTestOptionState& s) {
                // The four tag characters are packed with the first one in the lowest byte.
                EXPECT_EQ(s.VideoCodecTag,
                    uint32_t('X') | uint32_t('V') << 8 | uint32_t('I') << 16 | uint32_t('D') << 24);
            }},
        {"duration below a millisecond", {{"t", "0.0005"}},
            [](const TTestOptionState& s) {
                // 0.0005 s is below one millisecond, so the state stays as if no duration were
                // given: RecordingTimeMs keeps -1, its value after Reset.
                EXPECT_EQ(s.RecordingTime, std::numeric_limits<int64_t>::max());
                EXPECT_EQ(s.RecordingTimeMs, -1);
            }},
        {"duration 10 s", {{"t", "10"}},
            [](const TTestOptionState& s) {
                // 10 s is held as 10,000,000 microseconds and also as 10,000 milliseconds.
                EXPECT_EQ(s.RecordingTime, 10000000);
                EXPECT_EQ(s.RecordingTimeMs, 10000);
            }},
        {"start and offset", {{"ss", "00:01:30.5"}, {"itsoffset", "-5"}},
            [](const TTestOptionState& s) {
                // 00:01:30.5 is 90.5 s, which gives 90,500,000 µs. "-5" gives a negative offset of
                // -5,000,000 µs.
                EXPECT_EQ(s.StartTime, 90500000);
                EXPECT_EQ(s.InputTsOffset, -5000000);
            }},
        {"date in UTC", {{"timestamp", "20081201T100000Z"}},
            [](const TTestOptionState& s) { EXPECT_EQ(s.RecordingTimestamp, 1228125600); }},
        {"sample rate and channels 0 keep their values", {{"ar", "0"}, {"ac", "0"}},
            [](const TTestOptionState& s) {
                // A rate or channel count of 0 is accepted but keeps the defaults of 44100 and 2.
                EXPECT_EQ(s.AudioSampleRate, 44100);
                EXPECT_EQ(s.AudioChannels, 2);
            }},
        {"sample rate and channels", {{"ar", "22050"}, {"ac", "1"}},
            [](const TTestOptionState& s) {
                EXPECT_EQ(s.AudioSampleRate, 22050);
                EXPECT_EQ(s.AudioChannels, 1);
            }},
        {"stream maps", {{"map", "0:1"}, {"map", "0x1.010:2.3"}, {"map", "2"}},
            [](const TTestOptionState& s) {
                ASSERT_EQ(s.StreamMaps.size(), 3u);
                // "0:1" names file 0, stream 1. With no sync part, the sync file and stream copy
                // those two values.
                const TStreamMap& a = s.StreamMaps[0];
                EXPECT_EQ(std::make_tuple(a.FileIndex, a.StreamIndex, a.SyncFileIndex, a.SyncStreamIndex),
                    std::make_tuple(0, 1, 0, 1));
                // Numbers take C base prefixes: "0x1" is 1 and "010" is octal 8. A "." separates
                // file from stream here just as ":" does, and "2.3" gives the sync pair.
                const TStreamMap& b = s.StreamMaps[1];
                EXPECT_EQ(std::make_tuple(b.FileIndex, b.StreamIndex, b.SyncFileIndex, b.SyncStreamIndex),
                    std::make_tuple(1, 8, 2, 3));
                // A bare "2" means file 2, stream 0, and the sync values copy them.
                const TStreamMap& c = s.StreamMaps[2];
                EXPECT_EQ(std::make_tuple(c.FileIndex, c.StreamIndex, c.SyncFileIndex, c.SyncStreamIndex),
                    std::make_tuple(2, 0, 2, 0));
            }},
        {"meta data map", {{"map_meta_data", "1:0"}},
            [](const TTestOptionState& s) {
                ASSERT_EQ(s.MetaDataMaps.size(), 1u);
                // The first number of map_meta_data is the output file and the second the input
                // file.
                EXPECT_EQ(s.MetaDataMaps[0].OutFile, 1);
                EXPECT_EQ(s.MetaDataMaps[0].InFile, 0);
            }},
        {"pixel formats", {{"pix_fmt", "yuv422p"}},
            [](const TTestOptionState& s) { EXPECT_EQ(s.PixelFormat, AV_PIX_FMT_YUV422P); }},
        {"unknown pixel format", {{"pix_fmt", "yuv422p"}, {"pix_fmt", "nosuch"}},
            [](const TTestOptionState& s) { EXPECT_EQ(s.PixelFormat, AV_PIX_FMT_NONE); }},
        {"format for both sides", {{"f", "mpegts"}},
            [](const TTestOptionState& s) {
                ASSERT_TRUE(s.InputFormat);
                ASSERT_TRUE(s.OutputFormat);
                // mpegts is known for both input and output, so both formats are set.
                EXPECT_STREQ(s.OutputFormat->name, "mpegts");
            }},
        {"format known on one side only", {{"f", "mp4"}},
            [](const TTestOptionState& s) {
                EXPECT_TRUE(s.InputFormat);
                ASSERT_TRUE(s.OutputFormat);
                EXPECT_STREQ(s.OutputFormat->name, "mp4");
            }},
        {"pgmyuv becomes image2", {{"f", "pgmyuv"}},
            [](const TTestOptionState& s) {
                // The pgmyuv name is replaced by image2. The compat switch is set and a
                // deprecation line is logged.
                ASSERT_TRUE(s.OutputFormat);
                EXPECT_STREQ(s.OutputFormat->name, "image2");
                EXPECT_EQ(s.ImageFormatCompat, 1);
                EXPECT_TRUE(s.Logged("pgmyuv format is deprecated, use image2"));
            }},
        {"flags and simple values",
            {{"dump", ""}, {"hex", "0"}, {"re", ""}, {"copyts", "0"}, {"intra", ""}, {"vn", ""}, {"an", ""},
                {"sn", ""}, {"shortest", ""}, {"fs", "0x100000000"}, {"vol", "512"}, {"vsync", "1"},
                {"async", "2"}, {"top", "0"}, {"dframes", "3"}, {"aframes", "4"}, {"vframes", "5"},
                {"aq", "0.5"}, {"muxpreload", "0.25"}, {"muxdelay", "1.5"}, {"adrift_threshold", "0.2"},
                {"dts_delta_threshold", "3"}, {"programid", "7"}, {"alang", "eng"}, {"slang", "fre"},
                {"passlogfile", "pfx"}, {"tvstd", "pal"}, {"rc_override", "0,100,2"},
                {"vstats_file", "stats.log"}, {"title", "T"}, {"author", "A"}, {"genre", "G"}},
            [](const TTestOptionState& s) {
                // Switch options take no value: "hex 0" and "copyts 0" still turn the switch on.
                // "top 0" is an ordinary value and sets 0.
                EXPECT_EQ(s.PacketDump, 1);
                EXPECT_EQ(s.HexDump, 1);
                EXPECT_EQ(s.RateEmulation, 1);
                EXPECT_TRUE(s.CopyTimestamps);
                EXPECT_EQ(s.IntraOnly, 1);
                EXPECT_EQ(s.VideoDisable + s.AudioDisable + s.SubtitleDisable, 3);
                EXPECT_EQ(s.Shortest, 1);
                // 0x100000000 exceeds 32 bits and must survive as a 64-bit limit.
                EXPECT_EQ(s.FileSizeLimit, 0x100000000);
                EXPECT_EQ(s.AudioVolume, 512);
                EXPECT_EQ(s.VideoSyncMethod, 1);
                EXPECT_EQ(s.AudioSyncMethod, 2);
                EXPECT_EQ(s.TopFieldFirst, 0);
                // MaxFrames is indexed by media type: video gets 5 from vframes, audio gets 4 from
                // aframes, and data gets 3 from dframes. The fourth slot keeps its unlimited
                // default.
                EXPECT_EQ(s.MaxFrames, (std::array<int, 4> {5, 4, 3, std::numeric_limits<int>::max()}));
                EXPECT_FLOAT_EQ(s.AudioQScale, 0.5f);
                EXPECT_FLOAT_EQ(s.MuxPreload, 0.25f);
                EXPECT_FLOAT_EQ(s.MuxMaxDelay, 1.5f);
                EXPECT_FLOAT_EQ(s.AudioDriftThreshold, 0.2f);
                EXPECT_FLOAT_EQ(s.DtsDeltaThreshold, 3.0f);
                EXPECT_EQ(s.ProgramId, 7);
                EXPECT_EQ(s.AudioLanguage, "eng");
                EXPECT_EQ(s.SubtitleLanguage, "fre");
                EXPECT_EQ(s.PassLogFilePrefix, "pfx");
                EXPECT_EQ(s.VideoStandard, "pal");
                EXPECT_EQ(s.RcOverride, "0,100,2");
                EXPECT_EQ(s.VStatsFileName, "stats.log");
                EXPECT_EQ(s.Title + s.Author + s.Genre, "TAG");
            }},
        {"vstats names a file by the clock", {{"vstats", ""}},
            [](const TTestOptionState& s) {
                ASSERT_TRUE(s.VStatsFileName);
                const std::string& name = *s.VStatsFileName;
                // Only the last path part is checked, because its time digits change from run to
                // run. "/vstats_" plus six digits plus ".log" is 18 characters.
                const std::size_t pos = name.rfind("/vstats_");
                ASSERT_NE(pos, std::string::npos) << name;
                EXPECT_EQ(name.size() - pos, std::string("/vstats_hhnnss.log").size()) << name;
                EXPECT_TRUE(name.ends_with(".log"));
            }},
    };
    // Reset runs before each case, and the log is cleared so Check sees only this case's lines.
    for (const TStateCase& c : cases) {
        SCOPED_TRACE(c.What);
        State.Reset();
        State.LogLines.clear();
        ASSERT_EQ(Apply(c.Options), "");
        c.Check(State);
    }
}

TEST_F(OptionStateTest, DoNothingNamesAreLoggedAndChangeNothing)
{
    // Each of these names writes one level-1 line naming itself and otherwise ignores its value.
    // Even "i" with a file name adds no input file.
    for (const char* name : {"L", "h", "version", "formats", "i", "y", "benchmark", "apre", "vpre", "spre"}) {
        SCOPED_TRACE(name);
        State.LogLines.clear();
        EXPECT_EQ(Apply({{name, "x.avi"}}), "");
        ASSERT_EQ(State.LogLines.size(), 1u);
        EXPECT_EQ(State.LogLines[0], std::make_pair(1, "Do nothing: option - " + std::string(name)));
    }
    EXPECT_TRUE(State.InputFiles.empty());
}

TEST_F(OptionStateTest, UnknownNamesAreIgnoredWhateverTheirValue)
{
    // Unknown names are ignored whatever their value, and so is an empty name. Names are matched
    // case-sensitively, so "Vcodec" sets nothing, and nothing is logged.
    EXPECT_EQ(Apply({{"nosuchoption", "1"}, {"nosuchoption", ""}, {"", "1"}, {"Vcodec", "mpeg4"}}), "");
    EXPECT_EQ(State.VideoCodecName, "");
    EXPECT_TRUE(State.LogLines.empty());
}

TEST_F(OptionStateTest, LowBitRatesAreWarnedAbout)
{
    // The warning appears when a bit rate below 1000 is given, as the 999 and 1000 cases show for
    // "vb". A value that is not a number gives neither the warning nor an error.
    const std::string warning
        = "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s";
    const struct {
        const char* Name;
        const char* Value;
        bool Warned;
    } cases[] = {
        {"b", "800", true},
        {"b", "800000", false},
        {"vb", "999", true},
        {"vb", "1000", false},
        {"ab", "64", true},
        {"ab", "64000", false},
        {"b", "not a rate", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + "=" + c.Value);
        State.Reset();
        State.LogLines.clear();
        EXPECT_EQ(Apply({{c.Name, c.Value}}), "");
        EXPECT_EQ(State.Logged(warning), c.Warned);
    }
}

// "list" logs a header line starting with "name" and then one line per pixel format, 41 lines in
// all, each at level 1 and already trimmed. The stored pixel format is left unchanged.
TEST_F(OptionStateTest, PixelFormatListLogsFortyOneLines)
{
    const AVPixelFormat before = AV_PIX_FMT_YUV422P;
    State.PixelFormat = before;
    EXPECT_EQ(Apply({{"pix_fmt", "list"}}), "");
    ASSERT_EQ(State.LogLines.size(), 41u);
    EXPECT_EQ(State.LogLines[0].second.rfind("name", 0), 0u) << State.LogLines[0].second;
    EXPECT_EQ(State.LogLines[1].second.rfind("yuv420p", 0), 0u) << State.LogLines[1].second;
    for (const auto& line : State.LogLines) {
        EXPECT_EQ(line.first, 1);
        EXPECT_EQ(line.second, TrimText(line.second));
    }
    EXPECT_EQ(State.PixelFormat, before);
}

TEST_F(OptionStateTest, FrameHookOptionSplitsItsTextIntoWords)
{
    // Runs of blanks count as one separator, so the double space adds no empty word.
    EXPECT_EQ(Apply({{"vhook", "/opt/hooks/drawtext.so -f  font.ttf -t hello"}}), "");
    // This value is split at '|' instead, so the spaces stay inside words and the empty pieces
    // between bars are dropped.
    EXPECT_EQ(Apply({{"vhook", "|/opt/my hooks/logo.so||-i|a b.png|"}}), "");
    ASSERT_EQ(State.HookWords.size(), 2u);
    EXPECT_EQ(State.HookWords[0],
        (std::vector<std::string> {"/opt/hooks/drawtext.so", "-f", "font.ttf", "-t", "hello"}));
    EXPECT_EQ(State.HookWords[1], (std::vector<std::string> {"/opt/my hooks/logo.so", "-i", "a b.png"}));
    EXPECT_TRUE(State.UsingVHook);

    // "hook.so" plus 70 words makes 71, and only the first 63 are kept.
    std::string many = "hook.so";
    for (int i = 0; i < 70; ++i)
        many += " w" + std::to_string(i);
    EXPECT_EQ(Apply({{"vhook", many}}), "");
    EXPECT_EQ(State.HookWords.back().size(), 63u);

    State.Reset();
    // A FrameHookResult of -2 makes adding the hook fail. The message quotes the whole value, and
    // UsingVHook stays off after the Reset.
    State.FrameHookResult = -2;
    EXPECT_EQ(Apply({{"vhook", "missing.so x"}}), "Failed to add video hook function: missing.so x");
    EXPECT_FALSE(State.UsingVHook);
}

TEST_F(OptionStateTest, TablesRefuseTheTwentyFirstEntry)
{
    // Each of the kMaxFiles rounds adds one stream map and one meta data map, so both tables end
    // up full.
    for (int i = 0; i < kMaxFiles; ++i)
        ASSERT_EQ(Apply({{"map", "0:" + std::to_string(i)}, {"map_meta_data", "0:0"}}), "");
    // The 21st entry is refused with a message and is not stored, so the stream maps stay at 20.
    EXPECT_EQ(Apply({{"map", "0:0"}}), "Too many stream maps (at most 20)");
    EXPECT_EQ(Apply({{"map_meta_data", "0:0"}}), "Too many meta data maps (at most 20)");
    EXPECT_EQ(State.StreamMaps.size(), 20u);
    // A negative itsscale stream index is refused with its own message.
    EXPECT_EQ(Apply({{"itsscale", "-1:2"}}), "Invalid stream index -1");
}

TEST_F(OptionStateTest, ResetRestoresEveryValueAndRecreatesTheContexts)
{
    // This sets plain fields, a copy switch, a generic option held by a context and one pending
    // option, so the checks below cover each kind.
    ASSERT_EQ(Apply({{"s", "320x240"}, {"vcodec", "copy"}, {"g", "99"}, {"preset", "slow"}, {"t", "5"}}), "");
    State.Reset();
    EXPECT_EQ(State.FrameWidth, 0);
    EXPECT_EQ(State.VideoStreamCopy, 0);
    EXPECT_EQ(State.RecordingTimeMs, -1);
    EXPECT_TRUE(State.UsedOptionNames.empty());
    EXPECT_EQ(State.PendingOptions.Count(), 0);
    ASSERT_TRUE(State.CodecOptions[AVMEDIA_TYPE_VIDEO]);
    // Reset recreates the codec contexts, so "g" no longer holds 99, and each context's codec_type
    // again matches its index.
    EXPECT_NE(IntOption(State.CodecOptions[AVMEDIA_TYPE_VIDEO].get(), "g"), 99);
    for (int type = 0; type < AVMEDIA_TYPE_NB; ++type)
        EXPECT_EQ(State.CodecOptions[type]->codec_type, type);
    // The scaler context returns to bicubic flags.
    EXPECT_EQ(IntOption(State.ScalerOptions.get(), "sws_flags"), SWS_BICUBIC);
}

} // namespace
} // namespace trevalux::test
