#include "storage/engine/engine_hooks.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/engine/data_engine.h"

using namespace vovida;

namespace {

class EngineHooksTest : public ::testing::Test {
  protected:
    TDataEngine engine;

    // The code of the engine error that body raises, 0 when none.
    template <class F>
    static std::uint16_t CodeOf(F&& body) {
        try {
            body();
        } catch (const EVOVIDAEngineError& e) {
            return e.ErrorCode;
        }
        return 0;
    }
};

std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(gen());
    return out;
}

TEST_F(EngineHooksTest, ZlibRoundTrip) {
    std::vector<std::vector<std::uint8_t>> inputs = {{},
                                                     {'x'},
                                                     std::vector<std::uint8_t>(65536, 'a'),
                                                     RandomBytes(65536, 1),
                                                     RandomBytes(300000, 2)};
    for (const auto& in : inputs) {
        for (std::uint8_t level : {0, 1, 6, 9}) {
            const auto packed =
                engine.Compress(in.data(), static_cast<std::int32_t>(in.size()), level);
            const auto unpacked =
                engine.Decompress(packed.data(), static_cast<std::int32_t>(packed.size()));
            EXPECT_EQ(unpacked, in) << in.size() << " at level " << int(level);
        }
    }
    // Repetitive data really shrinks.
    const std::vector<std::uint8_t> same(65536, 'a');
    EXPECT_LT(engine.Compress(same.data(), 65536, 9).size(), 1000u);
}

TEST_F(EngineHooksTest, CompressionFailuresRaise15001And15002) {
    const std::vector<std::uint8_t> text(1000, 'q');
    auto packed = engine.Compress(text.data(), 1000, 6);

    EXPECT_EQ(CodeOf([&] { engine.Compress(text.data(), 1000, 10); }), 15001);  // bad level
    EXPECT_EQ(CodeOf([&] { engine.Compress(text.data(), -1, 6); }), 15001);

    auto cut = packed;
    cut.resize(cut.size() / 2);
    auto damaged = packed;
    damaged[0] ^= 0xFF;  // the zlib header
    auto flipped = packed;
    flipped[flipped.size() - 1] ^= 0x55;  // the checksum
    for (const auto& bad : {cut, damaged, flipped})
        EXPECT_EQ(
            CodeOf([&] { engine.Decompress(bad.data(), static_cast<std::int32_t>(bad.size())); }),
            15002);
    EXPECT_EQ(CodeOf([&] { engine.Decompress(packed.data(), 0); }), 15002);

    try {
        engine.Decompress(cut.data(), static_cast<std::int32_t>(cut.size()));
    } catch (const EVOVIDAEngineError& e) {
        EXPECT_STREQ(e.what(), "VOVIDA Engine Error # 15002 Error uncompressing data");
        EXPECT_EQ(e.TableName, "");
    }
}

TEST_F(EngineHooksTest, InstalledCompressionHandlersReplaceZlib) {
    engine.SetCompressHandler([](const std::uint8_t* in, std::int32_t size, std::uint8_t level) {
        std::vector<std::uint8_t> out(in, in + size);
        out.push_back(level);
        return out;
    });
    engine.SetDecompressHandler([](const std::uint8_t* in, std::int32_t size) {
        if (size < 1) RaiseEngineError(VOVIDA_FILECORRUPT, "", "", "", "T");
        return std::vector<std::uint8_t>(in, in + size - 1);
    });
    const std::string text = "abc";
    const auto packed = engine.Compress(text.data(), 3, 42);  // the level is passed as given
    EXPECT_EQ(packed, (std::vector<std::uint8_t>{'a', 'b', 'c', 42}));
    EXPECT_EQ(engine.Decompress(packed.data(), 4), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    // Whatever a handler raises becomes the engine's own failure code.
    EXPECT_EQ(CodeOf([&] { engine.Decompress(packed.data(), 0); }), 15002);
    engine.SetCompressHandler(
        [](const std::uint8_t*, std::int32_t, std::uint8_t) -> std::vector<std::uint8_t> {
            throw std::bad_alloc();
        });
    EXPECT_EQ(CodeOf([&] { engine.Compress(text.data(), 3, 1); }), 15001);

    // Clearing the handlers brings zlib back.
    engine.SetCompressHandler(nullptr);
    engine.SetDecompressHandler(nullptr);
    const auto z = engine.Compress(text.data(), 3, 6);
    EXPECT_EQ(z[0], 0x78);  // a zlib stream header
    EXPECT_EQ(engine.Decompress(z.data(), static_cast<std::int32_t>(z.size())).size(), 3u);
}

TEST_F(EngineHooksTest, TextIndexFiltersAndTheirFailures) {
    EXPECT_EQ(engine.DoTextIndexFilter("T", "F", "As is"), "As is");
    EXPECT_TRUE(engine.DoTextIndexTokenFilter("T", "F", "word"));

    engine.SetTextIndexFilterHandler(
        [](const std::string& table, const std::string& field, std::string& text) {
            if (text == "fail") throw std::runtime_error("filter failed");
            text = table + "." + field + ":" + text;
        });
    engine.SetTextIndexTokenFilterHandler(
        [](const std::string&, const std::string&, const std::string& word, bool& include) {
            if (word == "fail") throw std::runtime_error("token filter failed");
            include = word != "skip";
        });
    EXPECT_EQ(engine.DoTextIndexFilter("Items", "Notes", "text"), "Items.Notes:text");
    EXPECT_EQ(engine.DoTextIndexFilter("Items", "Notes", "fail"), "fail");
    EXPECT_FALSE(engine.DoTextIndexTokenFilter("Items", "Notes", "skip"));
    EXPECT_TRUE(engine.DoTextIndexTokenFilter("Items", "Notes", "keep"));
    EXPECT_TRUE(engine.DoTextIndexTokenFilter("Items", "Notes", "fail"));
}

TEST_F(EngineHooksTest, CustomFunctionsPassThroughAndFailuresTravelOn) {
    TCustomFunctionCall call;
    call.FunctionName = "DOUBLEIT";
    call.ParamCount = 1;
    call.ResultType = 6;
    EXPECT_FALSE(engine.DoCustomFunction(call).has_value());  // no handler: NULL

    engine.SetCustomFunctionHandler(
        [](const TCustomFunctionCall& c) -> std::optional<std::vector<std::uint8_t>> {
            if (c.FunctionName == "BROKEN") throw std::runtime_error("bad argument");
            if (c.FunctionName == "NOTHING") return std::nullopt;
            return std::vector<std::uint8_t>{static_cast<std::uint8_t>(c.ParamCount), c.ResultType};
        });
    EXPECT_EQ(engine.DoCustomFunction(call), (std::vector<std::uint8_t>{1, 6}));
    call.FunctionName = "NOTHING";
    EXPECT_FALSE(engine.DoCustomFunction(call).has_value());
    call.FunctionName = "BROKEN";
    EXPECT_THROW(engine.DoCustomFunction(call), std::runtime_error);
}

}  // namespace
