// The task's run (TCustomFFmpeg::Transcode) and what becomes of the output
// files afterwards.
#include "engine/transcode/transcode.h"

#include <filesystem>
#include <system_error>

#include "engine/binding/ffmpeg_api.h"
#include "engine/common/file_size.h"
#include "engine/transcode/custom_ffmpeg.h"
#include "engine/transcode/output_paths.h"
#include "engine/transcode/output_streams.h"
#include "engine/transcode/pipeline.h"
#include "engine/transcode/task_hook_stage.h"
#include "engine/transcode/transcoder.h"

namespace trevalux {

namespace {

// True when APath names the same file as one of the inputs (an output must
// never remove an input, whatever the names say).
bool IsInputFile(const std::string& APath, const std::vector<TInputContextPtr>& AInputs)
{
    std::error_code ec;
    for (const TInputContextPtr& in : AInputs) {
        if (!in || !in->url)
            continue;
        if (APath == in->url || std::filesystem::equivalent(APath, in->url, ec))
            return true;
    }
    return false;
}

// The name of the regular file an output context writes, or empty when it
// writes none (or writes to a device, a pipe or a network address).
std::string WrittenFileName(const AVFormatContext* AFile)
{
    if (!AFile || !AFile->url || !AFile->oformat || (AFile->oformat->flags & AVFMT_NOFILE))
        return {};
    std::string name = AFile->url;
    if (name.rfind("file:", 0) == 0)
        name.erase(0, 5);
    std::error_code ec;
    if (name.empty() || !std::filesystem::is_regular_file(name, ec))
        return {};
    return name;
}

// Closes the byte stream of every output and removes the regular file it
// wrote (only when empty, with AOnlyEmpty), unless that file is an input.
void CloseAndRemoveOutputs(
    std::vector<TOutputContextPtr>& AOutputs, const std::vector<TInputContextPtr>& AInputs, bool AOnlyEmpty)
{
    for (TOutputContextPtr& out : AOutputs) {
        if (!out)
            continue;
        std::string name = WrittenFileName(out.get());
        TOutputContextDeleter::CloseOutputByteStream(out.get());
        if (name.empty() || (AOnlyEmpty && FileSize(name) != 0) || IsInputFile(name, AInputs))
            continue;
        std::error_code ec;
        std::filesystem::remove(name, ec);
    }
}

} // namespace

TTranscoder::TTranscoder(TCustomFFmpeg& ATask)
    : Task(ATask)
    , Options(ATask.Options)
    , HookStage(std::make_unique<TTaskHookStage>(ATask))
    , Paths(std::make_unique<TOutputPaths>(ATask.Options, ATask.StopRequested, State.Counters))
{
    Paths->SetFrameHooks(HookStage.get());
}

TTranscoder::~TTranscoder()
{
    CloseOpenCodecs();
    FreeTranscodeState();
}

void TTranscoder::FreeTranscodeState()
{
    EndPipeline();
    Paths.reset();
    for (auto& ost : State.OutputStreams) {
        if (!ost)
            continue;
        ost->LogFile.reset();
        if (ost->StatsIn && ost->Encoder && ost->Encoder->stats_in == ost->StatsIn.get())
            ost->Encoder->stats_in = nullptr; // the encoder context outlives the run
    }
    VStatsFile.reset();
    State.OpenEncoders.clear();
    State.OpenDecoders.clear();
    State.OutputStreams.clear();
    State.InputStreams.clear();
    State.InputFiles.clear();
    Packet.reset();
}

AVFormatContext* TTranscoder::OutputFile(int AIndex) const
{
    return Options.OutputFiles[static_cast<size_t>(AIndex)].get();
}

AVFormatContext* TTranscoder::InputFile(int AIndex) const
{
    return Options.InputFiles[static_cast<size_t>(AIndex)].get();
}

TOutputStreamSetup* TTranscoder::FindSetup(int AFile, int AStream) const
{
    return Task.OutputStreamSetups.Find(OutputFile(AFile), AStream);
}

bool TTranscoder::InputRateEmulation(int AFile) const
{
    return AFile >= 0 && static_cast<size_t>(AFile) < Options.InputRateEmulation.size()
        && Options.InputRateEmulation[static_cast<size_t>(AFile)];
}

void TCustomFFmpeg::Transcode()
{
    TTranscoder run(*this);
    try {
        run.Run();
    } catch (...) {
        run.CloseOpenCodecs();
        run.FreeTranscodeState();
        RemoveOutputFiles(Options.OutputFiles, Options.InputFiles);
        throw;
    }
}

void CloseOutputFiles(std::vector<TOutputContextPtr>& AOutputs, const std::vector<TInputContextPtr>& AInputs)
{
    CloseAndRemoveOutputs(AOutputs, AInputs, true);
}

void RemoveOutputFiles(std::vector<TOutputContextPtr>& AOutputs, const std::vector<TInputContextPtr>& AInputs)
{
    CloseAndRemoveOutputs(AOutputs, AInputs, false);
}

} // namespace trevalux
