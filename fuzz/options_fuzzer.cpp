// The option layer on arbitrary bytes: option names and values as a user or a
// profile could type them, whole option texts, the number rules of option
// values and the frame-hook time ranges. An option may be refused
// (FFMpegException, with its text); anything else escaping, a crash, a leak
// or undefined behaviour is a finding.
//
// Input: the first byte picks the entry point, the rest is its text.
//   0  ApplyOptionText on a reset task state
//   1  ApplyOption name/value pairs (each a length-prefixed piece)
//   2  SetHookRanges, then the per-picture rule over the ranges it made
//   3  the number conversions of option values
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/common/ffmpeg_exception.h"
#include "engine/hooks/hook_ranges.h"
#include "engine/options/option_state.h"
#include "engine/options/option_text.h"

namespace trevalux::fuzz {
namespace {

// A task state that is its own host: frame hooks are accepted without
// loading anything, logs are dropped.
class TFuzzOptionState final : public TOptionHost, public TFFmpegOptionState {
public:
    TFuzzOptionState()
        : TFFmpegOptionState(static_cast<TOptionHost&>(*this))
    {
    }
    void Log(int, const std::string&) override { }
    int AddFrameHook(const std::vector<std::string>&) override { return 0; }
};

void ApplyText(const std::string& AText)
{
    TFuzzOptionState state;
    state.Reset();
    try {
        state.ApplyOptionText(AText);
    } catch (const FFMpegException&) {
    }
}

void ApplyPairs(FuzzedDataProvider& AData)
{
    TFuzzOptionState state;
    state.Reset();
    while (AData.remaining_bytes() > 0) {
        const std::string name = AData.ConsumeRandomLengthString(64);
        const std::string value = AData.ConsumeRandomLengthString(256);
        try {
            state.ApplyOption(name, value);
        } catch (const FFMpegException&) {
        }
    }
}

void ScanRanges(const std::string& AText)
{
    TFuzzOptionState state;
    try {
        state.SetHookRanges(AText);
    } catch (const FFMpegException&) {
        return;
    }
    // The ranges come sorted by end; walk them as a run would, picture by
    // picture, with a few time stamps around each end.
    size_t pos = 0;
    for (const THookRange& range : state.HookRanges) {
        for (const int64_t pts : {range.Start - 1, range.Start, range.End, range.End + 1}) {
            ScanHookRanges(state.HookRanges, pos, pts);
            if (pos > state.HookRanges.size())
                __builtin_trap();
        }
    }
}

void ConvertNumbers(const std::string& AText)
{
    (void)TrimText(AText);
    (void)StrToIntDef(AText, 0);
    (void)StrToInt64Def(AText, 0);
    (void)StrToFloatDef(AText, 0.0);
    (void)LeadingInteger(AText);
    std::size_t consumed = 0;
    (void)LeadingFloat(AText, consumed);
    if (consumed > AText.size())
        __builtin_trap();
    // The raising forms raise exactly when the default forms fall back.
    try {
        const int32_t v = StrToInt(AText);
        if (v != StrToIntDef(AText, v ^ 1))
            __builtin_trap();
    } catch (const TConvertError&) {
    }
    try {
        (void)StrToFloat(AText);
    } catch (const TConvertError&) {
    }
}

} // namespace
} // namespace trevalux::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
    using namespace trevalux::fuzz;
    if (ASize == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(AData) + 1, ASize - 1);
    switch (AData[0] % 4) {
    case 0:
        ApplyText(text);
        break;
    case 1: {
        FuzzedDataProvider data(AData + 1, ASize - 1);
        ApplyPairs(data);
        break;
    }
    case 2:
        ScanRanges(text);
        break;
    default:
        ConvertNumbers(text);
        break;
    }
    return 0;
}
