// Frame-hook plug-ins: shared libraries that see and may change every decoded
// picture of a conversion (the interface is trevalux_frame_hook.h, the header
// plug-in authors build against).
//
// Loading: AddFrameHook loads a library through TModule, the engine's one
// loader. A file name without a "/" is looked up in the "plugins" folder
// beside the program first, then by the system's search; a name with a "/"
// is a path. Every library is loaded once per process and per file name
// (names compared exactly: on Linux two spellings are two files) and kept in
// the process-wide HookLibraries list; libraries are never unloaded, so a
// plug-in's code stays valid for every task that still holds its entry.
//
// Ownership: a task owns its TFrameHookList; each entry holds the plug-in's
// context and the argument strings handed to "Configure", and the list calls
// "Release" for every entry when it is released or destroyed.
//
// Threads: AddFrameHook runs where options are applied (HookLibraries is
// guarded, so components on different threads may add plug-ins at once);
// ProcessFrameHooks runs on the task's thread; different tasks call the same
// plug-in concurrently, each with its own context.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#define TRX_HOOK_NO_PROTOTYPES
#include "engine/hooks/trevalux_frame_hook.h"

namespace trevalux {

// One loaded plug-in instance.
struct TFrameHookEntry {
    TrxHookConfigureFn Configure = nullptr; // may be null
    TrxHookProcessFn Process = nullptr;
    TrxHookReleaseFn Release = nullptr; // may be null
    void* Context = nullptr; // filled by Configure
    // The words "Configure" got (file name first), kept for the plug-in's
    // whole life, and the null-terminated array of pointers into them.
    std::vector<std::string> Arguments;
    std::vector<char*> Argv;
};

// The plug-ins of one task, in the order they were added.
class TFrameHookList {
public:
    TFrameHookList() = default;
    ~TFrameHookList();
    TFrameHookList(const TFrameHookList&) = delete;
    TFrameHookList& operator=(const TFrameHookList&) = delete;

    bool Empty() const { return Entries.empty(); }

    std::vector<std::unique_ptr<TFrameHookEntry>> Entries;
};

// Loads and configures the plug-in AWords[0] with the arguments AWords[1..]
// and appends it to AList. 0 on success, otherwise a negative library error
// code: AVERROR(EINVAL) (-22) when "Configure" fails, AVERROR(ENOENT) (-2)
// without words, without "Process", or with arguments but no "Configure",
// AVERROR(ENOMEM) (-12) without memory, -1 when the library cannot be loaded.
// The reason goes to the library log.
int AddFrameHook(TFrameHookList& AList, const std::vector<std::string>& AWords);

// Calls "Process" of every entry of AList in order, each with its context.
void ProcessFrameHooks(const TFrameHookList& AList, TrxHookPicture* APicture, int APixelFormat, int AWidth,
    int AHeight, int64_t APts);

// Calls "Release" (where present) of every entry in order and empties AList.
void ReleaseFrameHooks(TFrameHookList& AList);

// The folder where plug-ins named without a "/" are looked up first: "plugins"
// beside the running program.
std::string PluginFolder();

// How many libraries HookLibraries holds (they are never unloaded).
size_t HookLibraryCount();

} // namespace trevalux
