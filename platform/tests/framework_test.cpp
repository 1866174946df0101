// The pieces around the dataset: components (ownership, names, notifications,
// loading), collections and definitions, string lists, streams, parameters,
// connections and the application's exception handler.
#include <gtest/gtest.h>

#include "platform/collection.h"
#include "platform/connection.h"
#include "platform/field_defs.h"
#include "platform/gui_hooks.h"
#include "platform/params.h"
#include "platform/stream.h"
#include "platform/string_list.h"
#include "platform/tests/array_dataset.h"
#include "platform/typed_fields.h"
#include "storage/lib/ansi_text.h"

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Counts its instances and records the notifications it receives.
class Probe : public TComponent {
public:
    // The counter is borrowed, not owned, so it must outlive the probe; with a null pointer the
    // probe simply goes uncounted.
    explicit Probe(TComponent* AOwner, int* alive = nullptr) : TComponent(AOwner), alive_(alive) {
        if (alive_ != nullptr) ++*alive_;
    }
    // This body runs before the base destructor, so a probe leaves the count before the components
    // it owns are freed; their own destructors lower it further.
    ~Probe() override {
        if (alive_ != nullptr) --*alive_;
    }
    // Holds bare addresses in order of arrival, the latest at the back. An entry may point to a
    // component already deleted, so compare it but don't dereference it.
    std::vector<std::pair<TComponent*, TOperation>> seen;
    int loadedCalls = 0;

protected:
    // The inherited handling runs first, so overriding the method for recording doesn't take away
    // what TComponent does with the notification.
    void Notification(TComponent* AComponent, TOperation Operation) override {
        TComponent::Notification(AComponent, Operation);
        seen.emplace_back(AComponent, Operation);
    }
    void Loaded() override {
        TComponent::Loaded();
        ++loadedCalls;
    }

private:
    int* alive_;
};

}  // namespace

TEST(Component, OwnerFreesWhatItOwns) {
    int alive = 0;
    auto owner = std::make_unique<Probe>(nullptr, &alive);
    auto* a = new Probe(owner.get(), &alive);
    auto* b = new Probe(owner.get(), &alive);
    new Probe(a, &alive);  // owned by a
    // Four are alive: the owner, a, b and the child of a. The owner's own count below is 2,
    // because the grandchild is listed under a.
    EXPECT_EQ(alive, 4);
    EXPECT_EQ(owner->ComponentCount(), 2);
    EXPECT_EQ(b->ComponentIndex(), 1);
    EXPECT_EQ(a->Owner(), owner.get());
    delete b;  // a component freed on its own leaves its owner
    EXPECT_EQ(alive, 3);
    EXPECT_EQ(owner->ComponentCount(), 1);
    // Three probes go in one step: the owner frees a, and a in turn frees its child, which takes
    // the count from 3 to 0.
    owner.reset();
    EXPECT_EQ(alive, 0);
}

TEST(Component, NamesAreUniqueIdentifiers) {
    TComponent owner(nullptr);
    auto* a = new TComponent(&owner);
    auto* b = new TComponent(&owner);
    a->SetName("tblUsers");
    EXPECT_EQ(owner.FindComponent("TBLUSERS"), a);
    // Names clash regardless of case, and the message quotes the name as it was asked for, not the
    // stored spelling.
    EXPECT_EQ(MessageOf([&] { b->SetName("TblUsers"); }), "A component named TblUsers already exists");
    EXPECT_EQ(MessageOf([&] { b->SetName("2tbl"); }), "'2tbl' is not a valid component name");
    b->SetName("tblCompany");
    // An empty name is accepted although it is no identifier. It releases tblUsers, so the next
    // line can give that name to b without a clash.
    a->SetName("");
    b->SetName("tblUsers");
    EXPECT_EQ(b->ClassName(), "TComponent");
}

TEST(Component, NotificationsOfInsertRemoveAndFree) {
    Probe owner(nullptr);
    // The watcher has to join the owner before the other component does, or it would not be there
    // to hear of the insertion.
    auto* watcher = new Probe(&owner);
    auto* other = new TComponent(&owner);
    // Fatal on purpose: calling back() on an empty vector is undefined, so the test must stop here
    // if nothing was recorded.
    ASSERT_FALSE(watcher->seen.empty());
    EXPECT_EQ(watcher->seen.back(), std::make_pair(other, opInsert));
    delete other;
    EXPECT_EQ(watcher->seen.back(), std::make_pair(other, opRemove));

    // Free notification across owners.
    Probe outside(nullptr);
    auto* target = new TComponent(nullptr);
    // The two components share no owner, so this request is what links them; the removal notice
    // then arrives when the target is deleted.
    target->FreeNotification(&outside);
    delete target;
    ASSERT_FALSE(outside.seen.empty());
    EXPECT_EQ(outside.seen.back(), std::make_pair(target, opRemove));
}

TEST(Component, LoadingDefersActiveUntilLoaded) {
    auto table = std::make_shared<ArrayTable>(std::vector<ArrayFieldSpec>{{"ID", ftInteger}});
    table->AddRow({"1"});
    Probe form(nullptr);
    auto* data = new TArrayDataSet(&form, table);
    // Loading begins on the form but reaches the dataset it owns, which is why both must be tied
    // by ownership before this call.
    form.BeginLoading();
    EXPECT_TRUE(data->IsLoading());
    // While loading, the request is kept and the dataset stays closed. Ending the loading carries
    // it out, so Active turns true without another call.
    data->SetActive(true);
    EXPECT_FALSE(data->Active());
    form.EndLoading();
    EXPECT_FALSE(data->IsLoading());
    EXPECT_TRUE(data->Active());
    EXPECT_EQ(form.loadedCalls, 1);
}

TEST(Component, FieldsFollowTheirDataSetAndLookupDataSet) {
    auto table = std::make_shared<ArrayTable>(std::vector<ArrayFieldSpec>{{"ID", ftInteger}});
    table->AddRow({"1"});
    TComponent form(nullptr);
    auto* data = new TArrayDataSet(&form, table);
    auto* lookupSource = new TArrayDataSet(&form, table);
    auto* id = new TIntegerField(&form);
    id->SetFieldName("ID");
    id->SetDataSet(data);
    auto* other = new TIntegerField(&form);
    other->SetFieldName("id");
    // The name check ignores case and runs when the field is attached. The refused field stays
    // outside the list, so it can be renamed and reused below.
    EXPECT_EQ(MessageOf([&] { other->SetDataSet(data); }), "Duplicate field name 'id'");
    other->SetFieldName("Lk");
    other->SetFieldKind(fkLookup);
    other->SetLookupDataSet(lookupSource);
    delete lookupSource;  // the field forgets it
    EXPECT_EQ(other->LookupDataSet(), nullptr);
    data->Open();
    EXPECT_EQ(id->AsInteger(), 1);
    delete id;  // a field freed under an open dataset closes it first
    EXPECT_FALSE(data->Active());
    // Zero also shows that the refused field did not slip into the list, since it is still alive
    // at this point.
    EXPECT_EQ(data->FieldCount(), 0);
    data->Open();  // now with default fields
    EXPECT_TRUE(data->DefaultFields());
    // Default fields belong to the dataset, not to the form, and last only while it is open: after
    // Close the list is empty again.
    EXPECT_EQ(data->FieldByName("ID")->Owner(), data);
    data->Close();
    EXPECT_EQ(data->FieldCount(), 0);
}

// Pins that remembered name lookups never give another answer than a search of
// the list as it is now, through adds, removals, renames, moves and clearing.
TEST(Component, FieldLookupByNameFollowsEveryChangeOfTheList) {
    auto table = std::make_shared<ArrayTable>(std::vector<ArrayFieldSpec>{{"ID", ftInteger}, {"Name", ftString, 10}});
    TComponent form(nullptr);
    auto* data = new TArrayDataSet(&form, table);
    // The answer of a plain search over the list in order.
    const auto searched = [&](const std::string& name) -> TField* {
        // Walks the list by index and returns the first match, so where several fields share a
        // name, as unnamed ones may, the lowest index wins. This is the reference the remembered
        // lookup is held to.
        for (int i = 0; i < data->Fields().Count(); ++i) {
            TField* f = data->Fields()[i];
            if (vovida::AnsiSameText(f->FieldName(), name)) return f;
        }
        return nullptr;
    };
    // Mixes hits, other spellings, near misses such as \"nam\" and \"Names\", the empty name, and
    // names that come to exist only later. In the escaped ones the letter after the escape must
    // not be a hex digit, or the compiler would read it as part of the escape.
    const std::vector<std::string> asked = {
        "ID", "id", "Id", "Name", "NAME", "nam", "Names", "", "\xC9tat", "\xE9TAT", "\xE9tat", "Amount", "amount", "Gone"};
    // Asks every name twice (the second answer may come from memory) and compares.
    const auto check = [&](const char* step) {
        // A round asks the whole set before the next begins, so in the second round an answer has
        // to survive lookups of all the other names.
        for (int round = 0; round < 2; ++round) {
            for (const std::string& name : asked) {
                // Adds the step and the name to any failure message; without it a failure in these
                // shared lines would not tell which change caused it.
                SCOPED_TRACE(std::string(step) + ": '" + name + "'");
                TField* expected = searched(name);
                EXPECT_EQ(data->FindField(name), expected);
                if (expected != nullptr) {
                    // Both lookups must agree: where FindField gives null, FieldByName throws,
                    // quoting the name as asked.
                    EXPECT_EQ(data->FieldByName(name), expected);
                } else {
                    EXPECT_EQ(MessageOf([&] { data->FieldByName(name); }), "Field '" + name + "' not found");
                }
            }
        }
    };
    // Names the field before attaching it, so the list meets it under its final name. Renaming
    // inside the list is tested by separate steps.
    const auto add = [&](TField* f, const std::string& name) {
        f->SetFieldName(name);
        f->SetDataSet(data);
        return f;
    };
    // Asking an empty list first matters: if the misses are remembered, adding the first field has
    // to discard them.
    check("empty");
    TField* id = add(new TIntegerField(&form), "ID");
    check("one field");
    EXPECT_EQ(data->FindField("iD"), id);
    TField* name = add(new TStringField(&form), "Name");
    TField* etat = add(new TStringField(&form), "\xC9tat");  // a name with a non-ASCII letter
    check("three fields");
    EXPECT_EQ(data->FindField("\xE9TAT"), etat);
    // Two unnamed fields: the first in field order answers, also after a move.
    TField* blank1 = add(new TStringField(&form), "");
    TField* blank2 = add(new TStringField(&form), "");
    check("two unnamed");
    EXPECT_EQ(data->FindField(""), blank1);
    // The order goes from ID, Name, the non-ASCII one, blank1, blank2 to blank2 first. No name
    // changes, yet the right answer for the empty name does.
    blank2->SetIndex(0);
    check("moved");
    EXPECT_EQ(data->FindField(""), blank2);
    name->SetFieldName("Amount");  // renamed: the old name is gone, the new one found
    check("renamed");
    EXPECT_EQ(data->FindField("NAME"), nullptr);
    EXPECT_EQ(data->FindField("amount"), name);
    id->SetFieldName("id");  // a change of case only
    check("case renamed");
    blank1->SetFieldName("Name");  // a name asked before as missing now exists
    check("unnamed renamed");
    EXPECT_EQ(data->FindField("name"), blank1);
    // Detaching only takes the field out of the list. The form still owns it, so the pointer stays
    // valid for the renaming and the return below.
    etat->SetDataSet(nullptr);  // removed from the list
    check("removed");
    EXPECT_EQ(data->FindField("\xC9tat"), nullptr);
    etat->SetFieldName("Gone");  // renaming a field outside the list changes nothing
    check("renamed outside");
    // The field comes back under a name that has been asked for and missed in all the steps so
    // far.
    etat->SetDataSet(data);
    check("added again");
    EXPECT_EQ(data->FindField("gone"), etat);
    delete id;  // freed
    check("freed");
    delete blank1;
    delete blank2;
    delete name;
    delete etat;
    check("all freed");
    EXPECT_EQ(data->FieldCount(), 0);
    data->Open();  // default fields are made on open and destroyed on close
    check("default fields");
    EXPECT_NE(data->FindField("name"), nullptr);
    data->Close();
    check("default fields destroyed");
    EXPECT_EQ(data->FindField("name"), nullptr);
}

TEST(Component, FreeingAFormClosesItsDataSetsSilently) {
    auto table = std::make_shared<ArrayTable>(std::vector<ArrayFieldSpec>{{"ID", ftInteger}});
    table->AddRow({"1"});
    int closeEvents = 0;
    {
        auto form = std::make_unique<TComponent>(nullptr);
        auto* data = new TArrayDataSet(form.get(), table);
        auto* id = new TIntegerField(form.get());
        id->SetFieldName("ID");
        id->SetDataSet(data);
        // Both events raise the same counter, so the final zero means that neither of them fired.
        data->BeforeClose = [&](TDataSet*) { ++closeEvents; };
        data->AfterClose = [&](TDataSet*) { ++closeEvents; };
        data->Open();
        form.reset();  // the field goes first and closes the dataset without events
    }
    EXPECT_EQ(closeEvents, 0);
}

TEST(Component, PersistentFieldsTakeTheDefinitionsSizeAndType) {
    auto table = std::make_shared<ArrayTable>(
        std::vector<ArrayFieldSpec>{{"Name", ftString, 30}, {"Amount", ftCurrency}});
    table->AddRow({"A name of twenty-five chars", "1.5"});
    TComponent form(nullptr);
    // Declared after the form, so it is destroyed before the form frees the fields attached to it.
    TArrayDataSet data(nullptr, table);
    auto* name = new TStringField(&form);
    name->SetFieldName("Name");
    name->SetSize(5);  // smaller than the column: the buffers follow the column
    name->SetDataSet(&data);
    auto* amount = new TFloatField(&form);  // a float field may show a money column
    amount->SetFieldName("Amount");
    amount->SetDataSet(&data);
    data.Open();
    EXPECT_EQ(name->Size(), 30);
    // The text has 27 characters: it fits the column's 30 but would not fit the 5 set on the
    // field.
    EXPECT_EQ(name->AsString(), "A name of twenty-five chars");
    EXPECT_EQ(amount->AsFloat(), 1.5);
    data.Close();
    auto* wrong = new TIntegerField(&form);
    wrong->SetFieldName("Name");
    // The old field must leave first. Both use the name 'Name', so attaching the new one would
    // otherwise fail as a duplicate before its type is looked at.
    name->SetDataSet(nullptr);
    wrong->SetDataSet(&data);
    // The type is compared with the column on opening; attaching the field above raises nothing.
    EXPECT_EQ(MessageOf([&] { data.Open(); }), "Type mismatch for field 'Name', expecting: Integer actual: String");
}

TEST(FieldDefs, DefinitionsAndDefaultNames) {
    auto table = std::make_shared<ArrayTable>(
        std::vector<ArrayFieldSpec>{{"ID", ftInteger, 0, true}, {"Name", ftString, 30}, {"Note", ftMemo}});
    TArrayDataSet data(nullptr, table);
    data.SetName("tblNotes");
    TFieldDefs& defs = data.FieldDefs();
    defs.Update();  // read without opening
    EXPECT_FALSE(data.Active());
    ASSERT_EQ(defs.Count(), 3);
    EXPECT_EQ(defs[1]->Name(), "Name");
    // Field numbers count from 1 while the list index counts from 0, so the definition at index 1
    // has number 2.
    EXPECT_EQ(defs[1]->FieldNo(), 2);
    EXPECT_EQ(defs[1]->Size(), 30);
    // Find ignores case and throws for an unknown name instead of returning null, so its result
    // can be used directly.
    EXPECT_TRUE(defs.Find("id")->Required());
    EXPECT_EQ(MessageOf([&] { defs.Find("Nope"); }), "Field 'Nope' not found");
    EXPECT_TRUE(defs.Updated());
    EXPECT_EQ(MessageOf([&] { defs.Add("name", ftString, 5); }), "Duplicate name 'name' in TFieldDefs");
    // The refused Add must leave no half-made definition behind in the list.
    EXPECT_EQ(defs.Count(), 3);
    TFieldDef* unnamed = defs.AddFieldDef();
    // The default name is built from the dataset's name, the word Field and the ID plus one. The
    // ID is read from the item, so the check doesn't depend on whether the refused Add used one
    // up.
    EXPECT_EQ(unnamed->Name(), "tblNotesField" + std::to_string(unnamed->ID() + 1));

    data.Open();  // the dataset refills its definitions
    // Three, not four: the unnamed definition added by hand is gone once opening has refilled the
    // list.
    ASSERT_EQ(data.FieldCount(), 3);
    EXPECT_NE(dynamic_cast<TMemoField*>(data.FieldByName("Note")), nullptr);
    EXPECT_TRUE(data.FieldByName("ID")->Required());
    EXPECT_EQ(data.FieldByName("Name")->Size(), 30);
}

TEST(IndexDefs, FindIndexForFields) {
    TIndexDefs defs(nullptr, nullptr);
    defs.Add("", "ID", {ixPrimary, ixUnique});
    defs.Add("ByAB", "A;B", {});
    defs.Add("ByAbc", "Abc", {});
    defs.Add("ByDesc", "C", {ixDescending});
    EXPECT_EQ(MessageOf([&] { defs.Add("byab", "X", {}); }), "Duplicate index name 'byab'");
    // Matching goes by whole field names: \"a\" is the first field of A;B, but it doesn't match
    // Abc, although that text starts with the same letter.
    EXPECT_EQ(defs.FindIndexForFields("a")->Name(), "ByAB");   // leading fields of A;B
    EXPECT_EQ(defs.FindIndexForFields("ABC")->Name(), "ByAbc");
    EXPECT_EQ(defs.FindIndexForFields("id")->Name(), "");
    // ByDesc does cover C, but it is descending, and such an index is not offered here.
    EXPECT_EQ(MessageOf([&] { defs.FindIndexForFields("C"); }), "No index for fields 'C'");
    // With true as second argument, the field that led to ByAB above finds nothing. This method
    // reports that as null, where FindIndexForFields throws.
    EXPECT_EQ(defs.GetIndexForFields("A", true), nullptr);
    EXPECT_EQ(MessageOf([&] { defs.Find("None"); }), "Index 'None' not found");
    TIndexDef* d = defs.Find("ByDesc");
    d->SetDescFields("C");
    // Fields and expression exclude each other: setting the expression empties the fields, and
    // setting the fields again drops the ixExpression option.
    d->SetExpression("UPPER(C)");
    EXPECT_EQ(d->Fields(), "");
    d->SetFields("C");
    EXPECT_FALSE(d->Options().Contains(ixExpression));

    TIndexDefs copy(nullptr, nullptr);
    copy.Assign(&defs);
    ASSERT_EQ(copy.Count(), 4);
    EXPECT_EQ(copy[1]->Fields(), "A;B");
    EXPECT_TRUE(copy[0]->Options().Contains(ixPrimary));
}

TEST(Collection, UpdateBracketsAndItems) {
    struct Item : TCollectionItem {
        int value = 0;
        void Assign(const TPersistent* Source) override {
            value = dynamic_cast<const Item*>(Source)->value;
        }
    };
    struct ItemList : TCollection {
        int updates = 0;
        // The collection makes its items through this method, so they are of type Item and the
        // casts further down hold.
        std::unique_ptr<TCollectionItem> CreateItem() override { return std::make_unique<Item>(); }
        void Update(TCollectionItem*) override { ++updates; }
    } items;
    items.Add();
    items.Add();
    EXPECT_EQ(items.updates, 2);
    // Changes inside the bracket are held back and reported as one: the add and the delete
    // together raise the count from 2 to 3 when it ends.
    items.BeginUpdate();
    items.Add();
    items.Delete(0);
    EXPECT_EQ(items.updates, 2);
    items.EndUpdate();
    EXPECT_EQ(items.updates, 3);
    ASSERT_EQ(items.Count(), 2);
    // IDs are given out from 0 and stay with their item. Three adds gave 0, 1 and 2; deleting the
    // first leaves 1 and 2, so ID and index now differ.
    EXPECT_EQ(items.Items(0)->ID(), 1);
    EXPECT_EQ(items.FindItemID(2), items.Items(1));
    EXPECT_EQ(items.Items(1)->DisplayName(), "Item");
    // Moving changes the index only: the item with ID 2 takes its ID along to the front.
    items.Items(1)->SetIndex(0);
    EXPECT_EQ(items.Items(0)->ID(), 2);
    EXPECT_THROW(items.Items(5), EListError);
    static_cast<Item*>(items.Items(0))->value = 9;
    ItemList copy;
    copy.Assign(&items);
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(static_cast<Item*>(copy.Items(0))->value, 9);
}

TEST(Strings, ListsTextsAndNotifications) {
    TStringList sql;
    int changes = 0;
    sql.OnChange = [&](TObject*) { ++changes; };
    sql.Add("SELECT *");
    sql.Add("FROM GLAccnt");
    EXPECT_EQ(changes, 2);
    // Each line is closed with a newline, the last one included.
    EXPECT_EQ(sql.Text(), "SELECT *\nFROM GLAccnt\n");
    // CR LF, a lone CR and a lone LF each count as one line break, and two breaks in a row keep
    // the empty line between them.
    sql.SetText("a\r\nb\rc\n\nd");
    EXPECT_EQ(changes, 3);  // one notification for the whole replacement
    EXPECT_EQ(sql.ToVector(), (std::vector<std::string>{"a", "b", "c", "", "d"}));
    sql.Put(3, "x");
    EXPECT_EQ(sql[3], "x");
    EXPECT_EQ(sql.IndexOf("B"), 1);
    EXPECT_THROW(sql.Get(9), EListError);

    TStringList pairs;
    pairs.Add("Database=C:\\Data");
    pairs.SetValues("remotehost", "server");
    EXPECT_EQ(pairs.Values("DATABASE"), "C:\\Data");
    EXPECT_EQ(pairs.Names(1), "remotehost");
    // Setting an empty value removes the whole line instead of leaving \"Database=\", so the count
    // drops from 2 to 1.
    pairs.SetValues("Database", "");
    EXPECT_EQ(pairs.Count(), 1);

    TStringList items;
    // The blank after a comma is skipped, a doubled quote inside quotes stands for one, and two
    // commas in a row give an empty item. Writing the list back quotes just the items that need
    // it, so the blank is not restored.
    items.SetCommaText("a, \"b c\",\"d\"\"e\",,f");
    EXPECT_EQ(items.ToVector(), (std::vector<std::string>{"a", "b c", "d\"e", "", "f"}));
    EXPECT_EQ(items.CommaText(), "a,\"b c\",\"d\"\"e\",,f");
    items.Delimiter = ';';
    // With this set, only the semicolon separates and spaces are content, so the last item keeps
    // its leading and inner space.
    items.StrictDelimiter = true;
    items.SetDelimitedText("GLAccountID;SubAccount1ID; x y");
    EXPECT_EQ(items.ToVector(), (std::vector<std::string>{"GLAccountID", "SubAccount1ID", " x y"}));
    // Unlike the list above, this helper trims its parts and drops the empty ones.
    EXPECT_EQ(SplitSemicolonList(" A ;B;;"), (std::vector<std::string>{"A", "B"}));

    TStringList sorted;
    sorted.SetSorted(true);
    sorted.Add("b");
    sorted.Add("A");
    sorted.Add("B");
    // \"B\" equals the \"b\" already present, since case is ignored, and by default a sorted list
    // drops such a duplicate silently. With dupError the same situation throws.
    EXPECT_EQ(sorted.ToVector(), (std::vector<std::string>{"A", "b"}));
    // A sorted list decides positions itself, so inserting at a given index is refused.
    EXPECT_THROW(sorted.Insert(0, "z"), EListError);
    sorted.Duplicates = dupError;
    EXPECT_THROW(sorted.Add("a"), EListError);

    TStringList copy;
    copy.Assign(&sql);
    EXPECT_TRUE(copy.Equals(sql));
}

TEST(Streams, MemoryStreamReadWriteSeek) {
    TMemoryStream s;
    s.WriteBuffer("hello", 5);
    EXPECT_EQ(s.Size(), 5);
    EXPECT_EQ(s.Position(), 5);
    EXPECT_EQ(s.Seek(-2, soEnd), 3);
    // Zeroed because Read adds no terminator: after two bytes the rest of the buffer still ends
    // the string for the comparison below.
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 2);
    EXPECT_STREQ(buf, "lo");
    EXPECT_EQ(s.Read(buf, 8), 0);
    s.SetPosition(7);  // beyond the end: a write fills the gap
    // The text ends at 5 and the write lands at 7, so bytes 5 and 6 are filled with zero and the
    // size becomes 8.
    s.WriteBuffer("!", 1);
    EXPECT_EQ(s.Size(), 8);
    EXPECT_EQ(s.Bytes()[5], 0);
    // The position is at the end, 8. Read would return 0 there, while ReadBuffer throws unless it
    // gets all the bytes asked for.
    EXPECT_THROW(s.ReadBuffer(buf, 1), EStreamError);
    EXPECT_THROW(s.Seek(-1, soBeginning), EStreamError);
    // Shrinking pulls the position back from 8 to the new end, so it can't be left pointing past
    // the data.
    s.SetSize(2);
    EXPECT_EQ(s.Position(), 2);
    TMemoryStream copy;
    // The source stands at its end, yet all of it is loaded: the whole stream is taken, not the
    // part after its position.
    copy.LoadFromStream(s);
    EXPECT_EQ(std::string(copy.Bytes().begin(), copy.Bytes().end()), "he");
    // A count of 0 means the whole source, again regardless of its position, and the result is the
    // number of bytes copied.
    EXPECT_EQ(copy.CopyFrom(s, 0), 2);
    EXPECT_EQ(copy.Size(), 2);  // written at position 0 over the same bytes
}

TEST(Params, ValuesTypesAndAssign) {
    TParams params;
    TParam* p = params.CreateParam(ftUnknown, "GLYear", ptInput);
    EXPECT_TRUE(p->IsNull());
    EXPECT_FALSE(p->Bound());
    // The parameter was created with an unknown type, so it takes its type from the value: a short
    // makes it ftSmallint.
    p->SetValue(Variant(short(2024)));
    EXPECT_EQ(p->DataType(), ftSmallint);
    EXPECT_TRUE(p->Bound());
    EXPECT_EQ(p->AsString(), "2024");
    TParam* q = params.AddParam();
    q->SetName("Posted");
    q->SetAsBoolean(true);
    EXPECT_EQ(q->AsString(), "True");
    EXPECT_EQ(params.ParamByName("posted"), q);
    EXPECT_EQ(MessageOf([&] { params.ParamByName("x"); }), "Parameter 'x' not found");
    TParam* r = params.AddParam();
    r->SetName("Amount");
    r->SetValue(Variant(Currency::FromRaw(15000)));
    EXPECT_EQ(r->DataType(), ftBCD);
    // Clearing empties the value but keeps the parameter bound, which tells a deliberate null from
    // a value not yet given. Read as a number, the null gives 0.
    r->Clear();
    EXPECT_TRUE(r->IsNull());
    EXPECT_TRUE(r->Bound());
    EXPECT_EQ(r->AsFloat(), 0);

    TParams copy;
    copy.Assign(&params);
    EXPECT_TRUE(copy.IsEqual(params));
    // Changing the copy must leave the source alone; the two differ until AssignValues brings 1999
    // back.
    copy.Items(0)->SetAsInteger(1999);
    EXPECT_FALSE(copy.IsEqual(params));
    params.AssignValues(copy);
    EXPECT_EQ(params.ParamByName("GLYear")->AsInteger(), 1999);
}

TEST(Connection, ConnectsWithEventsAndClients) {
    class TTestConnection : public TCustomConnection {
    public:
        using TCustomConnection::TCustomConnection;
        bool connected = false;
        std::vector<std::string>* log = nullptr;

    protected:
        void DoConnect() override {
            log->push_back("DoConnect");
            connected = true;
        }
        void DoDisconnect() override {
            log->push_back("DoDisconnect");
            connected = false;
        }
        // Reports the flag set by the two methods above. The second Open sees it as true and so
        // adds nothing to the log.
        bool GetConnected() override { return connected; }
    };
    // Declared before the form, so it outlives the connection, which the form frees at the end
    // while it is still connected and may yet write here.
    std::vector<std::string> log;
    TComponent form(nullptr);
    auto* db = new TTestConnection(&form);
    db->log = &log;
    db->BeforeConnect = [&](TObject*) { log.push_back("BeforeConnect"); };
    db->AfterConnect = [&](TObject*) { log.push_back("AfterConnect"); };
    db->BeforeDisconnect = [&](TObject*) { log.push_back("BeforeDisconnect"); };
    db->AfterDisconnect = [&](TObject*) { log.push_back("AfterDisconnect"); };

    auto table = std::make_shared<ArrayTable>(std::vector<ArrayFieldSpec>{{"ID", ftInteger}});
    TArrayDataSet data(nullptr, table);
    TComponent plain(nullptr);
    db->RegisterClient(&data, [&](TObject*, bool connecting) {
        log.push_back(connecting ? "client+" : "client-");
    });
    // A client need not be a dataset. This one is registered too but doesn't count in
    // DataSetCount, which stays at 1.
    db->RegisterClient(&plain);
    // The repeated call passes no callback, yet the log below still shows the client's entries, so
    // the first registration stays in force.
    db->RegisterClient(&data);  // once only
    EXPECT_EQ(db->DataSetCount(), 1);
    EXPECT_EQ(db->DataSets(0), &data);

    db->Open();
    db->Open();  // already connected: nothing
    db->Close();
    // Clients hear of a connection once it stands and of its end before it is cut, so in both
    // cases they are told while connected.
    EXPECT_EQ(log, (std::vector<std::string>{"BeforeConnect", "DoConnect", "client+", "AfterConnect",
                                             "BeforeDisconnect", "client-", "DoDisconnect",
                                             "AfterDisconnect"}));
    db->UnRegisterClient(&data);
    EXPECT_EQ(db->DataSetCount(), 0);

    log.clear();
    form.BeginLoading();
    db->SetConnected(true);  // only remembered
    EXPECT_TRUE(log.empty());
    form.EndLoading();
    EXPECT_TRUE(db->Connected());
}

TEST(ExceptionHandler, HandlesButNeverLeaksOrShowsAborts) {
    std::vector<std::string> shown;
    // The handler is global and captures locals by reference, so it has to be reset before they go
    // out of scope, also for the sake of later tests.
    ApplicationExceptionHandler = [&](TObject*, std::exception_ptr e) {
        try {
            // An exception_ptr can't be inspected directly; rethrowing it is the way to get at the
            // message.
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            shown.push_back(ex.what());
        }
    };
    try {
        throw EDatabaseError("Posting failed");
    } catch (...) {
        // Takes no exception as argument, so it has to be called inside a catch block, where there
        // is a current one to pick up.
        ApplicationHandleException(nullptr);
    }
    try {
        // Ends in an exception like any other error, but the handler is not told of it: the list
        // checked below holds only the first message.
        Abort();
    } catch (...) {
        ApplicationHandleException(nullptr);
    }
    ApplicationExceptionHandler = [](TObject*, std::exception_ptr) { throw std::runtime_error("broken"); };
    try {
        throw EDatabaseError("again");
    } catch (...) {
        ApplicationHandleException(nullptr);  // a failing handler is contained
    }
    ApplicationExceptionHandler = nullptr;
    EXPECT_EQ(shown, (std::vector<std::string>{"Posting failed"}));

    // An exception inside OnFilterRecord reaches the handler, not the caller.
    auto table = std::make_shared<ArrayTable>(std::vector<ArrayFieldSpec>{{"ID", ftInteger}});
    table->AddRow({"1"});
    TArrayDataSet data(nullptr, table);
    int handled = 0;
    ApplicationExceptionHandler = [&](TObject* sender, std::exception_ptr) {
        EXPECT_EQ(sender, &data);
        ++handled;
    };
    // Throws for each record it is asked about and leaves the accept flag untouched. It is set
    // before opening, so the first read already runs through it.
    data.SetOnFilterRecord([](TDataSet*, bool&) { throw EDatabaseError("bad filter"); });
    data.SetFiltered(true);
    data.Open();
    EXPECT_FALSE(data.IsEmpty());  // the record counts as accepted
    // Only a lower bound, because how often the filter is run for one record is up to the dataset.
    EXPECT_GT(handled, 0);
    ApplicationExceptionHandler = nullptr;
}
