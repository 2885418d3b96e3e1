// AMR-NB encoding through libopencore-amrnb, which this build of libavcodec
// does not wrap. The library is bound at run time on first use through the
// engine's module loader (TModule, engine/binding/module.h), apart from the
// media libraries: when it is missing, only this encoder
// is unavailable (the encoder name "libamr_nb" is then unknown) and nothing
// else fails.
//
// The encoder takes 160 samples of 8000 Hz mono signed 16-bit audio per frame
// and gives one packet per frame in the AMR storage format: a one-byte frame
// header (frame type in bits 3-6, quality bit 0x04) followed by the speech
// bits, which is what the 3gp, 3g2 and amr muxers expect of AV_CODEC_ID_AMR_NB.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/codecs/audio_encoder.h"

namespace trevalux {

// The file the adapter loads (the library's run-time name).
inline constexpr const char* kAmrNbLibraryFileName = "libopencore-amrnb.so.0";
// The adapter's encoder name, as TAudioEncoder::Name reports it.
inline constexpr const char* kAmrNbEncoderName = "libopencore-amrnb";

inline constexpr int kAmrNbSampleRate = 8000;
inline constexpr int kAmrNbFrameSamples = 160;

// One of the codec's eight bit rates.
struct TAmrNbMode {
    int BitRate; // bits per second
    int Mode; // the library's mode number, MR475 (0) .. MR122 (7)
    int PacketBytes; // header byte + speech bits of one 20 ms frame
};

inline constexpr std::array<TAmrNbMode, 8> kAmrNbModes {{
    {4750, 0, 13},
    {5150, 1, 14},
    {5900, 2, 16},
    {6700, 3, 18},
    {7400, 4, 20},
    {7950, 5, 21},
    {10200, 6, 27},
    {12200, 7, 32},
}};

// The mode for a requested bit rate: the mode of exactly that rate; otherwise
// the fastest mode whose rate does not exceed the request (the stream never
// gets more bits than asked for), and the slowest mode (4750) for requests
// below it.
const TAmrNbMode& AmrNbModeForBitRate(int64_t ABitRate);

// True when libopencore-amrnb is (or now can be) loaded and bound. The first
// call loads it; the outcome is kept until SetAmrNbLibraryFileName. Safe to
// call from any thread.
bool AmrNbEncoderAvailable();

// Why the library could not be bound (the loader's message), or empty.
std::string AmrNbLibraryError();

// Lets tests and other packagings choose the file the adapter loads (default
// kAmrNbLibraryFileName). Forgets the current binding, so the next use loads
// again; encoders that exist keep the library they were created with.
void SetAmrNbLibraryFileName(const std::string& AFileName);

class TAmrNbLibrary;

// The AMR-NB encoder. Parameters read from the context at Open: sample rate
// (must be 8000), channel layout (must be mono), bit rate (chooses the mode,
// see AmrNbModeForBitRate). Open sets the context's sample format (s16),
// frame size (160), time base (1/8000), channel layout (mono) and bit rate
// (the chosen mode's). Each frame is encoded at once: at most one packet is
// pending, and packet n has pts = the frame's pts (or 160 * n when frames
// carry none) and duration 160. A short last frame is padded with silence.
class TAmrNbEncoder final : public TAudioEncoder {
public:
    // AContext is borrowed (see TAudioEncoder). Use CreateAmrNbEncoder.
    TAmrNbEncoder(AVCodecContext* AContext, std::shared_ptr<const TAmrNbLibrary> ALibrary);
    ~TAmrNbEncoder() override; // frees the encoder state with the library's exit call

    int Open(AVDictionary** AOptions) override;
    int SendFrame(const AVFrame* AFrame) override;
    int ReceivePacket(AVPacket* APacket) override;
    const char* Name() const override { return kAmrNbEncoderName; }

    // The chosen mode, valid after a successful Open.
    const TAmrNbMode& ChosenMode() const { return *ModeInUse; }

private:
    std::shared_ptr<const TAmrNbLibrary> Library;
    void* State = nullptr;
    const TAmrNbMode* ModeInUse = &kAmrNbModes.back();
    std::array<int16_t, kAmrNbFrameSamples> Speech {};
    std::array<uint8_t, 64> Coded {};
    int CodedBytes = 0; // bytes of the pending packet, 0 when none
    int64_t CodedPts = 0;
    int64_t NextPts = 0;
    bool Flushed = false;
};

// A closed AMR-NB encoder on AContext, or null when the library is missing.
std::unique_ptr<TAudioEncoder> CreateAmrNbEncoder(AVCodecContext* AContext);

} // namespace trevalux
