/*
 * Runs a pipelined transcode on two worker threads, one for pictures and one for sound, and keeps
 * the muxer's writes in the plain run's order. Each path keeps a ring of pieces addressed by Head
 * and Count. The run's thread fills the slot at Head + Count in Push or Flush, then Publish
 * appends a matching turn to Order. The path's Loop works the slot at Head, and its TOutputPaths
 * hands encoded packets back through TPath::Write into the current batch. The path then moves Head
 * on. One pipeline Mutex guards each ring's indices, Done, Spare, Error, Ending and Order; Wake
 * wakes a path and Room wakes the run's thread.
 */
#include "engine/transcode/pipeline.h"

#include <pthread.h>
#include <sched.h>

#include <cstring>

#include "engine/av/allocation.h"
#include "engine/binding/ffmpeg_api.h"
#include "engine/common/ffmpeg_exception.h"
#include "engine/common/thread_nice.h"
#include "engine/log/thread_ident.h"
#include "engine/transcode/custom_ffmpeg.h"
#include "engine/transcode/write_packet.h"

namespace trevalux {

namespace {

// Pieces a path's queue holds: enough to keep both sides busy, few enough
// that the pictures held stay a handful. Each queued picture keeps one of
// the decoder's buffers (1.4 MB at 720p); more than two gained no speed on
// two cores.
constexpr size_t kPictureDepth = 2;
// A sound piece holds its own copy of the samples rather than a decoder buffer, so eight of them
// cost little memory.
constexpr size_t kSoundDepth = 8;

// How much lower than the run's other threads the sound thread runs, in
// nice steps. Sound is an eighth of the work at 720p and has a deep queue,
// so it can wait; when it takes a core on equal terms it delays the
// frame-threaded decoder, whose threads wait on each other, and with them
// the whole run. At a lower weight it mostly fills the moments the decoder
// leaves a core idle: about 5 % less wall time at 720p on two cores. Five
// steps still give it a quarter of a core against a busy thread of its
// run's priority, more than it needs to keep up.
constexpr int kSoundNiceSteps = 5;

// Gives the calling thread a name the system's tools show ("top -H",
// debuggers) and, for the sound thread, its lower weight. Best effort.
void SetUpPathThread(bool AVideo)
{
    // Both names stay within the 15 characters Linux allows a thread name; a longer one makes the
    // call fail and leaves the name unset.
    pthread_setname_np(pthread_self(), AVideo ? "picture path" : "sound path");
    if (AVideo)
        return;
    // A thread in the idle class has no weight to lower.
    if (sched_getscheduler(0) != SCHED_IDLE)
        LowerCallingThreadNice(kSoundNiceSteps);
}

} // namespace

// Counters is declared before Paths, so Paths gets a reference to an already built member; each
// path counts into its own Counters, never the run's.
TPath::TPath(TPipeline& AOwner, int ASlot, bool AVideo, size_t ADepth)
    : Owner(AOwner)
    , Slot(ASlot)
    , Video(AVideo)
    , Paths(AOwner.Task.Options, AOwner.Task.StopRequested, Counters)
    , Pieces(ADepth)
{
    // Packets that Paths encodes come back through TPath::Write into the current batch instead of
    // reaching the muxer from this thread.
    Paths.SetPacketSink(this);
    // Only the picture path runs the frame hooks; AOwner.Hooks may be null.
    if (Video)
        Paths.SetFrameHooks(AOwner.Hooks);
}

// Loop only returns once the owner has set Ending under its lock and notified Wake, so that must
// happen before this join. If Start threw, the thread is not joinable and nothing is joined.
TPath::~TPath()
{
    if (Thread.joinable())
        Thread.join();
}

void TPath::Start()
{
    // The thread starts at once and reads the owner's Outputs and Task, so the owner builds those
    // before calling Start; std::thread throws if no thread can be made.
    Thread = std::thread([this] {
        SetUpPathThread(Video);
        Loop();
    });
}

// Runs on the path's thread inside Work, while Current is set. Entries past Count were emptied by
// WriteBatch and are reused, so a recycled batch allocates a new packet only when it needs more
// than it held before.
void TPath::Write(AVFormatContext* AFile, AVPacket* APacket)
{
    TPathBatch& batch = *Current;
    if (batch.Count == batch.Packets.size())
        batch.Packets.emplace_back(nullptr, TPacketPtr(CheckAllocation(ff::av_packet_alloc())));
    auto& entry = batch.Packets[batch.Count++];
    entry.first = AFile;
    ff::av_packet_move_ref(entry.second.get(), APacket);
}

void TPath::Loop()
{
    // Slot selects this path's entry in PathThreadIDs; the entry is cleared again when the loop
    // ends.
    std::atomic<uint32_t>& id = Owner.Task.PathThreadIDs[static_cast<size_t>(Slot)];
    id = CurrentThreadID();
    for (;;) {
        TPathPiece* piece = nullptr;
        std::unique_ptr<TPathBatch> batch;
        {
            std::unique_lock<std::mutex> lock(Owner.Mutex);
            // Ending is tested before any queued piece, so pieces still waiting at the end are
            // dropped, not worked.
            Wake.wait(lock, [this] { return Owner.Ending || Count > 0; });
            if (Owner.Ending)
                break;
            // The run's thread only fills slots from Head + Count onwards, so this slot stays the
            // path's until Head moves past it below.
            piece = &Pieces[Head];
            // A spare batch comes back from WriteBatch with its packets still allocated; a new one
            // is made outside the lock only when there is none.
            if (!Spare.empty()) {
                batch = std::move(Spare.back());
                Spare.pop_back();
            }
        }
        std::exception_ptr error;
        // Once a piece has thrown, later pieces are only released: they add nothing to Done, and
        // their turns stay behind the failed one, whose Error the run's thread rethrows.
        if (!Failed) {
            try {
                if (!batch)
                    batch = std::make_unique<TPathBatch>();
                Current = batch.get();
                Work(*piece);
                // Taken after Work so the batch records each output's progress and the counters
                // including this piece's packets.
                NoteProgress(*piece, *batch);
            } catch (...) {
                error = std::current_exception();
                Failed = true;
            }
            Current = nullptr;
        }
        // Unreferencing here returns the decoder's buffer even for skipped or failed pieces; the
        // AVFrame itself stays for Push to reuse.
        if (piece->Picture)
            ff::av_frame_unref(piece->Picture.get());
        {
            std::lock_guard<std::mutex> lock(Owner.Mutex);
            Head = (Head + 1) % Pieces.size();
            --Count;
            if (error)
                Error = error;
            else if (!Failed)
                Done.push_back(std::move(batch));
        }
        // The run's thread may wait in WaitForRoom or WriteAll, for a free slot or for the front
        // turn to become ready.
        Owner.Room.notify_one();
    }
    id = 0;
}

void TPath::Work(TPathPiece& APiece)
{
    // SyncPts was filled in this same order, so SyncPts[k] belongs to outputs[k].
    const std::vector<TOutputStreamState*>& outputs = Owner.OutputsOf(APiece.Index);
    TFFmpegOptionState& options = Owner.Task.Options;
    // Flushing drains only audio and video encoders; other output types are passed over here,
    // while for a frame they throw.
    if (APiece.Flush) {
        for (TOutputStreamState* ost : outputs) {
            AVFormatContext* oc = options.OutputFiles[static_cast<size_t>(ost->FileIndex)].get();
            if (ost->Encoder->codec_type == AVMEDIA_TYPE_AUDIO)
                Paths.FlushAudioOutput(oc, *ost);
            else if (ost->Encoder->codec_type == AVMEDIA_TYPE_VIDEO)
                Paths.FlushVideoOutput(oc, *ost);
        }
        return;
    }
    // Pre-processing runs even when Output is false, so pictures before the start time still pass
    // the frame hooks.
    if (Video)
        Paths.PreProcessVideoFrame(*APiece.Input, APiece.Picture.get(), APiece.Pts);
    if (!APiece.Output)
        return;
    for (size_t k = 0; k < outputs.size(); ++k) {
        TOutputStreamState& ost = *outputs[k];
        AVFormatContext* oc = options.OutputFiles[static_cast<size_t>(ost.FileIndex)].get();
        switch (ost.Encoder->codec_type) {
        case AVMEDIA_TYPE_AUDIO: {
            TAudioBlock block;
            block.Data = APiece.Block.data();
            block.Size = APiece.BlockSize;
            block.Rate = APiece.Rate;
            block.Channels = APiece.Channels;
            block.Layout = &APiece.Layout.Value;
            block.SyncPts = APiece.SyncPts[k];
            Paths.OutputAudioFrame(oc, ost, *APiece.Input, block);
            break;
        }
        case AVMEDIA_TYPE_VIDEO:
            Paths.OutputVideoFrame(oc, ost, APiece.Picture.get(), APiece.SyncPts[k], APiece.Quality);
            break;
        default:
            // Caught in Loop, where it becomes the path's Error.
            throw FFMpegException("invalid codec_type");
        }
    }
}

void TPath::NoteProgress(const TPathPiece& APiece, TPathBatch& ABatch)
{
    // Cleared because a spare batch still holds the entries of the piece it last carried.
    ABatch.Progress.clear();
    for (TOutputStreamState* ost : Owner.OutputsOf(APiece.Index))
        ABatch.Progress.emplace_back(ost, CurrentProgress(*ost));
    ABatch.Counters = Counters;
}

// Outputs is indexed by input stream; an output that copies, or whose source index lies outside
// the input table, is fed by no path.
TPipeline::TPipeline(TCustomFFmpeg& ATask, TTranscodeState& ARun, TFrameHookStage* AHooks)
    : Task(ATask)
    , Hooks(AHooks)
    , Outputs(ARun.InputStreams.size())
{
    for (const auto& ost : ARun.OutputStreams) {
        if (ost->EncodingNeeded && ost->SourceIndex >= 0
            && static_cast<size_t>(ost->SourceIndex) < Outputs.size())
            Outputs[static_cast<size_t>(ost->SourceIndex)].push_back(ost.get());
    }
    // Slot 0 is pictures and slot 1 is sound, both in PathThreadIDs and in Written.
    Pictures = std::make_unique<TPath>(*this, 0, true, kPictureDepth);
    Sound = std::make_unique<TPath>(*this, 1, false, kSoundDepth);
    // If a Start throws, Ending is set and the picture thread is woken, so destroying Pictures
    // during unwinding joins a thread that can leave its loop.
    try {
        Pictures->Start();
        Sound->Start();
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Ending = true;
        }
        Pictures->Wake.notify_all();
        throw;
    }
}

// Ending is set under the lock before notifying, so a thread between its predicate check and its
// wait cannot miss it. Each reset joins that path's thread.
TPipeline::~TPipeline()
{
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Ending = true;
    }
    Pictures->Wake.notify_all();
    Sound->Wake.notify_all();
    Sound.reset();
    Pictures.reset();
}

TPath& TPipeline::PathOf(const TInputStreamState& AInput)
{
    // Every input that is not video goes to the sound path.
    return AInput.Decoder->codec_type == AVMEDIA_TYPE_VIDEO ? *Pictures : *Sound;
}

// A path's batches enter Done in the order of its pieces, and its turns enter Order in that same
// order, so Done's front belongs to the front turn.
bool TPipeline::FrontReady() const
{
    if (Order.empty())
        return false;
    const TPath* path = Order.front().Path;
    return !path || !path->Done.empty() || path->Error;
}

// Each round first writes what is ready. The free slot is Head + Count modulo depth; with depth 2,
// Head 1 and Count 1 it is slot 0.
TPathPiece& TPipeline::WaitForRoom(TPath& APath)
{
    const size_t depth = APath.Pieces.size();
    for (;;) {
        WriteReady();
        std::unique_lock<std::mutex> lock(Mutex);
        if (APath.Count < depth)
            return APath.Pieces[(APath.Head + APath.Count) % depth];
        // Waking also when the front becomes ready lets finished batches reach the muxer while
        // waiting, instead of piling up in Done and Order.
        Room.wait(lock, [&] { return APath.Count < depth || FrontReady(); });
    }
}

void TPipeline::Publish(TPath& APath)
{
    {
        std::lock_guard<std::mutex> lock(Mutex);
        // Count and the turn change under one lock, so Order lists a path's pieces in the order
        // that path works them.
        ++APath.Count;
        TTurn turn;
        turn.Path = &APath;
        Order.push_back(std::move(turn));
    }
    APath.Wake.notify_one();
}

void TPipeline::Push(TInputStreamState& AInput, int AIndex, AVFrame* AFrame, bool AOutput)
{
    TPath& path = PathOf(AInput);
    TPathPiece& piece = WaitForRoom(path);
    piece.Flush = false;
    piece.Input = &AInput;
    piece.Index = AIndex;
    piece.Output = AOutput;
    piece.SyncPts.clear();
    // The sync inputs' times are read now, on the run's thread, because they keep moving as
    // decoding goes on; the path sees them as of this push.
    for (const TOutputStreamState* ost : OutputsOf(AIndex))
        piece.SyncPts.push_back((ost->SyncInput ? ost->SyncInput : &AInput)->Pts);
    if (path.Video) {
        if (!piece.Picture)
            piece.Picture.reset(CheckAllocation(ff::av_frame_alloc()));
        // AFrame is left blank for the decoder to refill; the decoder's buffer stays held until
        // the path unreferences the picture.
        ff::av_frame_move_ref(piece.Picture.get(), AFrame);
        piece.Pts = AInput.Pts;
        piece.Quality = AInput.Quality;
    } else {
        // The samples are copied into the piece's buffer, which only grows, so decoding can go on
        // while the path works; a non-positive Size copies nothing but is passed on unchanged.
        const TAudioBlock block = DecodedBlock(AInput);
        const size_t size = static_cast<size_t>(block.Size > 0 ? block.Size : 0);
        if (piece.Block.size() < size)
            piece.Block.resize(size);
        if (size > 0)
            std::memcpy(piece.Block.data(), block.Data, size);
        piece.BlockSize = block.Size;
        piece.Rate = block.Rate;
        piece.Channels = block.Channels;
        piece.Layout.From(block.Layout, block.Channels);
    }
    Publish(path);
}

void TPipeline::Flush(TInputStreamState& AInput, int AIndex)
{
    TPath& path = PathOf(AInput);
    TPathPiece& piece = WaitForRoom(path);
    // The picture and block fields keep their earlier values; Work returns before reading them for
    // a flush.
    piece.Flush = true;
    piece.Input = &AInput;
    piece.Index = AIndex;
    Publish(path);
}

// Writing directly without the lock is possible because only the run's thread writes. When any
// turn is pending, the packet is moved into a turn of its own so it keeps its place behind earlier
// pieces.
void TPipeline::Write(AVFormatContext* AFile, AVPacket* APacket)
{
    {
        std::lock_guard<std::mutex> lock(Mutex);
        if (!Order.empty()) {
            TTurn turn;
            turn.File = AFile;
            turn.Packet.reset(CheckAllocation(ff::av_packet_alloc()));
            ff::av_packet_move_ref(turn.Packet.get(), APacket);
            Order.push_back(std::move(turn));
            return;
        }
    }
    WritePacket(AFile, APacket);
}

// The choice is made under the lock and the write outside it, so the paths can finish pieces
// meanwhile. A front path turn with no batch but an Error is the failed piece, and the rethrow
// leaves it in Order.
void TPipeline::WriteReady()
{
    for (;;) {
        TTurn turn;
        std::unique_ptr<TPathBatch> batch;
        {
            std::lock_guard<std::mutex> lock(Mutex);
            if (!FrontReady())
                return;
            TPath* path = Order.front().Path;
            if (path) {
                if (path->Done.empty())
                    std::rethrow_exception(path->Error); // the plain run would have failed here
                batch = std::move(path->Done.front());
                path->Done.pop_front();
            }
            turn = std::move(Order.front());
            Order.pop_front();
        }
        if (batch)
            WriteBatch(*turn.Path, std::move(batch));
        else
            WritePacket(turn.File, turn.Packet.get());
    }
}

// Packets are unreferenced and Count is reset so the batch returns to Spare empty but with its
// packets allocated.
void TPipeline::WriteBatch(TPath& APath, std::unique_ptr<TPathBatch> ABatch)
{
    for (size_t i = 0; i < ABatch->Count; ++i) {
        auto& [file, packet] = ABatch->Packets[i];
        WritePacket(file, packet.get());
        ff::av_packet_unref(packet.get());
    }
    ABatch->Count = 0;
    // Outputs' Written and the counters below change only here on the run's thread, so the report
    // reads them without the lock.
    for (const auto& [ost, progress] : ABatch->Progress)
        ost->Written = progress;
    Written[static_cast<size_t>(APath.Slot)] = ABatch->Counters;
    std::lock_guard<std::mutex> lock(Mutex);
    APath.Spare.push_back(std::move(ABatch));
}

// A failed path makes its front turn ready, so WriteReady rethrows instead of this wait hanging.
void TPipeline::WriteAll()
{
    for (;;) {
        WriteReady();
        std::unique_lock<std::mutex> lock(Mutex);
        if (Order.empty())
            return;
        Room.wait(lock, [this] { return FrontReady(); });
    }
}

// Only batches already written are counted, so the sum matches what the muxer has received.
TRunCounters TPipeline::WrittenCounters() const
{
    TRunCounters sum = Written[0];
    sum += Written[1];
    return sum;
}

} // namespace trevalux
