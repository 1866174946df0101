/*
 * Builds a report of accounts and their lines over two in-memory tables, so that the layout and
 * export tests can compare printed pages with known rows. The constructor fills and links the
 * tables, opens both datasets and then lays out the bands. Nothing prints there: the BeforePrint
 * callbacks set captions, totals and tags while the report is prepared, reading the dataset's
 * current row, so the fixture has to outlive that run. The tests pin exact positions and texts, so
 * moving an item or changing a row here changes their expected values.
 */
#include "platform/tests/report_fixture.h"

#include "platform/typed_fields.h"

namespace ostrel::testing {

namespace {

// The cast is to a reference, so an Amount field that isn't numeric throws std::bad_cast instead
// of going unformatted.
void SetAmountFormat(TDataSet& data) {
    dynamic_cast<TNumericField&>(*data.FieldByName("Amount")).SetDisplayFormat(TReportFixture::kAmountFormat);
}

}  // namespace

std::vector<FixtureAccount> TReportFixture::SmallData() {
    return {
        {"Assets", "1000", "Cash", "1500.25", "bank;daily", {{"Opening", "1000"}, {"Deposit", "500.25"}}},
        {"Assets", "1010", "Petty cash", "-20.5", "", {}},
        {"Assets", "1020", "(hidden)", "7", "", {}},
        {"Expenses", "5000", "Rent", "800", "monthly", {{"January rent", "800"}}},
        {"Expenses", "5010", "Notes", "", "", {}},
    };
}

TReportFixture::TReportFixture(const std::vector<FixtureAccount>& data) {
    auto accountTable = std::make_shared<ArrayTable>(std::vector<ArrayFieldSpec>{
        {"ID", ftInteger}, {"Category", ftString, 20}, {"Account", ftString, 10}, {"Name", ftString, 40},
        {"Amount", ftCurrency}, {"Tags", ftString, 40}});
    auto lineTable = std::make_shared<ArrayTable>(std::vector<ArrayFieldSpec>{
        {"AccountID", ftInteger}, {"Description", ftString, 40}, {"Amount", ftCurrency}});
    // The key is the account's place in the data, from 1, not its number, so accounts sharing a
    // number still keep their own lines.
    int id = 0;
    for (const FixtureAccount& a : data) {
        ++id;
        // Values go in by position and have to follow the order of the field specs above.
        accountTable->AddRow({std::to_string(id), a.category, a.account, a.name, a.amount, a.tags});
        for (const auto& [description, amount] : a.lines) lineTable->AddRow({std::to_string(id), description, amount});
    }
    accounts = std::make_unique<TArrayDataSet>(nullptr, accountTable);
    lines = std::make_unique<TArrayDataSet>(nullptr, lineTable);
    accountsSource = std::make_unique<TDataSource>(nullptr);
    accountsSource->SetDataSet(accounts.get());
    // Narrows the lines to those whose AccountID is the current account's ID: on Cash, ID 1, only
    // Opening and Deposit are seen.
    lines->SetMasterSource(accountsSource.get());
    lines->SetMasterFields("ID", "AccountID");
    accounts->Open();
    lines->Open();
    SetAmountFormat(*accounts);
    SetAmountFormat(*lines);

    report.ReportTitle = "Fixture Accounts";
    report.DataSet = accounts.get();
    report.PaperSize = TQRPaperSize::Letter;
    // The fraction is the time of day, so .5 prints as 12:00:00 PM.
    report.PrintTime = 45000.5;  // a fixed time for the dumps

    TQRBand& title = report.Band(TQRBandType::rbTitle);
    title.Height = 40;
    TQRSysData* titleText = title.AddSysData(TQRSysDataType::qrsReportTitle, "", 0, 0);
    titleText->Font.Size = 16;
    titleText->Font.Bold = true;
    title.AddLabel("Fixture Company", 0, 24);

    TQRBand& header = report.Band(TQRBandType::rbColumnHeader);
    header.Height = 22;
    header.AddRule(0, 0, 540, 2);
    for (TQRLabel* label : {header.AddLabel("Account", 0, 6), header.AddLabel("Name", 70, 6),
                            header.AddLabel("Amount", 330, 6, 90, Qt::AlignRight)}) {
        label->Font.Bold = true;
    }
    header.AddRule(0, 18, 540, 2);

    group = report.AddGroup("Category");
    group->Height = 16;
    group->AddDBText(accounts.get(), "Category", 0, 3)->Font.Bold = true;
    group->FooterBand.Height = 20;
    TQRLabel* groupCaption = group->FooterBand.AddLabel("", 70, 6);
    TQRLabel* groupTotal = group->FooterBand.AddLabel("", 330, 6, 90, Qt::AlignRight);
    // Starts at 350 and is 70 wide, so it ends at 420, the right edge of the amount column (330 +
    // 90).
    group->FooterBand.AddRule(350, 2, 70, 1);
    groupSum = group->FooterBand.AddSum(accounts.get(), "Amount");
    group->FooterBand.BeforePrint = [this, groupCaption, groupTotal](TQRBand&, bool&) {
        // The category comes from the current row, so the caption is right only while the dataset
        // stands in the group being closed.
        groupCaption->SetCaption(QStringLiteral("Total ") +
                                 QString::fromStdString(accounts->FieldByName("Category")->AsUtf8()) + ":");
        groupTotal->SetAmount(groupSum->Value(), kAmountFormat);
    };

    TQRBand& detail = report.Band(TQRBandType::rbDetail);
    detail.Height = 14;
    detail.AddDBText(accounts.get(), "Account", 0, 2);
    detail.AddDBText(accounts.get(), "Name", 70, 2, 250);
    TQRDBText* amount = detail.AddDBText(accounts.get(), "Amount", 330, 2, 90, Qt::AlignRight);
    tags = report.AddChildBand(detail);
    tags->Height = 12;
    TQRLabel* tag = tags->AddLabel("", 90, 1);
    tag->Font.Italic = true;
    tags->BeforePrint = [this, tag](TQRBand&, bool&) { tag->SetCaption("- " + tags->Item()); };
    detail.BeforePrint = [this, amount](TQRBand&, bool& print) {
        TField* name = accounts->FieldByName("Name");
        if (name->AsString() == "(hidden)") {
            print = false;
            return;
        }
        // Set for every row, since one item prints them all: the bold of -20.5 would otherwise
        // stay on for the next account.
        amount->Font.Bold = accounts->FieldByName("Amount")->AsCurrency() < vovida::Currency{};
        const QString text = QString::fromStdString(accounts->FieldByName("Tags")->AsUtf8());
        // The child band prints once per item, "bank;daily" giving two lines. Splitting an empty
        // text would give one empty item, and so a stray "- " line.
        tags->Items = text.isEmpty() ? QStringList() : text.split(';');
    };

    subDetail = report.AddSubDetail(lines.get());
    subDetail->Height = 12;
    subDetail->AddDBText(lines.get(), "Description", 90, 1, 230);
    subDetail->AddDBText(lines.get(), "Amount", 330, 1, 90, Qt::AlignRight);
    subDetail->FooterBand.Height = 16;
    subDetail->FooterBand.AddLabel("Lines total:", 200, 4);
    subDetail->FooterBand.AddRule(350, 1, 70, 1);
    TQRLabel* linesTotal = subDetail->FooterBand.AddLabel("", 330, 4, 90, Qt::AlignRight);
    TQRSum* linesSum = subDetail->FooterBand.AddSum(lines.get(), "Amount");
    subDetail->FooterBand.BeforePrint = [linesTotal, linesSum](TQRBand&, bool&) {
        linesTotal->SetAmount(linesSum->Value(), kAmountFormat);
    };

    TQRBand& summary = report.Band(TQRBandType::rbSummary);
    summary.Height = 24;
    summary.AddLabel("Report Total:", 70, 8)->Font.Bold = true;
    summary.AddRule(350, 2, 70, 1);
    TQRLabel* total = summary.AddLabel("", 330, 8, 90, Qt::AlignRight);
    // Adds the accounts' amounts, not their lines: 1,486.75 + 800.00 = 2,286.75, without the 7 of
    // the refused row.
    reportSum = summary.AddSum(accounts.get(), "Amount");
    summary.BeforePrint = [this, total](TQRBand&, bool&) { total->SetAmount(reportSum->Value(), kAmountFormat); };

    TQRBand& footer = report.Band(TQRBandType::rbPageFooter);
    footer.Height = 20;
    footer.AddRule(0, 0, 540, 1);
    footer.AddSysData(TQRSysDataType::qrsDateTime, "Printed at ", 0, 6);
    footer.AddSysData(TQRSysDataType::qrsPageNumber, "Page ", 440, 6, 100, Qt::AlignRight);
}

TReportFixture::~TReportFixture() {
    // The lines depend on the accounts as their master, so they close first, the reverse of the
    // opening order.
    lines->Close();
    accounts->Close();
}

}  // namespace ostrel::testing
