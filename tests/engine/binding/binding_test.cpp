/*
 * Checks the binding of the shared libraries into process-wide state: each failed load (a missing
 * file, a missing entry point, a missing plain name) must report the first culprit in
 * LibrariesError, leave no unit loaded and leave PATH and the working directory as they were. The
 * real bind must then fill every entry point and make later calls return true at once. Because a
 * successful bind cannot be undone here, the fixture skips every binding case that runs after it.
 * The log level tests need no bound libraries.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/binding/ffmpeg_api.h"
#include "engine/binding/library_loader.h"
#include "support/test_support.h"

using namespace trevalux;

namespace {

// Returns an empty string when getcwd fails, so two failed snapshots still compare equal.
std::string CurrentDir()
{
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? buf : "";
}

// Taken before and after a load; equal fields show the loader left the environment as it found it
// once it returned.
struct TEnvSnapshot {
    // An unset PATH reads as empty, because building a std::string from a null pointer is
    // undefined.
    std::string Path = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::string Cwd = CurrentDir();
};

// All six units are listed, so a failed load that leaves even one of them bound shows up here.
bool AnyUnitLoaded()
{
    return AVCodecHlpr().Loaded() || AVFormatHlpr().Loaded() || AVUtilHlpr().Loaded() || SwScaleHlpr().Loaded()
        || SwResampleHlpr().Loaded() || MyUtilHlpr().Loaded();
}

// Puts a unit's file names back whatever a test did to them.
class TRenamedUnit {
public:
    // Saves the unit's current versioned name, then gives both the versioned and the plain name
    // the test's value.
    TRenamedUnit(TBindingUnit& AUnit, const std::string& AName)
        : Unit(AUnit), Versioned(AUnit.FileName())
    {
        Unit.SetFileNames(AName, AName);
    }
    ~TRenamedUnit() { Unit.SetFileNames(Versioned, Plain); }

private:
    TBindingUnit& Unit;
    std::string Versioned;
    // Declared after Versioned, so it is initialised from it: the prefix up to and including
    // ".so", e.g. "libfoo.so.1" gives "libfoo.so". The destructor restores this derived name as
    // the plain name.
    std::string Plain = Versioned.substr(0, Versioned.find(".so") + 3);
};

// These tests bind and unbind the process-wide state, so they run in order in
// one process: failures first, then the real bind.
class BindingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (LibrariesLoaded())
            GTEST_SKIP() << "libraries already bound in this process";
    }
};

TEST_F(BindingTest, MissingLibraryNamesAvcodecFirstAndTouchesNothing)
{
    test::TTempDir empty;
    TRenamedUnit renamed(AVCodecHlpr(), "libavcodec-not-installed.so.51");
    TEnvSnapshot before;

    // True asks for versioned file names; the empty temporary folder holds no libraries at all.
    EXPECT_FALSE(LoadLibraries(empty.Path().string(), true));
    EXPECT_FALSE(LibrariesLoaded());
    std::string error = LibrariesError();
    // rfind with position 0 matches only at the start, so this checks that the message begins with
    // the prefix.
    EXPECT_EQ(error.rfind("Load libraray libavcodec-not-installed.so.51 error: ", 0), 0u) << error;
    // The loader's own message follows the prefix.
    EXPECT_GT(error.size(), std::string("Load libraray libavcodec-not-installed.so.51 error: ").size());
    EXPECT_FALSE(AnyUnitLoaded());

    TEnvSnapshot after;
    EXPECT_EQ(before.Path, after.Path);
    EXPECT_EQ(before.Cwd, after.Cwd);
}

TEST_F(BindingTest, LibraryLackingAnEntryPointIsNamedAndNothingStaysLoaded)
{
    // libavutil has none of the scaler's functions: the first name of that
    // unit's list is the one reported.
    TRenamedUnit renamed(SwScaleHlpr(), "libavutil.so.57");
    EXPECT_FALSE(LoadLibraries(test::CommonFolder(), true));
    std::string error = LibrariesError();
    EXPECT_EQ(error.rfind("Load function sws_scale@libavutil.so.57 error: ", 0), 0u) << error;
    EXPECT_NE(error.find("undefined symbol: sws_scale"), std::string::npos) << error;
    EXPECT_FALSE(AnyUnitLoaded());
    EXPECT_FALSE(LibrariesLoaded());
}

TEST_F(BindingTest, PlainNamesAreUsedWithoutTheVersionedFlag)
{
    TRenamedUnit renamed(AVFormatHlpr(), "libavformat.so.59");
    // Only the plain name points at a missing file, so an error naming it proves that false
    // selects the plain names.
    AVFormatHlpr().SetFileNames("libavformat.so.59", "libavformat-plain-missing.so");
    EXPECT_FALSE(LoadLibraries(test::CommonFolder(), false));
    EXPECT_EQ(LibrariesError().rfind("Load libraray libavformat-plain-missing.so error: ", 0), 0u)
        << LibrariesError();
}

TEST_F(BindingTest, BindsEverythingThenASecondCallReturnsAtOnce)
{
    TEnvSnapshot before;
    ASSERT_TRUE(LoadLibraries(test::CommonFolder(), true)) << LibrariesError();
    EXPECT_TRUE(LibrariesLoaded());
    EXPECT_EQ(LibrariesError(), "");
    EXPECT_TRUE(AVCodecHlpr().Loaded() && AVFormatHlpr().Loaded() && AVUtilHlpr().Loaded()
                && SwScaleHlpr().Loaded() && SwResampleHlpr().Loaded() && MyUtilHlpr().Loaded());
    // Every entry point of every unit must have its slot filled once binding succeeds.
    for (TBindingUnit* unit : {&AVCodecHlpr(), &AVFormatHlpr(), &AVUtilHlpr(), &SwScaleHlpr(), &SwResampleHlpr(),
             &MyUtilHlpr()})
        for (const TEntryPoint& entry : unit->Entries())
            EXPECT_NE(*entry.Slot, nullptr) << entry.Name;

    // A different, nonsensical folder: nothing is tried again.
    EXPECT_TRUE(LoadLibraries("/nonexistent-folder", false));
    TEnvSnapshot after;
    EXPECT_EQ(before.Path, after.Path);
    EXPECT_EQ(before.Cwd, after.Cwd);

    // The bound functions are the real ones.
    EXPECT_EQ(ff::avcodec_version() >> 16, LIBAVCODEC_VERSION_MAJOR);
    // As with avcodec, the major version sits in the bits above 16 of the packed version number.
    EXPECT_EQ(ff::avformat_version() >> 16, LIBAVFORMAT_VERSION_MAJOR);
    char buf[32];
    // Formats like snprintf: "%5.2f" pads 3.14 to width five, giving " 3.14".
    ff::my_snprintf(buf, sizeof buf, "%5.2f|%s", 3.14159, "x");
    EXPECT_STREQ(buf, " 3.14|x");
}

TEST(LogLevelMapping, EngineLevelsSurviveTheRoundTrip)
{
    struct {
        int Engine;
        int Library;
    } const cases[] = {{-1, AV_LOG_QUIET}, {0, AV_LOG_WARNING}, {1, AV_LOG_INFO}, {2, AV_LOG_DEBUG}, {3, AV_LOG_TRACE}};
    // Each engine level must map to its library level and back again unchanged.
    for (auto c : cases) {
        EXPECT_EQ(EngineToLibraryLevel(c.Engine), c.Library) << c.Engine;
        EXPECT_EQ(LibraryToEngineLevel(c.Library), c.Engine) << c.Engine;
    }
    // Engine levels above 3 saturate at trace.
    EXPECT_EQ(EngineToLibraryLevel(7), AV_LOG_TRACE);
    // The reverse map is many-to-one: panic and fatal both give -1, error joins warning at 0, and
    // verbose joins debug at 2.
    EXPECT_EQ(LibraryToEngineLevel(AV_LOG_PANIC), -1);
    EXPECT_EQ(LibraryToEngineLevel(AV_LOG_FATAL), -1);
    EXPECT_EQ(LibraryToEngineLevel(AV_LOG_ERROR), 0);
    EXPECT_EQ(LibraryToEngineLevel(AV_LOG_VERBOSE), 2);
}

} // namespace
