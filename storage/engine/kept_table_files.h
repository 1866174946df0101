// TKeptTableFiles, the engine's store of closed tables' files with their cached
// buffers. Closing a table whose caches match its files hands its three file
// objects here (handles closed, buffers kept); the next open of the same table in
// this process takes them back and keeps the buffers when the files are provably
// the ones they were: the same device and file number, size and modification and
// status-change times, and every header byte as it was (every writer of a table,
// in any process, raises its header's change counter before it writes anything
// else). Anything else drops the buffers. The store holds at most a budget of
// bytes: the least recently kept tables go first, and a table larger than the
// budget keeps only its most recent buffers.
//
// The store is shared by the engine's sessions and guards itself.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/engine/blob_file.h"
#include "storage/engine/data_file.h"
#include "storage/engine/index_file.h"
#include "storage/lib/os_layer.h"

namespace vovida {

// One closed table's files as kept.
struct TKeptTable {
    // The state of one file when it was kept.
    struct TFileState {
        bool Kept = false;                    // the file was open and is kept
        std::string Name;                     // its full name
        TDiskFileIdentity Identity;           // as the system told it at the close
        std::array<std::uint8_t, kTableHeaderSize> DiskHeader{};  // its header bytes on file
    };

    std::unique_ptr<TDataFile> Data;
    std::unique_ptr<TIndexFile> Index;
    std::unique_ptr<TBlobFile> Blob;
    std::array<TFileState, 3> Files;  // data, index, BLOB
    std::int64_t Bytes = 0;           // the memory the cached buffers take

    // The file objects in the order of Files.
    std::array<TBufferedFile*, 3> FileObjects() const { return {Data.get(), Index.get(), Blob.get()}; }
};

class TKeptTableFiles {
  public:
    TKeptTableFiles() = default;
    ~TKeptTableFiles();
    TKeptTableFiles(const TKeptTableFiles&) = delete;
    TKeptTableFiles& operator=(const TKeptTableFiles&) = delete;

    // Keeps Table (its data file named Table.Files[0].Name), replacing what was kept
    // under that name, then gives up the least recently kept tables while all of
    // them take more than Budget bytes.
    void Keep(std::unique_ptr<TKeptTable> Table, std::int64_t Budget);
    // Takes out what is kept for the data file DataName; nullptr when nothing is.
    std::unique_ptr<TKeptTable> Take(const std::string& DataName);
    // Gives up every table one of whose files is FileName (the file is made anew,
    // moved or deleted by this process).
    void Forget(const std::string& FileName);
    // Gives up every table.
    void Clear();
    // The tables kept and the bytes they take.
    std::size_t GetCount();
    std::int64_t GetBytes();

  private:
    std::mutex Lock;                                  // guards Tables and Bytes
    std::vector<std::unique_ptr<TKeptTable>> Tables;  // least recently kept first
    std::int64_t Bytes = 0;                           // the sum of their Bytes
};

}  // namespace vovida
