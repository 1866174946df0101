// The text-index parameter store of a cursor: the stop words, space characters and
// include characters of the table's text index, kept in a chain of raw index pages
// (the stream is described in data_cursor.h).

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "storage/engine/data_cursor.h"
#include "storage/engine/directory_locks.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/little_endian.h"

namespace vovida {

namespace {

constexpr std::int32_t kCharSetBytes = 32;

// Reads the parameter stream from the pages of one cursor.
class TTextParamsReader {
  public:
    TTextParamsReader(TDataCursor& Cursor, TPinnedIndexPage& Page, std::int32_t MostPages)
        : Cursor(Cursor), Pinned(Page), MostPages(MostPages) {}

    // False when a page read found the table changed (the caller starts over).
    bool ReadInt32(std::int32_t& Value) {
        const std::uint8_t* bytes = nullptr;
        if (!Take(4, bytes)) return false;
        Value = static_cast<std::int32_t>(GetLE32(bytes));
        return true;
    }
    // A length followed by its bytes, which go to Bytes (Bytes may be nullptr).
    bool ReadValue(std::string* Text, std::uint8_t* Bytes, std::int32_t Capacity) {
        std::int32_t length = 0;
        if (!ReadInt32(length)) return false;
        if (length < 0 || length > BodySize()) Corrupt();
        const std::uint8_t* bytes = nullptr;
        if (!Take(length, bytes)) return false;
        if (Text)
            Text->assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
        if (Bytes) std::memcpy(Bytes, bytes, static_cast<std::size_t>(std::min(length, Capacity)));
        return true;
    }

  private:
    std::int32_t BodySize() const {
        return std::min(Pinned.Page->GetBodySize(), Pinned.Page->GetImageSize());
    }
    // Count bytes of the stream, on this page or at the top of the next one.
    bool Take(std::int32_t Count, const std::uint8_t*& Bytes) {
        if (Position + Count > BodySize()) {
            const std::int32_t next = Pinned.Page->GetNextPage();
            if (next == 0 || ++Pages > MostPages) Corrupt();
            Pinned.Release();
            if (!Cursor.GetIndexPage(next, Pinned.Page, true)) return false;
            if (Pinned.Page->GetPageType() != kPageRaw) Corrupt();
            Position = 0;
            if (Count > BodySize()) Corrupt();
        }
        Bytes = Pinned.Page->GetImageBytes() + Position;
        Position += Count;
        return true;
    }
    [[noreturn]] void Corrupt() {
        Pinned.Release();
        Cursor.RaiseCursorError(VOVIDA_INDEXCORRUPT);
    }

    TDataCursor& Cursor;
    TPinnedIndexPage& Pinned;   // the page being read
    std::int32_t MostPages;     // pages the chain may have: the file's page count
    std::int32_t Pages = 1;     // pages read
    std::int32_t Position = 0;  // in the current page's body
};

// Writes the parameter stream into the pages of one cursor.
class TTextParamsWriter {
  public:
    TTextParamsWriter(TDataCursor& Cursor, TPinnedIndexPage& Page) : Cursor(Cursor), Pinned(Page) {
        Prepare();
    }

    void WriteInt32(std::int32_t Value) {
        std::uint8_t bytes[4];
        PutLE32(bytes, static_cast<std::uint32_t>(Value));
        Put(bytes, 4);
    }
    // A length (cut to the page body) and that many bytes.
    void WriteValue(const void* Bytes, std::int32_t Length) {
        const std::int32_t length = std::min(Length, Pinned.Page->GetBodySize());
        WriteInt32(length);
        Put(Bytes, length);
    }
    void Finish() {
        Pinned.Page->SetDirty();
        Pinned.Release();
    }

  private:
    // Makes the pinned page an empty raw page of the chain.
    void Prepare() {
        TPage& page = *Pinned.Page;
        const std::int32_t next = page.GetNextPage();
        if (page.GetPageType() != kPageRaw) {
            page.Clear(kTextIndexSlot);
            page.SetPageType(kPageRaw);
        }
        page.SetRawBodySize(page.GetBodySize());
        std::memset(page.GetImageBytes(), 0, static_cast<std::size_t>(page.GetImageSize()));
        page.SetNextPage(next);
        page.SetDirty();
        Written.push_back(page.ElementNumber);
        Position = 0;
    }
    void Put(const void* Bytes, std::int32_t Count) {
        if (Position + Count > Pinned.Page->GetBodySize()) {
            TPage* next = nullptr;
            const std::int32_t number = Pinned.Page->GetNextPage();
            // A damaged chain that leads back to a page written already is left for
            // a new page.
            if (number != 0 && std::find(Written.begin(), Written.end(), number) == Written.end()) {
                while (!Cursor.GetIndexPage(number, next, true)) {
                }
            } else {
                next = Cursor.GetNewIndexPage(true);
                Pinned.Page->SetNextPage(next->ElementNumber);
            }
            Pinned.Page->SetDirty();
            Pinned.Release();
            Pinned.Page = next;
            Prepare();
        }
        if (Count > 0)
            std::memcpy(Pinned.Page->GetImageBytes() + Position, Bytes,
                        static_cast<std::size_t>(Count));
        Position += Count;
    }

    TDataCursor& Cursor;
    TPinnedIndexPage& Pinned;           // the page being written
    std::int32_t Position = 0;          // in its body
    std::vector<std::int32_t> Written;  // the pages written, in chain order
};

}  // namespace

void TDataCursor::TakeDefaultTextIndexParams() {
    StopWords.SetLocaleID(LocaleID);
    StopWords.Clear();
    TDataEngine::GetDefaultTextIndexParams(StopWords, SpaceChars, IncludeChars);
}

void TDataCursor::LoadTextIndexParams() {
    if (TextParamsLoaded || !Table) return;
    if (IsRemote()) {
        RemoteLoadTextIndexParams();
        return;
    }
    // A read lock that a page read takes here is given back here.
    TDataTableLocks* locks = Table->GetLocks();
    const bool readLocked = locks && locks->Holds(kTableReadLocked);
    try {
        for (;;) {
            StopWords.SetLocaleID(LocaleID);
            StopWords.Clear();
            SpaceChars = TCharSet{};
            IncludeChars = TCharSet{};
            TPinnedIndexPage first(*this);
            first.Page = GetTextParamsPage();
            if (!first.Page) {
                TakeDefaultTextIndexParams();
                break;
            }
            TTextParamsReader reader(*this, first, Table->GetIndexPageCount());
            std::int32_t count = 0;
            if (!reader.ReadInt32(count)) continue;
            if (count < 0) RaiseCursorError(VOVIDA_INDEXCORRUPT);
            bool changed = false;
            for (std::int32_t i = 0; i < count && !changed; ++i) {
                std::string word;
                if (!reader.ReadValue(&word, nullptr, 0))
                    changed = true;
                else
                    StopWords.Add(word);
            }
            if (changed || !reader.ReadValue(nullptr, SpaceChars.Bits.data(), kCharSetBytes) ||
                !reader.ReadValue(nullptr, IncludeChars.Bits.data(), kCharSetBytes))
                continue;
            break;
        }
    } catch (...) {
        if (!readLocked && locks && locks->Holds(kTableReadLocked)) {
            try {
                Table->ReadUnlockTable();
            } catch (...) {
            }
        }
        throw;
    }
    if (!readLocked && locks && locks->Holds(kTableReadLocked)) Table->ReadUnlockTable();
    TextParamsLoaded = true;
    TextParamsChanged = false;
}

void TDataCursor::SaveTextIndexParams() {
    if (!Table) return;
    TPinnedIndexPage first(*this);
    if (const std::int32_t root = GetDataRootPage(kTextIndexSlot); root != 0) {
        while (!GetIndexPage(root, first.Page, true)) {
        }
    } else {
        first.Page = GetNewIndexPage(true);
        SetDataRootPage(kTextIndexSlot, first.Page->ElementNumber);
    }
    TTextParamsWriter writer(*this, first);
    writer.WriteInt32(StopWords.GetCount());
    for (std::int32_t i = 0; i < StopWords.GetCount(); ++i) {
        const std::string& word = StopWords.Get(i);
        writer.WriteValue(word.data(), static_cast<std::int32_t>(word.size()));
    }
    writer.WriteValue(SpaceChars.Bits.data(), kCharSetBytes);
    writer.WriteValue(IncludeChars.Bits.data(), kCharSetBytes);
    writer.Finish();
    TextParamsChanged = false;
}

void TDataCursor::SetTextIndexParams(const TLocaleStringList* NewStopWords,
                                     const TCharSet& NewSpaceChars,
                                     const TCharSet& NewIncludeChars) {
    StopWords.SetLocaleID(LocaleID);
    if (NewStopWords)
        StopWords.Assign(*NewStopWords);
    else
        StopWords.Clear();
    SpaceChars = NewSpaceChars;
    IncludeChars = NewIncludeChars;
    TextParamsLoaded = true;
    TextParamsChanged = true;
}

const TLocaleStringList& TDataCursor::GetTextIndexStopWords() {
    LoadTextIndexParams();
    return StopWords;
}

const TCharSet& TDataCursor::GetTextIndexSpaceChars() {
    LoadTextIndexParams();
    return SpaceChars;
}

const TCharSet& TDataCursor::GetTextIndexIncludeChars() {
    LoadTextIndexParams();
    return IncludeChars;
}

}  // namespace vovida
