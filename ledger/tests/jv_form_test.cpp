#include "ledger/jv_form.h"

#include <QLabel>
#include <QPointer>

#include "ledger/tests/ledger_test_fixture.h"
#include "platform/db_grid.h"
#include "platform/field.h"
#include "shell/ostrel_form.h"
#include "storage/components/table_component.h"

namespace ostrel {
namespace {

class JVTest : public LedgerTest {
protected:
    void SetUp() override {
        LedgerTest::SetUp();
        Account(1, "1000", "Cash");
        Account(2, "4000", "Sales");
        Account(3, "4100", "Service");
    }
    void Account(int id, const char* number, const char* name, bool suspended = false) {
        AddRow("GLAccnt.DAT", {{"GLAccountID", Variant(id)}, {"GLAccount", Variant(number)},
                               {"AccountName", Variant(name)}, {"AccountType", Variant(1)},
                               {"Suspended", Variant(suspended)}});
    }
    void Sub(int level, int id, const char* code, const char* name, bool suspended = false) {
        AddRow(("GLAcSub" + std::to_string(level) + ".DAT").c_str(),
               {{"SubAccountID", Variant(id)}, {"SubAccount", Variant(code)}, {"SubAccountName", Variant(name)},
                {"Suspended", Variant(suspended)}});
    }
    // A window on a new voucher, shown.
    TfrmJV* NewJV() {
        auto* jv = new TfrmJV();
        jv->NewVoucher();
        jv->Show();
        return jv;
    }
    // Appends a line and posts it; the messages shown, when any.
    std::vector<std::string> Line(TfrmJV& jv, const char* debit, const char* credit, int account,
                                  const char* description = nullptr) {
        RunGuarded([&] {
            TVOVIDATable& t = *jv.tblJVDet;
            t.Append();
            if (debit) t.FieldByName("Debit")->SetText(debit);
            if (credit) t.FieldByName("Credit")->SetText(credit);
            if (account) t.FieldByName("GLAccountID")->SetAsInteger(account);
            if (description) t.FieldByName("LineDescription")->SetAsString(description);
            t.Post();
        });
        return NewTexts();
    }
    void SetCompany(std::initializer_list<std::pair<const char*, Variant>> values) {
        TVOVIDATable& company = *main->tblCompany;
        company.Edit();
        for (const auto& [name, value] : values) company.FieldByName(name)->SetAsVariant(value);
        company.Post();
    }
    std::string Totals(const TfrmJV& jv) { return jv.lblTotals->text().toStdString(); }
};

TEST_F(JVTest, NumbersComeFromTheControlRowOrContinueAfterTheHighestVoucher) {
    struct Case {
        bool row;         // a control row exists
        Variant nextID;   // its NextJVID
        Variant nextNo;   // its NextJVNumber
        int jvid, number, storedNo;
    };
    const Case cases[] = {
        {false, Variant(), Variant(), 8, 1001, 1002},          // new company: no row
        {true, Variant::Null(), Variant::Null(), 8, 1001, 1002},
        {true, Variant(20), Variant(0), 20, 1001, 1002},
        {true, Variant(20), Variant(1000), 20, 1001, 1002},
        {true, Variant(20), Variant(10000001), 20, 1001, 1002},
        {true, Variant(20), Variant(10000000), 20, 10000000, 10000001},
        {true, Variant(20), Variant(1500), 20, 1500, 1501},
    };
    AddRow("JV.DAT", {{"JVID", Variant(7)}, {"JVNumber", Variant(1)}});
    for (const Case& c : cases) {
        Empty("JVCtl");
        if (c.row) AddRow("JVCtl.DAT", {{"NextJVID", c.nextID}, {"NextJVNumber", c.nextNo}});
        const TJVNumbers issued = IssueJVNumbers();
        EXPECT_EQ(issued.JVID, c.jvid);
        EXPECT_EQ(issued.JVNumber, c.number);
        EXPECT_EQ(Count("JVCtl WHERE NextJVID = " + std::to_string(c.jvid + 1) +
                        " AND NextJVNumber = " + std::to_string(c.storedNo)), 1)
            << c.jvid << " " << c.number;
    }
    // The window takes its numbers the same way, and two in a row differ.
    Empty("JVCtl");
    QPointer<TfrmJV> a = NewJV();
    QPointer<TfrmJV> b = NewJV();
    EXPECT_EQ(a->tblJV->FieldByName("JVID")->AsInteger(), 8);
    EXPECT_EQ(b->tblJV->FieldByName("JVID")->AsInteger(), 9);
    EXPECT_EQ(b->tblJV->FieldByName("JVNumber")->AsInteger(), 1002);
    EXPECT_EQ(a->Name(), QStringLiteral("frmJV"));
    EXPECT_EQ(b->Name(), QStringLiteral("frmJV_1"));
    EXPECT_EQ(b->windowTitle(), QStringLiteral("New Journal Voucher"));
}

TEST_F(JVTest, PeriodAndYearFollowTheDateAndTheYearBoxTakesTwoDigits) {
    struct Case {
        int yearEnd, month, period, year;
    };
    for (const Case& c : {Case{0, 7, 7, 2024}, Case{12, 7, 7, 2024}, Case{6, 7, 1, 2025}, Case{6, 6, 12, 2024},
                          Case{3, 4, 1, 2025}, Case{3, 3, 12, 2024}}) {
        SetCompany({{"YearEndMonth", Variant(c.yearEnd)}});
        QPointer<TfrmJV> jv = NewJV();
        vovida::TDateTime date;
        ASSERT_TRUE(vovida::TryEncodeDate(2024, c.month, 15, date));
        jv->tblJV->FieldByName("TransDate")->SetAsDateTime(date);
        EXPECT_EQ(jv->tblJV->FieldByName("GLPeriod")->AsInteger(), c.period) << c.yearEnd << " " << c.month;
        EXPECT_EQ(jv->tblJV->FieldByName("GLYear")->AsInteger(), c.year) << c.yearEnd << " " << c.month;
        jv->btnCancelClick();
    }
    QPointer<TfrmJV> jv = NewJV();
    TField* year = jv->tblJV->FieldByName("GLYear");
    struct YearCase {
        const char* typed;
        int year;  // 0: Null; -1: refused
    };
    for (const YearCase& c : {YearCase{"49", 2049}, YearCase{"50", 1950}, YearCase{"0", 2000}, YearCase{"", 0},
                              YearCase{"100", -1}, YearCase{"-1", -1}}) {
        year->SetAsInteger(2030);
        if (c.year < 0) script_.Answer(mrOk);
        RunGuarded([&] { year->SetText(c.typed); });
        if (c.year < 0) {
            EXPECT_EQ(NewTexts(), std::vector<std::string>{
                                      "Period invalid...\nEnter year as 2 digits.\nExample: for 2017 enter 17."});
            EXPECT_EQ(year->AsInteger(), 2030);
        } else if (c.year == 0) {
            EXPECT_TRUE(year->IsNull());
        } else {
            EXPECT_EQ(year->AsInteger(), c.year) << c.typed;
        }
    }
    year->SetAsInteger(2049);
    EXPECT_EQ(year->Text(), "49");
    EXPECT_EQ(year->DisplayText(), "2049");
    // The date box reads two-digit years by the shared window, not by the year box's rule.
    const bool monthFirst = vovida::FormatSettings().ShortDateFormat[0] == 'm' ||
                            vovida::FormatSettings().ShortDateFormat[0] == 'M';
    const std::string sep(1, vovida::FormatSettings().DateSeparator);
    jv->tblJV->FieldByName("TransDate")->SetText(monthFirst ? "07" + sep + "15" + sep + "50" : "15" + sep + "07" + sep + "50");
    int y = 0, m = 0, d = 0;
    vovida::DecodeDate(jv->tblJV->FieldByName("TransDate")->AsDateTime(), y, m, d);
    EXPECT_EQ(y, 2050);
}

TEST_F(JVTest, TotalsChangeExactlyWithEachLine) {
    QPointer<TfrmJV> jv = NewJV();
    EXPECT_EQ(Totals(*jv), "Debits: 0.00   Credits: 0.00");
    EXPECT_TRUE(Line(*jv, "100.00", nullptr, 1).empty());
    EXPECT_TRUE(Line(*jv, nullptr, "60", 2).empty());
    EXPECT_EQ(Totals(*jv), "Debits: 100.00   Credits: 60.00CR   Diff: 40.00CR");
    EXPECT_EQ(jv->tblJV->FieldByName("JVAmount")->AsCurrency(), Currency::FromUnits(100));
    // Ten-thousandths are kept exactly over many lines.
    for (int i = 0; i < 10; ++i) Line(*jv, "0.001", nullptr, 1);
    EXPECT_EQ(jv->FDebitTotal, Currency::FromRaw(1000100));
    EXPECT_EQ(Totals(*jv), "Debits: 100.01   Credits: 60.00CR   Diff: 40.01CR");
    // The first line changed from a debit of 100 to a credit of 20.
    jv->tblJVDet->First();
    jv->tblJVDet->Edit();
    jv->tblJVDet->FieldByName("Debit")->Clear();
    jv->tblJVDet->FieldByName("Credit")->SetText("20");
    jv->tblJVDet->Post();
    EXPECT_EQ(jv->tblJVDet->FieldByName("GLAmount")->AsCurrency(), -Currency::FromUnits(20));
    EXPECT_EQ(jv->FDebitTotal, Currency::FromRaw(100));
    EXPECT_EQ(jv->FCreditTotal, -Currency::FromUnits(80));
    // Deleting every line leaves both totals at zero.
    while (!jv->tblJVDet->IsEmpty()) jv->tblJVDet->Delete();
    EXPECT_EQ(Totals(*jv), "Debits: 0.00   Credits: 0.00");
    EXPECT_EQ(jv->tblJV->FieldByName("JVAmount")->AsCurrency(), Currency{});
    // A new line starts with the last description posted.
    Line(*jv, "5", nullptr, 1, "Rent");
    jv->tblJVDet->Append();
    EXPECT_EQ(jv->tblJVDet->FieldByName("LineDescription")->AsString(), "Rent");
    jv->tblJVDet->Cancel();
    jv->btnCancelClick();
}

}  // namespace
}  // namespace ostrel
