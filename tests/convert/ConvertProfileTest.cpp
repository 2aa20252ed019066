/*
 * Exercises the ready-made and custom conversion profiles against a converter's option set. Each
 * profile's ApplyProfile writes codecs, sizes, bitrates, rates, formats and OutputOptions lines
 * into the converter's ConvertOptions, which the tests read back. Other tests cover default names
 * and extensions, repeated application, enum values outside their range, and saving and loading a
 * custom profile through an ini file under a numbered key suffix. The rest check how
 * TAVProfileList keeps order, index and parentage of its profiles, and which profile classes the
 * class registry can build by name.
 */
#include "convert/TAVConverter.h"
#include "convert/TAVCustomVideoProfile.h"
#include "convert/TAVDv50Profile.h"
#include "convert/TAVDvProfile.h"
#include "convert/TAVDvdProfile.h"
#include "convert/TAVImageProfile.h"
#include "convert/TAVProfileList.h"
#include "convert/TAVSVcdProfile.h"
#include "convert/TAVVcdProfile.h"
#include "convert/TAVX264Profile.h"
#include "platform/Exception.h"
#include "platform/TClassRegistry.h"
#include "platform/TIniFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace quorvex;

namespace {

// One row per target profile: the factory, the target set before applying, and each value expected
// in the converter's options afterwards. Empty strings and zeros match the defaults of a new
// option set.
struct TargetCase {
    const char* name;
    // Builds the profile with the given owner; the test passes nullptr and owns the result through
    // unique_ptr.
    std::function<TAVTargetProfile*(TComponent*)> make;
    TAVTarget target;
    const char* vcodec;
    const char* acodec;
    const char* format;
    int width, height;
    int vbitrate, abitrate, rate, channels;
    const char* options; // OutputOptions text after applying to a new converter
    int num, den;
};

std::string Text(const TStringList& list) {
    return list.Text();
}

} // namespace

// Each case uses a new converter so lines from an earlier profile cannot leak into OutputOptions.
// The rate pair follows the target: 25/1 for pal, 30000/1001 for ntsc and 24000/1001 for film. For
// VCD the target also picks 352x288 with g=15 for pal, against 352x240 with g=18 for film.
TEST(ConvertProfile, TargetProfilesWriteTheirTables) {
    const TargetCase cases[] = {
        {"VCD pal", [](TComponent* o) { return new TAVVcdProfile(o); }, pal, "mpeg1video", "mp2", "vcd", 352,
         288, 1150000, 224000, 44100, 2,
         "g=15\nmaxrate=1150000\nminrate=1150000\nbufsize=327680\npacketsize=2324\nmuxrate=1411200\n", 25, 1},
        {"VCD film", [](TComponent* o) { return new TAVVcdProfile(o); }, film, "mpeg1video", "mp2", "vcd",
         352, 240, 1150000, 224000, 44100, 2,
         "g=18\nmaxrate=1150000\nminrate=1150000\nbufsize=327680\npacketsize=2324\nmuxrate=1411200\n", 24000,
         1001},
        {"SVCD ntsc", [](TComponent* o) { return new TAVSVcdProfile(o); }, ntsc, "mpeg2video", "mp2", "svcd",
         480, 480, 2040000, 224000, 44100, 0,
         "g=18\nmaxrate=2516000\nminrate=0\nbufsize=1835008\nscan_offset=1\npacketsize=2324\n", 30000, 1001},
        {"DVD pal", [](TComponent* o) { return new TAVDvdProfile(o); }, pal, "mpeg2video", "ac3", "dvd", 720,
         576, 6000000, 448000, 48000, 0,
         "g=15\nmaxrate=9000000\nminrate=0\nbufsize=1835008\npacketsize=2048\nmuxrate=10080000\n", 25, 1},
        {"DV ntsc", [](TComponent* o) { return new TAVDvProfile(o); }, ntsc, "", "", "dv", 720, 480, 0, 0,
         48000, 2, "", 30000, 1001},
        {"DV50 film", [](TComponent* o) { return new TAVDv50Profile(o); }, film, "", "", "", 0, 0, 0, 0, 0, 0,
         "", 24000, 1001},
    };
    for (const TargetCase& c : cases) {
        TAVConverter converter(nullptr);
        std::unique_ptr<TAVTargetProfile> profile(c.make(nullptr));
        profile->SetTarget(c.target);
        EXPECT_TRUE(profile->ApplyProfile(converter)) << c.name;
        const TAVConvertOptions& O = converter.ConvertOptions();
        EXPECT_EQ(O.VideoOptions().VideoCodecName(), c.vcodec) << c.name;
        EXPECT_EQ(O.AudioOptions().AudioCodecName(), c.acodec) << c.name;
        EXPECT_EQ(O.OutputFormat(), c.format) << c.name;
        EXPECT_EQ(O.VideoOptions().FrameWidth(), c.width) << c.name;
        EXPECT_EQ(O.VideoOptions().FrameHeight(), c.height) << c.name;
        EXPECT_EQ(O.VideoOptions().Bitrate(), c.vbitrate) << c.name;
        EXPECT_EQ(O.AudioOptions().Bitrate(), c.abitrate) << c.name;
        EXPECT_EQ(O.AudioOptions().AudioSampleRate(), c.rate) << c.name;
        EXPECT_EQ(O.AudioOptions().AudioChannels(), c.channels) << c.name;
        EXPECT_EQ(Text(O.OutputOptions()), c.options) << c.name;
        EXPECT_EQ(O.VideoOptions().FrameRate().num(), c.num) << c.name;
        EXPECT_EQ(O.VideoOptions().FrameRate().den(), c.den) << c.name;
    }
}

// Checks values set by each constructor; the custom video profile starts with an empty
// description.
TEST(ConvertProfile, InitialNamesAndExtensions) {
    EXPECT_EQ(TAVVcdProfile(nullptr).Description(), "VCD");
    EXPECT_EQ(TAVSVcdProfile(nullptr).Extension(), ".mpg");
    EXPECT_EQ(TAVDvdProfile(nullptr).Extension(), ".vob");
    EXPECT_EQ(TAVDv50Profile(nullptr).Description(), "DV50");
    EXPECT_EQ(TAVImageProfile(nullptr).Description(), "Image Sequence Profile");
    EXPECT_EQ(TAVX264Profile(nullptr).Extension(), ".mp4");
    EXPECT_EQ(TAVCustomVideoProfile(nullptr).Description(), "");
}

// After two applications of the DVD profile the maxrate line is still single, replaced in place,
// while a second g line is appended.
TEST(ConvertProfile, ApplyingTwiceReplacesAdvancedOptionsButAddsGopLines) {
    TAVConverter converter(nullptr);
    TAVDvdProfile dvd(nullptr);
    dvd.ApplyProfile(converter);
    dvd.ApplyProfile(converter);
    const TStringList& out = converter.ConvertOptions().OutputOptions();
    int maxrate = 0;
    int gop = 0;
    for (int i = 0; i < out.Count(); ++i) {
        // Names(i) is the part of entry i before '=', and each boolean comparison adds 0 or 1 to
        // its counter.
        maxrate += out.Names(i) == "maxrate";
        gop += out.Names(i) == "g";
    }
    EXPECT_EQ(maxrate, 1);
    EXPECT_EQ(gop, 2);
}

// The image profile puts the thread count back to 1 from the 8 set on the model.
TEST(ConvertProfile, ImageAndX264Profiles) {
    TAVConverter converter(nullptr);
    converter.ConvertOptions().SetThreadCount(8);
    TAVImageProfile image(nullptr);
    image.SetImageType(png);
    EXPECT_TRUE(image.ApplyProfile(converter));
    EXPECT_EQ(converter.ConvertOptions().ThreadCount(), 1);
    TAVX264Profile x264(nullptr);
    x264.ApplyProfile(converter);
    // The x264 profile writes a preset line, medium by default. After Setpreset(veryslow), a
    // second application leaves the whole OutputOptions text as just preset=veryslow, so the
    // medium line was replaced rather than joined.
    EXPECT_EQ(converter.ConvertOptions().OutputOptions().Values("preset"), "medium");
    x264.Setpreset(veryslow);
    x264.ApplyProfile(converter);
    EXPECT_EQ(Text(converter.ConvertOptions().OutputOptions()), "preset=veryslow\n");
}

// A custom audio profile switches video and subtitles off and maps its enums to engine names: MP3
// to libmp3lame and F_MKV to matroska. The bitrate is multiplied by 1000, so 192.5 becomes 192500.
// A sample rate of 0 is written as 0 over the model's 48000, and the profile's Options lines are
// copied into OutputOptions.
TEST(ConvertProfile, CustomAudioProfile) {
    TAVConverter converter(nullptr);
    TAVCustomAudioProfile audio(nullptr);
    audio.SetAudioEncoder(MP3);
    audio.SetFormat(F_MKV);
    audio.SetAudioBitrate(192.5);
    audio.SetSampleRate(0);
    audio.SetAudioChannels(stereo2);
    audio.Options().Add("compression_level=2");
    converter.ConvertOptions().AudioOptions().SetAudioSampleRate(48000);
    EXPECT_TRUE(audio.ApplyProfile(converter));
    const TAVConvertOptions& O = converter.ConvertOptions();
    EXPECT_TRUE(O.VideoOptions().VideoDisable());
    EXPECT_TRUE(O.SubtitleOptions().SubtitleDisable());
    EXPECT_EQ(O.AudioOptions().AudioCodecName(), "libmp3lame");
    EXPECT_EQ(O.OutputFormat(), "matroska");
    EXPECT_EQ(O.AudioOptions().Bitrate(), 192500);
    EXPECT_EQ(O.AudioOptions().AudioSampleRate(), 0);
    EXPECT_EQ(O.AudioOptions().AudioChannels(), 2);
    EXPECT_EQ(Text(O.OutputOptions()), "compression_level=2\n");
    EXPECT_EQ(audio.AudioEncoderName(), "MP3");

    // With audio stream copy on, only video and subtitles are switched off.
    TAVConverter copying(nullptr);
    copying.ConvertOptions().AudioOptions().SetAudioStreamCopy(true);
    // Codec, format and OutputOptions stay at their empty defaults here, although the same profile
    // object wrote them into the first converter.
    EXPECT_TRUE(audio.ApplyProfile(copying));
    EXPECT_TRUE(copying.ConvertOptions().VideoOptions().VideoDisable());
    EXPECT_TRUE(copying.ConvertOptions().SubtitleOptions().SubtitleDisable());
    EXPECT_EQ(copying.ConvertOptions().AudioOptions().AudioCodecName(), "");
    EXPECT_EQ(copying.ConvertOptions().OutputFormat(), "");
    EXPECT_EQ(copying.ConvertOptions().OutputOptions().Count(), 0);
}

// H264 maps to libx264 and adds preset, mbd and level lines, and r2997 becomes the rational
// 30000/1001. Both bitrates are multiplied by 1000, 224 to 224000 and 1500 to 1500000, while the
// model's thread count 4 is left alone.
TEST(ConvertProfile, CustomVideoProfileWithH264) {
    TAVConverter converter(nullptr);
    converter.ConvertOptions().SetThreadCount(4);
    converter.ConvertOptions().VideoOptions().SetFrameHeight(123);
    TAVCustomVideoProfile video(nullptr);
    video.SetVideoEncoder(H264);
    video.SetFrameRate(r2997);
    video.SetAudioBitrate(224);
    video.SetFrameWidth(852);
    video.SetVideoBitrate(1500);
    video.SetFrameAspectRatio(AR4_3);
    EXPECT_TRUE(video.ApplyProfile(converter));
    const TAVConvertOptions& O = converter.ConvertOptions();
    EXPECT_FALSE(O.VideoOptions().VideoDisable());
    EXPECT_TRUE(O.SubtitleOptions().SubtitleDisable());
    EXPECT_EQ(O.VideoOptions().VideoCodecName(), "libx264");
    EXPECT_EQ(O.ThreadCount(), 4);
    EXPECT_EQ(Text(O.OutputOptions()), "preset=faster\nmbd=rd\nlevel=41\n");
    EXPECT_EQ(O.VideoOptions().FrameRate().num(), 30000);
    EXPECT_EQ(O.VideoOptions().FrameRate().den(), 1001);
    EXPECT_EQ(O.AudioOptions().Bitrate(), 224000);
    EXPECT_EQ(O.VideoOptions().FrameWidth(), 852);
    EXPECT_EQ(O.VideoOptions().FrameHeight(), 123); // 0 keeps the model's value
    EXPECT_EQ(O.VideoOptions().Bitrate(), 1500000);
    // AR4_3 is stored as the float nearest to 4/3.
    EXPECT_EQ(O.VideoOptions().FrameAspectRatio(), 1.3333334f);
    // VideoFrameRate reports the chosen rate as a double: 29.97 for r2997, and 0.0 for rOriginal
    // further down.
    EXPECT_DOUBLE_EQ(video.VideoFrameRate(), 29.97);

    // Switching to FLV writes the flv codec and resets threads to 1. rOriginal writes no rate, so
    // the earlier 30000/1001 remains.
    video.SetVideoEncoder(FLV);
    video.SetFrameRate(rOriginal);
    video.ApplyProfile(converter);
    EXPECT_EQ(O.VideoOptions().VideoCodecName(), "flv");
    EXPECT_EQ(O.ThreadCount(), 1);
    EXPECT_EQ(O.VideoOptions().FrameRate().num(), 30000);
    EXPECT_EQ(video.VideoFrameRate(), 0.0);
}

// FrameSize looks the width and height up among the named sizes and returns the first match:
// 852x480 is fsWvga, 1366x768 is fsWxga, and a size with no entry gives fsOriginal.
TEST(ConvertProfile, FrameSizeIsTheFirstMatchingEntry) {
    TAVCustomVideoProfile video(nullptr);
    video.SetFrameWidth(852);
    video.SetFrameHeight(480);
    EXPECT_EQ(video.FrameSize(), fsWvga);
    video.SetFrameWidth(1366);
    video.SetFrameHeight(768);
    EXPECT_EQ(video.FrameSize(), fsWxga);
    video.SetFrameWidth(100);
    video.SetFrameHeight(100);
    EXPECT_EQ(video.FrameSize(), fsOriginal);
}

// Enum values outside their declared range make ApplyProfile throw Exception partway through.
// Values written before the bad field stay in the model.
TEST(ConvertProfile, ValuesOutsideTheEnumerationsFailWithAnAssertion) {
    TAVConverter converter(nullptr);
    TAVCustomVideoProfile video(nullptr);
    video.SetAudioEncoder(static_cast<TCustomAudioEncoder>(42));
    EXPECT_THROW(video.ApplyProfile(converter), Exception);
    video.SetAudioEncoder(AAC);
    video.SetFormat(static_cast<TCustomAVFormat>(99));
    EXPECT_THROW(video.ApplyProfile(converter), Exception);
    EXPECT_EQ(converter.ConvertOptions().AudioOptions().AudioCodecName(),
              "aac"); // written before the failure
    video.SetFormat(F_NONE);
    // A value below the first video encoder is rejected the same way, with the format reset to
    // F_NONE so only the encoder is at fault.
    video.SetVideoEncoder(static_cast<TCustomVideoEncoder>(-1));
    EXPECT_THROW(video.ApplyProfile(converter), Exception);
}

// Saves a custom video profile under key suffix 3 and loads it into a new object. The description
// and one options line hold commas, blanks and double quotes, so the ini encoding must carry them
// through intact. Keys in ProfileSection are the field name plus the index, as IsVideo3 and
// AudioEncoder3 show.
TEST(ConvertProfile, IniRoundTripRestoresEveryValue) {
    // The process id keeps the file name apart from concurrent runs, and the file is removed both
    // before and after the test.
    const auto path =
        std::filesystem::temp_directory_path() / ("qv_profile_" + std::to_string(::getpid()) + ".ini");
    std::filesystem::remove(path);
    {
        TIniFile ini(path.string());
        TAVCustomVideoProfile saved(nullptr);
        saved.SetDescription("My, \"phone\" profile");
        saved.SetExtension(".3gp");
        saved.SetCategory("Mobile");
        saved.SetSampleRate(8000);
        saved.SetAudioEncoder(AMR_NB);
        saved.SetAudioChannels(stereo2);
        saved.SetAudioBitrate(12.2);
        saved.SetFormat(F_3GP);
        saved.Options().Add("ar=8000");
        saved.Options().Add("metadata=title=a b, \"c\"");
        saved.SetFrameWidth(176);
        saved.SetFrameHeight(144);
        saved.SetVideoEncoder(MPEG4);
        saved.SetFrameRate(r1499);
        saved.SetVideoBitrate(96);
        saved.SaveToFile(ini, 3);
        EXPECT_TRUE(ini.ReadBool(ProfileSection, "IsVideo3", false));
        EXPECT_EQ(ini.ReadInteger(ProfileSection, "AudioEncoder3", -1), static_cast<int>(AMR_NB));

        TAVCustomVideoProfile loaded(nullptr);
        loaded.LoadFromFile(ini, 3);
        EXPECT_EQ(loaded.Description(), saved.Description());
        EXPECT_EQ(loaded.Extension(), ".3gp");
        EXPECT_EQ(loaded.Category(), "Mobile");
        EXPECT_EQ(loaded.SampleRate(), 8000);
        EXPECT_EQ(loaded.AudioEncoder(), AMR_NB);
        EXPECT_EQ(loaded.AudioChannels(), stereo2);
        // The fractional bitrate 12.2 survives the round trip.
        EXPECT_DOUBLE_EQ(loaded.AudioBitrate(), 12.2);
        EXPECT_EQ(loaded.Format(), F_3GP);
        EXPECT_EQ(loaded.Options().Text(), saved.Options().Text());
        EXPECT_EQ(loaded.FrameWidth(), 176);
        EXPECT_EQ(loaded.FrameHeight(), 144);
        EXPECT_EQ(loaded.VideoEncoder(), MPEG4);
        EXPECT_EQ(loaded.FrameRate(), r1499);
        EXPECT_EQ(loaded.VideoBitrate(), 96);

        // An audio profile writes IsVideo false; missing keys keep the current values.
        TAVCustomAudioProfile audio(nullptr);
        audio.SaveToFile(ini, 4);
        EXPECT_FALSE(ini.ReadBool(ProfileSection, "IsVideo4", true));
        TAVCustomAudioProfile untouched(nullptr);
        untouched.SetSampleRate(22050);
        // Nothing was written under index 9, so loading finds no keys and the 22050 set beforehand
        // stays.
        untouched.LoadFromFile(ini, 9);
        EXPECT_EQ(untouched.SampleRate(), 22050);
    }
    std::filesystem::remove(path);
}

// A profile joins the list through AddProfile or through its own SetProfileList, and both count:
// audio, added second, sits between vcd and video. SetIndex clamps, moving vcd from 99 to the last
// slot 2 and from -5 to 0.
TEST(ConvertProfile, ListOrderMembershipAndClear) {
    auto list = std::make_unique<TAVProfileList>(nullptr);
    auto* vcd = new TAVVcdProfile(nullptr);
    auto* audio = new TAVCustomAudioProfile(nullptr);
    auto* video = new TAVCustomVideoProfile(nullptr);
    list->AddProfile(vcd);
    audio->SetProfileList(list.get());
    list->AddProfile(video);
    ASSERT_EQ(list->ProfileCount(), 3);
    EXPECT_EQ(vcd->Index(), 0);
    EXPECT_EQ(video->Index(), 2);
    // Adding a profile also makes the list its parent component.
    EXPECT_EQ(video->GetParentComponent(), list.get());

    vcd->SetIndex(99);
    EXPECT_EQ(vcd->Index(), 2);
    vcd->SetIndex(-5);
    EXPECT_EQ(vcd->Index(), 0);
    // SetProfile(0, *audio) throws Exception, and GetProfile(3) throws because 3 equals the count.
    EXPECT_THROW(list->SetProfile(0, *audio), Exception);
    EXPECT_THROW(list->GetProfile(3), Exception);

    // After Clear only vcd remains, at index 0.
    list->Clear();
    ASSERT_EQ(list->ProfileCount(), 1);
    EXPECT_EQ(list->GetProfile(0), vcd);

    // A profile destroyed elsewhere leaves the list; one outside any list has index -1.
    auto* dv = new TAVDvProfile(nullptr);
    list->AddProfile(dv);
    delete dv;
    EXPECT_EQ(list->ProfileCount(), 1);
    TAVDvdProfile loose(nullptr);
    // A profile in no list reports -1, and SetIndex has no effect on it.
    EXPECT_EQ(loose.Index(), -1);
    loose.SetIndex(3);
    EXPECT_EQ(loose.Index(), -1);

    // Moving to another list through the parent-component writer.
    TAVProfileList other(nullptr);
    vcd->SetParentComponent(&other);
    EXPECT_EQ(list->ProfileCount(), 0);
    EXPECT_EQ(other.ProfileCount(), 1);
    // other frees vcd when it goes out of scope; the list frees nothing more.
}

// Each name must create a TAVProfile subclass whose ClassName equals that name. TAVX264Profile is
// not registered, so it cannot be built this way.
TEST(ConvertProfile, ProfileClassesAreRegisteredByName) {
    for (const char* name :
         {"TAVVcdProfile", "TAVSVcdProfile", "TAVDvdProfile", "TAVDvProfile", "TAVDv50Profile",
          "TAVImageProfile", "TAVCustomAudioProfile", "TAVCustomVideoProfile"}) {
        std::unique_ptr<TComponent> created(TClassRegistry::CreateComponent(name, nullptr));
        ASSERT_NE(dynamic_cast<TAVProfile*>(created.get()), nullptr) << name;
        EXPECT_EQ(created->ClassName(), name);
    }
    EXPECT_FALSE(TClassRegistry::IsRegistered("TAVX264Profile"));
}
