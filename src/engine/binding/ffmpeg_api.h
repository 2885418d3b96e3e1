// The media libraries' entry points, one process-wide pointer per function,
// filled by LoadLibraries (engine/binding/library_loader.h). Engine code calls
// them qualified, e.g. ff::avcodec_open2(...). The pointers are written only
// while binding, before any conversion starts, and read from any thread after.
#pragma once

#include "engine/av/ffmpeg.h"
#include "engine/binding/avcodec_entries.h"
#include "engine/binding/avformat_entries.h"
#include "engine/binding/avutil_entries.h"
#include "engine/binding/myutil_entries.h"
#include "engine/binding/swresample_entries.h"
#include "engine/binding/swscale_entries.h"
#include "myutil/myutil.h"

namespace trevalux::ff {

#define TRX_DECLARE_ENTRY(name) inline decltype(&::name) name = nullptr;
TRX_AVCODEC_ENTRIES(TRX_DECLARE_ENTRY)
TRX_AVFORMAT_ENTRIES(TRX_DECLARE_ENTRY)
TRX_AVUTIL_ENTRIES(TRX_DECLARE_ENTRY)
TRX_SWSCALE_ENTRIES(TRX_DECLARE_ENTRY)
TRX_SWRESAMPLE_ENTRIES(TRX_DECLARE_ENTRY)
TRX_MYUTIL_ENTRIES(TRX_DECLARE_ENTRY)
#undef TRX_DECLARE_ENTRY

} // namespace trevalux::ff
