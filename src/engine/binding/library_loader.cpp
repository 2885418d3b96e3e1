#include "engine/binding/library_loader.h"

#include <array>

#include "engine/binding/ffmpeg_api.h"

namespace trevalux {

std::atomic<int> LibraryLogThreshold {AV_LOG_INFO};

namespace {

#define TRX_ENTRY(name) TEntryPoint {#name, reinterpret_cast<void**>(&ff::name)},
const TEntryPoint AVCodecEntries[] = {TRX_AVCODEC_ENTRIES(TRX_ENTRY)};
const TEntryPoint AVFormatEntries[] = {TRX_AVFORMAT_ENTRIES(TRX_ENTRY)};
const TEntryPoint AVUtilEntries[] = {TRX_AVUTIL_ENTRIES(TRX_ENTRY)};
const TEntryPoint SwScaleEntries[] = {TRX_SWSCALE_ENTRIES(TRX_ENTRY)};
const TEntryPoint SwResampleEntries[] = {TRX_SWRESAMPLE_ENTRIES(TRX_ENTRY)};
const TEntryPoint MyUtilEntries[] = {TRX_MYUTIL_ENTRIES(TRX_ENTRY)};
#undef TRX_ENTRY

bool Loaded = false;
std::string LoaderError;

std::array<TBindingUnit*, 6> Units()
{
    return {&AVCodecHlpr(), &AVFormatHlpr(), &AVUtilHlpr(), &SwScaleHlpr(), &SwResampleHlpr(), &MyUtilHlpr()};
}

} // namespace

// A library's run-time name for the major version whose headers the engine
// was built against, so the two can never disagree.
#define TRX_SONAME(ALib, AMajor) "lib" ALib ".so." AV_STRINGIFY(AMajor)

// One function per library, each with its own unit built on first use.
#define TRX_UNIT(AFunction, AVersionedName, APlainName, AEntries)                                            \
    TBindingUnit& AFunction()                                                                                \
    {                                                                                                        \
        static TBindingUnit unit(AVersionedName, APlainName, AEntries);                                      \
        return unit;                                                                                         \
    }

TRX_UNIT(AVCodecHlpr, TRX_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR), "libavcodec.so", AVCodecEntries)
TRX_UNIT(AVFormatHlpr, TRX_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR), "libavformat.so", AVFormatEntries)
TRX_UNIT(AVUtilHlpr, TRX_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR), "libavutil.so", AVUtilEntries)
TRX_UNIT(SwScaleHlpr, TRX_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR), "libswscale.so", SwScaleEntries)
TRX_UNIT(SwResampleHlpr, TRX_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR), "libswresample.so",
    SwResampleEntries)
TRX_UNIT(MyUtilHlpr, "libmyutil.so", "libmyutil.so", MyUtilEntries)

#undef TRX_UNIT
#undef TRX_SONAME

bool LoadLibraries(const std::string& AFolder, bool AVersioned)
{
    if (Loaded)
        return true;
    LoaderError.clear();
    bool ok = true;
    for (TBindingUnit* unit : Units()) {
        if (!unit->Load(AFolder, AVersioned)) {
            LoaderError = unit->ErrorText();
            ok = false;
            break;
        }
    }
    Loaded = ok;
    if (ok) {
        LibraryLogThreshold = ff::av_log_get_level();
        // A header may claim a block of any size (a WAV's LIST chunk of
        // 0x7f7f7f7f bytes made the demuxer allocate and touch 2 GB for a
        // 176-byte file). No picture, packet or table a phone-sized
        // conversion needs comes near this, so larger blocks are refused and
        // the file fails with the library's reason instead.
        ff::av_max_alloc(kMaxLibraryAllocation);
    } else {
        UnloadLibraries();
    }
    return Loaded;
}

void UnloadLibraries()
{
    Loaded = false;
    for (TBindingUnit* unit : Units())
        unit->Unload();
}

bool LibrariesLoaded()
{
    return Loaded;
}

std::string LibrariesError()
{
    return LoaderError;
}

int EngineToLibraryLevel(int ALevel)
{
    if (ALevel < 0)
        return AV_LOG_QUIET;
    switch (ALevel) {
    case 0:
        return AV_LOG_WARNING; // warnings did not exist apart from errors
    case 1:
        return AV_LOG_INFO;
    case 2:
        return AV_LOG_DEBUG;
    default:
        return AV_LOG_TRACE;
    }
}

int LibraryToEngineLevel(int AAvLevel)
{
    if (AAvLevel <= AV_LOG_FATAL)
        return -1;
    if (AAvLevel <= AV_LOG_WARNING)
        return 0;
    if (AAvLevel <= AV_LOG_INFO)
        return 1;
    if (AAvLevel <= AV_LOG_DEBUG)
        return 2;
    return 3;
}

void SetLibraryLogLevel(int ALevel)
{
    if (!Loaded)
        return;
    ff::av_log_set_level(EngineToLibraryLevel(ALevel));
    LibraryLogThreshold = ff::av_log_get_level();
}

} // namespace trevalux
