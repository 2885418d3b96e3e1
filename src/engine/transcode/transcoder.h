// One conversion run of a task: the set-up that binds every output stream to
// an input stream, decides between stream copy and re-encoding, opens the
// codecs and writes the headers; the main loop that reads packets from the
// input whose outputs lag most, corrects their time stamps, decodes or copies
// them and feeds the output streams; the end of the run with its flushes,
// trailers and final report; and the progress report itself.
//
// TCustomFFmpeg::Transcode creates one TTranscoder per run on the task's
// thread and drops it when the run is over; the records of the run
// (TTranscodeState) live exactly as long. The files, their streams and the
// encoder contexts made when the outputs were created belong to the task.
//
// The audio and video output paths receive the task's options, its stop
// request and the run's counters.
//
// Threads: with the task's Pipelined switch, the run works its pictures and
// its sound on threads of their own (TPipeline, pipeline.h); the main loop,
// the end of the run and the report stay on the task's thread, which is also
// the only one that writes to the muxer. With a limit ("t", "fs", "vframes"
// ...) or several input files, the main loop's choice of what to read next
// depends on how far the outputs got: the loop then waits for the paths
// before each choice, so that it stops and chooses where a plain run does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "engine/av/codec_objects.h"
#include "engine/av/ffmpeg.h"
#include "engine/av/stdio_file.h"
#include "engine/transcode/packet_status.h"
#include "engine/transcode/transcode_state.h"

namespace trevalux {

class TCustomFFmpeg;
class TFFmpegOptionState;
class TFrameHookStage;
class TOutputPaths;
class TPipeline;
struct TOutputStreamSetup;

class TTranscoder {
public:
    explicit TTranscoder(TCustomFFmpeg& ATask);
    // Closes what a failed run left open and frees the run's records.
    ~TTranscoder();
    TTranscoder(const TTranscoder&) = delete;
    TTranscoder& operator=(const TTranscoder&) = delete;

    // The whole run: set-up, main loop, end of run. Throws FFMpegException
    // when the run fails; the caller then removes what the run wrote.
    void Run();

    // Set-up, in the order of its steps. Throws FFMpegException.
    void SetUp();
    // Starts the pipeline when the task asks for one and the run has
    // something to encode.
    void StartPipeline();
    // The main loop until every input ended, a limit was reached or a stop
    // was requested.
    void MainLoop();
    // Flushes, trailers, the final report, codecs closed, Finished.
    void EndOfRun();

    // Decodes (or passes through) one packet of AInput, AIndex its place in
    // the input stream table, and feeds every output that uses it. A null
    // packet is the end of the input: decoder and encoders are flushed.
    // A packet the decoder refuses is a decode error, not the end of the run.
    TPacketStatus ProcessPacket(TInputStreamState& AInput, int AIndex, AVPacket* APacket);

    void WriteSubtitle(AVFormatContext* AFile, TOutputStreamState& AOutput, TInputStreamState& AInput,
        const AVSubtitle* ASubtitle, int64_t APts);

    // The progress report (periodic or final).
    void PrintReport(bool AFinal);
    // One line of the per-frame video statistics file; opens it first.
    void WriteVideoStats(TOutputStreamState& AOutput, int AEncodedSize);

    // Closes every codec still open: encoders first, then decoders, each
    // under CodecLock.
    void CloseOpenCodecs();
    // Ends the pipeline's threads (before the codecs they use are closed).
    void EndPipeline();
    // Frees the run's records (FreeTranscodeState).
    void FreeTranscodeState();

    TCustomFFmpeg& Task;
    // The task's settings, which the run reads (and whose files it uses).
    TFFmpegOptionState& Options;
    TTranscodeState State;

private:
    // Set-up steps.
    void BuildInputTables();
    void CheckOutputsAndMaps();
    void BuildOutputTable();
    void ChooseSource(size_t ATableIndex, int AOutputFile, int AStreamNumber);
    void SetStreamParameters(TOutputStreamState& AOutput, int ATableIndex);
    void SetCopyParameters(TOutputStreamState& AOutput, TInputStreamState& AInput);
    void SetEncodeParameters(TOutputStreamState& AOutput, TInputStreamState& AInput);
    void OpenPassLogFile(TOutputStreamState& AOutput, int AIndex);
    void LogStreamMapping();
    void OpenEncoders();
    void OpenDecoders();
    void OpenDecoder(TInputStreamState& AInput);
    void PrepareSubtitleEncoder(TOutputStreamState& AOutput);
    void CopyMetaData();
    void WriteHeaders();
    // The pending private options: which ones an encoder or muxer took.
    void NoteUnusedOptions(const TDictionary& AReturned);
    void ReportUnusedOptions();
    bool InputRateEmulation(int AFile) const;

    // Main loop pieces.
    int ChooseInputFile();
    void CorrectTimestamps(TInputStreamState& AInput, AVPacket* APacket);
    TPacketStatus DecodePacket(TInputStreamState& AInput, int AIndex, AVPacket* APacket);
    void CopyPacket(TInputStreamState& AInput, int AIndex, const AVPacket* APacket);
    void OutputDecodedFrame(TInputStreamState& AInput, int AIndex, AVFrame* AFrame, const AVPacket* APacket);
    bool ConvertAudioToBlock(TInputStreamState& AInput, const AVFrame* AFrame);
    void EmulateRate(TInputStreamState& AInput);
    void FlushEncoders(int AIndex);
    double OutputPosition(const TOutputStreamState& AOutput) const;
    int64_t FrameDuration(
        const TInputStreamState& AInput, const AVFrame* AFrame, const AVPacket* APacket) const;

    // Whether AInput's current frame lies before the start time ("ss"):
    // nothing of it is output.
    bool BeforeStart(const TInputStreamState& AInput) const;
    // Whether the run has a limit ("vframes", "aframes", "dframes", "t",
    // "fs"), and whether one may end it before its inputs end: a frame or
    // size limit, or a recording time shorter than an input of known length
    // (the ten hours the window gives a source of unknown length are a
    // safety net, not a cut).
    bool HasFrameOrSizeLimit() const;
    bool HasOutputLimit() const;
    bool LimitMayCutInput() const;
    // Calls AAction for every output stream that input stream AIndex feeds,
    // in table order: the encoded ones (AEncoded) or the copied ones.
    template <typename F> void ForEachOutputOf(int AIndex, bool AEncoded, F&& AAction)
    {
        for (auto& owner : State.OutputStreams) {
            if (owner->SourceIndex == AIndex && (owner->EncodingNeeded != 0) == AEncoded)
                AAction(*owner);
        }
    }

    // What the main loop and the report know of AOutput: its own state, or
    // for an output a path thread works on, what reached the muxer.
    TOutputProgress ProgressOf(const TOutputStreamState& AOutput) const;
    // The run's counters, with what the paths counted as of the muxer.
    TRunCounters Counted() const;
    // A packet of the run's own thread (stream copy, subtitles) to the muxer,
    // in its turn when the run is pipelined.
    void WriteOwnPacket(AVFormatContext* AFile, AVPacket* APacket);
    // The time of a frame AInput's decoder gave back: the packet clock, or
    // for pictures with codec threads the picture's own time stamp.
    int64_t DecodedFrameTime(TInputStreamState& AInput, const AVFrame* AFrame, const AVPacket* APacket);

    AVFormatContext* OutputFile(int AIndex) const;
    AVFormatContext* InputFile(int AIndex) const;
    TOutputStreamSetup* FindSetup(int AFile, int AStream) const;

    std::unique_ptr<TFrameHookStage> HookStage; // the frame hooks, for the video path
    std::unique_ptr<TOutputPaths> Paths; // the audio and video output paths
    std::unique_ptr<TPipeline> Pipeline; // a pipelined run's threads, or null
    bool Lockstep = false; // the pipelined main loop waits for the paths before each choice
    TPacketPtr Packet; // the packet the loop reads into
    std::vector<uint8_t> SubtitleBuffer; // encoded subtitles, 65536 bytes once used
    TStdioFilePtr VStatsFile; // opened by the first line written
    std::set<std::string> UsedOptionKeys;
};

} // namespace trevalux
