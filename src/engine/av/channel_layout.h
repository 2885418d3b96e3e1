// A channel layout that is released when it goes out of scope (a custom
// layout owns a channel map the library allocated).
//
// Example:
//   TChannelLayout layout;
//   layout.From(&decoder->ch_layout, 2); // its stereo order, or the default one
//   ff::swr_alloc_set_opts2(&swr, &layout.Value, ...);
#pragma once

#include "engine/binding/ffmpeg_api.h"

namespace trevalux {

struct TChannelLayout {
    AVChannelLayout Value {};

    TChannelLayout() = default;
    TChannelLayout(const TChannelLayout&) = delete;
    TChannelLayout& operator=(const TChannelLayout&) = delete;
    ~TChannelLayout() { ff::av_channel_layout_uninit(&Value); }

    // ASource when there is one with AChannels channels in a known order,
    // else the default layout for the count.
    void From(const AVChannelLayout* ASource, int AChannels)
    {
        ff::av_channel_layout_uninit(&Value);
        if (ASource && ASource->nb_channels == AChannels && ASource->order != AV_CHANNEL_ORDER_UNSPEC
            && ff::av_channel_layout_copy(&Value, ASource) >= 0)
            return;
        ff::av_channel_layout_default(&Value, AChannels);
    }
};

} // namespace trevalux
