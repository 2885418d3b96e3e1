// Binds the media libraries and libmyutil for the whole process.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "engine/binding/binding_unit.h"
#include "engine/binding/libraries.h"

namespace trevalux {

// One unit per library, loaded in this order.
TBindingUnit& AVCodecHlpr();
TBindingUnit& AVFormatHlpr();
TBindingUnit& AVUtilHlpr();
TBindingUnit& SwScaleHlpr();
TBindingUnit& SwResampleHlpr(); // the audio resampler's library
TBindingUnit& MyUtilHlpr();

// The libraries' log threshold on their own scale, read back with
// av_log_get_level after every change; read by the log callback on any thread.
extern std::atomic<int> LibraryLogThreshold;

// The largest block the libraries may allocate at once once they are bound
// (av_max_alloc): 256 MiB, more than an 8K picture of 16-bit 4:4:4 needs.
inline constexpr size_t kMaxLibraryAllocation = size_t {256} << 20;

// Message levels: the engine speaks -1 (fatal) .. 0 error .. 1 info .. 2 debug
// .. 3 everything; the libraries use AV_LOG_QUIET .. AV_LOG_TRACE.
int EngineToLibraryLevel(int ALevel);
int LibraryToEngineLevel(int AAvLevel);

// Sets the libraries' level from an engine level and reads the threshold back.
// Does nothing while the libraries are not loaded.
void SetLibraryLogLevel(int ALevel);

} // namespace trevalux
