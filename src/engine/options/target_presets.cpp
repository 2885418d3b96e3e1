// Target presets: every option a disc or camcorder format needs, set in one
// step for a television norm. The presets are data; ApplyTarget chooses the
// norm and walks the rows in order.
#include <cmath>
#include <span>

#include "engine/common/text_format.h"
#include "engine/options/option_state.h"
#include "engine/options/option_text.h"

namespace trevalux {

namespace {

// Each step picks the setter that ApplyTarget's switch sends a row's value through; a step that
// needs no text (psFrameRate, psMonoToStereo) is given an empty one.
enum class TPresetStep {
    psVideoCodec,
    psAudioCodec,
    psOutputFormat,
    psFrameSize,
    psPixelFormat,
    psFrameRate, // the norm's rate
    psGeneric, // Name through the generic option setter
    psSampleRate,
    psChannels,
    psMonoToStereo, // channels 1 become 2
    psMuxPreload,
    psAspect, // only while no aspect ratio is set
};

// One step of a preset; Ntsc is used for NTSC and film and may be left out
// when it equals Pal.
struct TPresetRow {
    TPresetStep Step;
    // Read only by psGeneric rows, as the option name handed to ApplyGenericOption; every other
    // row leaves it empty.
    const char* Name;
    const char* Pal;
    const char* Ntsc = nullptr;
};

using enum TPresetStep;

// Rows run top to bottom, so a later row overrides an earlier one that sets the same option; the
// psFrameRate row's empty text is never used, because the rate comes from kNormFrameRates.
constexpr TPresetRow kVcd[] = {
    {psVideoCodec, "", "mpeg1video"},
    {psAudioCodec, "", "mp2"},
    {psOutputFormat, "", "vcd"},
    {psFrameSize, "", "352x288", "352x240"},
    {psFrameRate, "", ""},
    {psGeneric, "gop", "15", "18"},
    {psGeneric, "b", "1150000"},
    {psGeneric, "maxrate", "1150000"},
    {psGeneric, "minrate", "1150000"},
    {psGeneric, "bufsize", "327680"},
    {psGeneric, "ab", "224000"},
    {psSampleRate, "", "44100"},
    {psChannels, "", "2"},
    {psGeneric, "packetsize", "2324"},
    {psGeneric, "muxrate", "1411200"},
    {psMuxPreload, "", "0.44"},
    {psAspect, "", "4:3"},
};

// Has no psChannels row, so the channel count set before the preset is kept, except that mono
// becomes stereo.
constexpr TPresetRow kSvcd[] = {
    {psVideoCodec, "", "mpeg2video"},
    {psAudioCodec, "", "mp2"},
    {psOutputFormat, "", "svcd"},
    {psFrameSize, "", "480x576", "480x480"},
    {psFrameRate, "", ""},
    {psGeneric, "gop", "15", "18"},
    {psGeneric, "b", "2040000"},
    {psGeneric, "maxrate", "2516000"},
    {psGeneric, "minrate", "0"},
    {psGeneric, "bufsize", "1835008"},
    {psGeneric, "flags", "+SCAN_OFFSET"},
    {psGeneric, "ab", "224000"},
    {psSampleRate, "", "44100"},
    {psGeneric, "packetsize", "2324"},
    {psMonoToStereo, "", ""},
    {psAspect, "", "4:3"},
};

constexpr TPresetRow kDvd[] = {
    {psVideoCodec, "", "mpeg2video"},
    {psAudioCodec, "", "ac3"},
    {psOutputFormat, "", "dvd"},
    {psFrameSize, "", "720x576", "720x480"},
    {psFrameRate, "", ""},
    {psGeneric, "gop", "15", "18"},
    {psGeneric, "b", "6000000"},
    {psGeneric, "maxrate", "9000000"},
    {psGeneric, "minrate", "0"},
    {psGeneric, "bufsize", "1835008"},
    {psGeneric, "packetsize", "2048"},
    {psGeneric, "muxrate", "10080000"},
    {psGeneric, "ab", "448000"},
    {psSampleRate, "", "48000"},
    {psMonoToStereo, "", ""},
    {psAspect, "", "16:9"},
};

// Sets no codecs, only the container and the picture and sound layout; NTSC takes the yuv411p
// pixel format where PAL takes yuv420p.
constexpr TPresetRow kDv[] = {
    {psOutputFormat, "", "dv"},
    {psFrameSize, "", "720x576", "720x480"},
    {psPixelFormat, "", "yuv420p", "yuv411p"},
    {psFrameRate, "", ""},
    {psSampleRate, "", "48000"},
    {psChannels, "", "2"},
};

// Like kDv, but with the same yuv422p pixel format for every norm.
constexpr TPresetRow kDv50[] = {
    {psOutputFormat, "", "dv"},
    {psFrameSize, "", "720x576", "720x480"},
    {psPixelFormat, "", "yuv422p"},
    {psFrameRate, "", ""},
    {psSampleRate, "", "48000"},
    {psChannels, "", "2"},
};

struct TTargetPreset {
    std::string_view Type;
    std::span<const TPresetRow> Rows;
};

// Lookup table for ApplyTarget, matched exactly against the requested type; a type not listed here
// is rejected with "Unknown target type".
constexpr TTargetPreset kTargetPresets[] = {
    {"vcd", kVcd},
    {"svcd", kSvcd},
    {"dvd", kDvd},
    {"dv", kDv},
    {"dv50", kDv50},
};

// Norms: 0 PAL, 1 NTSC, 2 film.
constexpr const char* kNormFrameRates[3] = {"25", "30000/1001", "24000/1001"};

// The norm a rate in thousandths of a frame per second stands for, or -1.
int NormOfRate(int64_t AMilliRate)
{
    // Rates are compared in thousandths after rounding: 25/1 gives 25000, 30000/1001 gives 29970
    // and 24000/1001 gives 23976, and the last two both map to norm 1, so a film rate found here
    // selects NTSC.
    if (AMilliRate == 25000)
        return 0;
    if (AMilliRate == 29970 || AMilliRate == 23976)
        return 1;
    return -1;
}

// Rounds the rate to thousandths: {30000, 1001} is 29.97003 frames per second and becomes 29970.
// Every caller makes sure den is not 0.
int64_t MilliRate(AVRational ARate)
{
    return std::llround(ARate.num * 1000.0 / ARate.den);
}

} // namespace

// Splits an optional norm prefix from the trimmed text: "pal-dvd" gives norm "pal" and type "dvd",
// while "dvd" keeps norm "auto" and the whole text as type, and NTSC is the fallback when no norm
// can be guessed.
void TFFmpegOptionState::SetTarget(const std::string& AValue)
{
    const std::string value = TrimText(AValue);
    std::string norm = "auto";
    std::string type = value;
    if (value.starts_with("pal-")) {
        norm = "pal";
        type = value.substr(4);
    } else if (value.starts_with("ntsc-")) {
        norm = "ntsc";
        type = value.substr(5);
    } else if (value.starts_with("film-")) {
        norm = "film";
        type = value.substr(5);
    }
    ApplyTarget(type, norm, "ntsc");
}

void TFFmpegOptionState::ApplyTarget(
    const std::string& AType, const std::string& ANorm, const std::string& AFallbackNorm)
{
    int norm = -1;
    if (ANorm == "pal") {
        norm = 0;
    } else if (ANorm == "ntsc") {
        norm = 1;
    } else if (ANorm == "film") {
        norm = 2;
    } else {
        // The auto norm comes first from the frame_rate option; an option without a valid
        // denominator stops the whole target with an exception.
        if (FrameRate.den == 0)
            throw FFMpegException("frame_rate is invalid.");
        norm = NormOfRate(MilliRate(FrameRate));
        // The first video stream of the opened inputs that runs at a norm's rate.
        for (const TInputContextPtr& file : InputFiles) {
            // Stops at the first null entry of InputFiles, as well as once a norm is known.
            if (norm >= 0 || !file)
                break;
            for (unsigned i = 0; i < file->nb_streams && norm < 0; ++i) {
                const AVStream* stream = file->streams[i];
                if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
                    continue;
                // r_frame_rate is preferred; avg_frame_rate is the fallback when it is not
                // positive.
                AVRational rate = stream->r_frame_rate;
                if (rate.num <= 0 || rate.den <= 0)
                    rate = stream->avg_frame_rate;
                if (rate.num > 0 && rate.den > 0)
                    norm = NormOfRate(MilliRate(rate));
            }
        }
        // Any fallback text other than "film" or "ntsc" gives PAL.
        if (norm < 0)
            norm = AFallbackNorm == "film" ? 2 : AFallbackNorm == "ntsc" ? 1 : 0;
        // Film (norm 2) is reported as NTSC too.
        if (Verbosity > 0)
            Log(1, Fmt("Assuming %s for target.", norm == 0 ? "PAL" : "NTSC"));
    }

    const TTargetPreset* preset = nullptr;
    // The loop keeps the last match, so a duplicated Type would select the later preset.
    for (const TTargetPreset& candidate : kTargetPresets) {
        if (candidate.Type == AType)
            preset = &candidate;
    }
    if (!preset)
        throw FFMpegException("Unknown target type");

    for (const TPresetRow& row : preset->Rows) {
        // Norms 1 and 2 both read the Ntsc column, falling back to Pal where the row has none.
        const std::string value = norm != 0 && row.Ntsc ? row.Ntsc : row.Pal;
        switch (row.Step) {
        case psVideoCodec:
            SetCodecName(AVMEDIA_TYPE_VIDEO, value);
            break;
        case psAudioCodec:
            SetCodecName(AVMEDIA_TYPE_AUDIO, value);
            break;
        case psOutputFormat:
            SetFileFormat(value, TFormatSide::fsOutput);
            break;
        case psFrameSize:
            SetFrameSize(value);
            break;
        case psPixelFormat:
            SetPixelFormat(value);
            break;
        case psFrameRate:
            SetFrameRate(kNormFrameRates[norm]);
            break;
        case psGeneric:
            ApplyGenericOption(row.Name, value);
            break;
        case psSampleRate:
            // StrToInt raises TConvertError on text that is not a whole number.
            AudioSampleRate = StrToInt(value);
            break;
        case psChannels:
            AudioChannels = StrToInt(value);
            break;
        case psMonoToStereo:
            // Works on the channel count already set when the row runs, whether it came from
            // options or from earlier rows.
            if (AudioChannels == 1)
                AudioChannels = 2;
            break;
        case psMuxPreload:
            MuxPreload = static_cast<float>(StrToFloat(value));
            break;
        case psAspect:
            // FrameAspectRatio 0 means no aspect was set, so an aspect given by the caller
            // survives the preset.
            if (FrameAspectRatio == 0)
                SetAspect(value);
            break;
        }
    }
}

} // namespace trevalux
