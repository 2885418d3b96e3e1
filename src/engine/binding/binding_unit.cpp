#include "engine/binding/binding_unit.h"

#include <dlfcn.h>

#include "engine/common/text_format.h"

namespace trevalux {

namespace {

std::string LastDlError()
{
    const char* e = dlerror();
    return e ? e : "unknown error";
}

} // namespace

TBindingUnit::TBindingUnit(std::string AVersionedName, std::string APlainName, std::span<const TEntryPoint> AEntries)
    : VersionedName(std::move(AVersionedName)), PlainName(std::move(APlainName)), EntryPoints(AEntries)
{
}

TBindingUnit::~TBindingUnit() = default; // libraries stay mapped until the process ends

void TBindingUnit::SetFileNames(std::string AVersionedName, std::string APlainName)
{
    Unload();
    VersionedName = std::move(AVersionedName);
    PlainName = std::move(APlainName);
}

bool TBindingUnit::Load(std::string& AError, const std::string& AFolder, bool AVersioned)
{
    Versioned = AVersioned;
    const std::string& name = FileName();
    if (!Module) {
        dlerror();
        // The folder first, by full path, then the system's own search. PATH
        // and the current directory play no part in this.
        if (!AFolder.empty()) {
            std::string full = AFolder;
            if (full.back() != '/')
                full += '/';
            full += name;
            Module = dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
        }
        if (!Module) {
            dlerror();
            Module = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        }
        if (!Module) {
            Error = Fmt("Load libraray %s error: %s", name.c_str(), LastDlError().c_str());
            AError = Error;
            return false;
        }
    }
    if (Bound)
        return true;
    for (const TEntryPoint& entry : EntryPoints) {
        dlerror();
        void* address = dlsym(Module, entry.Name);
        if (!address) {
            Error = Fmt("Load function %s@%s error: %s", entry.Name, name.c_str(), LastDlError().c_str());
            AError = Error;
            return false;
        }
        *entry.Slot = address;
    }
    Bound = true;
    return true;
}

void TBindingUnit::Unload()
{
    if (Module)
        dlclose(Module);
    Module = nullptr;
    Bound = false;
}

} // namespace trevalux
