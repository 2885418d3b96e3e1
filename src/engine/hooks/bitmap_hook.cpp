#include "engine/hooks/bitmap_hook.h"

#include <cstring>
#include <optional>

#include "engine/binding/ffmpeg_api.h"
#include "engine/hooks/handler_call.h"

namespace trevalux {

namespace {

// The format of the bitmap's pixels as the libraries name it.
constexpr AVPixelFormat kHookPixelFormat = AV_PIX_FMT_BGR24;
// The 24-bit buffer's rows start on this boundary, which the scaler wants for
// its fast paths.
constexpr int kRGBAlign = 32;

// Copies AHeight rows of AWidth 24-bit pixels between a plane and the bitmap.
// Only the pixels are copied, never a plane's padding, which may be longer
// than a bitmap row.
void PlaneToBitmap(const uint8_t* APlane, int ALineSize, TBitmap& ABitmap)
{
    const size_t row = static_cast<size_t>(ABitmap.Width()) * 3;
    for (int y = 0; y < ABitmap.Height(); ++y)
        std::memcpy(ABitmap.ScanLine(y), APlane + static_cast<ptrdiff_t>(y) * ALineSize, row);
}

void BitmapToPlane(const TBitmap& ABitmap, uint8_t* APlane, int ALineSize)
{
    const size_t row = static_cast<size_t>(ABitmap.Width()) * 3;
    for (int y = 0; y < ABitmap.Height(); ++y)
        std::memcpy(APlane + static_cast<ptrdiff_t>(y) * ALineSize, ABitmap.ScanLine(y), row);
}

} // namespace

bool TBitmapHook::GrowRGBBuffer(size_t ASize)
{
    if (HookRGBBuffer && HookRGBBufferSize >= ASize)
        return true;
    HookRGBBuffer.reset();
    HookRGBBufferSize = 0;
    HookRGBBuffer.reset(static_cast<uint8_t*>(ff::av_malloc(ASize)));
    if (!HookRGBBuffer)
        return false;
    HookRGBBufferSize = ASize;
    return true;
}

bool TBitmapHook::Run(
    AVFrame* APicture, int32_t AFrameNumber, int64_t APts, const TCallback& ACallback, const TLog& ALog)
{
    const int width = APicture->width;
    const int height = APicture->height;
    const auto format = static_cast<AVPixelFormat>(APicture->format);
    if (!HookBitmap || HookBitmap->Width() != width || HookBitmap->Height() != height)
        HookBitmap = std::make_unique<TBitmap>(width, height);

    // The 24-bit source: the picture itself when it already is in the
    // bitmap's format, otherwise a converted copy in HookRGBBuffer.
    uint8_t* source_data[4] = {APicture->data[0], nullptr, nullptr, nullptr};
    int source_linesize[4] = {APicture->linesize[0], 0, 0, 0};
    const bool convert = format != kHookPixelFormat;
    if (convert) {
        const int size = ff::av_image_get_buffer_size(kHookPixelFormat, width, height, kRGBAlign);
        if (size < 0 || !GrowRGBBuffer(static_cast<size_t>(size))
            || ff::av_image_fill_arrays(source_data, source_linesize, HookRGBBuffer.get(), kHookPixelFormat,
                   width, height, kRGBAlign)
                < 0) {
            ALog(0, "hook buf malloc error.");
            return true;
        }
        ToRGBContext.reset(ff::sws_getCachedContext(ToRGBContext.release(), width, height, format, width,
            height, kHookPixelFormat, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!ToRGBContext) {
            ALog(0, "Cannot initialize the toRGB conversion context");
            return true;
        }
        ff::sws_scale(
            ToRGBContext.get(), APicture->data, APicture->linesize, 0, height, source_data, source_linesize);
    }

    PlaneToBitmap(source_data[0], source_linesize[0], *HookBitmap);
    bool stop = false;
    bool update = true;
    std::optional<std::string> failure;
    {
        std::lock_guard<TBitmap> canvas(*HookBitmap);
        failure = CallHandler([&] { ACallback(HookBitmap.get(), AFrameNumber, APts, update, stop); });
    }
    if (failure) {
        ALog(0, "Error occurs OnCustomHook: " + *failure);
        update = false;
    }

    if (update) {
        BitmapToPlane(*HookBitmap, source_data[0], source_linesize[0]);
        if (convert) {
            FromRGBContext.reset(ff::sws_getCachedContext(FromRGBContext.release(), width, height,
                kHookPixelFormat, width, height, format, SWS_BICUBIC, nullptr, nullptr, nullptr));
            if (!FromRGBContext) {
                ALog(0, "Cannot initialize the fromRGB conversion context");
                stop = true;
            } else {
                ff::sws_scale(FromRGBContext.get(), source_data, source_linesize, 0, height, APicture->data,
                    APicture->linesize);
            }
        }
    }
    return stop;
}

void TBitmapHook::Free()
{
    HookBitmap.reset();
    HookRGBBuffer.reset();
    HookRGBBufferSize = 0;
    ToRGBContext.reset();
    FromRGBContext.reset();
}

} // namespace trevalux
