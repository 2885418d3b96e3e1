// Small real media files for tests and the demo: a writer (Generate) that
// encodes a moving picture and one tone per audio channel with the installed
// media libraries, and an inspector (Probe) that opens any file, decodes every
// stream to the end and reports what is really in it.
//
// Neither function throws for media problems: both report failures as text
// (only std::bad_alloc may escape). Both are safe to call from several
// threads at once on different files.
//
// Example:
//   trevalux::testmedia::MediaSpec spec;          // 2 s, 320x240 25 fps + stereo tone
//   spec.video.codec = "libx264";
//   spec.audio.codec = "aac";
//   if (auto r = trevalux::testmedia::Generate(spec, dir + "/clip.mp4"); !r)
//       FAIL() << r.error;
//   auto report = trevalux::testmedia::Probe(dir + "/clip.mp4");
//   ASSERT_TRUE(report.ok) << report.error;
//   EXPECT_EQ(report.Video()->width, 320);
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace trevalux::testmedia {

struct Rational {
    int num = 0;
    int den = 1;
    double Value() const { return den ? static_cast<double>(num) / den : 0.0; }
    bool operator==(const Rational&) const = default;
};

// Parses "30000/1001", "30000:1001", "25" or "29.97" (a decimal becomes the
// nearest fraction, 2997/100). Returns nothing unless the value is positive.
std::optional<Rational> ParseRational(const std::string& text);
std::string ToString(const Rational& r);

// Encoder options handed to avcodec_open2 (e.g. {"preset", "ultrafast"}).
// Generate fails when an option is not recognised by the encoder.
using Options = std::map<std::string, std::string>;

// What the picture shows.
//   kMoving: luma is a diagonal ramp that moves each frame, with a white box
//     (a quarter of the width and height) sliding left to right, and a strip
//     along the bottom (height/16, at least 2 lines) holding the frame number
//     as 16 black/white cells, most significant bit on the left. Chroma is
//     static: U rises from 64 (left edge) to 192 (right edge), V from 64 (top)
//     to 192 (bottom), so crops and flips are visible in the chroma means.
//     Interlaced pictures draw the box of the second field half a frame
//     later, which combs every moving edge.
//   kSolid: every pixel has solid_yuv (limited-range 8-bit Y, U, V).
//   kCorners: a still picture that shows which way it is turned: a dark
//     field (Y 16) with a white block (Y 235) in the top-left corner and a
//     grey block (Y 128) in the top-right corner, each a quarter of the width
//     and height; chroma as kMoving (U rises left to right, V top to bottom).
enum class Pattern { kMoving, kSolid, kCorners };

struct VideoSpec {
    // Encoder name ("libx264", "mpeg4", "h263", "mpeg1video", "mpeg2video",
    // "wmv2", "libxvid", "mjpeg", "rawvideo" ...) or codec name ("h264" picks
    // its encoder). Empty: the container's default video codec; a container
    // without one (wav, mp3, mp2 ...) then simply gets no video stream.
    std::string codec {};
    int width = 320; // libx264 wants even sizes; h263 only 128x96,
    int height = 240; // 176x144, 352x288, 704x576 and 1408x1152
    Rational sample_aspect {1, 1};
    Rational frame_rate {25, 1};
    // Pixel format name ("yuv420p", "yuv422p", "yuvj420p" ...). Empty: the
    // encoder's first supported format (yuv420p for encoders without a list).
    // A format the encoder does not list is an error.
    std::string pixel_format {};
    // Marks frames interlaced (field order below), sets interlaced coding
    // where the encoder supports it and draws combing motion.
    bool interlaced = false;
    bool top_field_first = true;
    int gop_size = 12;
    int max_b_frames = -1; // -1: the encoder's default
    int64_t bit_rate = 0; // 0: the encoder's default
    Pattern pattern = Pattern::kMoving;
    uint8_t solid_yuv[3] = {128, 128, 128};
    // How a player must turn the stored picture to show it upright, as a
    // phone camera says it (a display matrix on the stream): clockwise
    // degrees (0, 90, 180, 270), then, when mirrored, a mirror left to right.
    // Only containers that can hold a display matrix (MP4, MOV, 3GP ...) keep
    // it; Generate fails for the others.
    int rotation = 0;
    bool mirrored = false;
    Options options {};
};

struct AudioSpec {
    // Encoder or codec name ("aac", "libmp3lame" or "mp3", "mp2", "ac3",
    // "pcm_s16le", "wmav2", "flac" ...). Empty: the container's default audio
    // codec; a container without one (m4v, h264 ...) gets no audio stream.
    std::string codec {};
    int sample_rate = 44100; // must be one the encoder lists, if it lists any
    int channels = 2; // default layout for the count (6 = 5.1)
    // Channel c carries a sine of base_frequency * (c + 1) Hz, except a
    // low-frequency channel (the 4th of 5.1), which carries base_frequency / 8.
    double base_frequency = 440.0;
    double amplitude = 0.5; // peak, 1.0 = full scale
    int64_t bit_rate = 0; // 0: the encoder's default
    Options options {};
};

struct MediaSpec {
    // Muxer name ("mp4", "avi", "asf", "mpeg", "m4v", "h264" ...). Empty: guessed
    // from the output file's extension.
    std::string format {};
    double duration = 2.0; // seconds, for every stream

    bool has_video = true;
    VideoSpec video {};
    bool has_audio = true;
    AudioSpec audio {};
    bool audio_first = false; // the audio stream gets index 0
    // Further streams, written after the ones above (all videos, then all
    // audios). They follow the same clock; the awkward cases below apply to
    // the main streams only.
    std::vector<VideoSpec> extra_video {};
    std::vector<AudioSpec> extra_audio {};

    std::map<std::string, std::string> metadata {}; // container tags (title ...)
    // Muxer options for avformat_write_header (e.g. {"movflags", "+faststart"});
    // one the muxer does not know is an error.
    Options format_options {};
    int threads = 1; // encoder threads

    // --- Awkward cases ---
    // The first N video packets (decode order) are encoded but not written, so
    // with N not a multiple of gop_size the file starts on non-key frames.
    int drop_leading_video_packets = 0;
    // From video frame gap_at_frame on, gap_frames frames are not encoded: the
    // time stamps jump by gap_frames+1 frame durations once. The duration stays;
    // the file holds gap_frames fewer pictures. -1: no gap.
    int gap_at_frame = -1;
    int gap_frames = 0;
    // The main audio stream is cut over the same span (whole encoder frames
    // that start inside it are left out).
    bool gap_in_audio = false;
    // MP4/MOV/3GP family only: the file is cut at the start of its index
    // ("moov", written at the end), so no demuxer can open it any more.
    bool truncate_before_index = false;
    // Cover art as music files carry it: a 300x300 JPEG of one colour in a
    // stream of its own, marked as an attached picture (one packet, no
    // timing), after the streams above. MP3 and the MP4 family only.
    bool cover_art = false;
    // A text subtitle stream (SubRip, one line a second) as stream 0, before
    // all others. Formats that take SubRip only (Matroska).
    bool subtitle_first = false;
};

// Raw elementary streams (whose container states no duration) need no flag:
// write to ".h264" (libx264), ".m2v" (mpeg2video), ".mp2", ".ac3" ..., or
// force the format: format "m4v" for raw MPEG-4 Part 2 (the ".m4v" extension
// alone picks the iPod MP4 muxer), "h263", "rawvideo" ...

struct [[nodiscard]] Result {
    bool ok = false;
    std::string error; // empty when ok
    explicit operator bool() const { return ok; }
};

// Writes the file. The file appears under `path` only when complete (it is
// written beside it under a temporary name and renamed); an existing file is
// replaced. On failure nothing is left behind and `error` says what failed.
Result Generate(const MediaSpec& spec, const std::string& path);

// The frame number a kMoving picture carries in its bottom strip, read from
// the picture converted to RGB24 (rows of width * 3 bytes, top row first).
int ReadFrameNumber(const uint8_t* rgb24, int width, int height);

// ----------------------------------------------------------------- Inspector

struct Region {
    int x = 0; // in luma pixels of the decoded picture
    int y = 0;
    int width = 0; // 0: to the right/bottom edge
    int height = 0;
};

struct ProbeOptions {
    bool decode = true; // false: container facts only, no frame counts
    bool audio_levels = false; // fill StreamInfo::channel_rms / channel_frequency
    std::optional<Region> region; // fill StreamInfo::region_yuv for video
    // Which decoded picture (0-based, presentation order of decoding output)
    // region_yuv is measured on; -1: the mean over all pictures.
    int region_frame = -1;
};

struct StreamInfo {
    int index = 0;
    std::string type; // "video", "audio", "subtitle", "data", "attachment"
    std::string codec; // codec name, e.g. "h264", "mpeg4", "aac", "mp3"
    int64_t bit_rate = 0;
    Rational time_base;
    // Declared by the container (seconds); negative when it states none.
    double declared_duration = -1;

    // Video
    int width = 0;
    int height = 0;
    Rational sample_aspect; // 0/1 when unknown
    Rational avg_frame_rate;
    Rational r_frame_rate;
    std::string pixel_format {};
    std::string field_order; // "progressive", "tt", "bb", "tb", "bt" or "unknown"
    // The stream's display matrix, read as VideoSpec::rotation and mirrored
    // (0 and false when it has none).
    int rotation = 0;
    bool mirrored = false;
    // Cover art: a still picture attached to the file, not a moving stream.
    bool attached_picture = false;

    // Audio
    int sample_rate = 0;
    int channels = 0;
    std::string sample_format;

    // Packets as read (all of the stream's packets)
    int64_t packets = 0;
    int64_t key_packets = 0;
    bool first_packet_key = false;
    double first_packet_pts = 0; // seconds; NaN when the first packet has none

    // Decoded (ProbeOptions::decode)
    int64_t frames = 0; // pictures, or audio frames
    int64_t samples = 0; // audio samples per channel
    int64_t decode_errors = 0; // packets or frames the decoder refused
    int64_t interlaced_frames = 0;
    // Frames that came out without a time stamp (raw streams); each counts as
    // starting where the previous one ended (the first at 0).
    int64_t frames_without_pts = 0;
    double first_pts = 0; // seconds, earliest decoded time stamp (NaN: none)
    double end_pts = 0; // seconds, latest time stamp plus that frame's length
    double measured_duration = 0; // end_pts - first_pts
    double max_frame_gap = 0; // largest step between consecutive time stamps

    // ProbeOptions::audio_levels: RMS per channel (1.0 = full-scale square
    // wave; a sine of amplitude a gives a/sqrt(2)) and the frequency estimated
    // from zero crossings (Hz).
    std::vector<double> channel_rms;
    std::vector<double> channel_frequency;
    // ProbeOptions::region: mean Y, U, V (8-bit scale, the picture's own
    // range) over the region; empty when no picture was measured.
    std::vector<double> region_yuv;
};

struct MediaInfo {
    bool ok = false;
    std::string error;
    int error_code = 0; // the library's negative error number when opening failed

    std::string format; // demuxer name, e.g. "mov,mp4,m4a,3gp,3g2,mj2"
    double declared_duration = -1; // seconds; negative when unknown
    // Where declared_duration comes from: "pts" (time stamps), "stream" (a
    // stream's stated duration) or "bitrate" (estimated from the file size,
    // i.e. the container states none).
    std::string duration_source;
    int64_t bit_rate = 0;
    std::map<std::string, std::string> metadata;
    std::vector<StreamInfo> streams;

    // First stream of the type, or nullptr.
    const StreamInfo* Video() const { return First("video"); }
    const StreamInfo* Audio() const { return First("audio"); }
    const StreamInfo* First(const std::string& type) const;
    int Count(const std::string& type) const;
};

MediaInfo Probe(const std::string& path, const ProbeOptions& options = {});

// Human-readable multi-line summary (what `trevalux-testsrc --probe` prints).
std::string Describe(const MediaInfo& info);

} // namespace trevalux::testmedia
