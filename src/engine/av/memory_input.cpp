#include "engine/av/memory_input.h"

#include <algorithm>
#include <cstring>

#include "engine/av/allocation.h"
#include "engine/binding/ffmpeg_api.h"

namespace trevalux {

namespace {

// The library's reads go through a buffer of this size.
constexpr int kBufferSize = 32 * 1024;

} // namespace

TMemoryInput::TMemoryInput(const uint8_t* AData, std::size_t ASize)
    : Data(AData)
    , Size(ASize)
{
    auto* buffer = static_cast<unsigned char*>(CheckAllocation(ff::av_malloc(kBufferSize)));
    Context = ff::avio_alloc_context(
        buffer, kBufferSize, 0, this, &TMemoryInput::Read, nullptr, &TMemoryInput::Seek);
    if (!Context) {
        ff::av_free(buffer);
        throw FFMpegException(kAllocationFailure);
    }
}

TMemoryInput::~TMemoryInput()
{
    // The library may have replaced the buffer it was given; free the one it holds.
    ff::av_freep(&Context->buffer);
    ff::avio_context_free(&Context);
}

int TMemoryInput::Read(void* AOpaque, uint8_t* ABuffer, int ASize)
{
    auto* self = static_cast<TMemoryInput*>(AOpaque);
    const std::size_t left = self->Size - self->Position;
    if (left == 0)
        return AVERROR_EOF;
    const std::size_t count = std::min(left, static_cast<std::size_t>(std::max(ASize, 0)));
    std::memcpy(ABuffer, self->Data + self->Position, count);
    self->Position += count;
    return static_cast<int>(count);
}

int64_t TMemoryInput::Seek(void* AOpaque, int64_t AOffset, int AWhence)
{
    auto* self = static_cast<TMemoryInput*>(AOpaque);
    const auto size = static_cast<int64_t>(self->Size);
    int64_t base = 0;
    switch (AWhence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return size;
    case SEEK_SET:
        break;
    case SEEK_CUR:
        base = static_cast<int64_t>(self->Position);
        break;
    case SEEK_END:
        base = size;
        break;
    default:
        return AVERROR(EINVAL);
    }
    // Offsets come from the file's own fields: any value may arrive.
    int64_t target = 0;
    if (__builtin_add_overflow(base, AOffset, &target) || target < 0)
        return AVERROR(EINVAL);
    // A position past the end reads as the end of the file.
    self->Position = static_cast<std::size_t>(std::min(target, size));
    return static_cast<int64_t>(self->Position);
}

} // namespace trevalux
