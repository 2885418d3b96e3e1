/*
 * Parses the quality-statistics side data an encoder attaches to a packet into a TQualityStats,
 * and keeps the latest valid one on the output stream. Blocks shorter than the eight-byte header
 * count as absent. NoteQualityStats only overwrites LastStats when parsing succeeded.
 */
#include "engine/transcode/quality_stats.h"

#include "engine/binding/ffmpeg_api.h"

namespace trevalux {

namespace {

// Reads little-endian from the last byte down; bytes 01 02 with ABytes 2 give 0x0201.
uint64_t ReadLe(const uint8_t* AData, int ABytes)
{
    uint64_t v = 0;
    for (int i = ABytes - 1; i >= 0; --i)
        v = (v << 8) | AData[i];
    return v;
}

} // namespace

TQualityStats ReadQualityStats(const AVPacket* APacket)
{
    // Layout: u32le quality, u8 picture type, u8 error count, u16 reserved,
    // then u64le error[count].
    TQualityStats stats;
    size_t size = 0;
    const uint8_t* data = ff::av_packet_get_side_data(APacket, AV_PKT_DATA_QUALITY_STATS, &size);
    if (!data || size < 8)
        return stats;
    stats.Valid = true;
    stats.Quality = static_cast<int32_t>(ReadLe(data, 4));
    stats.PictType = static_cast<AVPictureType>(data[4]);
    int count = data[5];
    // Errors are limited by the array's size and by the bytes present, and ErrorCount counts only
    // those read; a count of 3 in a 16-byte block yields ErrorCount 1.
    for (int i = 0; i < count && i < static_cast<int>(stats.Error.size()); ++i) {
        size_t at = 8 + 8 * static_cast<size_t>(i);
        if (at + 8 > size)
            break;
        stats.Error[static_cast<size_t>(i)] = ReadLe(data + at, 8);
        stats.ErrorCount = i + 1;
    }
    return stats;
}

void NoteQualityStats(TOutputStreamState& AOutput, const AVPacket* APacket)
{
    TQualityStats stats = ReadQualityStats(APacket);
    if (stats.Valid)
        AOutput.LastStats = stats;
}

} // namespace trevalux
