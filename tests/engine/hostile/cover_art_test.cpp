// Music files with cover art: the picture is a stream of its own, marked as
// attached, one packet with no timing. It is no video to list or convert:
// the probe counts no video stream, and every format of the format list gets
// the sound of the file and no picture stream (a video format once failed
// with "Could not write header" because it was handed the picture as a
// 90000 fps video).
#include <gtest/gtest.h>

#include <string>

#include "engine/probe/av_probe.h"
#include "engine/transcode/transcode_fixture.h"
#include "profiles/choice_list.h"
#include "profiles/format_catalogue.h"
#include "profiles/output_translation.h"
#include "profiles/profiles_test_support.h"

namespace trevalux::test {
namespace {

constexpr double kSeconds = 2.0;

struct TCoverInput {
    const char* Name;
    const char* AudioCodec;
};

const TCoverInput kCoverInputs[] = {
    {"cover.mp3", "libmp3lame"},
    {"cover.m4a", "aac"},
};

// What the conversion driver hands to SetOutput for the format list's entry
// APosition with its default choices.
TOutputOptions DefaultRecord(int APosition)
{
    TProfileLists lists;
    SelectOutputFormat(lists, APosition);
    TOutputOptions options = profiletest::Translate(lists);
    options.AudioVolume = 255;
    return options;
}

class CoverArt : public TTranscodeFixture {
protected:
    std::string MakeCoverFile(const TCoverInput& AInput)
    {
        testmedia::MediaSpec spec;
        spec.duration = kSeconds;
        spec.has_video = false;
        spec.audio.codec = AInput.AudioCodec;
        spec.cover_art = true;
        return Make(AInput.Name, spec);
    }
};

TEST_F(CoverArt, ProbeListsTheFileAsSoundOnly)
{
    for (const TCoverInput& input : kCoverInputs) {
        SCOPED_TRACE(input.Name);
        const std::string file = MakeCoverFile(input);
        const testmedia::MediaInfo made = testmedia::Probe(file);
        ASSERT_NE(made.Video(), nullptr);
        ASSERT_TRUE(made.Video()->attached_picture);
        TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(file, "")) << probe.LastError();
        EXPECT_EQ(probe.VideoStreamCount(), 0);
        EXPECT_EQ(probe.FirstVideoStream(), -1);
        EXPECT_EQ(probe.AudioStreamCount(), 1);
        TAVVideoStreamInfo video;
        probe.GetVideoStreamInfo(video);
        EXPECT_EQ(video.Width, -1);
    }
}

TEST_F(CoverArt, EveryFormatGetsTheSoundAndNoPicture)
{
    const TProfileLists lists;
    int n = 0;
    for (const TCoverInput& input : kCoverInputs) {
        const std::string file = MakeCoverFile(input);
        for (int position = 0; position < lists.ComboOutputFormat.Count(); ++position) {
            const std::string& format = lists.ComboOutputFormat.Entry(position);
            const TheAVCodec* row = FindCatalogueRow(format);
            if (!row)
                continue; // a separator line of the list
            SCOPED_TRACE(std::string(input.Name) + " -> " + format);
            const std::string output
                = Dir.File("out" + std::to_string(n++) + OutputExtension(row->FormatCode));
            const TRunRecord run = Convert(file, output, DefaultRecord(position));
            EXPECT_TRUE(run.Finished) << run.Message;
            EXPECT_FALSE(run.Exception) << run.Message;
            const testmedia::MediaInfo out = testmedia::Probe(output);
            ASSERT_TRUE(out.ok) << out.error;
            EXPECT_EQ(out.Count("video"), 0);
            ASSERT_NE(out.Audio(), nullptr);
            EXPECT_NEAR(out.Audio()->measured_duration, kSeconds, 0.25);
        }
    }
}

} // namespace
} // namespace trevalux::test
