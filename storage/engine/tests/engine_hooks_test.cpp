/*
 * Checks the points where an application can replace parts of the engine: compression, ciphers,
 * text index filters and custom functions. Most tests first pin what the engine does with no
 * handler, then install lambdas and check what reaches them and what comes back. Failures are
 * treated differently by kind: compression errors become fixed engine codes, text filter errors
 * are swallowed, and errors from custom functions or cipher handlers reach the caller unchanged.
 * The word splitting tests build on the default character sets, and one of them runs the words
 * through an installed token filter.
 */
#include "storage/engine/engine_hooks.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/engine/data_engine.h"
#include "storage/engine/tests/engine_test_support.h"
#include "storage/lib/blowfish_cipher.h"
#include "storage/lib/md5_digest.h"

using namespace vovida;

namespace {

using enginetest::CodeOf;

// The handlers are stored in the engine, so a new engine for every test keeps one test's lambdas
// from reaching the next.
class EngineHooksTest : public ::testing::Test {
  protected:
    TDataEngine engine;
};

// The same seed gives the same bytes on every run, so a failure can be repeated. Such data hardly
// compresses, which exercises the case where the packed form is no smaller than the input.
std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(gen());
    return out;
}

TEST_F(EngineHooksTest, ZlibRoundTrip) {
    // The sizes run from nothing through one byte to more than 64 KB, and the kinds cover both
    // highly repetitive and random data.
    std::vector<std::vector<std::uint8_t>> inputs = {{},
                                                     {'x'},
                                                     std::vector<std::uint8_t>(65536, 'a'),
                                                     RandomBytes(65536, 1),
                                                     RandomBytes(300000, 2)};
    for (const auto& in : inputs) {
        // Level 0 makes zlib store the data without compressing it and 9 is its highest level, so
        // both ends of its range are tried.
        for (std::uint8_t level : {0, 1, 6, 9}) {
            const auto packed =
                engine.Compress(in.data(), static_cast<std::int32_t>(in.size()), level);
            // The bound passed is the exact original size, so the round trip also shows that
            // output which just fits is accepted.
            const auto unpacked =
                engine.Decompress(packed.data(), static_cast<std::int32_t>(packed.size()),
                                  static_cast<std::int32_t>(in.size()));
            EXPECT_EQ(unpacked, in) << in.size() << " at level " << int(level);
        }
    }
    // Repetitive data really shrinks.
    const std::vector<std::uint8_t> same(65536, 'a');
    EXPECT_LT(engine.Compress(same.data(), 65536, 9).size(), 1000u);
}

TEST_F(EngineHooksTest, DecompressionStopsAtTheMostTheCallerAccepts) {
    // Pins the fault that zlib output was let grow to 2 GB whatever the caller could
    // take: a stream one byte longer than the bound already fails.
    const std::vector<std::uint8_t> zeros(100000, 0);
    const std::vector<std::uint8_t> random = RandomBytes(5000, 3);
    const std::vector<std::uint8_t> nothing;
    // The rows refer to the vectors above instead of copying them, so those have to stay alive as
    // long as the table. A Code of 0 stands for a call that raises nothing.
    const struct {
        const char* What;
        const std::vector<std::uint8_t>& Data;
        std::int32_t Most;
        std::uint16_t Code;
    } cases[] = {
        {"zeros, exactly the most", zeros, 100000, 0},
        {"zeros, one byte beyond the most", zeros, 99999, 15002},
        {"zeros, far beyond the most", zeros, 64, 15002},
        {"random bytes, exactly the most", random, 5000, 0},
        {"random bytes, one byte beyond the most", random, 4999, 15002},
        {"nothing, with no room", nothing, 0, 0},
        {"a negative most", random, -1, 15002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const auto packed =
            engine.Compress(c.Data.data(), static_cast<std::int32_t>(c.Data.size()), 6);
        std::vector<std::uint8_t> restored;
        // The result is assigned inside the lambda, so it can still be compared after CodeOf has
        // turned a raise into a number.
        EXPECT_EQ(CodeOf([&] {
                      restored = engine.Decompress(
                          packed.data(), static_cast<std::int32_t>(packed.size()), c.Most);
                  }),
                  c.Code);
        // The output is compared only on success, because a raise skips the assignment and leaves
        // the vector empty.
        if (c.Code == 0) {
            EXPECT_EQ(restored, c.Data);
        }
    }
}

TEST_F(EngineHooksTest, CompressionFailuresRaise15001And15002) {
    const std::vector<std::uint8_t> text(1000, 'q');
    auto packed = engine.Compress(text.data(), 1000, 6);

    // The built-in zlib path takes levels up to 9, so 10 is the first one above the range. The
    // negative size on the next line has to fail with the same code.
    EXPECT_EQ(CodeOf([&] { engine.Compress(text.data(), 1000, 10); }), 15001);  // bad level
    EXPECT_EQ(CodeOf([&] { engine.Compress(text.data(), -1, 6); }), 15001);

    auto cut = packed;
    // Half a stream decodes without a wrong byte but ends too early, so the missing end itself
    // must count as a failure.
    cut.resize(cut.size() / 2);
    auto damaged = packed;
    // Flipping all bits turns the usual first byte 0x78 into 0x87. Its low four bits are then 7,
    // while zlib expects 8 there for its compression method.
    damaged[0] ^= 0xFF;  // the zlib header
    auto flipped = packed;
    // The stream ends with a checksum of the original data. The compressed part is intact here, so
    // this case fails only if the checksum is really compared.
    flipped[flipped.size() - 1] ^= 0x55;  // the checksum
    for (const auto& bad : {cut, damaged, flipped})
        EXPECT_EQ(CodeOf([&] {
                      engine.Decompress(bad.data(), static_cast<std::int32_t>(bad.size()), 1000);
                  }),
                  15002);
    // Empty input is an error and not an empty result: even zero bytes of data compress to a
    // stream with a header and a checksum.
    EXPECT_EQ(CodeOf([&] { engine.Decompress(packed.data(), 0, 1000); }), 15002);

    try {
        engine.Decompress(cut.data(), static_cast<std::int32_t>(cut.size()), 1000);
    } catch (const EVOVIDAEngineError& e) {
        // The message for 15002 has no words to fill, and the exception names no table, because
        // these calls work on a buffer and know nothing of where it came from.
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
    engine.SetDecompressHandler([](const std::uint8_t* in, std::int32_t size, std::int32_t) {
        // Raises an engine error with a different code on purpose, to show further down that even
        // this is replaced by 15002.
        if (size < 1) RaiseEngineError(VOVIDA_FILECORRUPT, "", "", "", "T");
        return std::vector<std::uint8_t>(in, in + size - 1);
    });
    const std::string text = "abc";
    const auto packed = engine.Compress(text.data(), 3, 42);  // the level is passed as given
    EXPECT_EQ(packed, (std::vector<std::uint8_t>{'a', 'b', 'c', 42}));
    EXPECT_EQ(engine.Decompress(packed.data(), 4, 3), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    // Whatever a handler raises becomes the engine's own failure code, and so does a
    // result beyond the most the caller accepts.
    EXPECT_EQ(CodeOf([&] { engine.Decompress(packed.data(), 0, 3); }), 15002);
    // The handler ignores the bound it is given and returns 3 bytes where 2 are allowed, so the
    // engine itself has to check the size of the result.
    EXPECT_EQ(CodeOf([&] { engine.Decompress(packed.data(), 4, 2); }), 15002);
    engine.SetCompressHandler(
        [](const std::uint8_t*, std::int32_t, std::uint8_t) -> std::vector<std::uint8_t> {
            // An exception that has nothing to do with the engine is turned into 15001 as well, so
            // callers of Compress have one code to handle.
            throw std::bad_alloc();
        });
    EXPECT_EQ(CodeOf([&] { engine.Compress(text.data(), 3, 1); }), 15001);

    // Clearing the handlers brings zlib back.
    engine.SetCompressHandler(nullptr);
    // Both handlers have to be cleared together, or data packed by zlib would be handed to a
    // handler that merely drops its last byte.
    engine.SetDecompressHandler(nullptr);
    const auto z = engine.Compress(text.data(), 3, 6);
    EXPECT_EQ(z[0], 0x78);  // a zlib stream header
    EXPECT_EQ(engine.Decompress(z.data(), static_cast<std::int32_t>(z.size()), 3).size(), 3u);
}

TEST_F(EngineHooksTest, TextIndexFiltersAndTheirFailures) {
    // Without handlers the text comes back unchanged and the word is accepted, so indexing works
    // with no setup.
    EXPECT_EQ(engine.DoTextIndexFilter("T", "F", "As is"), "As is");
    EXPECT_TRUE(engine.DoTextIndexTokenFilter("T", "F", "word"));

    engine.SetTextIndexFilterHandler(
        [](const std::string& table, const std::string& field, std::string& text) {
            // Throws before it touches the text, and the caller then gets the original text back.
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
    // A token filter that throws counts as accepting the word, just as a failed text filter leaves
    // the text as it was. A faulty handler therefore doesn't make words disappear from the index.
    EXPECT_TRUE(engine.DoTextIndexTokenFilter("Items", "Notes", "fail"));
}

TEST_F(EngineHooksTest, CustomFunctionsPassThroughAndFailuresTravelOn) {
    TCustomFunctionCall call;
    call.FunctionName = "DOUBLEIT";
    call.ParamCount = 1;
    call.ResultType = 6;
    // An empty optional stands for NULL, so a function nobody handles and one that returns nothing
    // look the same to the caller.
    EXPECT_FALSE(engine.DoCustomFunction(call).has_value());  // no handler: NULL

    engine.SetCustomFunctionHandler(
        [](const TCustomFunctionCall& c) -> std::optional<std::vector<std::uint8_t>> {
            if (c.FunctionName == "BROKEN") throw std::runtime_error("bad argument");
            if (c.FunctionName == "NOTHING") return std::nullopt;
            return std::vector<std::uint8_t>{static_cast<std::uint8_t>(c.ParamCount), c.ResultType};
        });
    // The result bytes are built from ParamCount 1 and ResultType 6, which proves that the call
    // description reached the handler intact.
    EXPECT_EQ(engine.DoCustomFunction(call), (std::vector<std::uint8_t>{1, 6}));
    call.FunctionName = "NOTHING";
    EXPECT_FALSE(engine.DoCustomFunction(call).has_value());
    call.FunctionName = "BROKEN";
    // Unlike a compression failure, the exception keeps its own type and isn't given an engine
    // code.
    EXPECT_THROW(engine.DoCustomFunction(call), std::runtime_error);
}

TEST_F(EngineHooksTest, DefaultCipherIsBlowfishKeyedWithTheDigest) {
    // The cipher is keyed with the 16 bytes of the digest and not with the text of the password,
    // so a password of any length gives a key of the same size.
    const TMD5Digest key = DigestStringMD5("secret");
    const TCipherContext context = engine.CryptoInit(key.data(), 16);
    EXPECT_EQ(context.Size, 4184);

    // Twenty bytes make two whole blocks of 8 and a rest of 4. The checks below expect both blocks
    // to change and the last 4 bytes to stay as they were, so a buffer that must be fully
    // encrypted needs a length that is a multiple of 8.
    std::vector<std::uint8_t> plain(20);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 7);
    auto data = plain;
    engine.EncryptBuffer(context, data.data(), 20);
    EXPECT_NE(std::vector<std::uint8_t>(data.begin(), data.begin() + 8),
              std::vector<std::uint8_t>(plain.begin(), plain.begin() + 8));
    EXPECT_NE(std::vector<std::uint8_t>(data.begin() + 8, data.begin() + 16),
              std::vector<std::uint8_t>(plain.begin() + 8, plain.begin() + 16));
    EXPECT_EQ(std::vector<std::uint8_t>(data.begin() + 16, data.end()),
              std::vector<std::uint8_t>(plain.begin() + 16, plain.end()));

    // The same as the support library's buffer rule with a context of its own.
    TBlowfishContext reference{};
    BlowfishInit(reference, key.data(), 16, nullptr);
    auto expected = plain;
    BlowfishEncryptBuffer(reference, expected.data(), expected.size());
    EXPECT_EQ(data, expected);

    // Each buffer is its own chain from the reset state.
    auto again = plain;
    // Uses the same context a second time. If the chain went on from the first buffer, the same
    // input would now give different output, and buffers could not be decrypted independently of
    // their order.
    engine.EncryptBuffer(context, again.data(), 20);
    EXPECT_EQ(again, data);
    engine.DecryptBuffer(context, again.data(), 20);
    EXPECT_EQ(again, plain);

    auto shortBuffer = std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7};
    engine.EncryptBuffer(context, shortBuffer.data(), 7);
    // A negative size must do nothing. Together with the 7-byte call before it, which holds no
    // whole block, it leaves the buffer untouched.
    engine.EncryptBuffer(context, shortBuffer.data(), -8);
    EXPECT_EQ(shortBuffer, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7}));

    // A different key gives a different cipher text.
    const TMD5Digest other = DigestStringMD5("Secret");
    auto otherData = plain;
    // The password differs in the case of one letter, so this also shows that case matters when
    // the key is derived.
    engine.EncryptBuffer(engine.CryptoInit(other.data(), 16), otherData.data(), 20);
    EXPECT_NE(otherData, data);
}

TEST_F(EngineHooksTest, InstalledCipherHandlersAndTheResetAfterAFailure) {
    // A toy cipher state: one key byte, and a counter that shows how often the engine called the
    // reset handler.
    struct Xor {
        std::uint8_t key;
        int resets = 0;
    };
    engine.SetCryptoInitHandler([](const std::uint8_t* key, std::int32_t) {
        // The context owns the state through a shared pointer without a type, and the block and
        // reset handlers get it back as a void pointer that they cast themselves.
        return TCipherContext{std::make_shared<Xor>(Xor{key[0]}), sizeof(Xor)};
    });
    engine.SetEncryptBlockHandler([](void* context, std::uint8_t* block) {
        auto* x = static_cast<Xor*>(context);
        if (block[0] == 0xEE) throw std::runtime_error("refused");
        // The handler sees one block of 8 bytes at a time. Splitting the buffer into blocks is the
        // engine's work.
        for (int i = 0; i < 8; ++i) block[i] ^= x->key;
    });
    engine.SetCryptoResetHandler([](void* context) { ++static_cast<Xor*>(context)->resets; });
    const std::uint8_t key = 0x5A;
    const TCipherContext context = engine.CryptoInit(&key, 1);
    // A plain pointer for looking at the counter. It is valid as long as the context holds the
    // state.
    auto* x = static_cast<Xor*>(context.Data.get());

    std::vector<std::uint8_t> data(16, 1);
    engine.EncryptBuffer(context, data.data(), 16);
    EXPECT_EQ(data[0], 1 ^ 0x5A);
    // Two blocks were encrypted but the counter rose by one, so the reset runs once per buffer and
    // not once per block.
    EXPECT_EQ(x->resets, 1);
    // Byte 8 is the first byte of the second block, so the handler refuses there, after the first
    // block has already gone through.
    data[8] = 0xEE;
    EXPECT_THROW(engine.EncryptBuffer(context, data.data(), 16), std::runtime_error);
    EXPECT_EQ(x->resets, 2);  // reset although a block failed

    // Without a decrypt handler the default Blowfish refuses the foreign context
    // instead of reading it as its own.
    EXPECT_THROW(engine.DecryptBuffer(context, data.data(), 16), std::invalid_argument);
    // The reset runs even when the default cipher refuses the context, so the counter goes from 2
    // to 3.
    EXPECT_EQ(x->resets, 3);
}

// The words, with their attached numbers, in list order.
std::vector<std::pair<std::string, std::intptr_t>> WordsOf(const TLocaleStringList& list) {
    std::vector<std::pair<std::string, std::intptr_t>> out;
    for (std::int32_t i = 0; i < list.GetCount(); ++i)
        out.emplace_back(list.Get(i), list.GetObject(i));
    return out;
}

using Words = std::vector<std::pair<std::string, std::intptr_t>>;

// The number attached to a word depends on the count flag: with it, how often the word occurs,
// without it, the offset where it first stands. In the text with two leading blanks, abc is at 2
// and def at 6.
TEST_F(EngineHooksTest, TextIndexWordSplitting) {
    TLocaleStringList stop, words;
    TCharSet space, include;
    // The stop words are fetched but not passed to the splitter, which is why The still appears in
    // the first expected list.
    TDataEngine::GetDefaultTextIndexParams(stop, space, include);
    const std::string long70(70, 'w');
    struct Case {
        std::string text;
        bool count, search;
        // Characters in neither set vanish without ending the word, so cat's becomes cats and 1@2
        // becomes 12, while the hyphen is a separator and splits hat-stand. A star is a separator
        // too, except in search mode, where it stays in the word as in a*b. Words longer than 60
        // characters are cut. The lists are sorted without regard to case, so stand comes before
        // The.
        Words expected;
    } cases[] = {
        {"The cat's hat-stand", true, false, {{"cats", 1}, {"hat", 1}, {"stand", 1}, {"The", 1}}},
        {"  abc def", false, false, {{"abc", 2}, {"def", 6}}},
        {"def abc DEF", false, false, {{"abc", 4}, {"def", 0}}},  // a repeat keeps its offset
        {"ab*", false, true, {{"ab*", 0}}},
        {"ab*", false, false, {{"ab", 0}}},
        {"a*b", false, true, {{"a*b", 0}}},
        {long70, false, false, {{std::string(60, 'w'), 0}}},
        {"x(y)z \"q\" 1@2", true, false, {{"12", 1}, {"q", 1}, {"xyz", 1}}},
        {"caf\xE9 na\xEFve \xFF", true, false, {{"caf\xE9", 1}, {"na\xEFve", 1}}},
        {"", true, false, {}},
        {"... ,,, ---", true, false, {}},
    };
    for (const Case& c : cases) {
        // Puts an old entry into the list before every call, so the comparison also shows that the
        // splitter replaces the contents and doesn't add to them.
        words.Add("stale");
        engine.SplitTextIndexWords("T", "F", c.text, words, space, include, c.count, c.search);
        EXPECT_EQ(WordsOf(words), c.expected) << c.text;
    }
}

TEST_F(EngineHooksTest, WordCountStopsAt65535AndTheTokenFilterDecides) {
    TLocaleStringList stop, words;
    TCharSet space, include;
    TDataEngine::GetDefaultTextIndexParams(stop, space, include);
    std::string text;
    // Goes past the largest 16-bit number. A count that wrapped would end at 70000 - 65536 = 4464,
    // while the expected value stays at 65535.
    for (int i = 0; i < 70000; ++i) text += "ab ";
    engine.SplitTextIndexWords("T", "F", text, words, space, include, true, false);
    EXPECT_EQ(WordsOf(words), (Words{{"ab", 65535}}));

    std::vector<std::string> offered;
    // The lambda captures just the list of offered words. The name include inside it means the
    // handler's own bool parameter, not the character set outside.
    engine.SetTextIndexTokenFilterHandler([&offered](const std::string& table,
                                                     const std::string& field,
                                                     const std::string& word, bool& include) {
        offered.push_back(table + "." + field + ":" + word);
        include = word != "the";
    });
    engine.SplitTextIndexWords("Items", "Notes", "the red the box", words, space, include, true,
                               false);
    EXPECT_EQ(WordsOf(words), (Words{{"box", 1}, {"red", 1}}));
    // The text has four words, and the repeated one is offered twice, so the filter is asked for
    // every occurrence and not once per distinct word.
    EXPECT_EQ(offered.size(), 4u);
    EXPECT_EQ(offered[0], "Items.Notes:the");
}

TEST(TextIndexDefaults, StopWordsAndCharacterSets) {
    TLocaleStringList stop;
    TCharSet space, include;
    // Called on the class with no engine in existence, so the defaults don't depend on any
    // installed handler.
    TDataEngine::GetDefaultTextIndexParams(stop, space, include);
    EXPECT_EQ(stop.GetCount(), 22);
    for (const char* word : {"a", "THE", "which", "Will"}) {
        std::int32_t index = 0;
        EXPECT_TRUE(stop.Find(word, index)) << word;
    }
    std::int32_t index = 0;
    EXPECT_FALSE(stop.Find("ARE", index));

    // The zero character is the one control character below the blank that is left out of the
    // separators.
    EXPECT_FALSE(space.Contains('\0'));
    for (int c = 1; c <= 32; ++c) EXPECT_TRUE(space.Contains(static_cast<char>(c))) << c;
    // The first 32 characters of the string are the codes 1 to 32 tested above. Comparing all that
    // follows pins the punctuation completely, so an extra separator would fail here too.
    EXPECT_EQ(CharSetToString(space).substr(32), "*+,-./:;<=>\\`");
    for (char c : std::string("09AZaz_\x80\xFE")) EXPECT_TRUE(include.Contains(c)) << int(c);
    // Apart from the star, these characters are not separators either, so they are dropped and the
    // letters around them run together. The byte 0xFF is left out although 0xFE belongs to the
    // set.
    for (char c : std::string("'\"()@#$%&!?[]{}\xFF*")) EXPECT_FALSE(include.Contains(c)) << c;
    // Ten digits, 52 letters, the underscore and the 127 bytes from 0x80 to 0xFE make 190. The
    // total catches an extra character that the samples above don't try.
    EXPECT_EQ(CharSetToString(include).size(), 10u + 52u + 1u + 127u);
}

}  // namespace
