// Arithmetic of the audio output path, kept apart from the codec calls so it
// can be checked on its own: the volume rule, the sync rule that decides
// whether samples are dropped, silence is inserted or the resampler is asked
// to stretch time, and the conversion of interleaved 16-bit samples (the
// "block" format the decoded audio is kept in) into an encoder's own sample
// format. Pure functions; callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/av/ffmpeg.h"

namespace trevalux {

// The limit on silence plus block in one correction step, in bytes.
inline constexpr int kMaxSilenceBytes = 131072;
// Drifts up to this many samples are never corrected.
inline constexpr double kMinAudioDrift = 50;

// Every sample s becomes (s x AVolume + 128) >> 8, clipped to 16 bits;
// 256 leaves the samples unchanged.
void ScaleVolume(int16_t* ASamples, size_t ACount, int AVolume);

struct TAudioSyncInput {
    int AudioSync = 0; // option "async"
    double DriftThreshold = 0.1; // option "adrift_threshold", seconds
    double SyncSeconds = 0; // input clock of the sync stream minus the start time
    int64_t SyncOpts = 0; // output position in encoder samples per channel
    int64_t FifoBytes = 0; // bytes waiting in the stream's FIFO (encoder layout)
    int BlockBytes = 0; // size of the block at hand (decoder layout)
    int EncoderRate = 0;
    int EncoderChannels = 0;
    int DecoderRate = 0;
    int DecoderChannels = 0;
    bool IsStart = true; // the sync input's first correction is still due
};

enum class TAudioSyncAction {
    kNone, // leave the block as it is
    kFollowClock, // "async" 0: SyncOpts takes the value in the result
    kDrop, // skip the first Bytes bytes of the block
    kSilence, // put Bytes zero bytes in front of the block
    kCompensate, // ask the resampler to stretch by Compensation samples
};

struct TAudioSyncResult {
    TAudioSyncAction Action = TAudioSyncAction::kNone;
    double Delta = 0; // drift in encoder samples; positive: the output lags
    int64_t Bytes = 0; // kDrop, kSilence: bytes in the decoder's layout
    int Compensation = 0; // kCompensate
    int64_t SyncOpts = 0; // kFollowClock
    bool ClearIsStart = false; // the correction is complete
};

// The sync rule for one block. A drop never exceeds the block; when it takes
// the whole block nothing is left to encode and IsStart stays. Silence and
// block together stay within kMaxSilenceBytes; whatever does not fit is left
// for the next blocks (IsStart stays set). Byte counts are whole sample
// frames of the decoder's layout.
TAudioSyncResult DecideAudioSync(const TAudioSyncInput& AInput);

// Converts ASamples interleaved 16-bit sample frames of AChannels channels
// into AFormat, interleaved or planar (APlanes: one pointer per channel for
// planar formats, else APlanes[0]). Returns false for a format it does not
// know (nothing written).
bool ConvertFromS16(
    const int16_t* AInput, int ASamples, int AChannels, AVSampleFormat AFormat, uint8_t* const* APlanes);

} // namespace trevalux
