// Owning pointer for a C stream opened through libmyutil (my_fopen), so that
// files the media libraries also write (two-pass statistics) use their C
// runtime; releasing it calls the bound my_fclose.
//
// Example:
//   TStdioFilePtr file(ff::my_fopen(name.c_str(), "w"));
//   if (!file)
//       throw FFMpegException("creat file fail: " + name);
//   ff::my_fprintf(file.get(), "%s", text);
#pragma once

#include <cstdio>
#include <memory>

#include "engine/binding/ffmpeg_api.h"

namespace trevalux {

struct TStdioFileDeleter {
    void operator()(FILE* AFile) const { ff::my_fclose(AFile); }
};

using TStdioFilePtr = std::unique_ptr<FILE, TStdioFileDeleter>;

} // namespace trevalux
