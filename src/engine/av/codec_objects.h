// Owning pointers for the media libraries' codec-side objects. Each deleter
// calls the bound release function, so these are the only places where such
// objects are freed; everything else holds them through these types.
//
// Example:
//   TCodecContextPtr ctx(ff::avcodec_alloc_context3(codec));
//   TPacketPtr packet(ff::av_packet_alloc());
#pragma once

#include <memory>

#include "engine/binding/ffmpeg_api.h"

namespace trevalux {

struct TCodecContextDeleter {
    void operator()(AVCodecContext* AContext) const { ff::avcodec_free_context(&AContext); }
};
struct TFrameDeleter {
    void operator()(AVFrame* AFrame) const { ff::av_frame_free(&AFrame); }
};
struct TPacketDeleter {
    void operator()(AVPacket* APacket) const { ff::av_packet_free(&APacket); }
};

using TCodecContextPtr = std::unique_ptr<AVCodecContext, TCodecContextDeleter>;
using TFramePtr = std::unique_ptr<AVFrame, TFrameDeleter>;
using TPacketPtr = std::unique_ptr<AVPacket, TPacketDeleter>;

// An AVDictionary of options, the form the library's open calls take
// (avcodec_open2, avformat_write_header). Entries the callee did not use come
// back in it.
class TDictionary {
public:
    TDictionary() = default;
    // An empty dictionary holds nothing to free, so a task can be destroyed
    // whether or not the libraries were ever bound.
    ~TDictionary() { Clear(); }
    TDictionary(const TDictionary& AOther)
    {
        if (AOther.Dict)
            ff::av_dict_copy(&Dict, AOther.Dict, 0);
    }
    TDictionary& operator=(const TDictionary& AOther)
    {
        if (this != &AOther) {
            Clear();
            if (AOther.Dict)
                ff::av_dict_copy(&Dict, AOther.Dict, 0);
        }
        return *this;
    }
    TDictionary(TDictionary&& AOther) noexcept
        : Dict(AOther.Dict)
    {
        AOther.Dict = nullptr;
    }
    TDictionary& operator=(TDictionary&& AOther) noexcept
    {
        if (this != &AOther) {
            Clear();
            Dict = AOther.Dict;
            AOther.Dict = nullptr;
        }
        return *this;
    }

    // Sets (or with a null value removes) one entry; returns the library's result.
    int Set(const char* AKey, const char* AValue, int AFlags = 0)
    {
        return ff::av_dict_set(&Dict, AKey, AValue, AFlags);
    }
    // The value of AKey, or nullptr.
    const char* Get(const char* AKey) const
    {
        const AVDictionaryEntry* e = ff::av_dict_get(Dict, AKey, nullptr, 0);
        return e ? e->value : nullptr;
    }
    int Count() const { return Dict ? ff::av_dict_count(Dict) : 0; }
    void Clear()
    {
        if (Dict)
            ff::av_dict_free(&Dict);
    }

    AVDictionary* Raw() const { return Dict; }
    // For calls that take AVDictionary** and may replace the dictionary.
    AVDictionary** Address() { return &Dict; }

private:
    AVDictionary* Dict = nullptr;
};

} // namespace trevalux
