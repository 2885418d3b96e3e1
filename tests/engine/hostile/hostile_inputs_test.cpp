// Whatever users point the converter at: empty and mislabelled files, files
// cut short or damaged in the middle, special files that would block or never
// end, and the odd layouts of real files. Each must end either refused with a
// reason (at AddInput/SetOutput or as a failed run) or as a finished run
// with a file the libraries can read; never a crash or a hang (the suite's
// time-out bounds every case), and the input keeps every byte.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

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

// Writes the AWidth low bytes of AValue at AOffset, least significant first.
void PatchLE(std::string& ABytes, size_t AOffset, uint32_t AValue, int AWidth = 4)
{
    for (int i = 0; i < AWidth; ++i)
        ABytes.at(AOffset + static_cast<size_t>(i)) = static_cast<char>(AValue >> (8 * i));
}

// Where the data of the first chunk or box AName (a four-character code)
// begins, searched from AFrom on.
size_t DataOf(const std::string& ABytes, const char* AName, size_t AFrom = 0)
{
    const size_t at = ABytes.find(AName, AFrom);
    EXPECT_NE(at, std::string::npos) << AName;
    return at == std::string::npos ? ABytes.size() : at + 8;
}

// A generated file whose header APatch rewrites in place.
std::string Patched(const TTempDir& ADir, const std::string& AName, const testmedia::MediaSpec& ASpec,
    const std::function<void(std::string&)>& APatch)
{
    std::string bytes = ReadWholeFile(Generated(ADir, AName, ASpec));
    APatch(bytes);
    WriteBytes(ADir.File(AName), bytes);
    return ADir.File(AName);
}

// The AVI main header ("avih"), the video stream header ("strh" of "vids")
// and its picture format ("strf", a BITMAPINFOHEADER).
struct TAviHeaders {
    explicit TAviHeaders(const std::string& ABytes)
        : Main(DataOf(ABytes, "avih"))
        , Video(DataOf(ABytes, "strh", Main))
        , Format(DataOf(ABytes, "strf", Video))
    {
        EXPECT_EQ(ABytes.compare(Video, 4, "vids"), 0);
    }
    static constexpr size_t kMicroSecPerFrame = 0, kTotalFrames = 16, kWidth = 32, kHeight = 36; // in avih
    static constexpr size_t kScale = 20, kRate = 24, kLength = 32; // in strh
    static constexpr size_t kBiWidth = 4, kBiHeight = 8; // in strf
    size_t Main, Video, Format;
};

std::string AviWithHeader(const TTempDir& ADir, const std::string& AName,
    const std::function<void(std::string&, const TAviHeaders&)>& APatch,
    const testmedia::MediaSpec& ASpec = Mpeg4Mp3(2))
{
    return Patched(ADir, AName, ASpec, [&](std::string& ABytes) { APatch(ABytes, TAviHeaders(ABytes)); });
}

void ClaimHugePictures(std::string& ABytes, const TAviHeaders& AHeaders)
{
    for (const size_t at : {AHeaders.Main + TAviHeaders::kWidth, AHeaders.Main + TAviHeaders::kHeight,
             AHeaders.Format + TAviHeaders::kBiWidth, AHeaders.Format + TAviHeaders::kBiHeight})
        PatchLE(ABytes, at, 65535);
}

// A WAV file (16-bit PCM, stereo, 44.1 kHz) whose format chunk APatch
// rewrites: channels at 2, sample rate at 4, bytes a second at 8, block
// size at 12.
std::string WavWithFormat(
    const TTempDir& ADir, const std::string& AName, const std::function<void(std::string&, size_t)>& APatch)
{
    testmedia::MediaSpec spec;
    spec.has_video = false;
    spec.audio.codec = "pcm_s16le";
    return Patched(ADir, AName, spec, [&](std::string& ABytes) { APatch(ABytes, DataOf(ABytes, "fmt ")); });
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
    // MPEG-4 pictures say their own size, which the decoder believes.
    {"AVI claiming 65535x65535 pictures",
        [](const TTempDir& d) { return AviWithHeader(d, "huge.avi", ClaimHugePictures); }, TEnd::Done},
    // Raw pictures have only the header's size: a 65535x65535 picture
    // needs 6 GiB, no encoder takes it, and no packet is that large.
    {"raw AVI claiming 65535x65535 pictures",
        [](const TTempDir& d) {
            auto spec = Mpeg4Mp3(2);
            spec.video.codec = "rawvideo";
            spec.video.width = 64;
            spec.video.height = 48;
            return AviWithHeader(d, "hugeraw.avi", ClaimHugePictures, spec);
        },
        TEnd::Refused},
    {"AVI at frame rate 0",
        [](const TTempDir& d) {
            return AviWithHeader(d, "rate0.avi", [](std::string& b, const TAviHeaders& h) {
                PatchLE(b, h.Main + TAviHeaders::kMicroSecPerFrame, 0);
                PatchLE(b, h.Video + TAviHeaders::kRate, 0);
            });
        },
        TEnd::Done},
    {"AVI at frame rate 1/0",
        [](const TTempDir& d) {
            return AviWithHeader(d, "rate1by0.avi", [](std::string& b, const TAviHeaders& h) {
                PatchLE(b, h.Video + TAviHeaders::kScale, 0);
                PatchLE(b, h.Video + TAviHeaders::kRate, 1);
            });
        },
        TEnd::Done},
    {"AVI claiming 4294967295 frames",
        [](const TTempDir& d) {
            return AviWithHeader(d, "endless.avi", [](std::string& b, const TAviHeaders& h) {
                PatchLE(b, h.Main + TAviHeaders::kTotalFrames, 0xFFFFFFFFu);
                PatchLE(b, h.Video + TAviHeaders::kLength, 0xFFFFFFFFu);
            });
        },
        TEnd::Done},
    {"MP4 lasting 136 years",
        [](const TTempDir& d) {
            auto spec = Mpeg4Mp3(2);
            spec.audio.codec = "aac";
            return Patched(d, "years.mp4", spec, [](std::string& b) {
                const size_t mvhd = DataOf(b, "mvhd"); // version 0: times, time scale, duration
                ASSERT_EQ(b[mvhd], 0);
                PatchLE(b, mvhd + 12, 1);
                PatchLE(b, mvhd + 16, 0xFFFFFFF0u);
            });
        },
        TEnd::Done},
    {"WAV with 255 channels",
        [](const TTempDir& d) {
            return WavWithFormat(d, "channels255.wav", [](std::string& b, size_t fmt) {
                PatchLE(b, fmt + 2, 255, 2);
                PatchLE(b, fmt + 8, 44100u * 510u);
                PatchLE(b, fmt + 12, 510, 2);
            });
        },
        TEnd::Refused},
    {"WAV at 1 Hz",
        [](const TTempDir& d) {
            return WavWithFormat(d, "rate1.wav", [](std::string& b, size_t fmt) {
                PatchLE(b, fmt + 4, 1);
                PatchLE(b, fmt + 8, 4);
            });
        },
        TEnd::Refused},
    {"subtitle track first",
        [](const TTempDir& d) {
            auto spec = Mpeg4Mp3(2);
            spec.subtitle_first = true;
            return Generated(d, "subtitlefirst.mkv", spec);
        },
        TEnd::Done},
    {"video stream without pictures",
        [](const TTempDir& d) {
            auto spec = Mpeg4Mp3(2);
            spec.gap_at_frame = 0;
            spec.gap_frames = 1000;
            return Generated(d, "nopictures.mkv", spec);
        },
        TEnd::Refused},
    {"audio track first",
        [](const TTempDir& d) {
            auto spec = Mpeg4Mp3(2);
            spec.audio_first = true;
            return Generated(d, "audiofirst.avi", spec);
        },
        TEnd::Done},
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) // GCC
#define TRX_SANITIZED 1
#elif defined(__has_feature) // Clang
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TRX_SANITIZED 1
#endif
#endif

// Caps the address space of the process while it lives, some way above
// what it uses now: an allocation of the size an absurd header asks for
// (gigabytes for one picture) fails instead of taking the machine's memory.
// Sanitizer builds reserve terabytes of address space for their own use and
// run without the cap.
class TAddressSpaceCap {
public:
    static constexpr rlim_t kHeadroom = rlim_t {2} << 30;

    TAddressSpaceCap()
    {
#if !defined(TRX_SANITIZED)
        ::getrlimit(RLIMIT_AS, &Saved);
        std::ifstream statm("/proc/self/statm");
        unsigned long long pages = 0;
        statm >> pages;
        rlimit cap = Saved;
        cap.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + kHeadroom;
        Active = pages > 0 && cap.rlim_cur < Saved.rlim_max && ::setrlimit(RLIMIT_AS, &cap) == 0;
#endif
    }
    ~TAddressSpaceCap()
    {
        if (Active)
            ::setrlimit(RLIMIT_AS, &Saved);
    }
    TAddressSpaceCap(const TAddressSpaceCap&) = delete;
    TAddressSpaceCap& operator=(const TAddressSpaceCap&) = delete;

private:
    rlimit Saved {};
    bool Active = false;
};

class HostileInputs : public TTranscodeFixture { };

TEST_F(HostileInputs, EachIsRefusedWithAReasonOrConvertedAndNoneIsTouched)
{
    const TAddressSpaceCap cap;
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

// A file still being written (a download, a recording) while it is
// converted: the engine converts what it finds and ends, whether or not the
// writer has finished by then.
TEST_F(HostileInputs, AFileThatGrowsWhileItIsConvertedEndsWithWhatWasThere)
{
    auto spec = Mpeg4Mp3(4);
    spec.video.codec = "mpeg2video";
    spec.audio.codec = "mp2";
    const std::string whole = ReadWholeFile(Generated(Dir, "whole.mpg", spec));
    const std::string input = Dir.File("growing.mpg");
    const size_t start = whole.size() / 4;
    WriteBytes(input, whole.substr(0, start));
    std::atomic<bool> stop {false};
    std::thread writer([&] {
        std::ofstream out(input, std::ios::binary | std::ios::app);
        constexpr size_t kChunk = 16384;
        for (size_t at = start; at < whole.size() && !stop; at += kChunk) {
            out.write(whole.data() + at, static_cast<std::streamsize>(std::min(kChunk, whole.size() - at)));
            out.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    TOutputOptions options;
    options.VideoCodec = "mpeg4";
    options.AudioCodec = "aac";
    const std::string output = Dir.File("grown.mp4");
    const bool prepared = Prepare(input, output, options);
    const TRunRecord run = prepared ? Run() : TRunRecord();
    stop = true;
    writer.join();
    ASSERT_TRUE(prepared) << SetupError;
    ASSERT_TRUE(run.Terminated);
    EXPECT_TRUE(run.Finished && !run.Exception) << run.Message;
    const testmedia::MediaInfo out = testmedia::Probe(output);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_NE(out.Video(), nullptr);
    EXPECT_NE(out.Audio(), nullptr);
}

} // namespace
} // namespace trevalux::test
