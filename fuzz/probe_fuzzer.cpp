// The probe on mutated media: TAVProbe::LoadFile reading the bytes from
// memory, then every question the file list asks of an open file. Seeded with
// short files of the test-media generator (fuzz/run.sh).
#include <cstdint>

#include "engine/av/memory_input.h"
#include "engine/probe/av_probe.h"
#include "engine/probe/probe_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
    using namespace trevalux;
    TMemoryInput input(AData, ASize);
    TAVProbe probe;
    if (!LoadFileFrom(probe, input.Get(), "fuzz-input")) {
        if (probe.LastError().empty())
            __builtin_trap();
        return 0;
    }
    TAVFileInfo file;
    probe.GetFileInfo(file);
    TAVVideoStreamInfo stream;
    for (int32_t i = -1; i <= probe.StreamCount(); ++i)
        probe.GetStreamInfo(i, stream);
    probe.Close();
    return 0;
}
