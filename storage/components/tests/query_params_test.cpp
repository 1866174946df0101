// Query parameters: finding ":name" parameters statement by statement, values
// shared by same-named parameters, typed access, and the engine's parameter
// block built and read back for each type.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/components/query_params.h"
#include "storage/components/tests/components_test_support.h"
#include "storage/lib/field_types.h"

namespace {

using namespace ostrel;
using componenttest::ErrorOf;

// Checks the two halves of parameter handling: cutting parameters out of SQL text, and carrying
// typed values into the engine's block and back. ParseAll drives ParseSQL over a whole script and
// keeps a Parsed record per statement, passing position, line and column from one call to the
// next. The value tests fill a collection, build the block from it and load that block into a
// second collection. A parameter needs a type before a block can be built, even when its value is
// null.
struct Parsed {
    std::string Text;
    std::vector<std::string> Names;
    int StartLine, StartColumn;
};

// Every statement of SQL as ParseSQL splits them.
std::vector<Parsed> ParseAll(const std::string& SQL) {
    TVOVIDAParams params;
    std::vector<Parsed> out;
    std::size_t pos = 0;
    int line = 1, column = 1;
    // ParseSQL takes pos, line and column by reference and moves them past the statement it read,
    // which is what ends this loop. The same params object serves all calls; its list is replaced
    // each time, so the second statement of a script does not show the first one's names.
    while (pos < SQL.size()) {
        Parsed p;
        params.ParseSQL(SQL, pos, line, column, p.StartLine, p.StartColumn, true, p.Text);
        for (int i = 0; i < params.Count(); ++i)
            p.Names.push_back(static_cast<TVOVIDAParam*>(params.TCollection::Items(i))->Name());
        out.push_back(p);
    }
    return out;
}

TEST(QueryParams, ParseSQLFindsParametersAndSplitsStatements) {
    struct Case {
        std::string SQL;
        std::string Text;  // of the first statement
        std::vector<std::string> Names;
    };
    // Parameters become "?" in the text, while their names keep the spelling used. Colons inside
    // quotes or brackets are left alone, and a doubled quote does not end a string. A name holding
    // blanks must be quoted or bracketed. A colon followed by a blank turns into "?" but adds no
    // name. In the sixth case the byte 0xDC counts as a name character; the C++ escape ends before
    // "m", which is no hex digit. Line comments are kept whole and block comments lose their
    // content.
    const Case cases[] = {
        {"SELECT * FROM t WHERE a = :a AND b = :b OR c = :A", "SELECT * FROM t WHERE a = ? AND b = ? OR c = ?", {"a", "b", "A"}},
        {"SELECT ':x', \"a:b\", [c:d] FROM t", "SELECT ':x', \"a:b\", [c:d] FROM t", {}},
        {"SELECT 'it''s :x' FROM t WHERE y = :y", "SELECT 'it''s :x' FROM t WHERE y = ?", {"y"}},
        {"UPDATE t SET a = :\"my name\", b = :[other one]", "UPDATE t SET a = ?, b = ?", {"my name", "other one"}},
        {"SELECT a FROM t WHERE b = : c", "SELECT a FROM t WHERE b = ? c", {}},
        {"SELECT :p$1!@x, :\xdcmlaut FROM t", "SELECT ?, ? FROM t", {"p$1!@x", "\xdcmlaut"}},
        {"SELECT 1 -- :not\nFROM t /* :none */", "SELECT 1 -- :not\nFROM t /**/", {}},
    };
    for (const Case& c : cases) {
        const std::vector<Parsed> all = ParseAll(c.SQL);
        // A fatal check, since all[0] below would read past the end of an empty vector.
        ASSERT_FALSE(all.empty()) << c.SQL;
        EXPECT_EQ(all[0].Text, c.Text) << c.SQL;
        EXPECT_EQ(all[0].Names, c.Names) << c.SQL;
    }

    const std::vector<Parsed> two = ParseAll("DELETE FROM a WHERE x = :x;\r\n  INSERT INTO b\nVALUES (:y)");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].Names, std::vector<std::string>{"x"});
    EXPECT_EQ(two[1].Names, std::vector<std::string>{"y"});
    EXPECT_EQ(two[1].Text, "INSERT INTO b\nVALUES (?)");
    EXPECT_EQ(two[1].StartLine, 2) << "the second statement starts where the first left off";
    EXPECT_EQ(two[1].StartColumn, 3);
}

TEST(QueryParams, SameNamedParametersShareOneValueAndTypedAccess) {
    TVOVIDAParams params;
    std::size_t pos = 0;
    int line = 1, column = 1, startLine, startColumn;
    std::string text;
    params.ParseSQL("SELECT * FROM t WHERE a = :a AND b = :b AND c = :A", pos, line, column, startLine, startColumn,
                    true, text);
    // "a" and "A" remain separate entries by position even though they share a value, because each
    // "?" in the text needs its own entry.
    ASSERT_EQ(params.Count(), 3);
    params[0]->SetAsInteger(7);
    EXPECT_EQ(params[2]->AsInteger(), 7);
    // Lookup ignores case, so "B" finds the parameter written as ":b".
    EXPECT_EQ(params.ParamByName("B")->AsString(), "") << "NULL reads as empty";
    params.ParamByName("b")->SetAsBoolean(true);
    EXPECT_EQ(params[1]->AsString(), "True");
    EXPECT_EQ(ErrorOf([&] { params.ParamByName("zz"); }), "Parameter 'zz' not found");

    TVOVIDAParams one;
    TVOVIDAParam* p = one.AddParam();
    p->SetName("amount");
    p->SetValue(Variant(Currency::FromUnits(5)));
    EXPECT_EQ(p->DataType(), ftBCD) << "a currency value makes an untyped parameter BCD";
    p->SetDataType(ftFloat);
    // Setting the type discards what was stored, so a caller that wants both must set the type
    // first and the value second.
    EXPECT_TRUE(p->IsNull()) << "a new type clears the value";
}

TEST(QueryParams, TheEngineBlockRoundTripsEveryType) {
    TVOVIDAParams params;
    // Returns the new parameter so that its typed setter can follow in the same line. The order of
    // these calls fixes the indexes used on block.Definitions below: "d" is 7, "long" is 12 and
    // "blank" is 13.
    auto add = [&](const char* Name) {
        TVOVIDAParam* p = params.AddParam();
        p->SetName(Name);
        return p;
    };
    add("s")->SetAsString("Rent  ");
    add("i")->SetAsInteger(-42);
    // 65000 is above 32767, the largest signed 16-bit number, so it comes back intact only if the
    // word is treated as unsigned.
    add("w")->SetAsWord(65000);
    // This value needs more than 32 bits, so a path through a plain integer would show up as a
    // changed number.
    add("n")->SetAsLargeInt(1234567890123LL);
    add("b")->SetAsBoolean(true);
    add("f")->SetAsFloat(2.5);
    // Currency and BCD values are given and compared as raw units, so no rounding on conversion
    // can hide a lost digit.
    add("c")->SetAsCurrency(Currency::FromRaw(123456));
    add("d")->SetAsBCD(Currency::FromRaw(-98765));
    add("dt")->SetAsDate(46000);
    add("tm")->SetAsTime(0.25);
    add("ts")->SetAsDateTime(46000.5);
    add("m")->SetAsMemo("a memo");
    add("long")->SetAsString(std::string(600, 'x'));
    add("blank")->SetAsString("   ");
    // Setting a value first gives the parameter its integer type, and Clear then removes the value
    // but not the type. Without a type, BuildEngineParams would refuse it, as the last part of
    // this test shows.
    add("null")->SetAsInteger(0);
    params.ParamByName("null")->Clear();

    const TEngineParams block = params.BuildEngineParams();
    ASSERT_EQ(block.Definitions.size(), 15u);
    EXPECT_EQ(block.Definitions[12].FieldType, vovida::kTypeBlob) << "a long string goes as a memo";
    EXPECT_EQ(block.Definitions[12].Subtype, vovida::kSubtypeMemo);
    EXPECT_EQ(block.Definitions[7].Decimals, 4);
    // NullFlagOffset locates the parameter's flag inside the shared value buffer; 0 there means
    // null.
    EXPECT_EQ(block.Values[block.Definitions[13].NullFlagOffset], 0) << "a blank string goes as NULL";

    TVOVIDAParams back;
    // Loading needs just the definitions and the value buffer. It creates the parameters itself,
    // names included, so the lookups below work on a collection that began empty.
    back.LoadEngineParams(block.Definitions, block.Values.data());
    ASSERT_EQ(back.Count(), 15);
    EXPECT_EQ(back.ParamByName("s")->AsString(), "Rent") << "trailing blanks go";
    EXPECT_EQ(back.ParamByName("i")->AsInteger(), -42);
    EXPECT_EQ(back.ParamByName("w")->AsInteger(), 65000);
    EXPECT_EQ(back.ParamByName("n")->AsLargeInt(), 1234567890123LL);
    EXPECT_TRUE(back.ParamByName("b")->AsBoolean());
    // 2.5, 0.25 and 46000.5 are exact binary fractions, so plain equality is sound for the float
    // and the date and time values.
    EXPECT_EQ(back.ParamByName("f")->AsFloat(), 2.5);
    EXPECT_EQ(back.ParamByName("c")->AsCurrency().Value, 123456);
    EXPECT_EQ(back.ParamByName("d")->AsBCD().Value, -98765);
    EXPECT_EQ(back.ParamByName("dt")->AsDateTime(), 46000);
    EXPECT_EQ(back.ParamByName("tm")->AsDateTime(), 0.25);
    EXPECT_EQ(back.ParamByName("ts")->AsDateTime(), 46000.5);
    EXPECT_EQ(back.ParamByName("m")->AsString(), "a memo");
    EXPECT_EQ(back.ParamByName("long")->AsString(), std::string(600, 'x'));
    EXPECT_TRUE(back.ParamByName("blank")->IsNull());
    EXPECT_TRUE(back.ParamByName("null")->IsNull());

    TVOVIDAParams untyped;
    // A name alone is not enough for the engine, which has to know how to lay out the value. The
    // message names the parameter at fault.
    untyped.AddParam()->SetName("who");
    EXPECT_EQ(ErrorOf([&] { untyped.BuildEngineParams(); }), "No parameter type for parameter 'who'");
    // An empty collection is no error; it yields an empty block.
    EXPECT_TRUE(TVOVIDAParams().BuildEngineParams().Definitions.empty());
}

}  // namespace
