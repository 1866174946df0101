// TRowSorter, the rows of a statement's result put in the order of a key, in memory
// while they fit a budget and in sorted runs of a temporary file beyond it.
//
// Each row comes with its key (a key of the result table's index, compared by the
// caller's function). The rows are kept side by side in memory; when they pass the
// budget they are sorted and written as one run to a file of the private folder,
// and the memory is used again. Finish sorts what is in memory; Next then hands the
// rows out in key order, merging the runs with what stayed in memory. Input that
// arrives in key order already is never sorted, and keys that tie keep their input
// order (the callers' keys end in the RecordID, so none tie).
//
// With a limit (TOP n) only the n first rows are kept: while n rows fit the budget,
// as a heap whose top is the last row kept, so that each later row costs one
// comparison and, when it belongs among the first n, a replacement.
//
// The run file is made in the folder given (the session's private folder) under a
// name no other file has, read back in blocks, and deleted when the sorter goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vovida {

class TRowSorter {
  public:
    // -1, 0 or 1: key A against key B.
    using TKeyCompare = std::function<int(const std::uint8_t* A, const std::uint8_t* B)>;
    // Compare(A, B); where the keys sort as their bytes, memcmp of their KeySize
    // bytes, which gives the same order without the call.
    static int CompareKeys(const TKeyCompare& Compare, bool KeysSortAsBytes, std::size_t KeySize,
                           const std::uint8_t* A, const std::uint8_t* B);

    // Rows of RowSize bytes with keys of KeySize bytes; Budget bytes of memory;
    // runs go to a file in Folder; Limit keeps only the first rows (-1: all).
    TRowSorter(std::size_t RowSize, std::size_t KeySize, TKeyCompare Compare, std::size_t Budget,
               std::string Folder, std::int64_t Limit = -1);
    // Deletes the run file.
    ~TRowSorter();
    TRowSorter(const TRowSorter&) = delete;
    TRowSorter& operator=(const TRowSorter&) = delete;

    // Tells that the keys' order is the order of their bytes: the sort then
    // compares their first bytes as numbers, without the compare function.
    void SetKeysSortAsBytes(bool On) { BytewiseKeys = On; }

    // Sets aside memory for about Rows rows (within the budget) at once, instead of
    // the memory growing, and being copied, as they come.
    void Reserve(std::int64_t Rows);
    // Takes a copy of Row and its Key. Raises the file's error when a run cannot
    // be written.
    void Add(const std::uint8_t* Row, const std::uint8_t* Key);
    // With a limit kept as a heap that holds its Limit rows (before Finish): the key
    // of the last row kept, which a later row's key must sort before to be kept;
    // nullptr otherwise.
    // Inline: a scan asks for it before each row.
    const std::uint8_t* LastKeptKey() const {
        if (!Heap || Finished || Limit <= 0 || static_cast<std::int64_t>(Order.size()) < Limit) return nullptr;
        return EntryAt(Order.front());
    }
    // Counts a row the caller dropped without adding it, its key sorting after
    // LastKeptKey.
    void CountDropped() { ++Added; }
    // Ends the input and sorts what is in memory.
    void Finish();
    // The next row in key order (valid until the next call), nullptr after the last.
    const std::uint8_t* Next();
    // The next row's key, for the row Next returned last.
    const std::uint8_t* LastKey() const { return LastKey_; }

    // Rows added (all of them, also those a limit drops) and the rows Next will hand
    // out in all.
    std::int64_t AddedCount() const { return Added; }
    std::int64_t ResultCount() const;
    // Bytes the rows Next hands out take (rows only).
    std::int64_t ResultBytes() const { return ResultCount() * static_cast<std::int64_t>(RowSize); }
    // Whether the rows came in key order (nothing was sorted).
    bool ArrivedInOrder() const { return InOrder; }
    // Runs written to the file so far.
    std::size_t RunCount() const { return Runs.size(); }

  private:
    class TRunFile;
    struct TRunReader;
    // An entry: the key, then the row.
    std::uint8_t* EntryAt(std::size_t N) { return Memory.data() + N * EntrySize; }
    const std::uint8_t* EntryAt(std::size_t N) const { return Memory.data() + N * EntrySize; }
    std::size_t MemoryCount() const { return Memory.size() / EntrySize; }
    // The memory's entries in key order (after SortMemory or Finish): their count and
    // the N-th. Entries that came in order are taken as they lie, Order left empty.
    bool OrderedAsIs() const { return !Heap && InOrder; }
    std::size_t SortedCount() const { return OrderedAsIs() ? MemoryCount() : Order.size(); }
    const std::uint8_t* SortedEntry(std::size_t N) const { return EntryAt(OrderedAsIs() ? N : Order[N]); }
    void SortMemory();
    void WriteRun();
    // Heap of the first Limit rows (limited mode): the top is the greatest.
    void HeapAdd(const std::uint8_t* Row, const std::uint8_t* Key);

    std::size_t RowSize;
    std::size_t KeySize;
    std::size_t EntrySize;
    TKeyCompare Compare;
    std::size_t Budget;
    std::string Folder;
    std::int64_t Limit;
    bool Heap = false;                  // the limit is kept as a heap in memory
    bool BytewiseKeys = false;          // keys compare as their bytes do
    std::vector<std::uint8_t> Memory;   // entries side by side
    std::vector<std::uint32_t> Order;   // the heap, or the memory's entries in key order when they
                                        // came out of order (after Finish)
    std::vector<std::uint8_t> Previous;  // the last key added, for the order check
    bool InOrder = true;
    std::int64_t Added = 0;
    std::int64_t Handed = 0;
    bool Finished = false;
    std::unique_ptr<TRunFile> File;
    struct TRun {
        std::int64_t Offset = 0;  // of its first entry in the file
        std::int64_t Count = 0;   // entries
    };
    std::vector<TRun> Runs;
    std::vector<std::unique_ptr<TRunReader>> Readers;  // one per run, then memory
    std::vector<std::size_t> Merge;     // a heap of reader numbers by their current key
    std::size_t MemoryNext = 0;         // the next memory entry in Order
    const std::uint8_t* LastKey_ = nullptr;
};

}  // namespace vovida
