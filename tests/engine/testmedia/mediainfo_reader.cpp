/*
 * Runs the mediainfo command-line tool through a shell pipe and turns its JSON output into a list
 * of tracks, each a map of key to value, without a JSON parser. MediaInfoAvailable tests once per
 * process whether the tool runs. ReadMediaInfo returns nullopt when the tool is missing or its
 * command fails. FindTrack returns the first track whose "@type" matches.
 */
#include "mediainfo_reader.h"

#include <array>
#include <cstdio>
#include <memory>
#include <regex>
#include <sstream>

namespace trevalux::test {

namespace {

// Wraps the text in single quotes for the shell and turns each embedded quote into '\'' (close,
// escaped quote, reopen), e.g. it's becomes 'it'\''s'.
std::string Quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Gives nullopt if popen fails or the command exits with a nonzero status; otherwise it gives all
// of stdout.
std::optional<std::string> Run(const std::string& command)
{
    struct Closer {
        void operator()(FILE* f) const { pclose(f); }
    };
    std::unique_ptr<FILE, Closer> pipe(popen(command.c_str(), "r"));
    if (!pipe)
        return std::nullopt;
    std::string out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe.get())) > 0)
        out.append(buf.data(), n);
    // release() hands the stream to this call so the deleter does not close it a second time.
    if (pclose(pipe.release()) != 0)
        return std::nullopt;
    return out;
}

} // namespace

bool MediaInfoAvailable()
{
    static const bool available = Run("mediainfo --Version >/dev/null 2>&1").has_value();
    return available;
}

std::optional<std::vector<MediaInfoTrack>> ReadMediaInfo(const std::string& path)
{
    if (!MediaInfoAvailable())
        return std::nullopt;
    auto json = Run("mediainfo --Output=JSON " + Quote(path) + " 2>/dev/null");
    if (!json)
        return std::nullopt;
    // mediainfo writes one "key": "value" pair per line; a track starts at its
    // "@type". Nested objects ("extra") are flattened into their track.
    static const std::regex kPair(R"re(^\s*"([^"]+)"\s*:\s*"((?:[^"\\]|\\.)*)")re");
    std::vector<MediaInfoTrack> tracks;
    std::istringstream in(*json);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (!std::regex_search(line, m, kPair))
            continue;
        if (m[1] == "@type")
            tracks.emplace_back();
        // Pairs before the first "@type" are dropped, and for a key repeated in a track emplace
        // keeps the first value.
        if (!tracks.empty())
            tracks.back().emplace(m[1], m[2]);
    }
    return tracks;
}

const MediaInfoTrack* FindTrack(const std::vector<MediaInfoTrack>& tracks, const std::string& type)
{
    for (const MediaInfoTrack& t : tracks) {
        auto it = t.find("@type");
        if (it != t.end() && it->second == type)
            return &t;
    }
    return nullptr;
}

} // namespace trevalux::test
