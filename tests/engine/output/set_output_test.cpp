// SetOutput through the component: the output record applied as options,
// then the output created for the task's opened input.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/codecs/amrnb_encoder.h"
#include "engine/component/ffmpeg_engine.h"
#include "engine/component/ffmpeg_task.h"
#include "engine/options/task_options.h"
#include "support/test_support.h"
#include "testmedia.h"

using namespace trevalux;

namespace {

// Each test starts from one task: the libraries bound from the common folder, a 0.3 s PCM WAV
// without video generated, and that file added as input, which must get index 0.
class SetOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Engine.BindLibraries(test::CommonFolder(), true)) << Engine.LastError();
        testmedia::MediaSpec spec;
        spec.duration = 0.3;
        spec.has_video = false;
        spec.audio.codec = "pcm_s16le";
        Input = Dir.File("speech.wav");
        testmedia::Result r = testmedia::Generate(spec, Input);
        ASSERT_TRUE(r) << r.error;
        TInputOptions in;
        Index = Engine.AddInput(Input, &in);
        ASSERT_EQ(Index, 0) << Engine.LastError();
    }

    // The task AddInput created for Index, looked up anew on each call.
    TFFmpeg& Task() { return *Engine.Tasks().Items(Index); }

    test::TTempDir Dir;
    TFFmpegEngine Engine;
    std::string Input;
    int32_t Index = -1;
};

} // namespace

// Each failure must leave LastError set to its template with %s replaced by the full path, and the
// task with no output file and no output name.
TEST_F(SetOutputTest, FailuresKeepTheTaskWithoutOutput)
{
    struct {
        const char* Name;
        const char* Text;
    } cases[] = {
        {"clip.xyz", "Unable to find a suitable output format for '%s'"},
        {"missing-folder/clip.mp4", "Could not open '%s'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = Dir.File(c.Name);
        TOutputOptions out;
        EXPECT_FALSE(Engine.SetOutput(Index, path, &out));
        std::string expected = c.Text;
        expected.replace(expected.find("%s"), 2, path);
        EXPECT_EQ(Engine.LastError(), expected);
        EXPECT_TRUE(Task().Options.OutputFiles.empty());
        EXPECT_TRUE(Task().OutputFileNames.empty());
    }
}

TEST_F(SetOutputTest, AudioOnlyInputToMp4)
{
    TOutputOptions out;
    // The name is expected to yield an AAC encoder, as the codec id check below shows.
    out.AudioCodec = "libfaac"; // what the profiles still write
    out.AudioBitrate = 96000;
    ASSERT_TRUE(Engine.SetOutput(Index, Dir.File("speech.mp4"), &out)) << Engine.LastError();
    ASSERT_EQ(Task().Options.OutputFiles.size(), 1u);
    AVFormatContext* file = Task().Options.OutputFiles[0].get();
    ASSERT_EQ(file->nb_streams, 1u);
    // Find takes the output file and stream index and gives that stream's setup, whose Encoder
    // holds the filled context.
    AVCodecContext* enc = Task().OutputStreamSetups.Find(file, 0)->Encoder.get();
    EXPECT_EQ(enc->codec_type, AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(enc->codec_id, AV_CODEC_ID_AAC);
    EXPECT_EQ(enc->bit_rate, 96000);
}

TEST_F(SetOutputTest, AmrNbFor3gp)
{
    if (!AmrNbEncoderAvailable())
        GTEST_SKIP() << "libopencore-amrnb not installed";
    TOutputOptions out;
    out.AudioCodec = "libamr_nb";
    out.AudioSampleRate = 8000;
    out.AudioChannels = 1;
    out.AudioBitrate = 12200;
    ASSERT_TRUE(Engine.SetOutput(Index, Dir.File("speech.3gp"), &out)) << Engine.LastError();
    AVFormatContext* file = Task().Options.OutputFiles.at(0).get();
    ASSERT_EQ(file->nb_streams, 1u) << "no video in the input";
    AVCodecContext* enc = Task().OutputStreamSetups.Find(file, 0)->Encoder.get();
    EXPECT_EQ(enc->codec_id, AV_CODEC_ID_AMR_NB);
    EXPECT_EQ(enc->sample_rate, 8000);
    EXPECT_EQ(enc->ch_layout.nb_channels, 1);
    EXPECT_EQ(enc->bit_rate, 12200);
    // The stream's own parameters must carry AMR-NB as well, not just the encoder context.
    EXPECT_EQ(file->streams[0]->codecpar->codec_id, AV_CODEC_ID_AMR_NB);
}
