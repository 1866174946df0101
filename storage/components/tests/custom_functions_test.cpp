// Custom SQL functions declared on the engine component: declarations fixed while
// the engine runs, refused declarations stopping its start, and calls from a
// table's filter with the results converted to the declared type.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/components/custom_functions.h"
#include "storage/components/query_params.h"
#include "storage/components/tests/table_test_support.h"

namespace {

using namespace ostrel;
using componenttest::EngineCodeOf;
using componenttest::ErrorOf;
using componenttest::TableTest;

// Adds a function to the current engine component, which is made on first use. Call it while the
// engine is stopped, because the setters refuse a changed value once it runs. The engine's
// collection owns the function, so the reference must not be used after the function is deleted.
TVOVIDAFunction& Declare(const std::string& Name, TFieldType Result, std::vector<TFieldType> Params) {
    TVOVIDAFunction& f = *GetEngineComponent()->Functions().AddFunction();
    f.SetName(Name);
    f.SetResultType(Result);
    for (TFieldType t : Params) f.Params().AddParam()->SetDataType(t);
    return f;
}

TEST_F(TableTest, DeclarationsAreFixedWhileTheEngineRuns) {
    // The engine is shut down first so that the declaration goes to a new, stopped component.
    CloseComponents();
    ShutdownEngineComponent();
    TVOVIDAFunction& f = Declare("Twice", ftFloat, {ftInteger});
    GetEngineComponent()->SetActive(true);
    EXPECT_EQ(ErrorOf([&] { f.SetResultType(ftInteger); }), "Cannot perform this operation when the engine is active");
    // The value already held passes even while the engine runs: Declare gave ftFloat.
    EXPECT_EQ(ErrorOf([&] { f.SetResultType(ftFloat); }), "");
    EXPECT_EQ(GetEngineComponent()->Functions().FunctionByName("TWICE"), &f);
    EXPECT_EQ(ErrorOf([&] { GetEngineComponent()->Functions().FunctionByName("x"); }), "Function 'x' not found");
    GetEngineComponent()->SetActive(false);
    // A missing result type is accepted here and refused only when the engine starts.
    Declare("NoResult", ftUnknown, {});
    EXPECT_EQ(ErrorOf([&] { GetEngineComponent()->SetActive(true); }),
              "No function result type for function 'NoResult'");
    // Position 1 is the second declaration; Twice stays at 0. Left in, NoResult would stop the
    // next start too and hide the message about Wide.
    GetEngineComponent()->Functions().Delete(1);
    Declare("Wide", ftInteger, std::vector<TFieldType>(65, ftInteger));
    EXPECT_EQ(ErrorOf([&] { GetEngineComponent()->SetActive(true); }), "Function 'Wide' has more than 64 parameters");
    GetEngineComponent()->Functions().Delete(1);
    GetEngineComponent()->SetActive(true);
}

TEST_F(TableTest, FilterCallsConvertResultsToTheDeclaredType) {
    CloseComponents();
    ShutdownEngineComponent();
    Declare("Twice", ftFloat, {ftInteger});
    Declare("Label", ftString, {ftInteger});
    std::string returns = "int";  // what the event gives back
    std::vector<std::string> seen;
    // For "null" none of the branches applies, so Result stays as it was passed in. The handler
    // reads returns by reference, so one handler serves all the cases.
    GetEngineComponent()->SetOnCustomFunction(
        [&](TObject*, const std::string& Name, TVOVIDAParams& Params, Variant& Result) {
            seen.push_back(Name + ":" + Params[0]->AsString());
            const int n = Params[0]->AsInteger();
            if (returns == "int") Result = Variant(n * 2);
            if (returns == "text") Result = Variant(std::string("x"));
            if (returns == "long") Result = Variant(std::string(600, 'y'));
            if (returns == "label") Result = Variant("item " + std::to_string(n));
        });
    OpenComponents();
    CreateItems();
    TVOVIDATable& t = Table();
    t.Open();
    AddItems(t, {{1, "a", 10, 1, 1}, {2, "b", 20, 1, 1}, {3, "c", 30, 1, 1}});

    struct Case {
        const char* Returns;
        const char* Filter;
        int Records;
    };
    // With "int" the amounts 10, 20 and 30 become 20, 40 and 60, so only the second record equals
    // 40.0. With "label" only ID 2 gives 'item 2'.
    const Case cases[] = {
        {"int", "TWICE(Amount) = 40.0", 1},       // an integer converted to the declared float
        {"null", "TWICE(Amount) = 40.0", 0},      // Null is SQL NULL
        {"text", "TWICE(Amount) = 40.0", 0},      // a text that is no number is NULL
        {"label", "LABEL(ID) = 'item 2'", 1},
    };
    for (const Case& c : cases) {
        // Set before the filter is turned on, because evaluating the filter calls the handler.
        returns = c.Returns;
        t.SetFilterText(c.Filter);
        t.SetFiltered(true);
        EXPECT_EQ(t.GetExactRecordCount(), c.Records) << c.Returns << " " << c.Filter;
        t.SetFiltered(false);
    }
    EXPECT_FALSE(seen.empty());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(seen.front().rfind("TWICE:", 0), 0u) << "the event gets the name in capitals";
    returns = "long";
    t.SetFilterText("LABEL(ID) = 'x'");
    // The 600 characters fail while the filter is being turned on, so the error comes out of
    // SetFiltered and not out of a later read.
    EXPECT_EQ(ErrorOf([&] { t.SetFiltered(true); }), "The result of function 'LABEL' is longer than 512 characters");
}

}  // namespace
