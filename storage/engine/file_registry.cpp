// The engine object's open-file registry (declared in data_engine.h).

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>

#include "storage/engine/base_file.h"
#include "storage/engine/data_engine.h"
#include "storage/engine/kept_table_files.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/locale_compare.h"
#include "storage/lib/os_layer.h"
#include "storage/lib/path_names.h"
#include "storage/lib/string_match.h"

namespace vovida {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;
using TFileList = std::vector<std::shared_ptr<TBaseFile>>;

// Errors are returned negated, so one result can carry either a handle id or, below 0, an error
// code.
constexpr std::int32_t kNotFound = -static_cast<std::int32_t>(VOVIDA_OSENOENT);
constexpr std::int32_t kAccessDenied = -static_cast<std::int32_t>(VOVIDA_OSEACCES);

// The registry's order of file names: trimmed of blanks, without regard to case.
int CompareFileNameItem(std::string_view A, std::string_view B) {
    // Both lists are kept sorted by this comparison and searched with it, so " Orders.dat" and
    // "orders.dat" are one entry. Inserting by any other order would make the binary search miss
    // files.
    return CompareTextShort(TrimBlanks(A), TrimBlanks(B));
}

std::shared_ptr<TBaseFile> NewFile(bool InMemory) {
    if (InMemory) return std::make_shared<TMemoryFile>();
    return std::make_shared<TPhysicalFile>();
}

// The file part of a name (after the last folder delimiter).
std::string BareFileName(const std::string& Name) {
    const std::size_t at = Name.find_last_of("/\\");
    // Either delimiter counts: "data\old/orders.dat" gives "orders.dat", and a name that ends in a
    // delimiter gives an empty text.
    return at == std::string::npos ? Name : Name.substr(at + 1);
}

}  // namespace

// Binary search in the sorted list. Index receives the position of the match or, when there is
// none, the place where the name must be inserted: with "a" and "c" registered, "b" returns false
// and index 1. The caller must hold the list's lock, and Index is good only until the list
// changes.
bool TDataEngine::FindFile(const std::string& Name, bool InMemory, std::size_t& Index) {
    const TFileList& files = InMemory ? MemoryFiles : DiskFiles;
    const auto at = std::lower_bound(files.begin(), files.end(), Name,
                                     [](const std::shared_ptr<TBaseFile>& f, const std::string& n) {
                                         return CompareFileNameItem(f->Name, n) < 0;
                                     });
    Index = static_cast<std::size_t>(at - files.begin());
    return at != files.end() && CompareFileNameItem((*at)->Name, Name) == 0;
}

bool TDataEngine::FileExists(const std::string& Name, bool InMemory) {
    std::size_t index;
    if (InMemory) {
        Guard lock(MemoryFilesLock);
        return FindFile(Name, true, index);
    }
    {
        Guard lock(DiskFilesLock);
        if (FindFile(Name, false, index)) return true;
    }
    // Reached with the lock released, so other registry calls need not wait for the file system.
    return DiskFileExists(Name);
}

void TDataEngine::ListFiles(bool InMemory, const std::string& Mask, std::vector<std::string>& List,
                            bool WithExtensions) {
    List.clear();
    if (!InMemory) {
        ListFileNames(List, Mask, WithExtensions);
        return;
    }
    Guard lock(MemoryFilesLock);
    for (const auto& file : MemoryFiles) {
        // The mask is matched against the whole registered name, although only the part after the
        // last delimiter is listed.
        if (!MatchWildcard(file->Name, Mask, false, {}, false)) continue;
        const std::string bare = BareFileName(file->Name);
        List.push_back(WithExtensions ? bare : StripFileExt(bare, {}));
    }
}

// Returns the handle id of the new file, or a negative code with File left empty. A registered
// file without open handles is created anew in its existing object; one with open handles is
// refused.
std::int32_t TDataEngine::CreateFile(const std::string& Name, bool InMemory, bool Temporary,
                                     bool Hidden, std::shared_ptr<TBaseFile>& File) {
    // A file made anew is no longer the one a closed table's cache was kept for.
    if (!InMemory) KeptTables->Forget(Name);
    Guard lock(InMemory ? MemoryFilesLock : DiskFilesLock);
    TFileList& files = InMemory ? MemoryFiles : DiskFiles;
    File.reset();
    std::size_t index;
    const bool registered = FindFile(Name, InMemory, index);
    std::shared_ptr<TBaseFile> file;
    if (registered) {
        file = files[index];
        if (file->GetHandleCount() > 0) return kAccessDenied;
    } else {
        file = NewFile(InMemory);
        file->Name = Name;
    }
    file->Exclusive = true;  // a new file is always for exclusive use
    file->Temporary = Temporary;
    file->Hidden = Hidden;
    const std::int32_t id = file->CreateFile();
    if (id < 0) return id;
    // The index found above still holds because the lock has been kept since. Inserting only after
    // a successful create keeps failed files out of the registry.
    if (!registered) files.insert(files.begin() + static_cast<std::ptrdiff_t>(index), file);
    File = std::move(file);
    return id;
}

// ReadOnly carries the caller's request in and the file object's state after Open out. On failure
// both flags stay as the caller passed them and File is empty.
std::int32_t TDataEngine::OpenFile(const std::string& Name, bool InMemory,
                                   std::shared_ptr<TBaseFile>& File, bool& ReadOnlyAttribute,
                                   bool& ReadOnly, bool Exclusive, bool Temporary, bool Hidden) {
    Guard lock(InMemory ? MemoryFilesLock : DiskFilesLock);
    TFileList& files = InMemory ? MemoryFiles : DiskFiles;
    File.reset();
    std::size_t index;
    const bool registered = FindFile(Name, InMemory, index);
    std::shared_ptr<TBaseFile> file;
    if (registered) {
        file = files[index];
    } else {
        // In-memory files come into being only by being created.
        if (InMemory) return kNotFound;
        file = NewFile(false);
        file->Name = Name;
    }
    if (file->GetHandleCount() > 0) {
        // Sharing needs consent from both sides: a second shared open succeeds, but an exclusive
        // request on an open file fails, as does any request on a file held exclusively.
        if (file->Exclusive || Exclusive) return kAccessDenied;
    } else {
        // The opener that finds no open handles sets these for everyone; the Temporary and Hidden
        // arguments of later openers have no effect while handles remain.
        file->Exclusive = Exclusive;
        file->Temporary = Temporary;
        file->Hidden = Hidden;
    }
    file->ReadOnly = ReadOnly;
    const std::int32_t id = file->Open();
    if (id < 0) return id;
    if (!registered) files.insert(files.begin() + static_cast<std::ptrdiff_t>(index), file);
    ReadOnlyAttribute = file->ReadOnlyAttribute;
    ReadOnly = file->ReadOnly;
    File = std::move(file);
    return id;
}

// Closes one handle; the last one also decides what becomes of the file and its entry. A null
// file, an unregistered one or one without open handles gives the not-found code.
std::int32_t TDataEngine::CloseFile(TBaseFile* File, bool InMemory, std::int32_t HandleID) {
    if (!File) return kNotFound;
    Guard lock(InMemory ? MemoryFilesLock : DiskFilesLock);
    TFileList& files = InMemory ? MemoryFiles : DiskFiles;
    // The file object itself is looked for: no name needs comparing.
    const auto at = std::find_if(files.begin(), files.end(),
                                 [File](const std::shared_ptr<TBaseFile>& f) { return f.get() == File; });
    // The list test must come first: a pointer that is not registered may no longer point to a
    // live object, and so it is not dereferenced.
    if (at == files.end() || File->GetHandleCount() == 0) return kNotFound;
    const auto index = static_cast<std::size_t>(at - files.begin());
    File->Close(HandleID);
    if (File->GetHandleCount() > 0) return 0;
    // A temporary file, on disk or in memory, is deleted with its last handle. The object may end
    // with the erase unless someone else holds a reference, so File is not used after it.
    if (File->Temporary) {
        File->Delete();
        files.erase(files.begin() + static_cast<std::ptrdiff_t>(index));
    } else if (!InMemory) {
        // A disk file can be opened again by name, so its entry goes. An in-memory file stays
        // registered without handles, since OpenFile could not find it otherwise.
        files.erase(files.begin() + static_cast<std::ptrdiff_t>(index));
    }
    return 0;
}

std::int32_t TDataEngine::RenameFile(const std::string& OldName, bool InMemory,
                                     const std::string& NewName) {
    if (!InMemory) {
        // Both names are forgotten, because after the rename neither stands for the file it stood
        // for before.
        KeptTables->Forget(OldName);
        KeptTables->Forget(NewName);
    }
    Guard lock(InMemory ? MemoryFilesLock : DiskFilesLock);
    TFileList& files = InMemory ? MemoryFiles : DiskFiles;
    std::size_t index;
    // A registered target blocks the rename unless both names are the same entry, so changing only
    // the case, as from "orders.dat" to "ORDERS.DAT", is let through.
    if (FindFile(NewName, InMemory, index) && CompareFileNameItem(OldName, NewName) != 0)
        return kAccessDenied;
    if (FindFile(OldName, InMemory, index)) {
        std::shared_ptr<TBaseFile> file = files[index];
        if (file->GetHandleCount() > 0) return kAccessDenied;
        // Renamed before the list is touched, so a failure leaves the entry in its place.
        const std::int32_t result = file->Rename(NewName);
        if (result < 0) return result;
        files.erase(files.begin() + static_cast<std::ptrdiff_t>(index));
        // The position is looked up after the erase, because removal shifts the entries: in a, c,
        // d, renaming a to e leaves c, d and gives index 2, where a search before the erase would
        // have given 3. Only the index matters here, not the result.
        FindFile(NewName, InMemory, index);
        files.insert(files.begin() + static_cast<std::ptrdiff_t>(index), std::move(file));
        return 0;
    }
    if (InMemory) return kNotFound;
    // A disk file that is not registered is renamed through a passing object that never enters the
    // list.
    TPhysicalFile file;
    file.Name = OldName;
    return file.Rename(NewName);
}

std::int32_t TDataEngine::DeleteFile(const std::string& Name, bool InMemory) {
    if (!InMemory) KeptTables->Forget(Name);
    Guard lock(InMemory ? MemoryFilesLock : DiskFilesLock);
    TFileList& files = InMemory ? MemoryFiles : DiskFiles;
    std::size_t index;
    if (FindFile(Name, InMemory, index)) {
        const std::shared_ptr<TBaseFile> file = files[index];
        if (file->GetHandleCount() > 0) return kAccessDenied;
        const std::int32_t result = file->Delete();
        // The entry goes whatever Delete returned; the caller still gets that result. The local
        // reference keeps the object alive past the erase.
        files.erase(files.begin() + static_cast<std::ptrdiff_t>(index));
        return result;
    }
    if (InMemory) return kNotFound;
    TPhysicalFile file;
    file.Name = Name;
    return file.Delete();
}

// Finds a free name and reserves it, so that a second call does not return the same one. The name
// joins the folder, up to five leading digits of the thread id, a counter and the suffix: thread
// 1234567 with counter 2 and ".tmp" gives "123452.tmp". Threads can share a prefix; the counter
// then moves on past the names taken.
std::string TDataEngine::GetUniqueFileName(const std::string& Directory, const std::string& Suffix,
                                           bool InMemory) {
    const std::string prefix =
        AddTrailingBackslash(Directory) + std::to_string(CurrentThreadID()).substr(0, 5);
    Guard lock(InMemory ? MemoryFilesLock : DiskFilesLock);
    for (std::int64_t n = 0;; ++n) {
        const std::string name = prefix + std::to_string(n) + Suffix;
        std::size_t index;
        if (FindFile(name, InMemory, index)) continue;
        if (InMemory) {
            auto file = std::make_shared<TMemoryFile>();
            file->Name = name;
            // The empty entry is the reservation. It has no open handles, so a later CreateFile
            // with this name is accepted and reuses it.
            MemoryFiles.insert(MemoryFiles.begin() + static_cast<std::ptrdiff_t>(index),
                               std::move(file));
            return name;
        }
        // Creating the file is itself the test for a free name, which leaves no gap between
        // checking and taking. The file stays on disk after its handle is closed and holds the
        // name.
        const TFileHandle taken = CreateNewDiskFile(name, true, false);
        if (taken != kInvalidFileHandle) {
            CloseDiskFile(taken);
            return name;
        }
        // Only a name that exists, or is in use, makes us try the next one.
        const int error = GetLastOSError();
        // With any other error, such as a missing folder, further numbers would not help; the name
        // is returned without being reserved.
        if (error != EEXIST && error != EBUSY) return name;
        if (n == std::numeric_limits<std::int32_t>::max()) return name;
    }
}

// Drops the registry's references from the end of the list. An object that a caller still shares
// lives on, but CloseFile no longer finds it.
void TDataEngine::FreeDiskFiles() {
    Guard lock(DiskFilesLock);
    while (!DiskFiles.empty()) DiskFiles.pop_back();
}

// In-memory files kept after their last close are released here, unless DeleteFile removed them
// earlier.
void TDataEngine::FreeMemoryFiles() {
    Guard lock(MemoryFilesLock);
    while (!MemoryFiles.empty()) MemoryFiles.pop_back();
}

}  // namespace vovida
