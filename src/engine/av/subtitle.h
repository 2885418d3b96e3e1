// A decoded subtitle (avcodec_decode_subtitle2 fills it); its rectangles,
// bitmaps and palettes are released with the bound avsubtitle_free when it is
// cleared or destroyed.
#pragma once

#include "engine/binding/ffmpeg_api.h"

namespace trevalux {

class TSubtitle {
public:
    TSubtitle() = default;
    ~TSubtitle() { Clear(); }
    TSubtitle(const TSubtitle&) = delete;
    TSubtitle& operator=(const TSubtitle&) = delete;

    AVSubtitle* Get() { return &Sub; }
    const AVSubtitle* Get() const { return &Sub; }
    // Releases what the decoder put in it; safe when empty.
    void Clear()
    {
        if (Sub.num_rects || Sub.rects)
            ff::avsubtitle_free(&Sub);
        Sub = AVSubtitle {};
    }

private:
    AVSubtitle Sub {};
};

} // namespace trevalux
