// Set-up of a run: the per-file and per-stream records, the source of every
// output stream, stream copy or re-encoding with the parameters each needs,
// the two-pass statistics files, the encoders and decoders, the meta data
// maps and the headers.
#include <sched.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <set>
#include <string>

#include "engine/av/allocation.h"
#include "engine/av/av_memory.h"
#include "engine/av/rational.h"
#include "engine/binding/ffmpeg_api.h"
#include "engine/common/codec_lock.h"
#include "engine/common/ffmpeg_exception.h"
#include "engine/common/text_format.h"
#include "engine/transcode/custom_ffmpeg.h"
#include "engine/transcode/output_rules.h"
#include "engine/transcode/output_streams.h"
#include "engine/transcode/transcoder.h"

namespace trevalux {

namespace {

// The largest part of a statistics file name kept.
constexpr size_t kMaxPathLength = 1023;

// Decoder threads for CodecThreads 0. The library's own choice is one
// frame thread per processor plus one; two more than the processors keep
// the processors busy while some frame threads wait on the pictures they
// refer to and the picture and sound threads take their turns (measured at
// 720p on two cores: 4 threads a few per cent faster than 3, for 3.5 MB
// more). Capped as the library caps its own choice.
int AutomaticDecoderThreads()
{
    // sched_getaffinity counts only the processors this process may run on; if the call fails the
    // count falls back to 1. For example, 1 processor gives 1 thread, 2 give 4, 8 give 10, and 20
    // give 16.
    cpu_set_t set;
    CPU_ZERO(&set);
    const int processors = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
    return processors > 1 ? std::min(processors + 2, 16) : 1;
}

AVMediaType CodecType(const AVStream* AStream)
{
    return AStream->codecpar->codec_type;
}

// A stream the automatic choice may take for an output stream of AType:
// cover art is never taken for a video stream.
bool Eligible(const AVStream* AStream, AVMediaType AType)
{
    return CodecType(AStream) == AType && !IsAttachedPicture(AStream);
}

const char* StreamLanguage(const AVStream* AStream)
{
    // Returns null both when the stream has no "language" entry and when that entry's value is
    // empty, so callers can treat "no language" as one case.
    const AVDictionaryEntry* e = ff::av_dict_get(AStream->metadata, "language", nullptr, 0);
    return e && e->value[0] ? e->value : nullptr;
}

// Muxers that write a stream's display matrix (the ISO media family).
bool HoldsDisplayMatrix(const AVOutputFormat* AFormat)
{
    // The name must match exactly; a muxer whose name lists several aliases in one string would
    // not match any entry here.
    static const std::set<std::string> kNames {"mp4", "mov", "3gp", "3g2", "ipod", "psp"};
    return kNames.count(AFormat->name) != 0;
}

// A copied picture is shown as its source is: the source's display matrix
// goes along.
void CopyDisplayMatrix(const AVStream* AFrom, AVStream* ATo)
{
    size_t size = 0;
    // When the source stream has no display matrix, the output gets none and nothing is added.
    const uint8_t* matrix = ff::av_stream_get_side_data(AFrom, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!matrix)
        return;
    // The new side data has the same size as the source's, so the matrix is copied byte for byte.
    std::memcpy(
        CheckAllocation(ff::av_stream_new_side_data(ATo, AV_PKT_DATA_DISPLAYMATRIX, size)), matrix, size);
}

// The keys under which the libraries keep the meta data items of a file.
constexpr const char* kMetaDataKeys[]
    = {"title", "artist", "copyright", "comment", "album", "date", "track", "genre"};

} // namespace

void TTranscoder::NoteUnusedOptions(const TDictionary& AReturned)
{
    // av_dict_get with an empty key and AV_DICT_IGNORE_SUFFIX walks every pending option. A key
    // missing from AReturned (the dictionary left over after an open or header write) was taken by
    // that encoder or muxer. UsedOptionKeys gathers these across all encoders and muxers, so one
    // consumer is enough for an option to count as used.
    const AVDictionaryEntry* e = nullptr;
    while ((e = ff::av_dict_get(Options.PendingOptions.Raw(), "", e, AV_DICT_IGNORE_SUFFIX)))
        if (!AReturned.Get(e->key))
            UsedOptionKeys.insert(e->key);
}

void TTranscoder::ReportUnusedOptions()
{
    // This only gives a complete answer after every encoder has been opened and every header
    // written, which is why WriteHeaders calls it just before PendingOptions is cleared.
    const AVDictionaryEntry* e = nullptr;
    while ((e = ff::av_dict_get(Options.PendingOptions.Raw(), "", e, AV_DICT_IGNORE_SUFFIX)))
        if (!UsedOptionKeys.count(e->key))
            Task.Log(1, Fmt("Option %s=%s was not used by any encoder or muxer", e->key, e->value));
}

void TTranscoder::SetUp()
{
    // The order matters. Input tables must exist before maps are checked against their stream
    // counts. Sources are chosen while the output table is built, and parameters need those
    // sources. Encoders fill each stream's codecpar before the headers are written.
    BuildInputTables();
    CheckOutputsAndMaps();
    BuildOutputTable();
    for (size_t n = 0; n < State.OutputStreams.size(); ++n)
        SetStreamParameters(*State.OutputStreams[n], static_cast<int>(n));
    for (size_t k = 0; k < Options.OutputFiles.size(); ++k)
        ff::av_dump_format(
            OutputFile(static_cast<int>(k)), static_cast<int>(k), OutputFile(static_cast<int>(k))->url, 1);
    if (Options.Verbosity >= 0)
        LogStreamMapping();
    // Encoders open before decoders because a subtitle encoder opens its source's decoder itself;
    // OpenDecoders then skips decoders that are already open.
    OpenEncoders();
    OpenDecoders();
    for (auto& ist : State.InputStreams) {
        ist->Pts = 0;
        ist->NextPts = AV_NOPTS_VALUE;
        ist->IsStart = 1;
    }
    CopyMetaData();
    WriteHeaders();
    // The clock starts only after all set-up, so report times and rates leave out the time spent
    // opening codecs and writing headers.
    State.TimerStart = ff::av_gettime();
    State.LastReportTime = State.TimerStart;
}

void TTranscoder::BuildInputTables()
{
    // The first pass records where each file's streams begin in the flat InputStreams table, so an
    // input stream #f.s is found at InputFiles[f].FirstStream + s. For example, with 2 streams in
    // file 0 and 3 in file 1, file 1 starts at 2 and #1.1 is entry 3.
    int first = 0;
    for (size_t i = 0; i < Options.InputFiles.size(); ++i) {
        AVFormatContext* ic = InputFile(static_cast<int>(i));
        TInputFileState file;
        file.FirstStream = first;
        file.StreamCount = static_cast<int32_t>(ic->nb_streams);
        State.InputFiles.push_back(file);
        first += file.StreamCount;
    }
    for (size_t i = 0; i < Options.InputFiles.size(); ++i) {
        AVFormatContext* ic = InputFile(static_cast<int>(i));
        for (unsigned s = 0; s < ic->nb_streams; ++s) {
            auto ist = std::make_unique<TInputStreamState>();
            ist->FileIndex = static_cast<int32_t>(i);
            ist->StreamIndex = static_cast<int32_t>(s);
            ist->Stream = ic->streams[s];
            // Every input starts as discarded; ChooseSource clears this for each stream it takes
            // as a source, and the automatic choice prefers streams still marked.
            ist->Discard = 1;
            ist->RateEmu = InputRateEmulation(static_cast<int>(i));
            // InputAutoRotate may be shorter than the list of inputs, so the index is checked
            // first. Only video streams of files with auto-rotate set get an upright turn.
            if (i < Options.InputAutoRotate.size() && Options.InputAutoRotate[i]
                && CodecType(ist->Stream) == AVMEDIA_TYPE_VIDEO)
                ist->Turn = UprightTurnOf(ist->Stream);
            if (ist->RateEmu) {
                // The wall-clock start and frame count for rate emulation are reset here for each
                // emulated stream.
                ist->RateEmuStart = ff::av_gettime();
                ist->RateEmuFrames = 0;
            }
            State.InputStreams.push_back(std::move(ist));
        }
    }
}

void TTranscoder::CheckOutputsAndMaps()
{
    // Counts the output streams of all files; any output file without streams stops the run.
    size_t count = 0;
    for (size_t k = 0; k < Options.OutputFiles.size(); ++k) {
        AVFormatContext* oc = OutputFile(static_cast<int>(k));
        if (oc->nb_streams == 0)
            throw FFMpegException("Output file does not contain any stream");
        count += oc->nb_streams;
    }
    const auto& maps = Options.StreamMaps;
    // Maps are optional, but if given there must be exactly one per output stream. ChooseSource
    // reads them by table position, in output-file order and then stream order.
    if (!maps.empty() && maps.size() != count)
        throw FFMpegException("Number of stream maps must match number of output streams");
    int files = static_cast<int>(State.InputFiles.size());
    auto valid = [&](int AFile, int AStream) {
        return AFile >= 0 && AFile < files && AStream >= 0
            && AStream < State.InputFiles[static_cast<size_t>(AFile)].StreamCount;
    };
    // Both the source pair and the sync pair are checked against the input stream counts, so the
    // flat index lookups in ChooseSource stay within the table.
    for (const TStreamMap& m : maps) {
        if (!valid(m.FileIndex, m.StreamIndex))
            throw FFMpegException(Fmt("Could not find input stream #%d.%d", m.FileIndex, m.StreamIndex));
        if (!valid(m.SyncFileIndex, m.SyncStreamIndex))
            throw FFMpegException(
                Fmt("Could not find sync stream #%d.%d", m.SyncFileIndex, m.SyncStreamIndex));
    }
}

void TTranscoder::BuildOutputTable()
{
    // The table lists streams file by file and stream by stream; this order is the table index
    // that maps and pass-log names use.
    for (size_t k = 0; k < Options.OutputFiles.size(); ++k) {
        AVFormatContext* oc = OutputFile(static_cast<int>(k));
        for (unsigned s = 0; s < oc->nb_streams; ++s) {
            auto ost = std::make_unique<TOutputStreamState>();
            ost->FileIndex = static_cast<int32_t>(k);
            ost->StreamIndex = static_cast<int32_t>(s);
            ost->Stream = oc->streams[s];
            // FindSetup supplies the encoder context, the copy flag and the quality chosen when
            // the output was created; a stream without one keeps the defaults.
            if (TOutputStreamSetup* setup = FindSetup(static_cast<int>(k), static_cast<int>(s))) {
                ost->Encoder = setup->Encoder.get();
                ost->StreamCopy = setup->StreamCopy;
                ost->Quality = setup->Quality;
            }
            if (!ost->Encoder) {
                // A stream the output creation did not describe (none should be):
                // a context that carries the stream's parameters.
                ost->EncoderOwner.reset(CheckAllocation(ff::avcodec_alloc_context3(nullptr)));
                // The fallback context is owned by the stream state and starts from the stream's
                // own codec parameters.
                ff::avcodec_parameters_to_context(ost->EncoderOwner.get(), ost->Stream->codecpar);
                ost->Encoder = ost->EncoderOwner.get();
            }
            ost->Packet.reset(CheckAllocation(ff::av_packet_alloc()));
            State.OutputStreams.push_back(std::move(ost));
        }
    }
    // Sources are chosen in table order, so the automatic choice gives earlier output streams
    // first pick of the inputs not yet taken.
    for (size_t n = 0; n < State.OutputStreams.size(); ++n) {
        const TOutputStreamState& ost = *State.OutputStreams[n];
        ChooseSource(n, ost.FileIndex, ost.StreamIndex);
    }
}

void TTranscoder::ChooseSource(size_t ATableIndex, int AOutputFile, int AStreamNumber)
{
    TOutputStreamState& ost = *State.OutputStreams[ATableIndex];
    // The media type comes from the encoder context, unless that is unknown, in which case it
    // comes from the output stream's parameters.
    AVMediaType type
        = ost.Encoder->codec_type != AVMEDIA_TYPE_UNKNOWN ? ost.Encoder->codec_type : CodecType(ost.Stream);
    AVFormatContext* oc = OutputFile(AOutputFile);
    const auto& maps = Options.StreamMaps;
    int source = -1;
    // There are three ways to choose a source: an explicit map, the first free matching stream of
    // the program with the wanted id, or an automatic scan over all inputs.
    if (!maps.empty()) {
        const TStreamMap& m = maps[ATableIndex];
        source = State.InputFiles[static_cast<size_t>(m.FileIndex)].FirstStream + m.StreamIndex;
        if (CodecType(State.InputStreams[static_cast<size_t>(source)]->Stream) != type) {
            // The output's layout is dumped before throwing, so the log shows which stream could
            // not be matched.
            ff::av_dump_format(oc, AOutputFile, oc->url, 1);
            throw FFMpegException(Fmt("Codec type mismatch for mapping #%d.%d -> #%d.%d", m.FileIndex,
                m.StreamIndex, AOutputFile, AStreamNumber));
        }
    } else if (Options.ProgramId) {
        for (size_t i = 0; i < State.InputFiles.size() && source < 0; ++i) {
            AVFormatContext* ic = InputFile(static_cast<int>(i));
            // The checks on source < 0 stop the outer loops once the inner loop has broken on a
            // match. Only streams not yet taken are considered here, and there is no fallback.
            for (unsigned p = 0; p < ic->nb_programs && source < 0; ++p) {
                const AVProgram* program = ic->programs[p];
                if (program->id != Options.ProgramId)
                    continue;
                for (unsigned j = 0; j < program->nb_stream_indexes; ++j) {
                    int idx = State.InputFiles[i].FirstStream + static_cast<int>(program->stream_index[j]);
                    const TInputStreamState& ist = *State.InputStreams[static_cast<size_t>(idx)];
                    if (ist.Discard && Eligible(ist.Stream, type)) {
                        source = idx;
                        break;
                    }
                }
            }
        }
    } else {
        // The automatic choice takes the first eligible stream that no earlier output stream has
        // taken.
        for (size_t j = 0; j < State.InputStreams.size(); ++j) {
            const TInputStreamState& ist = *State.InputStreams[j];
            if (ist.Discard && Eligible(ist.Stream, type)) {
                source = static_cast<int>(j);
                break;
            }
        }
        // If every eligible stream is already taken, the loop keeps overwriting source, so the
        // last eligible stream is used again. For example, with two video outputs and one video
        // input, both outputs read that input.
        if (source < 0) {
            for (size_t j = 0; j < State.InputStreams.size(); ++j)
                if (Eligible(State.InputStreams[j]->Stream, type))
                    source = static_cast<int>(j);
        }
    }
    // Only the map path validated its pair up front; the program and automatic paths reach this
    // point when nothing of the type exists.
    if (source < 0) {
        ff::av_dump_format(oc, AOutputFile, oc->url, 1);
        throw FFMpegException(
            Fmt("Could not find input stream matching output stream #%d.%d", AOutputFile, AStreamNumber));
    }
    ost.SourceIndex = source;
    TInputStreamState& ist = *State.InputStreams[static_cast<size_t>(source)];
    // Marks the stream as used: later automatic choices pass over it, and it is no longer
    // discarded when reading.
    ist.Discard = 0;
    // The sync input is the map's sync pair when maps are given, and otherwise the source itself.
    if (!maps.empty()) {
        const TStreamMap& m = maps[ATableIndex];
        int sync = State.InputFiles[static_cast<size_t>(m.SyncFileIndex)].FirstStream + m.SyncStreamIndex;
        ost.SyncInput = State.InputStreams[static_cast<size_t>(sync)].get();
    } else {
        ost.SyncInput = &ist;
    }
}

void TTranscoder::SetStreamParameters(TOutputStreamState& AOutput, int ATableIndex)
{
    TInputStreamState& ist = *State.InputStreams[static_cast<size_t>(AOutput.SourceIndex)];
    // An output that already has a language keeps it. Otherwise the source's language is copied
    // into a 4-byte buffer, so at most three characters survive, e.g. "english" becomes "eng".
    if (!StreamLanguage(AOutput.Stream)) {
        if (const char* lang = StreamLanguage(ist.Stream)) {
            char code[4] = {};
            ff::av_strlcpy(code, lang, sizeof code);
            ff::av_dict_set(&AOutput.Stream->metadata, "language", code, 0);
        }
    }
    // The disposition flags of the source are taken over as they are.
    AOutput.Stream->disposition = ist.Stream->disposition;

    if (AOutput.StreamCopy)
        SetCopyParameters(AOutput, ist);
    else
        SetEncodeParameters(AOutput, ist);

    // Only re-encoded streams with a pass flag get a pass log; the table index keeps the file
    // names of different streams apart.
    if (AOutput.EncodingNeeded && (AOutput.Encoder->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)))
        OpenPassLogFile(AOutput, ATableIndex);
}

void TTranscoder::SetCopyParameters(TOutputStreamState& AOutput, TInputStreamState& AInput)
{
    const AVCodecParameters* in = AInput.Stream->codecpar;
    AVCodecContext* enc = AOutput.Encoder;
    // Refusals first, so that nothing is changed for a stream that cannot be copied.
    switch (in->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        if (Options.AudioVolume != 256)
            throw FFMpegException("-acodec copy and -vol are incompatible (frames are not decoded)");
        break;
    case AVMEDIA_TYPE_VIDEO:
        if (Task.CustomHookCallback)
            throw FFMpegException("-vcodec copy and CustomHook are incompatible (frames are not decoded)");
        if (Options.UsingVHook)
            throw FFMpegException("-vcodec copy and -vhook are incompatible (frames are not decoded)");
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        break;
    default:
        throw FFMpegException("invalid codec_type of output stream");
    }

    // The output's own tag is saved now, because avcodec_parameters_copy below overwrites
    // out->codec_tag with the input's.
    uint32_t own_tag = enc->codec_tag ? enc->codec_tag : AOutput.Stream->codecpar->codec_tag;
    AVCodecParameters* out = AOutput.Stream->codecpar;
    CheckAllocation(ff::avcodec_parameters_copy(out, in));
    const AVOutputFormat* ofmt = OutputFile(AOutput.FileIndex)->oformat;
    if (own_tag) {
        out->codec_tag = own_tag;
    } else {
        const AVCodecTag* const* tags = ofmt->codec_tag;
        // The input's tag is kept when the muxer has no tag table, when the table knows that tag,
        // or when the table has no tag for the codec. Otherwise the tag is set to 0, which leaves
        // the choice to the muxer.
        bool keep = !tags || ff::av_codec_get_id(tags, in->codec_tag) != AV_CODEC_ID_NONE
            || ff::av_codec_get_tag(tags, in->codec_id) == 0;
        out->codec_tag = keep ? in->codec_tag : 0;
    }

    // Time base: the decoder's when it is coarser than a very fine stream
    // time base, otherwise the stream's.
    AVRational stream_tb = AInput.Stream->time_base;
    // For video with a known r_frame_rate, the decoder time base is the inverse of that rate. For
    // audio it equals the stream's, so audio always keeps the stream time base.
    AVRational decoder_tb = AInput.Stream->r_frame_rate.num && in->codec_type == AVMEDIA_TYPE_VIDEO
        ? AVRational {AInput.Stream->r_frame_rate.den, AInput.Stream->r_frame_rate.num}
        : stream_tb;
    // For example, a stream time base of 1/90000 (about 0.000011) with r_frame_rate 25/1 gives
    // 1/25, because 0.04 is coarser and 1/90000 is below 0.001. A stream at 1/1000 is not below
    // 0.001 and keeps 1/1000.
    AVRational tb = (Q2d(decoder_tb) > Q2d(stream_tb) && Q2d(stream_tb) < 0.001) ? decoder_tb : stream_tb;

    if (in->codec_type == AVMEDIA_TYPE_AUDIO) {
        // For these two cases block_align is cleared instead of being carried over from the input.
        if ((out->block_align == 1 && out->codec_id == AV_CODEC_ID_MP3) || out->codec_id == AV_CODEC_ID_AC3)
            out->block_align = 0;
    }

    // The context mirrors the copied parameters, for the loop and the report.
    ff::avcodec_parameters_to_context(enc, out);
    // The context's and stream's time bases are set after the parameter copy, so they hold the
    // choice made above.
    enc->time_base = tb;
    AOutput.Stream->time_base = tb;
    AOutput.Stream->avg_frame_rate = AInput.Stream->avg_frame_rate;
    AOutput.Stream->r_frame_rate = AInput.Stream->r_frame_rate;
    AOutput.Stream->sample_aspect_ratio = AInput.Stream->sample_aspect_ratio;
    if (in->codec_type == AVMEDIA_TYPE_VIDEO) {
        // ISO-family muxers carry the source's display matrix. Other muxers get none, and a log
        // line says the copied video plays unturned whenever the source asks for a turn.
        if (HoldsDisplayMatrix(ofmt))
            CopyDisplayMatrix(AInput.Stream, AOutput.Stream);
        else if (const TPictureTurn turn = DisplayTurnOf(AInput.Stream); !turn.IsIdentity())
            Task.Log(1,
                Fmt("Output #%d cannot say how to turn the copied video (%d degrees); it plays as stored",
                    AOutput.FileIndex, turn.Degrees()));
    }
    // Marks the stream as copied: OpenEncoders skips it, and no pass log is opened for it.
    AOutput.EncodingNeeded = 0;
}

void TTranscoder::SetEncodeParameters(TOutputStreamState& AOutput, TInputStreamState& AInput)
{
    const AVCodecParameters* dec = AInput.Stream->codecpar;
    AVCodecContext* enc = AOutput.Encoder;
    switch (enc->codec_type) {
    case AVMEDIA_TYPE_AUDIO: {
        // The audio FIFO starts at 1024 one-byte elements and grows as needed; a failed allocation
        // stops the run.
        AOutput.AudioFifo.reset(ff::av_fifo_alloc2(1024, 1, AV_FIFO_FLAG_AUTO_GROW));
        if (!AOutput.AudioFifo)
            throw FFMpegException("av_fifo_init fail");
        // Audio is resampled when the sample rates differ or when the audio sync method is above
        // 1.
        AOutput.AudioResample = enc->sample_rate != dec->sample_rate || Options.AudioSyncMethod > 1;
        AInput.DecodingNeeded = 1;
        AOutput.EncodingNeeded = 1;
        break;
    }
    case AVMEDIA_TYPE_VIDEO: {
        // The decoded pictures as this output gets them: turned upright.
        int dec_width = 0;
        int dec_height = 0;
        // Sizes and pixel format are taken after the input's upright turn, so crop, pad and
        // scaling work on the picture as it will be shown.
        TurnedSize(AInput.Turn, dec->width, dec->height, dec_width, dec_height);
        const AVPixelFormat dec_format
            = TurnedPixelFormat(static_cast<AVPixelFormat>(dec->format), AInput.Turn);
        int crop_top = Options.CropTop, crop_bottom = Options.CropBottom;
        int crop_left = Options.CropLeft, crop_right = Options.CropRight;
        int pad_top = Options.PadTop, pad_bottom = Options.PadBottom;
        int pad_left = Options.PadLeft, pad_right = Options.PadRight;
        // Crop and pad count as on when the sum of their four sides is non-zero.
        AOutput.VideoCrop = (crop_left + crop_right + crop_top + crop_bottom) != 0;
        AOutput.VideoPad = (pad_left + pad_right + pad_top + pad_bottom) != 0;
        // Resampling is needed unless the decoded size minus crop plus pad is exactly the encoder
        // size and the pixel formats match. For example, 1280x720 with 8 columns cropped on each
        // side and 4 rows padded top and bottom gives 1264x728; any other encoder size forces the
        // scaler.
        AOutput.VideoResample = enc->width != dec_width - (crop_left + crop_right) + (pad_left + pad_right)
            || enc->height != dec_height - (crop_top + crop_bottom) + (pad_top + pad_bottom)
            || enc->pix_fmt != dec_format;
        if (AOutput.VideoCrop) {
            AOutput.CropTopRows = crop_top;
            AOutput.CropLeftColumns = crop_left;
        }
        auto alloc_temp = [&](const char* AError) {
            AOutput.TempPicture.reset(ff::av_frame_alloc());
            if (!AOutput.TempPicture)
                throw FFMpegException(AError);
            AOutput.TempPicture->format = enc->pix_fmt;
            AOutput.TempPicture->width = enc->width;
            AOutput.TempPicture->height = enc->height;
            if (ff::av_frame_get_buffer(AOutput.TempPicture.get(), 0) < 0)
                throw FFMpegException(AError);
        };
        if (AOutput.VideoPad) {
            AOutput.PadTopRows = pad_top;
            AOutput.PadBottomRows = pad_bottom;
            AOutput.PadLeftColumns = pad_left;
            AOutput.PadRightColumns = pad_right;
            // Padding without scaling still needs a picture at encoder size to pad into; when
            // scaling is on, the allocation below provides it.
            if (!AOutput.VideoResample)
                alloc_temp("avpicture_alloc fail");
        }
        if (AOutput.VideoResample) {
            alloc_temp("Cannot allocate temp picture, check pix fmt");
            int64_t flags = 0;
            // A sws_flags value set in the scaler options replaces the run's SwsFlags for this and
            // later scaler contexts.
            if (Options.ScalerOptions
                && ff::av_opt_get_int(Options.ScalerOptions.get(), "sws_flags", 0, &flags) >= 0)
                Options.SwsFlags = static_cast<int>(flags);
            // The scaler reads the cropped decoded picture and writes the encoder picture minus
            // its padding, which is added around the scaled area.
            AOutput.ResampleWidth = dec_width - crop_left - crop_right;
            AOutput.ResampleHeight = dec_height - crop_top - crop_bottom;
            AOutput.ResampleFormat = dec_format;
            // A stream the analysis saw no picture of (none at all, or none
            // it could decode), or one of a codec the libraries do not know,
            // has no pixel format, which the scaler's set-up does not check
            // for before it relies on it: it would abort the whole program.
            if (!ff::av_pix_fmt_desc_get(dec_format) || !ff::av_pix_fmt_desc_get(enc->pix_fmt)
                || AOutput.ResampleWidth <= 0 || AOutput.ResampleHeight <= 0)
                throw FFMpegException("Cannot get resampling context");
            AOutput.ScaleContext.reset(ff::sws_getContext(AOutput.ResampleWidth, AOutput.ResampleHeight,
                AOutput.ResampleFormat, enc->width - pad_left - pad_right, enc->height - pad_top - pad_bottom,
                enc->pix_fmt, Options.SwsFlags, nullptr, nullptr, nullptr));
            if (!AOutput.ScaleContext)
                throw FFMpegException("Cannot get resampling context");
        }
        // Re-encoding always needs the source decoded, so OpenDecoders opens its decoder.
        AInput.DecodingNeeded = 1;
        AOutput.EncodingNeeded = 1;
        break;
    }
    case AVMEDIA_TYPE_SUBTITLE:
        AInput.DecodingNeeded = 1;
        AOutput.EncodingNeeded = 1;
        break;
    default:
        throw FFMpegException("invalid codec_type of output stream");
    }
    // Every re-encoded stream gets a frame, whatever its type.
    AOutput.EncodeFrame.reset(CheckAllocation(ff::av_frame_alloc()));
}

void TTranscoder::OpenPassLogFile(TOutputStreamState& AOutput, int AIndex)
{
    // The name is the prefix, or "ffmpeg2pass" when no prefix is set, followed by "-", the table
    // index and ".log", e.g. "ffmpeg2pass-0.log". It is cut to 1023 characters.
    std::string name
        = (Options.PassLogFilePrefix.empty() ? std::string("ffmpeg2pass") : Options.PassLogFilePrefix) + "-"
        + std::to_string(AIndex) + ".log";
    if (name.size() > kMaxPathLength)
        name.resize(kMaxPathLength);
    // The first pass keeps the file open for writing in LogFile. When both pass flags are set,
    // only this branch runs.
    if (AOutput.Encoder->flags & AV_CODEC_FLAG_PASS1) {
        AOutput.LogFile.reset(ff::my_fopen(name.c_str(), "w"));
        if (!AOutput.LogFile)
            throw FFMpegException("creat file fail: " + name);
        return;
    }
    TStdioFilePtr file(ff::my_fopen(name.c_str(), "r"));
    if (!file)
        throw FFMpegException("creat open fail: " + name);
    // Seeking to the end gives the file size. A negative result from ftell is treated as an empty
    // file, and the buffer still gets one byte for the terminator.
    ff::my_fseek(file.get(), 0, SEEK_END);
    long size = ff::my_ftell(file.get());
    ff::my_fseek(file.get(), 0, SEEK_SET);
    if (size < 0)
        size = 0;
    TAvMemoryPtr<char> buffer(static_cast<char*>(ff::av_malloc(static_cast<size_t>(size) + 1)));
    if (!buffer)
        throw FFMpegException("Could not allocate log buffer");
    size_t got = ff::my_fread(buffer.get(), 1, static_cast<size_t>(size), file.get());
    file.reset();
    // The terminator goes after what was actually read, which may be less than the measured size.
    buffer.get()[got] = 0;
    AOutput.StatsIn = std::move(buffer);
    // stats_in points into StatsIn, which the stream state owns, so the buffer has to outlive the
    // encoder's use of it.
    AOutput.Encoder->stats_in = AOutput.StatsIn.get();
}

void TTranscoder::LogStreamMapping()
{
    Task.Log(1, "Stream mapping:");
    for (const auto& ost : State.OutputStreams) {
        const TInputStreamState& ist = *State.InputStreams[static_cast<size_t>(ost->SourceIndex)];
        Task.Log(1,
            Fmt("  Stream #%d.%d -> #%d.%d", ist.FileIndex, ist.StreamIndex, ost->FileIndex,
                ost->StreamIndex));
        // A sync stream is shown only when the output is synchronised to a different input than
        // its source.
        if (ost->SyncInput != &ist)
            Task.Log(1, Fmt(" [sync #%d.%d]", ost->SyncInput->FileIndex, ost->SyncInput->StreamIndex));
    }
}

void TTranscoder::OpenEncoders()
{
    for (auto& owner : State.OutputStreams) {
        TOutputStreamState& ost = *owner;
        if (!ost.EncodingNeeded)
            continue;
        AVCodecContext* enc = ost.Encoder;
        const AVCodec* codec = nullptr;
        // Audio goes through the engine's own encoder wrapper; other types use the context's
        // codec, or else the encoder found for its codec id.
        if (enc->codec_type == AVMEDIA_TYPE_AUDIO) {
            ost.AudioEncoder = CreateAudioEncoder(enc);
            if (!ost.AudioEncoder)
                throw FFMpegException(
                    Fmt("Unsupported codec for output stream #%d.%d", ost.FileIndex, ost.StreamIndex));
        } else {
            codec = enc->codec ? enc->codec : ff::avcodec_find_encoder(enc->codec_id);
            if (!codec)
                throw FFMpegException(
                    Fmt("Unsupported codec for output stream #%d.%d", ost.FileIndex, ost.StreamIndex));
        }
        if (enc->codec_type == AVMEDIA_TYPE_SUBTITLE)
            PrepareSubtitleEncoder(ost);
        // Each open gets its own copy of the pending options, so every encoder sees the full set;
        // the copy then holds what that encoder left unused.
        TDictionary options = Options.PendingOptions;
        int ret;
        {
            std::lock_guard<std::mutex> lock(CodecLock);
            ret = ost.AudioEncoder ? ost.AudioEncoder->Open(options.Address())
                                   : ff::avcodec_open2(enc, codec, options.Address());
            // Opened encoders are added at the front, so OpenEncoders lists them in the reverse of
            // their opening order.
            if (ret >= 0)
                State.OpenEncoders.insert(State.OpenEncoders.begin(), &ost);
        }
        // Unused options are noted before the failure check, but only matter for the report if
        // set-up goes on.
        NoteUnusedOptions(options);
        if (ret < 0)
            throw FFMpegException(Fmt("Error while opening codec for output stream #%d.%d - maybe incorrect "
                                      "parameters such as bit_rate, rate, width or height",
                ost.FileIndex, ost.StreamIndex));
        // ExtraSize adds up the extradata of all encoders, the global headers counted in the final
        // summary.
        State.ExtraSize += enc->extradata_size;
        ff::avcodec_parameters_from_context(ost.Stream->codecpar, enc);
        ost.Stream->time_base = enc->time_base;
        // Video's average frame rate is the inverse of the encoder time base, e.g. 1/25 gives
        // 25/1.
        if (enc->codec_type == AVMEDIA_TYPE_VIDEO)
            ost.Stream->avg_frame_rate = AVRational {enc->time_base.den, enc->time_base.num};
    }
}

void TTranscoder::PrepareSubtitleEncoder(TOutputStreamState& AOutput)
{
    // Text subtitle encoders start from the styles their decoder read (an
    // ASS header), so the source's decoder opens first.
    TInputStreamState& ist = *State.InputStreams[static_cast<size_t>(AOutput.SourceIndex)];
    // The source decoder may already be open here, and OpenDecoders later skips it.
    if (!ist.Decoder)
        OpenDecoder(ist);
    AVCodecContext* enc = AOutput.Encoder;
    // An encoder without a valid time base takes the source stream's.
    if (enc->time_base.num <= 0 || enc->time_base.den <= 0)
        enc->time_base = ist.Stream->time_base;
    if (!enc->subtitle_header && ist.Decoder->subtitle_header && ist.Decoder->subtitle_header_size > 0) {
        // av_mallocz gives one zero byte past the header, so the copy is a terminated string.
        auto* header = static_cast<uint8_t*>(
            CheckAllocation(ff::av_mallocz(static_cast<size_t>(ist.Decoder->subtitle_header_size) + 1)));
        std::memcpy(
            header, ist.Decoder->subtitle_header, static_cast<size_t>(ist.Decoder->subtitle_header_size));
        enc->subtitle_header = header; // the encoder context frees it with itself
        enc->subtitle_header_size = ist.Decoder->subtitle_header_size;
    }
}

void TTranscoder::OpenDecoders()
{
    for (auto& owner : State.InputStreams) {
        if (owner->DecodingNeeded && !owner->Decoder)
            OpenDecoder(*owner);
    }
}

void TTranscoder::OpenDecoder(TInputStreamState& AInput)
{
    const AVCodecParameters* par = AInput.Stream->codecpar;
    // Failure to find a decoder, allocate a context or copy the parameters stops the run, naming
    // the input stream.
    const AVCodec* codec = ff::avcodec_find_decoder(par->codec_id);
    if (!codec)
        throw FFMpegException(Fmt("Unsupported codec (id=%d) for input stream #%d.%d", par->codec_id,
            AInput.FileIndex, AInput.StreamIndex));
    AInput.DecoderOwner.reset(ff::avcodec_alloc_context3(codec));
    if (!AInput.DecoderOwner || ff::avcodec_parameters_to_context(AInput.DecoderOwner.get(), par) < 0)
        throw FFMpegException(
            Fmt("Error while opening codec for input stream #%d.%d", AInput.FileIndex, AInput.StreamIndex));
    AInput.Decoder = AInput.DecoderOwner.get();
    // pkt_timebase tells the decoder which units the packet time stamps are in.
    AInput.Decoder->pkt_timebase = AInput.Stream->time_base;
    // With codec threads the decoder takes whole pictures in parallel (and
    // slices where the codec has them); the picture clock then follows the
    // pictures' own time stamps (DecodedFrameTime). A frame-threaded decoder
    // gives each picture back some packets after its own, so a run that
    // ends at a limit would have read (and written the sound of) those
    // packets too: such a run decodes on one thread and ends where the plain
    // run ends.
    if (Task.CodecThreads != 1 && !LimitMayCutInput()) {
        // CodecThreads 0 means the automatic count. Any value other than 1 enables frame and slice
        // threading unless a limit may cut the input, in which case the decoder runs on one
        // thread.
        AInput.Decoder->thread_count = Task.CodecThreads == 0 ? AutomaticDecoderThreads() : Task.CodecThreads;
        AInput.Decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    } else {
        AInput.Decoder->thread_count = 1;
    }
    // The user's codec options reach video and audio decoders only; subtitle decoders open with
    // the defaults.
    if (par->codec_type == AVMEDIA_TYPE_VIDEO)
        Options.CopyUsedOptions(AInput.Decoder, Options.CodecOptions[AVMEDIA_TYPE_VIDEO].get(),
            AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
    else if (par->codec_type == AVMEDIA_TYPE_AUDIO)
        Options.CopyUsedOptions(AInput.Decoder, Options.CodecOptions[AVMEDIA_TYPE_AUDIO].get(),
            AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
    AInput.Frame.reset(CheckAllocation(ff::av_frame_alloc()));
    int ret;
    {
        std::lock_guard<std::mutex> lock(CodecLock);
        ret = ff::avcodec_open2(AInput.Decoder, codec, nullptr);
        // As with encoders, decoders are added at the front of OpenDecoders once opened.
        if (ret >= 0)
            State.OpenDecoders.insert(State.OpenDecoders.begin(), &AInput);
    }
    if (ret < 0)
        throw FFMpegException(
            Fmt("Error while opening codec for input stream #%d.%d", AInput.FileIndex, AInput.StreamIndex));
}

void TTranscoder::CopyMetaData()
{
    int outputs = static_cast<int>(Options.OutputFiles.size());
    int inputs = static_cast<int>(Options.InputFiles.size());
    // Both indices are checked for each map. Only the listed keys that the input has are copied,
    // and they overwrite any value the output already had.
    for (const TMetaDataMap& m : Options.MetaDataMaps) {
        if (m.OutFile < 0 || m.OutFile >= outputs)
            throw FFMpegException(
                Fmt("Invalid output file index %d map_meta_data(%d,%d)", m.OutFile, m.OutFile, m.InFile));
        if (m.InFile < 0 || m.InFile >= inputs)
            throw FFMpegException(
                Fmt("Invalid input file index %d map_meta_data(%d,%d)", m.InFile, m.OutFile, m.InFile));
        AVFormatContext* out = OutputFile(m.OutFile);
        AVFormatContext* in = InputFile(m.InFile);
        for (const char* key : kMetaDataKeys) {
            const AVDictionaryEntry* e = ff::av_dict_get(in->metadata, key, nullptr, 0);
            if (e)
                ff::av_dict_set(&out->metadata, key, e->value, 0);
        }
    }
}

void TTranscoder::WriteHeaders()
{
    // all_rtp is true only when there is at least one output and every output's muxer is named
    // "rtp".
    bool all_rtp = !Options.OutputFiles.empty();
    for (size_t k = 0; k < Options.OutputFiles.size(); ++k) {
        AVFormatContext* oc = OutputFile(static_cast<int>(k));
        // Each header write gets its own copy of the pending options, as the encoders did.
        TDictionary options = Options.PendingOptions;
        int ret = ff::avformat_write_header(oc, options.Address());
        NoteUnusedOptions(options);
        if (ret < 0)
            throw FFMpegException(
                Fmt("Could not write header for output file #%d (incorrect codec parameters ?)",
                    static_cast<int>(k)));
        if (std::string(oc->oformat->name) != "rtp")
            all_rtp = false;
    }
    ReportUnusedOptions();
    // Pending options are cleared only after the report of unused options, which needs them.
    Options.PendingOptions.Clear();
    if (all_rtp && Task.LogCallback) {
        std::vector<AVFormatContext*> files;
        for (size_t k = 0; k < Options.OutputFiles.size(); ++k)
            files.push_back(OutputFile(static_cast<int>(k)));
        // The SDP text goes into a zero-filled 2048-byte buffer. Trailing newlines, carriage
        // returns and spaces are removed so it logs as one entry.
        char sdp[2048] = {};
        ff::av_sdp_create(files.data(), static_cast<int>(files.size()), sdp, sizeof sdp);
        std::string text(sdp);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
            text.pop_back();
        Task.Log(1, "SDP: " + text);
    }
}

} // namespace trevalux
