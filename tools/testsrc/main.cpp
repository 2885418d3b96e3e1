// trevalux-testsrc: writes a small real media file (or inspects one) with the
// test-media library. Every flag maps onto a field of MediaSpec/ProbeOptions.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "testmedia.h"

namespace {

using namespace trevalux::testmedia;

// Turns the command line into a MediaSpec for generation or a ProbeOptions for inspection, then
// either probes a file and prints its description or writes a new media file through Generate. Run
// parses every argument in a single pass before doing any work, so a bad option anywhere stops the
// program before a file is touched. Parse failures are thrown as UsageError and caught only in
// main, which prints the message and this usage text. The exit status is 0 on success, 1 when
// probing, generating or the overwrite check fails, and 2 for a usage error.
const char kUsage[]
    = "usage: trevalux-testsrc [options] OUTPUT\n"
      "       trevalux-testsrc --probe FILE [--levels] [--region X,Y,W,H] [--region-frame N]\n"
      "\n"
      "Container\n"
      "  --format NAME         muxer name (default: from OUTPUT's extension)\n"
      "  --duration SECONDS    length of every stream (default 2)\n"
      "  --metadata KEY=VALUE  container tag (repeatable)\n"
      "  --fopt KEY=VALUE      muxer option (repeatable)\n"
      "  --threads N           encoder threads (default 1)\n"
      "  -y, --overwrite       replace OUTPUT if it exists\n"
      "Video\n"
      "  --no-video            no video stream\n"
      "  --vcodec NAME         encoder or codec name (default: the container's)\n"
      "  --size WxH            picture size (default 320x240)\n"
      "  --sar N/D             sample aspect ratio (default 1/1)\n"
      "  --rate R              frame rate, e.g. 25, 30000/1001 (default 25)\n"
      "  --pix-fmt NAME        pixel format (default: the encoder's first)\n"
      "  --interlaced          interlaced, top field first\n"
      "  --bff                 interlaced, bottom field first\n"
      "  --gop N               key frame interval (default 12)\n"
      "  --bf N                B-frames (default: the encoder's)\n"
      "  --vb BITS             video bit rate, k and M suffixes allowed\n"
      "  --solid Y,U,V         a still picture of one colour instead of the moving pattern\n"
      "  --corners             a still picture marked white top left and grey top right\n"
      "  --rotate DEG          players turn the picture DEG clockwise (90, 180, 270; MP4/MOV/3GP)\n"
      "  --mirror              ... and then mirror it left to right\n"
      "  --vopt KEY=VALUE      encoder option (repeatable)\n"
      "Audio\n"
      "  --no-audio            no audio stream\n"
      "  --acodec NAME         encoder or codec name (default: the container's)\n"
      "  --ar HZ               sample rate (default 44100)\n"
      "  --ac N                channels (default 2), channel c plays FREQ*(c+1) Hz\n"
      "  --freq HZ             base tone (default 440)\n"
      "  --amplitude A         peak level, 1 = full scale (default 0.5)\n"
      "  --ab BITS             audio bit rate, k and M suffixes allowed\n"
      "  --aopt KEY=VALUE      encoder option (repeatable)\n"
      "  --audio-first         the audio stream comes first\n"
      "  --extra-audio CODEC,HZ,CH   a further audio stream (repeatable)\n"
      "  --extra-video CODEC,WxH,RATE a further video stream (repeatable)\n"
      "Awkward cases\n"
      "  --drop-leading N      leave out the first N video packets (start on non-key frames)\n"
      "  --gap AT:COUNT        leave out COUNT video frames from frame AT (a time stamp gap)\n"
      "  --gap-audio           cut the audio over the same span\n"
      "  --truncate-index      MP4/MOV/3GP: cut the file before its index\n"
      "  --cover-art           a 300x300 JPEG attached as cover art (MP3, MP4 family)\n"
      "  --subtitle-first      a SubRip subtitle stream before all others (Matroska)\n"
      "Other\n"
      "  -v, --verbose         show the media libraries' messages\n"
      "  -h, --help            this text\n";

// Not derived from std::exception, so the std::logic_error handlers in Number and Real let it pass
// through unchanged to main.
struct UsageError {
    std::string text;
};

// Returns the argument after the option at argv[i] and advances i past it, so the caller's loop
// never treats the value as an option; when the option is last, the error names it.
std::string Need(int& i, int argc, char** argv)
{
    if (i + 1 >= argc)
        throw UsageError {std::string("missing value for ") + argv[i]};
    return argv[++i];
}

// stod reads the leading number and the rest must be exactly k, K or M; "128k" gives 128 with
// used=3, suffix "k", result 128000, and "1.5M" gives 1500000. The cast truncates toward zero, so
// "2.7" becomes 2.
long long Number(const std::string& text, const std::string& what)
{
    try {
        size_t used = 0;
        double v = std::stod(text, &used);
        std::string suffix = text.substr(used);
        if (suffix == "k" || suffix == "K")
            v *= 1000;
        else if (suffix == "M")
            v *= 1000000;
        else if (!suffix.empty())
            throw UsageError {"invalid " + what + " '" + text + "'"};
        return static_cast<long long>(v);
    } catch (const std::logic_error&) {
        throw UsageError {"invalid " + what + " '" + text + "'"};
    }
}

// Unlike Number, it allows no suffix: all of the text must be consumed, so "0.5x" and "1k" are
// both rejected.
double Real(const std::string& text, const std::string& what)
{
    try {
        size_t used = 0;
        double v = std::stod(text, &used);
        if (used != text.size())
            throw UsageError {"invalid " + what + " '" + text + "'"};
        return v;
    } catch (const std::logic_error&) {
        throw UsageError {"invalid " + what + " '" + text + "'"};
    }
}

Rational Ratio(const std::string& text, const std::string& what)
{
    // ParseRational's result is tested and then dereferenced; an empty result becomes a UsageError
    // that names what was being parsed.
    auto r = ParseRational(text);
    if (!r)
        throw UsageError {"invalid " + what + " '" + text + "'"};
    return *r;
}

// getline drops a trailing empty field but keeps inner ones: "a,b," gives two parts, "a,,b" gives
// three with an empty middle part, and empty text gives none. An empty part later fails in Number.
std::vector<std::string> Split(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, sep))
        parts.push_back(part);
    return parts;
}

void Size(const std::string& text, int& w, int& h)
{
    // The separator is a lowercase 'x' only, so "320X240" is one part and is rejected. Each side
    // goes through Number, so "1kx1k" means 1000x1000.
    auto parts = Split(text, 'x');
    if (parts.size() != 2)
        throw UsageError {"invalid size '" + text + "'"};
    w = static_cast<int>(Number(parts[0], "size"));
    h = static_cast<int>(Number(parts[1], "size"));
}

void KeyValue(const std::string& text, std::map<std::string, std::string>& into)
{
    // The split is at the first '=', so "a=b=c" gives key "a" and value "b=c". An empty value
    // ("k=") is allowed, an empty key is not, and a repeated key keeps the last value.
    auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        throw UsageError {"expected KEY=VALUE, got '" + text + "'"};
    into[text.substr(0, eq)] = text.substr(eq + 1);
}

int Run(int argc, char** argv)
{
    MediaSpec spec;
    ProbeOptions probe_options;
    std::string probe_file;
    std::string output;
    bool overwrite = false;
    bool verbose = false;

    // Options may come in any order; a scalar option given twice keeps its last value, and
    // repeatable options add to maps or lists.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Help returns at once with status 0, so arguments after it are never checked.
        if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (a == "-v" || a == "--verbose") {
            verbose = true;
        } else if (a == "-y" || a == "--overwrite") {
            overwrite = true;
        } else if (a == "--format") {
            spec.format = Need(i, argc, argv);
        } else if (a == "--duration") {
            spec.duration = Real(Need(i, argc, argv), "duration");
        } else if (a == "--metadata") {
            KeyValue(Need(i, argc, argv), spec.metadata);
        } else if (a == "--fopt") {
            KeyValue(Need(i, argc, argv), spec.format_options);
        } else if (a == "--threads") {
            spec.threads = static_cast<int>(Number(Need(i, argc, argv), "thread count"));
        } else if (a == "--no-video") {
            spec.has_video = false;
        } else if (a == "--vcodec") {
            spec.video.codec = Need(i, argc, argv);
        } else if (a == "--size") {
            Size(Need(i, argc, argv), spec.video.width, spec.video.height);
        } else if (a == "--sar") {
            spec.video.sample_aspect = Ratio(Need(i, argc, argv), "sample aspect ratio");
        } else if (a == "--rate") {
            spec.video.frame_rate = Ratio(Need(i, argc, argv), "frame rate");
        } else if (a == "--pix-fmt") {
            spec.video.pixel_format = Need(i, argc, argv);
        } else if (a == "--interlaced") {
            spec.video.interlaced = true;
        } else if (a == "--bff") {
            spec.video.interlaced = true;
            spec.video.top_field_first = false;
        } else if (a == "--gop") {
            spec.video.gop_size = static_cast<int>(Number(Need(i, argc, argv), "gop size"));
        } else if (a == "--bf") {
            spec.video.max_b_frames = static_cast<int>(Number(Need(i, argc, argv), "B-frame count"));
        } else if (a == "--vb") {
            spec.video.bit_rate = Number(Need(i, argc, argv), "video bit rate");
        } else if (a == "--solid") {
            auto parts = Split(Need(i, argc, argv), ',');
            if (parts.size() != 3)
                throw UsageError {"expected --solid Y,U,V"};
            // --solid and --corners both set the pattern, so whichever comes later wins; the solid
            // colour values are stored either way.
            spec.video.pattern = Pattern::kSolid;
            for (int c = 0; c < 3; ++c)
                spec.video.solid_yuv[c] = static_cast<uint8_t>(Number(parts[c], "colour"));
        } else if (a == "--corners") {
            spec.video.pattern = Pattern::kCorners;
        } else if (a == "--rotate") {
            spec.video.rotation = static_cast<int>(Number(Need(i, argc, argv), "rotation"));
        } else if (a == "--mirror") {
            spec.video.mirrored = true;
        } else if (a == "--vopt") {
            KeyValue(Need(i, argc, argv), spec.video.options);
        } else if (a == "--no-audio") {
            spec.has_audio = false;
        } else if (a == "--acodec") {
            spec.audio.codec = Need(i, argc, argv);
        } else if (a == "--ar") {
            spec.audio.sample_rate = static_cast<int>(Number(Need(i, argc, argv), "sample rate"));
        } else if (a == "--ac") {
            spec.audio.channels = static_cast<int>(Number(Need(i, argc, argv), "channel count"));
        } else if (a == "--freq") {
            spec.audio.base_frequency = Real(Need(i, argc, argv), "frequency");
        } else if (a == "--amplitude") {
            spec.audio.amplitude = Real(Need(i, argc, argv), "amplitude");
        } else if (a == "--ab") {
            spec.audio.bit_rate = Number(Need(i, argc, argv), "audio bit rate");
        } else if (a == "--aopt") {
            KeyValue(Need(i, argc, argv), spec.audio.options);
        } else if (a == "--audio-first") {
            spec.audio_first = true;
        } else if (a == "--extra-audio") {
            auto parts = Split(Need(i, argc, argv), ',');
            if (parts.size() != 3)
                throw UsageError {"expected --extra-audio CODEC,HZ,CH"};
            // Only codec, sample rate and channel count come from the option; every other field
            // keeps AudioSpec's defaults, not the values set for the main audio stream.
            AudioSpec extra;
            extra.codec = parts[0];
            extra.sample_rate = static_cast<int>(Number(parts[1], "sample rate"));
            extra.channels = static_cast<int>(Number(parts[2], "channel count"));
            spec.extra_audio.push_back(extra);
        } else if (a == "--extra-video") {
            auto parts = Split(Need(i, argc, argv), ',');
            if (parts.size() != 3)
                throw UsageError {"expected --extra-video CODEC,WxH,RATE"};
            // As with --extra-audio, only codec, size and rate are set; the main stream's
            // --pix-fmt, --vb and the other video flags do not carry over.
            VideoSpec extra;
            extra.codec = parts[0];
            Size(parts[1], extra.width, extra.height);
            extra.frame_rate = Ratio(parts[2], "frame rate");
            spec.extra_video.push_back(extra);
        } else if (a == "--drop-leading") {
            spec.drop_leading_video_packets = static_cast<int>(Number(Need(i, argc, argv), "packet count"));
        } else if (a == "--gap") {
            // "10:5" gives gap_at_frame 10 and gap_frames 5.
            auto parts = Split(Need(i, argc, argv), ':');
            if (parts.size() != 2)
                throw UsageError {"expected --gap AT:COUNT"};
            spec.gap_at_frame = static_cast<int>(Number(parts[0], "frame number"));
            spec.gap_frames = static_cast<int>(Number(parts[1], "frame count"));
        } else if (a == "--gap-audio") {
            spec.gap_in_audio = true;
        } else if (a == "--truncate-index") {
            spec.truncate_before_index = true;
        } else if (a == "--cover-art") {
            spec.cover_art = true;
        } else if (a == "--subtitle-first") {
            spec.subtitle_first = true;
        } else if (a == "--probe") {
            probe_file = Need(i, argc, argv);
        } else if (a == "--levels") {
            probe_options.audio_levels = true;
        } else if (a == "--region") {
            // Each of the four values goes through Number, so suffixes such as "1k" are accepted;
            // a later --region replaces an earlier one.
            auto parts = Split(Need(i, argc, argv), ',');
            if (parts.size() != 4)
                throw UsageError {"expected --region X,Y,W,H"};
            Region r;
            r.x = static_cast<int>(Number(parts[0], "region"));
            r.y = static_cast<int>(Number(parts[1], "region"));
            r.width = static_cast<int>(Number(parts[2], "region"));
            r.height = static_cast<int>(Number(parts[3], "region"));
            probe_options.region = r;
        } else if (a == "--region-frame") {
            probe_options.region_frame = static_cast<int>(Number(Need(i, argc, argv), "frame number"));
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            throw UsageError {"unknown option '" + a + "'"};
        } else if (output.empty()) {
            output = a;
        } else {
            throw UsageError {"more than one output file: '" + output + "' and '" + a + "'"};
        }
    }

    // The level is set only after parsing, so -v works wherever it appears; when -v is absent, the
    // libraries print only errors.
    av_log_set_level(verbose ? AV_LOG_INFO : AV_LOG_ERROR);

    // Probing takes priority over generation. The description is printed even when info.ok is
    // false, and only the exit status reports the failure.
    if (!probe_file.empty()) {
        MediaInfo info = Probe(probe_file, probe_options);
        std::cout << Describe(info);
        return info.ok ? 0 : 1;
    }
    if (output.empty())
        throw UsageError {"no output file given"};
    // The error_code overload does not throw; if the path's status cannot be read, exists returns
    // false and generation goes ahead.
    std::error_code ec;
    if (!overwrite && std::filesystem::exists(output, ec)) {
        std::cerr << "trevalux-testsrc: '" << output << "' exists (use -y to replace it)\n";
        return 1;
    }
    // Result is tested as a boolean, and its error text is printed only on failure.
    Result result = Generate(spec, output);
    if (!result) {
        std::cerr << "trevalux-testsrc: " << result.error << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Only UsageError is handled here; the distinct status 2 lets callers tell a bad command line
    // from a failed probe or generation, which return 1.
    try {
        return Run(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "trevalux-testsrc: " << e.text << "\n\n" << kUsage;
        return 2;
    }
}
