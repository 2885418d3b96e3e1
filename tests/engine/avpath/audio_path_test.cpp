// The audio output path on real files: channel and rate conversion, volume,
// the sync rule's silence, AMR-NB at every rate, and encoders that want other
// sample formats than the 16-bit block.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "avpath_fixture.h"
#include "engine/codecs/amrnb_encoder.h"

namespace trevalux::test {
namespace {

// Fixture for these tests: Tone writes a generated audio-only input into the test directory, and
// Levels reads any file back with the per-channel measures the level and pitch checks compare.
class AudioPath : public TTranscodeFixture {
protected:
    // A tone-only file: channel c carries base * (c + 1) Hz at AAmplitude.
    std::string Tone(
        const std::string& AName, int AChannels, int ARate, double AAmplitude = 0.5, double ASeconds = 5.0)
    {
        // The default of 5 seconds is the length every duration check in this file expects, so a
        // case that passes ASeconds must also change its expected 5.0.
        testmedia::MediaSpec spec;
        spec.duration = ASeconds;
        spec.has_video = false;
        spec.audio.codec = "pcm_s16le";
        spec.audio.channels = AChannels;
        spec.audio.sample_rate = ARate;
        spec.audio.amplitude = AAmplitude;
        return Make(AName, spec);
    }

    // Only a probe with audio_levels set is relied on for channel_rms and channel_frequency; the
    // AMR-NB and sync tests use a plain Probe because they read only counts, rates and timestamps.
    static testmedia::MediaInfo Levels(const std::string& AFile)
    {
        testmedia::ProbeOptions options;
        options.audio_levels = true;
        return testmedia::Probe(AFile, options);
    }
};

TEST_F(AudioPath, ChannelCountAndRateFollowTheEncoder)
{
    // Each row names the encoder as the options take it and the codec as the probe reports it,
    // which differ for libmp3lame (mp3) and libamr_nb (amr_nb).
    const struct {
        const char* Name;
        int InChannels, InRate;
        const char* Codec;
        const char* Extension;
        int OutChannels, OutRate;
        const char* OutCodec;
    } cases[] = {
        {"6 channels 48 kHz to stereo 44.1 kHz AAC", 6, 48000, "aac", "m4a", 2, 44100, "aac"},
        {"6 channels to stereo at the same rate", 6, 48000, "pcm_s16le", "wav", 2, 48000, "pcm_s16le"},
        {"mono 22.05 kHz to stereo 44.1 kHz MP3", 1, 22050, "libmp3lame", "mp3", 2, 44100, "mp3"},
        {"stereo to mono 32 kHz MP2", 2, 44100, "mp2", "mp2", 1, 32000, "mp2"},
        {"stereo 44.1 kHz to 48 kHz AC-3", 2, 44100, "ac3", "ac3", 2, 48000, "ac3"},
        {"stereo to mono 8 kHz AMR-NB", 2, 44100, "libamr_nb", "amr", 1, 8000, "amr_nb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The input name carries the extension, so each row writes its own input and output files;
        // here no two rows share an extension.
        const std::string input = Tone(std::string("in") + c.Extension + ".wav", c.InChannels, c.InRate);
        TOutputOptions o;
        o.AudioCodec = c.Codec;
        o.AudioChannels = c.OutChannels;
        o.AudioSampleRate = c.OutRate;
        const std::string output = Dir.File(std::string("out.") + c.Extension);
        const TRunRecord run = Convert(input, output, o);
        ASSERT_FALSE(run.Exception) << run.Message;
        EXPECT_TRUE(run.Finished);
        const testmedia::MediaInfo out = Levels(output);
        ASSERT_TRUE(out.ok) << out.error;
        const testmedia::StreamInfo* audio = out.Audio();
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(audio->codec, c.OutCodec);
        EXPECT_EQ(audio->channels, c.OutChannels);
        EXPECT_EQ(audio->sample_rate, c.OutRate);
        // The length comes from the decoded sample count, for example 220500 samples at 44100 Hz
        // give 5.0 s; 0.1 s leaves room for encoder priming and padding.
        EXPECT_NEAR(static_cast<double>(audio->samples) / c.OutRate, 5.0, 0.1);
        // Asserted before the loop so that a missing channel fails here instead of leaving the
        // per-channel check with nothing to test.
        ASSERT_EQ(audio->channel_rms.size(), static_cast<size_t>(c.OutChannels));
        for (double rms : audio->channel_rms)
            EXPECT_GT(rms, 0.05) << "every output channel carries sound";
        // Only mono input has a known pitch on every output channel: channel 0 of the tone is the
        // base frequency, expected at 440 Hz.
        if (c.InChannels == 1) {
            // A mono tone is spread over both channels unchanged in pitch.
            for (double f : audio->channel_frequency)
                EXPECT_NEAR(f, 440.0, 5.0);
        }
    }
}

// RMS of a full-scale-clipped sine of peak AAmplitude (1.0 = full scale).
double ClippedSineRms(double AAmplitude)
{
    // Sums one full sine period in 100000 steps. Amplitude 0.5 gives about 0.354 (0.5 divided by
    // the square root of 2). Amplitude 1.5 is clipped to ±1, so its RMS lies between 0.707 and 1.
    double sum = 0;
    const int steps = 100000;
    for (int i = 0; i < steps; ++i) {
        const double v = std::clamp(AAmplitude * std::sin(2 * M_PI * i / steps), -1.0, 1.0);
        sum += v * v;
    }
    return std::sqrt(sum / steps);
}

TEST_F(AudioPath, VolumeScalesTheLevelAndClips)
{
    // By these rows, volume 256 keeps the level, 512 doubles the amplitude and 128 halves it. 0.75
    // at 512 would reach 1.5 and is clipped, and volume 0 gives silence.
    const struct {
        double Amplitude;
        int Volume;
        double Rms; // expected, full scale 1.0
    } cases[] = {
        {0.25, 512, ClippedSineRms(0.5)},
        {0.25, 128, ClippedSineRms(0.125)},
        {0.25, 256, ClippedSineRms(0.25)},
        {0.75, 512, ClippedSineRms(1.5)},
        {0.5, 0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "amplitude " << c.Amplitude << " vol " << c.Volume);
        const std::string input = Tone("tone.wav", 2, 44100, c.Amplitude);
        TOutputOptions o;
        o.AudioCodec = "pcm_s16le";
        o.AudioVolume = c.Volume;
        // Every row rewrites the same input and output names; each output is checked before the
        // next row overwrites it.
        const std::string output = Dir.File("vol.wav");
        const TRunRecord run = Convert(input, output, o);
        ASSERT_FALSE(run.Exception) << run.Message;
        const testmedia::MediaInfo out = Levels(output);
        ASSERT_TRUE(out.ok) << out.error;
        ASSERT_EQ(out.Audio()->channel_rms.size(), 2u);
        // 0.003 is tight enough to tell a clipped peak from a merely doubled one.
        for (double rms : out.Audio()->channel_rms)
            EXPECT_NEAR(rms, c.Rms, 0.003);
    }
}

TEST_F(AudioPath, EncodersGetTheirOwnSampleFormat)
{
    // The 16-bit block goes to encoders that take 32-bit integers (24- and
    // 32-bit PCM), unsigned 8-bit, float, planar float (AAC) and interleaved
    // 16-bit (MP2, FLAC): level and pitch survive every conversion.
    const struct {
        const char* Codec;
        const char* Extension;
        const char* OutCodec;
    } cases[] = {
        {"pcm_s24le", "wav", "pcm_s24le"},
        {"pcm_s32le", "wav", "pcm_s32le"},
        {"pcm_u8", "wav", "pcm_u8"},
        {"pcm_f32le", "wav", "pcm_f32le"},
        {"aac", "m4a", "aac"},
        {"mp2", "mp2", "mp2"},
        {"flac", "flac", "flac"},
    };
    // One input serves every codec, and its own probe is the reference, so each output is judged
    // against the measured input and not against a fixed level.
    const std::string input = Tone("tone.wav", 2, 44100, 0.5);
    const testmedia::MediaInfo in = Levels(input);
    ASSERT_TRUE(in.ok) << in.error;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Codec);
        TOutputOptions o;
        o.AudioCodec = c.Codec;
        const std::string output = Dir.File(std::string("fmt_") + c.Codec + "." + c.Extension);
        const TRunRecord run = Convert(input, output, o);
        ASSERT_FALSE(run.Exception) << run.Message;
        const testmedia::MediaInfo out = Levels(output);
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.Audio()->codec, c.OutCodec);
        // No sample rate is set, so the output is expected to keep the input's 44100 Hz.
        EXPECT_NEAR(static_cast<double>(out.Audio()->samples) / 44100, 5.0, 0.1);
        for (size_t ch = 0; ch < 2; ++ch) {
            EXPECT_NEAR(out.Audio()->channel_rms[ch], in.Audio()->channel_rms[ch], 0.01);
            EXPECT_NEAR(out.Audio()->channel_frequency[ch], in.Audio()->channel_frequency[ch], 5.0);
        }
    }
}

TEST_F(AudioPath, AmrNbAtEveryRateOfTheList)
{
    // The test is skipped, not failed, when the AMR-NB library cannot be loaded.
    if (!AmrNbEncoderAvailable())
        GTEST_SKIP() << "libopencore-amrnb is not installed: " << AmrNbLibraryError();
    testmedia::MediaSpec spec = H264Aac(5.0);
    spec.video.width = 176;
    spec.video.height = 144;
    const std::string input = Make("clip.mp4", spec);
    // Each mode's bit rate is picked as text from the 3GP profile list; the assertion below checks
    // that the profile translation returns that same number before anything is encoded.
    for (const TAmrNbMode& mode : kAmrNbModes) {
        SCOPED_TRACE(mode.BitRate);
        const std::string rate = std::to_string(mode.BitRate) + " bps";
        const TOutputOptions o = ProfileOptions(
            "3GP - Mobile Video Format (*.3gp)", {.VideoCodec = "H263", .AudioBitrate = rate});
        ASSERT_EQ(o.AudioBitrate, mode.BitRate);
        const std::string output = Dir.File("amr" + std::to_string(mode.BitRate) + ".3gp");
        const TRunRecord run = Convert(input, output, o);
        ASSERT_FALSE(run.Exception) << run.Message;
        const testmedia::MediaInfo out = testmedia::Probe(output);
        ASSERT_TRUE(out.ok) << out.error;
        const testmedia::StreamInfo* audio = out.Audio();
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(audio->codec, "amr_nb");
        EXPECT_EQ(audio->sample_rate, 8000);
        EXPECT_EQ(audio->channels, 1);
        // One 20 ms frame of the mode's size per packet.
        EXPECT_NEAR(audio->packets, 250, 3);
        // At 50 packets a second the rate is PacketBytes * 8 * 50. A 32-byte packet, for example,
        // gives 12800 bps, with 256 bps of tolerance.
        EXPECT_NEAR(
            static_cast<double>(audio->bit_rate), mode.PacketBytes * 8 * 50.0, mode.PacketBytes * 8 * 1.0);
        EXPECT_NEAR(audio->measured_duration, 5.0, 0.2);
        // Audio must start within one 40 ms picture of the video.
        EXPECT_NEAR(audio->first_pts, out.Video()->first_pts, 0.040);
    }
}

TEST_F(AudioPath, SyncFillsAGapWithSilenceOnlyWhenAsked)
{
    // The audio of the input misses about 120 ms (the span of video frames
    // 50 to 52): with "async" 1 the output gets silence in its place and
    // keeps its length; with "async" 0 it does not.
    testmedia::MediaSpec spec = H264Aac(5.0);
    spec.gap_at_frame = 50;
    spec.gap_frames = 3;
    spec.gap_in_audio = true;
    const std::string input = Make("gap.mp4", spec);
    const testmedia::MediaInfo in = testmedia::Probe(input);
    ASSERT_TRUE(in.ok) << in.error;
    // Missing time is the nominal 5 s minus what the samples cover at 44100 Hz. For example,
    // 215000 samples leave about 0.125 s missing.
    const double missing = 5.0 - static_cast<double>(in.Audio()->samples) / 44100;
    ASSERT_GT(missing, 0.09) << "the fixture must miss audio";

    Engine.SetLogLevel(llAll); // the sync lines come at verbosity 3
    // Both runs use the same gapped input, so the only difference between the two outputs is the
    // sync method.
    for (int async : {0, 1}) {
        SCOPED_TRACE(async);
        TOutputOptions o;
        o.VideoCodec = "mpeg4";
        o.AudioCodec = "pcm_s16le";
        o.AudioSyncMethod = async;
        const std::string output = Dir.File("sync" + std::to_string(async) + ".avi");
        const TRunRecord run = Convert(input, output, o);
        ASSERT_FALSE(run.Exception) << run.Message;
        const testmedia::MediaInfo out = testmedia::Probe(output);
        ASSERT_TRUE(out.ok) << out.error;
        const double seconds = static_cast<double>(out.Audio()->samples) / 44100;
        // With sync on, the silence restores the full 5 s; with it off, the output is short by
        // exactly the measured gap, within 30 ms.
        EXPECT_NEAR(seconds, async ? 5.0 : 5.0 - missing, 0.03);
        // The silence line must appear only in the run with sync on, and neither run may report
        // discarding audio.
        EXPECT_EQ(run.Logged("audio samples of silence"), async == 1);
        EXPECT_FALSE(run.Logged("discarding"));
    }
}

} // namespace
} // namespace trevalux::test
