// Calls an event handler of the hooks, whose exceptions must never end the
// conversion: what it raises is caught and its message handed back.
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace trevalux {

// Runs AHandler. Nothing when it returned; otherwise the message of the
// exception it raised (empty for one that is not a std::exception).
template <typename F> std::optional<std::string> CallHandler(F&& AHandler)
{
    try {
        AHandler();
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (...) {
        return std::string();
    }
}

} // namespace trevalux
