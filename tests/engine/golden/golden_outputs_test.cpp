// Byte-exact outputs: one generated clip converted into every format of the
// format list (and once by stream copy) must give exactly the bytes recorded
// below. The check guards restructurings of the engine that must not change
// a single output bit; any intended change of the outputs updates the table
// in the same commit.
//
// The checksums belong to Debian 12's build of the media libraries (FFmpeg
// 5.1 with libx264, libxvid, libmp3lame and libopencore-amrnb) and to nothing
// else: another build or version writes other bytes (its version string alone
// is in most headers). libx264 is pinned (PinnedH264Params) to what makes its
// bytes a function of its input: one thread, since the automatic count
// follows the number of processors, and no AVX-512 code, which lets bytes of
// its own uninitialised buffers into its decisions.
//
// To record new checksums: TRX_GOLDEN_PRINT=1 test_engine_golden prints them
// in table order; TRX_GOLDEN_KEEP=<folder> keeps the outputs there.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/transcode/transcode_fixture.h"
#include "profiles/choice_list.h"
#include "profiles/format_catalogue.h"
#include "profiles/output_translation.h"
#include "profiles/profiles_test_support.h"

namespace trevalux::test {
namespace {

struct TGoldenCase {
    std::string_view Format; // format list entry; "copy" for the stream copy
    uint64_t Checksum; // FNV-1a 64 of the whole output file
    // List entries picked instead of the format's defaults (empty: default).
    std::string_view VideoCodec {};
    std::string_view AudioCodec {};
};

const TGoldenCase kGolden[] = {
    {"iPhone (*.mp4)", 0x0db66bf6feceb963ULL},
    {"iPhone Extra (640 x 480) (*.mp4)", 0x519c9270a844d18cULL},
    {"iPhone Wide Screen (*.mp4)", 0x30ed8db7d29e35b8ULL},
    {"iPod (*.mp4)", 0x6a0fbf38e7f66d9cULL},
    {"iPod Touch (*.mp4)", 0x0db66bf6feceb963ULL},
    {"Apple TV (*.mp4)", 0x519c9270a844d18cULL},
    {"AAC - Advance Audio Coding (*.aac)", 0x779ce0bfec9dfa79ULL},
    {"MP3 - Mpeg Layer3 Audio (*.mp3)", 0x708cf9b2af0e2575ULL},
    {"M4A - Mpeg4 Audio File (*.m4a)", 0x4410fd8f028ad032ULL},
    {"WAV - Waveform Audio (*.wav)", 0x9f99fede4e07973fULL},
    {"WMA - Windows Media Audio (*.wma)", 0xd796e0a8e1150f97ULL},
    {"3GP - Mobile Video Format (*.3gp)", 0xcd0d4bebe550c3a5ULL},
    {"3G2 - Mobile Video Format (*.3g2)", 0x0fb09eeba43ec822ULL},
    {"AVI - Audio Video Interleave (*.avi)", 0x1fdee0d28a9fb70aULL},
    {"AVI - DivX Video (*.avi)", 0xabf28f3f54ee7ae0ULL},
    {"MOV - QuickTime Video (*.mov)", 0xa82eb459da6e0941ULL},
    {"MP4 - MPEG4 Video (*.mp4)", 0x45e4143adbdde7ebULL},
    {"MPEG-1 Movie (*.mpg)", 0x2da275a353d084efULL},
    {"MPEG-2 Movie (*.mpg)", 0x9448b44cd1799530ULL},
    {"WMV - Windows Media Video (*.wmv)", 0x54dc1dd435dc8a4eULL},
    // The other encoders the lists offer.
    {"iPod (*.mp4)", 0x92fb81b630562f10ULL, "H264"},
    // High profile, B-frames, average bit rate; after another H.264 case.
    {"MP4 - MPEG4 Video (*.mp4)", 0x0a7da368c10478cdULL, "H264"},
    {"MP4 - MPEG4 Video (*.mp4)", 0x7b601dc409105edcULL, "XVid"},
    {"3GP - Mobile Video Format (*.3gp)", 0xbc6a3c7761945c3bULL, "H263"},
    {"AVI - Audio Video Interleave (*.avi)", 0xec9eda49fa70579cULL, "MPEG4", "mp3"},
    {"AVI - Audio Video Interleave (*.avi)", 0xa2dd7c9068baa1b4ULL, "MPEG4", "ac3"},
    {"copy", 0x2948d964c8a67457ULL},
};

// The generated input itself: when this one differs, the generator (or the
// library build) changed, not the engine.
constexpr uint64_t kInputChecksum = 0x7121f805cfa8d06bULL;

uint64_t Fnv1a64(const std::string& ABytes)
{
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : ABytes) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// What the conversion driver hands to SetOutput for the case's format and
// list entries, with the volume slider in its middle (255).
TOutputOptions DriverRecord(const TGoldenCase& ACase)
{
    TProfileLists lists = profiletest::ListsFor(ACase.Format);
    if (!ACase.VideoCodec.empty())
        profiletest::Choose(lists.ComboVideoCodec, ACase.VideoCodec);
    if (!ACase.AudioCodec.empty())
        profiletest::Choose(lists.ComboAudioCodec, ACase.AudioCodec);
    TOutputOptions options = profiletest::Translate(lists);
    options.AudioVolume = 255;
    if (options.VideoCodec == "libx264")
        options.ExtOptions += (options.ExtOptions.empty() ? "" : "\n") + PinnedH264Params();
    return options;
}

std::string Extension(std::string_view AFormat)
{
    const TheAVCodec* row = FindCatalogueRow(AFormat);
    EXPECT_NE(row, nullptr) << AFormat;
    return row ? OutputExtension(row->FormatCode) : ".bin";
}

class GoldenOutputs : public TTranscodeFixture {
protected:
    // Converts the clip into every case of the table and compares the bytes.
    void CheckEveryCase()
    {
        const bool print = std::getenv("TRX_GOLDEN_PRINT") != nullptr;
        const std::string input = Make("clip.mp4", H264Aac(2.0));
        const uint64_t input_sum = Fnv1a64(ReadWholeFile(input));
        if (print)
            std::printf("constexpr uint64_t kInputChecksum = 0x%016" PRIx64 "ULL;\n", input_sum);
        EXPECT_EQ(input_sum, kInputChecksum)
            << "the generated input changed: the checksums below no longer apply";

        int n = 0;
        for (const TGoldenCase& c : kGolden) {
            const std::string label
                = std::string(c.Format) + " " + std::string(c.VideoCodec) + " " + std::string(c.AudioCodec);
            SCOPED_TRACE(label);
            const bool copy = c.Format == "copy";
            const TOutputOptions options = copy ? CopyBoth() : DriverRecord(c);
            const std::string output
                = Dir.File("out" + std::to_string(n++) + (copy ? ".mp4" : Extension(c.Format)));
            const TRunRecord run = Convert(input, output, options);
            EXPECT_TRUE(run.Finished);
            EXPECT_FALSE(run.Exception) << run.Message;
            const uint64_t sum = Fnv1a64(ReadWholeFile(output));
            if (const char* keep = std::getenv("TRX_GOLDEN_KEEP")) {
                std::error_code ec;
                std::filesystem::copy_file(output,
                    std::filesystem::path(keep) / std::filesystem::path(output).filename(),
                    std::filesystem::copy_options::overwrite_existing, ec);
            }
            if (print)
                std::printf("    %s: 0x%016" PRIx64 "ULL\n", label.c_str(), sum);
            EXPECT_EQ(sum, c.Checksum) << std::hex << "0x" << sum;
        }
    }
};

TEST_F(GoldenOutputs, EveryFormatWritesTheRecordedBytes)
{
    CheckEveryCase();
}

// The pipelined run writes the packets in the plain run's order, and with
// decoder threads (the pictures' own time stamps as their clock) it puts
// every picture where the plain run does: the very same bytes.
TEST_F(GoldenOutputs, EveryFormatWritesTheRecordedBytesPipelined)
{
    Engine.SetPipelined(true);
    CheckEveryCase();
}

TEST_F(GoldenOutputs, EveryFormatWritesTheRecordedBytesWithDecoderThreadsPipelined)
{
    Engine.SetPipelined(true);
    Engine.SetCodecThreads(0);
    CheckEveryCase();
}

// What an H.264 conversion writes must not depend on what the engine (or the
// process) converted before: the High profile with B-frames gives the same
// bytes first, after a Baseline conversion and after itself.
TEST_F(GoldenOutputs, H264OutputsDoNotDependOnThePreviousTask)
{
    const std::string input = Make("clip.mp4", H264Aac(2.0));
    const TGoldenCase high {"MP4 - MPEG4 Video (*.mp4)", 0, "H264"};
    const TGoldenCase baseline {"iPod (*.mp4)", 0, "H264"};
    std::vector<uint64_t> sums;
    for (const TGoldenCase* c : {&high, &baseline, &high, &high}) {
        const std::string output = Dir.File("seq" + std::to_string(sums.size()) + ".mp4");
        const TRunRecord run = Convert(input, output, DriverRecord(*c));
        EXPECT_TRUE(run.Finished) << run.Message;
        sums.push_back(Fnv1a64(ReadWholeFile(output)));
    }
    EXPECT_EQ(sums[2], sums[0]) << "after a Baseline conversion";
    EXPECT_EQ(sums[3], sums[0]) << "after itself";
}

} // namespace
} // namespace trevalux::test
