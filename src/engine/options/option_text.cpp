/*
 * Turns option text into numbers and times. ScanInteger reads blanks, a sign, a "$" or "0x"
 * hexadecimal prefix and digits. ParseInteger then requires that the whole text was read and that
 * the value fits 32 or 64 bits. The strict StrTo functions throw TConvertError on failure, the Def
 * forms return the default, and the Leading forms read only a prefix. Floats go through
 * std::from_chars after blanks and a single plus sign are stripped. The date helpers convert
 * between day-count date times and seconds by way of a fixed day offset and the local UTC offset.
 */
#include "engine/options/option_text.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>

#include "engine/common/text_format.h"

namespace trevalux {

namespace {

bool IsBlank(char AChar)
{
    return AChar == ' ' || AChar == '\t';
}

int HexDigit(char AChar)
{
    if (AChar >= '0' && AChar <= '9')
        return AChar - '0';
    if (AChar >= 'a' && AChar <= 'f')
        return AChar - 'a' + 10;
    if (AChar >= 'A' && AChar <= 'F')
        return AChar - 'A' + 10;
    return -1;
}

// Digits of 0 means no number was found. Overflow stays set once raised, while Magnitude keeps
// wrapping.
struct TIntegerScan {
    bool Negative = false;
    bool Hex = false;
    bool Overflow = false;
    std::size_t Digits = 0;
    std::size_t End = 0; // index after the last character read
    uint64_t Magnitude = 0;
};

// Reads blanks, sign, "$"/"0x" and digits from the start of AText.
TIntegerScan ScanInteger(std::string_view AText)
{
    TIntegerScan scan;
    std::size_t i = 0;
    while (i < AText.size() && IsBlank(AText[i]))
        ++i;
    if (i < AText.size() && (AText[i] == '+' || AText[i] == '-')) {
        scan.Negative = AText[i] == '-';
        ++i;
    }
    if (i < AText.size() && AText[i] == '$') {
        scan.Hex = true;
        ++i;
    } else if (i + 1 < AText.size() && AText[i] == '0' && (AText[i + 1] == 'x' || AText[i + 1] == 'X')
        && HexDigit(i + 2 < AText.size() ? AText[i + 2] : '\0') >= 0) {
        scan.Hex = true;
        i += 2;
    }
    const uint64_t base = scan.Hex ? 16 : 10;
    for (; i < AText.size(); ++i) {
        const int digit = HexDigit(AText[i]);
        if (digit < 0 || static_cast<uint64_t>(digit) >= base)
            break;
        // This flags the case where Magnitude * base + digit would exceed 2^64-1. Checking before
        // the multiply keeps the test itself from wrapping.
        if (scan.Magnitude > (std::numeric_limits<uint64_t>::max() - digit) / base)
            scan.Overflow = true;
        scan.Magnitude = scan.Magnitude * base + digit;
        ++scan.Digits;
    }
    scan.End = i;
    return scan;
}

// Converts a whole text into a signed integer of ABits bits. Hexadecimal
// values may use the full unsigned range and wrap ($FFFFFFFF is -1).
bool ParseInteger(std::string_view AText, int ABits, int64_t& AValue)
{
    const TIntegerScan scan = ScanInteger(AText);
    if (scan.Digits == 0 || scan.End != AText.size() || scan.Overflow)
        return false;
    const uint64_t signed_max = ABits == 64 ? uint64_t(std::numeric_limits<int64_t>::max())
                                            : uint64_t(std::numeric_limits<int32_t>::max());
    const uint64_t unsigned_max
        = ABits == 64 ? std::numeric_limits<uint64_t>::max() : uint64_t(std::numeric_limits<uint32_t>::max());
    const uint64_t magnitude = scan.Magnitude;
    // A negative value may reach signed_max+1, so "-2147483648" fits 32 bits. Positive hex may use
    // the full unsigned range. Positive decimal may not, so "4294967295" fails for 32 bits while
    // "$FFFFFFFF" passes.
    const uint64_t limit = scan.Negative ? signed_max + 1 : (scan.Hex ? unsigned_max : signed_max);
    if (magnitude > limit)
        return false;
    // The value is negated in unsigned arithmetic, giving two's complement bits without signed
    // overflow.
    uint64_t bits = scan.Negative ? uint64_t(0) - magnitude : magnitude;
    // The bits are truncated to 32 and sign-extended, so "$FFFFFFFF" yields -1 and "$80000000"
    // yields -2147483648.
    if (ABits == 32)
        bits = uint64_t(int64_t(int32_t(uint32_t(bits)))); // $FFFFFFFF reads as -1
    AValue = static_cast<int64_t>(bits);
    return true;
}

bool ParseFloat(std::string_view AText, double& AValue)
{
    std::size_t begin = 0;
    std::size_t end = AText.size();
    while (begin < end && IsBlank(AText[begin]))
        ++begin;
    while (end > begin && IsBlank(AText[end - 1]))
        --end;
    // The plus sign is skipped because from_chars rejects it. A plus followed by a minus is kept,
    // so "+-1" fails.
    if (begin < end && AText[begin] == '+' && (begin + 1 == end || AText[begin + 1] != '-'))
        ++begin;
    if (begin == end)
        return false;
    const auto [ptr, ec] = std::from_chars(AText.data() + begin, AText.data() + end, AValue);
    // The trimmed text must be fully consumed and finite, so "1.5x" and "inf" are rejected.
    return ec == std::errc() && ptr == AText.data() + end && std::isfinite(AValue);
}

[[noreturn]] void RaiseNotInteger(std::string_view AText)
{
    throw TConvertError(Fmt("'%.*s' is not a valid integer value", int(AText.size()), AText.data()));
}

} // namespace

std::string TrimText(std::string_view AText)
{
    std::size_t begin = 0;
    std::size_t end = AText.size();
    // Any character up to and including space is trimmed, control characters included, which is
    // wider than IsBlank.
    while (begin < end && static_cast<unsigned char>(AText[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<unsigned char>(AText[end - 1]) <= ' ')
        --end;
    return std::string(AText.substr(begin, end - begin));
}

int32_t StrToInt(std::string_view AText)
{
    int64_t value = 0;
    if (!ParseInteger(AText, 32, value))
        RaiseNotInteger(AText);
    return static_cast<int32_t>(value);
}

int64_t StrToInt64(std::string_view AText)
{
    int64_t value = 0;
    if (!ParseInteger(AText, 64, value))
        RaiseNotInteger(AText);
    return value;
}

int32_t StrToIntDef(std::string_view AText, int32_t ADefault)
{
    int64_t value = 0;
    return ParseInteger(AText, 32, value) ? static_cast<int32_t>(value) : ADefault;
}

int64_t StrToInt64Def(std::string_view AText, int64_t ADefault)
{
    int64_t value = 0;
    return ParseInteger(AText, 64, value) ? value : ADefault;
}

double StrToFloat(std::string_view AText)
{
    double value = 0;
    if (!ParseFloat(AText, value))
        throw TConvertError(
            Fmt("'%.*s' is not a valid floating point value", int(AText.size()), AText.data()));
    return value;
}

double StrToFloatDef(std::string_view AText, double ADefault)
{
    double value = 0;
    return ParseFloat(AText, value) ? value : ADefault;
}

// Trailing text is ignored, so "12abc" gives 12 and "abc" gives 0. The magnitude is not checked
// for overflow here.
int64_t LeadingInteger(std::string_view AText)
{
    const TIntegerScan scan = ScanInteger(AText);
    if (scan.Digits == 0)
        return 0;
    return scan.Negative ? static_cast<int64_t>(uint64_t(0) - scan.Magnitude)
                         : static_cast<int64_t>(scan.Magnitude);
}

double LeadingFloat(std::string_view AText, std::size_t& AConsumed)
{
    std::size_t i = 0;
    while (i < AText.size()
        && (IsBlank(AText[i]) || AText[i] == '\n' || AText[i] == '\r' || AText[i] == '\v'
            || AText[i] == '\f'))
        ++i;
    std::size_t start = i;
    if (start < AText.size() && AText[start] == '+' && start + 1 < AText.size() && AText[start + 1] != '-')
        ++start;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(AText.data() + start, AText.data() + AText.size(), value);
    // When no number could be read, nothing is consumed and the result is 0.
    if (ptr == AText.data() + start) {
        AConsumed = 0;
        return 0;
    }
    // An out-of-range number still consumes its characters, as strtod does.
    AConsumed = static_cast<std::size_t>(ptr - AText.data());
    // An out-of-range value yields 0, but AConsumed still covers its characters.
    if (ec == std::errc::result_out_of_range)
        return 0;
    return value;
}

int64_t DateTimeToUnixSeconds(double ADateTime, double AUtcOffsetDays)
{
    // The day offset and the UTC offset are removed, days are scaled by 86400 seconds, and the
    // result is rounded to the nearest second.
    return std::llround((ADateTime - 25569.0 - AUtcOffsetDays) * 86400.0);
}

double LocalUtcOffsetDays()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    // tm_gmtoff gives seconds east of UTC at the present moment, not at any date being converted.
    return static_cast<double>(local.tm_gmtoff) / 86400.0;
}

double NowAsDateTime()
{
    using namespace std::chrono;
    const double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
    // This is the inverse of DateTimeToUnixSeconds when called with LocalUtcOffsetDays, so the
    // result is in local time.
    return seconds / 86400.0 + 25569.0 + LocalUtcOffsetDays();
}

} // namespace trevalux
