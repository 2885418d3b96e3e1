/*
 * Keeps the per-stream setups that output creation records and looks them up or drops them by
 * file. Each setup lives on the heap, so the reference Add returns survives later additions to the
 * vector.
 */
#include "engine/transcode/output_streams.h"

#include <algorithm>

namespace trevalux {

TOutputStreamSetup& TOutputStreamSetups::Add(
    const AVFormatContext* AFile, AVStream* AStream, TCodecContextPtr AEncoder)
{
    auto setup = std::make_unique<TOutputStreamSetup>();
    setup->File = AFile;
    setup->Stream = AStream;
    setup->Encoder = std::move(AEncoder);
    Items.push_back(std::move(setup));
    return *Items.back();
}

TOutputStreamSetup* TOutputStreamSetups::Find(const AVFormatContext* AFile, int AStreamIndex) const
{
    // An index outside the file's stream range gives null instead of reading past the streams
    // array.
    if (!AFile || AStreamIndex < 0 || static_cast<unsigned>(AStreamIndex) >= AFile->nb_streams)
        return nullptr;
    const AVStream* stream = AFile->streams[AStreamIndex];
    // Matches by stream pointer, so a different stream now at that index gets no answer.
    for (const auto& s : Items)
        if (s->File == AFile && s->Stream == stream)
            return s.get();
    return nullptr;
}

void TOutputStreamSetups::RemoveFile(const AVFormatContext* AFile)
{
    std::erase_if(Items, [AFile](const auto& s) { return s->File == AFile; });
}

void TOutputStreamSetups::Prune(std::span<const TOutputContextPtr> AFiles)
{
    // Files are compared by pointer; a setup survives only when its file is one of AFiles.
    std::erase_if(Items, [AFiles](const auto& s) {
        return std::none_of(
            AFiles.begin(), AFiles.end(), [&s](const TOutputContextPtr& f) { return f.get() == s->File; });
    });
}

} // namespace trevalux
