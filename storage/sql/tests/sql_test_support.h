// Helpers of the SQL engine's tests: a started engine with one session, a database
// in a temporary folder and the in-memory database, statement handles prepared from
// a text, and the parse error a text raises.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "storage/engine/data_directory.h"
#include "storage/engine/data_engine.h"
#include "storage/engine/data_session.h"
#include "storage/engine/engine_error.h"
#include "storage/sql/data_query.h"
#include "storage/sql/query_statement.h"
#include "tests/support/temp_dir.h"

namespace sqltest {

// A parse error as the tests compare it.
struct TParseError {
    std::uint16_t Code = 0;
    std::string Detail;
    std::int32_t Line = 0;
    std::int32_t Column = 0;
};

class SqlTest : public ::testing::Test {
  protected:
    SqlTest() {
        engine.StartEngine("vovida.lck");
        engine.LoadLocales();
        session = engine.CreateSession();
        database = session->OpenDatabase("Test", dir.path(), false, false, false);
    }

    // A new handle on the test database (or Database), parsed from Text (not
    // validated).
    std::unique_ptr<vovida::TQueryStatement> Parse(const std::string& Text,
                                                     vovida::TDataDirectory* Database = nullptr,
                                                     std::int32_t Line = 1, std::int32_t Column = 1) {
        auto statement = std::make_unique<vovida::TQueryStatement>(Database ? *Database : *database);
        statement->Parse(Text, Line, Column, false);
        return statement;
    }

    // The error the prepare of Text raises; none when it parses. Any exception
    // other than an engine error fails the test.
    std::optional<TParseError> ParseError(const std::string& Text, std::int32_t Line = 1,
                                          std::int32_t Column = 1) {
        vovida::TQueryStatement statement(*database);
        try {
            statement.Parse(Text, Line, Column, false);
        } catch (const vovida::EVOVIDAEngineError& e) {
            return TParseError{e.ErrorCode, e.Detail, e.Line, e.Column};
        }
        return std::nullopt;
    }

    vovida::TDataDirectory& MemoryDatabase() {
        if (!memory) memory = session->OpenDatabase("Memory", "", false, false, false);
        return *memory;
    }

    testsupport::TempDir dir;
    vovida::TDataEngine engine;
    vovida::TDataSession* session = nullptr;
    vovida::TDataDirectory* database = nullptr;
    vovida::TDataDirectory* memory = nullptr;
};

}  // namespace sqltest
