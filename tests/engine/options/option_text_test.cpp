/*
 * Checks the text conversions the option code relies on. Integers are read in decimal or with a $
 * or 0x hex prefix, and floats always take a point as the decimal separator. The file also covers
 * leading-number readers that stop where the text stops being a number, trimming, and the
 * day-count-to-Unix-seconds conversion. Strict readers throw TConvertError quoting the input,
 * while the Def variants return the given default instead.
 */
#include <gtest/gtest.h>

#include <optional>

#include "engine/options/option_text.h"

namespace trevalux {
namespace {

// One row of the integer table; each text is run through StrToInt and, when rejected, through
// StrToIntDef as well.
struct TIntegerCase {
    const char* Text;
    std::optional<int32_t> Value; // none: the conversion error
};

TEST(OptionText, IntegersReadDecimalAndHexOrRaiseTheConversionError)
{
    // Hex text fills all 32 bits, so $FFFFFFFF reads as -1. Decimal 2147483648 is one past
    // INT32_MAX and fails, as does $100000000, which needs 33 bits. Leading blanks pass but a
    // trailing blank fails.
    const TIntegerCase cases[] = {
        {"42", 42},
        {" 42", 42},
        {"-7", -7},
        {"+7", 7},
        {"$1F", 31},
        {"0x1f", 31},
        {"$FFFFFFFF", -1},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"$100000000", std::nullopt},
        {"42 ", std::nullopt},
        {"4x2", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"0x", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const TIntegerCase& c : cases) {
        SCOPED_TRACE(c.Text);
        if (c.Value) {
            EXPECT_EQ(StrToInt(c.Text), *c.Value);
        } else {
            // A rejected text must quote the input exactly in the message, and the Def variant
            // must return its default of -99 rather than throw.
            try {
                StrToInt(c.Text);
                ADD_FAILURE() << "no error";
            } catch (const TConvertError& e) {
                EXPECT_EQ(e.what(), "'" + std::string(c.Text) + "' is not a valid integer value");
            }
            EXPECT_EQ(StrToIntDef(c.Text, -99), -99);
        }
    }
    // The 64-bit readers go past the 32-bit range; 9223372036854775808 is one past INT64_MAX, so
    // the Def variant falls back to -1.
    EXPECT_EQ(StrToInt64("36000000000"), 36000000000);
    EXPECT_EQ(StrToInt64Def("9223372036854775808", -1), -1);
}

TEST(OptionText, FloatsUseThePointWhateverTheLocale)
{
    EXPECT_DOUBLE_EQ(StrToFloat("2.5"), 2.5);
    // Unlike the integer reader, blanks on both sides are accepted here.
    EXPECT_DOUBLE_EQ(StrToFloat(" 1e3 "), 1000.0);
    EXPECT_DOUBLE_EQ(StrToFloat("-0.44"), -0.44);
    EXPECT_DOUBLE_EQ(StrToFloat("+.5"), 0.5);
    // A comma separator fails whatever the locale; nan, inf and the out-of-range 1e999 are
    // rejected too.
    for (const char* text : {"1,5", "", "abc", "nan", "inf", "1e999", "2.5x"}) {
        SCOPED_TRACE(text);
        try {
            StrToFloat(text);
            ADD_FAILURE() << "no error";
        } catch (const TConvertError& e) {
            EXPECT_EQ(e.what(), "'" + std::string(text) + "' is not a valid floating point value");
        }
    }
    EXPECT_DOUBLE_EQ(StrToFloatDef("x", 0), 0.0);
}

TEST(OptionText, LeadingNumbersStopAtTheFirstForeignCharacter)
{
    EXPECT_EQ(LeadingInteger("12,13"), 12);
    // After skipping the blank, $10 reads as hex 16 and the comma ends the number; text with no
    // number at all gives 0.
    EXPECT_EQ(LeadingInteger(" $10,"), 16);
    EXPECT_EQ(LeadingInteger("0x10"), 16);
    EXPECT_EQ(LeadingInteger("x1"), 0);
    EXPECT_EQ(LeadingInteger(""), 0);

    // consumed counts every character taken, leading blanks included: "2.5:x" gives 3, "  -1e2"
    // gives 6, and no number gives 0.
    std::size_t consumed = 0;
    EXPECT_DOUBLE_EQ(LeadingFloat("2.5:x", consumed), 2.5);
    EXPECT_EQ(consumed, 3u);
    EXPECT_DOUBLE_EQ(LeadingFloat("  -1e2", consumed), -100.0);
    EXPECT_EQ(consumed, 6u);
    EXPECT_DOUBLE_EQ(LeadingFloat("abc", consumed), 0.0);
    EXPECT_EQ(consumed, 0u);
}

TEST(OptionText, TrimRemovesBlanksAndControlCharacters)
{
    // Control characters such as \x01 and line breaks are stripped at both ends like spaces; the
    // inner blank stays.
    EXPECT_EQ(TrimText("\r\n\t a b \x01\n"), "a b");
    EXPECT_EQ(TrimText(" \t "), "");
}

TEST(OptionText, DateTimeBecomesUnixSecondsInUtc)
{
    // Day 25569.0 gives 0, and half a day adds 43200 seconds. The second argument is the local
    // offset in days and is subtracted: 1/24 day is 3600 s, so 43200 - 3600 = 39600.
    EXPECT_EQ(DateTimeToUnixSeconds(25569.0, 0), 0);
    EXPECT_EQ(DateTimeToUnixSeconds(25569.5, 0), 43200);
    // Local time one hour ahead of UTC: noon local is 11:00 UTC.
    EXPECT_EQ(DateTimeToUnixSeconds(25569.5, 1.0 / 24), 39600);
    // 2008-12-01 10:00:00 (day 39783) and a value that needs rounding.
    EXPECT_EQ(DateTimeToUnixSeconds(39783.0 + 10.0 / 24, 0), 1228125600);
    // 0.6 s past day 25569 rounds to 1 rather than truncating to 0.
    EXPECT_EQ(DateTimeToUnixSeconds(25569.0 + 0.6 / 86400, 0), 1);
}

} // namespace
} // namespace trevalux
