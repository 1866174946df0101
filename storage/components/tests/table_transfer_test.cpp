// Import, export and streams through the table component: a listed name the table
// lacks skips its file column on import and is refused on export before anything
// is written; a stream replaces the target's content and loads from its start;
// an open table shows what was imported.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/stream.h"
#include "platform/string_list.h"
#include "storage/components/tests/table_test_support.h"
#include "storage/engine/engine_error.h"

namespace {

using namespace ostrel;
using componenttest::EngineCodeOf;
using componenttest::ErrorOf;
using componenttest::TableTest;

// Binary mode keeps each "\r\n" as it is on disk, so the tests can compare exact line ends. A file
// that can't be opened gives an empty string, not an error.
std::string ReadFile(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The caller owns the list and lends it through get(), so it must stay alive until the import or
// export call returns.
std::unique_ptr<TStringList> Names(std::initializer_list<const char*> List) {
    auto names = std::make_unique<TStringList>();
    for (const char* n : List) names->Add(n);
    return names;
}

TEST_F(TableTest, ImportSkipsUnknownColumnsAndShowsInTheOpenTable) {
    CreateItems();
    TVOVIDATable& t = Table();
    t.Open();
    dir.write("in.csv", "1,\"Rent\",ignored,100.5\r\n2,\"Wages\",x,2000\r\n");
    // Starts at -1, outside the range of a percentage, so a handler that is never called can't
    // pass the check for 100.
    int lastPercent = -1;
    t.OnImportProgress = [&](TObject*, std::uint16_t Percent) { lastPercent = Percent; };
    // Names pair with file columns by position. In row 1, "ignored" falls under NoSuchField and is
    // dropped, while 100.5 still lands in Amount.
    const auto fields = Names({"ID", "Name", "NoSuchField", "Amount"});
    t.ImportTable(dir.file("in.csv"), ',', false, fields.get(), "yyyy-mm-dd", "hh:mm:ss.zzz ampm", '.');
    EXPECT_EQ(lastPercent, 100);
    EXPECT_EQ(t.RecordCount(), 2) << "the open table shows the imported records";
    // An assert, because the field reads below depend on the cursor standing on record 2.
    ASSERT_TRUE(t.Locate("ID", 2, {}));
    EXPECT_EQ(t.FieldByName("Name")->AsString(), "Wages");
    EXPECT_EQ(t.FieldByName("Amount")->AsInteger(), 2000);

    t.Close();
    dir.write("more.csv", "3,\"Fuel\",1,40\r\n");
    // Import adds to the rows already there: two from in.csv plus one here give the count of 3
    // below.
    t.ImportTable(dir.file("more.csv"), ',', false, fields.get(), "yyyy-mm-dd", "hh:mm:ss", '.');
    t.Open();
    EXPECT_EQ(t.RecordCount(), 3) << "a closed table imports through a temporary cursor";
    EXPECT_EQ(t.Database(), database.get());
    EXPECT_NE(ErrorOf([&] { t.ImportTable(std::string(300, 'f'), ',', false, nullptr, "", "", '.'); }), "");
}

TEST_F(TableTest, ExportRefusesAnUnknownFieldBeforeWriting) {
    CreateItems();
    TVOVIDATable& t = Table();
    t.Open();
    AddItems(t, {{1, "Rent", 100, 10, 1}});
    // Earlier content shows whether the refused export touched the file; an export that truncated
    // it first would leave it empty.
    dir.write("out.csv", "earlier\r\n");
    // The valid name comes first, so the whole list has to be checked before the ID column is put
    // out.
    const auto bad = Names({"ID", "Nope"});
    EXPECT_EQ(EngineCodeOf([&] { t.ExportTable(dir.file("out.csv"), ',', true, bad.get(), "", "", '.'); }),
              9985);
    EXPECT_EQ(ReadFile(dir.file("out.csv")), "earlier\r\n") << "nothing is written";
    const auto good = Names({"ID", "Name"});
    t.ExportTable(dir.file("out.csv"), ';', true, good.get(), "", "", '.');
    EXPECT_EQ(ReadFile(dir.file("out.csv")), "ID;Name\r\n1;\"Rent\"\r\n");
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 1) << "the open table keeps its place";
}

TEST_F(TableTest, StreamsReplaceTheTargetAndLoadFromTheStart) {
    CreateItems();
    TVOVIDATable& source = Table();
    source.Open();
    AddItems(source, {{1, "Rent", 100, 10, 1}, {2, "Wages", 250, 20, Variant::Null()}});
    TMemoryStream stream;
    // Leaves 11 bytes and the position at their end. If saving appended instead, the load from the
    // start would meet this text first.
    stream.Write("old content", 11);
    source.SaveToStream(stream);
    const std::int64_t size = stream.Size();
    EXPECT_GT(size, 11);
    stream.SetPosition(size);  // loading reads from the start whatever the position

    // The reference source stays valid when the fixture's vector grows, since it holds pointers to
    // the components.
    TVOVIDATable& target = Table("Copy");
    target.FieldDefs().Add("ID", ftInteger, 0, true);
    target.FieldDefs().Add("Name", ftString, 20);
    target.FieldDefs().Add("Amount", ftCurrency);
    target.FieldDefs().Add("Account", ftInteger);
    target.FieldDefs().Add("Sub", ftInteger);
    target.FieldDefs().Add("Notes", ftMemo);
    target.CreateTable();
    target.LoadFromStream(stream);
    target.Open();
    EXPECT_EQ(target.RecordCount(), 2);
    ASSERT_TRUE(target.Locate("ID", 2, {}));
    // Sub was appended as Null for ID 2, so this tells a kept null from a 0.
    EXPECT_TRUE(target.FieldByName("Sub")->IsNull());
    EXPECT_EQ(target.FieldByName("Name")->AsString(), "Wages");
}

}  // namespace
