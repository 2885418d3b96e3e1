/*
 * Picks a message template by error code and formats the name into it; WriteErrorText then appends
 * the system's own wording for codes that are negated errno values.
 */
#include "engine/common/media_error.h"

#include <cerrno>
#include <system_error>

#include "engine/av/ffmpeg.h"
#include "engine/common/text_format.h"

namespace trevalux {

namespace {

const char* MediaErrorFormat(int AErrorCode)
{
    switch (AErrorCode) {
    case -42: // the old "no format" number
    case AVERROR(EILSEQ):
    case AVERROR_INVALIDDATA:
    case AVERROR_DEMUXER_NOT_FOUND:
        return "%s: Unknown format";
    case -33:
        // Fmt turns the doubled percent signs into a literal '%d' and '%03d' in the message.
        return "%s: Incorrect image filename syntax.\r\nUse '%%d' to specify the image number:\r\n"
               "  for img1.jpg, img2.jpg, ..., use 'img%%d.jpg';\r\n"
               "  for img001.jpg, img002.jpg, ..., use 'img%%03d.jpg'.";
    case -22:
        return "%s: Error while parsing header";
    case -12:
        return "%s: memory allocation error occurred";
    case -5:
        return "%s: I/O error occurred\r\nUsually that means that input file is truncated and/or corrupted.";
    case -2:
        return "%s: no such file or directory";
    default:
        return "%s: Error while opening file";
    }
}

} // namespace

std::string MediaErrorText(const std::string& AName, int AErrorCode)
{
    // Every template holds exactly one %s, matching the single argument passed here.
    return Fmt(MediaErrorFormat(AErrorCode), AName.c_str());
}

std::string WriteErrorText(const std::string& AName, int AErrorCode)
{
    std::string text = MediaErrorText(AName, AErrorCode);
    constexpr int kLastErrno = 4095; // the kernel's error numbers stay below
    // Tagged library codes such as AVERROR_INVALIDDATA lie far below -4095 and are kept out;
    // ENOSPC arrives as -28, and 28 selects its text.
    if (AErrorCode < 0 && AErrorCode > -kLastErrno)
        text += "\r\n" + std::generic_category().message(-AErrorCode);
    return text;
}

} // namespace trevalux
