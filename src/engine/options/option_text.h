// Text helpers of the option layer: the number conversions option values go
// through, the trimming rule of option texts, and the date conversion of the
// output record's time stamp.
//
// Numbers are read the same way on every desktop: the decimal separator is
// always ".", whatever the user's locale, so an option text means the same
// thing wherever it is applied.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/common/ffmpeg_exception.h"

namespace trevalux {

// The error of an option value that is not a number.
class TConvertError : public FFMpegException {
public:
    using FFMpegException::FFMpegException;
};

// Removes leading and trailing blanks and control characters (every
// character up to and including the space).
std::string TrimText(std::string_view AText);

// Integers: optional leading blanks, an optional sign, then decimal digits,
// or hexadecimal digits after "$" or "0x"; nothing may follow. StrToInt and
// StrToInt64 raise TConvertError ("'abc' is not a valid integer value") for
// anything else, including a value out of range; the Def forms return
// ADefault instead.
int32_t StrToInt(std::string_view AText);
int64_t StrToInt64(std::string_view AText);
int32_t StrToIntDef(std::string_view AText, int32_t ADefault);
int64_t StrToInt64Def(std::string_view AText, int64_t ADefault);

// Floats: optional surrounding blanks, an optional sign, digits with "." as
// the decimal separator and an optional exponent. StrToFloat raises
// TConvertError ("'abc' is not a valid floating point value").
double StrToFloat(std::string_view AText);
double StrToFloatDef(std::string_view AText, double ADefault);

// The integer at the start of AText: optional blanks and sign, then decimal
// digits, or hexadecimal after "$" or "0x"; 0 when no digit follows. Reading
// stops at the first character that is not part of the number.
int64_t LeadingInteger(std::string_view AText);

// Reads like the C library's strtod in the "C" locale: skips leading blanks
// and returns the longest number at the start of AText (0 when there is
// none); AConsumed receives the number of characters read.
double LeadingFloat(std::string_view AText, std::size_t& AConsumed);

// The output record's date-time (days since 1899-12-30 in local time) as
// seconds since 1970-01-01 UTC: (x - 25569 - z) * 86400 rounded to the nearest
// integer, z being the local offset from UTC in days.
int64_t DateTimeToUnixSeconds(double ADateTime, double AUtcOffsetDays);

// The current local offset from UTC in days (east positive), and the current
// local date-time in the record's day numbering.
double LocalUtcOffsetDays();
double NowAsDateTime();

} // namespace trevalux
