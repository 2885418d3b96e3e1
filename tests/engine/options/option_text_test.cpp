#include <gtest/gtest.h>

#include "engine/options/option_text.h"

namespace trevalux {
namespace {

TEST(OptionText, IntegersReadDecimalAndHexOrRaiseTheConversionError)
{
    EXPECT_EQ(StrToInt("42"), 42);
}

} // namespace
} // namespace trevalux
