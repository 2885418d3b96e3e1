// bench_compare: what users compare, in one run. It converts the same
// generated inputs with trevalux-cli and with bench_reference_loop (the bare
// loop on the media libraries' API doing the same codec work, once with one
// thread per codec and once with the libraries' codec threads), runs a batch
// of 8 files with 1 and 2 jobs, and times adding 1000 files to the file list
// (bench_add_files). Every measured program is a child process: wall time from
// fork to wait4, CPU time (user + system of all its threads) and peak
// resident memory (ru_maxrss) from wait4's resource usage.
//
// The cases run in rounds, each round every case once in a fixed order, so
// that a change of machine load spreads over all cases; the report gives the
// median of each figure and the ratios the goals are stated in, each against
// the reference loop of the same run.
//
//   bench_compare [--rounds N] [--seconds S] [--media DIR] [--keep DIR] [--all-references]
//
//   --rounds N       repetitions of every case (default: $BENCH_ROUNDS, else 3)
//   --seconds S      length of the two single-file inputs (default 60)
//   --media DIR      where the generated inputs are kept between runs
//                    (default: bench-media beside the program's folder)
//   --keep DIR       keep the outputs of the last round in DIR
//   --all-references also run the single-threaded reference for the H264 rows
//                    (only the codec-threaded one counts for their goal)
//
// Options of trevalux-cli that are not there yet (--jobs, --threads: see
// `trevalux-cli --help`) make their rows "n/a". Exit status 0 when every
// conversion succeeded and every output checked out (goals met or not), 1
// otherwise.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "../bench_common.h"
#include "cli/cli_options.h"

namespace {

using namespace trevalux;
using namespace trevalux::bench;
namespace fs = std::filesystem;

// ------------------------------------------------------------- Children

struct TUsage {
    double Wall = 0; // seconds
    double Cpu = 0; // seconds, user + system, every thread of the child
    double RssMiB = 0; // peak resident set of the child
};

struct TChildResult {
    bool Ok = false;
    std::string Error; // why not, with the tail of the child's output
    TUsage Usage;
};

std::string Tail(const std::string& AFile, size_t ABytes = 600)
{
    std::ifstream in(AFile, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.size() > ABytes ? "..." + text.substr(text.size() - ABytes) : text;
}

// Runs AArgs (the program first) with standard output and error into ALog
// and standard input from /dev/null, and waits for it.
TChildResult RunChild(const std::vector<std::string>& AArgs, const std::string& ALog)
{
    TChildResult r;
    std::vector<char*> argv;
    for (const std::string& a : AArgs)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        r.Error = std::string("fork: ") + std::strerror(errno);
        return r;
    }
    if (pid == 0) {
        const int log = open(ALog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_RDONLY);
        if (log < 0 || null < 0 || dup2(null, 0) < 0 || dup2(log, 1) < 0 || dup2(log, 2) < 0)
            _exit(126);
        execv(argv[0], argv.data());
        std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    pid_t waited;
    do
        waited = wait4(pid, &status, 0, &usage);
    while (waited < 0 && errno == EINTR);
    const auto end = std::chrono::steady_clock::now();
    if (waited < 0) {
        r.Error = std::string("wait4: ") + std::strerror(errno);
        return r;
    }
    r.Usage.Wall = std::chrono::duration<double>(end - start).count();
    r.Usage.Cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
        + usage.ru_stime.tv_usec / 1e6;
    r.Usage.RssMiB = usage.ru_maxrss / 1024.0;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        r.Ok = true;
    } else {
        r.Error = (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                     : "killed by signal " + std::to_string(WTERMSIG(status)))
            + ":\n" + Tail(ALog);
    }
    return r;
}

// What a program prints on standard output, or nothing when it fails.
std::optional<std::string> Capture(const std::vector<std::string>& AArgs, const std::string& ALog)
{
    if (!RunChild(AArgs, ALog).Ok)
        return std::nullopt;
    std::ifstream in(ALog);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// ---------------------------------------------------------------- Inputs

// The inputs and the media settings each is generated from; a file already
// in the media folder is reused when its stamp (those settings as text)
// matches.
struct TInput {
    std::string Key; // row label
    std::string Title; // what it is, for the report
    std::string File;
    testmedia::MediaSpec Spec;
};

std::string SpecStamp(const testmedia::MediaSpec& S)
{
    std::ostringstream out;
    out << S.duration << ' ' << S.video.codec << ' ' << S.video.width << 'x' << S.video.height << ' '
        << testmedia::ToString(S.video.frame_rate) << ' ' << S.video.gop_size << ' ' << S.video.max_b_frames
        << ' ' << S.video.bit_rate << ' ' << S.audio.codec << ' ' << S.audio.sample_rate << ' '
        << S.audio.channels << ' ' << S.audio.bit_rate;
    for (const auto& [k, v] : S.video.options)
        out << ' ' << k << '=' << v;
    return out.str();
}

// Generates AInput.File unless the media folder has it from an earlier run.
std::string MakeInput(const TInput& AInput)
{
    const std::string stamp_file = AInput.File + ".spec";
    const std::string stamp = SpecStamp(AInput.Spec);
    std::ifstream old(stamp_file);
    std::string old_stamp;
    std::getline(old, old_stamp);
    if (old_stamp == stamp && fs::exists(AInput.File))
        return {};
    std::printf("generating %s (%s) ...\n", fs::path(AInput.File).filename().c_str(), AInput.Title.c_str());
    std::fflush(stdout);
    if (auto r = testmedia::Generate(AInput.Spec, AInput.File); !r)
        return "generating " + AInput.File + ": " + r.error;
    std::ofstream(stamp_file) << stamp << '\n';
    return {};
}

// A phone clip: 1280x720 29.97 fps H.264 High with B-frames at a phone's
// bit rate, AAC stereo 48 kHz.
testmedia::MediaSpec PhoneClip(double ASeconds)
{
    testmedia::MediaSpec s;
    s.format = "mp4";
    s.duration = ASeconds;
    s.threads = 2;
    s.video.codec = "libx264";
    s.video.width = 1280;
    s.video.height = 720;
    s.video.frame_rate = {30000, 1001};
    s.video.gop_size = 60;
    s.video.max_b_frames = 3;
    s.video.bit_rate = 6000000;
    s.video.options = {{"preset", "veryfast"}};
    s.audio.codec = "aac";
    s.audio.sample_rate = 48000;
    s.audio.bit_rate = 128000;
    return s;
}

// A camera or download of the DivX years: 640x480 25 fps MPEG-4 Part 2,
// MP3 stereo 44.1 kHz, in AVI.
testmedia::MediaSpec AviClip(double ASeconds)
{
    testmedia::MediaSpec s;
    s.format = "avi";
    s.duration = ASeconds;
    s.video.codec = "mpeg4";
    s.video.width = 640;
    s.video.height = 480;
    s.video.frame_rate = {25, 1};
    s.video.max_b_frames = 0;
    s.video.bit_rate = 1500000;
    s.audio.codec = "libmp3lame";
    s.audio.sample_rate = 44100;
    s.audio.bit_rate = 128000;
    return s;
}

// ---------------------------------------------------------------- Outputs

// One output the CLI is asked for: the format's entry and the list choices,
// and the same settings as arguments of the reference loop.
struct TTarget {
    std::string Key;
    std::string Format; // the format's entry, as --format takes it
    std::string VideoCodecChoice; // --video-codec, empty for the default
    std::vector<std::string> ReferenceArgs;
    std::string Describe;
};

// The encoder the engine ends up with for a codec name of a record.
std::string EncoderFor(const std::string& AName)
{
    static const std::map<std::string, std::string> kSuccessors
        = {{"libfaac", "aac"}, {"h264", "libx264"}, {"mp3", "libmp3lame"}};
    const auto it = kSuccessors.find(AName);
    return it == kSuccessors.end() ? AName : it->second;
}

// The output record trevalux-cli hands the engine for AArguments: its
// options parsed and applied to a profile controller as the CLI does (format,
// quality steps, codecs, explicit entries), then translated as the
// conversion driver does for each row.
std::string CliRecord(const QStringList& AArguments, TOutputOptions& ARecord)
{
    cli::TCliOptions options;
    if (const auto error = cli::ParseArguments(AArguments, options))
        return error->Message.toStdString();
    TAppOptions app_options;
    TProfileController profiles(app_options);
    if (const auto error = cli::ApplyChoices(options, profiles, app_options))
        return error->Message.toStdString();
    ResetOutputOptions(ARecord);
    ARecord.FrameRate = FrameRateText(profiles.Lists());
    const TTranslation translation = SetCodecOOP(profiles.Lists(), ARecord);
    return translation.Ok() ? std::string() : translation.Error;
}

// The reference loop's arguments from the record the CLI builds for the
// target. Fails for a record that asks for something the loop does not do.
std::string MakeTarget(TTarget& ATarget)
{
    QStringList args = {
        QStringLiteral("trevalux-cli"), QStringLiteral("--format"), QString::fromStdString(ATarget.Format)};
    if (!ATarget.VideoCodecChoice.empty())
        args << QStringLiteral("--video-codec") << QString::fromStdString(ATarget.VideoCodecChoice);
    args << QStringLiteral("input.mp4"); // the record does not depend on the file
    TOutputOptions o;
    if (const std::string error = CliRecord(args, o); !error.empty())
        return ATarget.Key + ": " + error;
    const int32_t edges[]
        = {o.CropTop, o.CropBottom, o.CropLeft, o.CropRight, o.PadTop, o.PadBottom, o.PadLeft, o.PadRight};
    if (!o.ExtOptions.empty() || o.GOPSize > 0 || o.VideoMaxRate > 0 || o.VideoMinRate > 0
        || o.VideoBufSize > 0 || o.Target != 0
        || std::any_of(std::begin(edges), std::end(edges), [](int32_t AEdge) { return AEdge > 0; }))
        return ATarget.Key + ": the record sets options the reference loop does not copy";
    std::vector<std::string>& a = ATarget.ReferenceArgs;
    a = {"--vcodec", EncoderFor(o.VideoCodec), "--acodec", EncoderFor(o.AudioCodec)};
    if (!o.FrameSize.empty())
        a.insert(a.end(), {"--size", o.FrameSize});
    if (!o.FrameRate.empty())
        a.insert(a.end(), {"--rate", o.FrameRate});
    if (o.VideoBitrate > 0)
        a.insert(a.end(), {"--vb", std::to_string(o.VideoBitrate)});
    if (o.AudioSampleRate > 0)
        a.insert(a.end(), {"--ar", std::to_string(o.AudioSampleRate)});
    if (o.AudioChannels > 0)
        a.insert(a.end(), {"--ac", std::to_string(o.AudioChannels)});
    if (o.AudioBitrate > 0)
        a.insert(a.end(), {"--ab", std::to_string(o.AudioBitrate)});
    std::ostringstream d;
    d << EncoderFor(o.VideoCodec) << ' ' << (o.FrameSize.empty() ? "source size" : o.FrameSize) << ' '
      << (o.FrameRate.empty() ? "25" : o.FrameRate) << " fps";
    if (o.VideoBitrate > 0)
        d << ' ' << o.VideoBitrate / 1000 << " kb/s";
    d << ", " << EncoderFor(o.AudioCodec) << ' ' << o.AudioSampleRate << " Hz " << o.AudioChannels << " ch";
    if (o.AudioBitrate > 0)
        d << ' ' << o.AudioBitrate / 1000 << " kb/s";
    ATarget.Describe = d.str();
    return {};
}

// ------------------------------------------------------------------ Cases

enum class TKind { kCli, kRefSingle, kRefThreads, kBatch, kAddFiles };

struct TCase {
    std::string Name; // row label, e.g. "iPhone 720p: trevalux-cli"
    TKind Kind;
    std::vector<std::string> Args; // empty: not available ("n/a")
    std::string OutputFolder; // emptied before each run; the last round's output is checked
    std::string Why; // why n/a
    std::vector<TUsage> Runs;
    std::string Error;
    std::string AddFilesLine; // bench_add_files' result line of the last run
    std::vector<double> AddSeconds; // the adding itself, as it reports it

    bool Available() const { return !Args.empty(); }
};

double Median(std::vector<double> AValues)
{
    if (AValues.empty())
        return std::nan("");
    std::sort(AValues.begin(), AValues.end());
    const size_t n = AValues.size();
    return n % 2 ? AValues[n / 2] : (AValues[n / 2 - 1] + AValues[n / 2]) / 2;
}

double MedianOf(const TCase& ACase, double TUsage::*AField)
{
    std::vector<double> v;
    for (const TUsage& u : ACase.Runs)
        v.push_back(u.*AField);
    return Median(v);
}

void EmptyFolder(const std::string& AFolder)
{
    std::error_code ec;
    fs::remove_all(AFolder, ec);
    fs::create_directories(AFolder, ec);
}

// The one file a single conversion left in its output folder.
std::string OnlyFile(const std::string& AFolder)
{
    std::error_code ec;
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(AFolder, ec))
        if (entry.is_regular_file())
            files.push_back(entry.path().string());
    return files.size() == 1 ? files[0] : std::string();
}

std::string Fixed(double AValue, int ADigits)
{
    if (std::isnan(AValue))
        return "n/a";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", ADigits, AValue);
    return buf;
}

// What the output of a single conversion holds, read back and decoded.
std::string CheckOutput(const std::string& AFile, bool AFromPhoneClip, bool& AOk)
{
    const testmedia::MediaInfo info = testmedia::Probe(AFile);
    if (!info.ok) {
        AOk = false;
        return "| unreadable: " + info.error + " |";
    }
    const testmedia::StreamInfo* v = info.Video();
    const testmedia::StreamInfo* a = info.Audio();
    if (!v || !a || v->decode_errors || a->decode_errors)
        AOk = false;
    std::ostringstream out;
    out << "| " << Fixed(fs::file_size(AFile) / 1048576.0, 1) << " MiB | ";
    if (v)
        out << v->codec << ' ' << v->width << 'x' << v->height << ", " << v->frames << " pictures, "
            << Fixed(v->measured_duration, 2) << " s, " << v->decode_errors << " errors";
    out << " | ";
    if (a)
        out << a->codec << ' ' << a->sample_rate << " Hz " << a->channels << " ch, "
            << Fixed(a->measured_duration, 2) << " s, " << a->decode_errors << " errors";
    out << " | " << (AFromPhoneClip ? Fixed(MeanVideoLagMs(AFile), 0) + " ms" : std::string("-")) << " |";
    return out.str();
}

struct TGoal {
    std::string What;
    std::string Goal;
    double Value;
    bool LowerIsBetter;
    double Limit;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // the profile controller's lists are Qt objects
    ::av_log_set_level(AV_LOG_ERROR); // the generator's encoders talk at the info level
    int rounds = 3;
    if (const char* env = std::getenv("BENCH_ROUNDS"); env && std::atoi(env) > 0)
        rounds = std::atoi(env);
    double seconds = 60;
    bool all_references = false;
    const std::string bin = ProgramFolder();
    std::string media = (fs::path(bin).parent_path() / "bench-media").string();
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--rounds" && has_value)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--seconds" && has_value)
            seconds = std::max(1.0, std::atof(argv[++i]));
        else if (a == "--media" && has_value)
            media = argv[++i];
        else if (a == "--keep" && has_value)
            keep = argv[++i];
        else if (a == "--all-references")
            all_references = true;
        else {
            std::fprintf(stderr,
                "usage: bench_compare [--rounds N] [--seconds S] [--media DIR] [--keep DIR] "
                "[--all-references]\n");
            return 2;
        }
    }
    const std::string cli = bin + "/trevalux-cli";
    const std::string reference = bin + "/bench_reference_loop";
    const std::string add_files = bin + "/bench_add_files";
    for (const std::string& program : {cli, reference, add_files})
        if (access(program.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "bench_compare: %s is missing (make bench builds it)\n", program.c_str());
            return 1;
        }

    TScratchDir scratch;
    std::error_code ec;
    fs::create_directories(media, ec);

    // What the CLI offers today.
    const std::optional<std::string> help = Capture({cli, "--help"}, scratch.File("help.txt"));
    const bool has_jobs = help && help->find("--jobs") != std::string::npos;
    const bool has_threads = help && help->find("--threads") != std::string::npos;

    // Inputs.
    std::vector<TInput> inputs = {
        {"720p", "1280x720 29.97 fps H.264 + AAC 48 kHz, MP4", media + "/phone720.mp4", PhoneClip(seconds)},
        {"480p AVI", "640x480 25 fps MPEG-4 + MP3 44.1 kHz, AVI", media + "/camera480.avi", AviClip(seconds)},
    };
    TInput batch_clip {"batch", "10 s 640x360 29.97 fps H.264 + AAC, MP4", media + "/batch.mp4", ClipSpec()};
    testmedia::MediaSpec list_spec = ClipSpec();
    list_spec.duration = 2;
    TInput list_clip {"list", "2 s 640x360 H.264 + AAC, MP4", media + "/list.mp4", list_spec};
    for (const TInput& input : {inputs[0], inputs[1], batch_clip, list_clip})
        if (const std::string error = MakeInput(input); !error.empty()) {
            std::fprintf(stderr, "bench_compare: %s\n", error.c_str());
            return 1;
        }
    std::vector<std::string> batch_files;
    fs::create_directories(scratch.File("batch"));
    for (int i = 1; i <= 8; ++i) {
        batch_files.push_back(scratch.File("batch/clip" + std::to_string(i) + ".mp4"));
        fs::copy_file(batch_clip.File, batch_files.back(), ec);
    }
    // Copies, not links: each file has its own pages in the cache.
    const std::string list_folder = scratch.File("list");
    fs::create_directories(list_folder);
    for (int i = 0; i < 1000 && !ec; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "clip%04d.mp4", i);
        fs::copy_file(list_clip.File, list_folder + "/" + name, ec);
    }
    if (ec) {
        std::fprintf(stderr, "bench_compare: copying the inputs: %s\n", ec.message().c_str());
        return 1;
    }

    // Outputs.
    std::vector<TTarget> targets = {
        {"iPhone", "iPhone (*.mp4)", "", {}, {}},
        {"H264", "MP4 - MPEG4 Video (*.mp4)", "H264", {}, {}},
    };
    for (TTarget& target : targets)
        if (const std::string error = MakeTarget(target); !error.empty()) {
            std::fprintf(stderr, "bench_compare: %s\n", error.c_str());
            return 1;
        }

    // Cases, in the order every round runs them.
    std::vector<TCase> cases;
    int folder_number = 0;
    const auto folder = [&] { return scratch.File("out" + std::to_string(folder_number++)); };
    for (const TInput& input : inputs) {
        for (const TTarget& target : targets) {
            const std::string label = target.Key + ", " + input.Key + ": ";
            TCase c {label + "trevalux-cli", TKind::kCli, {}, folder(), {}, {}, {}, {}, {}};
            c.Args = {
                cli, "--format", target.Format, "--output-folder", c.OutputFolder, "--overwrite", "--quiet"};
            if (!target.VideoCodecChoice.empty())
                c.Args.insert(c.Args.end(), {"--video-codec", target.VideoCodecChoice});
            c.Args.push_back(input.File);
            cases.push_back(c);
            for (const TKind kind : {TKind::kRefSingle, TKind::kRefThreads}) {
                const bool single = kind == TKind::kRefSingle;
                if (single && target.Key != "iPhone" && !all_references)
                    continue;
                TCase r {label + (single ? "reference, single-threaded" : "reference, codec threads"), kind,
                    {}, folder(), {}, {}, {}, {}, {}};
                r.Args = {reference, "--threads", single ? "single" : "codec"};
                r.Args.insert(r.Args.end(), target.ReferenceArgs.begin(), target.ReferenceArgs.end());
                r.Args.insert(r.Args.end(), {input.File, r.OutputFolder + "/out.mp4"});
                cases.push_back(r);
            }
        }
    }
    const std::string iphone = targets[0].Format;
    for (const bool threads_one : {false, true}) {
        for (const int jobs : {1, 2}) {
            TCase c {std::string("batch of 8 to iPhone, ") + (threads_one ? "--threads 1" : "defaults") + ", "
                    + std::to_string(jobs) + (jobs == 1 ? " job" : " jobs"),
                TKind::kBatch, {}, folder(), {}, {}, {}, {}, {}};
            if (jobs > 1 && !has_jobs)
                c.Why = "trevalux-cli has no --jobs yet";
            else if (threads_one && !has_threads)
                c.Why = "trevalux-cli has no --threads yet";
            else {
                c.Args
                    = {cli, "--format", iphone, "--output-folder", c.OutputFolder, "--overwrite", "--quiet"};
                if (has_jobs)
                    c.Args.insert(c.Args.end(), {"--jobs", std::to_string(jobs)});
                if (threads_one)
                    c.Args.insert(c.Args.end(), {"--threads", "1"});
                c.Args.insert(c.Args.end(), batch_files.begin(), batch_files.end());
            }
            cases.push_back(c);
        }
    }
    for (const bool cold : {true, false}) {
        TCase c {std::string("add 1000 files to the list, ") + (cold ? "cold cache" : "warm cache"),
            TKind::kAddFiles, {add_files, list_clip.File, list_folder}, {}, {}, {}, {}, {}, {}};
        if (cold)
            c.Args.push_back("--cold");
        cases.push_back(c);
    }

    // The run.
    const unsigned cores = std::thread::hardware_concurrency();
    const std::string load_before = LoadAverage();
    std::printf("bench_compare: %d rounds of %zu cases on %u cores, load average %s\n", rounds, cases.size(),
        cores, load_before.c_str());
    for (const TTarget& target : targets) {
        std::string reference_args;
        for (const std::string& a : target.ReferenceArgs)
            reference_args += (reference_args.empty() ? "" : " ") + a;
        std::printf("  %s: %s (reference: %s)\n", target.Key.c_str(), target.Describe.c_str(),
            reference_args.c_str());
    }
    std::vector<std::string> round_loads;
    bool all_ok = true;
    for (int round = 1; round <= rounds; ++round) {
        for (TCase& c : cases) {
            if (!c.Available() || !c.Error.empty())
                continue;
            if (!c.OutputFolder.empty())
                EmptyFolder(c.OutputFolder);
            std::printf("round %d/%d: %s ...", round, rounds, c.Name.c_str());
            std::fflush(stdout);
            const std::string log = scratch.File("child.log");
            const TChildResult r = RunChild(c.Args, log);
            if (!r.Ok) {
                c.Error = r.Error;
                all_ok = false;
                std::printf(" FAILED\n%s\n", r.Error.c_str());
                continue;
            }
            c.Runs.push_back(r.Usage);
            if (c.Kind == TKind::kAddFiles) {
                std::ifstream in(log);
                std::string line;
                while (std::getline(in, line))
                    if (line.rfind("added ", 0) == 0)
                        c.AddFilesLine = line;
                const size_t at = c.AddFilesLine.find(" in ");
                c.AddSeconds.push_back(
                    at == std::string::npos ? std::nan("") : std::atof(c.AddFilesLine.c_str() + at + 4));
                if (c.AddFilesLine.find("columns as for a single add") == std::string::npos) {
                    c.Error = "column texts differ: " + Tail(log);
                    all_ok = false;
                }
            }
            std::printf(" %.2f s wall, %.2f s CPU, %.0f MiB\n", r.Usage.Wall, r.Usage.Cpu, r.Usage.RssMiB);
        }
        round_loads.push_back(LoadAverage());
    }

    // The outputs of the last round, read back.
    std::printf("\n## Outputs (last round, read back and decoded)\n\n"
                "| Case | Size | Video | Audio | Lag |\n|---|---|---|---|---|\n");
    for (TCase& c : cases) {
        if (c.OutputFolder.empty() || c.Kind == TKind::kBatch || c.Runs.empty())
            continue;
        const std::string file = OnlyFile(c.OutputFolder);
        bool ok = true;
        const std::string row = file.empty()
            ? "| no single output |"
            : CheckOutput(file, c.Name.find("720p") != std::string::npos, ok);
        if (file.empty() || !ok) {
            all_ok = false;
            if (c.Error.empty())
                c.Error = "output missing or not clean";
        }
        std::printf("| %s %s\n", c.Name.c_str(), row.c_str());
    }
    for (const TCase& c : cases)
        if (c.Kind == TKind::kBatch && !c.Runs.empty()) {
            size_t count = 0;
            for (const auto& entry : fs::directory_iterator(c.OutputFolder, ec))
                count += entry.is_regular_file();
            if (count != batch_files.size()) {
                all_ok = false;
                std::printf("%s: %zu outputs instead of %zu\n", c.Name.c_str(), count, batch_files.size());
            }
        }
    if (!keep.empty()) {
        fs::create_directories(keep, ec);
        for (const TCase& c : cases)
            if (!c.OutputFolder.empty())
                fs::copy(c.OutputFolder, keep + "/" + fs::path(c.OutputFolder).filename().string(),
                    fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    }

    // Medians.
    std::printf("\n## Medians of %d rounds\n\n| Case | Wall s | CPU s | CPU/wall | Peak RSS MiB |\n"
                "|---|---|---|---|---|\n",
        rounds);
    std::map<std::string, const TCase*> by_name;
    for (const TCase& c : cases) {
        by_name[c.Name] = &c;
        if (!c.Available()) {
            std::printf("| %s | n/a | n/a | n/a | n/a |\n", c.Name.c_str());
            continue;
        }
        const double wall = MedianOf(c, &TUsage::Wall);
        const double cpu = MedianOf(c, &TUsage::Cpu);
        std::printf("| %s | %s | %s | %s | %s |\n", c.Name.c_str(), Fixed(wall, 2).c_str(),
            Fixed(cpu, 2).c_str(), Fixed(cpu / wall, 2).c_str(),
            Fixed(MedianOf(c, &TUsage::RssMiB), 0).c_str());
    }
    for (const TCase& c : cases)
        if (c.Kind == TKind::kAddFiles)
            std::printf("\n%s: %s (median of the adding itself: %s s)", c.Name.c_str(),
                c.AddFilesLine.c_str(), Fixed(Median(c.AddSeconds), 2).c_str());
    std::printf("\n");

    // Ratios against the reference of the same run.
    const auto figure = [&](const std::string& AName, double TUsage::*AField) {
        const auto it = by_name.find(AName);
        return it == by_name.end() || it->second->Runs.empty() ? std::nan("") : MedianOf(*it->second, AField);
    };
    // The median of the round-by-round ratios: each round runs the two
    // cases one after the other, so a drift in the machine's speed between
    // rounds cancels out; shown beside the goals, which use the medians.
    const auto paired = [&](const std::string& AName, const std::string& AReference) {
        const auto a = by_name.find(AName);
        const auto b = by_name.find(AReference);
        // A case that failed in a round has fewer runs: no pairs then.
        if (a == by_name.end() || b == by_name.end() || a->second->Runs.size() != b->second->Runs.size())
            return std::nan("");
        std::vector<double> ratios;
        for (size_t i = 0; i < a->second->Runs.size(); ++i)
            ratios.push_back(a->second->Runs[i].Wall / b->second->Runs[i].Wall);
        return Median(ratios);
    };
    std::vector<TGoal> goals;
    // The goals hold the converter against the loop with codec threads: the
    // same work with the libraries' threads. The single-threaded loop shows
    // what threading costs in CPU and memory at all.
    std::printf(
        "\n## Ratios (trevalux-cli / reference loop, medians of the same run)\n\n"
        "| Output, input | Wall / ref codec threads | CPU / ref codec threads | "
        "Peak RSS / ref codec threads | Wall / ref single | CPU / ref single | Peak RSS / ref single | "
        "Wall / ref codec threads, round by round |\n"
        "|---|---|---|---|---|---|---|---|\n");
    for (const TTarget& target : targets)
        for (const TInput& input : inputs) {
            const std::string label = target.Key + ", " + input.Key + ": ";
            const auto ratio = [&](const char* AReference, double TUsage::*AField) {
                return figure(label + "trevalux-cli", AField) / figure(label + AReference, AField);
            };
            const char* threads = "reference, codec threads";
            const char* single = "reference, single-threaded";
            const double wall_threads = ratio(threads, &TUsage::Wall);
            const double cpu_threads = ratio(threads, &TUsage::Cpu);
            const double rss_threads = ratio(threads, &TUsage::RssMiB);
            std::printf("| %s, %s | %s | %s | %s | %s | %s | %s | %s |\n", target.Key.c_str(),
                input.Key.c_str(), Fixed(wall_threads, 2).c_str(), Fixed(cpu_threads, 2).c_str(),
                Fixed(rss_threads, 2).c_str(), Fixed(ratio(single, &TUsage::Wall), 2).c_str(),
                Fixed(ratio(single, &TUsage::Cpu), 2).c_str(),
                Fixed(ratio(single, &TUsage::RssMiB), 2).c_str(),
                Fixed(paired(label + "trevalux-cli", label + threads), 2).c_str());
            if (target.Key == "iPhone") {
                goals.push_back({"\"iPhone (*.mp4)\", " + input.Key + ": wall / ref codec threads", "<= 0.80",
                    wall_threads, true, 0.80});
                if (input.Key == "720p") {
                    goals.push_back({"\"iPhone (*.mp4)\", 720p: CPU / ref codec threads", "<= 1.10",
                        cpu_threads, true, 1.10});
                    goals.push_back({"\"iPhone (*.mp4)\", 720p: peak RSS / ref codec threads", "<= 1.20",
                        rss_threads, true, 1.20});
                }
            } else {
                goals.push_back({"MP4, H264, " + input.Key + ": wall / ref codec threads", "<= 0.95",
                    wall_threads, true, 0.95});
            }
        }
    const auto batch = [&](bool AThreadsOne, int AJobs) {
        return figure(std::string("batch of 8 to iPhone, ") + (AThreadsOne ? "--threads 1" : "defaults")
                + ", " + std::to_string(AJobs) + (AJobs == 1 ? " job" : " jobs"),
            &TUsage::Wall);
    };
    goals.push_back({"batch of 8, --threads 1: throughput 2 jobs / 1 job", ">= 1.80",
        batch(true, 1) / batch(true, 2), false, 1.80});
    goals.push_back({"batch of 8, defaults: wall 2 jobs / 1 job", "<= 1.00",
        batch(false, 2) / batch(false, 1), true, 1.0});
    for (const TCase& c : cases)
        if (c.Kind == TKind::kAddFiles)
            goals.push_back({c.Name + ": seconds (columns checked)", "< 5", Median(c.AddSeconds), true, 5.0});

    std::printf("\n## Goals\n\n| What | Goal | This run | Met |\n|---|---|---|---|\n");
    for (const TGoal& g : goals) {
        const char* met = std::isnan(g.Value)                             ? "n/a"
            : (g.LowerIsBetter ? g.Value <= g.Limit : g.Value >= g.Limit) ? "yes"
                                                                          : "no";
        std::printf(
            "| %s | %s | %s | %s |\n", g.What.c_str(), g.Goal.c_str(), Fixed(g.Value, 2).c_str(), met);
    }
    std::printf("\nLoad average (1, 5, 15 min) before: %s; after each round:", load_before.c_str());
    for (const std::string& l : round_loads)
        std::printf(" [%s]", l.c_str());
    std::printf("\n");
    for (const TCase& c : cases)
        if (!c.Available())
            std::printf("n/a: %s: %s\n", c.Name.c_str(), c.Why.c_str());
        else if (!c.Error.empty())
            std::printf("FAILED: %s: %s\n", c.Name.c_str(), c.Error.c_str());
    return all_ok ? 0 : 1;
}
