/*
 * Implements the arithmetic behind the audio output path. ScaleVolume applies a fixed-point gain.
 * DecideAudioSync compares the input clock with the output position plus the FIFO and picks one
 * action per block: drop, silence, resampler compensation or following the clock. ConvertFromS16
 * routes every sample format through one Store template. The functions share no state, and
 * DecideAudioSync reads only its input struct.
 */
#include "engine/transcode/audio_ops.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace trevalux {

void ScaleVolume(int16_t* ASamples, size_t ACount, int AVolume)
{
    if (AVolume == 256)
        return;
    for (size_t i = 0; i < ACount; ++i) {
        // The 64-bit product cannot overflow, and +128 rounds to nearest: with sample 1000 and
        // volume 384, (384000+128)>>8 gives 1500.
        const int64_t v = (static_cast<int64_t>(ASamples[i]) * AVolume + 128) >> 8;
        ASamples[i] = static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
    }
}

TAudioSyncResult DecideAudioSync(const TAudioSyncInput& AInput)
{
    TAudioSyncResult result;
    const int enc_frame_bytes = 2 * AInput.EncoderChannels;
    const int dec_frame_bytes = 2 * AInput.DecoderChannels;
    // A zero or negative rate or channel count returns the default result (kNone), so nothing
    // below divides by zero.
    if (AInput.EncoderRate <= 0 || enc_frame_bytes <= 0 || AInput.DecoderRate <= 0 || dec_frame_bytes <= 0)
        return result;
    // The clock is in encoder samples: 2.5 s at 48000 Hz gives 120000.
    const double clock = AInput.SyncSeconds * AInput.EncoderRate;

    if (AInput.AudioSync == 0) {
        result.Action = TAudioSyncAction::kFollowClock;
        // The FIFO's waiting bytes are subtracted as frames: a clock of 120000 with 4096 stereo
        // bytes (1024 frames) gives 118976.
        result.SyncOpts = std::llrint(clock) - AInput.FifoBytes / enc_frame_bytes;
        return result;
    }

    // Drift counts both the samples already encoded and those still queued; positive means the
    // output lags.
    const double delta = clock - static_cast<double>(AInput.SyncOpts)
        - static_cast<double>(AInput.FifoBytes) / enc_frame_bytes;
    result.Delta = delta;
    // Written as a negated comparison so that a NaN delta also takes no action.
    if (!(std::fabs(delta) > kMinAudioDrift))
        return result;
    // Past a whole block (a drop) or the silence limit the size of the
    // correction no longer matters; the limit keeps a clock far off (broken
    // time stamps) inside 64 bits.
    const double limit = static_cast<double>(kMaxSilenceBytes + AInput.BlockBytes) / dec_frame_bytes + 1;
    const double samples
        = std::clamp(std::trunc(delta * AInput.DecoderRate / AInput.EncoderRate), -limit, limit);
    int64_t byte_delta = static_cast<int64_t>(samples) * dec_frame_bytes;

    // Drops and silence happen only for the first correction or beyond the threshold: 0.1 s at
    // 48000 Hz is 4800 samples.
    if (AInput.IsStart || std::fabs(delta) > AInput.DriftThreshold * AInput.EncoderRate) {
        if (byte_delta < 0) {
            result.Action = TAudioSyncAction::kDrop;
            result.Bytes = std::min<int64_t>(-byte_delta, AInput.BlockBytes);
            // A drop that takes the whole block keeps IsStart, so the next block continues
            // dropping.
            result.ClearIsStart = result.Bytes < AInput.BlockBytes;
            return result;
        }
        result.Action = TAudioSyncAction::kSilence;
        if (AInput.BlockBytes + byte_delta <= kMaxSilenceBytes) {
            result.ClearIsStart = true;
        } else {
            // Only what fits beside the block now, in whole sample frames (a
            // partial frame would shift every later sample to another channel);
            // a block that fills the limit alone gets none.
            byte_delta = std::max<int64_t>(0, kMaxSilenceBytes - AInput.BlockBytes);
            // With a 100001-byte stereo block, 31071 bytes fit; removing 31071 % 4 leaves 31068.
            byte_delta -= byte_delta % dec_frame_bytes;
        }
        result.Bytes = byte_delta;
        return result;
    }

    // Smaller drifts go to the resampler, clamped to plus or minus AudioSync samples.
    if (AInput.AudioSync > 1) {
        result.Action = TAudioSyncAction::kCompensate;
        const double comp = std::clamp(
            std::trunc(delta), -static_cast<double>(AInput.AudioSync), static_cast<double>(AInput.AudioSync));
        result.Compensation = static_cast<int>(comp);
    }
    return result;
}

namespace {

// Interleaved output copies values straight through. Planar output takes every AChannels-th input
// into its channel's plane.
template <typename Out, typename Convert>
void Store(const int16_t* AInput, int ASamples, int AChannels, bool APlanar, uint8_t* const* APlanes,
    Convert AConvert)
{
    if (!APlanar) {
        Out* out = reinterpret_cast<Out*>(APlanes[0]);
        const size_t count = static_cast<size_t>(ASamples) * AChannels;
        for (size_t i = 0; i < count; ++i)
            out[i] = AConvert(AInput[i]);
        return;
    }
    for (int c = 0; c < AChannels; ++c) {
        Out* out = reinterpret_cast<Out*>(APlanes[c]);
        const int16_t* in = AInput + c;
        for (int s = 0; s < ASamples; ++s, in += AChannels)
            out[s] = AConvert(*in);
    }
}

} // namespace

bool ConvertFromS16(
    const int16_t* AInput, int ASamples, int AChannels, AVSampleFormat AFormat, uint8_t* const* APlanes)
{
    // A negative sample count or no channels is rejected before anything is written.
    if (ASamples < 0 || AChannels <= 0)
        return false;
    switch (AFormat) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_U8P:
        Store<uint8_t>(AInput, ASamples, AChannels, AFormat == AV_SAMPLE_FMT_U8P, APlanes,
            [](int16_t s) { return static_cast<uint8_t>((s >> 8) + 128); });
        return true;
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
        Store<int16_t>(
            AInput, ASamples, AChannels, AFormat == AV_SAMPLE_FMT_S16P, APlanes, [](int16_t s) { return s; });
        return true;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P:
        Store<int32_t>(AInput, ASamples, AChannels, AFormat == AV_SAMPLE_FMT_S32P, APlanes,
            [](int16_t s) { return static_cast<int32_t>(s) * 65536; });
        return true;
    case AV_SAMPLE_FMT_S64:
    case AV_SAMPLE_FMT_S64P:
        Store<int64_t>(AInput, ASamples, AChannels, AFormat == AV_SAMPLE_FMT_S64P, APlanes,
            [](int16_t s) { return static_cast<int64_t>(s) * (int64_t {1} << 48); });
        return true;
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP:
        Store<float>(AInput, ASamples, AChannels, AFormat == AV_SAMPLE_FMT_FLTP, APlanes,
            [](int16_t s) { return static_cast<float>(s) * (1.0f / 32768.0f); });
        return true;
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_DBLP:
        Store<double>(AInput, ASamples, AChannels, AFormat == AV_SAMPLE_FMT_DBLP, APlanes,
            [](int16_t s) { return static_cast<double>(s) * (1.0 / 32768.0); });
        return true;
    default:
        return false;
    }
}

} // namespace trevalux
