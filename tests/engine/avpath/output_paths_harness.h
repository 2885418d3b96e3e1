// Drives the output paths directly, without the main loop, so that a test
// chooses every block, picture and input clock itself: a task with its
// options, the run's records, a real encoder writing into a "framecrc" file
// (one text line per packet: stream, dts, pts, duration, size, checksum),
// which the test reads back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/av/codec_objects.h"
#include "engine/av/output_context.h"
#include "engine/binding/ffmpeg_api.h"
#include "engine/codecs/audio_encoder.h"
#include "engine/options/option_state.h"
#include "engine/transcode/output_paths.h"
#include "engine/transcode/transcode_state.h"
#include "support/test_support.h"

namespace trevalux::test {

// A task as far as the output paths see it: options and a log.
class TPathTask final : public TOptionHost, public TFFmpegOptionState {
public:
    TPathTask()
        : TFFmpegOptionState(static_cast<TOptionHost&>(*this))
    {
    }

    void Log(int ALevel, const std::string& AText) override { Lines.push_back({ALevel, AText}); }
    bool Logged(const std::string& AText) const
    {
        for (const auto& l : Lines)
            if (l.Text.find(AText) != std::string::npos)
                return true;
        return false;
    }
    struct TLine {
        int Level;
        std::string Text;
    };
    std::vector<TLine> Lines;
};

struct TPacketLine {
    int Stream = 0;
    int64_t Dts = 0;
    int64_t Pts = 0;
    int64_t Duration = 0;
    int Size = 0;
};

class TOutputPathsHarness {
public:
    TOutputPathsHarness() { BindLibrariesForTests(); }

    // Opens AEncoder for audio at the given output format, fed by blocks of
    // AInChannels channels at AInRate. False (with a test failure) when the
    // encoder or the muxer refuses.
    bool OpenAudio(const std::string& AFile, const char* AEncoder, int AOutRate, int AOutChannels,
        int AInRate, int AInChannels)
    {
        const AVCodec* codec = NewEncoder(AFile, AEncoder);
        if (!codec)
            return false;
        AVCodecContext* enc = Ost.EncoderOwner.get();
        enc->sample_rate = AOutRate;
        ff::av_channel_layout_default(&enc->ch_layout, AOutChannels);
        enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        enc->time_base = {1, AOutRate};
        enc->bit_rate = 128000;
        Ost.Encoder = enc;
        Ost.AudioEncoder = CreateAudioEncoder(enc);
        EXPECT_NE(Ost.AudioEncoder, nullptr);
        if (!Ost.AudioEncoder || Ost.AudioEncoder->Open(nullptr) < 0) {
            ADD_FAILURE() << "cannot open " << AEncoder;
            return false;
        }
        Ost.AudioFifo.reset(ff::av_fifo_alloc2(1024, 1, AV_FIFO_FLAG_AUTO_GROW));
        Ost.AudioResample = AOutRate != AInRate || Task.AudioSyncMethod > 1;
        Ist.ToS16Rate = AInRate;
        Ist.ToS16Channels = AInChannels;
        InRate = AInRate;
        InChannels = AInChannels;
        return AddStream(enc);
    }

    // Opens AEncoder for AWidth x AHeight yuv420p pictures at time base ATimeBase,
    // fed by pictures of the same size. AMaxBFrames -1 keeps the encoder's default.
    bool OpenVideo(const std::string& AFile, const char* AEncoder, int AWidth, int AHeight,
        AVRational ATimeBase, int AMaxBFrames = -1)
    {
        const AVCodec* codec = NewEncoder(AFile, AEncoder);
        if (!codec)
            return false;
        AVCodecContext* enc = Ost.EncoderOwner.get();
        enc->width = AWidth;
        enc->height = AHeight;
        enc->pix_fmt = AV_PIX_FMT_YUV420P;
        enc->time_base = ATimeBase;
        enc->framerate = {ATimeBase.den, ATimeBase.num};
        if (AMaxBFrames >= 0)
            enc->max_b_frames = AMaxBFrames;
        if (ff::avcodec_open2(enc, codec, nullptr) < 0) {
            ADD_FAILURE() << "cannot open " << AEncoder;
            return false;
        }
        Ost.Encoder = enc;
        Picture = MakePicture(AWidth, AHeight, AV_PIX_FMT_YUV420P);
        return Picture && AddStream(enc);
    }

    // Makes the output scale AWidth x AHeight yuv420p pictures to the
    // encoder's size, as the set-up does for a source of that size.
    bool ScaleFrom(int AWidth, int AHeight)
    {
        AVCodecContext* enc = Ost.Encoder;
        Ost.VideoResample = 1;
        Ost.ResampleWidth = AWidth;
        Ost.ResampleHeight = AHeight;
        Ost.ResampleFormat = AV_PIX_FMT_YUV420P;
        Ost.TempPicture = MakePicture(enc->width, enc->height, enc->pix_fmt);
        Ost.ScaleContext.reset(ff::sws_getContext(AWidth, AHeight, AV_PIX_FMT_YUV420P, enc->width,
            enc->height, enc->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr));
        Picture = MakePicture(AWidth, AHeight, AV_PIX_FMT_YUV420P);
        return Ost.TempPicture && Ost.ScaleContext && Picture;
    }

    // A grey picture.
    static TFramePtr MakePicture(int AWidth, int AHeight, AVPixelFormat AFormat)
    {
        TFramePtr picture(ff::av_frame_alloc());
        picture->format = AFormat;
        picture->width = AWidth;
        picture->height = AHeight;
        if (ff::av_frame_get_buffer(picture.get(), 0) < 0)
            return nullptr;
        const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(AFormat);
        for (int p = 0; p < 4 && picture->data[p]; ++p) {
            const int rows = p == 1 || p == 2 ? -((-AHeight) >> desc->log2_chroma_h) : AHeight;
            for (int y = 0; y < rows; ++y)
                std::fill_n(picture->data[p] + y * picture->linesize[p], picture->linesize[p], uint8_t {128});
        }
        return picture;
    }

    // APicture (default: the picture the output was opened with), with the
    // input clock at ASeconds; returns the encoded size.
    int FeedPicture(double ASeconds, const AVFrame* APicture = nullptr)
    {
        Ist.Pts = std::llround(ASeconds * 1000000);
        return Paths.OutputVideoFrame(
            Output.get(), Ost, APicture ? APicture : Picture.get(), Ist.Pts, Ist.Quality);
    }

    // One block of ABytes bytes of a 440 Hz tone (interleaved 16-bit), whose
    // input clock is ASeconds.
    void FeedAudio(double ASeconds, int ABytes)
    {
        Block.resize(static_cast<size_t>(ABytes) / 2);
        for (size_t i = 0; i < Block.size(); ++i) {
            const double t = static_cast<double>(Phase + i / InChannels) / InRate;
            Block[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * t));
        }
        Phase += Block.size() / InChannels;
        Ist.Pts = std::llround(ASeconds * 1000000);
        TAudioBlock block = DecodedBlock(Ist);
        block.Data = reinterpret_cast<const uint8_t*>(Block.data());
        block.Size = ABytes;
        block.SyncPts = Ist.Pts;
        Paths.OutputAudioFrame(Output.get(), Ost, Ist, block);
    }

    // Flushes, writes the trailer and reads the packets back.
    std::vector<TPacketLine> Finish(bool AFlush = true)
    {
        if (AFlush) {
            if (Ost.AudioEncoder)
                Paths.FlushAudioOutput(Output.get(), Ost);
            else
                Paths.FlushVideoOutput(Output.get(), Ost);
        }
        ff::av_write_trailer(Output.get());
        Output.reset();
        std::vector<TPacketLine> packets;
        std::ifstream in(File);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            TPacketLine p;
            char comma;
            std::istringstream fields(line);
            fields >> p.Stream >> comma >> p.Dts >> comma >> p.Pts >> comma >> p.Duration >> comma >> p.Size;
            packets.push_back(p);
        }
        return packets;
    }

    size_t FifoBytes() const { return ff::av_fifo_can_read(Ost.AudioFifo.get()); }

    TPathTask Task;
    std::atomic<bool> StopRequested {false};
    TRunCounters Run;
    TOutputPaths Paths {Task, StopRequested, Run};
    TInputStreamState Ist;
    TOutputStreamState Ost;

private:
    // Opens the output file AFile and gives the output a context for the
    // encoder AEncoder; returns the encoder, or null (with a test failure).
    const AVCodec* NewEncoder(const std::string& AFile, const char* AEncoder)
    {
        File = AFile;
        if (!OpenFile())
            return nullptr;
        const AVCodec* codec = ff::avcodec_find_encoder_by_name(AEncoder);
        EXPECT_NE(codec, nullptr) << AEncoder;
        if (codec)
            Ost.EncoderOwner.reset(ff::avcodec_alloc_context3(codec));
        return codec;
    }

    bool OpenFile()
    {
        AVFormatContext* raw = nullptr;
        if (ff::avformat_alloc_output_context2(&raw, nullptr, "framecrc", File.c_str()) < 0) {
            ADD_FAILURE() << "no framecrc muxer";
            return false;
        }
        Output.reset(raw);
        if (ff::avio_open(&Output->pb, File.c_str(), AVIO_FLAG_WRITE) < 0) {
            ADD_FAILURE() << "cannot write " << File;
            return false;
        }
        return true;
    }
    bool AddStream(AVCodecContext* AEncoder)
    {
        AVStream* st = ff::avformat_new_stream(Output.get(), nullptr);
        if (!st || ff::avcodec_parameters_from_context(st->codecpar, AEncoder) < 0)
            return false;
        st->time_base = AEncoder->time_base;
        Ost.Stream = st;
        Ost.EncodingNeeded = 1;
        Ost.Packet.reset(ff::av_packet_alloc());
        Ost.EncodeFrame.reset(ff::av_frame_alloc());
        Ost.SyncInput = &Ist;
        if (ff::avformat_write_header(Output.get(), nullptr) < 0) {
            ADD_FAILURE() << "header refused";
            return false;
        }
        return true;
    }

    std::string File;
    TOutputContextPtr Output;
    std::vector<int16_t> Block;
    TFramePtr Picture;
    size_t Phase = 0;
    int InRate = 44100;
    int InChannels = 2;
};

} // namespace trevalux::test
