/*
 * Gives one file name a handle on a shared file object and turns failures into engine errors. Open
 * and CreateFile get the object and a handle id from the engine and store them through Attach;
 * Close hands them back. Work by name and copying goes through the engine, whose negative results
 * CheckResult raises, while reads, writes, seeks and region locks go straight to the shared
 * object. Region locks answer with false instead of raising, so their callers must test the
 * result.
 */
#include "storage/engine/engine_file.h"

#include "storage/engine/base_file.h"
#include "storage/engine/data_engine.h"
#include "storage/engine/engine_error.h"

namespace vovida {

TEngineFile::TEngineFile(TDataEngine& Engine) : Engine(Engine) {}

TEngineFile::~TEngineFile() {
    // Calls the engine directly because derived parts are already gone here, so a virtual Close
    // would not reach an override. The test skips a handle that Close has already given back.
    if (SharedFile && HandleID > 0) Engine.CloseFile(SharedFile.get(), InMemory, HandleID);
}

std::string TEngineFile::GetFileName() const {
    return Name;
}

void TEngineFile::RaiseFileError(std::uint16_t Code) const {
    RaiseEngineError(Code, {}, {}, GetErrorDatabaseName(), GetFileName());
}

void TEngineFile::CheckResult(std::int32_t Result) const {
    // A result of -11013 raises code 11013; zero and positive results, such as handle ids, pass.
    if (Result < 0) RaiseFileError(static_cast<std::uint16_t>(-Result));
}

void TEngineFile::Open() {
    // Only a handle is let go here: what a closed format file kept for its next
    // open stays (TBufferedFile::CloseKeepingBuffers).
    if (Opened) Close();
    // A file on disk is looked for by the open itself; only a failed open asks
    // whether the file is there, so that a missing file fails as missing.
    if (InMemory && !FileExists()) RaiseFileError(VOVIDA_OSENOENT);
    ReadOnlyAttribute = false;
    std::shared_ptr<TBaseFile> file;
    bool readOnlyAttribute = false;
    // The open works on local copies of the flag and the file pointer, so a failed open leaves
    // ReadOnly as the caller asked for it.
    bool readOnly = ReadOnly;
    const std::int32_t id = Engine.OpenFile(Name, InMemory, file, readOnlyAttribute, readOnly,
                                            Exclusive, Temporary, Hidden);
    if (id < 0 && !InMemory && !FileExists()) {
        // The failed open may have left a pending platform number, which the raise below would
        // otherwise attach to the plain missing-file code.
        ForgetOSError();
        RaiseFileError(VOVIDA_OSENOENT);
    }
    // Other failures raise here, before Attach, so the handle stays closed.
    CheckResult(id);
    Attach(std::move(file), id, readOnly, readOnlyAttribute);
}

// Overwrites the old file and id without closing them, so a caller must have closed the handle and
// checked ID first. The id is meaningful only together with the file object it was issued for.
void TEngineFile::Attach(std::shared_ptr<TBaseFile> File, std::int32_t ID, bool GrantedReadOnly,
                         bool Attribute) {
    SharedFile = std::move(File);
    HandleID = ID;
    ReadOnly = GrantedReadOnly;
    ReadOnlyAttribute = Attribute;
    Opened = true;
}

void TEngineFile::Close() {
    if (HandleID > 0 && SharedFile) {
        Engine.CloseFile(SharedFile.get(), InMemory, HandleID);
        // Dropped only after the engine call, which still uses the raw pointer; this could be the
        // last reference to the object.
        SharedFile.reset();
        HandleID = 0;
    }
    Opened = false;
}

void TEngineFile::CreateFile() {
    Close();
    std::shared_ptr<TBaseFile> file;
    const std::int32_t id = Engine.CreateFile(Name, InMemory, Temporary, Hidden, file);
    CheckResult(id);
    // A created file is attached as writable, whatever ReadOnly held before the call.
    Attach(std::move(file), id, false, false);
}

void TEngineFile::DeleteFile() {
    // Works by name and does not close this handle first, so the caller has to.
    CheckResult(Engine.DeleteFile(Name, InMemory));
}

void TEngineFile::RenameFile(const std::string& NewName) {
    CheckResult(Engine.RenameFile(Name, InMemory, NewName));
    // Changed only after the rename succeeded; a failed one raises above and keeps the old name.
    Name = NewName;
}

void TEngineFile::CopyToFile(const std::string& DestName, std::uint8_t Level) {
    CopyToFileWithProgress(DestName, Level, {}, 0);
}

void TEngineFile::CopyToFileWithProgress(const std::string& DestName, std::uint8_t Level,
                                         const TCopyProgress& Progress, std::int32_t Step) {
    // The shared object is dereferenced for the call below, so a closed handle must be stopped
    // here.
    if (!SharedFile) RaiseFileError(VOVIDA_READERR);
    CheckResult(
        Engine.CopyFileToName(*SharedFile, HandleID, InMemory, DestName, Level, Progress, Step));
}

void TEngineFile::CopyToHandle(TEngineFile& Dest, std::uint8_t Level) {
    CopyToHandleWithProgress(Dest, Level, {}, 0);
}

void TEngineFile::CopyToHandleWithProgress(TEngineFile& Dest, std::uint8_t Level,
                                           const TCopyProgress& Progress, std::int32_t Step) {
    if (!SharedFile) RaiseFileError(VOVIDA_READERR);
    // Raised through Dest so that the error names the destination. Failures of the copy itself go
    // through this object's CheckResult and carry this file's name.
    if (!Dest.SharedFile) Dest.RaiseFileError(VOVIDA_WRITEERR);
    CheckResult(Engine.CopyFileToFile(*SharedFile, HandleID, *Dest.SharedFile, Dest.HandleID, Level,
                                      Progress, Step));
}

void TEngineFile::SkipCopiedData(std::int64_t Count) {
    if (!SharedFile) RaiseFileError(VOVIDA_READERR);
    CheckResult(Engine.SkipFileImage(*SharedFile, HandleID, Count));
}

void TEngineFile::CopyFromFile(const std::string& SourceName, const TCopyProgress& Progress,
                               std::int32_t Step) {
    // This file is the destination here, so a closed handle counts as a write error, not a read
    // error.
    if (!SharedFile) RaiseFileError(VOVIDA_WRITEERR);
    CheckResult(
        Engine.CopyFileFromName(*SharedFile, HandleID, InMemory, SourceName, Progress, Step));
}

void TEngineFile::CopyFromHandle(TEngineFile& Source, std::int64_t Count,
                                 const TCopyProgress& Progress, std::int32_t Step) {
    if (!SharedFile) RaiseFileError(VOVIDA_WRITEERR);
    // The source is the side being read, so its closed handle raises a read error under its own
    // name.
    if (!Source.SharedFile) Source.RaiseFileError(VOVIDA_READERR);
    CheckResult(Engine.CopyFileFromFile(*SharedFile, HandleID, *Source.SharedFile,
                                        Source.HandleID, Count, Progress, Step));
}

std::int32_t TEngineFile::Read(void* Buffer, std::int32_t Count, bool AllowShort) {
    if (!SharedFile) RaiseFileError(VOVIDA_READERR);
    const std::int32_t read = SharedFile->Read(HandleID, Buffer, Count);
    if (read < 0) {
        // The mapped code is ignored: callers get 9217 for any failed read, and only the platform
        // number is kept for the raise.
        RecordOSError();
        RaiseFileError(VOVIDA_READERR);
    }
    // No platform number is recorded, since the read itself did not fail. With Count 512 and 100
    // bytes read, AllowShort returns 100 and otherwise 9217 is raised.
    if (read != Count && !AllowShort) RaiseFileError(VOVIDA_READERR);
    return read;
}

void TEngineFile::Write(const void* Buffer, std::int32_t Count) {
    if (!SharedFile) RaiseFileError(VOVIDA_WRITEERR);
    const std::int32_t written = SharedFile->Write(HandleID, Buffer, Count);
    if (written != Count) {
        // Only a negative result has a platform error behind it. Writing 300 of 512 bytes raises
        // 9218 without recording a number.
        if (written < 0) RecordOSError();
        RaiseFileError(VOVIDA_WRITEERR);
    }
}

void TEngineFile::Flush() {
    // Unlike Read and Write, a closed handle is accepted quietly.
    if (!SharedFile) return;
    if (!SharedFile->Flush(HandleID)) {
        RecordOSError();
        RaiseFileError(VOVIDA_WRITEERR);
    }
}

std::int64_t TEngineFile::Seek(int Origin, std::int64_t Offset) {
    // A closed handle gives the same 0 as the start of an open file, so 0 does not prove that a
    // file is open.
    if (!SharedFile) return 0;
    return SharedFile->Seek(HandleID, Origin, Offset);
}

std::int64_t TEngineFile::GetSize() {
    if (!SharedFile) RaiseFileError(VOVIDA_READERR);
    // The size is learnt by moving the position to the end and back. Holding the access lock keeps
    // others that take it from working at the moved position.
    TFileAccessGuard<TBaseFile> lock(*SharedFile);
    const std::int64_t position = Seek(1, 0);
    const std::int64_t size = Seek(2, 0);
    const std::int64_t back = Seek(0, position);
    // At position 100 of a 4096-byte file the seeks give 100, 4096 and 100. A failed return also
    // raises, as the next read or write would start at the wrong place.
    if (position < 0 || size < 0 || back != position) {
        RecordOSError();
        RaiseFileError(VOVIDA_READERR);
    }
    return size;
}

bool TEngineFile::FileExists() {
    return Engine.FileExists(Name, InMemory);
}

void TEngineFile::LockAccess() {
    if (SharedFile) SharedFile->LockAccess();
}

void TEngineFile::UnlockAccess() {
    // Needs the file that LockAccess locked: after a Close in between, this does nothing, so keep
    // the handle open until the lock is released.
    if (SharedFile) SharedFile->UnlockAccess();
}

bool TEngineFile::UnlockRegions(std::int64_t Offset, std::int64_t Length) {
    return SharedFile && SharedFile->UnlockRegions(Offset, Length);
}

bool TEngineFile::LockFreeRegions(std::int64_t Offset, std::int64_t Length,
                                  std::vector<TFileRegion>& Taken) {
    // When closed, the call is skipped and Taken stays as it was.
    return SharedFile && SharedFile->LockFreeRegions(Offset, Length, Taken);
}

bool TEngineFile::UnlockRegionsWithin(std::int64_t Offset, std::int64_t Length) {
    return SharedFile && SharedFile->UnlockRegionsWithin(Offset, Length);
}

bool TEngineFile::GetIdentity(TDiskFileIdentity& Identity) {
    return SharedFile && SharedFile->GetIdentity(Identity);
}

std::string TEngineFile::GetOpenedName() const {
    return SharedFile ? SharedFile->GetOpenedName() : std::string();
}

bool TEngineFile::LockRegion(bool Lock, std::int64_t Offset, std::int64_t Length) {
    if (!SharedFile) return false;
    return Lock ? SharedFile->LockRegion(Offset, Length)
                : SharedFile->UnlockRegion(Offset, Length);
}

}  // namespace vovida
