// A whole conversion of a mutated input, the way the application runs one:
// AddInput, SetOutput, StartTasks(0), into two formats (MP4 with MPEG-4 and
// AAC, MP3 with LAME), each output held to a second at 160x120 so that a run
// stays short. Whatever the input, each task must end with one OnTerminate
// (finished or with a reason) or be refused with a reason; a crash, a hang
// (libFuzzer's -timeout), a leak or undefined behaviour is a finding.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/trevalux_engine.h"

namespace trevalux::fuzz {
namespace {

struct TOutputFormat {
    const char* FileName;
    const char* VideoCodec; // empty: no video
    const char* AudioCodec;
};

constexpr TOutputFormat kFormats[] = {
    {"out.mp4", "mpeg4", "aac"},
    {"out.mp3", "", "libmp3lame"},
};

// The folder of this process's files. Each input's files go when its
// conversion ends; libFuzzer leaves without running exit handlers, so the
// folder stays (fuzz/run.sh puts it in the build folder and clears it).
const std::filesystem::path& WorkFolder()
{
    static const std::filesystem::path folder = [] {
        std::filesystem::path dir
            = std::filesystem::temp_directory_path() / ("trevalux-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        return dir;
    }();
    return folder;
}

TOutputOptions OutputOptions(const TOutputFormat& AFormat)
{
    TOutputOptions options;
    options.RecordingTime = 1000;
    options.AudioCodec = AFormat.AudioCodec;
    if (*AFormat.VideoCodec) {
        options.VideoCodec = AFormat.VideoCodec;
        options.FrameSize = "160x120";
    } else {
        options.DisableVideo = true;
    }
    return options;
}

void Convert(const uint8_t* AData, size_t ASize)
{
    static TFFmpegEngine engine;
    int terminated = 0;
    bool reason_missing = false;
    engine.SetLogLevel(llQuiet);
    engine.OnTerminate = [&](int32_t AIndex, bool AFinished, bool, const std::string& AMessage) {
        if (AIndex < 0)
            return;
        ++terminated;
        if (!AFinished && AMessage.empty())
            reason_missing = true;
    };

    const std::string input = (WorkFolder() / "input").string();
    std::ofstream(input, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(AData), static_cast<std::streamsize>(ASize));

    engine.ClearTasks();
    int tasks = 0;
    for (const TOutputFormat& format : kFormats) {
        const std::string output = (WorkFolder() / format.FileName).string();
        std::filesystem::remove(output);
        TInputOptions input_options;
        const int32_t index = engine.AddInput(input, &input_options);
        if (index < 0) {
            if (engine.LastError().empty())
                __builtin_trap();
            continue;
        }
        TOutputOptions output_options = OutputOptions(format);
        if (!engine.SetOutput(index, output, &output_options)) {
            if (engine.LastError().empty())
                __builtin_trap();
            engine.DeleteTask(index);
            continue;
        }
        ++tasks;
    }
    // Without a scheduler the queue runs to its end before StartTasks returns.
    if (tasks > 0)
        engine.StartTasks(0);
    if (terminated != tasks || reason_missing)
        __builtin_trap();
    engine.ClearTasks();
    std::error_code ec;
    std::filesystem::remove(input, ec);
    for (const TOutputFormat& format : kFormats)
        std::filesystem::remove(WorkFolder() / format.FileName, ec);
}

} // namespace
} // namespace trevalux::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
    trevalux::fuzz::Convert(AData, ASize);
    return 0;
}
