#include "engine/common/codec_lock.h"

namespace trevalux {

std::mutex CodecLock;

} // namespace trevalux
