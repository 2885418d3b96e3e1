// TPreviewDecoder: the decoding half of the preview player. It opens one
// media file with the bound libraries, decodes its first video stream to
// RGB24 pictures at the decoded size, turned upright as the stream's display
// matrix asks (common/display_turn.h, the turn the converter and the file
// list read: a phone clip stored on its side is shown as it was filmed, as
// players show it), and its first audio stream to
// interleaved signed 16-bit sound (at most two channels), on a thread of its
// own, into two small bounded queues that the player drains by its clock.
//
// Threads: Open, Start, Seek, Close and the Take calls come from one caller
// thread (the UI thread); the decode thread is private. The queues are the
// only shared state, behind one mutex. The thread blocks while both queues
// are full (or the stream it needs is not being read), and ends at Close or
// destruction, which join it. No exception leaves the thread: a decode error
// ends the stream as if the file had ended there.
//
// Times are microseconds from the file's start (its first time stamp), so
// that a picture's time and the seek bar agree with the file list's duration.
//
// Example:
//   TPreviewDecoder decoder;
//   if (!decoder.Open(path)) { show(kMsgNoVideoCodec); return; }
//   decoder.Start(decoder.Info().SampleRate);   // 0: decode no sound
//   ... on a timer: decoder.TakePicture(clock_us, picture); draw(picture);
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace trevalux {

// What an opened file offers the player.
struct TPreviewInfo {
    bool HasVideo = false; // a video stream with a decoder
    bool HasAudio = false; // an audio stream with a decoder
    // Decoded picture size, upright: a 640x360 picture stored with a quarter
    // turn is 360x640.
    int32_t Width = 0;
    int32_t Height = 0;
    // Width / height of the upright picture as it is meant to be seen (the
    // sample aspect applied, turned with it); Width / Height when the file
    // states none.
    double DisplayAspect = 0.0;
    double FrameRate = 0.0; // frames per second, 0 when unknown
    // The container's duration in milliseconds, as the file list shows it;
    // -1 when the container states none.
    int64_t DurationMs = -1;
    int32_t SampleRate = 0; // the source's sound rate
    int32_t Channels = 0; // sound channels delivered: 1 or 2
};

// One decoded picture, upright: RGB24, Height rows of Width * 3 bytes, top
// row first.
struct TPreviewPicture {
    int32_t Width = 0;
    int32_t Height = 0;
    int64_t Time = 0; // microseconds from the file's start
    std::vector<uint8_t> Rgb;
};

class TPreviewDecoder {
public:
    TPreviewDecoder();
    ~TPreviewDecoder();
    TPreviewDecoder(const TPreviewDecoder&) = delete;
    TPreviewDecoder& operator=(const TPreviewDecoder&) = delete;

    // Opens AFileName (a path in the file system's encoding) and its
    // decoders. False, with LastError set and nothing open, when the file
    // cannot be read or has neither a video nor an audio stream that can be
    // decoded. Closes what was open before. Throws FFMpegException when the
    // libraries are not bound.
    [[nodiscard]] bool Open(const std::string& AFileName);
    // Starts the decode thread at the file's start. ASampleRate is the rate
    // the sound is wanted at; 0 leaves the sound undecoded (no sound device).
    void Start(int32_t ASampleRate);
    // Ends the thread and closes the file.
    void Close();
    bool IsOpen() const;

    const TPreviewInfo& Info() const;
    const std::string& LastError() const { return FLastError; }

    // Drops what is queued; the next picture and sound delivered are the
    // ones at ATimeUs (the picture shown at that time, not the key frame
    // before it). Safe before Start.
    void Seek(int64_t ATimeUs);

    // The newest queued picture whose time is at most AUntilUs, into
    // APicture (its buffer is recycled); older ones are dropped. The picture
    // a seek or the start lands on is due at once, whatever its time. False
    // when none is due yet.
    bool TakePicture(int64_t AUntilUs, TPreviewPicture& APicture);
    // Up to AMaxFrames sound frames (samples per channel) into ASamples,
    // interleaved; returns the number of frames. ATime receives the time of
    // the first one.
    size_t TakeSound(int16_t* ASamples, size_t AMaxFrames, int64_t& ATime);
    // Drops queued sound older than AUntilUs.
    void DropSound(int64_t AUntilUs);
    // Sound frames queued.
    size_t QueuedSoundFrames() const;
    // The decoder reached the end of the file (or an error it cannot pass)
    // and everything it decoded has been taken.
    bool Drained() const;

private:
    struct TState;
    std::unique_ptr<TState> State;
    std::string FLastError;
};

} // namespace trevalux
