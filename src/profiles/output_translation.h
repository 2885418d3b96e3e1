// Translation of the choice lists into the output record of one conversion.
//
// Just before each file is converted, the caller resets its TOutputOptions,
// stores FrameRateText() in FrameRate and calls SetCodecOOP, which reads the
// current texts of the lists for the selected format and writes codec names,
// frame size, bit rates, sample rate, channel count and the audio-only flag.
// The caller adds the remaining fields and hands the record to the engine.
// Everything here runs on the thread that owns the lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/trevalux_engine.h"
#include "profiles/choice_list.h"

namespace trevalux {

// A number read from a list text, or the conversion error.
struct [[nodiscard]] TTextNumber {
    int32_t Value = 0;
    std::string Error; // empty on success
    bool Ok() const { return Error.empty(); }
};

// The number of a text: the part before its first blank (empty when there is
// no blank) as a decimal integer. "44100 Hz" gives 44100, "8000  Hz" 8000;
// an empty or non-numeric part fails.
TTextNumber NumberOf(std::string_view AText);

// The kilo number of a text: the same part with "000" appended, so "1200 Kbps"
// gives 1200000 and an empty part gives 0; a non-numeric part fails.
TTextNumber KiloNumberOf(std::string_view AText);

// Outcome of a translation. On failure the fields written before the failing
// step keep their values and Error holds the conversion error.
struct [[nodiscard]] TTranslation {
    std::string Error; // empty on success
    bool Ok() const { return Error.empty(); }
};

// Runs the translation of the catalogue row selected in the format list. A
// text that matches no row, or a row without a translation, writes nothing.
TTranslation SetCodecOOP(const TProfileLists& ALists, TOutputOptions& AOptions);

// The translation shared by most formats (every offered row except the mobile
// 3GP and the iPod, iPod Touch and Apple TV rows).
TTranslation GetAudioVideoCodec(const TProfileLists& ALists, TOutputOptions& AOptions);

// Frame size text for a size entry: the part before the first "(" with every
// blank removed ("176 x 144 (QCIF)" gives "176x144").
std::string GetFrameSizeOOP(std::string_view AText);

// Frame rate text for the frame rate list's entry: "25" for "Auto", else the
// entry up to its first blank ("29.97 fps" gives "29.97"); empty for an empty
// list.
std::string FrameRateText(const TProfileLists& ALists);

// Encoder name for a video codec list text ("H264" gives "libx264", "MPEG4"
// gives "mpeg4").
std::string VideoEncoderName(std::string_view AListText);

// Encoder name for an audio codec list text ("mpeg4aac" gives "libfaac",
// "mp3" gives "libmp3lame").
std::string AudioEncoderName(std::string_view AListText);

// True when a format code marks output without video ("MP3", "WMA" ...).
bool IsAudioOnlyFormatCode(std::string_view AFormatCode);

// Appends "name=value" lines to a record's extra option text (ExtOptions),
// on a line of their own. Empty ALines change nothing.
void AppendOptionLines(std::string& AText, std::string_view ALines);

} // namespace trevalux
