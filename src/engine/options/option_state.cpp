/*
 * Turns option name/value pairs into fields of TFFmpegOptionState and into values on library
 * option contexts. ApplyOption scans kOptionTable for an exact name. A row either logs and does
 * nothing, throws, or runs a handler that stores a field or calls one of the Set methods here. A
 * name not in the table goes to ApplyGenericOption, which rewrites aliased names and flags and
 * then offers the value to the per-media-type codec contexts, the format context and the scaler
 * context. Those contexts are made by Reset; until then generic options return false and are
 * dropped. Frame hooks, new streams and logging go through the TOptionHost.
 */
#include "engine/options/option_state.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "engine/av/av_memory.h"
#include "engine/binding/library_loader.h"
#include "engine/common/program_folder.h"
#include "engine/common/text_format.h"
#include "engine/options/option_text.h"

namespace trevalux {

namespace {

// Library options whose names or values changed: a name that is now spelt
// differently, or a flag value that became a private option of the encoders
// (handed over through PendingOptions).
struct TOptionAlias {
    // Compared exactly, case included, with the current option name.
    std::string_view Name;
    std::string_view FlagToken; // empty: the whole option is renamed
    std::string_view NewName;
    std::string_view NewValue; // the private option's value when the flag is set
};

// Example: "gop" "12" becomes "g" "12" for every value. "flags" "+scan_offset" puts scan_offset=1
// into PendingOptions, and "-scan_offset" puts scan_offset=0 there.
constexpr TOptionAlias kOptionAliases[] = {
    {"gop", "", "g", ""},
    {"flags", "scan_offset", "scan_offset", "1"},
};

// Type flags of the codec option contexts, indexed by AVMediaType.
constexpr int kCodecTypeFlags[AVMEDIA_TYPE_NB]
    = {AV_OPT_FLAG_VIDEO_PARAM, AV_OPT_FLAG_AUDIO_PARAM, 0, AV_OPT_FLAG_SUBTITLE_PARAM, 0};

// Indexed by the side numbers of SetCrop and SetPad: 0 top, 1 bottom, 2 left, 3 right.
constexpr const char* kSideNames[4] = {"Top", "Bottom", "Left", "Right"};

// Lengths are compared first, so std::equal never reads past the end of B; each byte is cast to
// unsigned char before tolower so high bytes stay valid arguments.
bool EqualsNoCase(std::string_view A, std::string_view B)
{
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Sets one option on AObject. AKnown becomes true when the object knows the
// name (whether or not it took the value); the result is the option that
// took it, or nullptr.
const AVOption* SetLibraryOption(
    void* AObject, const std::string& AName, const std::string& AValue, bool& AKnown)
{
    // With no object, AKnown is left as it was.
    if (!AObject)
        return nullptr;
    const int result = ff::av_opt_set(AObject, AName.c_str(), AValue.c_str(), 0);
    // Any result but "not found", a rejected value included, means the name exists here. AKnown is
    // only ever set, never cleared, so it records whether any of a series of calls met the name.
    if (result != AVERROR_OPTION_NOT_FOUND)
        AKnown = true;
    if (result < 0)
        return nullptr;
    // The option is looked up again so the caller gets its descriptor, whose name is the one
    // recorded in UsedOptionNames.
    return ff::av_opt_find(AObject, AName.c_str(), nullptr, 0, 0);
}

// The numbers of a map option ("0:1", "0:1:0:2"), at most four: each is read
// like strtol with base 0 and the one character after it is skipped, whatever
// it is. Present counts the numbers the text reached; the others read 0.
struct TMapFields {
    std::array<int, 4> Values {};
    int Present = 0;
};

// Trace "0:1" with ACount 4: strtol reads 0 and stops at ':'; the ':' is skipped and 1 is read;
// then the text is exhausted. The result is {0,1,0,0} with Present 2. Present counts positions
// reached, not numbers that parsed: "a:b" also gives Present 2 with both values 0. Base 0 reads
// "010" as 8 and "0x10" as 16.
TMapFields ReadMapFields(const std::string& AText, int ACount)
{
    TMapFields fields;
    const char* p = AText.c_str();
    for (int i = 0; i < ACount && i < static_cast<int>(fields.Values.size()); ++i) {
        if (i > 0) {
            if (!*p)
                break;
            ++p;
        }
        char* end = nullptr;
        fields.Values[static_cast<size_t>(i)] = static_cast<int>(std::strtol(p, &end, 0));
        p = end;
        fields.Present = i + 1;
    }
    return fields;
}

} // namespace

// One name of the option table. Do-nothing and refused names are rows too.
struct TFFmpegOptionState::TOptionRow {
    // ApplyOption calls Handler only for okHandler rows. The other two kinds carry nullptr.
    enum TKind { okHandler, okDoNothing, okRefused };
    using THandler
        = void (*)(TFFmpegOptionState& AState, const std::string& AName, const std::string& AValue);

    std::string_view Name;
    TKind Kind;
    THandler Handler;
};

namespace {

using TRow = TFFmpegOptionState::TOptionRow;
using S = TFFmpegOptionState;

// Builds a row that ApplyOption only logs at level 1.
constexpr TRow DoNothing(std::string_view AName)
{
    return {AName, TRow::okDoNothing, nullptr};
}
// Builds a row that ApplyOption answers by throwing FFMpegException with the option's name.
constexpr TRow Refused(std::string_view AName)
{
    return {AName, TRow::okRefused, nullptr};
}

} // namespace

// The names, in the order they are compared with.
const TFFmpegOptionState::TOptionRow TFFmpegOptionState::kOptionTable[] = {
    DoNothing("L"),
    DoNothing("h"),
    DoNothing("version"),
    DoNothing("formats"),
    {"f", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.SetFileFormat(v, TFormatSide::fsBoth); }},
    DoNothing("i"),
    DoNothing("y"),
    {"map", TRow::okHandler, [](S& s, const std::string&, const std::string& v) { s.AddStreamMap(v); }},
    {"map_meta_data", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.AddMetaDataMap(v); }},
    {"t", TRow::okHandler, [](S& s, const std::string&, const std::string& v) { s.SetRecordingTime(v); }},
    {"fs", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.FileSizeLimit = StrToInt64(v); }},
    {"ss", TRow::okHandler,
        [](S& s, const std::string& n, const std::string& v) { s.SetDuration(n, v, s.StartTime); }},
    {"itsoffset", TRow::okHandler,
        [](S& s, const std::string& n, const std::string& v) { s.SetDuration(n, v, s.InputTsOffset); }},
    {"itsscale", TRow::okHandler, [](S& s, const std::string&, const std::string& v) { s.SetTsScale(v); }},
    {"title", TRow::okHandler, [](S& s, const std::string&, const std::string& v) { s.Title = v; }},
    {"timestamp", TRow::okHandler, [](S& s, const std::string&, const std::string& v) { s.SetTimestamp(v); }},
    {"author", TRow::okHandler, [](S& s, const std::string&, const std::string& v) { s.Author = v; }},
    {"copyright", TRow::okHandler, [](S& s, const std::string&, const std::string& v) { s.Copyright = v; }},
    {"comment", TRow::okHandler, [](S& s, const std::string&, const std::string& v) { s.Comment = v; }},
    {"genre", TRow::okHandler, [](S& s, const std::string&, const std::string& v) { s.Genre = v; }},
    {"album", TRow::okHandler, [](S& s, const std::string&, const std::string& v) { s.Album = v; }},
    {"dframes", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.MaxFrames[AVMEDIA_TYPE_DATA] = StrToInt(v); }},
    DoNothing("benchmark"),
    {"dump", TRow::okHandler, [](S& s, const std::string&, const std::string&) { s.PacketDump = 1; }},
    {"hex", TRow::okHandler, [](S& s, const std::string&, const std::string&) { s.HexDump = 1; }},
    {"re", TRow::okHandler, [](S& s, const std::string&, const std::string&) { s.RateEmulation = 1; }},
    {"autorotate", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.AutoRotate = StrToInt(v) != 0; }},
    {"loop_input", TRow::okHandler, [](S& s, const std::string&, const std::string&) { s.LoopInput = 1; }},
    {"loop_output", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.LoopOutput = StrToInt(v); }},
    {"v", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.SetVerbosity(StrToInt(v)); }},
    {"target", TRow::okHandler, [](S& s, const std::string&, const std::string& v) { s.SetTarget(v); }},
    Refused("threads"),
    {"vsync", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.VideoSyncMethod = StrToInt(v); }},
    {"async", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.AudioSyncMethod = StrToInt(v); }},
    {"adrift_threshold", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.AudioDriftThreshold = float(StrToFloat(v)); }},
    {"vglobal", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.VideoGlobalHeader = StrToInt(v); }},
    {"copyts", TRow::okHandler,
        [](S& s, const std::string&, const std::string&) { s.CopyTimestamps = true; }},
    {"shortest", TRow::okHandler, [](S& s, const std::string&, const std::string&) { s.Shortest = 1; }},
    {"dts_delta_threshold", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.DtsDeltaThreshold = float(StrToFloat(v)); }},
    {"programid", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.ProgramId = StrToInt(v); }},
    {"b", TRow::okHandler, [](S& s, const std::string& n, const std::string& v) { s.SetBitRate(n, v); }},
    {"vb", TRow::okHandler, [](S& s, const std::string& n, const std::string& v) { s.SetBitRate(n, v); }},
    {"vframes", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) {
            // MaxFrames is indexed by media type; "dframes" and "aframes" fill their own slots the
            // same way.
            s.MaxFrames[AVMEDIA_TYPE_VIDEO] = StrToInt(v);
        }},
    {"r", TRow::okHandler, [](S& s, const std::string&, const std::string& v) { s.SetFrameRate(v); }},
    {"s", TRow::okHandler, [](S& s, const std::string&, const std::string& v) { s.SetFrameSize(v); }},
    {"aspect", TRow::okHandler, [](S& s, const std::string&, const std::string& v) { s.SetAspect(v); }},
    {"pix_fmt", TRow::okHandler, [](S& s, const std::string&, const std::string& v) { s.SetPixelFormat(v); }},
    {"croptop", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.SetCrop(0, StrToInt(v)); }},
    {"cropbottom", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.SetCrop(1, StrToInt(v)); }},
    {"cropleft", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.SetCrop(2, StrToInt(v)); }},
    {"cropright", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.SetCrop(3, StrToInt(v)); }},
    {"padtop", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.SetPad(0, StrToInt(v)); }},
    {"padbottom", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.SetPad(1, StrToInt(v)); }},
    {"padleft", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.SetPad(2, StrToInt(v)); }},
    {"padright", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.SetPad(3, StrToInt(v)); }},
    {"padcolor", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.SetPadColor(StrToInt(v)); }},
    {"intra", TRow::okHandler, [](S& s, const std::string&, const std::string&) { s.IntraOnly = 1; }},
    {"vn", TRow::okHandler, [](S& s, const std::string&, const std::string&) { s.VideoDisable = 1; }},
    {"vdt", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.VideoDiscard = StrToInt(v); }},
    {"qscale", TRow::okHandler, [](S& s, const std::string&, const std::string& v) { s.SetQScale(v); }},
    {"rc_override", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.RcOverride = v; }},
    {"vcodec", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.SetCodecName(AVMEDIA_TYPE_VIDEO, v); }},
    {"me_threshold", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.MeThreshold = StrToInt(v); }},
    {"sameq", TRow::okHandler, [](S& s, const std::string&, const std::string&) { s.SameQuality = 1; }},
    {"pass", TRow::okHandler, [](S& s, const std::string&, const std::string& v) { s.SetPass(v); }},
    {"passlogfile", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.PassLogFilePrefix = v; }},
    {"deinterlace", TRow::okHandler, [](S& s, const std::string&, const std::string&) { s.Deinterlace = 1; }},
    {"psnr", TRow::okHandler, [](S& s, const std::string&, const std::string&) { s.Psnr = 1; }},
    {"vstats", TRow::okHandler, [](S& s, const std::string&, const std::string&) { s.SetVStats(); }},
    {"vstats_file", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.VStatsFileName = v; }},
    {"vhook", TRow::okHandler, [](S& s, const std::string&, const std::string& v) { s.SetVHook(v); }},
    {"intra_matrix", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.SetMatrix(s.IntraMatrix, v); }},
    {"inter_matrix", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.SetMatrix(s.InterMatrix, v); }},
    {"top", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.TopFieldFirst = StrToInt(v); }},
    {"dc", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.IntraDcPrecision = StrToInt(v); }},
    {"vtag", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.SetCodecTag(AVMEDIA_TYPE_VIDEO, v); }},
    {"newvideo", TRow::okHandler,
        [](S& s, const std::string&, const std::string&) { s.NewStream(AVMEDIA_TYPE_VIDEO); }},
    {"qphist", TRow::okHandler, [](S& s, const std::string&, const std::string&) { s.QpHistogram = 1; }},
    {"ab", TRow::okHandler, [](S& s, const std::string& n, const std::string& v) { s.SetBitRate(n, v); }},
    {"aframes", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) {
            // Same pattern as "vframes": the limit goes into the audio slot of MaxFrames.
            s.MaxFrames[AVMEDIA_TYPE_AUDIO] = StrToInt(v);
        }},
    {"aq", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.AudioQScale = float(StrToFloat(v)); }},
    {"ar", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.SetAudioSampleRate(StrToInt(v)); }},
    {"ac", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.SetAudioChannels(StrToInt(v)); }},
    {"an", TRow::okHandler, [](S& s, const std::string&, const std::string&) { s.AudioDisable = 1; }},
    {"acodec", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.SetCodecName(AVMEDIA_TYPE_AUDIO, v); }},
    {"atag", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.SetCodecTag(AVMEDIA_TYPE_AUDIO, v); }},
    {"vol", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.AudioVolume = StrToInt(v); }},
    {"newaudio", TRow::okHandler,
        [](S& s, const std::string&, const std::string&) { s.NewStream(AVMEDIA_TYPE_AUDIO); }},
    {"alang", TRow::okHandler, [](S& s, const std::string&, const std::string& v) { s.AudioLanguage = v; }},
    {"sn", TRow::okHandler, [](S& s, const std::string&, const std::string&) { s.SubtitleDisable = 1; }},
    {"scodec", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.SetCodecName(AVMEDIA_TYPE_SUBTITLE, v); }},
    {"newsubtitle", TRow::okHandler,
        [](S& s, const std::string&, const std::string&) { s.NewStream(AVMEDIA_TYPE_SUBTITLE); }},
    {"slang", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.SubtitleLanguage = v; }},
    {"vc", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.VideoChannel = StrToInt(v); }},
    {"tvstd", TRow::okHandler, [](S& s, const std::string&, const std::string& v) { s.VideoStandard = v; }},
    {"isync", TRow::okHandler, [](S& s, const std::string&, const std::string&) { s.InputSync = 1; }},
    {"muxdelay", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.MuxMaxDelay = float(StrToFloat(v)); }},
    {"muxpreload", TRow::okHandler,
        [](S& s, const std::string&, const std::string& v) { s.MuxPreload = float(StrToFloat(v)); }},
    Refused("absf"),
    Refused("vbsf"),
    Refused("sbsf"),
    DoNothing("apre"),
    DoNothing("vpre"),
    DoNothing("spre"),
};

// Host is held by reference, so the host must outlive this state. The option contexts stay empty
// until the first Reset.
TFFmpegOptionState::TFFmpegOptionState(TOptionHost& AHost)
    : Host(AHost)
{
}

TFFmpegOptionState::~TFFmpegOptionState() = default;

// Without loaded libraries nothing is reset and no contexts are made, so ApplyGenericOption keeps
// returning false.
void TFFmpegOptionState::Reset()
{
    if (!LibrariesLoaded())
        return;
    // The host frees its resources before this state drops its own files and contexts.
    Host.FreeTranscoderResources();
    FreeOptionResources();
    // Assigning a fresh TOptionValues to the base subobject restores the defaults of those fields
    // only. Members declared in TFFmpegOptionState itself keep what FreeOptionResources left.
    // SwsFlags is therefore at its default when the scaler context is built next.
    static_cast<TOptionValues&>(*this) = TOptionValues();
    // Throws if any context cannot be allocated; the contexts made before the failure stay in
    // place.
    CreateOptionContexts();
}

void TFFmpegOptionState::FreeOptionResources()
{
    OutputFiles.clear();
    InputFiles.clear();
    for (auto& context : CodecOptions)
        context.reset();
    FormatOptions.reset();
    ScalerOptions.reset();
    PendingOptions.Clear();
}

// Every codec context gets its codec_type, so a type-specific context accepts the options meant
// for its media type.
void TFFmpegOptionState::CreateOptionContexts()
{
    for (int type = 0; type < AVMEDIA_TYPE_NB; ++type) {
        CodecOptions[type].reset(ff::avcodec_alloc_context3(nullptr));
        if (!CodecOptions[type])
            throw FFMpegException("Could not allocate the codec option contexts");
        CodecOptions[type]->codec_type = static_cast<AVMediaType>(type);
    }
    FormatOptions.reset(ff::avformat_alloc_context());
    if (!FormatOptions)
        throw FFMpegException("Could not allocate the format option context");
    // This scaler context is the object that scaler options are set on in ApplyGenericOption. It
    // converts 16x16 YUV420P to itself and uses the current SwsFlags.
    ScalerOptions.reset(ff::sws_getContext(
        16, 16, AV_PIX_FMT_YUV420P, 16, 16, AV_PIX_FMT_YUV420P, SwsFlags, nullptr, nullptr, nullptr));
    if (!ScalerOptions)
        throw FFMpegException("Could not allocate the scaler option context");
}

// The first row whose name matches exactly, case included, decides. Example: "vframes" "100" runs
// its handler and sets MaxFrames[video] to 100. The result of the generic path is ignored, so an
// unknown name never throws here: it ends in PendingOptions or is dropped.
void TFFmpegOptionState::ApplyOption(const std::string& AName, const std::string& AValue)
{
    for (const TOptionRow& row : kOptionTable) {
        if (row.Name != AName)
            continue;
        switch (row.Kind) {
        case TOptionRow::okDoNothing:
            Log(1, "Do nothing: option - " + AName);
            return;
        case TOptionRow::okRefused:
            throw FFMpegException("TODO: option - " + AName);
        case TOptionRow::okHandler:
            row.Handler(*this, AName, AValue);
            return;
        }
    }
    ApplyGenericOption(AName, AValue);
}

// Returns true only when some library context took the value. False covers blank input, missing
// contexts, an alias that consumed every flag, and names that are unknown or whose value was
// rejected.
bool TFFmpegOptionState::ApplyGenericOption(const std::string& AName, const std::string& AValue)
{
    // Blank names or values are refused, so valueless switches cannot reach the library contexts
    // through this path.
    if (TrimText(AName).empty() || TrimText(AValue).empty())
        return false;
    if (!CodecOptions[AVMEDIA_TYPE_VIDEO] || !FormatOptions || !ScalerOptions)
        return false; // no option contexts before the first reset

    std::string name = AName;
    std::string value = AValue;
    for (const TOptionAlias& alias : kOptionAliases) {
        if (alias.Name != name)
            continue;
        // After a rename the loop continues, so later aliases see the new name.
        if (alias.FlagToken.empty()) {
            name = alias.NewName;
            continue;
        }
        // Split "+a-b+c" into signed flags and take the aliased one out.
        std::string rest;
        std::size_t pos = 0;
        while (pos < value.size()) {
            // The search starts one past pos so that the token keeps its own leading sign. This
            // also makes every token at least one character long, so reading token[0] is always
            // valid.
            std::size_t next = value.find_first_of("+-", pos + 1);
            if (next == std::string::npos)
                next = value.size();
            const std::string token = value.substr(pos, next - pos);
            const bool has_sign = token[0] == '+' || token[0] == '-';
            const std::string flag = has_sign ? token.substr(1) : token;
            if (EqualsNoCase(flag, alias.FlagToken)) {
                const bool cleared = token[0] == '-';
                // The c_str pointers of the temporaries remain valid until the end of this full
                // expression, and Set is called within it.
                PendingOptions.Set(
                    std::string(alias.NewName).c_str(), cleared ? "0" : std::string(alias.NewValue).c_str());
            } else {
                rest += token;
            }
            pos = next;
        }
        value = rest;
        // If the aliased flag was the only one, nothing is left for the contexts. The flag still
        // went to PendingOptions.
        if (value.empty())
            return false;
    }

    bool known = false;
    const AVOption* found = nullptr;
    // The video context decides whether the name is known. The value is then set on every type's
    // context whose type flag the option carries. The data and attachment entries require no flag,
    // so they take every known name. found keeps the result of the last context set, which is the
    // attachment context whenever the video context knows the name.
    for (int type = 0; type < AVMEDIA_TYPE_NB; ++type) {
        if (ff::av_opt_find(
                CodecOptions[AVMEDIA_TYPE_VIDEO].get(), name.c_str(), nullptr, kCodecTypeFlags[type], 0))
            found = SetLibraryOption(CodecOptions[type].get(), name, value, known);
    }
    if (!found)
        found = SetLibraryOption(FormatOptions.get(), name, value, known);
    if (!found)
        found = SetLibraryOption(ScalerOptions.get(), name, value, known);
    // Prefix form: "ab" "128000" is unknown to every context as it stands, so "b" is set on the
    // audio context. "vb" sets "b" on the video context in the same way.
    if (!found && name.size() > 1) {
        int type = -1;
        if (name[0] == 'a')
            type = AVMEDIA_TYPE_AUDIO;
        else if (name[0] == 'v')
            type = AVMEDIA_TYPE_VIDEO;
        else if (name[0] == 's')
            type = AVMEDIA_TYPE_SUBTITLE;
        if (type >= 0)
            found = SetLibraryOption(CodecOptions[type].get(), name.substr(1), value, known);
    }
    // A name that no context knows is kept in PendingOptions for later use. A known name whose
    // value every context rejected is dropped.
    if (!found) {
        if (!known)
            PendingOptions.Set(name.c_str(), value.c_str());
        return false;
    }

    // Each option name is recorded once; CopyUsedOptions replays this list.
    if (std::find(UsedOptionNames.begin(), UsedOptionNames.end(), found->name) == UsedOptionNames.end())
        UsedOptionNames.emplace_back(found->name);

    // The check runs after every successful generic option. Once either debug field is nonzero,
    // each later generic option puts the verbosity back to 2.
    if (CodecOptions[AVMEDIA_TYPE_VIDEO]->debug != 0 || FormatOptions->debug != 0)
        SetVerbosity(2);
    return true;
}

// For each recorded name, the option on ASource is read as text and written to ADestination. The
// option is skipped if it lacks any bit of AFlags or cannot be read. A failure to set it on the
// destination is ignored.
void TFFmpegOptionState::CopyUsedOptions(void* ADestination, void* ASource, int AFlags)
{
    if (!ADestination || !ASource)
        return;
    for (const std::string& name : UsedOptionNames) {
        const AVOption* option = ff::av_opt_find(ASource, name.c_str(), nullptr, 0, 0);
        if (!option || (option->flags & AFlags) != AFlags)
            continue;
        uint8_t* raw = nullptr;
        if (ff::av_opt_get(ASource, name.c_str(), 0, &raw) < 0 || !raw)
            continue;
        // av_opt_get hands back an allocated string; text owns it for this iteration only.
        const TAvMemoryPtr<uint8_t> text(raw);
        ff::av_opt_set(ADestination, name.c_str(), reinterpret_cast<const char*>(text.get()), 0);
    }
}

// ALevel is on the engine scale (-1 .. 3); it is kept and also passed on as the library log
// threshold.
void TFFmpegOptionState::SetVerbosity(int ALevel)
{
    Verbosity = ALevel;
    SetLibraryLogLevel(ALevel);
}

// An empty name changes nothing. With fsBoth, a name known to only one side leaves the other
// side's format null and does not throw.
void TFFmpegOptionState::SetFileFormat(const std::string& AName, TFormatSide ASide)
{
    if (AName.empty())
        return;
    std::string name = AName;
    if (name == "pgmyuv") {
        name = "image2";
        ImageFormatCompat = 1;
        Log(1, "pgmyuv format is deprecated, use image2");
    }
    switch (ASide) {
    case TFormatSide::fsBoth:
        InputFormat = ff::av_find_input_format(name.c_str());
        OutputFormat = ff::av_guess_format(name.c_str(), nullptr, nullptr);
        if (!InputFormat && !OutputFormat)
            throw FFMpegException(Fmt("Unknown input or output format: %s", name.c_str()));
        break;
    case TFormatSide::fsInput:
        InputFormat = ff::av_find_input_format(name.c_str());
        if (!InputFormat)
            throw FFMpegException(Fmt("Unknown input format: %s", name.c_str()));
        break;
    case TFormatSide::fsOutput:
        OutputFormat = ff::av_guess_format(name.c_str(), nullptr, nullptr);
        if (!OutputFormat)
            throw FFMpegException(Fmt("Unknown output format: %s", name.c_str()));
        break;
    }
}

// Duration syntax, in microseconds: "1:30" gives 90,000,000 and "2.5" gives 2,500,000. On a parse
// error ATarget is left unchanged.
void TFFmpegOptionState::SetDuration(const std::string& AName, const std::string& AValue, int64_t& ATarget)
{
    int64_t us = 0;
    if (ff::av_parse_time(&us, AValue.c_str(), 1) < 0)
        throw FFMpegException(
            Fmt("Invalid %s specification for %s: %s", "duration", AName.c_str(), AValue.c_str()));
    ATarget = us;
}

// Truncated to whole milliseconds: "2.5" gives RecordingTime 2,500,000 and RecordingTimeMs 2500. A
// value under 1 ms, zero or negative is ignored, which keeps the previous limit. RecordingTimeMs
// is clamped to the int32 maximum.
void TFFmpegOptionState::SetRecordingTime(const std::string& AValue)
{
    int64_t us = 0;
    SetDuration("t", AValue, us);
    const int64_t ms = us / 1000;
    if (ms <= 0)
        return;
    RecordingTime = ms * 1000;
    RecordingTimeMs = static_cast<int32_t>(std::min<int64_t>(ms, std::numeric_limits<int32_t>::max()));
}

// Date syntax, parsed to microseconds since the epoch and rounded to seconds half away from zero:
// 1,500,000 µs becomes 2.
void TFFmpegOptionState::SetTimestamp(const std::string& AValue)
{
    int64_t us = 0;
    if (ff::av_parse_time(&us, AValue.c_str(), 0) < 0)
        throw FFMpegException(
            Fmt("Invalid %s specification for %s: %s", "date", "timestamp", AValue.c_str()));
    RecordingTimestamp = std::llround(static_cast<double>(us) / 1000000.0);
}

// Examples: "0:1" has Present 2, so the map syncs to 0:1. "0:1:2:3" syncs to 2:3. "0:1:2" has
// Present 3, so it syncs to file 2, stream 0, because the missing fourth field reads 0.
void TFFmpegOptionState::AddStreamMap(const std::string& AValue)
{
    if (StreamMaps.size() >= kMaxFiles)
        throw FFMpegException(Fmt("Too many stream maps (at most %d)", kMaxFiles));
    // "file:stream[:syncfile:syncstream]"; without the sync pair a stream is
    // synchronised to itself.
    const TMapFields f = ReadMapFields(AValue, 4);
    TStreamMap map;
    map.FileIndex = f.Values[0];
    map.StreamIndex = f.Values[1];
    const bool own_sync = f.Present < 3;
    map.SyncFileIndex = own_sync ? map.FileIndex : f.Values[2];
    map.SyncStreamIndex = own_sync ? map.StreamIndex : f.Values[3];
    StreamMaps.push_back(map);
}

// Example: "1:0" gives OutFile 1 and InFile 0. A missing part reads 0.
void TFFmpegOptionState::AddMetaDataMap(const std::string& AValue)
{
    if (MetaDataMaps.size() >= kMaxFiles)
        throw FFMpegException(Fmt("Too many meta data maps (at most %d)", kMaxFiles));
    // "outfile:infile".
    const TMapFields f = ReadMapFields(AValue, 2);
    TMetaDataMap map;
    map.OutFile = f.Values[0];
    map.InFile = f.Values[1];
    MetaDataMaps.push_back(map);
}

// Value "stream:scale", e.g. "1:0.5" gives stream 1 and scale 0.5. The scale is filed under the
// row InputFiles.size(), the input file that will be added next. The bounds are checked only after
// both parts have been read.
void TFFmpegOptionState::SetTsScale(const std::string& AValue)
{
    const char* p = AValue.c_str();
    char* end = nullptr;
    const long stream = std::strtol(p, &end, 0);
    p = end;
    // Whatever single character follows the stream number is skipped as the separator.
    if (*p)
        ++p;
    std::size_t consumed = 0;
    const double scale = LeadingFloat(p, consumed);
    if (stream >= kMaxStreams)
        throw FFMpegException(Fmt("stream index over MAX_STREAMS(%d)", kMaxStreams));
    if (stream < 0)
        throw FFMpegException(Fmt("Invalid stream index %ld", stream));
    if (InputFiles.size() >= static_cast<std::size_t>(kMaxFiles))
        throw FFMpegException(Fmt("Too many input files (at most %d)", kMaxFiles));
    TsScale[InputFiles.size()][static_cast<std::size_t>(stream)] = scale;
}

// A value the contexts did not take produces no warning. For "ab" the audio context's "b" is read
// back, and for "b" or "vb" the video one. Example: "ab" "128" stores 128 bits/s and logs the
// warning.
void TFFmpegOptionState::SetBitRate(const std::string& AName, const std::string& AValue)
{
    if (!ApplyGenericOption(AName, AValue))
        return;
    AVCodecContext* context
        = CodecOptions[!AName.empty() && AName[0] == 'a' ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO].get();
    int64_t bit_rate = 0;
    if (ff::av_opt_get_int(context, "b", 0, &bit_rate) >= 0 && bit_rate < 1000)
        Log(1, "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s");
}

void TFFmpegOptionState::SetFrameRate(const std::string& AValue)
{
    // An empty value keeps the previous rate. A value that does not parse throws, and the old rate
    // is kept.
    if (AValue.empty())
        return;
    AVRational rate {0, 0};
    if (ff::av_parse_video_rate(&rate, AValue.c_str()) < 0)
        throw FFMpegException("Incorrect frame rate");
    FrameRate = rate;
}

// Width and height are stored before the parity check. An odd size therefore stays in FrameWidth
// and FrameHeight after the throw. SetCrop reads these fields, so the frame size has to be set
// before any crop.
void TFFmpegOptionState::SetFrameSize(const std::string& AValue)
{
    if (AValue.empty())
        return;
    int width = 0;
    int height = 0;
    if (ff::av_parse_video_size(&width, &height, AValue.c_str()) < 0)
        throw FFMpegException("Incorrect frame size");
    FrameWidth = width;
    FrameHeight = height;
    if (width % 2 != 0 || height % 2 != 0)
        throw FFMpegException("Frame size must be a multiple of 2");
}

// Examples: "16:9" gives about 1.778, and "1.333" is taken as it is. A zero or negative
// denominator, a zero numerator, or unparsable text gives 0 and throws.
void TFFmpegOptionState::SetAspect(const std::string& AValue)
{
    if (AValue.empty())
        return;
    double ratio = 0;
    const std::size_t colon = AValue.find(':');
    if (colon == std::string::npos) {
        ratio = StrToFloatDef(AValue, 0);
    } else {
        const int x = StrToIntDef(std::string_view(AValue).substr(0, colon), 0);
        const int y = StrToIntDef(std::string_view(AValue).substr(colon + 1), 0);
        ratio = y <= 0 ? 0 : static_cast<double>(x) / y;
    }
    if (ratio == 0)
        throw FFMpegException("Incorrect aspect ratio specification.");
    FrameAspectRatio = static_cast<float>(ratio);
}

// An unknown name is stored as the library's AV_PIX_FMT_NONE without an error.
void TFFmpegOptionState::SetPixelFormat(const std::string& AValue)
{
    if (AValue == "list") {
        ListPixelFormats();
        return;
    }
    PixelFormat = ff::av_get_pix_fmt(AValue.c_str());
}

void TFFmpegOptionState::ListPixelFormats()
{
    // Index -1 produces the library's header line; formats 0 to 39 follow. Each line is trimmed
    // and logged at level 1.
    for (int format = -1; format <= 39; ++format) {
        char line[128] = {};
        ff::av_get_pix_fmt_string(line, sizeof line, static_cast<AVPixelFormat>(format));
        Log(1, TrimText(line));
    }
}

// Negative values or unknown sides are ignored without an error. Crops shrink the frame as they
// are applied, so they add up. Example: FrameHeight 480, croptop 16 gives 464; cropbottom 16 then
// gives 448.
void TFFmpegOptionState::SetCrop(int ASide, int AValue)
{
    if (AValue < 0 || ASide < 0 || ASide > 3)
        return;
    if (AValue % 2 != 0)
        throw FFMpegException(Fmt("%s crop size must be a multiple of 2", kSideNames[ASide]));
    if (ASide <= 1) {
        if (AValue >= FrameHeight)
            throw FFMpegException("Vertical crop dimensions are outside the range of the original image.\n"
                                  "Remember to crop first and scale second.");
        (ASide == 0 ? CropTop : CropBottom) = AValue;
        FrameHeight -= AValue;
    } else {
        if (AValue >= FrameWidth)
            throw FFMpegException("Horizontal crop dimensions are outside the range of the original image.\n"
                                  "Remember to crop first and scale second.");
        (ASide == 2 ? CropLeft : CropRight) = AValue;
        FrameWidth -= AValue;
    }
}

void TFFmpegOptionState::SetPad(int ASide, int AValue)
{
    if (AValue < 0 || ASide < 0 || ASide > 3)
        return;
    if (AValue % 2 != 0)
        throw FFMpegException(Fmt("%s pad size must be a multiple of 2", kSideNames[ASide]));
    // Unlike SetCrop, padding only records the value; the frame size stays as it is.
    int* const pads[4] = {&PadTop, &PadBottom, &PadLeft, &PadRight};
    *pads[ASide] = AValue;
}

// The colour is packed with red in the low byte. It is converted with fixed-point weights scaled
// by 1024, and +512 or +511 rounds. Example: white 0xFFFFFF gives Y 255, U 128, V 128; black 0
// gives 0, 128, 128.
void TFFmpegOptionState::SetPadColor(int32_t AColor)
{
    const int32_t r = AColor & 0xFF;
    const int32_t g = (AColor >> 8) & 0xFF;
    const int32_t b = (AColor >> 16) & 0xFF;
    // Right shifts of negative values round toward minus infinity.
    PadColor[0] = (307 * r + 602 * g + 117 * b + 512) >> 10;
    PadColor[1] = ((-173 * r - 340 * g + 512 * b + 511) >> 10) + 128;
    PadColor[2] = ((512 * r - 429 * g - 84 * b + 511) >> 10) + 128;
}

// "copy" clears the name and sets the stream-copy flag. Any other value replaces the name but
// leaves an earlier copy flag set. Media types other than video, audio and subtitle are ignored.
void TFFmpegOptionState::SetCodecName(AVMediaType ASide, const std::string& AValue)
{
    if (AValue.empty())
        return;
    std::string* name = nullptr;
    int* copy = nullptr;
    switch (ASide) {
    case AVMEDIA_TYPE_VIDEO:
        name = &VideoCodecName;
        copy = &VideoStreamCopy;
        break;
    case AVMEDIA_TYPE_AUDIO:
        name = &AudioCodecName;
        copy = &AudioStreamCopy;
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        name = &SubtitleCodecName;
        copy = &SubtitleStreamCopy;
        break;
    default:
        return;
    }
    name->clear();
    if (AValue == "copy")
        *copy = 1;
    else
        *name = AValue;
}

void TFFmpegOptionState::SetCodecTag(AVMediaType ASide, const std::string& AValue)
{
    if (AValue.empty())
        return;
    const bool video = ASide == AVMEDIA_TYPE_VIDEO;
    if (AValue.size() != 4)
        throw FFMpegException(
            video ? "video tag parameter must be 4 chars" : "audio tag parameter must be 4 chars");
    const auto byte
        = [&AValue](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(AValue[i])); };
    // The four characters are packed little-endian: "abcd" becomes 0x64636261. Every side other
    // than video writes AudioCodecTag.
    const uint32_t tag = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
    (video ? VideoCodecTag : AudioCodecTag) = tag;
}

void TFFmpegOptionState::SetAudioSampleRate(int AValue)
{
    // A zero or negative rate keeps the previous one; the same rule applies to channels below.
    if (AValue > 0)
        AudioSampleRate = AValue;
}

void TFFmpegOptionState::SetAudioChannels(int AValue)
{
    if (AValue > 0)
        AudioChannels = AValue;
}

void TFFmpegOptionState::SetQScale(const std::string& AValue)
{
    // The value is stored before the range check, so after a throw VideoQScale holds the rejected
    // value. The accepted range is above 0 up to 255.
    VideoQScale = static_cast<float>(StrToFloat(AValue));
    if (VideoQScale <= 0 || VideoQScale > 255)
        throw FFMpegException("qscale must be > 0.0 and <= 255");
}

void TFFmpegOptionState::SetPass(const std::string& AValue)
{
    // The number is stored before the check, so Pass keeps an invalid value after the throw.
    Pass = StrToInt(AValue);
    if (Pass != 1 && Pass != 2)
        throw FFMpegException("pass number can be only 1 or 2");
}

// emplace() starts from 64 zeros. Exactly 64 comma-separated coefficients are read, and any text
// after the 64th is ignored. Example: "1,2,3" reads three values and then throws "at coeff 2"; the
// partly filled matrix stays engaged.
void TFFmpegOptionState::SetMatrix(
    std::optional<std::array<uint16_t, 64>>& AMatrix, const std::string& AValue)
{
    AMatrix.emplace();
    std::string_view rest = AValue;
    for (int i = 0; i < 64; ++i) {
        (*AMatrix)[i] = static_cast<uint16_t>(LeadingInteger(rest));
        if (i == 63)
            break;
        const std::size_t comma = rest.find(',');
        if (comma == std::string_view::npos)
            throw FFMpegException(Fmt("Syntax error in matrix \"%s\" at coeff %d", AValue.c_str(), i));
        rest.remove_prefix(comma + 1);
    }
}

void TFFmpegOptionState::SetVStats()
{
    // The name is built from the local time of day: at 14:05:09 it is ProgramFolder() followed
    // directly by "vstats_140509.log".
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char clock[16] = {};
    std::strftime(clock, sizeof clock, "%H%M%S", &local);
    VStatsFileName = Fmt("%svstats_%s.log", ProgramFolder().c_str(), clock);
}

void TFFmpegOptionState::SetVHook(const std::string& AValue)
{
    // Words as strtok gives them: separators never make empty words. The
    // plug-in is loaded by the path it is given, a bare name from the
    // program's plug-in folder first (engine/hooks/frame_hook.h); neither the
    // current directory nor PATH is changed to find it.
    const char separator = AValue.find('|') != std::string::npos ? '|' : ' ';
    std::vector<std::string> words;
    std::size_t pos = 0;
    while (words.size() < 63) {
        pos = AValue.find_first_not_of(separator, pos);
        if (pos == std::string::npos)
            break;
        std::size_t end = AValue.find(separator, pos);
        if (end == std::string::npos)
            end = AValue.size();
        words.push_back(AValue.substr(pos, end - pos));
        pos = end;
    }
    // An empty word list still reaches the host, so with the default host an empty value throws.
    // UsingVHook is set only after the host reports success.
    if (Host.AddFrameHook(words) != 0)
        throw FFMpegException("Failed to add video hook function: " + AValue);
    UsingVHook = true;
}

void TFFmpegOptionState::NewStream(AVMediaType AType)
{
    // Stream options apply to the last output file added, so at least one must exist already.
    if (OutputFiles.empty())
        throw FFMpegException("At least one output file must be specified");
    AVFormatContext* file = OutputFiles.back().get();
    switch (AType) {
    case AVMEDIA_TYPE_VIDEO:
        Host.NewVideoStream(file);
        break;
    case AVMEDIA_TYPE_AUDIO:
        Host.NewAudioStream(file);
        break;
    // Every type other than video and audio is added as a subtitle stream.
    default:
        Host.NewSubtitleStream(file);
        break;
    }
}

} // namespace trevalux
