// Shared pieces of the frame-hook tests: real conversions of a small solid
// grey clip through the component (TTranscodeFixture), the test plug-ins and
// the sample plug-ins, and readers of the output's pixels.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine/transcode/transcode_fixture.h"

namespace trevalux::test {

// The test plug-ins (tests/engine/hooks/plugins), by full path.
inline std::string TestPlugin(const std::string& AName)
{
    return std::string(TRX_TEST_PLUGIN_DIR) + "/" + AName + ".so";
}

class THooksFixture : public TTranscodeFixture {
protected:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;
    static constexpr int kGrey = 128; // the clip's luma

    void SetUp() override
    {
        TTranscodeFixture::SetUp();
        // The library's log lines (plug-in loading) reach OnLog only through
        // the callback the component installs.
        ASSERT_TRUE(Engine.BindLibraries(CommonFolder(), true)) << Engine.LastError();
        OnLogLine = [this](const std::string& ALine) { AllLines.push_back(ALine); };
    }

    // A clip of ASeconds at 25 pictures a second in which every pixel is
    // grey (Y 128, U 128, V 128), video only; APixelFormat/ACodec pick the
    // pictures' format as the decoder will give it.
    std::string GreyClip(const std::string& AName, double ASeconds, const std::string& APixelFormat = "",
        const std::string& ACodec = "mpeg4")
    {
        testmedia::MediaSpec spec;
        spec.duration = ASeconds;
        spec.has_audio = false;
        spec.video.codec = ACodec;
        spec.video.width = kWidth;
        spec.video.height = kHeight;
        spec.video.pixel_format = APixelFormat;
        spec.video.pattern = testmedia::Pattern::kSolid;
        spec.video.max_b_frames = 0;
        return Make(AName, spec);
    }

    // Output options that keep flat areas close to their values: MPEG-4 at
    // the finest quantiser, no audio, no duplicated or dropped pictures.
    static TOutputOptions FineMpeg4()
    {
        TOutputOptions o;
        o.VideoCodec = "mpeg4";
        o.DisableAudio = true;
        o.VideoSyncMethod = 0;
        o.ExtOptions = "qscale=1";
        return o;
    }

    // Mean Y of ARegion in picture AIndex of AFile (-1 when unreadable).
    static double LumaAt(const std::string& AFile, const testmedia::Region& ARegion, int AIndex)
    {
        testmedia::ProbeOptions options;
        options.region = ARegion;
        options.region_frame = AIndex;
        auto info = testmedia::Probe(AFile, options);
        if (!info.ok || !info.Video() || info.Video()->region_yuv.empty())
            return -1;
        return info.Video()->region_yuv[0];
    }

    // Mean Y of ARegion for every picture of AFile.
    static std::vector<double> LumaOfEveryPicture(const std::string& AFile, const testmedia::Region& ARegion)
    {
        auto info = testmedia::Probe(AFile);
        std::vector<double> lumas;
        if (!info.ok || !info.Video())
            return lumas;
        for (int i = 0; i < info.Video()->frames; ++i)
            lumas.push_back(LumaAt(AFile, ARegion, i));
        return lumas;
    }

    // Option "vhook" with AValue makes SetOutput fail with the option's text,
    // and a log line holds ALogged.
    void ExpectVHookFails(const std::string& AInput, const std::string& AValue, const std::string& ALogged)
    {
        AllLines.clear();
        TOutputOptions o = FineMpeg4();
        o.ExtOptions = "vhook=" + AValue;
        EXPECT_FALSE(Prepare(AInput, Dir.File("out.avi"), o));
        EXPECT_EQ(SetupError, "Failed to add video hook function: " + AValue);
        EXPECT_TRUE(AnyLineHas(ALogged)) << ALogged;
    }

    // Whether a log line of any task (or of none) contains AText.
    bool AnyLineHas(const std::string& AText)
    {
        std::lock_guard<std::mutex> guard(RecordMutex);
        for (const auto& line : AllLines)
            if (line.find(AText) != std::string::npos)
                return true;
        return false;
    }
    int LinesWith(const std::string& AText)
    {
        std::lock_guard<std::mutex> guard(RecordMutex);
        int n = 0;
        for (const auto& line : AllLines)
            n += line.find(AText) != std::string::npos;
        return n;
    }

    // Every log line since the test began, of any task (under RecordMutex).
    std::vector<std::string> AllLines;
};

} // namespace trevalux::test
