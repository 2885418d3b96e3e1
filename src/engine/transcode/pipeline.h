// The pipelined run: the run's own thread reads, demuxes and decodes (and
// copies packets and subtitles), a picture thread works the decoded pictures
// (deinterlacing, turning upright, frame hooks, crop, scale, pad, encoding)
// and a sound thread the decoded sound (resampling, FIFO, encoding). Each
// path takes its work from a bounded queue of a few frames, so a pipelined
// run holds little more memory than a plain one.
//
// The muxer gets the packets in exactly the order the plain run writes them.
// Every piece of work pushed to a path takes its place in an order queue;
// the path hands back one batch per piece (the packets it encoded, possibly
// none, and how far its outputs got); packets the run's thread writes itself
// take their place in the same queue unless nothing is pending before them.
// The run's thread is the only writer: it writes batches and its own packets
// in queue order (WriteReady), while it waits for room in a path's queue
// and at the end (WriteAll). So everything the muxer owns, and the position
// and size the main loop and the report read of it, stays on the run's
// thread; what the paths did shows there through TOutputStreamState::Written
// and WrittenCounters, as of the last batch written.
//
// Errors: a path that throws keeps the exception in place of the failed
// piece's batch and drops the rest of its work; the run's thread rethrows it
// when that piece's turn comes, after every packet the plain run would have
// written before it, so the run fails with the same text. Stop and
// pause are the run's thread's (the paths finish what they were given and
// wait); the destructor wakes both paths, which drop what they hold, and
// joins them.
//
// Ownership: the run (TTranscoder) owns the pipeline and ends it before it
// closes the codecs. Each TPath owns its thread (joined in its destructor),
// its queue of pieces, its finished batches, its TOutputPaths and counters;
// the pipeline owns the order queue, the lock and the paths. While the
// pipeline lives, the encoded outputs of each path, their encoders, FIFOs,
// resamplers and pictures are that path's thread's alone.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/av/channel_layout.h"
#include "engine/av/codec_objects.h"
#include "engine/av/ffmpeg.h"
#include "engine/transcode/output_paths.h"
#include "engine/transcode/transcode_state.h"

namespace trevalux {

class TCustomFFmpeg;
class TPipeline;

// One piece of work for a path: a decoded picture or block of one input
// stream, or the end of that stream's input.
struct TPathPiece {
    bool Flush = false; // the end of input: the path drains its encoders
    TInputStreamState* Input = nullptr;
    int Index = 0; // the input stream's place in the input table
    bool Output = true; // false: before the start time, nothing goes out
    std::vector<int64_t> SyncPts; // the sync input's time, per output of Index
    // A picture (a reference moved from the decoder's frame), its time and quality.
    TFramePtr Picture;
    int64_t Pts = 0;
    float Quality = 0;
    // A block of sound and its format.
    std::vector<uint8_t> Block;
    int BlockSize = 0;
    int Rate = 0;
    int Channels = 0;
    TChannelLayout Layout;
};

// What a path hands back for one piece.
struct TPathBatch {
    std::vector<std::pair<AVFormatContext*, TPacketPtr>> Packets; // the first Count are in use
    size_t Count = 0;
    std::vector<std::pair<TOutputStreamState*, TOutputProgress>> Progress;
    TRunCounters Counters; // the path's counters after the piece
};

// One path thread with its queue.
class TPath : public TPacketSink {
public:
    // ASlot: the path's place in the task's PathThreadIDs; AVideo: pictures
    // or sound; ADepth: pieces its queue holds.
    TPath(TPipeline& AOwner, int ASlot, bool AVideo, size_t ADepth);
    // Joins the thread; the owner has asked it to end.
    ~TPath() override;
    TPath(const TPath&) = delete;
    TPath& operator=(const TPath&) = delete;

    void Start();
    // Takes the reference of APacket into the current batch.
    void Write(AVFormatContext* AFile, AVPacket* APacket) override;

private:
    friend class TPipeline;
    void Loop();
    void Work(TPathPiece& APiece);
    void NoteProgress(const TPathPiece& APiece, TPathBatch& ABatch);

    TPipeline& Owner;
    const int Slot;
    const bool Video;
    TRunCounters Counters;
    TOutputPaths Paths;
    TPathBatch* Current = nullptr; // the batch of the piece being worked on
    bool Failed = false; // a piece threw: the rest is dropped

    // Under the owner's lock: the ring of pieces, the finished batches and
    // the spare ones.
    std::vector<TPathPiece> Pieces;
    size_t Head = 0;
    size_t Count = 0;
    std::deque<std::unique_ptr<TPathBatch>> Done;
    std::vector<std::unique_ptr<TPathBatch>> Spare;
    std::exception_ptr Error; // of the piece that failed; it gets no batch
    std::condition_variable Wake;
    std::thread Thread;
};

class TPipeline {
public:
    // Starts the picture and sound threads for the encoded outputs of ARun;
    // AHooks: the frame hooks for the pictures (may be null).
    TPipeline(TCustomFFmpeg& ATask, TTranscodeState& ARun, TFrameHookStage* AHooks);
    // Asks both paths to end (what they hold is dropped) and joins them.
    ~TPipeline();
    TPipeline(const TPipeline&) = delete;
    TPipeline& operator=(const TPipeline&) = delete;

    // The run's thread. A decoded frame of AInput (input table index
    // AIndex), which is moved out of AFrame; AOutput false when it lies
    // before the start time (a picture still passes the hooks). Waits, and
    // writes, while the path's queue is full.
    void Push(TInputStreamState& AInput, int AIndex, AVFrame* AFrame, bool AOutput);
    // The end of input for the encoded outputs of AInput.
    void Flush(TInputStreamState& AInput, int AIndex);
    // A packet the run's thread writes itself (stream copy, subtitles): to the
    // muxer at once when nothing waits before it, else in its turn.
    void Write(AVFormatContext* AFile, AVPacket* APacket);
    // Writes what is ready, in order, without waiting. Rethrows a path's
    // error when its turn comes.
    void WriteReady();
    // Waits until everything pushed so far has been written.
    void WriteAll();
    // What the paths counted, as of the last batches written.
    TRunCounters WrittenCounters() const;

private:
    friend class TPath;
    // A place in the order queue: a packet of the run's thread, or the next
    // batch of a path.
    struct TTurn {
        TPath* Path = nullptr;
        AVFormatContext* File = nullptr;
        TPacketPtr Packet;
    };
    TPath& PathOf(const TInputStreamState& AInput);
    // Waits for room in APath's queue, writing meanwhile; returns the free piece.
    TPathPiece& WaitForRoom(TPath& APath);
    void Publish(TPath& APath);
    bool FrontReady() const; // under Mutex
    // Writes one finished batch, then gives it back to its path.
    void WriteBatch(TPath& APath, std::unique_ptr<TPathBatch> ABatch);
    // The encoded outputs each input stream feeds, in table order.
    const std::vector<TOutputStreamState*>& OutputsOf(int AIndex) const
    {
        return Outputs[static_cast<size_t>(AIndex)];
    }

    TCustomFFmpeg& Task;
    TFrameHookStage* Hooks;
    std::vector<std::vector<TOutputStreamState*>> Outputs;
    std::array<TRunCounters, 2> Written; // the paths' counters as of their last batch written

    mutable std::mutex Mutex;
    std::condition_variable Room; // the run's thread waits here: room in a queue, a batch finished
    bool Ending = false; // under Mutex
    std::deque<TTurn> Order; // under Mutex
    // Declared last: the paths' threads end before the lock and queue go.
    std::unique_ptr<TPath> Pictures;
    std::unique_ptr<TPath> Sound;
};

} // namespace trevalux
