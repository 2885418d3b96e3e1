// TOptionHost: what the option state (TFFmpegOptionState) needs from the task
// that owns it. A few options do more than set a value: "newvideo" adds a
// stream to the latest output file, "vhook" loads a frame-hook plug-in, the
// hook settings of the output record connect the component's hook events,
// a reset first frees what the task opened, and handlers log. The option
// state asks its host for these; the host is the transcoder's task
// (TCustomFFmpeg), or a test's stand-in.
//
// Every call comes on the thread that applies the options (the main thread),
// except Log, which the run also uses on the task's thread.
#pragma once

#include <string>
#include <vector>

struct AVFormatContext;

namespace trevalux {

class TOptionHost {
public:
    // A message at engine level ALevel (-1 fatal .. 3 everything).
    virtual void Log(int ALevel, const std::string& AText) = 0;

    // Frees what the task made from the options (per-run resources, files it
    // tracks). The option state's Reset calls it first.
    virtual void FreeTranscoderResources() { }

    // Adds a stream of the given kind to AFile, the most recent output file
    // ("newvideo", "newaudio", "newsubtitle"). Throws FFMpegException on
    // failure; without a transcoder streams cannot be added.
    virtual void NewVideoStream(AVFormatContext* AFile);
    virtual void NewAudioStream(AVFormatContext* AFile);
    virtual void NewSubtitleStream(AVFormatContext* AFile);

    // Loads and configures one frame-hook plug-in: AWords[0] is its file, the
    // rest its arguments. 0 on success or a negative library error.
    virtual int AddFrameHook(const std::vector<std::string>& AWords);

    // Hook wiring of the output record: point the task's custom-hook or
    // before-hook callback at the component's dispatcher.
    virtual void ConnectCustomHook() { }
    virtual void ConnectBeforeHook() { }

protected:
    ~TOptionHost() = default;
};

} // namespace trevalux
