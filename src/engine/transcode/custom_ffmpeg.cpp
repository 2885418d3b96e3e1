#include "engine/transcode/custom_ffmpeg.h"

#include "engine/binding/library_loader.h"
#include "engine/transcode/transcode.h"

namespace trevalux {

TCustomFFmpeg::TCustomFFmpeg() = default;

TCustomFFmpeg::~TCustomFFmpeg()
{
    FreeTranscoderResources();
}

void TCustomFFmpeg::Reset()
{
    if (!LibrariesLoaded())
        return;
    Options.Reset();
    Hooks.Reset();
    StopRequested = false;
    Finished = false;
}

void TCustomFFmpeg::Log(int ALevel, const std::string& AText)
{
    if (LogCallback)
        LogCallback(*this, ALevel, AText);
}

// OpenInput, FindCodec and InputMediaTypes: engine/transcode/input_open.cpp.
// OpenOutput and the stream routines: engine/transcode/output_open.cpp.
// Transcode: engine/transcode/transcode.cpp.

void TCustomFFmpeg::FreeTranscoderResources()
{
    InputFileNames.clear();
    OutputFileNames.clear();
    if (!LibrariesLoaded())
        return;
    CloseOutputFiles(Options.OutputFiles, Options.InputFiles); // deletes outputs that stayed empty
    OutputStreamSetups.Clear(); // their encoder contexts, and pointers into the files freed next
    Options.FreeOptionResources();
    Hooks.ReleaseResources();
}

int TCustomFFmpeg::AddFrameHook(const std::vector<std::string>& AWords)
{
    return Hooks.AddFrameHook(AWords);
}

} // namespace trevalux
