// Whatever users point the converter at: empty and mislabelled files, files
// cut short or damaged in the middle, special files that would block or never
// end, and the odd layouts of real files. Each must end either refused with a
// reason (at AddInput/SetOutput or as a failed run) or as a finished run
// with a file the libraries can read; never a crash or a hang (the suite's
// time-out bounds every case), and the input keeps every byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "engine/transcode/transcode_fixture.h"

namespace trevalux::test {
namespace {

enum class TEnd {
    Refused, // AddInput or SetOutput fails with a reason, or the run fails with one
    Done, // the run finishes and the output holds what the input had
};

struct THostileCase {
    const char* Name;
    // Writes the input into the folder and returns its path.
    std::function<std::string(const TTempDir&)> Make;
    TEnd End;
};

void WriteBytes(const std::string& APath, const std::string& ABytes)
{
    std::ofstream(APath, std::ios::binary | std::ios::trunc) << ABytes;
}

testmedia::MediaSpec Mpeg4Mp3(double ASeconds)
{
    testmedia::MediaSpec spec;
    spec.duration = ASeconds;
    spec.video.codec = "mpeg4";
    spec.audio.codec = "libmp3lame";
    return spec;
}

std::string Generated(const TTempDir& ADir, const std::string& AName, const testmedia::MediaSpec& ASpec)
{
    const std::string path = ADir.File(AName);
    const auto r = testmedia::Generate(ASpec, path);
    EXPECT_TRUE(r.ok) << r.error;
    return path;
}

// A generated clip cut to APercent of its bytes.
std::string CutTo(
    const TTempDir& ADir, const std::string& AName, const testmedia::MediaSpec& ASpec, int APercent)
{
    const std::string path = Generated(ADir, AName, ASpec);
    std::filesystem::resize_file(
        path, std::filesystem::file_size(path) * static_cast<unsigned>(APercent) / 100);
    return path;
}

// A generated clip with 4 KiB of pseudo-random bytes written over its middle.
std::string Damaged(const TTempDir& ADir, const std::string& AName, const testmedia::MediaSpec& ASpec)
{
    std::string bytes = ReadWholeFile(Generated(ADir, AName, ASpec));
    uint32_t state = 0x2545F491u;
    const size_t from = bytes.size() / 2;
    for (size_t i = from; i < bytes.size() && i < from + 4096; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = static_cast<char>(state);
    }
    const std::string path = ADir.File(AName);
    WriteBytes(path, bytes);
    return path;
}

const THostileCase kCases[] = {
    {"zero bytes",
        [](const TTempDir& d) {
            WriteBytes(d.File("empty.mp4"), "");
            return d.File("empty.mp4");
        },
        TEnd::Refused},
    {"text with a media extension",
        [](const TTempDir& d) {
            WriteBytes(d.File("notes.avi"), "Shopping list\nmilk\nbread\n");
            return d.File("notes.avi");
        },
        TEnd::Refused},
    {"MP4 cut at 10 %", [](const TTempDir& d) { return CutTo(d, "cut10.mp4", Mpeg4Mp3(2), 10); },
        TEnd::Refused},
    {"MP4 cut at 50 %", [](const TTempDir& d) { return CutTo(d, "cut50.mp4", Mpeg4Mp3(2), 50); },
        TEnd::Refused},
    {"MP4 cut at 90 %", [](const TTempDir& d) { return CutTo(d, "cut90.mp4", Mpeg4Mp3(2), 90); },
        TEnd::Refused},
    {"MP4 without its index",
        [](const TTempDir& d) {
            auto spec = Mpeg4Mp3(2);
            spec.truncate_before_index = true;
            return Generated(d, "noindex.mp4", spec);
        },
        TEnd::Refused},
    {"AVI cut at 10 %", [](const TTempDir& d) { return CutTo(d, "cut10.avi", Mpeg4Mp3(2), 10); }, TEnd::Done},
    {"AVI cut at 50 %", [](const TTempDir& d) { return CutTo(d, "cut50.avi", Mpeg4Mp3(2), 50); }, TEnd::Done},
    {"AVI cut at 90 %", [](const TTempDir& d) { return CutTo(d, "cut90.avi", Mpeg4Mp3(2), 90); }, TEnd::Done},
    {"AVI with garbage in the middle",
        [](const TTempDir& d) { return Damaged(d, "garbage.avi", Mpeg4Mp3(2)); }, TEnd::Done},
    {"MPEG with garbage in the middle",
        [](const TTempDir& d) {
            auto spec = Mpeg4Mp3(2);
            spec.video.codec = "mpeg2video";
            spec.audio.codec = "mp2";
            return Damaged(d, "garbage.mpg", spec);
        },
        TEnd::Done},
    {"FIFO without a writer",
        [](const TTempDir& d) {
            EXPECT_EQ(::mkfifo(d.File("fifo.mp4").c_str(), 0600), 0);
            return d.File("fifo.mp4");
        },
        TEnd::Refused},
    {"endless device", [](const TTempDir&) { return std::string("/dev/zero"); }, TEnd::Refused},
    {"three audio tracks",
        [](const TTempDir& d) {
            auto spec = Mpeg4Mp3(2);
            spec.video.codec = "libx264";
            spec.video.options = {{"preset", "ultrafast"}};
            spec.audio.codec = "aac";
            spec.extra_audio = {{.codec = "aac", .channels = 1}, {.codec = "aac", .sample_rate = 48000}};
            return Generated(d, "tracks.mkv", spec);
        },
        TEnd::Done},
    {"audio track first",
        [](const TTempDir& d) {
            auto spec = Mpeg4Mp3(2);
            spec.audio_first = true;
            return Generated(d, "audiofirst.avi", spec);
        },
        TEnd::Done},
};

class HostileInputs : public TTranscodeFixture { };

TEST_F(HostileInputs, EachIsRefusedWithAReasonOrConvertedAndNoneIsTouched)
{
    int n = 0;
    for (const THostileCase& c : kCases) {
        SCOPED_TRACE(c.Name);
        const std::string input = c.Make(Dir);
        const bool regular = std::filesystem::is_regular_file(input);
        const std::string before = regular ? ReadWholeFile(input) : std::string();
        const std::string output = Dir.File("out" + std::to_string(n++) + ".mp4");
        TOutputOptions options;
        options.VideoCodec = "mpeg4";
        options.AudioCodec = "aac";

        bool refused = false;
        std::string reason;
        if (!Prepare(input, output, options)) {
            refused = true;
            reason = SetupError;
        } else {
            const TRunRecord run = Run();
            ASSERT_TRUE(run.Terminated);
            refused = !run.Finished || run.Exception;
            reason = run.Message;
        }
        if (c.End == TEnd::Refused) {
            EXPECT_TRUE(refused);
            EXPECT_FALSE(reason.empty());
        } else {
            EXPECT_FALSE(refused) << reason;
            const testmedia::MediaInfo out = testmedia::Probe(output);
            EXPECT_TRUE(out.ok) << out.error;
            EXPECT_NE(out.Audio(), nullptr);
        }
        if (regular) {
            EXPECT_TRUE(ReadWholeFile(input) == before) << "the input was changed";
        }
        Engine.ClearTasks();
    }
}

} // namespace
} // namespace trevalux::test
