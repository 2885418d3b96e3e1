// The time ranges in which frame-hook plug-ins see pictures, and the rule
// that decides for one picture. Pure: no library call, no state of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/common/engine_types.h"

namespace trevalux {

// A time range in which frame-hook plug-ins process pictures, microseconds,
// both ends included.
struct THookRange {
    int64_t Start = 0;
    int64_t End = 0;
};

// The plug-ins' answer for a picture at APts (microseconds), with ARanges
// sorted by End and APos the range the previous picture was in: the first
// range from APos on that holds APts becomes APos and gives haContinue;
// haStop when even the last range ends before APts (hooking is over for good);
// haIgnore otherwise. No ranges at all: haContinue.
THookAction ScanHookRanges(const std::vector<THookRange>& ARanges, size_t& APos, int64_t APts);

} // namespace trevalux
