/*
 * Wraps a dlopen handle with move-only ownership: Open tries the folder path and then the bare
 * name, and Symbol looks up addresses. The destructor, or assigning another module, closes the
 * handle with dlclose unless Release dropped it first.
 */
#include "engine/binding/module.h"

#include <dlfcn.h>

#include <utility>

namespace trevalux {

namespace {

std::string LastDlError()
{
    const char* e = dlerror();
    return e ? e : "unknown error";
}

} // namespace

TModule::~TModule()
{
    Close();
}

TModule::TModule(TModule&& AOther) noexcept
    : Handle(std::exchange(AOther.Handle, nullptr))
    , FError(std::move(AOther.FError))
{
}

TModule& TModule::operator=(TModule&& AOther) noexcept
{
    if (this != &AOther) {
        Close();
        Handle = std::exchange(AOther.Handle, nullptr);
        FError = std::move(AOther.FError);
    }
    return *this;
}

TModule TModule::Open(const std::string& AFolder, const std::string& AName)
{
    TModule module;
    // Clears any earlier pending dlerror text, so LastDlError reports only this call's failure.
    dlerror();
    if (!AFolder.empty()) {
        std::string full = AFolder;
        if (full.back() != '/')
            full += '/';
        full += AName;
        module.Handle = dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!module.Handle) {
        // Discards the folder attempt's error, so a failure reports the bare-name attempt.
        dlerror();
        module.Handle = dlopen(AName.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!module.Handle)
        module.FError = LastDlError();
    return module;
}

TModule::TSymbol TModule::Symbol(const char* AName) const
{
    TSymbol symbol;
    dlerror();
    symbol.Address = Handle ? dlsym(Handle, AName) : nullptr;
    if (!symbol.Address)
        symbol.Error = Handle ? LastDlError() : "library not loaded";
    return symbol;
}

void TModule::Release()
{
    // Unlike Close, there is no dlclose here, so the library stays mapped.
    Handle = nullptr;
}

void TModule::Close()
{
    if (Handle)
        dlclose(Handle);
    Handle = nullptr;
}

} // namespace trevalux
