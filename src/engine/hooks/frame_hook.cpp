/*
 * Loads each plug-in library once per process and turns its entry points into per-task entries
 * that are configured, run in order and released. A mutex-guarded deque maps each requested name
 * to its module. AddFrameHook finds or loads the module, builds an entry with its own argument
 * strings, and calls Configure before appending the entry. The list's destructor repeats the
 * release pass, so no configured context is left without its Release call.
 */
#include "engine/hooks/frame_hook.h"

#include <cerrno>
#include <deque>
#include <mutex>
#include <new>
#include <utility>

#include "engine/av/ffmpeg.h"
#include "engine/binding/ffmpeg_api.h"
#include "engine/binding/library_loader.h"
#include "engine/binding/module.h"
#include "engine/common/program_folder.h"

namespace trevalux {

// The plug-in header promises the libraries' own numbers without including
// their headers; these keep the promise.
constexpr bool Same(TrxPixelFormat AOurs, AVPixelFormat ALibrarys)
{
    // The two enum types cannot be compared directly, so both go through int.
    return static_cast<int>(AOurs) == static_cast<int>(ALibrarys);
}
static_assert(TRX_HOOK_TIME_BASE == AV_TIME_BASE);
static_assert(TRX_HOOK_NOPTS == AV_NOPTS_VALUE);
static_assert(Same(TRX_PIX_FMT_NONE, AV_PIX_FMT_NONE));
static_assert(Same(TRX_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P));
static_assert(Same(TRX_PIX_FMT_YUYV422, AV_PIX_FMT_YUYV422));
static_assert(Same(TRX_PIX_FMT_RGB24, AV_PIX_FMT_RGB24));
static_assert(Same(TRX_PIX_FMT_BGR24, AV_PIX_FMT_BGR24));
static_assert(Same(TRX_PIX_FMT_YUV422P, AV_PIX_FMT_YUV422P));
static_assert(Same(TRX_PIX_FMT_YUV444P, AV_PIX_FMT_YUV444P));
static_assert(Same(TRX_PIX_FMT_YUV410P, AV_PIX_FMT_YUV410P));
static_assert(Same(TRX_PIX_FMT_YUV411P, AV_PIX_FMT_YUV411P));
static_assert(Same(TRX_PIX_FMT_GRAY8, AV_PIX_FMT_GRAY8));
static_assert(Same(TRX_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ420P));
static_assert(Same(TRX_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ422P));
static_assert(Same(TRX_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUVJ444P));
static_assert(Same(TRX_PIX_FMT_UYVY422, AV_PIX_FMT_UYVY422));
static_assert(Same(TRX_PIX_FMT_NV12, AV_PIX_FMT_NV12));
static_assert(Same(TRX_PIX_FMT_NV21, AV_PIX_FMT_NV21));
static_assert(Same(TRX_PIX_FMT_ARGB, AV_PIX_FMT_ARGB));
static_assert(Same(TRX_PIX_FMT_RGBA, AV_PIX_FMT_RGBA));
static_assert(Same(TRX_PIX_FMT_ABGR, AV_PIX_FMT_ABGR));
static_assert(Same(TRX_PIX_FMT_BGRA, AV_PIX_FMT_BGRA));
static_assert(Same(TRX_PIX_FMT_YUV440P, AV_PIX_FMT_YUV440P));
static_assert(Same(TRX_PIX_FMT_YUVJ440P, AV_PIX_FMT_YUVJ440P));
static_assert(Same(TRX_PIX_FMT_YUVA420P, AV_PIX_FMT_YUVA420P));

namespace {

// HookLibraries: every plug-in library loaded so far, by the name it was
// asked for. The list goes when the program ends; the libraries stay mapped
// (a plug-in's exit handlers may still run).
class THookLibraries {
public:
    ~THookLibraries()
    {
        for (TLibrary& library : Libraries)
            library.Module.Release();
    }

    // The loaded library AName, loading it first when needed; an empty
    // module with the system's reason when it cannot be loaded.
    const TModule* Find(const std::string& AName, std::string& AError)
    {
        // The lock covers the load as well as the search, so two threads asking for one name at
        // once load it only once and both get the same module.
        std::lock_guard<std::mutex> guard(Mutex);
        for (const TLibrary& library : Libraries) {
            if (library.Name == AName)
                return &library.Module;
        }
        // Only a bare name is paired with the plugins folder; a name with a "/" is passed with an
        // empty folder.
        const bool bare = AName.find('/') == std::string::npos;
        TModule module = TModule::Open(bare ? PluginFolder() : std::string(), AName);
        if (!module) {
            AError = module.Error();
            return nullptr;
        }
        Libraries.push_back({AName, std::move(module)});
        return &Libraries.back().Module;
    }

    size_t Count()
    {
        std::lock_guard<std::mutex> guard(Mutex);
        return Libraries.size();
    }

private:
    struct TLibrary {
        std::string Name;
        TModule Module;
    };
    std::mutex Mutex;
    // A deque: a library's place never moves, so the module Find handed out
    // stays valid while others are added.
    std::deque<TLibrary> Libraries;
};

THookLibraries& HookLibraries()
{
    // Constructed on first use, exactly once even when several threads arrive together, as the
    // language guarantees for local statics.
    static THookLibraries libraries;
    return libraries;
}

template <typename F> F EntryPoint(const TModule& AModule, const char* AName)
{
    return reinterpret_cast<F>(AModule.Symbol(AName).Address);
}

void LogError(const char* AFormat, const std::string& AText)
{
    // With a null context the message is queued without a context prefix, at the library level
    // that engine level 0 maps to.
    ff::av_log(nullptr, EngineToLibraryLevel(0), AFormat, AText.c_str());
}

} // namespace

TFrameHookList::~TFrameHookList()
{
    // Destroying a list still runs every remaining Release; after ReleaseFrameHooks the list is
    // empty, so nothing is released twice.
    ReleaseFrameHooks(*this);
}

std::string PluginFolder()
{
    const std::string program = ProgramFolder();
    return program.empty() ? std::string() : program + "plugins";
}

size_t HookLibraryCount()
{
    return HookLibraries().Count();
}

int AddFrameHook(TFrameHookList& AList, const std::vector<std::string>& AWords)
{
    if (AWords.empty())
        return AVERROR(ENOENT);
    const std::string& name = AWords[0];
    std::string reason;
    const TModule* module = HookLibraries().Find(name, reason);
    if (!module) {
        LogError("%s\n", reason);
        return -1;
    }

    std::unique_ptr<TFrameHookEntry> entry;
    try {
        entry = std::make_unique<TFrameHookEntry>();
        // Argv points into this entry's own copy of the words; the entry lives on the heap and
        // Arguments is never resized afterwards, so the pointers stay valid until the entry is
        // destroyed after Release.
        entry->Arguments = AWords;
        for (std::string& word : entry->Arguments)
            entry->Argv.push_back(word.data());
        entry->Argv.push_back(nullptr);
        // Reserving now lets the final push_back run without allocating, so once Configure has
        // made a context the entry is always kept and its Release will be called.
        AList.Entries.reserve(AList.Entries.size() + 1);
    } catch (const std::bad_alloc&) {
        return AVERROR(ENOMEM);
    }
    entry->Configure = EntryPoint<TrxHookConfigureFn>(*module, "Configure");
    entry->Process = EntryPoint<TrxHookProcessFn>(*module, "Process");
    entry->Release = EntryPoint<TrxHookReleaseFn>(*module, "Release");

    if (!entry->Process) {
        LogError("Failed to find Process entrypoint in %s\n", name);
        return AVERROR(ENOENT);
    }
    const int argc = static_cast<int>(AWords.size());
    // argc counts the file name, so a lone name (argc 1) needs no Configure, while "x.so -a" (argc
    // 2) does.
    if (!entry->Configure && argc > 1) {
        LogError("Failed to find Configure entrypoint in %s\n", name);
        return AVERROR(ENOENT);
    }
    if (entry->Configure && entry->Configure(&entry->Context, argc, entry->Argv.data()) != 0) {
        LogError("Failed to Configure %s\n", name);
        return AVERROR(EINVAL);
    }
    AList.Entries.push_back(std::move(entry)); // room was reserved: no throw
    return 0;
}

void ProcessFrameHooks(const TFrameHookList& AList, TrxHookPicture* APicture, int APixelFormat, int AWidth,
    int AHeight, int64_t APts)
{
    // Every plug-in works on the same picture in turn, so each sees what the previous ones wrote.
    for (const auto& entry : AList.Entries)
        entry->Process(entry->Context, APicture, APixelFormat, AWidth, AHeight, APts);
}

void ReleaseFrameHooks(TFrameHookList& AList)
{
    for (const auto& entry : AList.Entries) {
        if (entry->Release)
            entry->Release(entry->Context);
    }
    // Entries, and the argument strings they hold, are destroyed only after every Release has run.
    AList.Entries.clear();
}

} // namespace trevalux
