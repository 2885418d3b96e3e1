/*
 * Folds the open errors that mean no demuxer accepted the input into kUnknownFormatError, then
 * picks a message template by the folded code and formats the file name into it.
 */
#include "engine/common/open_error.h"

#include <cerrno>

#include "engine/av/ffmpeg.h"
#include "engine/common/text_format.h"

namespace trevalux {

int OpenErrorCode(int AError)
{
    switch (AError) {
    case AVERROR_INVALIDDATA:
    case AVERROR_DEMUXER_NOT_FOUND:
    case AVERROR(EILSEQ):
        // These are tagged codes rather than errno values, so folding them lets one case below
        // match all of them.
        return kUnknownFormatError;
    default:
        return AError;
    }
}

std::string OpenErrorText(const std::string& AFileName, int AError)
{
    // Any code not listed, positive ones included, keeps this generic text.
    const char* text = "%s: Error while opening file";
    switch (OpenErrorCode(AError)) {
    case kUnknownFormatError:
        text = "%s: Unknown format";
        break;
    case -33:
        text = "%s: Incorrect image filename syntax.\r\nUse '%%d' to specify the image number:\r\n"
               "  for img1.jpg, img2.jpg, ..., use 'img%%d.jpg';\r\n"
               "  for img001.jpg, img002.jpg, ..., use 'img%%03d.jpg'.";
        break;
    case -22:
        text = "%s: Error while parsing header";
        break;
    case -12:
        text = "%s: memory allocation error occurred";
        break;
    case -5:
        text = "%s: I/O error occurred\r\nUsually that means that input file is truncated and/or corrupted.";
        break;
    case -2:
        text = "%s: no such file or directory";
        break;
    default:
        break;
    }
    return Fmt(text, AFileName.c_str());
}

} // namespace trevalux
