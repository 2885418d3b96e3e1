// The engine's error: a fixed English message that ends the operation in
// progress. Caught once per entry point (AddInput, SetOutput, a task's run)
// and turned into LastError or OnTerminate.
#pragma once

#include <stdexcept>
#include <string>

namespace trevalux {

class FFMpegException : public std::runtime_error {
public:
    explicit FFMpegException(const std::string& AMessage) : std::runtime_error(AMessage) {}
};

} // namespace trevalux
