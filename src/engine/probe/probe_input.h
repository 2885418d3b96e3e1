// The probe on bytes that are not a file: TAVProbe::LoadFile reading through
// an I/O context the caller owns (for example a TMemoryInput,
// engine/av/memory_input.h). Engine-internal; the fuzz targets use it.
#pragma once

#include <string>

#include "engine/probe/av_probe.h"

struct AVIOContext;

namespace trevalux {

// As AProbe.LoadFile(AName, ""), the bytes coming from AInput; AName only
// names the file in errors. AInput must outlive the open file: close the
// probe before the I/O context goes.
[[nodiscard]] bool LoadFileFrom(TAVProbe& AProbe, AVIOContext* AInput, const std::string& AName);

} // namespace trevalux
