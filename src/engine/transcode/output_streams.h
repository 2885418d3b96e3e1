// What output creation decided for each stream of the task's output files,
// kept from SetOutput until the run: the encoder context filled from the
// option state (for a stream copy only its codec type), whether the stream is
// copied, and its fixed quality. The run (set-up) finds them by file and
// stream number, opens the encoder on that context and copies the opened
// parameters to the stream.
//
// Ownership: the table owns the setups and their encoder contexts; the files
// and their streams belong to the task's output file list. Setups of files
// that left the list are dropped by Prune, which output creation runs before
// it adds streams, and Find never answers for a stream that is not the one
// registered.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "engine/av/codec_objects.h"
#include "engine/av/output_context.h"

namespace trevalux {

struct TOutputStreamSetup {
    const AVFormatContext* File = nullptr; // the output file
    AVStream* Stream = nullptr; // its stream (owned by File)
    TCodecContextPtr Encoder;
    bool StreamCopy = false; // packets are copied from the source, not encoded
    float Quality = 0; // fixed quantiser x FF_QP2LAMBDA, 0 when none
};

class TOutputStreamSetups {
public:
    TOutputStreamSetups() = default;
    TOutputStreamSetups(const TOutputStreamSetups&) = delete;
    TOutputStreamSetups& operator=(const TOutputStreamSetups&) = delete;

    // Registers AStream of AFile with its encoder context; the returned
    // reference stays valid until the setup is removed.
    TOutputStreamSetup& Add(const AVFormatContext* AFile, AVStream* AStream, TCodecContextPtr AEncoder);

    // The setup of stream AStreamIndex of AFile, or null.
    TOutputStreamSetup* Find(const AVFormatContext* AFile, int AStreamIndex) const;

    // Drops the setups of AFile (an output whose creation failed).
    void RemoveFile(const AVFormatContext* AFile);

    // Drops the setups of every file that is not in AFiles.
    void Prune(std::span<const TOutputContextPtr> AFiles);

    void Clear() { Items.clear(); }
    size_t Count() const { return Items.size(); }

private:
    std::vector<std::unique_ptr<TOutputStreamSetup>> Items;
};

} // namespace trevalux
