/*
 * Hands one finished packet to the muxer's interleaving write and turns any write failure into an
 * exception.
 */
#include "engine/transcode/write_packet.h"

#include "engine/binding/ffmpeg_api.h"
#include "engine/common/ffmpeg_exception.h"
#include "engine/common/media_error.h"

namespace trevalux {

void WritePacket(AVFormatContext* AFile, AVPacket* APacket)
{
    int ret = ff::av_interleaved_write_frame(AFile, APacket);
    // WritePacket returns nothing, so a negative result reaches the caller only through this
    // exception.
    if (ret < 0)
        throw FFMpegException(WriteErrorText("av_interleaved_write_frame()", ret));
}

} // namespace trevalux
