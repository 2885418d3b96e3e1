// Encoder names that the output profiles and the options use but this build
// of the media libraries does not have, and what stands in for each: one
// table, consulted wherever an encoder is looked up by name. Names not in the
// table stand for themselves.
#pragma once

#include <span>
#include <string>

#include "engine/av/ffmpeg.h"

namespace trevalux {

enum class TEncoderSource {
    esLibrary, // an encoder of libavcodec, by the successor name
    esAmrNbAdapter, // the engine's AMR-NB encoder (engine/codecs/amrnb_encoder.h)
};

struct TEncoderSuccessor {
    const char* Name; // as the profiles and options spell it
    const char* Successor; // libavcodec's encoder name, or the adapter's name
    TEncoderSource Source;
};

// The table: libfaac -> the native aac; libamr_nb -> the AMR-NB adapter.
std::span<const TEncoderSuccessor> EncoderSuccessors();

// The table row for AName, or null.
const TEncoderSuccessor* FindEncoderSuccessor(const std::string& AName);

// What an encoder name stands for in this build.
struct TEncoderFound {
    AVCodecID Id = AV_CODEC_ID_NONE;
    AVMediaType Type = AVMEDIA_TYPE_UNKNOWN;
    const AVCodec* Codec = nullptr; // null for the AMR-NB adapter
};

// Looks an encoder up by name through the table. False when the name stands
// for nothing here; "libamr_nb" also when libopencore-amrnb cannot be loaded.
bool FindEncoderByName(const std::string& AName, TEncoderFound& AFound);

// The encoder half of the codec lookup by name: an empty name gives
// AV_CODEC_ID_NONE; a known encoder of AType its identifier; otherwise it
// throws FFMpegException "Unknown encoder '%s'" or "Invalid encoder type '%s'"
// (the name as given).
AVCodecID FindEncoderId(const std::string& AName, AVMediaType AType);

// As FindEncoderId, giving what was found: identifier, type and the encoder
// itself (null for the AMR-NB adapter; all empty for an empty name).
TEncoderFound FindEncoderOfType(const std::string& AName, AVMediaType AType);

} // namespace trevalux
