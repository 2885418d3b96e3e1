#include "engine/options/option_state.h"

namespace trevalux {

TFFmpegOptionState::TFFmpegOptionState() = default;
TFFmpegOptionState::~TFFmpegOptionState() = default;

void TFFmpegOptionState::Reset() {}

void TFFmpegOptionState::ApplyOption(const std::string&, const std::string&) {}

} // namespace trevalux
