// A task option state for tests: records its log lines and stands in for the
// hook seams, on real option contexts of the bound media libraries.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/options/option_state.h"
#include "support/test_support.h"

namespace trevalux::test {

// An option state that is its own host: it records what the options asked
// of the task.
class TTestOptionState final : public TOptionHost, public TFFmpegOptionState {
public:
    TTestOptionState()
        : TFFmpegOptionState(static_cast<TOptionHost&>(*this))
    {
    }

    void Log(int ALevel, const std::string& AText) override { LogLines.emplace_back(ALevel, AText); }

    bool Logged(const std::string& AText) const
    {
        for (const auto& line : LogLines) {
            if (line.second == AText)
                return true;
        }
        return false;
    }

    int AddFrameHook(const std::vector<std::string>& AWords) override
    {
        HookWords.push_back(AWords);
        return FrameHookResult;
    }
    void ConnectCustomHook() override { CustomHookConnected = true; }
    void ConnectBeforeHook() override { BeforeHookConnected = true; }

    std::vector<std::pair<int, std::string>> LogLines;
    std::vector<std::vector<std::string>> HookWords;
    int FrameHookResult = 0;
    bool CustomHookConnected = false;
    bool BeforeHookConnected = false;
};

// A freshly reset task state per test.
class OptionStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BindLibrariesForTests();
        State.Reset();
        ASSERT_TRUE(State.CodecOptions[AVMEDIA_TYPE_VIDEO]);
    }

    // Applies the options in order; returns the message of the error that
    // stopped them, or an empty text.
    std::string Apply(const std::vector<std::pair<std::string, std::string>>& AOptions)
    {
        try {
            for (const auto& [name, value] : AOptions)
                State.ApplyOption(name, value);
        } catch (const std::exception& e) {
            return e.what();
        }
        return std::string();
    }

    // The pending value of AName, or "(none)".
    std::string Pending(const char* AName) const
    {
        const char* value = State.PendingOptions.Get(AName);
        return value ? value : "(none)";
    }

    int64_t IntOption(void* AObject, const char* AName) const
    {
        int64_t value = -12345;
        EXPECT_GE(ff::av_opt_get_int(AObject, AName, 0, &value), 0) << AName;
        return value;
    }

    TTestOptionState State;
};

} // namespace trevalux::test
