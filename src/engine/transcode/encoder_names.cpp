/*
 * Resolves encoder names through a two-row successor table before asking libavcodec, so a name
 * missing from the loaded libraries still maps to a native encoder or to the engine's AMR-NB
 * adapter. FindEncoderByName does the work: it looks the name up in the table, answers the adapter
 * row without libavcodec, and otherwise searches by the successor name or the name as given.
 * FindEncoderOfType turns a miss or a wrong media type into an FFMpegException, and FindEncoderId
 * keeps only the identifier.
 */
#include "engine/transcode/encoder_names.h"

#include <array>

#include "engine/binding/ffmpeg_api.h"
#include "engine/codecs/amrnb_encoder.h"
#include "engine/common/ffmpeg_exception.h"
#include "engine/common/text_format.h"

namespace trevalux {

namespace {

constexpr std::array<TEncoderSuccessor, 2> kSuccessors {{
    {"libfaac", "aac", TEncoderSource::esLibrary},
    {"libamr_nb", kAmrNbEncoderName, TEncoderSource::esAmrNbAdapter},
}};

} // namespace

std::span<const TEncoderSuccessor> EncoderSuccessors()
{
    return kSuccessors;
}

const TEncoderSuccessor* FindEncoderSuccessor(const std::string& AName)
{
    for (const TEncoderSuccessor& s : kSuccessors)
        if (AName == s.Name)
            return &s;
    return nullptr;
}

bool FindEncoderByName(const std::string& AName, TEncoderFound& AFound)
{
    // Reset first, so a false return leaves the result empty.
    AFound = {};
    const TEncoderSuccessor* successor = FindEncoderSuccessor(AName);
    // The adapter row never reaches libavcodec, so Codec stays null for it.
    if (successor && successor->Source == TEncoderSource::esAmrNbAdapter) {
        if (!AmrNbEncoderAvailable())
            return false;
        AFound.Id = AV_CODEC_ID_AMR_NB;
        AFound.Type = AVMEDIA_TYPE_AUDIO;
        return true;
    }
    // For example, "libfaac" is searched as "aac"; a name outside the table is searched unchanged.
    const char* name = successor ? successor->Successor : AName.c_str();
    const AVCodec* codec = ff::avcodec_find_encoder_by_name(name);
    if (!codec)
        return false;
    AFound.Id = codec->id;
    AFound.Type = codec->type;
    AFound.Codec = codec;
    return true;
}

TEncoderFound FindEncoderOfType(const std::string& AName, AVMediaType AType)
{
    TEncoderFound found;
    // An empty name is not an error: the result keeps AV_CODEC_ID_NONE and no lookup happens.
    if (AName.empty())
        return found;
    if (!FindEncoderByName(AName, found))
        throw FFMpegException(Fmt("Unknown %s '%s'", "encoder", AName.c_str()));
    // The type is checked after the lookup, so "libamr_nb" asked for as video throws the "Invalid"
    // message, not "Unknown".
    if (found.Type != AType)
        throw FFMpegException(Fmt("Invalid %s type '%s'", "encoder", AName.c_str()));
    return found;
}

AVCodecID FindEncoderId(const std::string& AName, AVMediaType AType)
{
    return FindEncoderOfType(AName, AType).Id;
}

} // namespace trevalux
