// A header may claim a block of any size. This WAV, 176 bytes, found by the
// probe's fuzzer, has an INFO chunk claiming 0x7f7f7f7f bytes: the demuxer
// allocated and touched 2 GB for it before failing. The libraries now refuse
// blocks that large, so probing and converting it fail with a reason while
// the process stays small.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "engine/probe/av_probe.h"
#include "engine/transcode/transcode_fixture.h"

namespace trevalux::test {
namespace {

// clang-format off
const unsigned char kClaimsTwoGigabytes[] = {
  0x52, 0x49, 0x46, 0x46, 0xc6, 0x0c, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45,
  0x66, 0x6d, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
  0x40, 0x1f, 0x00, 0x00, 0x80, 0x3e, 0x00, 0x00, 0x02, 0x00, 0x10, 0x00,
  0x4c, 0x49, 0x53, 0x54, 0x1a, 0x00, 0x00, 0x80, 0x49, 0x4e, 0x46, 0x4f,
  0x49, 0x53, 0x46, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f,
  0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f,
  0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f,
  0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f,
  0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f,
  0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f,
  0x7f, 0x7f, 0x54, 0x0e, 0x00, 0x00, 0x00, 0x23, 0x45, 0x58, 0x54, 0x2d,
  0x58, 0x2d, 0x4d, 0x45, 0x44, 0x49, 0x41, 0x2d, 0x53, 0x45, 0x51, 0x55,
  0x45, 0x4e, 0x43, 0x45, 0x3a, 0x00, 0x00, 0xae, 0x15, 0xcb, 0x28, 0x16,
  0x37, 0x31, 0xdd, 0x00, 0x00, 0x00, 0xff, 0xfb, 0x40, 0xc0, 0x00, 0x00,
  0x00, 0x00, 0x00, 0x35, 0xd7, 0x52, 0x60, 0xea
};
// clang-format on

// The peak resident size, in MiB, of a child process that runs AWork; its
// exit status says whether AWork returned true.
struct TChildRun {
    bool Ok = false;
    long PeakMiB = 0;
};

template <typename F> TChildRun InChild(F AWork)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(AWork() ? 0 : 1);
    TChildRun run;
    int status = 0;
    rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.PeakMiB = usage.ru_maxrss / 1024;
    return run;
}

constexpr long kPeakLimitMiB = 512; // the claimed block alone is 2040 MiB

class ClaimedAllocation : public TTranscodeFixture {
protected:
    std::string WriteFixture()
    {
        const std::string path = Dir.File("claims.wav");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(kClaimsTwoGigabytes), sizeof kClaimsTwoGigabytes);
        return path;
    }
};

TEST_F(ClaimedAllocation, ProbeAndConversionFailWithAReasonAndStaySmall)
{
    const std::string input = WriteFixture();
    const TChildRun probed = InChild([&] {
        TAVProbe probe;
        return !probe.LoadFile(input, "") && !probe.LastError().empty();
    });
    EXPECT_TRUE(probed.Ok) << "the probe must fail with a reason";
    EXPECT_LT(probed.PeakMiB, kPeakLimitMiB);

    const TChildRun convert = InChild([&] {
        TOutputOptions output;
        ResetOutputOptions(output);
        return !Prepare(input, Dir.File("out.mp3"), output) && !SetupError.empty();
    });
    EXPECT_TRUE(convert.Ok) << "opening it for a conversion must fail with a reason";
    EXPECT_LT(convert.PeakMiB, kPeakLimitMiB);
}

} // namespace
} // namespace trevalux::test
