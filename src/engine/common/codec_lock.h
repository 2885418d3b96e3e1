// The process-wide lock around the media libraries' calls that must not run
// concurrently: the stream analysis of an input (avformat_find_stream_info)
// and every codec open and close. Held by whichever thread makes such a call
// (the UI thread while a file is opened or probed, a worker during set-up and
// at the end of a run).
//
// Lock order: CodecLock first, then a component's Lock. A library message
// logged while CodecLock is held reaches OnLog under the component's Lock, so
// code that runs under that Lock (event handlers, FreeTranscoderResources of
// a task whose start check fails inside a termination) must never take
// CodecLock.
#pragma once

#include <mutex>

namespace trevalux {

extern std::mutex CodecLock;

} // namespace trevalux
