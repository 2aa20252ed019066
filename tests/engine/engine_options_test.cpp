// Option routing (opt_default) and per-stream option selection (filter_codec_opts,
// setup_find_stream_info_opts) of the engine library, checked against a small real file.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "TempDir.h"
#include "qvengine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Dict = std::map<std::string, std::string>;

// An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous entry
// continues the walk; a null dictionary gives an empty map.
Dict to_map(const AVDictionary* d) {
    Dict out;
    const AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(d, "", e, AV_DICT_IGNORE_SUFFIX)))
        out[e->key] = e->value;
    return out;
}

// Frees the four option dictionaries that opt_default can fill, then the context itself.
struct ContextDeleter {
    void operator()(TFfmpegContext* c) const {
        av_dict_free(&c->sws_dict);
        av_dict_free(&c->swr_opts);
        av_dict_free(&c->format_opts);
        av_dict_free(&c->codec_opts);
        av_free(c);
    }
};
using ContextPtr = std::unique_ptr<TFfmpegContext, ContextDeleter>;

// Owns one dictionary and frees it on destruction; a move hands the pointer over and nulls the
// source, so the dictionary returned from make_opts is freed once; move assignment is deleted.
struct DictHolder {
    AVDictionary* d = nullptr;
    DictHolder() = default;
    DictHolder(DictHolder&& other) noexcept : d(std::exchange(other.d, nullptr)) {}
    DictHolder& operator=(DictHolder&&) = delete;
    ~DictHolder() { av_dict_free(&d); }
};

// Input contexts come from avformat_open_input and must be closed; output contexts are only
// allocated and never opened, so freeing them is enough.
struct InputDeleter {
    void operator()(AVFormatContext* s) const { avformat_close_input(&s); }
};
struct OutputDeleter {
    void operator()(AVFormatContext* s) const { avformat_free_context(s); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputDeleter>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputDeleter>;

// ---------------------------------------------------------------------------------------------------------

TEST(EngineContext, StartsWithEveryMemberEmpty) {
    // A fresh context must hold no dictionaries, callback, input files or state.
    ContextPtr ctx(init_ffmpeg_context());
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->sws_dict, nullptr);
    EXPECT_EQ(ctx->swr_opts, nullptr);
    EXPECT_EQ(ctx->format_opts, nullptr);
    EXPECT_EQ(ctx->codec_opts, nullptr);
    EXPECT_EQ(ctx->enc_callback, nullptr);
    EXPECT_EQ(ctx->input_files, nullptr);
    EXPECT_EQ(ctx->nb_input_files, 0);
    EXPECT_EQ(ctx->g_state, nullptr);
}

// ---------------------------------------------------------------------------------------------------------

enum Layer : unsigned { kCodec = 1, kFormat = 2, kScaler = 4, kResampler = 8 };

// layers is a Layer bit mask, so one case can expect several layers: err_detect expects kCodec |
// kFormat, which is 3.
struct RouteCase {
    const char* opt;
    const char* arg;
    unsigned layers;
};

// Which dictionaries of ctx hold opt, as a Layer mask; every holder must hold exactly opt=arg.
unsigned layers_holding(const TFfmpegContext& ctx, const RouteCase& c) {
    // Each dictionary is paired with its Layer bit.
    const std::pair<Layer, const AVDictionary*> dicts[] = {{kCodec, ctx.codec_opts},
                                                           {kFormat, ctx.format_opts},
                                                           {kScaler, ctx.sws_dict},
                                                           {kResampler, ctx.swr_opts}};
    unsigned mask = 0;
    for (const auto& [layer, d] : dicts) {
        const Dict m = to_map(d);
        // An empty or null dictionary adds no bit, so the mask names exactly the dictionaries that
        // hold something.
        if (m.empty())
            continue;
        // Each holder must contain only opt with arg, so a stray extra entry or a rewritten key
        // fails.
        EXPECT_EQ(m, (Dict{{c.opt, c.arg}})) << "layer " << layer;
        mask |= layer;
    }
    return mask;
}

TEST(EngineOptDefault, RoutesEachOptionToTheLayersThatKnowIt) {
    const RouteCase cases[] = {
        {"b:v", "1M", kCodec}, // stored with its specifier
        {"b", "128k", kCodec},
        {"threads:a", "2", kCodec},          // the scaler knows "threads" too, but the codec layer takes it
        {"flags", "+global_header", kCodec}, // the resampler knows "flags" too
        {"ar", "44100", kCodec},
        {"ac", "2", kCodec},
        {"crf", "23", kCodec}, // private option of an encoder, reached through the codec class
        {"crf:v:0", "20", kCodec},
        {"vb", "1M", kCodec}, // media letter + generic codec option
        {"probesize", "5000000", kFormat},
        {"analyzeduration", "1000000", kFormat},
        {"scan_all_pmts", "1", kFormat}, // demuxer private option
        {"rw_timeout", "1000", kFormat}, // protocol private option
        {"err_detect", "crccheck", kCodec | kFormat},
        {"sws_flags", "bicubic", kScaler},
        {"sws_dither", "bayer", kScaler},
        {"dither_method", "triangular", kResampler},
        {"resampler", "swr", kResampler},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.opt);
        // A fresh context for each case keeps one case's entries out of the next case's mask.
        ContextPtr ctx(init_ffmpeg_context());
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(opt_default(ctx.get(), nullptr, c.opt, c.arg), 0);
        EXPECT_EQ(layers_holding(*ctx, c), c.layers);
    }
}

TEST(EngineOptDefault, RefusesWithoutStoring) {
    const struct {
        const char* opt;
        const char* arg;
        int expected; // 0: any negative code
    } cases[] = {
        {"bogus", "1", AVERROR_OPTION_NOT_FOUND},
        {"bogus:v", "1", AVERROR_OPTION_NOT_FOUND},
        {":v", "1", AVERROR_OPTION_NOT_FOUND},
        {"srcw", "320", AVERROR(EINVAL)}, // scaler geometry belongs to the engine
        {"dst_format", "yuv420p", AVERROR(EINVAL)},
        {"sws_flags", "no_such_flag", 0},       // refused by a scaler context
        {"dither_method", "no_such_method", 0}, // refused by a resampler context
        {"", "1", AVERROR(EINVAL)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opt);
        ContextPtr ctx(init_ffmpeg_context());
        ASSERT_NE(ctx, nullptr);
        const int ret = opt_default(ctx.get(), nullptr, c.opt, c.arg);
        if (c.expected)
            EXPECT_EQ(ret, c.expected);
        else
            EXPECT_LT(ret, 0);
        // A refused option must leave all four dictionaries null, with nothing stored along the
        // way.
        EXPECT_EQ(ctx->codec_opts, nullptr);
        EXPECT_EQ(ctx->format_opts, nullptr);
        EXPECT_EQ(ctx->sws_dict, nullptr);
        EXPECT_EQ(ctx->swr_opts, nullptr);
    }

    ContextPtr ctx(init_ffmpeg_context());
    // A null context, option name or value is refused with EINVAL.
    EXPECT_EQ(opt_default(nullptr, nullptr, "b", "1"), AVERROR(EINVAL));
    EXPECT_EQ(opt_default(ctx.get(), nullptr, nullptr, "1"), AVERROR(EINVAL));
    EXPECT_EQ(opt_default(ctx.get(), nullptr, "b", nullptr), AVERROR(EINVAL));
}

TEST(EngineOptDefault, RelativeFlagValuesAccumulateOtherValuesReplace) {
    ContextPtr ctx(init_ffmpeg_context());
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(opt_default(ctx.get(), nullptr, "flags", "+global_header"), 0);
    // Values that start with + or - are appended to the stored flags, giving
    // "+global_header-bitexact", while threads is replaced, 2 by 4.
    ASSERT_EQ(opt_default(ctx.get(), nullptr, "flags", "-bitexact"), 0);
    ASSERT_EQ(opt_default(ctx.get(), nullptr, "threads", "2"), 0);
    ASSERT_EQ(opt_default(ctx.get(), nullptr, "threads", "4"), 0);
    // The specifier is part of the key, so "threads:v" is stored beside "threads" rather than
    // replacing it.
    ASSERT_EQ(opt_default(ctx.get(), nullptr, "threads:v", "1"), 0);
    EXPECT_EQ(to_map(ctx->codec_opts),
              (Dict{{"flags", "+global_header-bitexact"}, {"threads", "4"}, {"threads:v", "1"}}));

    // An absolute flag value starts over.
    ASSERT_EQ(opt_default(ctx.get(), nullptr, "flags", "bitexact"), 0);
    EXPECT_EQ(to_map(ctx->codec_opts).at("flags"), "bitexact");
}

// ---------------------------------------------------------------------------------------------------------

// A one-second file with an mpeg4 video stream (index 0) and an aac audio stream (index 1), made with the
// ffmpeg tool in a private temporary folder.
class EngineStreamOptions : public ::testing::Test {
protected:
    void SetUp() override {
        // SetUp needs the ffmpeg tool on the PATH; the path is quoted for the shell, and a failed
        // ASSERT here stops the test before its body runs.
        path_ = dir_.File("av.mkv");
        const std::string cmd =
            "ffmpeg -nostdin -v error -f lavfi -i testsrc2=s=64x48:d=1 -f lavfi -i sine=d=1 "
            "-c:v mpeg4 -c:a aac -shortest '" +
            path_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

        AVFormatContext* ic = nullptr;
        ASSERT_EQ(avformat_open_input(&ic, path_.c_str(), nullptr, nullptr), 0);
        input_.reset(ic);
        // The tests below rely on this layout: stream 0 is mpeg4 video and stream 1 is aac audio.
        ASSERT_EQ(input_->nb_streams, 2u);
        ASSERT_EQ(input_->streams[0]->codecpar->codec_id, AV_CODEC_ID_MPEG4);
        ASSERT_EQ(input_->streams[1]->codecpar->codec_id, AV_CODEC_ID_AAC);
    }

    // Closes the input while the temporary folder still exists.
    void TearDown() override { input_.reset(); }

    // An output context whose streams mirror the input's, so options are selected for encoders.
    OutputPtr mirror_as_output() {
        AVFormatContext* oc = nullptr;
        // The matroska muxer context is allocated without a file; copying each input stream's
        // codec parameters gives the output streams the same codec ids and media types.
        if (avformat_alloc_output_context2(&oc, nullptr, "matroska", nullptr) < 0)
            return nullptr;
        OutputPtr out(oc);
        for (unsigned i = 0; i < input_->nb_streams; i++) {
            AVStream* st = avformat_new_stream(oc, nullptr);
            // On any failure null is returned, and OutputPtr frees what was built so far.
            if (!st || avcodec_parameters_copy(st->codecpar, input_->streams[i]->codecpar) < 0)
                return nullptr;
        }
        return out;
    }

    // Sets each pair in order with flags 0, so a repeated key keeps its last value; the holder is
    // returned by move.
    static DictHolder make_opts(const std::vector<std::pair<const char*, const char*>>& entries) {
        DictHolder h;
        for (const auto& [k, v] : entries)
            av_dict_set(&h.d, k, v, 0);
        return h;
    }

    qvtest::TempDir dir_;
    std::string path_;
    InputPtr input_;
};

struct SelectCase {
    const char* key;
    const char* value;
    Dict video; // what the video stream receives
    Dict audio; // what the audio stream receives
};

// Filters each of streams 0 and 1 with its own codec id and no codec, and compares the result with
// what that stream should receive.
void expect_selection(AVFormatContext* s, const SelectCase& c) {
    SCOPED_TRACE(c.key);
    DictHolder opts;
    ASSERT_EQ(av_dict_set(&opts.d, c.key, c.value, 0), 0);
    const Dict* expected[] = {&c.video, &c.audio};
    for (unsigned i = 0; i < 2; i++) {
        AVStream* st = s->streams[i];
        DictHolder got;
        // filter_codec_opts writes the selection into got, which frees it when the iteration ends.
        ASSERT_EQ(filter_codec_opts(opts.d, st->codecpar->codec_id, s, st, nullptr, &got.d, nullptr), 0);
        EXPECT_EQ(to_map(got.d), *expected[i]) << "stream " << i;
    }
    // Filtering must neither consume nor rewrite the source dictionary.
    EXPECT_EQ(to_map(opts.d), (Dict{{c.key, c.value}})) << "the source dictionary must stay as it was";
}

TEST_F(EngineStreamOptions, SelectsDecoderOptionsPerStream) {
    // On an input context, "threads:a" reaches only the audio stream and "threads:0" only stream
    // 0, each with the specifier stripped; options that apply only to encoding reach neither
    // stream.
    const SelectCase cases[] = {
        {"threads:a", "2", {}, {{"threads", "2"}}},
        {"threads:0", "3", {{"threads", "3"}}, {}},
        {"skip_frame", "nokey", {{"skip_frame", "nokey"}}, {}}, // a video-only decoding option
        {"flags", "+bitexact", {{"flags", "+bitexact"}}, {{"flags", "+bitexact"}}},
        {"dual_mono_mode", "main", {}, {{"dual_mono_mode", "main"}}}, // private option of the aac decoder
        {"b:v", "1M", {}, {}},                                        // encoding-only option
        {"b", "1M", {}, {}},
        {"bogus", "1", {}, {}},
    };
    for (const SelectCase& c : cases)
        expect_selection(input_.get(), c);
}

TEST_F(EngineStreamOptions, SelectsEncoderOptionsPerStream) {
    OutputPtr out = mirror_as_output();
    ASSERT_NE(out, nullptr);
    // On the output context encoding options pass and decoding-only ones drop, and "b" without a
    // specifier reaches both streams.
    const SelectCase cases[] = {
        {"b:v", "1M", {{"b", "1M"}}, {}},
        {"b:a", "96k", {}, {{"b", "96k"}}},
        {"b", "200k", {{"b", "200k"}}, {{"b", "200k"}}},
        {"threads:a", "2", {}, {{"threads", "2"}}},
        {"vb", "1M", {{"b", "1M"}}, {}},    // media letter form resolves to the bare option on its type
        {"ab", "96k", {}, {{"ab", "96k"}}}, // a generic audio option of its own, kept as named
        {"skip_frame", "nokey", {}, {}},    // decoding-only option
        {"crf", "23", {}, {}},              // neither the mpeg4 nor the aac encoder has it
    };
    for (const SelectCase& c : cases)
        expect_selection(out.get(), c);
}

TEST_F(EngineStreamOptions, ChecksPrivateOptionsOfTheGivenCodecAndKeepsAllWithoutOne) {
    OutputPtr out = mirror_as_output();
    ASSERT_NE(out, nullptr);
    AVStream* video = out->streams[0];
    DictHolder opts = make_opts({{"crf", "23"}, {"bogus", "1"}});

    // libx264 may be absent from the build, so the check with an explicit codec runs only when it
    // is found; given that codec, its private crf passes and bogus is dropped.
    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    if (x264) {
        DictHolder got;
        ASSERT_EQ(filter_codec_opts(opts.d, AV_CODEC_ID_H264, out.get(), video, x264, &got.d, nullptr), 0);
        EXPECT_EQ(to_map(got.d), (Dict{{"crf", "23"}}));
    }

    // No codec given and none known for the id: nothing to check against, so every entry is kept.
    DictHolder got;
    ASSERT_EQ(filter_codec_opts(opts.d, AV_CODEC_ID_NONE, out.get(), video, nullptr, &got.d, nullptr), 0);
    EXPECT_EQ(to_map(got.d), (Dict{{"crf", "23"}, {"bogus", "1"}}));
}

TEST_F(EngineStreamOptions, InvalidSpecifierFailsAndLeavesResultUntouched) {
    // "b:z" carries a specifier that is not valid, which makes filtering fail for both streams.
    DictHolder opts = make_opts({{"threads", "2"}, {"b:z", "1M"}});
    // sentinel is only ever compared, never dereferenced: any write to the result by
    // filter_codec_opts would change it.
    AVDictionary* sentinel = reinterpret_cast<AVDictionary*>(&opts);
    for (unsigned i = 0; i < 2; i++) {
        AVStream* st = input_->streams[i];
        AVDictionary* got = sentinel;
        EXPECT_LT(filter_codec_opts(opts.d, st->codecpar->codec_id, input_.get(), st, nullptr, &got, nullptr),
                  0);
        EXPECT_EQ(got, sentinel);
    }

    AVDictionary** per_stream = reinterpret_cast<AVDictionary**>(&opts);
    // setup_find_stream_info_opts also fails on that specifier, here with no context, and leaves
    // the output pointer as it was.
    EXPECT_LT(setup_find_stream_info_opts(nullptr, input_.get(), opts.d, &per_stream), 0);
    EXPECT_EQ(per_stream, reinterpret_cast<AVDictionary**>(&opts));
}

TEST_F(EngineStreamOptions, StreamInfoOptionsComeOnePerStreamAndAreUsable) {
    ContextPtr ctx(init_ffmpeg_context());
    ASSERT_NE(ctx, nullptr);
    // probesize goes to the format dictionary, so codec_opts ends up holding threads:a, skip_frame
    // and b:v.
    for (const auto& [k, v] :
         {std::pair{"threads:a", "2"}, {"skip_frame", "nokey"}, {"b:v", "1M"}, {"probesize", "100000"}})
        ASSERT_EQ(opt_default(ctx.get(), nullptr, k, v), 0) << k;

    AVDictionary** per_stream = nullptr;
    ASSERT_EQ(setup_find_stream_info_opts(ctx.get(), input_.get(), ctx->codec_opts, &per_stream), 0);
    ASSERT_NE(per_stream, nullptr);
    // Video keeps only skip_frame and audio only threads; b:v is dropped as an encoding-only
    // option.
    EXPECT_EQ(to_map(per_stream[0]), (Dict{{"skip_frame", "nokey"}}));
    EXPECT_EQ(to_map(per_stream[1]), (Dict{{"threads", "2"}}));

    // The array is in the form avformat_find_stream_info takes; the caller frees what is left.
    EXPECT_GE(avformat_find_stream_info(input_.get(), per_stream), 0);
    for (unsigned i = 0; i < input_->nb_streams; i++)
        av_dict_free(&per_stream[i]);
    av_free(per_stream);
}

// With zero streams the call succeeds and writes null over the sentinel instead of allocating an
// array.
TEST(EngineStreamInfoOptions, NoStreamsGiveNoArray) {
    AVFormatContext* s = avformat_alloc_context();
    ASSERT_NE(s, nullptr);
    DictHolder opts;
    av_dict_set(&opts.d, "threads", "2", 0);
    AVDictionary** per_stream = reinterpret_cast<AVDictionary**>(&opts);
    EXPECT_EQ(setup_find_stream_info_opts(nullptr, s, opts.d, &per_stream), 0);
    EXPECT_EQ(per_stream, nullptr);
    avformat_free_context(s);
}

} // namespace
