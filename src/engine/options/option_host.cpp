/*
 * Default host behaviour: frame hooks fail with a negative library error, and every new-stream
 * request throws.
 */
#include "engine/options/option_host.h"

#include <cerrno>

#include "engine/av/ffmpeg.h"
#include "engine/common/ffmpeg_exception.h"

namespace trevalux {

int TOptionHost::AddFrameHook(const std::vector<std::string>& AWords)
{
    // An empty word list (no plug-in file given) yields ENOENT; any other list yields ENOSYS.
    return AWords.empty() ? AVERROR(ENOENT) : AVERROR(ENOSYS);
}

void TOptionHost::NewVideoStream(AVFormatContext*)
{
    throw FFMpegException("new_video_stream fail: streams cannot be added to this task");
}

void TOptionHost::NewAudioStream(AVFormatContext*)
{
    throw FFMpegException("new_audio_stream fail: streams cannot be added to this task");
}

void TOptionHost::NewSubtitleStream(AVFormatContext*)
{
    throw FFMpegException("new_subtitle_stream fail: streams cannot be added to this task");
}

} // namespace trevalux
