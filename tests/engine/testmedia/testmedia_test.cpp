// The test-media generator writes what it is asked for: checked with its own
// inspector (which decodes every stream) and, independently, with mediainfo.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include "mediainfo_reader.h"
#include "support/test_support.h"
#include "testmedia.h"

namespace trevalux::testmedia {
namespace {

using test::TTempDir;

// Encoders report statistics and harmless clipping at the info and warning
// levels; keep the test output to real errors.
class QuietLibraries : public testing::Environment {
public:
    // Runs once before the first test. The level is process-wide, so it also quiets the
    // inspector's own decoding and every encoder the tests open.
    void SetUp() override { av_log_set_level(AV_LOG_ERROR); }
};
// Registering from a namespace-scope initialiser makes the environment known before the tests run.
// Google Test takes ownership of the object, which is why it is created with new and never deleted
// here.
const testing::Environment* const kQuiet = testing::AddGlobalTestEnvironment(new QuietLibraries);

// Lists only the direct entries of the folder, by file name, in whatever order the iterator
// yields. The callers compare with one name or with nothing, so the order never matters.
std::vector<std::string> FilesIn(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    return names;
}

// A missing key gives NaN, which is unequal to every number, so an EXPECT_EQ on an absent field
// fails instead of passing as zero. Text that does not start with a number makes std::stod throw,
// and Google Test reports that as a failure of the test.
double Number(const test::MediaInfoTrack& t, const std::string& key)
{
    auto it = t.find(key);
    return it == t.end() ? std::nan("") : std::stod(it->second);
}

// A missing key gives the empty string, so comparing it with an expected format name fails and
// shows an empty value.
std::string Text(const test::MediaInfoTrack& t, const std::string& key)
{
    auto it = t.find(key);
    return it == t.end() ? std::string() : it->second;
}

// ------------------------------------------------------------ format table

struct FormatCase {
    // Becomes the test's name suffix, so it must hold only letters, digits and underscores.
    const char* name;
    // No case sets spec.format, so the extension is what picks the container for Generate.
    const char* file;
    // Called after the duration is set, and usually replaces the whole video or audio spec, so any
    // field it does not name takes the struct's default.
    std::function<void(MediaSpec&)> setup;
    const char* video_codec; // inspector's codec name; nullptr: no video stream
    const char* audio_codec; // nullptr: no audio stream
    // mediainfo's names: container, video and audio format
    const char* mi_general;
    // nullptr: mediainfo must report no track of this kind.
    const char* mi_video;
    const char* mi_audio;
    // Compared with the inspector's field_order text. The interlaced cases use "tt" for top field
    // first and "bb" for bottom field first.
    const char* field_order = "progressive"; // nullptr: the container does not say
};

// Google Test appends this to the instance name, giving for example
// Formats/TestMediaFormat.HoldsWhatWasAsked/Mp4H264Aac.
std::string CaseName(const testing::TestParamInfo<FormatCase>& info)
{
    return info.param.name;
}

// The trailing strings are positional: container, video and audio names as mediainfo reports them,
// then the field order. Where the field order is omitted, "progressive" is expected.
const FormatCase kFormatCases[] = {
    {"Mp4H264Aac", "clip.mp4",
        [](MediaSpec& s) {
            // 30000/1001 is about 29.97 pictures a second, so one second is expected to hold
            // llround(29.97) = 30 pictures.
            s.video = {.codec = "libx264", .width = 160, .height = 120, .frame_rate = {30000, 1001}};
            s.audio = {.codec = "aac", .sample_rate = 48000, .channels = 2};
        },
        "h264", "aac", "MPEG-4", "AVC", "AAC"},
    {"AviMpeg4Mp3", "clip.avi",
        [](MediaSpec& s) {
            s.video = {.codec = "mpeg4", .width = 176, .height = 144, .frame_rate = {25, 1}};
            s.audio = {.codec = "libmp3lame", .sample_rate = 44100, .channels = 2};
        },
        "mpeg4", "mp3", "AVI", "MPEG-4 Visual", "MPEG Audio", nullptr},
    {"MpgMpeg1Mp2", "clip.mpg",
        [](MediaSpec& s) {
            s.video = {.codec = "mpeg1video", .width = 320, .height = 240, .frame_rate = {25, 1}};
            s.audio = {.codec = "mp2", .sample_rate = 44100, .channels = 2};
        },
        "mpeg1video", "mp2", "MPEG-PS", "MPEG Video", "MPEG Audio", nullptr},
    {"WmvWmv2Wmav2", "clip.wmv",
        [](MediaSpec& s) {
            s.video = {.codec = "wmv2", .width = 160, .height = 120, .frame_rate = {25, 1}};
            s.audio = {.codec = "wmav2", .sample_rate = 44100, .channels = 2};
        },
        "wmv2", "wmav2", "Windows Media", "WMV2", "WMA", nullptr},
    {"ThreeGpH263Aac", "clip.3gp",
        [](MediaSpec& s) {
            // 176x144 is given explicitly; the H263SizeRefused case below shows this encoder
            // refuses to open with the default size.
            s.video = {.codec = "h263", .width = 176, .height = 144, .frame_rate = {15, 1}};
            s.audio = {.codec = "aac", .sample_rate = 8000, .channels = 1};
        },
        "h263", "aac", "MPEG-4", "H.263", "AAC"},
    {"MovMjpegPcm", "clip.mov",
        [](MediaSpec& s) {
            s.video = {.codec = "mjpeg", .width = 160, .height = 120, .frame_rate = {24000, 1001}};
            s.audio = {.codec = "pcm_s16le", .sample_rate = 22050, .channels = 1};
        },
        "mjpeg", "pcm_s16le", "MPEG-4", "JPEG", "PCM"},
    // Audio-only containers: the default spec asks for video, which such a
    // container simply does not get.
    {"WavAudioOnly", "clip.wav", [](MediaSpec&) {}, nullptr, "pcm_s16le", "Wave", nullptr, "PCM"},
    {"Mp3AudioOnly", "clip.mp3", [](MediaSpec& s) { s.audio.sample_rate = 48000; }, nullptr, "mp3",
        "MPEG Audio", nullptr, "MPEG Audio"},
    {"SixChannels48kHz", "clip.m4a",
        [](MediaSpec& s) {
            // Unlike the wav and mp3 cases, video is switched off explicitly for this container.
            s.has_video = false;
            s.audio = {.codec = "aac", .sample_rate = 48000, .channels = 6};
        },
        nullptr, "aac", "MPEG-4", nullptr, "AAC"},
    {"InterlacedMpeg2", "clip.vob",
        [](MediaSpec& s) {
            // 352x288 with a 16:11 sample aspect; the inspector must return the same ratio to
            // within 1e-6.
            s.video = {.codec = "mpeg2video",
                .width = 352,
                .height = 288,
                .sample_aspect = {16, 11},
                .frame_rate = {25, 1},
                .interlaced = true};
            s.audio = {.codec = "ac3", .sample_rate = 48000, .channels = 2};
        },
        "mpeg2video", "ac3", "MPEG-PS", "MPEG Video", "AC-3", "tt"},
    {"InterlacedBottomFirstH264", "clip.mkv",
        [](MediaSpec& s) {
            // Bottom field first, so the inspector must say "bb" and mediainfo must say BFF.
            s.video = {.codec = "libx264",
                .width = 320,
                .height = 240,
                .frame_rate = {30000, 1001},
                .interlaced = true,
                .top_field_first = false};
            s.has_audio = false;
        },
        "h264", nullptr, "Matroska", "AVC", nullptr, "bb"},
    {"RawVideoBgr24", "clip.avi",
        [](MediaSpec& s) {
            // No frame rate is given, so the default rate applies to both the writing and the
            // frame-count check.
            s.video = {.codec = "rawvideo", .width = 64, .height = 48, .pixel_format = "bgr24"};
            s.has_audio = false;
        },
        "rawvideo", nullptr, "AVI", "RGB", nullptr, nullptr},
};

class TestMediaFormat : public testing::TestWithParam<FormatCase> { };

TEST_P(TestMediaFormat, HoldsWhatWasAsked)
{
    const FormatCase& c = GetParam();
    MediaSpec spec;
    // Set before setup runs, so a case could still change it; every frame and sample count below
    // is derived from it.
    spec.duration = 1.0;
    c.setup(spec);
    TTempDir dir;
    const std::string path = dir.File(c.file);
    Result result = Generate(spec, path);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string> {c.file}) << "no temporary file may remain";

    MediaInfo info = Probe(path);
    ASSERT_TRUE(info.ok) << info.error;
    // Adds the inspector's full description to every failure reported below.
    SCOPED_TRACE(Describe(info));
    // For example, WavAudioOnly expects 0 + 1 = 1 stream, so a video stream that slipped into the
    // wav file would fail here.
    EXPECT_EQ(info.streams.size(), (c.video_codec ? 1u : 0u) + (c.audio_codec ? 1u : 0u));

    if (c.video_codec) {
        const StreamInfo* v = info.Video();
        ASSERT_NE(v, nullptr);
        const VideoSpec& want = spec.video;
        EXPECT_EQ(v->codec, c.video_codec);
        EXPECT_EQ(v->width, want.width);
        EXPECT_EQ(v->height, want.height);
        EXPECT_NEAR(v->sample_aspect.Value(), want.sample_aspect.Value(), 1e-6);
        EXPECT_NEAR(v->avg_frame_rate.Value(), want.frame_rate.Value(), 0.01);
        // An empty pixel format leaves the choice to the encoder, and that choice is not checked
        // here.
        if (!want.pixel_format.empty()) {
            EXPECT_EQ(v->pixel_format, want.pixel_format);
        }
        // For example, 1.0 s at 25/1 gives 25 pictures, and at 15/1 gives 15.
        const auto frames = std::llround(spec.duration * want.frame_rate.Value());
        EXPECT_EQ(v->frames, frames);
        EXPECT_EQ(v->decode_errors, 0);
        // The decoded pictures must span whole frame periods: 30 pictures at 29.97 per second is
        // 1.001 s, with 2 ms of slack.
        EXPECT_NEAR(v->measured_duration, static_cast<double>(frames) / want.frame_rate.Value(), 0.002);
        // The largest gap between consecutive pictures must be one frame period (0.04 s at 25 per
        // second). A skipped picture would double it.
        EXPECT_NEAR(v->max_frame_gap, 1.0 / want.frame_rate.Value(), 0.002);
        // A normal file starts on a key frame; TestMediaNonKeyStart below checks the opposite.
        EXPECT_TRUE(v->first_packet_key);
        if (c.field_order) {
            EXPECT_EQ(v->field_order, c.field_order);
        }
        // Every decoded picture must carry the interlaced flag in the interlaced cases, and none
        // may carry it otherwise.
        EXPECT_EQ(v->interlaced_frames, want.interlaced ? v->frames : 0);
    }
    if (c.audio_codec) {
        const StreamInfo* a = info.Audio();
        ASSERT_NE(a, nullptr);
        const AudioSpec& want = spec.audio;
        EXPECT_EQ(a->codec, c.audio_codec);
        EXPECT_EQ(a->sample_rate, want.sample_rate);
        EXPECT_EQ(a->channels, want.channels);
        EXPECT_EQ(a->decode_errors, 0);
        // Encoders round up to whole frames (at most 2048 samples here).
        const double samples = spec.duration * want.sample_rate;
        // At 48 kHz this allows 47999 to 50048 samples; at 8 kHz it allows 7999 to 10048.
        EXPECT_GE(static_cast<double>(a->samples), samples - 1);
        EXPECT_LE(static_cast<double>(a->samples), samples + 2048);
        EXPECT_NEAR(a->measured_duration, spec.duration, 0.1);
    }

    // The same facts seen by a program that shares no code with ours.
    auto tracks = test::ReadMediaInfo(path);
    // Skipping after the inspector checks keeps any failures already recorded; only the mediainfo
    // half is left out.
    if (!tracks) {
        GTEST_SKIP() << "mediainfo is not installed: independent check skipped";
    }
    const test::MediaInfoTrack* general = test::FindTrack(*tracks, "General");
    ASSERT_NE(general, nullptr);
    // c.mi_general is set in every case, so this compares two strings.
    EXPECT_EQ(Text(*general, "Format"), c.mi_general);
    const test::MediaInfoTrack* video = test::FindTrack(*tracks, "Video");
    // Afterwards video and c.mi_video are either both set or both null, so the Format comparison
    // below never meets a null name.
    ASSERT_EQ(video != nullptr, c.mi_video != nullptr);
    if (video) {
        EXPECT_EQ(Text(*video, "Format"), c.mi_video);
        // Number returns a double and the spec holds an int; a missing Width gives NaN and fails.
        EXPECT_EQ(Number(*video, "Width"), spec.video.width);
        EXPECT_EQ(Number(*video, "Height"), spec.video.height);
        if (spec.video.interlaced) {
            // H.264 reports its macroblock-adaptive kind of interlacing.
            EXPECT_TRUE(Text(*video, "ScanType") == "Interlaced" || Text(*video, "ScanType") == "MBAFF")
                << Text(*video, "ScanType");
            // mediainfo names the field order TFF or BFF, matching the spec's top_field_first.
            EXPECT_EQ(Text(*video, "ScanOrder"), spec.video.top_field_first ? "TFF" : "BFF");
        }
    }
    const test::MediaInfoTrack* audio = test::FindTrack(*tracks, "Audio");
    // Same pairing as for video: afterwards audio and c.mi_audio are both set or both null.
    ASSERT_EQ(audio != nullptr, c.mi_audio != nullptr);
    if (audio) {
        EXPECT_EQ(Text(*audio, "Format"), c.mi_audio);
        EXPECT_EQ(Number(*audio, "Channels"), spec.audio.channels);
        EXPECT_EQ(Number(*audio, "SamplingRate"), spec.audio.sample_rate);
    }
    // mediainfo's Duration is read as seconds here, which its comparison with spec.duration takes
    // for granted.
    EXPECT_NEAR(Number(*general, "Duration"), spec.duration, 0.1);
}

// Each case becomes its own test, named by CaseName.
INSTANTIATE_TEST_SUITE_P(Formats, TestMediaFormat, testing::ValuesIn(kFormatCases), CaseName);

// ------------------------------------------------------------ awkward cases

struct NonKeyCase {
    const char* name;
    const char* file;
    // Encoder name, used as given for spec.video.codec.
    const char* codec;
};

class TestMediaNonKeyStart : public testing::TestWithParam<NonKeyCase> { };

TEST_P(TestMediaNonKeyStart, FirstWrittenPacketsAreNotKeyFrames)
{
    MediaSpec spec;
    spec.duration = 1.0; // 25 pictures, key frames at 0, 12 and 24
    spec.has_audio = false;
    spec.video.codec = GetParam().codec;
    spec.video.gop_size = 12;
    // Of the 25 packets, 20 remain: the key frame at 0 is among the 5 dropped, so only the key
    // frames at 12 and 24 are left.
    spec.drop_leading_video_packets = 5;
    TTempDir dir;
    const std::string path = dir.File(GetParam().file);
    Result result = Generate(spec, path);
    ASSERT_TRUE(result.ok) << result.error;

    MediaInfo info = Probe(path);
    ASSERT_TRUE(info.ok) << info.error;
    SCOPED_TRACE(Describe(info));
    const StreamInfo* v = info.Video();
    ASSERT_NE(v, nullptr);
    // 25 packets written minus the 5 dropped.
    EXPECT_EQ(v->packets, 20);
    EXPECT_FALSE(v->first_packet_key);
    EXPECT_EQ(v->key_packets, 2);
    // The stream now starts at a later picture, so its first timestamp is above zero.
    EXPECT_GT(v->first_packet_pts, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, TestMediaNonKeyStart,
    testing::Values(
        NonKeyCase {"Mpeg4InMp4", "clip.mp4", "mpeg4"}, NonKeyCase {"H264InMkv", "clip.mkv", "libx264"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TestMediaGap, SkipsFramesButKeepsTheClock)
{
    TTempDir dir;
    // Both variants share one temporary folder, each writing a file of its own.
    for (bool with_audio_gap : {false, true}) {
        SCOPED_TRACE(with_audio_gap ? "audio cut too" : "video only");
        MediaSpec spec;
        spec.duration = 2.0;
        spec.video.codec = "mpeg4";
        spec.audio.codec = "aac";
        // 2.0 s at 25 pictures a second is 50 pictures; leaving out 5 from picture 20 leaves the
        // 45 expected below.
        spec.gap_at_frame = 20;
        spec.gap_frames = 5;
        spec.gap_in_audio = with_audio_gap;
        const std::string path = dir.File(with_audio_gap ? "both.mp4" : "video.mp4");
        Result result = Generate(spec, path);
        ASSERT_TRUE(result.ok) << result.error;

        MediaInfo info = Probe(path);
        ASSERT_TRUE(info.ok) << info.error;
        SCOPED_TRACE(Describe(info));
        const StreamInfo* v = info.Video();
        const StreamInfo* a = info.Audio();
        ASSERT_TRUE(v && a);
        EXPECT_EQ(v->frames, 45);
        EXPECT_NEAR(v->max_frame_gap, 6 / 25.0, 0.002); // frame 19 -> frame 25
        // The pictures after the gap keep their own times, so the stream still ends at 2 s.
        EXPECT_NEAR(v->measured_duration, 2.0, 0.002);
        if (with_audio_gap) {
            // The cut is 5 pictures, or 0.2 s. Rounding to whole 1024-sample frames at 44100 Hz
            // may shorten the measured gap by one frame: 0.2 - 0.0232, about 0.177 s.
            EXPECT_GE(a->max_frame_gap, 0.2 - 1024 / 44100.0);
            // 0.2 s at 44100 Hz is 8820 samples, so a cut must remove at least 8000 of the full
            // 88200.
            EXPECT_LT(a->samples, 88200 - 8000);
        } else {
            // Without a cut, the largest gap is one AAC frame: 1024 / 44100, about 23.2 ms.
            EXPECT_NEAR(a->max_frame_gap, 1024 / 44100.0, 0.001);
            // 2 s at 44100 Hz is 88200 samples; rounding up to whole frames may add some.
            EXPECT_GE(a->samples, 88200);
        }
    }
}

struct RawCase {
    const char* name;
    const char* file;
    // An empty format leaves the choice to the file name.
    const char* format;
    const char* codec;
};

class TestMediaRawStream : public testing::TestWithParam<RawCase> { };

TEST_P(TestMediaRawStream, StatesNoDurationButDecodesToTheFullLength)
{
    const RawCase& c = GetParam();
    MediaSpec spec;
    spec.duration = 1.0;
    // Only the m4v case names a format; the other two rely on their extension.
    spec.format = c.format;
    TTempDir dir;
    const std::string path = dir.File(c.file);
    Result result = Generate(spec, path);
    ASSERT_TRUE(result.ok) << result.error;

    MediaInfo info = Probe(path);
    ASSERT_TRUE(info.ok) << info.error;
    SCOPED_TRACE(Describe(info));
    // A bare elementary stream holds one stream, so only one of the spec's default streams
    // survives.
    ASSERT_EQ(info.streams.size(), 1u);
    const StreamInfo& s = info.streams[0];
    EXPECT_EQ(s.codec, c.codec);
    // Only an estimate from the file size is available.
    EXPECT_EQ(info.duration_source, "bitrate");
    // Decoding every packet must give the full second, to within 3%.
    EXPECT_NEAR(s.measured_duration, 1.0, 0.03);
}

INSTANTIATE_TEST_SUITE_P(Streams, TestMediaRawStream,
    testing::Values(RawCase {"H264", "clip.h264", "", "h264"}, RawCase {"Mpeg4", "clip.m4v", "m4v", "mpeg4"},
        RawCase {"Mp2", "clip.mp2", "", "mp2"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TestMediaTruncatedMp4, CannotBeOpened)
{
    TTempDir dir;
    MediaSpec spec;
    spec.duration = 1.0;
    spec.video.codec = "libx264";
    spec.audio.codec = "aac";
    const std::string whole = dir.File("whole.mp4");
    const std::string cut = dir.File("cut.mp4");
    // The uncut file is kept for the size comparison and as proof that the same spec opens when
    // whole.
    ASSERT_TRUE(Generate(spec, whole).ok);
    spec.truncate_before_index = true;
    Result result = Generate(spec, cut);
    ASSERT_TRUE(result.ok) << result.error;

    ASSERT_TRUE(std::filesystem::exists(cut));
    const auto cut_size = std::filesystem::file_size(cut);
    // More than 10000 bytes remain, so the refusal below comes from the missing index, not from an
    // empty file.
    EXPECT_GT(cut_size, 10000u) << "the media data stays";
    EXPECT_LT(cut_size, std::filesystem::file_size(whole));
    MediaInfo info = Probe(cut);
    EXPECT_FALSE(info.ok);
    // INVALIDDATA, not an open error such as ENOENT: the file exists but cannot be read as MP4.
    EXPECT_EQ(info.error_code, AVERROR_INVALIDDATA) << info.error;
    EXPECT_TRUE(Probe(whole).ok);
}

// ------------------------------------------------------------ refusals

struct FailureCase {
    const char* name;
    const char* file;
    std::function<void(MediaSpec&)> setup;
    // Matched with find, so any part of the message will do.
    const char* error; // a part of the error text
};

// Each case makes a single change to the default spec and expects Generate to refuse it before
// leaving any file behind.
const FailureCase kFailureCases[] = {
    {"UnknownEncoder", "a.mp4", [](MediaSpec& s) { s.video.codec = "nosuchcodec"; },
        "unknown encoder 'nosuchcodec'"},
    {"AudioNameForVideo", "a.mp4", [](MediaSpec& s) { s.video.codec = "aac"; }, "is not a video encoder"},
    {"H263SizeRefused", "a.3gp",
        [](MediaSpec& s) {
            // Unlike ThreeGpH263Aac, the picture size stays at the default, which this encoder
            // will not open with.
            s.video.codec = "h263";
            s.audio.codec = "aac";
        },
        "cannot open encoder 'h263'"},
    {"ContainerCannotHoldCodec", "a.mp4", [](MediaSpec& s) { s.video.codec = "wmv2"; },
        "format 'mp4' cannot hold video codec 'wmv2'"},
    {"UnknownExtension", "a.xyz", [](MediaSpec&) {}, "no format for the file name"},
    {"UnknownFormat", "a.mp4", [](MediaSpec& s) { s.format = "nosuchformat"; },
        "unknown format 'nosuchformat'"},
    {"MissingFolder", "missing/a.mp4", [](MediaSpec&) {}, "cannot open '"},
    {"SampleRateRefused", "a.ac3", [](MediaSpec& s) { s.audio.sample_rate = 22050; },
        "encoder 'ac3' does not support 22050 Hz"},
    {"ChannelsRefused", "a.mp3", [](MediaSpec& s) { s.audio.channels = 6; },
        "encoder 'libmp3lame' does not support 6 channels"},
    {"PixelFormatRefused", "a.avi", [](MediaSpec& s) { s.video.pixel_format = "rgb24"; },
        "does not support pixel format 'rgb24'"},
    {"UnknownPixelFormat", "a.avi", [](MediaSpec& s) { s.video.pixel_format = "nosuchformat"; },
        "unknown pixel format 'nosuchformat'"},
    {"UnknownEncoderOption", "a.avi", [](MediaSpec& s) { s.video.options["nosuchoption"] = "1"; },
        "has no option 'nosuchoption'"},
    {"UnknownMuxerOption", "a.mp4", [](MediaSpec& s) { s.format_options["nosuchoption"] = "1"; },
        "format 'mp4' has no option 'nosuchoption'"},
    {"NoIndexToCut", "a.avi", [](MediaSpec& s) { s.truncate_before_index = true; },
        "has no index to cut before"},
    {"ZeroDuration", "a.avi", [](MediaSpec& s) { s.duration = 0; }, "invalid duration"},
    {"ZeroSize", "a.avi", [](MediaSpec& s) { s.video.width = 0; }, "invalid picture size"},
    {"NothingToWrite", "a.wav", [](MediaSpec& s) { s.has_audio = false; }, "nothing to write"},
    {"RotationNotHeld", "a.avi", [](MediaSpec& s) { s.video.rotation = 90; },
        "format 'avi' cannot hold a rotation"},
    {"RotationNotQuarter", "a.mp4", [](MediaSpec& s) { s.video.rotation = 45; }, "invalid rotation 45"},
};

class TestMediaRefusal : public testing::TestWithParam<FailureCase> { };

TEST_P(TestMediaRefusal, WithAReasonAndNoFileLeft)
{
    const FailureCase& c = GetParam();
    MediaSpec spec;
    // Short, because the cases that do get as far as writing should fail early in any event.
    spec.duration = 0.5;
    c.setup(spec);
    TTempDir dir;
    Result result = Generate(spec, dir.File(c.file));
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    // The folder must be empty afterwards, with neither the output nor a temporary file in it. In
    // MissingFolder the subfolder itself is never created.
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, TestMediaRefusal, testing::ValuesIn(kFailureCases),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TestMediaGenerate, ReplacesAnExistingFile)
{
    TTempDir dir;
    const std::string path = dir.File("clip.avi");
    MediaSpec spec;
    spec.duration = 0.5;
    ASSERT_TRUE(Generate(spec, path).ok);
    spec.video.width = 160;
    spec.video.height = 120;
    // Same path, different size, so the width read back shows which of the two files remains.
    ASSERT_TRUE(Generate(spec, path).ok);
    MediaInfo info = Probe(path);
    ASSERT_TRUE(info.ok && info.Video()) << info.error;
    EXPECT_EQ(info.Video()->width, 160);
    // The replaced file must not leave a second copy or a temporary file beside it.
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string> {"clip.avi"});
}

TEST(TestMediaGenerate, ExtraStreamsKeepTheirOrderRatesAndTags)
{
    TTempDir dir;
    const std::string path = dir.File("multi.mkv");
    MediaSpec spec;
    spec.duration = 1.0;
    // The main audio stream comes before the main video. The extra video and extra audio follow in
    // that order, giving the four positions checked below.
    spec.audio_first = true;
    spec.video.codec = "mpeg4";
    spec.audio = {.codec = "aac", .sample_rate = 48000, .channels = 2};
    spec.extra_video.push_back({.codec = "mpeg4", .width = 128, .height = 96, .frame_rate = {15, 1}});
    spec.extra_audio.push_back({.codec = "mp2", .sample_rate = 22050, .channels = 1});
    spec.metadata["title"] = "Several streams";
    ASSERT_TRUE(Generate(spec, path).ok);

    MediaInfo info = Probe(path);
    ASSERT_TRUE(info.ok) << info.error;
    SCOPED_TRACE(Describe(info));
    ASSERT_EQ(info.streams.size(), 4u);
    EXPECT_EQ(info.streams[0].type, "audio");
    EXPECT_EQ(info.streams[0].sample_rate, 48000);
    EXPECT_EQ(info.streams[1].type, "video");
    // The main video keeps the default width of the VideoSpec.
    EXPECT_EQ(info.streams[1].width, 320);
    EXPECT_EQ(info.streams[2].type, "video");
    EXPECT_EQ(info.streams[2].width, 128);
    // 1.0 s at 15 pictures a second.
    EXPECT_EQ(info.streams[2].frames, 15);
    EXPECT_EQ(info.streams[3].type, "audio");
    EXPECT_EQ(info.streams[3].codec, "mp2");
    EXPECT_EQ(info.streams[3].sample_rate, 22050);
    EXPECT_EQ(info.streams[3].channels, 1);
    EXPECT_EQ(info.Count("video"), 2);
    EXPECT_EQ(info.metadata["title"], "Several streams");
}

TEST(TestMediaGenerate, PixelFormatsFollowTheEncoder)
{
    TTempDir dir;
    struct {
        const char* file;
        const char* codec;
        const char* asked;
        const char* expected;
    } cases[] = {
        {"mpeg2.mov", "mpeg2video", "yuv422p", "yuv422p"},
        {"mjpeg.mov", "mjpeg", "", "yuvj420p"}, // the encoder's first choice
        {"raw.avi", "rawvideo", "", "yuv420p"}, // an encoder without a list
        {"raw444.nut", "rawvideo", "yuv444p", "yuv444p"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec);
        MediaSpec spec;
        spec.duration = 0.2;
        spec.has_audio = false;
        spec.video.codec = c.codec;
        spec.video.pixel_format = c.asked;
        const std::string path = dir.File(c.file);
        Result result = Generate(spec, path);
        ASSERT_TRUE(result.ok) << result.error;
        MediaInfo info = Probe(path);
        ASSERT_TRUE(info.ok && info.Video()) << info.error;
        EXPECT_EQ(info.Video()->pixel_format, c.expected);
    }
}

// ------------------------------------------------------------ inspector

TEST(TestMediaProbe, MeasuresLevelAndToneOfEachChannel)
{
    TTempDir dir;
    const std::string path = dir.File("tones.wav");
    MediaSpec spec;
    spec.duration = 1.0;
    // No codec is named, so the default audio codec is used, and wav holds it.
    spec.audio = {.sample_rate = 48000, .channels = 6, .amplitude = 0.25};
    ASSERT_TRUE(Generate(spec, path).ok);

    ProbeOptions options;
    options.audio_levels = true;
    MediaInfo info = Probe(path, options);
    ASSERT_TRUE(info.ok && info.Audio()) << info.error;
    SCOPED_TRACE(Describe(info));
    const StreamInfo& a = *info.Audio();
    ASSERT_EQ(a.channel_rms.size(), 6u);
    ASSERT_EQ(a.channel_frequency.size(), 6u);
    // 5.1: FL FR FC LFE BL BR; the low-frequency channel gets 440 / 8 Hz.
    const double tones[] = {440, 880, 1320, 55, 2200, 2640};
    for (int ch = 0; ch < 6; ++ch) {
        // The RMS of a sine of amplitude 0.25 is 0.25 / sqrt(2), about 0.1768.
        EXPECT_NEAR(a.channel_rms[ch], 0.25 / std::sqrt(2.0), 0.002) << "channel " << ch;
        // 1% of the tone: 440 Hz may read from 435.6 to 444.4.
        EXPECT_NEAR(a.channel_frequency[ch], tones[ch], tones[ch] * 0.01) << "channel " << ch;
    }
    // A probe without audio_levels must leave the per-channel lists empty.
    EXPECT_TRUE(Probe(path).Audio()->channel_rms.empty()) << "levels only when asked";
}

TEST(TestMediaProbe, MeasuresPictureRegions)
{
    TTempDir dir;
    // Uncompressed, so the drawn values come back exactly.
    MediaSpec spec;
    spec.duration = 0.2;
    spec.has_audio = false;
    spec.video = {.codec = "rawvideo", .width = 128, .height = 96};
    const std::string moving = dir.File("moving.avi");
    ASSERT_TRUE(Generate(spec, moving).ok);
    // Same size, codec and duration as the moving file; only the picture content changes.
    spec.video.pattern = Pattern::kSolid;
    spec.video.solid_yuv[0] = 81;
    spec.video.solid_yuv[1] = 90;
    spec.video.solid_yuv[2] = 240;
    const std::string solid = dir.File("solid.avi");
    ASSERT_TRUE(Generate(spec, solid).ok);

    // Uses EXPECT instead of ASSERT because Google Test's ASSERT macros cannot be used in a
    // function that returns a value. On failure it returns an empty vector.
    auto means = [](const std::string& path, Region region, int frame = -1) {
        ProbeOptions options;
        options.region = region;
        options.region_frame = frame;
        MediaInfo info = Probe(path, options);
        EXPECT_TRUE(info.ok && info.Video()) << info.error;
        return info.ok && info.Video() ? info.Video()->region_yuv : std::vector<double> {};
    };

    // Both the whole picture and a 20x20 part at (10, 10) give the drawn values exactly, since raw
    // video keeps them.
    EXPECT_EQ(means(solid, {}), (std::vector<double> {81, 90, 240}));
    EXPECT_EQ(means(solid, {10, 10, 20, 20}), (std::vector<double> {81, 90, 240}));

    // Chroma ramps: U grows to the right, V downwards.
    auto left = means(moving, {0, 0, 32, 0});
    auto right = means(moving, {96, 0, 32, 0});
    auto top = means(moving, {0, 0, 0, 24});
    auto bottom = means(moving, {0, 72, 0, 24});
    ASSERT_EQ(left.size(), 3u);
    ASSERT_EQ(right.size(), 3u);
    ASSERT_EQ(top.size(), 3u);
    ASSERT_EQ(bottom.size(), 3u);
    // U must rise by more than 60 from the left strip to the right strip.
    EXPECT_LT(left[1] + 60, right[1]);
    EXPECT_LT(top[2] + 60, bottom[2]);

    // The frame counter: the last of 16 cells (8 pixels wide, 6 lines high)
    // holds bit 0 of the picture number.
    const Region bit0 {120, 90, 8, 6};
    // 16 is the studio-range black and 235 the studio-range white: pictures 0 and 2 have bit 0
    // clear, picture 1 has it set.
    EXPECT_EQ(means(moving, bit0, 0)[0], 16);
    EXPECT_EQ(means(moving, bit0, 1)[0], 235);
    EXPECT_EQ(means(moving, bit0, 2)[0], 16);
    // 0.2 s at the default rate has no 100th picture.
    EXPECT_TRUE(means(moving, bit0, 99).empty()) << "no such picture";
}

TEST(TestMediaGenerate, RotationIsADisplayMatrixPlayersRead)
{
    TTempDir dir;
    MediaSpec spec;
    spec.duration = 0.2;
    spec.has_audio = false;
    // 160x96 is wider than tall, so a stored picture that had been turned would show swapped
    // sizes.
    spec.video = {.codec = "mpeg4", .width = 160, .height = 96, .pattern = Pattern::kCorners};
    const struct {
        const char* file;
        int rotation;
        bool mirrored;
    } cases[] = {{"r90.mp4", 90, false}, {"r180.mov", 180, false}, {"r270.3gp", 270, false},
        {"r90m.mp4", 90, true}, {"r0m.mp4", 0, true}, {"plain.mp4", 0, false}, {"r-90.mp4", -90, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        spec.video.rotation = c.rotation;
        spec.video.mirrored = c.mirrored;
        ASSERT_TRUE(Generate(spec, dir.File(c.file)).ok);
        ProbeOptions container_only;
        // Reads only the container, since the turn and the mirror are stored there and not in the
        // pictures.
        container_only.decode = false;
        const MediaInfo info = Probe(dir.File(c.file), container_only);
        ASSERT_TRUE(info.ok && info.Video()) << info.error;
        // For example, -90 is expected back as (-90 + 360) % 360 = 270.
        EXPECT_EQ(info.Video()->rotation, (c.rotation + 360) % 360);
        EXPECT_EQ(info.Video()->mirrored, c.mirrored);
        // The stored picture is not turned.
        EXPECT_EQ(info.Video()->width, 160);
        EXPECT_EQ(info.Video()->height, 96);
        // mediainfo reads the turn as players do (a mirror is beyond it).
        const auto tracks = test::ReadMediaInfo(dir.File(c.file));
        if (tracks && !c.mirrored) {
            const test::MediaInfoTrack* video = test::FindTrack(*tracks, "Video");
            ASSERT_TRUE(video);
            const auto rotation = video->find("Rotation");
            // A file without a Rotation field counts as 0, so plain.mp4 matches as well.
            const double degrees = rotation == video->end() ? 0 : std::stod(rotation->second);
            EXPECT_EQ(degrees, (c.rotation + 360) % 360);
        }
    }

    // The corner picture: white top left, grey top right, dark elsewhere.
    spec.video.codec = "rawvideo";
    spec.video.rotation = 0;
    spec.video.mirrored = false;
    ASSERT_TRUE(Generate(spec, dir.File("corners.avi")).ok);
    auto luma = [&](Region region) {
        ProbeOptions options;
        options.region = region;
        const MediaInfo info = Probe(dir.File("corners.avi"), options);
        EXPECT_TRUE(info.ok && info.Video()) << info.error;
        return info.ok && info.Video() ? info.Video()->region_yuv.at(0) : -1.0;
    };
    // Each region is a quarter of the width (40 of 160) and a quarter of the height (24 of 96),
    // taken at one corner.
    EXPECT_EQ(luma({0, 0, 40, 24}), 235);
    EXPECT_EQ(luma({120, 0, 40, 24}), 128);
    EXPECT_EQ(luma({0, 72, 40, 24}), 16);
    EXPECT_EQ(luma({120, 72, 40, 24}), 16);
}

TEST(TestMediaProbe, ReportsFilesItCannotOpen)
{
    TTempDir dir;
    const std::string missing = dir.File("missing.mp4");
    MediaInfo info = Probe(missing);
    EXPECT_FALSE(info.ok);
    // The open error is passed on as AVERROR(ENOENT), and the message names the path.
    EXPECT_EQ(info.error_code, AVERROR(ENOENT));
    EXPECT_NE(info.error.find(missing), std::string::npos) << info.error;

    const std::string text = dir.File("notes.txt");
    // The temporary stream is flushed and closed at the end of this statement, before the probe
    // reads the file.
    std::ofstream(text) << "This is not a media file.\n";
    info = Probe(text);
    EXPECT_FALSE(info.ok);
    // The file exists but no format recognises it.
    EXPECT_EQ(info.error_code, AVERROR_INVALIDDATA) << info.error;
}

} // namespace
} // namespace trevalux::testmedia
