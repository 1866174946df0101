// The table name and ORDER BY index read from SQL text, and the provider
// answers of a dataset that knows no SQL.
#include <gtest/gtest.h>

#include "platform/params.h"
#include "platform/sql_text.h"
#include "platform/tests/array_dataset.h"

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Builds a new table on each call, so the tests share no data. The column order matters: ORDER BY
// items given as numbers count from 1 through ID, Name, City, so 3 means City and 4 is out of
// range.
std::shared_ptr<ArrayTable> PeopleTable() {
    return std::make_shared<ArrayTable>(std::vector<ArrayFieldSpec>{
        {"ID", ftInteger, 0, true}, {"Name", ftString, 20}, {"City", ftString, 15}});
}

// Each case pairs a statement with the name expected back: quotes and brackets are stripped, the
// letter case and an extension such as .dat are kept, and an alias is dropped. An empty result
// stands for every statement that does not read from exactly one named table. Text in comments,
// string literals and nested queries must not be counted, nor anything after the first semicolon.
TEST(SqlText, TableNameOfASingleTableSelect) {
    struct Case {
        const char* sql;
        const char* table;
    } cases[] = {
        {"SELECT * FROM Items", "Items"},
        {"select ID, Name from items where ID > 3 order by Name", "items"},
        {"SELECT i.ID FROM Items i WHERE i.ID = 1", "Items"},
        {"SELECT i.ID FROM Items AS i ORDER BY 1", "Items"},
        {"SELECT * FROM \"\\Memory\\JVDet57\" WHERE JVID = 57", "\\Memory\\JVDet57"},
        {"SELECT * FROM [Stmt Lines] EXCLUSIVE", "Stmt Lines"},
        {"SELECT * FROM Items.dat", "Items.dat"},
        // a sub-query elsewhere does not count
        {"SELECT * FROM Items WHERE ID IN (SELECT ID FROM Other, Third)", "Items"},
        {"-- the items\nSELECT * /* all */ FROM Items WHERE Name = 'FROM x, y'", "Items"},
        {"SELECT * FROM Items; SELECT * FROM a, b", "Items"},
        // more than one table, none, or no SELECT
        {"SELECT * FROM Items, Accounts", ""},
        {"SELECT * FROM Items i JOIN Accounts a ON a.ID = i.Account", ""},
        {"SELECT * FROM Items LEFT OUTER JOIN Accounts ON Accounts.ID = Items.Account", ""},
        {"SELECT * FROM (SELECT * FROM Items) x", ""},
        {"SELECT ID FROM Items UNION SELECT ID FROM Old", ""},
        {"SELECT 1", ""},
        {"UPDATE Items SET Name = 'x'", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(GetTableNameFromSQL(c.sql), c.table) << c.sql;
}

// The dataset is needed because items are matched against its columns: "3 DESCENDING, 1" becomes
// the fields "City;ID" with "City" as the descending part. One unusable item rejects the whole
// clause, as the trailing comma after Name shows.
TEST(SqlText, OrderByAsAnIndexDefinition) {
    TArrayDataSet people(nullptr, PeopleTable());
    people.Open();
    struct Case {
        const char* sql;
        bool found;
        const char* fields;
        const char* desc;
        bool noCase;
    } cases[] = {
        {"SELECT * FROM People ORDER BY Name", true, "Name", "", false},
        {"SELECT * FROM People p ORDER BY p.City DESC, \"Name\" ASC", true, "City;Name", "City", false},
        {"SELECT * FROM People ORDER BY 3 DESCENDING, 1", true, "City;ID", "City", false},
        {"SELECT * FROM People ORDER BY Name NOCASE TOP 10", true, "Name", "", true},
        {"SELECT * FROM People WHERE ID IN (SELECT ID FROM x ORDER BY 1) ORDER BY [City]", true, "City", "", false},
        {"SELECT ID FROM a UNION SELECT ID FROM b ORDER BY 1", true, "ID", "", false},
        // no ORDER BY, or an item that is no column of the dataset
        {"SELECT * FROM People", false, "", "", false},
        {"SELECT * FROM People WHERE ID IN (SELECT ID FROM x ORDER BY 1)", false, "", "", false},
        {"SELECT * FROM People ORDER BY 4", false, "", "", false},
        {"SELECT * FROM People ORDER BY 0", false, "", "", false},
        {"SELECT * FROM People ORDER BY UPPER(Name)", false, "", "", false},
        {"SELECT * FROM People ORDER BY ID + 1", false, "", "", false},
        {"SELECT * FROM People ORDER BY", false, "", "", false},
        {"SELECT * FROM People ORDER BY Name,", false, "", "", false},
    };
    for (const Case& c : cases) {
        // The caller owns the returned definition; null is the answer when the clause cannot
        // become an index.
        std::unique_ptr<TIndexDef> index = GetIndexForOrderBy(c.sql, people);
        // ASSERT rather than EXPECT, because a null index where one was expected would be
        // dereferenced below. It ends the whole test, so later cases do not run.
        ASSERT_EQ(index != nullptr, c.found) << c.sql;
        if (!index) continue;
        EXPECT_EQ(index->Fields(), c.fields) << c.sql;
        EXPECT_EQ(index->DescFields(), c.desc) << c.sql;
        // ixDescending is expected as soon as one field descends, even when others ascend: "City
        // DESC, Name ASC" sets it, and DescFields tells which field is meant.
        EXPECT_EQ(index->Options().Contains(ixDescending), *c.desc != '\0') << c.sql;
        EXPECT_EQ(index->Options().Contains(ixCaseInsensitive), c.noCase) << c.sql;
        EXPECT_TRUE(index->Name().empty());
    }
}

// Both ways of running a command must raise the same message, while the queries answer with empty
// values and do not raise.
TEST(ProviderDefaults, ADatasetWithoutSqlRefusesCommandsAndKnowsNoKeys) {
    TArrayDataSet people(nullptr, PeopleTable());
    const std::string refusal = "This dataset cannot run commands or SQL statements";
    EXPECT_EQ(MessageOf([&] { people.PSExecute(); }), refusal);
    TParams params;
    EXPECT_EQ(MessageOf([&] { people.PSExecuteStatement("DELETE FROM People", &params); }), refusal);
    EXPECT_EQ(people.PSGetDefaultOrder(), nullptr);
    // Unlike the default order and the parameters, which are null, the index definitions come back
    // as an object that can be asked for its count of 0.
    EXPECT_EQ(people.PSGetIndexDefs()->Count(), 0);
    EXPECT_EQ(people.PSGetKeyFields(), "");
    EXPECT_EQ(people.PSGetTableName(), "");
    EXPECT_EQ(people.PSGetParams(), nullptr);
    EXPECT_FALSE(people.PSInTransaction());
    EXPECT_FALSE(people.PSIsSQLBased());
    EXPECT_FALSE(people.PSIsSQLSupported());
    EXPECT_FALSE(people.PSUpdateRecord(ukModify, &people));
}

TEST(ProviderDefaults, UpdateErrorCarriesTheFailureAndThePreviousCode) {
    TArrayDataSet people(nullptr, PeopleTable());
    std::unique_ptr<EUpdateError> first;
    try {
        // A real throw is needed: std::current_exception gives a non-null pointer only while an
        // exception is being handled, so the call sits inside the catch block.
        throw std::runtime_error("disk full");
    } catch (...) {
        first = people.PSGetUpdateException(std::current_exception(), nullptr);
    }
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->what(), "disk full");
    EXPECT_EQ(first->ErrorCode, 0);
    EXPECT_EQ(first->PreviousError, 0);
    // The original exception travels along whole, so rethrowing it still gives a
    // std::runtime_error and not just its text.
    EXPECT_THROW(std::rethrow_exception(first->OriginalException), std::runtime_error);
    // The 9729 given here as the code of the earlier error must come back as PreviousError of the
    // next one; without an earlier error that value was 0.
    EUpdateError previous("earlier", 9729, 0, nullptr);
    std::unique_ptr<EUpdateError> second;
    try {
        DatabaseError("Field 'Name' must have a value");
    } catch (...) {
        second = people.PSGetUpdateException(std::current_exception(), &previous);
    }
    EXPECT_STREQ(second->what(), "Field 'Name' must have a value");
    EXPECT_EQ(second->PreviousError, 9729);
}

}  // namespace
