// One shared library and the entry points the engine looks up in it.
#pragma once

#include <span>
#include <string>

#include "engine/binding/module.h"

namespace trevalux {

struct TEntryPoint {
    const char* Name;
    void** Slot; // the process-wide pointer this name fills
};

class TBindingUnit {
public:
    // AVersionedName is the run-time name ("libavcodec.so.59"), APlainName the
    // development link ("libavcodec.so"). A unit whose two names are equal
    // (libmyutil) ignores the versioned flag.
    TBindingUnit(std::string AVersionedName, std::string APlainName, std::span<const TEntryPoint> AEntries);
    ~TBindingUnit();
    TBindingUnit(const TBindingUnit&) = delete;
    TBindingUnit& operator=(const TBindingUnit&) = delete;

    // Loads the library from AFolder (when not empty), else by its bare name
    // through the system search, then binds every entry point in list order.
    // False on failure, with the reason in ErrorText(). The library stays
    // loaded after a missing entry point.
    bool Load(const std::string& AFolder, bool AVersioned);
    void Unload();
    bool Loaded() const { return Bound; }

    const std::string& FileName() const { return Versioned ? VersionedName : PlainName; }
    const std::string& ErrorText() const { return Error; }
    std::span<const TEntryPoint> Entries() const { return EntryPoints; }

    // Lets a caller (tests, another platform's packaging) choose other files.
    void SetFileNames(std::string AVersionedName, std::string APlainName);

private:
    std::string VersionedName;
    std::string PlainName;
    std::span<const TEntryPoint> EntryPoints;
    TModule Module;
    bool Bound = false;
    bool Versioned = true;
    std::string Error;
};

} // namespace trevalux
