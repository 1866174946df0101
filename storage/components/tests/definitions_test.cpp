// Field and index definitions: sizes by type, adding with every value, the
// descending-field rules, display names, copying to and from the dataset
// framework's definitions, and both passes of FindIndexForFields.

#include <gtest/gtest.h>

#include <string>

#include "platform/field_defs.h"
#include "storage/components/field_type_map.h"
#include "storage/components/table_definitions.h"
#include "storage/components/tests/components_test_support.h"

namespace {

using namespace ostrel;
using componenttest::ErrorOf;

// Runs the steps on one definition, so each starts from the type and size the one before left.
TEST(FieldDefinitions, TypeAndSizeRules) {
    TVOVIDAFieldDefs defs(nullptr, nullptr);
    TVOVIDAFieldDef* def = defs.AddFieldDef();
    struct Step {
        TFieldType Type;  // set first (ftUnknown: keep the type)
        int Size;         // then this size
        int Expected;     // the size held afterwards
        bool Refused;
    };
    // A refused size is held all the same: 600 raises for ftString and still becomes the size, as
    // 33 does for ftBCD. Size 0 is let through, even for ftString.
    const Step steps[] = {
        {ftString, 20, 20, false},   {ftUnknown, 600, 600, true},  {ftUnknown, 0, 0, false},
        {ftBCD, 33, 33, true},       {ftInteger, 4, 4, true},      {ftInteger, 0, 0, false},
        {ftGuid, 38, 38, false},     {ftBytes, 512, 512, false},
    };
    for (const Step& s : steps) {
        if (s.Type != ftUnknown) {
            def->SetDataType(s.Type);
            // Changing the type sets its default size, so nothing of the earlier size remains.
            EXPECT_EQ(def->Size(), DefaultFieldSize(s.Type)) << FieldTypeName(s.Type);
        }
        EXPECT_EQ(ErrorOf([&] { def->SetSize(s.Size); }), s.Refused ? "Invalid field size" : "") << s.Size;
        EXPECT_EQ(def->Size(), s.Expected);
    }
}

TEST(FieldDefinitions, AddCarriesEveryValueAndARefusalAddsNothing) {
    TVOVIDAFieldDefs defs(nullptr, nullptr);
    // After the required flag come the default, the minimum, the maximum, the description, the
    // character case and the compression.
    defs.Add("AccountName", ftString, 40, true, "none", "", "", "The account's name", fcUpperCase, 0);
    defs.AddNumbered(7, "Notes", ftMemo, 0, false, "", "", "", "", fcNoChange, 6);
    ASSERT_EQ(defs.Count(), 2);
    // Names are found without regard to case.
    TVOVIDAFieldDef* name = defs.Find("accountname");
    EXPECT_EQ(name->Size(), 40);
    EXPECT_TRUE(name->Required());
    EXPECT_EQ(name->DefaultValue, "none");
    EXPECT_EQ(name->Description, "The account's name");
    EXPECT_EQ(name->CharCase, fcUpperCase);
    EXPECT_EQ(defs.Find("Notes")->FieldNo(), 7);
    EXPECT_EQ(defs.Find("Notes")->Compression, 6);

    EXPECT_EQ(ErrorOf([&] { defs.Add("", ftInteger); }), "Field name missing");
    // Unlike SetSize on a definition in the list, which keeps a refused size, Add takes the whole
    // new definition out again.
    EXPECT_EQ(ErrorOf([&] { defs.Add("Code", ftString, 600); }), "Invalid field size");
    EXPECT_EQ(defs.Count(), 2) << "a refused definition is not kept";
    // The bracket has to be closed on the path of the exception as well, not only after a
    // successful Add.
    EXPECT_EQ(defs.UpdateCount(), 0) << "the update bracket is closed";
    EXPECT_EQ(ErrorOf([&] { defs.Find("Missing"); }), "Field 'Missing' not found");
}

TEST(FieldDefinitions, CopyToAndFromTheFrameworkDefinitions) {
    TVOVIDAFieldDefs defs(nullptr, nullptr);
    defs.AddNumbered(3, "Amount", ftCurrency, 0, true, "0", "-1000", "1000", "Money", fcNoChange, 0);
    TFieldDefs plain(nullptr, nullptr);
    TFieldDef* target = plain.AddFieldDef();
    // A value planted beforehand, so that the 0 checked below shows AssignTo resetting the
    // precision.
    target->SetPrecision(9);
    defs[0]->AssignTo(target);
    EXPECT_EQ(target->Name(), "Amount");
    EXPECT_EQ(target->FieldNo(), 3);
    EXPECT_EQ(target->DataType(), ftCurrency);
    EXPECT_EQ(target->Precision(), 0);
    EXPECT_TRUE(target->Required());

    TVOVIDAFieldDefs copies(nullptr, nullptr);
    TVOVIDAFieldDef* back = copies.AddFieldDef();
    // Planted to show that Assign from a framework definition leaves this value alone.
    back->MinValue = "kept";
    back->Assign(target);
    EXPECT_EQ(back->Name(), "Amount");
    EXPECT_EQ(back->DataType(), ftCurrency);
    EXPECT_EQ(back->MinValue, "kept") << "a framework definition carries no engine values";
    TVOVIDAFieldDefs others(nullptr, nullptr);
    TVOVIDAFieldDef* full = others.AddFieldDef();
    // Between two engine definitions everything is copied, the limits and the description
    // included.
    full->Assign(defs[0]);
    EXPECT_EQ(full->MaxValue, "1000");
    EXPECT_EQ(full->Description, "Money");
}

// Checks that the descending option and the list of descending fields follow each other, then what
// is carried through a framework definition.
TEST(IndexDefinitions, DescendingFieldsOptionsAndNames) {
    TVOVIDAIndexDefs defs(nullptr, nullptr);
    defs.Add("", "GLAccount;SubAccount", {ixPrimary});
    // Naming a descending field turns ixDescending on, although the options given are empty.
    defs.Add("ByDate", "JVDate;JVNumber", {}, "JVDate");
    // The other way round: the option without a list makes every field of the index descending,
    // here AccountName.
    defs.Add("ByName", "AccountName", {ixDescending});
    EXPECT_EQ(defs[0]->DisplayName(), "<Primary>");
    EXPECT_TRUE(defs.Find("BYDATE")->Options().Contains(ixDescending));
    EXPECT_EQ(defs.Find("ByDate")->DescFields(), "JVDate");
    EXPECT_EQ(defs.Find("ByName")->DescFields(), "AccountName");
    // The clash is found without regard to case: ByName is already there.
    EXPECT_EQ(ErrorOf([&] { defs.Add("BYNAME", "X", {}); }), "Duplicate index name 'BYNAME'");
    EXPECT_EQ(ErrorOf([&] { defs.Find("Nope"); }), "Index 'Nope' not found");

    TVOVIDAIndexDef* expression = defs.AddIndexDef();
    expression->SetFields("A;B");
    // Turning the index into an expression index makes Fields read as empty, though "A;B" was set
    // just before.
    expression->SetOptions({ixExpression});
    EXPECT_EQ(expression->Fields(), "");
    expression->SetFields("A;B");
    EXPECT_EQ(expression->Fields(), "A;B") << "setting Fields ends the expression";
    EXPECT_FALSE(expression->Options().Contains(ixExpression));

    TIndexDefs plain(nullptr, nullptr);
    TIndexDef* target = plain.AddIndexDef();
    defs.Find("ByDate")->AssignTo(target);
    EXPECT_EQ(target->Fields(), "JVDate;JVNumber");
    EXPECT_EQ(target->DescFields(), "JVDate");
    TVOVIDAIndexDefs copies(nullptr, nullptr);
    TVOVIDAIndexDef* back = copies.AddIndexDef();
    // Planted to show the difference from field definitions: here Assign from a framework
    // definition puts the compression back to icNone instead of keeping it.
    back->Compression = icFull;
    back->Assign(target);
    EXPECT_EQ(back->Compression, icNone);
}

// The search first looks for an index on exactly the fields asked for, then for one that begins
// with them.
TEST(IndexDefinitions, FindIndexForFieldsExactFirstThenLeadingFields) {
    TVOVIDAIndexDefs defs(nullptr, nullptr);
    defs.Add("Descending", "Account", {ixDescending});
    defs.Add("AccountTypeIdx", "AccountType", {});
    defs.Add("AccountSub", "Account;SubAccount", {});
    defs.Add("AccountOnlyCI", "Account", {ixCaseInsensitive});
    struct Case {
        const char* Fields;
        bool CaseInsensitive;
        const char* Expected;  // nullptr: none
    };
    // The first case passes over Descending, which has the same field and comes earlier, so
    // descending indexes don't count. It also shows that asking without case insensitivity still
    // accepts a case-insensitive index, while asking with it refuses AccountTypeIdx.
    const Case cases[] = {
        {"Account", false, "AccountOnlyCI"},   // exact wins over leading fields
        {"account;subaccount", false, "AccountSub"},
        {"Account;Sub", false, nullptr},       // a field must end at ";"
        {"AccountType", true, nullptr},        // case-insensitive indexes only
        {"Account", true, "AccountOnlyCI"},
        {"Acc", false, nullptr},               // not a field whose name begins with it
    };
    for (const Case& c : cases) {
        TVOVIDAIndexDef* found = defs.FindIndexForFields(c.Fields, c.CaseInsensitive);
        // Both sides turn a null into "none", so a missing index shows as a failed comparison and
        // is not dereferenced.
        EXPECT_EQ(found ? found->Name() : std::string("none"), c.Expected ? c.Expected : "none") << c.Fields;
    }
    // With the exact match gone only the second pass can answer. AccountTypeIdx comes earlier in
    // the list but "Account" is only part of its field name, so AccountSub is found.
    defs.Delete(defs.Find("AccountOnlyCI")->Index());
    EXPECT_EQ(defs.GetIndexForFields("ACCOUNT")->Name(), "AccountSub");
    // Where FindIndexForFields returns null, GetIndexForFields raises.
    EXPECT_EQ(ErrorOf([&] { defs.GetIndexForFields("Amount"); }), "No index for fields 'Amount'");
}

}  // namespace
