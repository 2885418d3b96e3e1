// A rational number as a double; 0 for a zero denominator (an unset time
// base), where the library's av_q2d would divide by zero.
#pragma once

#include "engine/av/ffmpeg.h"

namespace trevalux {

constexpr double Q2d(AVRational ARational)
{
    return ARational.den ? static_cast<double>(ARational.num) / ARational.den : 0.0;
}

} // namespace trevalux
