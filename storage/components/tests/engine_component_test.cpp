// The engine component: its settings (defaults, floors, ignored values, the
// extension rule, refusals while active), the one engine object per process,
// starting and stopping, and the field type translation it publishes.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "storage/components/engine_component.h"
#include "storage/components/field_type_map.h"
#include "storage/components/session_component.h"
#include "storage/components/tests/components_test_support.h"
#include "storage/engine/field_definition.h"
#include "storage/lib/field_types.h"

namespace {

using namespace ostrel;
using componenttest::ComponentsTest;
using componenttest::ErrorOf;

// The message for each setting changed while the engine runs; the tests compare it whole.
constexpr const char* kActive = "Cannot perform this operation when the engine is active";

using EngineComponentTest = ComponentsTest;

// A numeric setting: its setter and getter over the engine component.
struct NumberSetting {
    const char* Name;
    // Every setting goes through long so that one table can hold them all; the lambdas narrow the
    // value to the setter's own type where needed.
    std::function<void(TVOVIDAEngine&, long)> Set;
    std::function<long(const TVOVIDAEngine&)> Get;
    long Default;
    long Given;     // a value set while inactive ...
    long Held;      // ... and what it leaves
};

// Each row gives the default, a value to set and the value then held. Sizes and counts under their
// floor are raised to it: 100 becomes 8192 and 3 becomes 16, while 9000 is above its floor and
// stays as given. The threshold 150, the lock count 0 and the record lock threshold -1 are
// ignored, so the defaults 1, 100 and 1000 remain. 150 still fits std::uint8_t, so the setter sees
// it unchanged.
std::vector<NumberSetting> NumberSettings() {
    return {
        {"MaxTableDataBufferSize", [](auto& e, long v) { e.SetMaxTableDataBufferSize(v); },
         [](auto& e) { return long{e.MaxTableDataBufferSize()}; }, 32768, 100, 8192},
        {"MaxTableDataBufferCount", [](auto& e, long v) { e.SetMaxTableDataBufferCount(v); },
         [](auto& e) { return long{e.MaxTableDataBufferCount()}; }, 8192, 3, 16},
        {"MaxTableIndexBufferSize", [](auto& e, long v) { e.SetMaxTableIndexBufferSize(v); },
         [](auto& e) { return long{e.MaxTableIndexBufferSize()}; }, 65536, 1000, 32768},
        {"MaxTableIndexBufferCount", [](auto& e, long v) { e.SetMaxTableIndexBufferCount(v); },
         [](auto& e) { return long{e.MaxTableIndexBufferCount()}; }, 8192, 3, 8},
        {"MaxTableBlobBufferSize", [](auto& e, long v) { e.SetMaxTableBlobBufferSize(v); },
         [](auto& e) { return long{e.MaxTableBlobBufferSize()}; }, 32768, 9000, 9000},
        {"MaxTableBlobBufferCount", [](auto& e, long v) { e.SetMaxTableBlobBufferCount(v); },
         [](auto& e) { return long{e.MaxTableBlobBufferCount()}; }, 8192, 31, 32},
        {"TableFilterIndexThreshhold", [](auto& e, long v) { e.SetTableFilterIndexThreshhold(std::uint8_t(v)); },
         [](auto& e) { return long{e.TableFilterIndexThreshhold()}; }, 1, 150, 1},
        {"TableMaxReadLockCount", [](auto& e, long v) { e.SetTableMaxReadLockCount(std::uint16_t(v)); },
         [](auto& e) { return long{e.TableMaxReadLockCount()}; }, 100, 0, 100},
        {"TransRecordLockThreshold", [](auto& e, long v) { e.SetTransRecordLockThreshold(std::int32_t(v)); },
         [](auto& e) { return long{e.TransRecordLockThreshold()}; }, 1000, -1, 1000},
        {"TableWriteLockRetryCount", [](auto& e, long v) { e.SetTableWriteLockRetryCount(std::uint16_t(v)); },
         [](auto& e) { return long{e.TableWriteLockRetryCount()}; }, 32768, 4, 4},
        {"ServerMainPort", [](auto& e, long v) { e.SetServerMainPort(v); },
         [](auto& e) { return long{e.ServerSettings().MainPort}; }, 12005, 4000, 4000},
    };
}

// Relies on the fixture starting without an engine component: the defaults can be read only from
// one that nothing has set yet.
TEST_F(EngineComponentTest, NumberSettingsHaveTheirDefaultsFloorsAndIgnoredValues) {
    TVOVIDAEngine& engine = *GetEngineComponent();
    for (const NumberSetting& s : NumberSettings()) {
        EXPECT_EQ(s.Get(engine), s.Default) << s.Name;
        s.Set(engine, s.Given);
        EXPECT_EQ(s.Get(engine), s.Held) << s.Name;
    }
    // The core works with what the component holds.
    EXPECT_EQ(engine.EngineCore().MaxTableIndexBufferCount, 8);
}

// Setting a value equal to the held one is no change and passes, so the same settings can be
// applied again while the engine runs; only a different value raises.
TEST_F(EngineComponentTest, ActiveEngineRefusesChangesButNotTheHeldValue) {
    TVOVIDAEngine& engine = *GetEngineComponent();
    engine.SetActive(true);
    for (const NumberSetting& s : NumberSettings()) {
        const long held = s.Get(engine);
        EXPECT_EQ(ErrorOf([&] { s.Set(engine, held); }), "") << s.Name;
        // One more than the default is above every floor and within the ranges, for example 8193
        // for a buffer count, so the setter can't turn it back into the held value and has to
        // refuse it.
        EXPECT_EQ(ErrorOf([&] { s.Set(engine, held + 1); }), kActive) << s.Name;
        EXPECT_EQ(s.Get(engine), held) << s.Name;
    }
    EXPECT_EQ(ErrorOf([&] { engine.SetLockFileName("other.lck"); }), kActive);
    EXPECT_EQ(ErrorOf([&] { engine.SetLockFileName("vovida.lck"); }), "");
    // Equal to the default extension, so nothing changes; "dbf" below differs from it even after
    // it gets its dot.
    EXPECT_EQ(ErrorOf([&] { engine.SetTableDataExtension(".dat"); }), "");
    EXPECT_EQ(ErrorOf([&] { engine.SetTableDataExtension("dbf"); }), kActive);
    engine.FilterRecordCounts = false;  // a plain setting, never refused
    engine.SetActive(false);
    // The change refused above is accepted once the engine has stopped.
    engine.SetLockFileName("other.lck");
    EXPECT_EQ(engine.LockFileName(), "other.lck");
}

TEST_F(EngineComponentTest, ExtensionsGetTheirDotAndAnEmptyOneIsIgnored) {
    TVOVIDAEngine& engine = *GetEngineComponent();
    engine.SetTableDataExtension("dat2");
    EXPECT_EQ(engine.TableDataExtension(), ".dat2");
    // An extension that already has its dot doesn't get a second one.
    engine.SetTableIndexBackupExtension(".ib2");
    EXPECT_EQ(engine.TableIndexBackupExtension(), ".ib2");
    engine.SetTableBlobExtension("");
    EXPECT_EQ(engine.TableBlobExtension(), ".blb");
    // The core is asked as well, because it must name the table files with the extension the
    // component holds.
    EXPECT_EQ(engine.EngineCore().TableExtension(vovida::tfData), ".dat2");
    // Only checks that some database error is raised, whatever its text. The next line shows that
    // the refused value did not replace ".dat2".
    EXPECT_NE(ErrorOf([&] { engine.SetTableDataExtension(std::string(300, 'x')); }), "");
    EXPECT_EQ(engine.TableDataExtension(), ".dat2");
}

TEST_F(EngineComponentTest, OneEngineObjectWithTheProgramsAndOnePlacedReference) {
    TVOVIDAEngine* engine = GetEngineComponent();
    // NewInstance doesn't make a second object: it hands out the shared one, and does so only once
    // until that reference is given back.
    TVOVIDAEngine* placed = TVOVIDAEngine::NewInstance();
    EXPECT_EQ(placed, engine);
    EXPECT_EQ(ErrorOf([] { TVOVIDAEngine::NewInstance(); }), "An engine component already exists");
    // Gives back the placed reference only. The program's own reference remains, so the object
    // must not be destroyed here.
    placed->FreeInstance();
    // The shared engine keeps working.
    GetDefaultSession()->SetActive(true);
    // Nothing here activated the engine directly; opening the default session started it.
    EXPECT_TRUE(engine->Active());
    EXPECT_EQ(GetDefaultSession()->SessionName(), "Default");
}

// Records the events of a start and a stop in one list, so that their order can be compared as a
// whole.
TEST_F(EngineComponentTest, StoppingClosesEverySessionBeforeTheCoreStops) {
    TVOVIDAEngine& engine = *GetEngineComponent();
    std::vector<std::string> events;
    engine.OnStartup = [&](TObject*) { events.push_back("engine startup"); };
    // Reads the default session's state at the moment of the event, which proves that it was
    // closed before and not after.
    engine.OnShutdown = [&](TObject*) {
        events.push_back(std::string("engine shutdown, sessions active: ") +
                         (GetDefaultSession()->GetActive() ? "yes" : "no"));
    };
    TVOVIDASession session(nullptr);
    session.SetSessionName("Books");
    session.OnShutdown = [&](TObject*) { events.push_back("Books closed"); };
    GetDefaultSession()->OnShutdown = [&](TObject*) { events.push_back("Default closed"); };
    // One call opens three things in order: the engine, the default session, then Books.
    session.SetActive(true);
    EXPECT_TRUE(GetDefaultSession()->GetActive());  // "Default" opens first
    // Closes the sessions in the reverse order, Books before Default, and only then reports the
    // engine's shutdown.
    engine.SetActive(false);
    EXPECT_FALSE(session.GetActive());
    EXPECT_EQ(events, (std::vector<std::string>{"engine startup", "Books closed", "Default closed",
                                                "engine shutdown, sessions active: no"}));
    // The handler holds the local events list by reference, and the default session is not a local
    // of this test, so the handler is taken off before the list goes away.
    GetDefaultSession()->OnShutdown = nullptr;
}

// Numbers start at 0, and a freed one is given out again before a higher one: after 0, 1 and 2,
// freeing 1 makes the next number 1 and not 3.
TEST_F(EngineComponentTest, SessionNumbersAreTheLowestFree) {
    TVOVIDAEngine& engine = *GetEngineComponent();
    EXPECT_EQ(engine.AllocSessionNumber(), 0);
    EXPECT_EQ(engine.AllocSessionNumber(), 1);
    EXPECT_EQ(engine.AllocSessionNumber(), 2);
    engine.FreeSessionNumber(1);
    // A negative number stands for no session number and is ignored; it must not disturb the
    // numbers in use.
    engine.FreeSessionNumber(-1);
    EXPECT_EQ(engine.AllocSessionNumber(), 1);
    // GetSession raises for an unknown name.
    EXPECT_EQ(ErrorOf([&] { engine.GetSession("Nobody"); }), "Session name 'Nobody' is not valid");
    // An empty name means the default session, and names are compared without regard to case.
    EXPECT_EQ(engine.FindSession(""), GetDefaultSession());
    EXPECT_EQ(engine.FindSession("dEFAULT"), GetDefaultSession());
}

// ---------------------------------------------------------------------------
// Field types

TEST(FieldTypeMap, EngineCodesAndSubtypesGiveTheFieldTypes) {
    using namespace vovida;
    struct Case {
        std::uint8_t Type, Subtype;
        TFieldType Expected;
    };
    // The subtype refines the type: kTypeInteger gives ftAutoInc with 29 and ftInteger with 0. A
    // blob subtype with no field type of its own, such as 99, falls back to ftBlob, and a type
    // code with no counterpart, such as 24, gives ftUnknown.
    const Case cases[] = {
        {kTypeString, 0, ftString},          {kTypeString, 31, ftFixedChar},
        {kTypeString, 32, ftWideString},     {kTypeBytes, 50, ftGuid},
        {kTypeInteger, 29, ftAutoInc},       {kTypeInteger, 0, ftInteger},
        {kTypeFloat, 21, ftCurrency},        {kTypeFloat, 0, ftFloat},
        {kTypeBlob, 22, ftMemo},             {kTypeBlob, 26, ftGraphic},
        {kTypeBlob, 33, ftMemo},             {kTypeBlob, 30, ftBlob},
        {kTypeBlob, 99, ftBlob},             {13, 0, ftInteger},
        {19, 0, ftLargeint},                 {23, 0, ftDataSet},
        {24, 0, ftUnknown},                  {kTypeTimestamp, 0, ftDateTime},
    };
    // The codes are printed through int because a std::uint8_t would be written as a character.
    for (const Case& c : cases)
        EXPECT_EQ(EngineFieldType(c.Type, c.Subtype), c.Expected) << int(c.Type) << "/" << int(c.Subtype);
}

TEST(FieldTypeMap, FieldTypesStoreAsEngineCodesAndBack) {
    // Only types that survive the way to the engine's codes and back are listed. ftFmtMemo is
    // checked apart because it is stored with the memo subtype and so can't be told from ftMemo
    // afterwards.
    for (TFieldType t : {ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD,
                         ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo,
                         ftGraphic, ftFixedChar, ftWideString, ftLargeint, ftGuid}) {
        EXPECT_EQ(EngineFieldType(FieldTypeToEngineType(t), FieldTypeToEngineSubtype(t)), t) << FieldTypeName(t);
    }
    EXPECT_EQ(FieldTypeToEngineType(ftFmtMemo), vovida::kTypeBlob);
    EXPECT_EQ(FieldTypeToEngineSubtype(ftFmtMemo), vovida::kSubtypeMemo);
    // A type the engine can't store gives code 0.
    EXPECT_EQ(FieldTypeToEngineType(ftVariant), 0);
}

TEST(FieldTypeMap, SizesEachTypeAllows) {
    struct Case {
        TFieldType Type;
        int Size;
        bool Valid;
    };
    // Types with a fixed size, such as ftInteger and ftMemo, allow only 0. ftString needs 1 to
    // 512, while ftBCD takes 0 to 32. The last case is 65556, whose low 16 bits are 20, a valid
    // string size.
    const Case cases[] = {
        {ftString, 1, true},   {ftString, 512, true},  {ftString, 513, false}, {ftString, 0, false},
        {ftGuid, 38, true},    {ftVarBytes, 16, true}, {ftBCD, 32, true},      {ftBCD, 33, false},
        {ftBCD, 0, true},      {ftInteger, 0, true},   {ftInteger, 4, false},  {ftMemo, 1, false},
        {ftString, 65536 + 20, true},  // seen as a 16-bit value
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf([&] { CheckFieldSize(c.Type, c.Size); }), c.Valid ? "" : "Invalid field size")
            << FieldTypeName(c.Type) << " " << c.Size;
    }
    // Each default is itself a size the type allows, so a new definition passes the check without
    // setting one.
    EXPECT_EQ(DefaultFieldSize(ftString), 20);
    EXPECT_EQ(DefaultFieldSize(ftBCD), 4);
    EXPECT_EQ(DefaultFieldSize(ftGuid), 38);
    EXPECT_EQ(DefaultFieldSize(ftInteger), 0);
}

TEST(FieldTypeMap, AnEngineDefinitionConvertsWithItsSizeRule) {
    vovida::TFieldDefinition def;
    def.FieldNumber = 3;
    def.Name = "Amount";
    def.FieldType = vovida::kTypeBcd;
    // Size and Decimals differ on purpose, so the result shows which of them was taken.
    def.Size = 20;
    def.Decimals = 4;
    def.Required = true;
    // The engine holds the character case as a number; 2 converts to fcUpperCase.
    def.CharCase = 2;
    def.DefaultValue = "0";
    TConvertedFieldDef out = ConvertEngineFieldDef(def);
    EXPECT_EQ(out.FieldNo, 3);
    EXPECT_EQ(out.DataType, ftBCD);
    EXPECT_EQ(out.Size, 4);  // the scale
    EXPECT_TRUE(out.Required);
    EXPECT_EQ(out.CharCase, fcUpperCase);
    EXPECT_EQ(out.DefaultValue, "0");
    // Only the type changes from here on, while Size stays 20 and Decimals 4. A string takes Size,
    // giving 20, and an integer takes neither, giving 0.
    def.FieldType = vovida::kTypeString;
    EXPECT_EQ(ConvertEngineFieldDef(def).Size, 20);
    def.FieldType = vovida::kTypeInteger;
    EXPECT_EQ(ConvertEngineFieldDef(def).Size, 0);
}

}  // namespace
