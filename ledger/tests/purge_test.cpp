/*
 * Tests the dialog that purges old vouchers by driving the real form against a company's tables. A
 * test sets the fiscal year, adds the vouchers it needs, shows the dialog and presses OK through
 * one helper, which hands back the messages shown and the modal result. Answers to those messages
 * are queued in script_ beforehand, because the messages come up while the OK handler is still
 * running. Row counts taken afterwards tell what was deleted and what was kept.
 */
#include "ledger/purge_form.h"

#include <QLineEdit>
#include <QPointer>

#include "ledger/tests/ledger_test_fixture.h"
#include "platform/field.h"
#include "shell/ostrel_form.h"
#include "storage/components/database_component.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"

namespace ostrel {
namespace {

class PurgeTest : public LedgerTest {
public:
    void SetFiscalYear(int year) {
        main->tblCompany->Edit();
        main->tblCompany->FieldByName("FiscalYear")->SetAsInteger(year);
        main->tblCompany->Post();
    }
    // Writes one header and one detail line straight into the tables, so the voucher doesn't have
    // to balance. Only the year and the posted flag differ in ways the purge cares about.
    void Voucher(int jvid, int year, bool posted) {
        AddRow("Jv.DAT", {{"JVID", Variant(jvid)}, {"JVNumber", Variant(1000 + jvid)}, {"GLYear", Variant(year)},
                          {"GLPeriod", Variant(6)}, {"Posted", Variant(posted)}});
        AddRow("JVDet.DAT", {{"JVID", Variant(jvid)}, {"Seq", Variant(1)}, {"GLAccountID", Variant(1)},
                             {"GLAmount", Variant(1.0)}});
    }
    // The caller deletes the dialog. The QPointer then turns null by itself, so a test can assign
    // a new dialog to the same variable.
    QPointer<TfrmPurge> Shown() {
        QPointer<TfrmPurge> dialog = new TfrmPurge();
        dialog->show();
        Application().ProcessMessages();
        return dialog;
    }
    // Presses OK with the year text; the messages shown and the result.
    std::pair<std::vector<std::string>, int> Ok(TfrmPurge& dialog, const char* year) {
        dialog.editYear->setText(QLatin1String(year));
        RunGuarded([&] { dialog.btnOKClick(); });
        return {NewTexts(), dialog.ModalResult()};
    }
};

TEST_F(PurgeTest, TheYearIsCheckedBeforeAnythingIsAsked) {
    SetFiscalYear(2025);
    QPointer<TfrmPurge> dialog = Shown();
    EXPECT_EQ(dialog->editYear->text(), QStringLiteral("2022"));
    const struct {
        const char* year;
        std::string message;
    } cases[] = {
        {"", "Year must be entered."},
        {"20x4", "'20x4' is not a valid integer value for 'Year'"},
        {"2024 OR 1=1", "'2024 OR 1=1' is not a valid integer value for 'Year'"},
        {"1999", "Year must be at least 2000."},
        {"2025", "Year too recent. Must be at least one year before current fiscal year."},
    };
    for (const auto& c : cases) {
        // An answer is queued, yet exactly one text is expected: had the confirmation followed the
        // check, it would show up as a second text and fail the comparison.
        script_.Answer(mrOk);
        EXPECT_EQ(Ok(*dialog, c.year).first, std::vector<std::string>{c.message}) << c.year;
    }
    // The fiscal year as stored, not this copy's record of it: another copy
    // of the program reopened 2024 since.
    ExecCompanySQL("UPDATE Company SET FiscalYear = 2024");
    script_.Answer(mrOk);
    EXPECT_EQ(Ok(*dialog, "2024").first,
              std::vector<std::string>{"Year too recent. Must be at least one year before current fiscal year."});
    delete dialog;
    // The UPDATE above bypassed tblCompany, so its record is read again before SetFiscalYear edits
    // it.
    main->tblCompany->Refresh();
    SetFiscalYear(0);
    dialog = Shown();
    EXPECT_EQ(dialog->editYear->text(), QStringLiteral("1997"));
    // 2000 meets the lower limit that 1999 missed, so this refusal comes from the fiscal year
    // being 0.
    script_.Answer(mrOk);
    EXPECT_EQ(Ok(*dialog, "2000").first,
              std::vector<std::string>{"Year too recent. Must be at least one year before current fiscal year."});
    delete dialog;
}

// With 2024 entered, voucher 1 (2023, posted) goes, voucher 2 stays because it is unposted, and
// voucher 3 stays because 2024 is not before 2024.
TEST_F(PurgeTest, DeletesPostedVouchersBeforeTheYearWithTheirLines) {
    SetFiscalYear(2025);
    Voucher(1, 2023, true);
    Voucher(2, 2023, false);
    Voucher(3, 2024, true);
    AddRow("JVDet.DAT", {{"JVID", Variant(99)}, {"Seq", Variant(1)}, {"GLAccountID", Variant(1)}});  // orphaned
    AddRow("GLHist.DAT", {{"JVID", Variant(1)}, {"GLYear", Variant(2023)}, {"GLPeriod", Variant(6)}});
    QPointer<TfrmPurge> dialog = Shown();
    // Declining the confirmation must delete nothing and leave the dialog usable, as the same one
    // is pressed again below.
    script_.Answer(mrCancel);
    EXPECT_EQ(Ok(*dialog, "2024").second, mrCancel);
    EXPECT_EQ(Count("JV"), 3);
    script_.Answer(mrOk);
    const auto [texts, result] = Ok(*dialog, "2024");
    EXPECT_EQ(texts, std::vector<std::string>{
                         "This will delete GL data prior to 2024...\n\nYou will no longer be able to use the JVs Unpost "
                         "All feature, but can still unpost JVs one at a time.\n\nDo you want to continue?"});
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(Count("JV"), 2);
    EXPECT_EQ(Count("JV WHERE JVID = 1"), 0);
    // There were four lines, for vouchers 1, 2, 3 and 99. The line of voucher 1 and the orphan go,
    // which leaves two.
    EXPECT_EQ(Count("JVDet"), 2);
    EXPECT_EQ(Count("JVDet WHERE JVID IN (2, 3)"), 2);
    // The history row belongs to the deleted voucher 1 and to a purged year, but it has to
    // survive.
    EXPECT_EQ(Count("GLHist"), 1);
    EXPECT_TRUE(main->tblCompany->Active());
    if (const char* dir = std::getenv("OSTREL_SCREENSHOT_DIR")) {
        dialog->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/purge.png"));
    }
    delete dialog;
}

TEST_F(PurgeTest, AnotherUserOfTheCompanyStopsThePurge) {
    SetFiscalYear(2025);
    Voucher(1, 2023, true);
    // The session, database and table find each other by these names, which differ from the main
    // program's, so the open Company table counts as another user's.
    TVOVIDASession session(nullptr);
    session.SetSessionName("otherSession");
    TVOVIDADatabase database(nullptr);
    database.SetSessionName("otherSession");
    database.SetDatabaseName("otherDatabase");
    database.SetDirectory(main->VOVIDADatabase1->Directory());
    TVOVIDATable company(nullptr);
    company.SetSessionName("otherSession");
    company.SetDatabaseName("otherDatabase");
    company.SetTableName("Company.DAT");
    company.Open();
    QPointer<TfrmPurge> dialog = Shown();
    // One answer is for the confirmation and one for the refusal that follows it.
    script_.Answer(mrOk).Answer(mrOk);
    const auto [texts, result] = Ok(*dialog, "2024");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "No one else can be using " + Application().Title().toStdString() + ".");
    EXPECT_EQ(Count("JV"), 1);
    // After the refusal the program's own company table must be open again and shared, not left
    // closed or exclusive.
    EXPECT_TRUE(main->tblCompany->Active());
    EXPECT_FALSE(main->tblCompany->Exclusive());
    delete dialog;
    company.Close();
    session.Close();
}

}  // namespace
}  // namespace ostrel
