// The option state of one conversion task: every setting as it stands after
// the named options ("vcodec", "ab", "s", ...) were applied, the library
// option contexts that hold the settings the media libraries define
// themselves, and the handlers that apply one option by name.
//
// The transcoder (TCustomFFmpeg) derives from this class; the option layer
// knows nothing of threads or events and reaches the outside world only
// through the virtual Log and FreeTranscoderResources.
#pragma once

#include <cstdint>
#include <string>

namespace trevalux {

class TFFmpegOptionState {
public:
    TFFmpegOptionState();
    virtual ~TFFmpegOptionState();
    TFFmpegOptionState(const TFFmpegOptionState&) = delete;
    TFFmpegOptionState& operator=(const TFFmpegOptionState&) = delete;

    // Restores every option to its reset value and creates the option
    // contexts; does nothing while the media libraries are not bound.
    virtual void Reset();

    // Applies one option; throws FFMpegException on an invalid value.
    void ApplyOption(const std::string& AName, const std::string& AValue);

    // A message of the task at engine level ALevel (-1 fatal .. 3 everything).
    virtual void Log(int ALevel, const std::string& AText) = 0;

protected:
    // Frees the per-run resources, the opened files and the option contexts.
    virtual void FreeTranscoderResources() {}
};

} // namespace trevalux
