// Helpers shared by the engine's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "storage/engine/data_engine.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/engine_file.h"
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

    testsupport::TempDir dir;
    vovida::TDataEngine engine;
};

// Names the two instances of a FileKindTest.
inline std::string FileKindName(const ::testing::TestParamInfo<bool>& Info) {
    return Info.param ? "Memory" : "Disk";
}

}  // namespace enginetest
