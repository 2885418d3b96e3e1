// Frame-hook plug-ins through the component: loading and its failures,
// one library shared by two tasks, the hook ranges and the before-hook
// handler, each checked on the pixels of the converted file.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "engine/hooks/frame_hook.h"
#include "hooks_fixture.h"

namespace trevalux::test {
namespace {

// The paint plug-in writes 235 when it is given no -y, and also when it has no context.
constexpr int kPainted = 235; // what the paint plug-in writes into the luma plane

class PluginTest : public THooksFixture {
protected:
    // Options that hook the paint plug-in, with hook ranges AHookRanges.
    static TOutputOptions Painting(const std::string& AHookRanges = "")
    {
        // The vhook entry goes on its own line after the qscale option from FineMpeg4; an empty
        // AHookRanges hooks every picture, as the "" case of the ranges test shows.
        TOutputOptions o = FineMpeg4();
        o.ExtOptions += "\nvhook=" + TestPlugin("paint");
        o.HookRanges = AHookRanges;
        return o;
    }

    // For each picture of AFile: painted (true) or still grey (false);
    // fails the test for a picture that is neither.
    std::vector<bool> PaintedPictures(const std::string& AFile)
    {
        // Uses a tolerance of 3 either way; a picture that matches neither value fails the EXPECT
        // and is recorded as unpainted.
        std::vector<bool> painted;
        for (double luma : LumaOfEveryPicture(AFile, {})) {
            EXPECT_TRUE(std::abs(luma - kPainted) < 3 || std::abs(luma - kGrey) < 3) << luma;
            painted.push_back(std::abs(luma - kPainted) < 3);
        }
        return painted;
    }

    // The pictures AExpected says, one flag per picture.
    static std::vector<bool> Pictures(int ACount, const std::function<bool(int)>& AExpected)
    {
        std::vector<bool> v;
        for (int i = 0; i < ACount; ++i)
            v.push_back(AExpected(i));
        return v;
    }
};

TEST_F(PluginTest, LoadingFailuresAreLoggedAndFailTheOption)
{
    // 0.2 s at 25 pictures a second gives 5 pictures, which the check at the end expects.
    const std::string input = GreyClip("grey.avi", 0.2);
    struct Case {
        std::string Value; // of option "vhook"
        std::string Logged; // the library's log line
    };
    // paint with "-q" fails because its Configure accepts only no arguments or exactly "-y VALUE";
    // failconfigure returns nonzero; a missing file yields the loader's own error text.
    const Case cases[] = {
        {TestPlugin("noprocess"), "Failed to find Process entrypoint in " + TestPlugin("noprocess")},
        {TestPlugin("failconfigure") + " -y 7", "Failed to Configure " + TestPlugin("failconfigure")},
        {TestPlugin("noconfigure") + " -y 7",
            "Failed to find Configure entrypoint in " + TestPlugin("noconfigure")},
        {TestPlugin("paint") + " -q", "Failed to Configure " + TestPlugin("paint")},
        {TestPlugin("missing"), TestPlugin("missing") + ": cannot open shared object file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        ExpectVHookFails(input, c.Value, c.Logged);
    }
    // Without arguments a plug-in needs no "Configure".
    TOutputOptions o = FineMpeg4();
    // With no arguments the engine loads noconfigure without calling Configure; its Process then
    // has no context and falls back to 235, so every picture is painted.
    o.ExtOptions = "vhook=" + TestPlugin("noconfigure");
    TRunRecord run = Convert(input, Dir.File("noconfigure.avi"), o);
    EXPECT_TRUE(run.Finished) << run.Message;
    EXPECT_EQ(PaintedPictures(Dir.File("noconfigure.avi")), Pictures(5, [](int) { return true; }));
}

TEST_F(PluginTest, TwoTasksShareTheLibraryButNotTheContext)
{
    const std::string input = GreyClip("grey.avi", 0.4);
    Engine.ClearTasks();
    // Another test may already have loaded paint, so the count may grow by at most one, not by
    // exactly one.
    const size_t libraries = HookLibraryCount();
    for (int i = 0; i < 2; ++i) {
        TInputOptions in;
        TOutputOptions out = Painting();
        ASSERT_EQ(Engine.AddInput(input, &in), i) << Engine.LastError();
        ASSERT_TRUE(Engine.SetOutput(i, Dir.File("out" + std::to_string(i) + ".avi"), &out))
            << Engine.LastError();
    }
    EXPECT_LE(HookLibraryCount(), libraries + 1) << "one load for one file name";
    const TFrameHookList& first = Engine.Tasks().Items(0)->Hooks.FrameHooks;
    const TFrameHookList& second = Engine.Tasks().Items(1)->Hooks.FrameHooks;
    ASSERT_EQ(first.Entries.size(), 1u);
    ASSERT_EQ(second.Entries.size(), 1u);
    // The same Process pointer shows one loaded library, and different non-null contexts show that
    // Configure ran once for each task.
    EXPECT_EQ(first.Entries[0]->Process, second.Entries[0]->Process);
    EXPECT_NE(first.Entries[0]->Context, nullptr);
    EXPECT_NE(first.Entries[0]->Context, second.Entries[0]->Context);

    TRunRecord run = Run();
    EXPECT_TRUE(run.Finished) << run.Message;
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(PaintedPictures(Dir.File("out" + std::to_string(i) + ".avi")),
            Pictures(10, [](int) { return true; }));
}

// Picture n is at n × 40 ms. For example, "200-399" takes 200/40 = 5 up to 360 ms = picture 9,
// since picture 10 at 400 ms lies outside. A 2.6 s clip has 65 pictures, the last at 2560 ms, so
// "1000-9000" is never left and hooking stays active.
TEST_F(PluginTest, RangesHookOnlyThePicturesInsideThemAndStopAfterTheLast)
{
    // 25 pictures a second: picture n is at n * 40 ms.
    const std::string input = GreyClip("grey.avi", 2.6);
    struct Case {
        const char* Ranges;
        std::function<bool(int)> Hooked;
        bool StillActive; // hooking did not end for good
    };
    const Case cases[] = {
        {"1000-2000", [](int n) { return n >= 25 && n <= 50; }, false},
        {"200-399, 1000-1040", [](int n) { return (n >= 5 && n <= 9) || n == 25 || n == 26; }, false},
        {"1000-9000", [](int n) { return n >= 25; }, true},
        {"", [](int) { return true; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Ranges);
        const std::string output = Dir.File("ranges.avi");
        TRunRecord run = Convert(input, output, Painting(c.Ranges));
        EXPECT_TRUE(run.Finished) << run.Message;
        EXPECT_EQ(PaintedPictures(output), Pictures(65, c.Hooked));
        EXPECT_EQ(Engine.Tasks().Items(0)->Hooks.HooksActive, c.StillActive);
    }
}

TEST_F(PluginTest, TheBeforeHookDecidesAndItsAnswerPersists)
{
    // 2.0 s gives 50 pictures; picture n is at n × 40 ms.
    const std::string input = GreyClip("grey.avi", 2.0);
    struct Case {
        const char* Name;
        // The handler, given the picture's time in microseconds.
        std::function<void(int64_t, THookAction&)> Handler;
        std::function<bool(int)> Hooked;
        const char* Logged;
    };
    const Case cases[] = {
        {"ignore once at 1 s",
            [done = false](int64_t APts, THookAction& AAction) mutable {
                if (APts >= 1000000 && !done)
                    AAction = haIgnore;
                done = done || APts >= 1000000;
            },
            [](int n) { return n < 25; }, nullptr},
        {"ignore once at 0.4 s, continue once at 1.2 s",
            [step = 0](int64_t APts, THookAction& AAction) mutable {
                if (step == 0 && APts >= 400000) {
                    AAction = haIgnore;
                    step = 1;
                } else if (step == 1 && APts >= 1200000) {
                    AAction = haContinue;
                    step = 2;
                }
            },
            [](int n) { return n < 10 || n >= 30; }, nullptr},
        {"stop at 0.8 s",
            [](int64_t APts, THookAction& AAction) {
                if (APts >= 800000)
                    AAction = haStop;
            },
            [](int n) { return n < 20; }, nullptr},
        {"raises at 0.4 s",
            [](int64_t APts, THookAction&) {
                if (APts >= 400000)
                    throw std::runtime_error("no more");
            },
            [](int n) { return n < 10; }, "Error occurs OnBeforeHook: no more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        AllLines.clear();
        // Counts calls that arrive after the handler answered haStop or threw; the engine must
        // make none.
        int calls_after_stop = 0;
        bool stopped = false;
        Engine.OnBeforeHook = [&](int32_t AIndex, int64_t APts, THookAction& AAction) {
            EXPECT_EQ(AIndex, 0);
            calls_after_stop += stopped;
            // The exception is rethrown so the engine still sees it, and the engine is expected to
            // log it and to treat it like a stop.
            try {
                c.Handler(APts, AAction);
            } catch (...) {
                stopped = true;
                throw;
            }
            stopped = AAction == haStop;
        };
        TOutputOptions o = Painting("0-100"); // not used: the before-hook decides
        // With BeforeHook set, the range "0-100" would hook only pictures 0 to 2, yet the
        // expectations hook up to picture 24, so the handler's answer takes the place of the
        // ranges.
        o.BeforeHook = true;
        const std::string output = Dir.File("before.avi");
        TRunRecord run = Convert(input, output, o);
        EXPECT_TRUE(run.Finished) << run.Message;
        EXPECT_EQ(PaintedPictures(output), Pictures(50, c.Hooked));
        EXPECT_EQ(calls_after_stop, 0) << "hooking ends for good";
        if (c.Logged) {
            // Exactly one line, because after the throw the engine stops calling the handler.
            EXPECT_EQ(LinesWith(c.Logged), 1);
        }
    }
    Engine.OnBeforeHook = nullptr;
}

TEST_F(PluginTest, HookedVideoCannotBeCopied)
{
    const std::string input = GreyClip("grey.avi", 0.2);
    struct Case {
        bool CustomHook;
        const char* Message;
    };
    const Case cases[] = {
        {false, "-vcodec copy and -vhook are incompatible (frames are not decoded)"},
        {true, "-vcodec copy and CustomHook are incompatible (frames are not decoded)"},
    };
    for (const Case& c : cases) {
        TOutputOptions o = Painting();
        o.VideoCodec = "copy";
        o.CustomHook = c.CustomHook;
        // Preparing succeeds; the conflict comes up only when the task runs, as an exception
        // carrying the message.
        ASSERT_TRUE(Prepare(input, Dir.File("copy.avi"), o)) << SetupError;
        TRunRecord run = Run();
        EXPECT_TRUE(run.Exception);
        EXPECT_EQ(run.Message, c.Message);
    }
}

} // namespace
} // namespace trevalux::test
