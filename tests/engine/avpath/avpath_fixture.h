// Shared pieces of the output-path tests: the output record the application
// builds for an offered format (the profile translation with chosen list
// entries), an independent reading of a file by mediainfo, and a measure of
// interlacing combs in decoded pictures.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/av/codec_objects.h"
#include "engine/av/input_context.h"
#include "engine/binding/ffmpeg_api.h"
#include "engine/options/task_options.h"
#include "engine/transcode/transcode_fixture.h"
#include "profiles/choice_list.h"
#include "profiles/format_catalogue.h"
#include "profiles/output_translation.h"
#include "profiles/profiles_test_support.h"

namespace trevalux::test {

// The lists of format AFormat after the user picked the given entries (an
// empty text keeps the format's default).
struct TListChoice {
    std::string_view VideoCodec {};
    std::string_view AudioCodec {};
    std::string_view VideoSize {};
    std::string_view FrameRate {};
    std::string_view AudioBitrate {};
    std::string_view SampleRate {};
    std::string_view Channels {};
};

// What the conversion driver hands to SetOutput for one file.
inline TOutputOptions ProfileOptions(std::string_view AFormat, const TListChoice& AChoice = {})
{
    TProfileLists lists = profiletest::ListsFor(AFormat);
    auto choose = [](TChoiceList& AList, std::string_view AText) {
        if (!AText.empty()) // an empty text keeps the format's default
            profiletest::Choose(AList, AText);
    };
    choose(lists.ComboVideoCodec, AChoice.VideoCodec);
    choose(lists.ComboAudioCodec, AChoice.AudioCodec);
    choose(lists.ComboVideoSize, AChoice.VideoSize);
    choose(lists.ComboVideoFramerate, AChoice.FrameRate);
    choose(lists.ComboAudioBitrate, AChoice.AudioBitrate);
    choose(lists.ComboSamplingRate, AChoice.SampleRate);
    choose(lists.ComboAudioChannels, AChoice.Channels);
    return profiletest::Translate(lists);
}

// One field of mediainfo's report ("General;%Duration%", "Video;%Format_Profile%"
// ...), or empty when mediainfo is not installed or knows nothing.
inline std::string MediaInfoField(const std::string& AFile, const std::string& AInform)
{
    const std::string command = "mediainfo --Inform='" + AInform + "' '" + AFile + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string text;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe))
        text += buffer;
    pclose(pipe);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

inline bool MediaInfoAvailable()
{
    return std::system("mediainfo --Version >/dev/null 2>&1") == 0;
}

// How strongly the decoded pictures of AFile are combed: the mean over all
// pictures and every line y of the bottom field of |Y(y) - (Y(y-1) + Y(y+1)) / 2|,
// the distance of a line from the average of its two neighbours of the other
// field. Interlaced motion makes the fields disagree; in a progressive or
// deinterlaced picture a line sits close to its neighbours' average. Negative
// when the file cannot be decoded.
inline double CombScore(const std::string& AFile)
{
    AVFormatContext* raw = nullptr;
    if (ff::avformat_open_input(&raw, AFile.c_str(), nullptr, nullptr) < 0)
        return -1;
    TInputContextPtr input(raw);
    if (ff::avformat_find_stream_info(input.get(), nullptr) < 0)
        return -1;
    int index = -1;
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && index < 0)
            index = static_cast<int>(i);
    if (index < 0)
        return -1;
    const AVCodec* codec = ff::avcodec_find_decoder(input->streams[index]->codecpar->codec_id);
    TCodecContextPtr decoder(ff::avcodec_alloc_context3(codec));
    if (!decoder || ff::avcodec_parameters_to_context(decoder.get(), input->streams[index]->codecpar) < 0
        || ff::avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return -1;
    TPacketPtr packet(ff::av_packet_alloc());
    TFramePtr frame(ff::av_frame_alloc());
    double total = 0;
    int pictures = 0;
    auto measure = [&](const AVFrame* AFrame) {
        const int w = AFrame->width, h = AFrame->height;
        double sum = 0;
        int lines = 0;
        for (int y = 1; y + 1 < h; y += 2, ++lines) {
            const uint8_t* up = AFrame->data[0] + (y - 1) * AFrame->linesize[0];
            const uint8_t* mid = AFrame->data[0] + y * AFrame->linesize[0];
            const uint8_t* down = AFrame->data[0] + (y + 1) * AFrame->linesize[0];
            for (int x = 0; x < w; ++x)
                sum += std::fabs(mid[x] - (up[x] + down[x]) / 2.0);
        }
        total += lines ? sum / (static_cast<double>(w) * lines) : 0;
        ++pictures;
    };
    auto drain = [&] {
        while (ff::avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            measure(frame.get());
            ff::av_frame_unref(frame.get());
        }
    };
    while (ff::av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == index && ff::avcodec_send_packet(decoder.get(), packet.get()) >= 0)
            drain();
        ff::av_packet_unref(packet.get());
    }
    ff::avcodec_send_packet(decoder.get(), nullptr);
    drain();
    return pictures ? total / pictures : -1;
}

} // namespace trevalux::test
