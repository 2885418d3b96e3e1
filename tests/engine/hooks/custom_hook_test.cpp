// The bitmap hook through the component: what OnCustomHook receives, and
// what its drawing and its two flags do to the converted pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "engine/hooks/bitmap.h"
#include "hooks_fixture.h"

namespace trevalux::test {
namespace {

class CustomHookTest : public THooksFixture {
protected:
    void TearDown() override { Engine.OnCustomHook = nullptr; }

    // Paints the top 16 rows of the bitmap white.
    static void DrawBar(TBitmap* ABitmap)
    {
        for (int y = 0; y < 16; ++y)
            std::memset(ABitmap->ScanLine(y), 255, static_cast<size_t>(ABitmap->Width()) * 3);
    }
};

const testmedia::Region kBar {0, 0, 0, 16};
const testmedia::Region kBelowBar {0, 32, 0, 0};

TEST_F(CustomHookTest, TheHandlersAnswerDecidesWhatIsEncoded)
{
    const std::string input = GreyClip("grey.avi", 0.4);
    struct Case {
        const char* Name;
        // The handler's work on the picture with number AFrame (1, 2, ...).
        std::function<void(TBitmap*, int32_t AFrame, bool& AUpdate, bool& AStop)> Handler;
        bool BarOnFirst; // the first picture carries the bar
        bool BarOnLater; // the later ones do
        int Calls;
        const char* Logged;
    };
    const Case cases[] = {
        {"draws", [](TBitmap* B, int32_t, bool&, bool&) { DrawBar(B); }, true, true, 10, nullptr},
        {"draws without update",
            [](TBitmap* B, int32_t, bool& AUpdate, bool&) {
                DrawBar(B);
                AUpdate = false;
            },
            false, false, 10, nullptr},
        {"draws and stops",
            [](TBitmap* B, int32_t, bool&, bool& AStop) {
                DrawBar(B);
                AStop = true;
            },
            true, false, 1, nullptr},
        {"raises after drawing",
            [](TBitmap* B, int32_t, bool&, bool&) {
                DrawBar(B);
                throw std::runtime_error("brush broke");
            },
            false, false, 10, "Error occurs OnCustomHook: brush broke"},
        {"no handler (the flags stay as they are)", nullptr, false, false, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        AllLines.clear();
        int calls = 0;
        int32_t last_frame = 0;
        Engine.OnCustomHook = nullptr;
        if (c.Handler) {
            Engine.OnCustomHook = [&](int32_t AIndex, TBitmap* ABitmap, int32_t AFrameNumber, int64_t APTS,
                                      bool& AUpdate, bool& AStopHook) {
                ++calls;
                EXPECT_EQ(AIndex, 0);
                EXPECT_EQ(AFrameNumber, last_frame + 1);
                last_frame = AFrameNumber;
                EXPECT_EQ(APTS, (AFrameNumber - 1) * 40000);
                EXPECT_TRUE(AUpdate);
                EXPECT_FALSE(AStopHook);
                EXPECT_EQ(ABitmap->Width(), kWidth);
                EXPECT_EQ(ABitmap->Height(), kHeight);
                // The picture arrives as it was decoded: grey.
                EXPECT_NEAR(ABitmap->ScanLine(kHeight / 2)[3 * kWidth / 2], kGrey, 3);
                c.Handler(ABitmap, AFrameNumber, AUpdate, AStopHook);
            };
        }
        TOutputOptions o = FineMpeg4();
        o.CustomHook = true;
        const std::string output = Dir.File("custom.avi");
        TRunRecord run = Convert(input, output, o);
        EXPECT_TRUE(run.Finished) << run.Message;
        EXPECT_EQ(calls, c.Calls);
        if (c.Logged) {
            EXPECT_EQ(LinesWith(c.Logged), c.Calls);
        }
        const std::vector<double> bar = LumaOfEveryPicture(output, kBar);
        ASSERT_EQ(bar.size(), 10u);
        // White (255, 255, 255) is luma 235; the rest of the picture stays
        // grey, also after the round trip through 24-bit pixels.
        EXPECT_NEAR(bar[0], c.BarOnFirst ? 235 : kGrey, 4);
        EXPECT_NEAR(bar[9], c.BarOnLater ? 235 : kGrey, 4);
        EXPECT_NEAR(LumaAt(output, kBelowBar, 9), kGrey, 3);
    }
}

TEST_F(CustomHookTest, AHandlerOnAnotherThreadWaitsForTheCanvas)
{
    const std::string input = GreyClip("grey.avi", 0.2);
    bool locked_elsewhere = true;
    Engine.OnCustomHook = [&](int32_t, TBitmap* ABitmap, int32_t, int64_t, bool&, bool&) {
        std::thread other([&] {
            locked_elsewhere = ABitmap->TryLock();
            if (locked_elsewhere)
                ABitmap->Unlock();
        });
        other.join();
        // The canvas lock is re-entrant for the handler itself.
        std::lock_guard<TBitmap> again(*ABitmap);
    };
    TOutputOptions o = FineMpeg4();
    o.CustomHook = true;
    TRunRecord run = Convert(input, Dir.File("locked.avi"), o);
    EXPECT_TRUE(run.Finished) << run.Message;
    EXPECT_FALSE(locked_elsewhere);
}

} // namespace
} // namespace trevalux::test
