// The text of a failed write: the media error text of the call, then the
// system's words when the code is one of its error numbers, so that a full
// disk does not read as a file that could not be opened.
#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

#include "engine/av/ffmpeg.h"
#include "engine/common/media_error.h"

namespace trevalux::test {
namespace {

TEST(WriteErrorText, AddsTheSystemsWordsToTheMediaErrorText)
{
    const std::pair<int, const char*> cases[] = {
        {AVERROR(ENOSPC), "av_write_trailer(): Error while opening file\r\nNo space left on device"},
        {AVERROR(EFBIG), "av_write_trailer(): Error while opening file\r\nFile too large"},
        {AVERROR(EROFS), "av_write_trailer(): Error while opening file\r\nRead-only file system"},
        {-5,
            "av_write_trailer(): I/O error occurred\r\nUsually that means that input file is truncated "
            "and/or "
            "corrupted.\r\nInput/output error"},
        // The libraries' own codes are no system error numbers: nothing to add.
        {AVERROR_EOF, "av_write_trailer(): Error while opening file"},
        {AVERROR_INVALIDDATA, "av_write_trailer(): Unknown format"},
    };
    for (auto [code, text] : cases)
        EXPECT_EQ(WriteErrorText("av_write_trailer()", code), text) << "code " << code;
}

} // namespace
} // namespace trevalux::test
