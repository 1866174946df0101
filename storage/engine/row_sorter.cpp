// Sorting a result's rows in memory and in runs of a temporary file (see
// row_sorter.h).
#include "storage/engine/row_sorter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>

#include "storage/engine/engine_error.h"
#include "storage/lib/os_layer.h"
#include "storage/lib/path_names.h"

namespace vovida {

namespace {

// Bytes one run reader takes from the file at a time.
constexpr std::size_t kReadBytes = 256 * 1024;
// Bytes one write of a run hands the file.
constexpr std::size_t kWriteBytes = 1024 * 1024;

}  // namespace

// ---------------------------------------------------------------------------
// The run file

class TRowSorter::TRunFile {
  public:
    // Takes the first free name, n counting past those already in use, such as the file of another
    // sorter on the same thread. An empty Folder means the current directory.
    explicit TRunFile(const std::string& Folder) {
        const std::string folder = AddTrailingBackslash(Folder.empty() ? GetCurrentDirectoryStr() : Folder);
        for (std::uint32_t n = 0; n < 100000; ++n) {
            Name = folder + "sort" + std::to_string(CurrentProcessID()) + "_" + std::to_string(CurrentThreadID() % 100000) +
                   "_" + std::to_string(n) + ".tmp";
            if (DiskFileExists(Name)) continue;
            Handle = CreateNewDiskFile(Name, true, false);
            if (Handle != kInvalidFileHandle) return;
            // The file may appear between the check above and the creation; EEXIST then only moves
            // on to the next number, while another error ends the search and is raised.
            if (GetLastOSError() != EEXIST) break;
        }
        RaiseEngineError(MapOSError(), {}, {}, {}, Name);
    }
    ~TRunFile() {
        if (Handle != kInvalidFileHandle) CloseAndDeleteDiskFile(Handle);
    }
    TRunFile(const TRunFile&) = delete;
    TRunFile& operator=(const TRunFile&) = delete;

    void Write(std::int64_t Offset, const std::uint8_t* Bytes, std::size_t Count) {
        while (Count > 0) {
            const auto part = static_cast<std::int32_t>(std::min(Count, kWriteBytes));
            if (WriteDiskFileAt(Handle, Offset, Bytes, part) != part)
                RaiseEngineError(VOVIDA_WRITEERR, {}, {}, {}, Name);
            Offset += part;
            Bytes += part;
            Count -= static_cast<std::size_t>(part);
        }
    }
    void Read(std::int64_t Offset, std::uint8_t* Bytes, std::size_t Count) {
        if (ReadDiskFileAt(Handle, Offset, Bytes, static_cast<std::int32_t>(Count)) != static_cast<std::int32_t>(Count))
            RaiseEngineError(VOVIDA_READERR, {}, {}, {}, Name);
    }

  private:
    std::string Name;
    TFileHandle Handle = kInvalidFileHandle;
};

// One sorted sequence the merge takes entries from: a run of the file, read in
// blocks, or the entries left in memory.
struct TRowSorter::TRunReader {
    const std::uint8_t* Current = nullptr;  // the entry at hand, nullptr when done
    // File runs.
    TRunFile* File = nullptr;
    std::int64_t Offset = 0;     // of the next block
    std::int64_t Left = 0;       // entries of the run not yet read into the block
    std::vector<std::uint8_t> Block;
    std::size_t BlockNext = 0;   // the entry after Current in Block
    std::size_t BlockCount = 0;
    // The memory run.
    TRowSorter* Memory = nullptr;

    // Moves Current to the next entry, or to nullptr at the end. A refill overwrites Block and may
    // move it, so a pointer taken from Current before the call must not be used after it.
    void Advance(std::size_t EntrySize) {
        if (Memory) {
            if (Memory->MemoryNext < Memory->SortedCount())
                Current = Memory->SortedEntry(Memory->MemoryNext++);
            else
                Current = nullptr;
            return;
        }
        if (BlockNext >= BlockCount) {
            if (Left == 0) {
                Current = nullptr;
                return;
            }
            // A block holds whole entries, at least one even when an entry is larger than
            // kReadBytes. With entries of 100 bytes, 262144 / 100 gives 2621 entries, 262100
            // bytes.
            const std::int64_t perBlock = std::max<std::int64_t>(1, static_cast<std::int64_t>(kReadBytes / EntrySize));
            BlockCount = static_cast<std::size_t>(std::min(Left, perBlock));
            Block.resize(BlockCount * EntrySize);
            File->Read(Offset, Block.data(), Block.size());
            Offset += static_cast<std::int64_t>(Block.size());
            Left -= static_cast<std::int64_t>(BlockCount);
            BlockNext = 0;
        }
        Current = Block.data() + BlockNext * EntrySize;
        ++BlockNext;
    }
};

// ---------------------------------------------------------------------------
// TRowSorter

TRowSorter::TRowSorter(std::size_t RowSize, std::size_t KeySize, TKeyCompare Compare,
                       std::size_t Budget, std::string Folder, std::int64_t Limit)
    : RowSize(RowSize), KeySize(KeySize), EntrySize(RowSize + KeySize), Compare(std::move(Compare)),
      Budget(std::max(Budget, EntrySize)), Folder(std::move(Folder)), Limit(Limit) {
    // this->Budget is the member, raised to at least one entry, not the parameter of the same
    // name. With entries of 100 bytes and a budget of 1000, a Limit of 10 is kept as a heap, while
    // one of 11 takes the path of sorted runs.
    Heap = Limit >= 0 && static_cast<std::uint64_t>(Limit) * EntrySize <= this->Budget;
    Previous.assign(KeySize, 0);
}

// Defined here, where TRunFile and TRunReader are complete types, as the unique_ptr members need
// to delete them; destroying File removes the run file.
TRowSorter::~TRowSorter() = default;

std::int64_t TRowSorter::ResultCount() const {
    return Limit >= 0 ? std::min(Added, Limit) : Added;
}

int TRowSorter::CompareKeys(const TKeyCompare& Compare, bool KeysSortAsBytes, std::size_t KeySize,
                            const std::uint8_t* A, const std::uint8_t* B) {
    return KeysSortAsBytes ? std::memcmp(A, B, KeySize) : Compare(A, B);
}

void TRowSorter::Reserve(std::int64_t Rows) {
    if (Heap || Rows <= 0) return;
    const std::uint64_t bytes = static_cast<std::uint64_t>(Rows) * EntrySize;
    // A run is written once the memory reaches the budget: room up to it and one entry.
    Memory.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(bytes, Budget + EntrySize)));
}

void TRowSorter::Add(const std::uint8_t* Row, const std::uint8_t* Key) {
    // InOrder covers the whole input and never turns true again, so a run written while it holds
    // can go out as it lies, and all later ones are sorted once it fails. Equal keys do not break
    // it.
    if (Added > 0 && InOrder) {
        if (CompareKeys(Compare, BytewiseKeys, KeySize, Key, Previous.data()) < 0) InOrder = false;
    }
    std::memcpy(Previous.data(), Key, KeySize);
    ++Added;
    if (Heap) {
        HeapAdd(Row, Key);
        return;
    }
    // Appended as they are, without clearing the room first.
    Memory.insert(Memory.end(), Key, Key + KeySize);
    Memory.insert(Memory.end(), Row, Row + RowSize);
    // Checked after the append, so Memory passes the budget by less than one entry: with a budget
    // of 1000 and entries of 300 bytes, the fourth row brings 1200 bytes and writes a run.
    if (Memory.size() >= Budget) WriteRun();
}

// Keeps the Limit smallest keys, Order being a max-heap of entry numbers into Memory. With a Limit
// of 3 and keys 2, 5 and 9 held, a 4 takes the place of 9, while a 9 or 12 is dropped.
void TRowSorter::HeapAdd(const std::uint8_t* Row, const std::uint8_t* Key) {
    if (Limit == 0) return;
    auto less = [this](std::uint32_t A, std::uint32_t B) { return Compare(EntryAt(A), EntryAt(B)) < 0; };
    if (static_cast<std::int64_t>(Order.size()) < Limit) {
        const std::size_t at = Memory.size();
        Memory.resize(at + EntrySize);
        std::memcpy(Memory.data() + at, Key, KeySize);
        std::memcpy(Memory.data() + at + KeySize, Row, RowSize);
        Order.push_back(static_cast<std::uint32_t>(at / EntrySize));
        std::push_heap(Order.begin(), Order.end(), less);
        return;
    }
    // The row belongs among the first ones only when it sorts before the last kept.
    if (Compare(Key, EntryAt(Order.front())) >= 0) return;
    // pop_heap moves the greatest entry's number to the back, where its slot is reused for the new
    // row. Overwriting the key before it left the heap would break the order pop_heap relies on.
    std::pop_heap(Order.begin(), Order.end(), less);
    std::uint8_t* entry = EntryAt(Order.back());
    std::memcpy(entry, Key, KeySize);
    std::memcpy(entry + KeySize, Row, RowSize);
    std::push_heap(Order.begin(), Order.end(), less);
}

// Sorts entry numbers rather than the entries, which stay where they are in Memory. The numbers
// start in input order and both sorts are stable, so equal keys keep that order.
void TRowSorter::SortMemory() {
    // Entries that came in key order are handed out where they lie, without an order.
    Order.clear();
    if (InOrder) return;
    Order.resize(MemoryCount());
    std::iota(Order.begin(), Order.end(), 0u);
    if (!BytewiseKeys) {
        std::stable_sort(Order.begin(), Order.end(),
                         [this](std::uint32_t A, std::uint32_t B) { return Compare(EntryAt(A), EntryAt(B)) < 0; });
        return;
    }
    // The first eight bytes of each key, most significant first, beside its entry:
    // most comparisons end there, without reaching for the entries.
    struct TItem {
        std::uint64_t Prefix;
        std::uint32_t Entry;
    };
    const std::size_t prefixBytes = std::min<std::size_t>(KeySize, 8);
    std::vector<TItem> items(Order.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::uint8_t* key = EntryAt(i);
        std::uint64_t prefix = 0;
        // Shorter keys are filled with zero bytes: 01 02 03 becomes 0x0102030000000000. All keys
        // have KeySize bytes, so the filling never decides a comparison.
        for (std::size_t b = 0; b < 8; ++b) prefix = prefix << 8 | (b < prefixBytes ? key[b] : 0u);
        items[i] = {prefix, static_cast<std::uint32_t>(i)};
    }
    std::stable_sort(items.begin(), items.end(), [this, prefixBytes](const TItem& A, const TItem& B) {
        if (A.Prefix != B.Prefix) return A.Prefix < B.Prefix;
        // With keys of up to 8 bytes equal prefixes mean equal keys; false both ways leaves them
        // in input order.
        if (KeySize <= prefixBytes) return false;
        return std::memcmp(EntryAt(A.Entry) + prefixBytes, EntryAt(B.Entry) + prefixBytes, KeySize - prefixBytes) < 0;
    });
    for (std::size_t i = 0; i < items.size(); ++i) Order[i] = items[i].Entry;
}

void TRowSorter::WriteRun() {
    SortMemory();
    if (!File) File = std::make_unique<TRunFile>(Folder);
    std::size_t count = SortedCount();
    // A row beyond the first Limit of its own run has that many rows before it already, so it
    // cannot be in the result and is not written.
    if (Limit >= 0) count = std::min(count, static_cast<std::size_t>(Limit));
    TRun run;
    run.Offset = Runs.empty() ? 0 : Runs.back().Offset + Runs.back().Count * static_cast<std::int64_t>(EntrySize);
    run.Count = static_cast<std::int64_t>(count);
    if (InOrder) {
        File->Write(run.Offset, Memory.data(), count * EntrySize);
    } else {
        std::vector<std::uint8_t> out;
        out.reserve(std::min(count * EntrySize, kWriteBytes));
        std::int64_t offset = run.Offset;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* entry = EntryAt(Order[i]);
            out.insert(out.end(), entry, entry + EntrySize);
            if (out.size() >= kWriteBytes || i + 1 == count) {
                File->Write(offset, out.data(), out.size());
                offset += static_cast<std::int64_t>(out.size());
                out.clear();
            }
        }
    }
    Runs.push_back(run);
    Memory.clear();
    Order.clear();
}

void TRowSorter::Finish() {
    if (Finished) return;
    Finished = true;
    if (Heap) {
        std::sort(Order.begin(), Order.end(),
                  [this](std::uint32_t A, std::uint32_t B) { return Compare(EntryAt(A), EntryAt(B)) < 0; });
    } else {
        SortMemory();
    }
    MemoryNext = 0;
    if (Runs.empty()) return;
    for (const TRun& run : Runs) {
        auto reader = std::make_unique<TRunReader>();
        reader->File = File.get();
        reader->Offset = run.Offset;
        reader->Left = run.Count;
        reader->Advance(EntrySize);
        Readers.push_back(std::move(reader));
    }
    // Memory holds the latest input, so its reader comes last and loses ties to every run. If the
    // last Add wrote a run, Memory is empty, Current stays nullptr and the reader is left out of
    // Merge.
    auto memory = std::make_unique<TRunReader>();
    memory->Memory = this;
    memory->Advance(EntrySize);
    Readers.push_back(std::move(memory));
    // A heap of readers whose top holds the smallest key; a tie goes to the earlier
    // run, which holds the earlier input.
    for (std::size_t r = 0; r < Readers.size(); ++r)
        if (Readers[r]->Current) Merge.push_back(r);
    // The standard heap functions put the greatest element on top, so the comparison is reversed;
    // Next must use the same one.
    std::make_heap(Merge.begin(), Merge.end(), [this](std::size_t A, std::size_t B) {
        const int order = Compare(Readers[A]->Current, Readers[B]->Current);
        return order > 0 || (order == 0 && A > B);
    });
}

const std::uint8_t* TRowSorter::Next() {
    if (!Finished) Finish();
    // Needed in the merge too: each run holds up to Limit rows, so three runs could yield three
    // times as many.
    if (Limit >= 0 && Handed >= Limit) return nullptr;
    if (Runs.empty()) {
        if (MemoryNext >= SortedCount()) return nullptr;
        const std::uint8_t* entry = SortedEntry(MemoryNext++);
        ++Handed;
        LastKey_ = entry;
        return entry + KeySize;
    }
    if (Merge.empty()) return nullptr;
    auto greater = [this](std::size_t A, std::size_t B) {
        const int order = Compare(Readers[A]->Current, Readers[B]->Current);
        return order > 0 || (order == 0 && A > B);
    };
    // The winning reader is taken out of the heap before it advances, since a changed Current
    // inside the heap would break its order; push_heap then places it by its new key.
    std::pop_heap(Merge.begin(), Merge.end(), greater);
    TRunReader& reader = *Readers[Merge.back()];
    // The entry leaves the reader's block when it advances: keep a copy.
    Previous.resize(EntrySize);
    std::memcpy(Previous.data(), reader.Current, EntrySize);
    reader.Advance(EntrySize);
    if (reader.Current)
        std::push_heap(Merge.begin(), Merge.end(), greater);
    else
        Merge.pop_back();
    ++Handed;
    // With the input ended, Previous no longer serves Add's order check and holds a whole entry;
    // the key and row pointers both lead into it until the next call overwrites them.
    LastKey_ = Previous.data();
    return Previous.data() + KeySize;
}

}  // namespace vovida
