/*
 * Loads one shared library through TModule and writes each listed entry point's address into its
 * process-wide slot. Load opens the file once and binds once. Loaded reports the bound state, and
 * Unload or SetFileNames drops both, so the next Load starts again.
 */
#include "engine/binding/binding_unit.h"

#include "engine/common/text_format.h"

namespace trevalux {

TBindingUnit::TBindingUnit(
    std::string AVersionedName, std::string APlainName, std::span<const TEntryPoint> AEntries)
    : VersionedName(std::move(AVersionedName))
    , PlainName(std::move(APlainName))
    , EntryPoints(AEntries)
{
}

TBindingUnit::~TBindingUnit()
{
    Module.Release(); // libraries stay mapped until the process ends
}

void TBindingUnit::SetFileNames(std::string AVersionedName, std::string APlainName)
{
    // Without this unload, Load would keep the module that is already open and never open the new
    // name.
    Unload();
    VersionedName = std::move(AVersionedName);
    PlainName = std::move(APlainName);
}

bool TBindingUnit::Load(const std::string& AFolder, bool AVersioned)
{
    Versioned = AVersioned;
    const std::string& name = FileName();
    // An open module is reused as it is, even when AVersioned now picks the other name.
    if (!Module) {
        Module = TModule::Open(AFolder, name);
        if (!Module) {
            Error = Fmt("Load libraray %s error: %s", name.c_str(), Module.Error().c_str());
            return false;
        }
    }
    if (Bound)
        return true;
    for (const TEntryPoint& entry : EntryPoints) {
        const TModule::TSymbol symbol = Module.Symbol(entry.Name);
        if (!symbol) {
            Error = Fmt("Load function %s@%s error: %s", entry.Name, name.c_str(), symbol.Error.c_str());
            return false;
        }
        *entry.Slot = symbol.Address;
    }
    Bound = true;
    return true;
}

void TBindingUnit::Unload()
{
    Module = TModule();
    Bound = false;
}

} // namespace trevalux
