/*
 * Lets installed handlers take over or add to parts of the engine, with built-in Blowfish and zlib
 * code as the fallback for encryption and compression. Each front operation tests its own handler
 * when it is called, so a handler can be installed without the others in its group. A cipher
 * context comes from CryptoInit, goes through the block operations and is reset by CipherBuffer
 * after each buffer. Compression failures of all kinds become engine errors, text filter failures
 * are swallowed, and trigger failures travel on to the caller. The declared custom functions live
 * in two lists of equal order that are filled and emptied together.
 */
#include "storage/engine/engine_hooks.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "storage/engine/data_engine.h"
#include "storage/engine/data_session.h"
#include "storage/engine/field_storage.h"
#include "storage/lib/blowfish_cipher.h"
#include "storage/lib/locale_compare.h"

namespace vovida {

namespace {

// zlib compression of a whole buffer into one zlib stream; throws on failure.
std::vector<std::uint8_t> ZlibCompress(const std::uint8_t* in, std::int32_t inSize,
                                       std::uint8_t level) {
    // A null pointer is accepted for an empty input only. Zero bytes still give a short, complete
    // zlib stream, not an empty buffer.
    if (inSize < 0 || (inSize > 0 && !in)) throw std::invalid_argument("bad input buffer");
    // compressBound gives the worst-case size, so compress2 cannot run out of room. outSize holds
    // the capacity on entry and the length really written on return.
    uLongf outSize = compressBound(static_cast<uLong>(inSize));
    std::vector<std::uint8_t> out(outSize);
    // zlib takes levels 0 to 9 here; a higher level makes compress2 fail and so throws.
    const int rc = compress2(out.data(), &outSize, in, static_cast<uLong>(inSize), level);
    if (rc != Z_OK) throw std::runtime_error("zlib compression failed");
    if (outSize > static_cast<uLongf>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("compressed data too large");
    out.resize(outSize);
    return out;
}

// zlib decompression of one zlib stream into at most maxOut bytes; throws on damaged
// or cut data and as soon as the output would grow beyond maxOut. The output buffer
// grows by doubling up to maxOut + 1 bytes: the one byte more tells a stream that
// goes on from one that ends there.
std::vector<std::uint8_t> ZlibDecompress(const std::uint8_t* in, std::int32_t inSize,
                                         std::int32_t maxOut) {
    if (inSize <= 0 || !in) throw std::invalid_argument("no compressed data");
    if (maxOut < 0) throw std::invalid_argument("no room for the output");
    // The bound is widened before the one is added, so the largest 32-bit maxOut does not
    // overflow. With maxOut 0 there is still one byte of room, enough to see whether an empty
    // stream really ends.
    const std::size_t room = static_cast<std::size_t>(maxOut) + 1;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) throw std::runtime_error("zlib initialisation failed");
    std::vector<std::uint8_t> out;
    zs.next_in = const_cast<Bytef*>(in);
    zs.avail_in = static_cast<uInt>(inSize);
    int rc = Z_OK;
    bool tooLarge = false;
    while (rc != Z_STREAM_END) {
        const std::size_t have = out.size();
        // At the top of the loop the output holds at most maxOut bytes, so grow is at least 1.
        // With inSize 100 and maxOut 1000 the buffer sizes are 264, 528 and then 1001, where the
        // last step is cut from 528 to 473 bytes.
        const std::size_t grow = std::min<std::size_t>(
            std::max<std::size_t>(have, static_cast<std::size_t>(inSize) * 2 + 64), room - have);
        out.resize(have + grow);
        zs.next_out = out.data() + have;
        zs.avail_out = static_cast<uInt>(grow);
        rc = inflate(&zs, Z_NO_FLUSH);
        // Cuts the buffer back to the bytes inflate really wrote, so that out.size() is the true
        // output length for the test below and for the next round.
        out.resize(have + (grow - zs.avail_out));
        // Tested before the return code, because a stream may end exactly on the extra byte and
        // would then count as a success.
        if (out.size() > static_cast<std::size_t>(maxOut)) {
            tooLarge = true;
            break;
        }
        // Stops on damaged data, on a stream that asks for a preset dictionary and on a round
        // without progress. When the input is used up but the output was just filled, the loop
        // runs once more, as inflate may still hold output back.
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        // All input used and room left, yet no end of stream: the data is cut.
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) break;
    }
    // The checks in the loop break instead of throwing, so that the inflate state is released
    // before either error is raised.
    inflateEnd(&zs);
    if (tooLarge) throw std::length_error("zlib data restores to more than accepted");
    if (rc != Z_STREAM_END) throw std::runtime_error("zlib data damaged or cut");
    return out;
}

// The default cipher's context; refuses a context that another crypto-init handler
// made, whose bytes the default must not read as a Blowfish context.
TBlowfishContext& BlowfishOf(const TCipherContext& context) {
    if (!context.Data || context.Size != static_cast<std::int32_t>(sizeof(TBlowfishContext)))
        throw std::invalid_argument("the cipher context is not a Blowfish context");
    // The const of the context covers the pointer, not the bytes behind it. The cipher can
    // therefore change its state here, and all copies of the context see the change.
    return *static_cast<TBlowfishContext*>(context.Data.get());
}

// Longer words are cut, not refused, so two words that share their first 60 characters become the
// same entry.
constexpr std::size_t kMaxTextIndexWord = 60;   // characters kept of a text-index word
constexpr std::intptr_t kMaxWordCount = 65535;  // highest occurrence count kept

}  // namespace

TCipherContext TDataEngine::CryptoInit(const void* Key, std::int32_t KeyLength) {
    if (CryptoInitHandler)
        return CryptoInitHandler(static_cast<const std::uint8_t*>(Key), KeyLength);
    // The shared pointer keeps the deleter of the real type even when it is stored as a pointer to
    // void in TCipherContext.
    auto context = std::make_shared<TBlowfishContext>();  // zero-filled
    // A negative key length is passed on as 0, since the cast alone would make it a huge size.
    BlowfishInit(*context, Key, KeyLength > 0 ? static_cast<std::size_t>(KeyLength) : 0, nullptr);
    return TCipherContext{context, static_cast<std::int32_t>(sizeof(TBlowfishContext))};
}

// Changes the 8 bytes at Block in place and does not reset the chain. A caller that works block by
// block has to call CryptoReset itself at the end of its data.
void TDataEngine::EncryptBlock(const TCipherContext& Context, std::uint8_t* Block) {
    if (EncryptBlockHandler)
        EncryptBlockHandler(Context.Data.get(), Block);
    else
        BlowfishEncryptBlock(BlowfishOf(Context), Block, Block);
}

void TDataEngine::DecryptBlock(const TCipherContext& Context, std::uint8_t* Block) {
    if (DecryptBlockHandler)
        DecryptBlockHandler(Context.Data.get(), Block);
    else
        BlowfishDecryptBlock(BlowfishOf(Context), Block, Block);
}

void TDataEngine::CryptoReset(const TCipherContext& Context) {
    if (CryptoResetHandler)
        CryptoResetHandler(Context.Data.get());
    else
        BlowfishResetChain(BlowfishOf(Context));
}

// Runs the given block operation over the whole 8-byte blocks of the buffer, in ascending order.
// Bytes after the last whole block stay as they are: a length of 20 handles offsets 0 and 8 and
// leaves bytes 16 to 19 untouched. A length below 8 handles no block but still resets the context.
void TDataEngine::CipherBuffer(const TCipherContext& Context, void* Buffer, std::int32_t Length,
                               void (TDataEngine::*BlockOperation)(const TCipherContext&,
                                                                   std::uint8_t*)) {
    auto* bytes = static_cast<std::uint8_t*>(Buffer);
    try {
        for (std::int32_t i = 0; i < Length / 8; ++i)
            (this->*BlockOperation)(Context, bytes + 8 * i);
    } catch (...) {
        // A failed block must not leave chaining state behind in the shared context, or the next
        // buffer would start from it.
        CryptoReset(Context);
        throw;
    }
    CryptoReset(Context);
}

// Errors from the handler, from zlib and from memory allocation all reach the caller as
// VOVIDA_COMPRESS. The function has no return after the catch, so it relies on RaiseEngineError
// not coming back.
std::vector<std::uint8_t> TDataEngine::Compress(const void* InBuffer, std::int32_t InSize,
                                                std::uint8_t Level) {
    const auto* in = static_cast<const std::uint8_t*>(InBuffer);
    try {
        return CompressHandler ? CompressHandler(in, InSize, Level)
                               : ZlibCompress(in, InSize, Level);
    } catch (...) {
        RaiseEngineError(VOVIDA_COMPRESS);
    }
}

std::vector<std::uint8_t> TDataEngine::Decompress(const void* InBuffer, std::int32_t InSize,
                                                  std::int32_t MaxSize) {
    const auto* in = static_cast<const std::uint8_t*>(InBuffer);
    std::vector<std::uint8_t> out;
    try {
        out = DecompressHandler ? DecompressHandler(in, InSize, MaxSize)
                                : ZlibDecompress(in, InSize, MaxSize);
    } catch (...) {
        RaiseEngineError(VOVIDA_UNCOMPRESS);
    }
    // An installed handler that ignored the bound still gives nothing larger.
    if (MaxSize < 0 || out.size() > static_cast<std::size_t>(MaxSize))
        RaiseEngineError(VOVIDA_UNCOMPRESS);
    return out;
}

std::string TDataEngine::DoTextIndexFilter(const std::string& TableName,
                                           const std::string& FieldName, const std::string& Text) {
    if (!TextIndexFilterHandler) return Text;
    // The handler works on a copy, so a change it had half made before failing is dropped with the
    // copy.
    std::string changed = Text;
    try {
        TextIndexFilterHandler(TableName, FieldName, changed);
    } catch (...) {
        return Text;  // a failing filter leaves the text as it is
    }
    return changed;
}

// Without a handler each word is accepted. A handler that clears the flag and then raises has no
// effect either, because the catch returns true.
bool TDataEngine::DoTextIndexTokenFilter(const std::string& TableName, const std::string& FieldName,
                                         const std::string& Word) {
    if (!TextIndexTokenFilterHandler) return true;
    bool include = true;
    try {
        TextIndexTokenFilterHandler(TableName, FieldName, Word, include);
    } catch (...) {
        return true;  // a failing filter lets the word in
    }
    return include;
}

// Splits the text in one pass. A space character ends the word, an include character extends it,
// and a character in neither set is dropped without ending it: with the apostrophe in neither set,
// "don't" becomes "dont". A character in both sets counts as a space. In SearchMode "*" is kept as
// part of the word whatever the sets say.
void TDataEngine::SplitTextIndexWords(const std::string& TableName, const std::string& FieldName,
                                      std::string_view Text, TLocaleStringList& Words,
                                      const TCharSet& SpaceChars, const TCharSet& IncludeChars,
                                      bool CountMode, bool SearchMode) {
    Words.Clear();
    std::string word;
    std::size_t wordStart = 0;  // offset of the word's first character
    const auto endWord = [&] {
        if (word.empty()) return;
        if (DoTextIndexTokenFilter(TableName, FieldName, word)) {
            if (CountMode) {
                // The occurrence count is kept as the object of the word's entry: read at the
                // index Add returns, raised by one and put back. It stays at 65535 once it gets
                // there.
                const std::int32_t index = Words.Add(word);
                const std::intptr_t count = Words.GetObject(index);
                if (count < kMaxWordCount) Words.PutObject(index, count + 1);
            } else {
                // Outside CountMode the object is the zero-based offset in Text: "big cat" stores
                // 0 for "big" and 4 for "cat".
                Words.AddObject(word, static_cast<std::intptr_t>(wordStart));
            }
        }
        // Cleared for a refused word too, otherwise the next word would be joined to it.
        word.clear();
    };
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        const bool wildcard = SearchMode && c == '*';
        if (SpaceChars.Contains(c) && !wildcard) {
            endWord();
        } else if (IncludeChars.Contains(c) || wildcard) {
            if (word.empty()) wordStart = i;
            // Characters past the limit are skipped but do not start a new word, so a run of 70
            // letters gives one word of 60.
            if (word.size() < kMaxTextIndexWord) word += c;
        }
    }
    // The text may end without a space character, which would leave its last word pending.
    endWord();
}

void TDataEngine::GetDefaultTextIndexParams(TLocaleStringList& StopWords, TCharSet& SpaceChars,
                                            TCharSet& IncludeChars) {
    static constexpr const char* kStopWords[] = {
        "A",  "AN",   "AND", "BE",   "FOR", "HOW", "IN",   "IS",   "IT",    "OF",  "ON",
        "OR", "THAT", "THE", "THIS", "TO",  "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};
    // 22 is the number of words in the array above, so the two change together. The words are
    // added to what StopWords already holds, while both character sets start afresh.
    StopWords.SetCapacity(22);
    for (const char* word : kStopWords) StopWords.Add(word);
    SpaceChars = TCharSet{};
    IncludeChars = TCharSet{};
    // Character 0 is left out of both sets, so the splitter drops it without ending a word. The
    // counter is an int because a char could not reach 256 to end the loop.
    for (int c = 1; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        if (c <= 32 || IsWordSeparatorChar(ch)) SpaceChars.Include(ch);
        if (IsNameChar(ch)) IncludeChars.Include(ch);  // letters, digits, "_", 128-254
    }
}

// Without a handler the result is none, which stands for NULL, so a missing handler raises no
// error here.
std::optional<std::vector<std::uint8_t>> TDataEngine::DoCustomFunction(
    const TCustomFunctionCall& Call) {
    if (!CustomFunctionHandler) return std::nullopt;
    return CustomFunctionHandler(Call);
}

// Rebuilds both lists from the handler. ExpressionFunctions[i] describes Functions[i], and
// FindExpressionFunction depends on that match. Pointers returned by the find methods are no
// longer valid after this call.
void TDataEngine::LoadFunctions() {
    Functions.clear();
    ExpressionFunctions.clear();
    if (!FunctionListHandler) return;
    try {
        FunctionListHandler(Functions, kMaxEngineFunctions);
    } catch (...) {
        // The handler may have added some functions before it failed; clearing them leaves both
        // lists empty and equal in length.
        Functions.clear();
        throw;
    }
    // The capacity passed to the handler is only a request, so a longer list is cut here before
    // the second one is built.
    if (Functions.size() > kMaxEngineFunctions) Functions.resize(kMaxEngineFunctions);
    ExpressionFunctions.reserve(Functions.size());
    for (const TEngineFunction& function : Functions) {
        TExpressionFunction& declared = ExpressionFunctions.emplace_back();
        declared.Name = function.Name;
        declared.ResultType = function.ResultType;
        declared.ResultSubtype = function.ResultSubtype;
        declared.ResultSize = GetTypeValueSize(function.ResultType, function.ResultSubtype);
        for (const TFunctionParam& param : function.Params)
            declared.Params.push_back({param.Type, param.Subtype});
    }
}

void TDataEngine::FreeFunctions() {
    Functions.clear();
    ExpressionFunctions.clear();
}

// Searches from the front, so the first of two equal names wins. The pointer leads into the
// engine's own list and holds until the next LoadFunctions or FreeFunctions.
const TEngineFunction* TDataEngine::FindFunction(std::string_view Name) const {
    for (const TEngineFunction& function : Functions)
        if (CompareTextShort(function.Name, Name) == 0) return &function;
    return nullptr;
}

const TExpressionFunction* TDataEngine::FindExpressionFunction(std::string_view Name) const {
    const TEngineFunction* function = FindFunction(Name);
    if (!function) return nullptr;
    // The distance from the start of Functions is the index into the parallel list: the third
    // function gives 2.
    return &ExpressionFunctions[static_cast<std::size_t>(function - Functions.data())];
}

}  // namespace vovida

namespace vovida {

namespace {

// Flags a session as inside an event handler for a handler call; the flag is
// cleared afterwards, also when the handler raises, unless it was set before.
class TEventHandlerScope {
  public:
    // When a handler causes another handler call on the same session, the inner scope finds the
    // flag set and leaves it alone. The flag thus stays set until the outer call ends. A null
    // session is allowed and makes the scope do nothing.
    explicit TEventHandlerScope(TDataSession* Session)
        : Session(Session), WasSet(Session && Session->GetInEventHandler()) {
        if (Session && !WasSet) Session->SetInEventHandler(true);
    }
    ~TEventHandlerScope() {
        if (Session && !WasSet) Session->SetInEventHandler(false);
    }
    // A copy would clear the flag at its own end while the handler call is still running.
    TEventHandlerScope(const TEventHandlerScope&) = delete;
    TEventHandlerScope& operator=(const TEventHandlerScope&) = delete;

  private:
    TDataSession* Session;  // the session of the call, may be nullptr
    bool WasSet;            // the flag before the call
};

}  // namespace

// Does nothing without a handler. An exception from the trigger passes to the caller after the
// scope has restored the session flag.
void TDataEngine::DoTrigger(std::uint8_t Kind, TDataSession* Session, std::uint8_t* OldRecord,
                            std::uint8_t* NewRecord, std::int32_t RecordNumber,
                            TDataCursor* Cursor, TDataDirectory* Database) {
    if (!TriggerHandler) return;
    TEventHandlerScope scope(Session);
    TriggerHandler(Kind, Session, OldRecord, NewRecord, RecordNumber, Cursor, Database);
}

// Action is both input and output: without a handler, or with one that does not set it, the
// caller's own value stands. The caller should therefore fill it in before the call.
void TDataEngine::DoTriggerError(std::uint8_t Kind, TDataSession* Session, std::int32_t& Action,
                                 std::exception_ptr Error, std::uint8_t* Record,
                                 std::int32_t RecordNumber, TDataCursor* Cursor,
                                 TDataDirectory* Database) {
    if (!TriggerErrorHandler) return;
    TEventHandlerScope scope(Session);
    TriggerErrorHandler(Kind, Session, Action, std::move(Error), Record, RecordNumber, Cursor,
                        Database);
}

}  // namespace vovida
