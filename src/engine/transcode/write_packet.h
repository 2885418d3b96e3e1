// The one write path of every output stream: a packet goes to its output
// file through the muxer's interleaving queue.
#pragma once

#include "engine/av/ffmpeg.h"

namespace trevalux {

// Writes APacket (stream index and time stamps already in the output
// stream's time base) with av_interleaved_write_frame, which takes over its
// data and leaves it blank. A failure throws FFMpegException with the write
// error text (WriteErrorText) of "av_interleaved_write_frame()".
void WritePacket(AVFormatContext* AFile, AVPacket* APacket);

} // namespace trevalux
