// The engine as the rest of the program sees it: the one header the profiles,
// the shell, the command-line program, the tools and the tests of those layers
// include. It reaches no media-library header (tests/layers checks that), so
// nothing above the engine is built against FFmpeg's types.
//
// What it offers:
//   - TFFmpegEngine, the component: binding the libraries, building tasks from
//     an input and an output file with their records, running the queue, the
//     five events (engine/component/ffmpeg_engine.h has the thread rules);
//   - TInputOptions and TOutputOptions, the records a caller fills;
//   - TLogLevel, TConvertPriority, THookAction and the event signatures;
//   - TBitmap, the picture OnCustomHook hands over (24-bit, scan lines, a lock);
//   - FFMpegException, the engine's error type;
//   - TAVProbe with TAVFileInfo and TAVVideoStreamInfo, the media probe;
//   - TPreviewDecoder, the preview player's decoder thread, with
//     TPreviewInfo and TPreviewPicture;
//   - LoadLibraries and friends, for a program that needs the libraries bound
//     without a component.
//
// Everything else under src/engine/ is the engine's inside and may change
// without notice to its callers.
#pragma once

#include "engine/binding/libraries.h"
#include "engine/common/engine_types.h"
#include "engine/common/ffmpeg_exception.h"
#include "engine/component/ffmpeg_engine.h"
#include "engine/hooks/bitmap.h"
#include "engine/options/task_options.h"
#include "engine/preview/preview_decoder.h"
#include "engine/probe/av_probe.h"
