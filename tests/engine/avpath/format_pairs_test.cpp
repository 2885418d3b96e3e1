// Every codec pair the offered formats use converts a generated 5 s clip: the
// output has the codecs, size, frame rate, sample rate and channels the output
// record asked for, lasts as long as the input (measured by decoding it) and
// starts audio and video together.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "avpath_fixture.h"

namespace trevalux::test {
namespace {

struct TPairCase {
    const char* Format; // display text of the catalogue row
    TListChoice Choice;
    const char* Extension;
    const char* VideoCodec; // as the inspector names the decoded stream; empty: no video
    const char* AudioCodec;
    // Audio the decoder withholds at the start beyond the encoder's priming
    // (seconds): the wmav2 decoder drops the first coded frame after the
    // priming one, so the decoded audio begins one frame (2048 samples at
    // 48 kHz) after the picture although the two stay in step.
    double AudioDecoderDelay = 0;
};

const TPairCase kPairs[] = {
    {"MP4 - MPEG4 Video (*.mp4)", {.VideoCodec = "MPEG4"}, "mp4", "mpeg4", "aac"},
    {"MP4 - MPEG4 Video (*.mp4)", {.VideoCodec = "H264"}, "mp4", "h264", "aac"},
    {"MP4 - MPEG4 Video (*.mp4)", {.VideoCodec = "XVid"}, "mp4", "mpeg4", "aac"},
    {"iPod (*.mp4)", {.VideoCodec = "MPEG4"}, "mp4", "mpeg4", "aac"},
    {"iPod (*.mp4)", {.VideoCodec = "H264"}, "mp4", "h264", "aac"},
    {"3GP - Mobile Video Format (*.3gp)", {.VideoCodec = "MPEG4"}, "3gp", "mpeg4", "amr_nb"},
    {"3GP - Mobile Video Format (*.3gp)", {.VideoCodec = "H263"}, "3gp", "h263", "amr_nb"},
    {"3GP - Mobile Video Format (*.3gp)", {.VideoCodec = "H264"}, "3gp", "h264", "amr_nb"},
    {"3G2 - Mobile Video Format (*.3g2)", {.VideoCodec = "MPEG4"}, "3g2", "mpeg4", "amr_nb"},
    {"3G2 - Mobile Video Format (*.3g2)", {.VideoCodec = "H263"}, "3g2", "h263", "amr_nb"},
    {"3G2 - Mobile Video Format (*.3g2)", {.VideoCodec = "H264"}, "3g2", "h264", "amr_nb"},
    {"AVI - Audio Video Interleave (*.avi)", {.VideoCodec = "MPEG4", .AudioCodec = "pcm_s16le"}, "avi",
        "mpeg4", "pcm_s16le"},
    {"AVI - Audio Video Interleave (*.avi)", {.VideoCodec = "MPEG4", .AudioCodec = "mp3"}, "avi", "mpeg4",
        "mp3"},
    {"AVI - Audio Video Interleave (*.avi)", {.VideoCodec = "MPEG4", .AudioCodec = "mp2"}, "avi", "mpeg4",
        "mp2"},
    {"AVI - Audio Video Interleave (*.avi)", {.VideoCodec = "MPEG4", .AudioCodec = "ac3"}, "avi", "mpeg4",
        "ac3"},
    {"MOV - QuickTime Video (*.mov)", {}, "mov", "mpeg4", "aac"},
    {"MPEG-1 Movie (*.mpg)", {}, "mpg", "mpeg1video", "mp2"},
    {"MPEG-2 Movie (*.mpg)", {.AudioCodec = "mp2"}, "mpg", "mpeg2video", "mp2"},
    {"MPEG-2 Movie (*.mpg)", {.AudioCodec = "ac3"}, "mpg", "mpeg2video", "ac3"},
    {"WMV - Windows Media Video (*.wmv)", {}, "wmv", "wmv2", "wmav2", 2048.0 / 48000},
    {"AAC - Advance Audio Coding (*.aac)", {}, "aac", "", "aac"},
    {"MP3 - Mpeg Layer3 Audio (*.mp3)", {}, "mp3", "", "mp3"},
    {"M4A - Mpeg4 Audio File (*.m4a)", {}, "m4a", "", "aac"},
    {"WAV - Waveform Audio (*.wav)", {}, "wav", "", "pcm_s16le"},
    {"WMA - Windows Media Audio (*.wma)", {}, "wma", "", "wmav2"},
};

class FormatPairs : public TTranscodeFixture { };

TEST_F(FormatPairs, EveryOfferedCodecPairConverts)
{
    testmedia::MediaSpec spec = H264Aac(5.0);
    const std::string input = Make("clip.mp4", spec);
    const testmedia::MediaInfo in = testmedia::Probe(input);
    ASSERT_TRUE(in.ok) << in.error;
    const double in_duration = in.Video()->measured_duration;

    int n = 0;
    for (const TPairCase& c : kPairs) {
        const std::string label = std::string(c.Format) + " " + c.VideoCodec + "/" + c.AudioCodec;
        SCOPED_TRACE(label);
        const TOutputOptions options = ProfileOptions(c.Format, c.Choice);
        const std::string output = Dir.File("out" + std::to_string(n++) + "." + c.Extension);
        const TRunRecord run = Convert(input, output, options);
        EXPECT_TRUE(run.Finished);
        ASSERT_FALSE(run.Exception) << run.Message;

        const testmedia::MediaInfo out = testmedia::Probe(output);
        ASSERT_TRUE(out.ok) << out.error;
        const testmedia::StreamInfo* video = out.Video();
        const testmedia::StreamInfo* audio = out.Audio();
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(audio->codec, c.AudioCodec);
        EXPECT_EQ(audio->sample_rate, options.AudioSampleRate);
        EXPECT_EQ(audio->channels, options.AudioChannels > 0 ? options.AudioChannels : 2);
        EXPECT_EQ(audio->decode_errors, 0);
        EXPECT_NEAR(audio->measured_duration, in_duration, 0.2);
        if (*c.VideoCodec == 0) {
            EXPECT_EQ(video, nullptr);
            continue;
        }
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->codec, c.VideoCodec);
        int width = 320, height = 240;
        if (!options.FrameSize.empty()) {
            ASSERT_EQ(std::sscanf(options.FrameSize.c_str(), "%dx%d", &width, &height), 2);
        }
        EXPECT_EQ(video->width, width);
        EXPECT_EQ(video->height, height);
        const double fps = std::strtod(options.FrameRate.c_str(), nullptr);
        EXPECT_NEAR(static_cast<double>(video->frames) / video->measured_duration, fps, fps * 0.01)
            << video->frames << " pictures in " << video->measured_duration << " s";
        EXPECT_EQ(video->decode_errors, 0);
        // No empty picture slot anywhere (AVI pads one when its streams are shifted).
        EXPECT_LE(video->max_frame_gap, 1.5 / fps);
        EXPECT_NEAR(video->measured_duration, in_duration, 0.2);
        EXPECT_NEAR(video->first_pts, audio->first_pts - c.AudioDecoderDelay, 0.040);

        // An independent reader agrees on the geometry and the sound, and
        // sees the Baseline profile the phones and the iPod need.
        if (!MediaInfoAvailable())
            continue;
        EXPECT_EQ(MediaInfoField(output, "Video;%Width%x%Height%"),
            std::to_string(width) + "x" + std::to_string(height));
        EXPECT_EQ(MediaInfoField(output, "Audio;%SamplingRate% %Channel(s)%"),
            std::to_string(audio->sample_rate) + " " + std::to_string(audio->channels));
        if (std::string(c.VideoCodec) == "h264") {
            const bool device = std::string(c.Format).rfind("MP4", 0) != 0;
            const std::string profile = MediaInfoField(output, "Video;%Format_Profile%");
            EXPECT_EQ(profile.find("Baseline") != std::string::npos, device) << profile;
            if (device && std::string(c.Extension) == "mp4") {
                EXPECT_NE(profile.find("@L3"), std::string::npos) << profile;
            }
        }
    }
}

} // namespace
} // namespace trevalux::test
