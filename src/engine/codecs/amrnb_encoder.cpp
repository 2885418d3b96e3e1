// The AMR-NB adapter: libopencore-amrnb loaded through TModule on first use,
// one encoder state per TAmrNbEncoder.
#include "engine/codecs/amrnb_encoder.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/binding/ffmpeg_api.h"
#include "engine/binding/module.h"
#include "engine/common/ffmpeg_exception.h"

// The library's header gives the prototypes; its functions are only ever
// reached through the pointers bound below, never linked.
#if __has_include(<opencore-amrnb/interf_enc.h>)
#include <opencore-amrnb/interf_enc.h>
#else
extern "C" {
// These are fallback prototypes; the enum values 0..7 are the Mode numbers stored in kAmrNbModes.
enum Mode { MR475 = 0, MR515, MR59, MR67, MR74, MR795, MR102, MR122, MRDTX, N_MODES };
void* Encoder_Interface_init(int dtx);
void Encoder_Interface_exit(void* state);
int Encoder_Interface_Encode(
    void* state, enum Mode mode, const short* speech, unsigned char* out, int forceSpeech);
}
#endif

namespace trevalux {

// One loaded copy of the library and its three entry points. Shared by the
// encoders created from it, so it stays mapped while any of them lives.
class TAmrNbLibrary {
public:
    // Loads AFileName and binds the entry points. Throws FFMpegException
    // with the system's reason when either fails.
    explicit TAmrNbLibrary(const std::string& AFileName)
        : Module(TModule::Open(std::string(), AFileName))
    {
        // Open tried only the bare name, since the folder is empty; its dlerror text becomes the
        // exception message.
        if (!Module)
            throw FFMpegException(Module.Error());
        Bind(Init, "Encoder_Interface_init");
        Bind(Exit, "Encoder_Interface_exit");
        Bind(Encode, "Encoder_Interface_Encode");
    }
    TAmrNbLibrary(const TAmrNbLibrary&) = delete;
    TAmrNbLibrary& operator=(const TAmrNbLibrary&) = delete;

    // These are null until Bind fills them; a constructor that throws leaves no object, so a built
    // library has all three.
    decltype(&::Encoder_Interface_init) Init = nullptr;
    decltype(&::Encoder_Interface_exit) Exit = nullptr;
    decltype(&::Encoder_Interface_Encode) Encode = nullptr;

private:
    template <typename F> void Bind(F& ASlot, const char* AName)
    {
        const TModule::TSymbol symbol = Module.Symbol(AName);
        if (!symbol)
            throw FFMpegException(symbol.Error);
        ASlot = reinterpret_cast<F>(symbol.Address);
    }

    TModule Module;
};

namespace {

struct TAmrNbBinding {
    std::mutex Lock;
    std::string FileName = kAmrNbLibraryFileName;
    // Set on the first attempt whether or not it succeeds, so a failed load is not retried until
    // SetAmrNbLibraryFileName clears it.
    bool Tried = false;
    std::shared_ptr<const TAmrNbLibrary> Library; // null when the load failed
    std::string Error;
};

TAmrNbBinding& Binding()
{
    static TAmrNbBinding binding;
    return binding;
}

// The bound library, loading it on first use; null when it cannot be bound.
std::shared_ptr<const TAmrNbLibrary> AmrNbLibrary()
{
    TAmrNbBinding& b = Binding();
    // The lock makes the first load happen once, even when several threads ask together.
    std::lock_guard<std::mutex> guard(b.Lock);
    if (!b.Tried) {
        b.Tried = true;
        try {
            b.Library = std::make_shared<TAmrNbLibrary>(b.FileName);
        } catch (const FFMpegException& e) {
            // Only the loader's exceptions become a stored message; Library stays null.
            b.Error = e.what();
        }
    }
    return b.Library;
}

} // namespace

const TAmrNbMode& AmrNbModeForBitRate(int64_t ABitRate)
{
    // Starts at 4750, so a request below every rate, such as 3000, still gets the slowest mode.
    const TAmrNbMode* chosen = &kAmrNbModes.front();
    // The table rises, so the last rate not above the request wins: 8000 passes up to 7950 and
    // picks mode 5.
    for (const TAmrNbMode& m : kAmrNbModes)
        if (m.BitRate <= ABitRate)
            chosen = &m;
    return *chosen;
}

bool AmrNbEncoderAvailable()
{
    return AmrNbLibrary() != nullptr;
}

std::string AmrNbLibraryError()
{
    TAmrNbBinding& b = Binding();
    std::lock_guard<std::mutex> guard(b.Lock);
    return b.Error;
}

void SetAmrNbLibraryFileName(const std::string& AFileName)
{
    TAmrNbBinding& b = Binding();
    std::lock_guard<std::mutex> guard(b.Lock);
    b.FileName = AFileName;
    b.Tried = false;
    // Drops only the binding's reference; encoders created earlier keep theirs, so their library
    // stays open.
    b.Library.reset();
    b.Error.clear();
}

TAmrNbEncoder::TAmrNbEncoder(AVCodecContext* AContext, std::shared_ptr<const TAmrNbLibrary> ALibrary)
    : TAudioEncoder(AContext)
    , Library(std::move(ALibrary))
{
}

TAmrNbEncoder::~TAmrNbEncoder()
{
    // Runs before the Library member is destroyed, so Exit is still mapped when it is called.
    if (State)
        Library->Exit(State);
}

int TAmrNbEncoder::Open(AVDictionary**)
{
    // Refused because State already holds a live encoder state.
    if (State)
        return AVERROR(EINVAL); // already open
    if (Ctx->sample_rate != kAmrNbSampleRate) {
        ff::av_log(Ctx, AV_LOG_ERROR, "Only %d Hz sample rate supported\n", kAmrNbSampleRate);
        return AVERROR(ENOSYS);
    }
    if (Ctx->ch_layout.nb_channels != 1) {
        ff::av_log(Ctx, AV_LOG_ERROR, "Only mono supported\n");
        return AVERROR(ENOSYS);
    }
    State = Library->Init(0); // no discontinuous transmission
    if (!State)
        return AVERROR(ENOMEM);

    // Reads the requested rate before the lines below overwrite it: a request of 8000 leaves
    // bit_rate at 7950.
    ModeInUse = &AmrNbModeForBitRate(Ctx->bit_rate);
    Ctx->codec_type = AVMEDIA_TYPE_AUDIO;
    Ctx->codec_id = AV_CODEC_ID_AMR_NB;
    Ctx->bit_rate = ModeInUse->BitRate;
    Ctx->sample_fmt = AV_SAMPLE_FMT_S16;
    Ctx->frame_size = kAmrNbFrameSamples;
    Ctx->time_base = AVRational {1, kAmrNbSampleRate};
    Ctx->initial_padding = 0;
    // Frees whatever the old layout held before writing plain mono in its place.
    ff::av_channel_layout_uninit(&Ctx->ch_layout);
    ff::av_channel_layout_default(&Ctx->ch_layout, 1);
    CodedBytes = 0;
    NextPts = 0;
    Flushed = false;
    return 0;
}

int TAmrNbEncoder::SendFrame(const AVFrame* AFrame)
{
    if (!State)
        return AVERROR(EINVAL);
    if (Flushed)
        return AVERROR_EOF;
    // Only one coded frame is held, so a new frame waits until ReceivePacket takes the pending
    // packet.
    if (CodedBytes > 0)
        return AVERROR(EAGAIN);
    if (!AFrame) {
        // The flush is accepted only with no packet pending; from then on SendFrame and
        // ReceivePacket both answer AVERROR_EOF.
        Flushed = true;
        return 0;
    }
    if (AFrame->format != AV_SAMPLE_FMT_S16 || AFrame->ch_layout.nb_channels != 1 || AFrame->nb_samples <= 0
        || AFrame->nb_samples > kAmrNbFrameSamples || !AFrame->data[0])
        return AVERROR(EINVAL);

    const auto* samples = reinterpret_cast<const int16_t*>(AFrame->data[0]);
    std::copy(samples, samples + AFrame->nb_samples, Speech.begin());
    // Pads a short last frame: 100 samples leave 60 zeros, so the library always sees 160.
    std::fill(Speech.begin() + AFrame->nb_samples, Speech.end(), int16_t {0});
    int n = Library->Encode(State, static_cast<enum Mode>(ModeInUse->Mode), Speech.data(), Coded.data(), 0);
    // Coded holds 64 bytes, twice the largest mode's 32-byte packet; a count that is zero,
    // negative or past that is treated as a library failure.
    if (n <= 0 || n > static_cast<int>(Coded.size()))
        return AVERROR_EXTERNAL;
    CodedBytes = n;
    // Frames without pts get 0, 160, 320 and so on; a frame stamped 1000 sets the next default to
    // 1160.
    CodedPts = AFrame->pts != AV_NOPTS_VALUE ? AFrame->pts : NextPts;
    NextPts = CodedPts + kAmrNbFrameSamples;
    return 0;
}

int TAmrNbEncoder::ReceivePacket(AVPacket* APacket)
{
    if (!State)
        return AVERROR(EINVAL);
    if (CodedBytes == 0)
        return Flushed ? AVERROR_EOF : AVERROR(EAGAIN);
    int err = ff::av_new_packet(APacket, CodedBytes);
    if (err < 0)
        return err;
    std::memcpy(APacket->data, Coded.data(), static_cast<size_t>(CodedBytes));
    APacket->pts = CodedPts;
    APacket->dts = CodedPts;
    APacket->duration = kAmrNbFrameSamples;
    APacket->flags |= AV_PKT_FLAG_KEY;
    // Clears the pending packet, which lets the next SendFrame through.
    CodedBytes = 0;
    return 0;
}

std::unique_ptr<TAudioEncoder> CreateAmrNbEncoder(AVCodecContext* AContext)
{
    // A failed library load yields null, which CreateAudioEncoder passes on as no encoder.
    std::shared_ptr<const TAmrNbLibrary> lib = AmrNbLibrary();
    if (!lib)
        return nullptr;
    return std::make_unique<TAmrNbEncoder>(AContext, std::move(lib));
}

} // namespace trevalux
