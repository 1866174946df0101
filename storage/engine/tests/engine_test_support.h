// Helpers shared by the engine's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/engine/buffered_file_callbacks.h"
#include "storage/engine/data_engine.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/engine_file.h"
#include "storage/lib/md5_digest.h"
#include "tests/support/temp_dir.h"

namespace enginetest {

// The code of the engine error that Body raises, 0 when it raises none.
template <class F>
std::uint16_t CodeOf(F&& Body) {
    try {
        Body();
    } catch (const vovida::EVOVIDAEngineError& e) {
        return e.ErrorCode;
    }
    return 0;
}

// The engine error that Body raises; a test failure when it raises none.
template <class F>
vovida::EVOVIDAEngineError Caught(F&& Body) {
    try {
        Body();
    } catch (const vovida::EVOVIDAEngineError& e) {
        return e;
    }
    ADD_FAILURE() << "no engine error raised";
    return vovida::EVOVIDAEngineError(0, vovida::TErrorContext{});
}

// An engine and a place for files, by the test's parameter: a temporary folder
// (false) or the in-memory database (true).
class FileKindTest : public ::testing::TestWithParam<bool> {
  protected:
    bool InMemory() const { return GetParam(); }
    // The full name of a file in the test's place.
    std::string Name(const std::string& File) const {
        return InMemory() ? "Memory/" + File : dir.file(File);
    }
    // A new, closed engine file handle on Name(File).
    std::unique_ptr<vovida::TEngineFile> Handle(const std::string& File) {
        auto f = std::make_unique<vovida::TEngineFile>(engine);
        f->Name = Name(File);
        f->InMemory = InMemory();
        return f;
    }

    // The whole contents of a closed file.
    std::vector<std::uint8_t> FileBytes(const std::string& File) {
        auto f = Handle(File);
        f->Open();
        std::vector<std::uint8_t> out(static_cast<std::size_t>(f->GetSize()));
        f->Seek(0, 0);
        if (!out.empty()) f->Read(out.data(), static_cast<std::int32_t>(out.size()), false);
        return out;
    }
    // Overwrites bytes of a closed file at Offset (an Offset at the end appends).
    void PatchFile(const std::string& File, std::int64_t Offset,
                   const std::vector<std::uint8_t>& Bytes) {
        auto f = Handle(File);
        f->Open();
        f->Seek(0, Offset);
        f->Write(Bytes.data(), static_cast<std::int32_t>(Bytes.size()));
    }

    testsupport::TempDir dir;
    vovida::TDataEngine engine;
};

// The open table that owns a test's table files, as the files see it: flags a test
// sets, and a table password whose cipher is the engine's (Blowfish keyed with the
// password's MD5 digest).
class TTestTable : public vovida::TBufferedFileTable {
  public:
    bool InTransaction() const override { return Transaction; }
    bool GetWrittenFlag() const override { return Written; }
    void SetWrittenFlag() override { Written = true; }
    bool StrictChangeDetection() const override { return Strict; }
    bool ForceBufferFlush() const override { return ForceFlush; }
    std::string GetDisplayName() const override { return "Items"; }
    std::string GetDatabaseName() const override { return "Test"; }
    // The test's files keep no journal.
    void BeforeWrite(vovida::TBufferedFile&, const vovida::TFileExtent*, std::size_t) override {}
    bool DeferCut(vovida::TBufferedFile&, std::int64_t) override { return false; }
    void WriteFailed(vovida::TBufferedFile&) override {}

    // The password the table enciphers with (the session's only password).
    void SetPassword(const std::string& Text) {
        Digest = vovida::DigestStringMD5(Text);
        Cipher = vovida::EngineAccessor()->CryptoInit(Digest.data(), 16);
        HasPassword = true;
    }
    // The password check an encrypted table stores: the digest enciphered with itself.
    vovida::TMD5Digest MakePasswordCheck() {
        vovida::TMD5Digest check = Digest;
        EncryptBuffer(check.data(), 16);
        return check;
    }
    // Refuses (10498) unless the password deciphers the check into its own digest.
    void VerifyPassword(const vovida::TMD5Digest& StoredCheck) override {
        ++PasswordChecks;
        vovida::TMD5Digest check = StoredCheck;
        if (HasPassword) DecryptBuffer(check.data(), 16);
        if (!HasPassword || check != Digest)
            vovida::RaiseEngineError(vovida::VOVIDA_NOTSUFFTABLERIGHTS, {}, {}, "Test", "Items");
    }
    void EncryptBuffer(std::uint8_t* Buffer, std::int32_t Length) override {
        vovida::EngineAccessor()->EncryptBuffer(Cipher, Buffer, Length);
    }
    void DecryptBuffer(std::uint8_t* Buffer, std::int32_t Length) override {
        vovida::EngineAccessor()->DecryptBuffer(Cipher, Buffer, Length);
    }

    bool Transaction = false;  // the table is in a transaction
    bool Written = false;      // the written flag
    bool Strict = false;       // strict change detection
    bool ForceFlush = false;   // the session forces flushes
    int PasswordChecks = 0;    // VerifyPassword calls

  private:
    bool HasPassword = false;
    vovida::TMD5Digest Digest{};
    vovida::TCipherContext Cipher;
};

// Names the two instances of a FileKindTest.
inline std::string FileKindName(const ::testing::TestParamInfo<bool>& Info) {
    return Info.param ? "Memory" : "Disk";
}

}  // namespace enginetest
