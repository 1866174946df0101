/*
 * Runs a two-page wizard that takes a new company's name, fiscal year and year-end month, then
 * writes the record together with a sample chart of accounts in one transaction. The constructor
 * leaves tblCompany in insert mode, and the boxes edit that pending record through dsCompany. Next
 * brings the typed text into the record, checks it and shows the finish page, where the same
 * button does the writing. A write that fails is rolled back and the pending record restored, so
 * the window stays usable for another try. Cancel writes nothing: the destructor drops the record.
 */
#include "shell/getting_started_form.h"

#include <QDate>
#include <QLabel>
#include <QPushButton>
#include <optional>
#include <vector>

#include "platform/application.h"
#include "platform/box_leaving.h"
#include "platform/data_source.h"
#include "platform/db_controls.h"
#include "platform/help_service.h"
#include "platform/kept_text.h"
#include "platform/number_format.h"
#include "platform/string_list.h"
#include "shell/command_rights.h"
#include "shell/company_years.h"
#include "shell/ostrel_form.h"
#include "shell/shell_folders.h"
#include "shell/shell_windows.h"
#include "storage/components/database_component.h"
#include "storage/components/table_component.h"
#include "storage/lib/database_error.h"

namespace ostrel {

namespace {

constexpr int kFinishHelpContext = 999;
// The starter row with this code (ID 14) is the one stored with RetainedEarnings set. Change the
// code here and in the table together, or no account gets the mark.
constexpr const char* kRetainedEarningsCode = "3110";

// IDs are stored as given here, not derived from the position: they cover 1 to 46 without a
// repeat, but 45 stands after 2, 46 after 13 and 44 after 31. A new row needs an unused ID,
// wherever it is placed.
constexpr TStarterAccount kStarterAccounts[] = {
    {1, "1006", "Bank", 1},
    {2, "1112", "Accounts Receivable", 1},
    {45, "2001", "Revenue Collected in Advance (deposit)", 2},
    {3, "2032", "Accounts Payable", 2},
    {4, "4000", "Sales", 3},
    {5, "4999", "Cash Discounts", 3},
    {6, "9030", "Purchase Discounts", 4},
    {7, "1113", "Exchange on Foreign Receivables", 1},
    {8, "1200", "Inventory", 1},
    {9, "1721", "Equipment", 1},
    {10, "1821", "Accumulated Depreciation Equipment", 1},
    {11, "2034", "Exchange on Foreign Payables", 2},
    {12, "2040", "Sales Tax Payable", 2},
    {13, "2050", "Accrued Income Tax Payable", 2},
    {46, "2210", "Credit card", 2},
    {14, "3110", "Retained Earnings", 5},
    {15, "3111", "Salary", 4},
    {16, "5000", "Cost of Goods Sold", 4},
    {17, "5110", "Auto Supplies", 4},
    {18, "5111", "Office Supplies", 4},
    {19, "5112", "Courier", 4},
    {20, "5113", "Telephone", 4},
    {21, "5114", "Postage", 4},
    {22, "5115", "Banking Charges", 4},
    {23, "5116", "Meals and Entertainment", 4},
    {24, "5117", "Travelling", 4},
    {25, "5118", "Professional Fees", 4},
    {26, "5119", "Business Taxes and Licenses", 4},
    {27, "5120", "Charitable Donations", 4},
    {28, "5121", "Courses and Training", 4},
    {29, "5122", "Dues and Memberships", 4},
    {30, "5123", "Magazines and Books", 4},
    {31, "5124", "Promo and Gifts", 4},
    {44, "5128", "Freight", 4},
    {32, "6000", "Rent on Building", 4},
    {33, "6001", "Business Use of Home", 4},
    {34, "6002", "Electricity", 4},
    {35, "6003", "Insurance", 4},
    {36, "6004", "Water", 4},
    {37, "6005", "Property Taxes", 4},
    {38, "7121", "Depreciation Equipment", 4},
    {39, "7130", "Gain/Loss Disposal of Assets", 4},
    {40, "7820", "Misc Income and Expense", 4},
    {41, "9020", "Gain/Loss Foreign Exchange", 4},
    {42, "9025", "Bad Debts", 4},
    {43, "9075", "Income Tax", 4},
};

// AddSampleAccount: one account row, not suspended, posted.
void AddSampleAccount(TDataSet& accounts, const TStarterAccount& account) {
    accounts.Append();
    accounts.FieldByName("GLAccountID")->SetAsInteger(account.ID);
    accounts.FieldByName("GLAccount")->SetAsString(account.Code);
    accounts.FieldByName("AccountName")->SetAsString(account.Name);
    accounts.FieldByName("AccountType")->SetAsInteger(account.AccountType);
    // The string_view makes this a comparison of characters; two plain pointers would be compared
    // by address.
    accounts.FieldByName("RetainedEarnings")->SetAsBoolean(std::string_view(account.Code) == kRetainedEarningsCode);
    accounts.FieldByName("Suspended")->SetAsBoolean(false);
    accounts.Post();
}

}  // namespace

std::span<const TStarterAccount> StarterAccounts() { return kStarterAccounts; }

// Reports the first problem only, in the order of the boxes, and changes nothing. The field name
// returned with the message lets btnNextClick find the box to go back to.
std::optional<TCompanyPageError> CheckCompanyPage(TDataSet& company) {
    if (company.FieldByName("CompanyName")->IsNull()) {
        return TCompanyPageError{"CompanyName", "Field 'Company Name' must have a value"};
    }
    TField* year = company.FieldByName("FiscalYear");
    // Both ends are allowed. This is narrower than what the box accepts: 85 typed is read as 1985
    // and refused here.
    if (year->IsNull() || year->AsInteger() < 1990 || year->AsInteger() > 2050) {
        return TCompanyPageError{"FiscalYear", "Fiscal Year must be between 1990 and 2050"};
    }
    // The month is optional, so an empty one passes; 0 and 13 don't.
    if (const char* month = YearEndMonthError(*company.FieldByName("YearEndMonth"))) {
        return TCompanyPageError{"YearEndMonth", month};
    }
    return std::nullopt;
}

// Expects both tables open and company in insert mode with the typed values. Either the whole
// chart and the company record are stored, or the failure is raised again with company back in
// insert mode.
void WriteNewCompany(TVOVIDADatabase& database, TVOVIDATable& company, TVOVIDATable& accounts) {
    // The typed values, to put the record back in insert mode after a failure.
    std::vector<Variant> values;
    // Taken before anything is posted, in field order; the restore below relies on the same order.
    for (int i = 0; i < company.Fields().Count(); ++i) values.push_back(company.Fields()[i]->Value());
    TStringList tables;
    tables.Add("Company");
    tables.Add("GLAccnt");
    // The company record and its chart: a company just made has no users, and
    // one that has them asks who enters them for both rights.
    const TWritesUnder writes{kYourCompanyRight, kGLAccountsRight};
    database.StartTransaction(&tables);
    try {
        // The accounts go first and the company last: when an account fails, the company record
        // has not been posted and still holds what was typed.
        for (const TStarterAccount& account : kStarterAccounts) AddSampleAccount(accounts, account);
        company.Post();
        database.Commit(true);
    } catch (...) {
        // A failure between Append and Post leaves an account row half entered; it is given up
        // before the rollback.
        if (accounts.State() != dsBrowse) accounts.Cancel();
        if (database.InTransaction()) database.Rollback();
        // Accounts posted before the failure are gone after the rollback, so the table is read
        // again to stop showing them.
        accounts.Refresh();
        // Not in insert mode means the company was already posted, as when Commit fails. Its row
        // was rolled back, so a new one is started. Append runs OnNewRecord again, and the kept
        // values then replace its defaults.
        if (company.State() != dsInsert) {
            company.Refresh();
            company.Append();
            for (int i = 0; i < company.Fields().Count(); ++i) company.Fields()[i]->SetValue(values[i]);
        }
        // Finish must not go on to close the window as if the company had been made.
        throw;
    }
}

// ---------------------------------------------------------------------------
// The window

TfrmGettingStarted::TfrmGettingStarted()
    : TForm(QStringLiteral("frmGettingStarted")), data_(std::make_unique<TComponent>(nullptr)) {
    SetBorderStyle(TBorderStyle::Dialog);
    SetPosition(TFormPosition::ScreenCenter);
    SetKeyPreview(true);
    setWindowTitle(QStringLiteral("New Company Wizard"));
    // The tables and the data source belong to data_, not to the window, so the destructor decides
    // when they go.
    tblCompany = NewCompanyTable(data_.get(), "tblCompany", "Company.DAT");
    // Set before the Insert below, which needs these defaults; the Append after a failed write
    // uses them too.
    tblCompany->OnNewRecord = [](TDataSet* d) {
        // tblCompanyNewRecord
        d->FieldByName("ARInvoiceStyle")->SetAsInteger(0);
        d->FieldByName("ARInvoiceCopies")->SetAsInteger(1);
        d->FieldByName("ApplicationVersion")->SetAsString(kDataVersion);
    };
    tblGLAccnt = NewCompanyTable(data_.get(), "tblGLAccnt", "GLAccnt.DAT");
    dsCompany = new TDataSource(data_.get());
    dsCompany->SetName("dsCompany");
    dsCompany->SetDataSet(tblCompany);
    // Comes after dsCompany, which the boxes bind to, and before the first use of lblFinish and
    // editCompanyName.
    CreateControls();

    // FormCreate
    lblFinish->setText(QStringLiteral("You have now entered all the basic information to begin using ") +
                       Application().Title() +
                       QStringLiteral(".\n\nA sample chart of accounts will now be added. You can add, modify, "
                                      "or delete GL accounts to suit the needs of your company."));
    tblCompany->Open();
    tblGLAccnt->Open();
    // The name tells companies apart (Backup, the restore and the reports
    // name them by it): a character kept as "?" would blur it.
    KeepTypedTextExactly(*editCompanyName, "Company Name");
    // A message about a box names it by its label, not by its column.
    for (const auto& [field, label] : {std::pair{"CompanyName", "Company Name"}, std::pair{"FiscalYear", "Fiscal Year"},
                                       std::pair{"YearEndMonth", "Year-end Month"}}) {
        tblCompany->FieldByName(field)->SetDisplayLabel(label);
    }
    // Two digits are a year from 1950 to 2049, as in every year box.
    tblCompany->FieldByName("FiscalYear")->OnSetText = [](TField* f, const std::string& text) {
        // Emptying the box is accepted here; CheckCompanyPage refuses the missing year at Next.
        if (text.empty()) {
            f->Clear();
            return;
        }
        const std::optional<int> year = ReadTypedYear(text);
        // RefuseTypedText has to raise: the next line reads year, which holds nothing in this
        // case.
        if (!year) RefuseTypedText(text, TypedYearKind(text), "Fiscal Year");
        f->SetAsInteger(*year);
    };
    tblCompany->Insert();
    tblCompany->FieldByName("CompanyNo")->SetAsInteger(1);
    tblCompany->FieldByName("FiscalYear")->SetAsInteger(QDate::currentDate().year());
    // With these defaults only the name is left to type, as long as the current year lies within
    // the range CheckCompanyPage allows.
    tblCompany->FieldByName("YearEndMonth")->SetAsInteger(12);
}

TfrmGettingStarted::~TfrmGettingStarted() {
    // The boxes leave the data source before it goes; an unposted record is dropped.
    for (TDBEdit* edit : {editCompanyName, editFiscalYear, editYearEndMonth}) edit->SetDataSource(nullptr);
    // An exception leaving a destructor would end the program, so one from Cancel stops here.
    // After a successful Finish the record is posted and there is nothing to cancel.
    try {
        if (tblCompany->State() == dsInsert) tblCompany->Cancel();
    } catch (const std::exception&) {
        // The record goes with the table anyway.
    }
    data_.reset();
}

// The two page panels cover the same area and take turns being shown. The buttons belong to the
// client area below them, so they stay in place on both pages.
void TfrmGettingStarted::CreateControls() {
    SetFixedClientSize(Scaled(392), Scaled(214));
    PanelCompany = new QWidget(Client());
    PanelCompany->setObjectName(QStringLiteral("PanelCompany"));
    PanelCompany->setGeometry(0, 0, Scaled(392), Scaled(170));
    auto* heading = new QLabel(QStringLiteral("Please enter your company information..."), PanelCompany);
    heading->setGeometry(Scaled(16), Scaled(12), Scaled(360), Scaled(21));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    // Builds one label and its bound box. Top and width are given unscaled and scaled here, so
    // callers must not scale them first.
    auto row = [&](const QString& caption, const char* name, const char* field, int top, int width,
                   const QString& hint) {
        auto* label = new QLabel(caption, PanelCompany);
        label->setGeometry(Scaled(16), Scaled(top), Scaled(110), Scaled(21));
        auto* box = new TDBEdit(PanelCompany);
        box->setObjectName(QLatin1String(name));
        box->SetDataSource(dsCompany);
        box->SetDataField(field);
        box->setGeometry(Scaled(128), Scaled(top), Scaled(width), Scaled(21));
        box->setToolTip(hint);
        return box;
    };
    editCompanyName = row(QStringLiteral("Company Name:"), "editCompanyName", "CompanyName", 50, 248,
                          QStringLiteral("The name of your company"));
    editFiscalYear = row(QStringLiteral("Fiscal Year:"), "editFiscalYear", "FiscalYear", 82, 50,
                         QStringLiteral("Current Fiscal Year: the calendar year of your last fiscal period"));
    editYearEndMonth =
        row(QStringLiteral("Year-end month:"), "editYearEndMonth", "YearEndMonth", 114, 40,
            QStringLiteral("Last month of fiscal year (optional) used to set period from transaction date"));

    PanelFinish = new QWidget(Client());
    PanelFinish->setObjectName(QStringLiteral("PanelFinish"));
    PanelFinish->setGeometry(0, 0, Scaled(392), Scaled(170));
    lblFinish = new QLabel(PanelFinish);
    lblFinish->setObjectName(QStringLiteral("lblFinish"));
    lblFinish->setGeometry(Scaled(16), Scaled(16), Scaled(360), Scaled(140));
    lblFinish->setWordWrap(true);
    lblFinish->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    PanelFinish->hide();

    auto button = [&](const QString& caption, const char* name, int left) {
        auto* b = new QPushButton(caption, Client());
        b->setObjectName(QLatin1String(name));
        // Back and Next touch: each ends where the scaled next one starts.
        b->setGeometry(Scaled(left), Scaled(178), Scaled(left + 75) - Scaled(left), Scaled(25));
        return b;
    };
    // Back starts at 146 and is 75 wide, which ends at 221, where Next starts. Next ends at 296,
    // leaving 10 before Cancel.
    btnBack = button(QStringLiteral("< &Back"), "btnBack", 146);
    btnNext = button(QStringLiteral("&Next >"), "btnNext", 221);
    btnCancel = button(QStringLiteral("Cancel"), "btnCancel", 306);
    // btnNextClick refuses a page by raising, and Qt doesn't support exceptions thrown out of a
    // slot, so the handlers run through RunGuarded.
    connect(btnNext, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnNextClick(); }); });
    connect(btnBack, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnBackClick(); }); });
    SetButtonModalResult(btnCancel, mrCancel);
    SetDefaultButton(btnNext);
    SetCancelButton(btnCancel);
}

// Serves both the first showing and Back. It touches only the controls, so the pending record
// keeps what was typed.
void TfrmGettingStarted::ShowCompanyPage() {
    PanelFinish->hide();
    PanelCompany->show();
    btnNext->setText(QStringLiteral("&Next >"));
    btnBack->setEnabled(false);
    editCompanyName->setFocus();
}

void TfrmGettingStarted::FormShow() { ShowCompanyPage(); }

void TfrmGettingStarted::btnNextClick() {
    // The box in use hands its text to the field as the focus leaves it; a
    // box left for Cancel holding text typed hands it now, with its check.
    btnNext->setFocus();
    tblCompany->UpdateRecord();
    // The finish panel's state tells which page is up. isHidden reports the panel's own hide and
    // show, where isVisible would also depend on its parents.
    if (!PanelFinish->isHidden()) {
        Finish();
        return;
    }
    if (auto error = CheckCompanyPage(*tblCompany)) {
        // A field not named here falls to the year-end month box, so a new check in
        // CheckCompanyPage needs its own branch.
        TDBEdit* box = std::string_view(error->Field) == "CompanyName"  ? editCompanyName
                       : std::string_view(error->Field) == "FiscalYear" ? editFiscalYear
                                                                        : editYearEndMonth;
        PanelCompany->show();
        KeepRefusedBox(*box);
        throw vovida::EDatabaseError(error->Message);
    }
    // Reached only with a page that passed; nothing is written until the button is clicked again.
    PanelCompany->hide();
    btnBack->setEnabled(true);
    PanelFinish->show();
    btnNext->setText(QStringLiteral("&Finish"));
}

void TfrmGettingStarted::btnBackClick() {
    if (!PanelFinish->isHidden()) ShowCompanyPage();
}

// When WriteNewCompany raises, nothing below it runs: no modal result is set, and the wizard stays
// open on the finish page.
void TfrmGettingStarted::Finish() {
    {
        // The inner block ends the wait cursor before the main window's table is refreshed and the
        // help shown.
        THourGlass wait;
        WriteNewCompany(*tblCompany->Database(), *tblCompany, *tblGLAccnt);
    }
    // The main window has its own component on the company table, which is read again to pick up
    // the new record. The window may be absent or its table closed.
    if (frmOstrel && frmOstrel->tblCompany->Active()) frmOstrel->tblCompany->Refresh();
    SetModalResult(mrOk);
    ShowHelpContext(kFinishHelpContext, THelpRequest::Unasked);
}

TForm* NewGettingStartedWindow() { return new TfrmGettingStarted(); }

}  // namespace ostrel
