// What an encoder tells about each packet it produces (quantiser, picture
// type and, with the PSNR flag, the squared error per plane) travels as the
// packet's quality-statistics side data. The output paths note it in the
// output stream's record so that the report and the video statistics can
// read it.
#pragma once

#include "engine/av/ffmpeg.h"
#include "engine/transcode/transcode_state.h"

namespace trevalux {

// The statistics of APacket; Valid is false when it carries none.
TQualityStats ReadQualityStats(const AVPacket* APacket);

// Keeps the statistics of an encoded packet in AOutput.LastStats (packets
// without statistics leave the previous ones in place).
void NoteQualityStats(TOutputStreamState& AOutput, const AVPacket* APacket);

} // namespace trevalux
