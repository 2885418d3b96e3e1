// The input and output records applied to a task: the option text, the
// fields overriding it, the target preset last, the hook wiring and ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "engine/options/option_text.h"
#include "option_test_support.h"

namespace trevalux::test {
namespace {

// Wraps the record entry points so a test compares the thrown message, or an empty text on
// success.
class TaskRecordsTest : public OptionStateTest {
protected:
    std::string ApplyOutput(const TOutputOptions& AOptions)
    {
        try {
            State.ApplyOutputOptions(AOptions);
        } catch (const std::exception& e) {
            return e.what();
        }
        return std::string();
    }
    std::string ApplyInput(const TInputOptions& AOptions)
    {
        try {
            State.ApplyInputOptions(AOptions);
        } catch (const std::exception& e) {
            return e.what();
        }
        return std::string();
    }
    int64_t Video(const char* AName)
    {
        return IntOption(State.CodecOptions[AVMEDIA_TYPE_VIDEO].get(), AName);
    }
};

TEST_F(TaskRecordsTest, RecordsStartNotSet)
{
    TOutputOptions output;
    output.VideoCodec = "mpeg4";
    output.Title = "x";
    output.CropTop = 4;
    output.Target = 3;
    // Resetting marks every optional field unset: empty texts, -1 for crops, times and ids, and
    // target 0, while the norm fallback becomes 1.
    ResetOutputOptions(output);
    EXPECT_EQ(output.VideoCodec, "");
    EXPECT_EQ(output.Title, "");
    EXPECT_EQ(output.CropTop, -1);
    EXPECT_EQ(output.Target, 0);
    EXPECT_EQ(output.TargetNormDefault, 1);
    EXPECT_EQ(output.Timestamp, -1.0);

    TInputOptions input;
    input.StartTime = 5;
    ResetInputOptions(input);
    EXPECT_EQ(input.StartTime, -1);
    EXPECT_EQ(input.ProgramID, -1);
}

TEST_F(TaskRecordsTest, DefaultRecordsChangeOnlyWhatAlwaysApplies)
{
    // Default-constructed records must leave the state as Reset left it, apart from settings the
    // record always applies.
    ASSERT_EQ(ApplyInput(TInputOptions()), "");
    ASSERT_EQ(ApplyOutput(TOutputOptions()), "");
    EXPECT_EQ(State.FrameWidth, 0);
    EXPECT_EQ(State.StartTime, 0);
    EXPECT_EQ(State.ProgramId, 0);
    EXPECT_EQ(State.RecordingTimeMs, -1);
    EXPECT_EQ(State.RecordingTimestamp, 0);
    EXPECT_EQ(State.PendingOptions.Count(), 0);
    EXPECT_TRUE(State.UsedOptionNames.empty());
    // The pad colour always applies: black instead of the reset value.
    EXPECT_EQ(State.PadColor, (std::array<int, 3> {0, 128, 128}));
    EXPECT_EQ(State.VideoSyncMethod, -1);
    EXPECT_TRUE(State.HookRanges.empty());
}

TEST_F(TaskRecordsTest, OptionTextLinesAreNotTrimmed)
{
    TOutputOptions output;
    // The blank before '=' stays part of the name, so this line does not set the video codec.
    output.ExtOptions = "vcodec = mpeg4";
    ASSERT_EQ(ApplyOutput(output), "");
    EXPECT_EQ(State.VideoCodecName, "");
}

TEST_F(TaskRecordsTest, OptionTextTakesEveryKindOfLineBreak)
{
    TOutputOptions output;
    // CRLF, CR and LF all end a line, and empty lines are skipped. "y" without '=' is still taken
    // as an option and only logged, and "alang=" with an empty value is accepted.
    output.ExtOptions = "\r\n  ar=22050\r\nac=1\ry\n\ntitle=a=b\nalang=";
    ASSERT_EQ(ApplyOutput(output), "");
    EXPECT_EQ(State.AudioSampleRate, 22050);
    EXPECT_EQ(State.AudioChannels, 1);
    EXPECT_TRUE(State.Logged("Do nothing: option - y"));
}

// Fields apply after the option text: VideoCodec replaces vcodec=mpeg4 while the text's g=99
// stands.
TEST_F(TaskRecordsTest, FieldsOverrideTheOptionTextAndTheTargetOverridesBoth)
{
    TOutputOptions output;
    output.ExtOptions = "vcodec=mpeg4\ng=99";
    output.VideoCodec = "libx264";
    ASSERT_EQ(ApplyOutput(output), "");
    EXPECT_EQ(State.VideoCodecName, "libx264");
    EXPECT_EQ(Video("g"), 99);

    State.Reset();
    output.GOPSize = 12;
    output.FrameRate = "25";
    // With a target, the preset applies last and replaces both the codec and the GOPSize field of
    // 12 with the dvd values; 25 fps makes it PAL.
    output.Target = 3;
    ASSERT_EQ(ApplyOutput(output), "");
    EXPECT_EQ(State.VideoCodecName, "mpeg2video");
    EXPECT_EQ(Video("g"), 15);
    EXPECT_TRUE(State.Logged("Assuming PAL for target."));
}

TEST_F(TaskRecordsTest, TheRecordNormAndItsFallback)
{
    struct {
        int32_t Norm;
        int32_t NormDefault;
        const char* Rate;
        int Height;
        bool Assumed;
    } cases[] = {
        {0, 1, "12", 288, true}, // automatic, nothing detected: the record's fallback PAL
        {0, 0, "12", 240, true}, // fallback NTSC
        {0, 7, "12", 240, true}, // any other fallback means NTSC
        {1, 0, "30000/1001", 288, false}, // PAL given
        {2, 1, "25", 240, false}, // NTSC given
        {5, 1, "30000/1001", 240, true}, // any other norm detects
    };
    // Target 1 is a preset whose PAL height is 288 and NTSC height 240. Norm 0 detects from the
    // rate and falls back to the record's default, where 1 means PAL and any other value NTSC.
    // Norms 1 and 2 force PAL or NTSC even against the rate and log nothing, and other norms
    // detect like 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "norm " << c.Norm << ", fallback " << c.NormDefault);
        State.Reset();
        State.LogLines.clear();
        TOutputOptions output;
        output.FrameRate = c.Rate;
        output.Target = 1;
        output.TargetNorm = c.Norm;
        output.TargetNormDefault = c.NormDefault;
        ASSERT_EQ(ApplyOutput(output), "");
        EXPECT_EQ(State.FrameHeight, c.Height);
        EXPECT_EQ(!State.LogLines.empty(), c.Assumed);
    }
    TOutputOptions none;
    // Target 4 raises no error and sets no video codec name.
    none.Target = 4;
    State.Reset();
    EXPECT_EQ(ApplyOutput(none), "");
    EXPECT_EQ(State.VideoCodecName, "");
}

TEST_F(TaskRecordsTest, CropsApplyFromZeroAndBitRatesAboveZero)
{
    TOutputOptions output;
    // A crop of 0 is applied rather than skipped, since only -1 means unset; here it is rejected
    // with the vertical range message.
    output.CropTop = 0;
    EXPECT_EQ(ApplyOutput(output),
        "Vertical crop dimensions are outside the range of the original image.\n"
        "Remember to crop first and scale second.");

    State.Reset();
    const int64_t rate = Video("b");
    TOutputOptions zero;
    zero.VideoBitrate = 0;
    zero.AudioBitrate = 0;
    zero.GOPSize = 0;
    // Bit rates and GOP size of 0 count as unset: the video rate keeps its value and no option
    // name is recorded as used.
    ASSERT_EQ(ApplyOutput(zero), "");
    EXPECT_EQ(Video("b"), rate);
    EXPECT_TRUE(State.UsedOptionNames.empty());
}

TEST_F(TaskRecordsTest, FieldsReachTheirOptions)
{
    TOutputOptions output;
    output.FileFormat = "avi";
    output.PacketSize = 2048;
    output.MuxRate = 10080000;
    output.MuxDelay = 0.3f;
    output.MuxPreload = 0.2f;
    output.AudioCodec = "copy";
    output.DisableAudio = true;
    output.AudioVolume = 0;
    output.AudioChannels = 1;
    output.AudioSampleRate = 8000;
    output.AudioBitrate = 12200;
    output.AudioLanguage = "eng";
    output.AudioSyncMethod = 1;
    output.AudioTag = "mp4a";
    output.VideoCodec = "mpeg4";
    output.FrameSize = "640x480";
    output.FrameRate = "30000/1001";
    output.FrameAspectRatio = "16:9";
    output.CropTop = 8;
    output.CropLeft = 10;
    output.PadBottom = 4;
    output.PadColor = 0xFFFFFF;
    output.GOPSize = 250;
    output.VideoBitrate = 800000;
    output.VideoMaxRate = 1000000;
    output.VideoBufSize = 2000000;
    output.VideoSyncMethod = 0;
    output.VideoTag = "XVID";
    output.DisableSubtitle = true;
    output.SubtitleLanguage = "fre";
    output.CopyTimestamps = true;
    output.RecordingTime = 36000000;
    output.Timestamp = 39783.0 + 10.0 / 24; // 2008-12-01 10:00 local time
    output.Year = 2008;
    output.Track = 3;
    output.Title = std::string(600, 't');
    output.Genre = std::string(40, 'g');
    output.Album = std::string("ab\0cd", 5);
    ASSERT_EQ(ApplyOutput(output), "");

    ASSERT_TRUE(State.OutputFormat);
    EXPECT_STREQ(State.OutputFormat->name, "avi");
    EXPECT_EQ(State.FormatOptions->packet_size, 2048u);
    EXPECT_EQ(Pending("muxrate"), "10080000");
    EXPECT_FLOAT_EQ(State.MuxMaxDelay, 0.3f);
    EXPECT_FLOAT_EQ(State.MuxPreload, 0.2f);
    EXPECT_EQ(State.AudioStreamCopy, 1);
    EXPECT_EQ(State.AudioDisable, 1);
    EXPECT_EQ(State.AudioVolume, 0);
    EXPECT_EQ(State.AudioChannels, 1);
    EXPECT_EQ(State.AudioSampleRate, 8000);
    EXPECT_EQ(IntOption(State.CodecOptions[AVMEDIA_TYPE_AUDIO].get(), "b"), 12200);
    EXPECT_EQ(State.AudioLanguage, "eng");
    EXPECT_EQ(State.AudioSyncMethod, 1);
    // Tags are four characters with the first in the lowest byte, so only that byte is checked.
    EXPECT_EQ(State.AudioCodecTag & 0xFF, uint32_t('m'));
    EXPECT_EQ(State.VideoCodecName, "mpeg4");
    // The crops shrink the given size: 640 - 10 = 630 wide and 480 - 8 = 472 high; the unset right
    // and bottom crops take nothing.
    EXPECT_EQ(State.FrameWidth, 630);
    EXPECT_EQ(State.FrameHeight, 472);
    EXPECT_EQ(State.FrameRate.num, 30000);
    EXPECT_FLOAT_EQ(State.FrameAspectRatio, 16.0f / 9.0f);
    EXPECT_EQ(State.PadBottom, 4);
    // The pad colour 0xFFFFFF reaches the state as {255, 128, 128}, where black gave {0, 128,
    // 128}.
    EXPECT_EQ(State.PadColor, (std::array<int, 3> {255, 128, 128}));
    EXPECT_EQ(Video("g"), 250);
    EXPECT_EQ(Video("b"), 800000);
    EXPECT_EQ(Video("maxrate"), 1000000);
    EXPECT_EQ(Video("bufsize"), 2000000);
    EXPECT_EQ(State.VideoSyncMethod, 0);
    EXPECT_EQ(State.VideoCodecTag & 0xFF, uint32_t('X'));
    EXPECT_EQ(State.SubtitleDisable, 1);
    EXPECT_EQ(State.SubtitleLanguage, "fre");
    EXPECT_TRUE(State.CopyTimestamps);
    // RecordingTime is in milliseconds: 36000000 ms is stored as 36000000000 µs, and the
    // millisecond value is kept as well.
    EXPECT_EQ(State.RecordingTime, 36000000000);
    EXPECT_EQ(State.RecordingTimeMs, 36000000);
    // The timestamp is local time, so the expected Unix seconds subtract the local UTC offset in
    // days times 86400.
    EXPECT_EQ(State.RecordingTimestamp, 1228125600 - std::llround(LocalUtcOffsetDays() * 86400));
    EXPECT_EQ(State.Year, 2008);
    EXPECT_EQ(State.Track, 3);
    // Metadata texts are cut: the title to 511 and the genre to 31 characters, and the album at
    // its embedded NUL.
    EXPECT_EQ(State.Title.size(), 511u);
    EXPECT_EQ(State.Genre.size(), 31u);
    EXPECT_EQ(State.Album, "ab");
}

TEST_F(TaskRecordsTest, TimestampZeroMeansNow)
{
    TOutputOptions output;
    // Zero stands for the current time; the two-minute tolerance covers a slow run.
    output.Timestamp = 0;
    ASSERT_EQ(ApplyOutput(output), "");
    EXPECT_NEAR(
        static_cast<double>(State.RecordingTimestamp), static_cast<double>(std::time(nullptr)), 120.0);
}

TEST_F(TaskRecordsTest, ErrorsOfTheRecordsEndTheOperation)
{
    TOutputOptions output;
    // The text applies line by line until one throws. ar took effect and threads raised the shown
    // message, so ac=1 was never reached and the channels keep the reset value of 2.
    output.ExtOptions = "ar=8000\nthreads=2\nac=1";
    EXPECT_EQ(ApplyOutput(output), "TODO: option - threads");
    EXPECT_EQ(State.AudioSampleRate, 8000); // changed before the failure
    EXPECT_EQ(State.AudioChannels, 2);

    TOutputOptions format;
    format.FileFormat = "nosuch";
    EXPECT_EQ(ApplyOutput(format), "Unknown output format: nosuch");
    TOutputOptions tag;
    // "DX5" has three characters, and a tag needs exactly four.
    tag.VideoTag = "DX5";
    EXPECT_EQ(ApplyOutput(tag), "video tag parameter must be 4 chars");

    TInputOptions input;
    input.FileFormat = "nosuch";
    EXPECT_EQ(ApplyInput(input), "Unknown input format: nosuch");
    // An input format only has to be known for reading. The text's vframes then fails on its
    // integer value after vcodec=x was accepted.
    input.FileFormat = "mp3"; // a format the libraries only read is fine
    input.ExtOptions = "vcodec=x\nvframes=abc";
    EXPECT_EQ(ApplyInput(input), "'abc' is not a valid integer value");
}

TEST_F(TaskRecordsTest, InputFields)
{
    TInputOptions input;
    // StartTime is in milliseconds and stored in microseconds, so 1500 becomes 1500000 and
    // overrides ss=5. ProgramID 0 counts as set and overrides programid=9.
    input.ExtOptions = "ss=5\nprogramid=9";
    input.FileFormat = "mpegts";
    input.StartTime = 1500;
    input.ProgramID = 0;
    ASSERT_EQ(ApplyInput(input), "");
    ASSERT_TRUE(State.InputFormat);
    EXPECT_STREQ(State.InputFormat->name, "mpegts");
    EXPECT_EQ(State.StartTime, 1500000);
    EXPECT_EQ(State.ProgramId, 0);

    State.Reset();
    input.StartTime = 0; // applies only above 0: the option text stays
    // -1 leaves programid=9 from the text in place, just as StartTime 0 leaves ss=5, which is
    // 5000000 µs.
    input.ProgramID = -1;
    ASSERT_EQ(ApplyInput(input), "");
    EXPECT_EQ(State.StartTime, 5000000);
    EXPECT_EQ(State.ProgramId, 9);
}

TEST_F(TaskRecordsTest, HookRangesAreParsedAndSortedByEnd)
{
    struct {
        const char* Text;
        std::vector<std::pair<int64_t, int64_t>> Ranges;
    } cases[] = {
        {" 20000-30000, 5000-10000, x-1 ", {{-1000, 1000}, {5000000, 10000000}, {20000000, 30000000}}},
        {"7-3, 5", {}},
        {"", {}},
        {"1000 - 2000,-5", {{-1000, 5000}, {1000000, 2000000}}}, // "-5": start is empty, so -1
        {"0-0,$10-$20", {{0, 0}, {16000, 32000}}},
    };
    // Ranges are milliseconds, stored as microseconds and sorted by end. An empty or unreadable
    // start such as "x" reads as -1, so x-1 gives -1000 to 1000. Reversed pairs like 7-3 and
    // entries without a dash like 5 are dropped. 0-0 is kept, and $10-$20 is hex 16 to 32.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        State.Reset();
        // A stale position of 7 proves that applying the record rewinds it to 0.
        State.HookRangePos = 7;
        TOutputOptions output;
        output.HookRanges = c.Text;
        ASSERT_EQ(ApplyOutput(output), "");
        std::vector<std::pair<int64_t, int64_t>> ranges;
        for (const THookRange& range : State.HookRanges)
            ranges.emplace_back(range.Start, range.End);
        EXPECT_EQ(ranges, c.Ranges);
        EXPECT_EQ(State.HookRangePos, 0u);
    }
}

// Only one hook is connected. The custom hook wins over the before hook, and with either the
// ranges are not kept; only without a hook does the single range stay.
TEST_F(TaskRecordsTest, HookWiringPrefersTheCustomHook)
{
    TOutputOptions output;
    output.HookRanges = "0-1000";
    output.BeforeHook = true;
    output.CustomHook = true;
    ASSERT_EQ(ApplyOutput(output), "");
    EXPECT_TRUE(State.CustomHookConnected);
    EXPECT_FALSE(State.BeforeHookConnected);
    EXPECT_TRUE(State.HookRanges.empty());

    State.CustomHookConnected = false;
    output.CustomHook = false;
    ASSERT_EQ(ApplyOutput(output), "");
    EXPECT_FALSE(State.CustomHookConnected);
    EXPECT_TRUE(State.BeforeHookConnected);
    EXPECT_TRUE(State.HookRanges.empty());

    State.BeforeHookConnected = false;
    output.BeforeHook = false;
    ASSERT_EQ(ApplyOutput(output), "");
    EXPECT_FALSE(State.BeforeHookConnected);
    EXPECT_EQ(State.HookRanges.size(), 1u);
}

} // namespace
} // namespace trevalux::test
