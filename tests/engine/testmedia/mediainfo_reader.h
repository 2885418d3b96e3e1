// An independent view of a media file: Debian's mediainfo, run as a program,
// its JSON output read into one key/value map per track.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace trevalux::test {

using MediaInfoTrack = std::map<std::string, std::string>; // "@type" is "General", "Video", "Audio" ...

// Whether the mediainfo program can be run.
bool MediaInfoAvailable();

// The tracks mediainfo reports for `path`, or nothing when it cannot run.
std::optional<std::vector<MediaInfoTrack>> ReadMediaInfo(const std::string& path);

// The first track of `type`, or nullptr.
const MediaInfoTrack* FindTrack(const std::vector<MediaInfoTrack>& tracks, const std::string& type);

} // namespace trevalux::test
