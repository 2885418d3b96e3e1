// TMemoryInput: an I/O context that reads a file's bytes from memory, for
// opening media without a file (avformat_open_input with the context's pb
// set to Get(); the library then leaves the I/O context alone).
//
// The bytes are the caller's and must outlive the object; so must any format
// context opened on it, which is closed first. One thread at a time.
//
// Example:
//   TMemoryInput input(bytes.data(), bytes.size());
//   AVFormatContext* raw = ff::avformat_alloc_context();
//   raw->pb = input.Get();
//   ff::avformat_open_input(&raw, "clip.mp4", nullptr, nullptr);
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/av/ffmpeg.h"

namespace trevalux {

class TMemoryInput {
public:
    // Throws FFMpegException "av_mallocz fail" when the library cannot
    // allocate the context or its buffer.
    TMemoryInput(const uint8_t* AData, std::size_t ASize);
    ~TMemoryInput();
    TMemoryInput(const TMemoryInput&) = delete;
    TMemoryInput& operator=(const TMemoryInput&) = delete;

    AVIOContext* Get() const { return Context; }

private:
    static int Read(void* AOpaque, uint8_t* ABuffer, int ASize);
    static int64_t Seek(void* AOpaque, int64_t AOffset, int AWhence);

    const uint8_t* Data;
    std::size_t Size;
    std::size_t Position = 0;
    AVIOContext* Context = nullptr;
};

} // namespace trevalux
