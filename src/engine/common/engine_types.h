// The enumerations and event signatures of the engine's public interface,
// shared by the component (TFFmpegEngine), its tasks and the transcoder.
//
// Events are plain std::function members without a sender; a handler runs on
// the thread that produces the event (see engine/component/ffmpeg_engine.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace trevalux {

// Message levels as the caller sees them. The engine and the libraries speak
// a number L: -1 fatal (always shown), 0 error, 1 information, 2 debug, 3 and
// more everything. A level setting passes ordinal - 1; a message of level L
// arrives as ordinal L + 1, clamped to llQuiet..llAll.
enum TLogLevel : int { llQuiet, llError, llInfo, llDebug, llAll };

// Priority of a worker thread, from the idle class up to the normal one.
enum TConvertPriority : int { tpIdle, tpLowest, tpLower, tpNormal };

// The answer of a before-hook handler for the current frame.
enum THookAction : int { haContinue, haIgnore, haStop };

// The picture handed to the custom-hook event (24-bit BGR, scan-line access).
class TBitmap;

// The engine level L of a TLogLevel setting (ordinal - 1).
constexpr int LogLevelToEngineLevel(TLogLevel ALevel)
{
    return static_cast<int>(ALevel) - 1;
}

// The TLogLevel under which a message of engine level L is reported.
constexpr TLogLevel EngineLevelToLogLevel(int ALevel)
{
    if (ALevel < 0)
        return llQuiet;
    if (ALevel >= 3)
        return llAll;
    return static_cast<TLogLevel>(ALevel + 1);
}

using TBeforeHookEvent = std::function<void(int32_t AIndex, int64_t APTS, THookAction& AHookAction)>;
using TCustomHookEvent = std::function<void(
    int32_t AIndex, TBitmap* ABitmap, int32_t AFrameNumber, int64_t APTS, bool& AUpdate, bool& AStopHook)>;
using TLogEvent = std::function<void(int32_t AIndex, TLogLevel ALogLevel, const std::string& AMsg)>;
using TProgressEvent
    = std::function<void(int32_t AIndex, int32_t AFrameNumber, int32_t AFPS, int32_t ACurrentDuration,
        float AQuality, float ABitRate, int64_t ACurrentSize, int32_t ATotalOutputDuration)>;
using TTerminateEvent
    = std::function<void(int32_t AIndex, bool AFinished, bool AException, const std::string& AMessage)>;

} // namespace trevalux
