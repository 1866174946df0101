/*
 * Shows the open company's single record in bound boxes, checks it and saves it, and starts the
 * year-end from it. The constructor makes the table, then the boxes, then the fields, and only
 * then opens the table. Edits are checked in dsCompanyUpdateData and posted by SaveRecord, which
 * also has the main window read its own copy again. Year-End saves first, runs the registered
 * year-end window and, on a Yes, hands RollYearForward to the registered closing function.
 * YearBeforeEdit and RollingYearForward together decide whether the fiscal year may go up.
 */
#include "shell/company_form.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

#include "platform/box_leaving.h"
#include "platform/application.h"
#include "platform/data_source.h"
#include "platform/db_controls.h"
#include "platform/field_defs.h"
#include "platform/page_control.h"
#include "platform/help_service.h"
#include "platform/kept_text.h"
#include "platform/typed_fields.h"
#include "shell/command_rights.h"
#include "shell/command_windows.h"
#include "shell/company_lookups.h"
#include "shell/company_years.h"
#include "shell/ostrel_form.h"
#include "shell/shell_folders.h"
#include "shell/shell_windows.h"
#include "shell/window_services.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"
#include "storage/lib/database_error.h"
#include "storage/lib/date_time.h"
#include "storage/lib/scope_cleanup.h"

namespace ostrel {

// Up while RollYearForward runs, so that tblCompanyFiscalYearValidate lets that one move of the
// year through.
bool RollingYearForward = false;

namespace {

constexpr int kHelpContext = 410;
constexpr int kTabHeight = 20;  // designed height of the page tabs

// The lookup fields of the default accounts: the account code of an account id.
struct TDefaultAccount {
    const char* Field;
    const char* KeyField;
};
constexpr TDefaultAccount kDefaultAccounts[] = {
    {"DfltSalesGLAccount", "DfltSalesGLAccountID"},
    {"DfltCOGSGLAccount", "DfltCOGSGLAccountID"},
    {"DfltInventoryGLAccount", "DfltInventoryGLAccountID"},
};

// The two-digit year fields and the label of their messages.
struct TYearField {
    const char* Field;
    const char* Label;
};
constexpr TYearField kYearFields[] = {
    {"FiscalYear", "Current Fiscal Year"},     {"DefaultPeriodYYYY", "Default Period"},
    {"WPeriodFromYYYY", "Warn Before Period"}, {"WPeriodToYYYY", "Warn After Period"},
    {"EPeriodFromYYYY", "Error Before Period"}, {"EPeriodToYYYY", "Error After Period"},
};

struct TDisplayLabel {
    const char* Field;
    const char* Label;
};
constexpr TDisplayLabel kDisplayLabels[] = {
    {"YearEndMonth", "Year-end Month"},
    {"DefaultPeriodYYYY", "Default Period (year)"},   {"DefaultPeriodPP", "Default Period"},
    {"WPeriodFromYYYY", "Warn Before Period (year)"}, {"WPeriodFromPP", "Warn Before Period"},
    {"WPeriodToYYYY", "Warn After Period (year)"},    {"WPeriodToPP", "Warn After Period"},
    {"EPeriodFromYYYY", "Error Before Period (year)"}, {"EPeriodFromPP", "Error Before Period"},
    {"EPeriodToYYYY", "Error After Period (year)"},   {"EPeriodToPP", "Error After Period"},
};
// PrepareFields limits these to 1 to 12. YearEndMonth is not among them: dsCompanyUpdateData
// checks it through YearEndMonthError.
constexpr const char* kPeriodFields[] = {"DefaultPeriodPP", "WPeriodFromPP", "WPeriodToPP", "EPeriodFromPP",
                                         "EPeriodToPP"};

// An insert counts as well as an edit: an empty company table is filled in through a record being
// inserted, and that has to be posted or cancelled too.
bool Editing(const TDataSet& table) { return table.State() == dsEdit || table.State() == dsInsert; }

// The closing function set by RegisterYearEndClose. It is empty until then, and CloseYear does
// nothing while it is.
TYearEndClose& YearEndClose() {
    static TYearEndClose close;
    return close;
}

// The main window's copy of the company record, read again after this window
// has changed the record, so that what it hands the other windows (the
// Year-End's year above all) is what is stored.
void RefreshMainRecord() {
    // The copy is left alone when the main window is gone, its table is closed or it is in any
    // state but browsing, so a refresh never cuts into an edit under way there.
    if (frmOstrel && frmOstrel->tblCompany->Active() && frmOstrel->tblCompany->State() == dsBrowse) {
        frmOstrel->tblCompany->Refresh();
    }
}

}  // namespace

// data_ has no owner of its own, so the table and the data source under it live until the
// destructor resets it.
TfrmCompany::TfrmCompany() : TForm(QStringLiteral("frmCompany")), data_(std::make_unique<TComponent>(nullptr)) {
    SetHelpContext(kHelpContext);
    setWindowTitle(QStringLiteral("Your Company"));
    SetKeyPreview(true);
    SetEnterMovesFocus(true);

    tblCompany = NewCompanyTable(data_.get(), "tblCompany", "Company.DAT");
    tblCompany->BeforeEdit = [this](TDataSet* d) { tblCompanyBeforeEdit(d); };
    tblCompany->OnNewRecord = [this](TDataSet* d) { tblCompanyNewRecord(d); };
    tblCompany->OnEditError = EditError;
    dsCompany = new TDataSource(data_.get());
    dsCompany->SetName("dsCompany");
    dsCompany->SetDataSet(tblCompany);
    dsCompany->OnDataChange = [this](TObject*, TField*) { dsCompanyDataChange(); };
    dsCompany->OnUpdateData = [this](TObject*) { dsCompanyUpdateData(); };

    // The boxes come before the fields and the data: PrepareFields, further down, already needs
    // editCompanyName.
    CreateControls();

    // FormCreate: the lookup module's currencies and accounts; the company
    // table with a field for each column and the default-account lookups,
    // refreshed when changes made elsewhere are not detected on their own.
    if (const TCompanyLookUps* lookUps = CompanyLookUps()) lookUps->OpenTables();
    // Fields are made while the table is still closed; PrepareFields finds them by name once it is
    // open.
    CreateFields();
    tblCompany->Open();
    PrepareFields();
    if (frmOstrel && !frmOstrel->VOVIDASession1->StrictChangeDetection()) tblCompany->Refresh();
    // The program's own copy of the record is read again too, so that what this
    // window shows and what its Year-End closes agree when another copy of the
    // program has changed the company since.
    RefreshMainRecord();
    // The size that Panel2DblClick goes back to.
    designedClient_ = Client()->size();
}

void TfrmCompany::CreateFields() {
    TFieldDefs& defs = tblCompany->TDataSet::FieldDefs();
    defs.Update();
    for (int i = 0; i < defs.Count(); ++i) {
        TFieldDef* def = defs.Items(i);
        // A column of unknown type or a hidden one gets no field, so a later FindField for it has
        // to allow for null.
        if (def->DataType() == ftUnknown || def->Attributes().Contains(faHiddenCol)) continue;
        def->CreateField(tblCompany);
    }
    const TCompanyLookUps* lookUps = CompanyLookUps();
    TDataSet* accounts = lookUps ? lookUps->GLAccounts() : nullptr;
    // Without the lookup module or its accounts the window still works: it only lacks the three
    // lookup fields, and no box made in CreateControls is bound to them.
    if (!accounts) return;
    for (const TDefaultAccount& account : kDefaultAccounts) {
        // For DfltSalesGLAccount the value of DfltSalesGLAccountID is looked up among the
        // accounts' GLAccountID, and the GLAccount of the row found becomes the field's text.
        auto* field = new TStringField(tblCompany);
        field->SetSize(10);
        field->SetFieldKind(fkLookup);
        field->SetName(std::string("tblCompany") + account.Field);
        field->SetFieldName(account.Field);
        field->SetLookupDataSet(accounts);
        field->SetKeyFields(account.KeyField);
        field->SetLookupKeyFields("GLAccountID");
        field->SetLookupResultField("GLAccount");
        field->SetDataSet(tblCompany);
    }
}

TfrmCompany::~TfrmCompany() {
    // The controls' links go before the data source they follow.
    const QList<QWidget*> controls = findChildren<QWidget*>();
    // Qt deletes the child widgets in the base class destructor, which runs after data_ has gone,
    // so a box still linked would outlive the data source it follows.
    for (QWidget* control : controls) {
        if (auto* edit = qobject_cast<TDBEdit*>(control)) edit->SetDataSource(nullptr);
    }
    if (memoNotes) memoNotes->SetDataSource(nullptr);
    data_.reset();
}

// Positions and sizes are the designed ones, each passed through Scaled. The tabs' pages take the
// boxes; the buttons sit on Panel2 below, outside the pages.
void TfrmCompany::CreateControls() {
    SetClientSize(Scaled(452), Scaled(372));
    PageControl1 = new TPageControl(Client());
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->SetTabHeight(Scaled(kTabHeight));  // the designed size follows the screen
    PageControl1->setGeometry(Scaled(4), Scaled(4), Scaled(444), Scaled(324));
    auto* general = new QWidget();
    general->setObjectName(QStringLiteral("tabGeneral"));
    PageControl1->addTab(general, QStringLiteral("General"));
    auto* notes = new QWidget();
    notes->setObjectName(QStringLiteral("tabNotes"));
    PageControl1->addTab(notes, QStringLiteral("Notes"));

    auto label = [&](const QString& caption, int left, int top, int width = 110) {
        auto* text = new QLabel(caption, general);
        text->setGeometry(Scaled(left), Scaled(top), Scaled(width), Scaled(21));
        return text;
    };
    // Binds a new box to one field of dsCompany by name. The field need not exist yet, as the
    // table has no fields when the boxes are made.
    auto edit = [&](const char* name, const char* field, int left, int top, int width) {
        auto* box = new TDBEdit(general);
        box->setObjectName(QLatin1String(name));
        box->SetDataSource(dsCompany);
        box->SetDataField(field);
        box->setGeometry(Scaled(left), Scaled(top), Scaled(width), Scaled(21));
        return box;
    };
    label(QStringLiteral("Company Name:"), 10, 12);
    editCompanyName = edit("editCompanyName", "CompanyName", 122, 12, 300);
    label(QStringLiteral("Address:"), 10, 38);
    editAddressLine1 = edit("editAddressLine1", "AddressLine1", 122, 38, 300);
    editAddressLine2 = edit("editAddressLine2", "AddressLine2", 122, 62, 300);
    editAddressLine3 = edit("editAddressLine3", "AddressLine3", 122, 86, 300);
    label(QStringLiteral("Tax/Business no.:"), 10, 112);
    editTaxNo = edit("editTaxNo", "TaxNo", 122, 112, 150);
    label(QStringLiteral("Phone:"), 10, 138);
    editPhone = edit("editPhone", "Phone", 122, 138, 150);
    label(QStringLiteral("Fiscal Year:"), 10, 170);
    editFiscalYear = edit("editFiscalYear", "FiscalYear", 122, 170, 50);
    editFiscalYear->setToolTip(QStringLiteral("Current Fiscal Year: the calendar year of your last fiscal period"));
    label(QStringLiteral("Year-end month:"), 190, 170, 100);
    editYearEndMonth = edit("editYearEndMonth", "YearEndMonth", 292, 170, 40);
    editYearEndMonth->setToolTip(
        QStringLiteral("Last month of fiscal year (optional) used to set period from transaction date"));

    const QString warnHint = QStringLiteral("Enable warning message to prevent keypunch errors (see Help) ");
    const QString errorHint = QStringLiteral("Set allowed period range to prevent keypunch errors (see Help) ");
    // Makes one bound of a period range: a caption, a period box and a year box, named and bound
    // from the same stem. "WPeriodFrom" at left 10 gives editWPeriodFromPP at 108 and
    // editWPeriodFromYYYY at 140, bound to WPeriodFromPP and WPeriodFromYYYY.
    auto period = [&](const QString& caption, const char* name, int left, int top, const QString& hint,
                      TDBEdit*& pp, TDBEdit*& yyyy) {
        label(caption, left, top, 96);
        pp = edit((std::string("edit") + name + "PP").c_str(), (std::string(name) + "PP").c_str(), left + 98, top, 30);
        yyyy = edit((std::string("edit") + name + "YYYY").c_str(), (std::string(name) + "YYYY").c_str(), left + 130,
                    top, 50);
        pp->setToolTip(hint);
        yyyy->setToolTip(hint);
    };
    period(QStringLiteral("Warn if before:"), "WPeriodFrom", 10, 204, warnHint, editWPeriodFromPP, editWPeriodFromYYYY);
    period(QStringLiteral("Error if before:"), "EPeriodFrom", 224, 204, errorHint, editEPeriodFromPP,
           editEPeriodFromYYYY);
    period(QStringLiteral("Warn if after:"), "WPeriodTo", 10, 230, warnHint, editWPeriodToPP, editWPeriodToYYYY);
    period(QStringLiteral("Error if after:"), "EPeriodTo", 224, 230, errorHint, editEPeriodToPP, editEPeriodToYYYY);

    auto* yearEnd = new QPushButton(QStringLiteral("Year-End..."), general);
    yearEnd->setObjectName(QStringLiteral("btnYearEnd"));
    yearEnd->setToolTip(QStringLiteral("Year-End..."));
    yearEnd->setGeometry(Scaled(122), Scaled(262), Scaled(100), Scaled(25));
    btnYearEnd = yearEnd;
    // The click handlers may raise to stop a command, as on a refused right, and Qt does not
    // support an exception leaving a slot; hence RunGuarded here and at the other connections.
    connect(yearEnd, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnYearEndClick(); }); });

    memoNotes = new TDBMemo(notes);
    memoNotes->setObjectName(QStringLiteral("memoNotes"));
    memoNotes->SetDataSource(dsCompany);
    memoNotes->SetDataField("Notes");
    memoNotes->setGeometry(Scaled(4), Scaled(4), Scaled(430), Scaled(286));
    memoNotes->setContextMenuPolicy(Qt::ActionsContextMenu);
    popWordWrap = new QAction(QStringLiteral("Word Wrap"), memoNotes);
    popWordWrap->setObjectName(QStringLiteral("popWordWrap"));
    popWordWrap->setCheckable(true);
    popWordWrap->setChecked(true);
    memoNotes->addAction(popWordWrap);
    // Wrapping and the scroll bars start out as popWordWrapClick sets them for a checked item;
    // change the two places together.
    memoNotes->SetWordWrap(true);
    memoNotes->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    memoNotes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Qt changes the check mark before it emits triggered, so popWordWrapClick reads the new
    // state. A setChecked made in code does not emit it.
    connect(popWordWrap, &QAction::triggered, this, [this] { RunGuarded([this] { popWordWrapClick(); }); });

    Panel2 = new QWidget(Client());
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(0, Scaled(332), Scaled(452), Scaled(40));
    auto button = [&](const QString& caption, const char* name, int left) {
        auto* b = new QPushButton(caption, Panel2);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(Scaled(left), Scaled(7), Scaled(75), Scaled(25));
        return b;
    };
    btnOK = button(QStringLiteral("&OK"), "btnOK", 212);
    btnCancel = button(QStringLiteral("&Cancel"), "btnCancel", 292);
    btnHelp = button(QStringLiteral("&Help"), "btnHelp", 372);
    connect(btnOK, &QAbstractButton::clicked, this, [this] { RunGuarded([this] { btnOKClick(); }); });
    connect(btnCancel, &QAbstractButton::clicked, this, [this] { RunGuarded([this] { btnCancelClick(); }); });
    connect(btnHelp, &QAbstractButton::clicked, this, [this] { RunGuarded([this] { btnHelpClick(); }); });
    SetCancelButton(btnCancel);
    // Esc, once no box holds a change typed, closes as the close box does:
    // asking first when the record holds changes.
    SetEscapeCloses(true);
}

// Puts labels, limits and year handlers on whichever of the listed columns the table has. It runs
// after CreateFields, since it only looks fields up and makes none.
void TfrmCompany::PrepareFields() {
    for (const TDisplayLabel& entry : kDisplayLabels) {
        if (TField* field = tblCompany->FindField(entry.Field)) field->SetDisplayLabel(entry.Label);
    }
    for (const char* name : kPeriodFields) {
        // The limits exist only on integer fields; a column of another type is passed over.
        if (auto* field = dynamic_cast<TIntegerField*>(tblCompany->FindField(name))) {
            field->MinValue = 1;
            field->MaxValue = 12;
        }
    }
    for (const TYearField& entry : kYearFields) {
        TField* field = tblCompany->FindField(entry.Field);
        if (!field) continue;
        // Copied into the handler below, which runs long after this loop has ended.
        const std::string label = entry.Label;
        field->OnGetText = [](TField* f, std::string& text, bool display) { text = TwoDigitYearText(*f, display); };
        field->OnSetText = [label](TField* f, const std::string& text) { SetTwoDigitYear(*f, text, label); };
    }
    // An assignment made in code reaches this check as typing does, which is why it tests for the
    // year-end's own change and for a record being inserted.
    tblCompany->FieldByName("FiscalYear")->OnValidate = [this](TField* f) { tblCompanyFiscalYearValidate(f); };
    // The name tells companies apart: a character kept as "?" would blur it.
    KeepTypedTextExactly(*editCompanyName, "Company Name");
}

// ---------------------------------------------------------------------------
// Showing

void TfrmCompany::FormShow() {
    PageControl1->setCurrentIndex(0);
    editCompanyName->setFocus();
    // With the sample data open the name and address can be read but not changed or tabbed into,
    // and are shaded to show it. The other boxes stay open to editing.
    if (SampleDataOpen) {
        for (TDBEdit* box : {editCompanyName, editAddressLine1, editAddressLine2, editAddressLine3}) {
            box->SetReadOnly(true);
            box->setFocusPolicy(Qt::NoFocus);
            QPalette palette = box->palette();
            palette.setColor(QPalette::Base, palette.color(QPalette::Inactive, QPalette::Mid));
            box->setPalette(palette);
        }
    }
    // A company without a record gets one started here, with number 1 and the current year. The
    // state test keeps a second showing from starting another insert over the first.
    if (tblCompany->IsEmpty() && tblCompany->State() != dsInsert) {
        // The insert first runs tblCompanyNewRecord, which sets the invoice defaults and the data
        // version; the values below are added to those.
        tblCompany->Insert();
        tblCompany->FieldByName("CompanyNo")->SetAsInteger(1);
        tblCompany->FieldByName("FiscalYear")->SetAsInteger(vovida::CurrentLocalYear());
        tblCompany->FieldByName("APInvPONumbers")->SetAsBoolean(false);
        tblCompany->FieldByName("APInvDescriptions")->SetAsBoolean(false);
    }
}

// ---------------------------------------------------------------------------
// Record events

void TfrmCompany::tblCompanyBeforeEdit(TDataSet*) {
    TField* year = tblCompany->FieldByName("FiscalYear");
    // The year as it stood before the edit, against which a typed year is measured. An empty year
    // becomes 0, which the check reads as no year to move on from.
    YearBeforeEdit = year->IsNull() ? 0 : year->AsInteger();
}

void TfrmCompany::tblCompanyNewRecord(TDataSet*) {
    tblCompany->FieldByName("ARInvoiceStyle")->SetAsInteger(0);
    tblCompany->FieldByName("ARInvoiceCopies")->SetAsInteger(1);
    tblCompany->FieldByName("ApplicationVersion")->SetAsString(kDataVersion);
}

// Looks through a table object of its own, opened read-only. The local owner frees it on return,
// and also when Open raises.
bool TfrmCompany::TableHasRows(const char* name, const char* file) {
    TComponent owner(nullptr);
    TVOVIDATable* table = NewCompanyTable(&owner, name, file);
    table->SetReadOnly(true);
    table->Open();
    return !table->IsEmpty();
}

// Stops a typed year from skipping the year-end. With 2024 stored, 2023 and 2024 pass, while 2025
// passes only when none of the four tables below has a row; otherwise it raises and names the
// reason.
void TfrmCompany::tblCompanyFiscalYearValidate(TField* Sender) {
    if (RollingYearForward || tblCompany->IsEmpty()) return;
    // Only a year the record holds can be moved forward: a new record, or one
    // whose year was lost, gets its year typed in.
    if (YearBeforeEdit < 1 || tblCompany->State() == dsInsert) return;
    if (Sender->IsNull() || Sender->AsInteger() <= YearBeforeEdit) return;
    struct TCheck {
        const char* Name;
        const char* File;
        const char* Reason;
    };
    static constexpr TCheck kChecks[] = {
        {"tblJV", "Jv.DAT", "Journal Voucher(s) exist."},
        {"tblAPInv", "APInv.DAT", "AP Invoice(s) exist."},
        {"tblARInv", "ARInv.DAT", "AR Invoice(s) exist."},
        {"tblGLHist", "GLHist.DAT", "GL History exists."},
    };
    // The first table found with rows decides the reason named; those after it are not opened.
    for (const TCheck& check : kChecks) {
        if (TableHasRows(check.Name, check.File)) {
            throw vovida::EDatabaseError(std::string("Fiscal Year cannot be changed forward by typing here...\n") +
                                         check.Reason +
                                         "\nPress Esc to undo.\nUse the Year-End button to move the year forward");
        }
    }
}

void TfrmCompany::dsCompanyDataChange() {
    // The handler is attached before CreateControls makes the button, so a change may arrive while
    // there is none to set.
    if (!btnYearEnd || !tblCompany->Active()) return;
    TField* year = tblCompany->FindField("FiscalYear");
    // A year-end needs a year to close: the button stays off for an empty year or one below 1.
    btnYearEnd->setEnabled(year && !year->IsNull() && year->AsInteger() >= 1);
}

// Checks the record as a whole before it is stored. The first fault raises, which stops the post
// and leaves the record in edit; the box at fault is passed to KeepRefusedBox.
void TfrmCompany::dsCompanyUpdateData() {
    TField* name = tblCompany->FieldByName("CompanyName");
    if (name->IsNull() || name->AsString().empty()) {
        // The box at fault is on the General page, and the user may be saving from Notes.
        PageControl1->setCurrentIndex(0);
        KeepRefusedBox(*editCompanyName);
        throw vovida::EDatabaseError("Field 'Company Name' must have a value");
    }
    TField* year = tblCompany->FieldByName("FiscalYear");
    // Both ends are allowed: 1989 and 2050 pass, 1988 and 2051 are refused. Null is tested first
    // so that an empty year is refused as well.
    if (year->IsNull() || year->AsInteger() < 1989 || year->AsInteger() > 2050) {
        PageControl1->setCurrentIndex(0);
        KeepRefusedBox(*editFiscalYear);
        throw vovida::EDatabaseError("Fiscal Year must be between 1989 and 2050");
    }
    // A month outside 1 to 12 would give vouchers periods outside 1 to 12.
    if (const char* month = YearEndMonthError(*tblCompany->FieldByName("YearEndMonth"))) {
        PageControl1->setCurrentIndex(0);
        KeepRefusedBox(*editYearEndMonth);
        // The pointer is both test and message: null means the month was accepted.
        throw vovida::EDatabaseError(month);
    }
    // A bound of a period range is its year and period together: either alone
    // makes a bound the voucher checks read as a period of year 0 (or period 0),
    // which puts every voucher outside the range.
    const struct {
        const char* Box;
        // The stem of the two field names; "PP" and "YYYY" are added to it below.
        const char* Field;
        TDBEdit* Period;
        TDBEdit* Year;
    } bounds[] = {
        {"Warn if before", "WPeriodFrom", editWPeriodFromPP, editWPeriodFromYYYY},
        {"Error if before", "EPeriodFrom", editEPeriodFromPP, editEPeriodFromYYYY},
        {"Warn if after", "WPeriodTo", editWPeriodToPP, editWPeriodToYYYY},
        {"Error if after", "EPeriodTo", editEPeriodToPP, editEPeriodToYYYY},
    };
    for (const auto& bound : bounds) {
        const bool period = !tblCompany->FieldByName(std::string(bound.Field) + "PP")->IsNull();
        const bool yearSet = !tblCompany->FieldByName(std::string(bound.Field) + "YYYY")->IsNull();
        // Both filled or both empty is fine. With WPeriodFromPP at 3 and WPeriodFromYYYY empty,
        // period is true and yearSet false, so the year box is singled out and the message reads
        // "Warn if before: the year is missing".
        if (period == yearSet) continue;
        PageControl1->setCurrentIndex(0);
        KeepRefusedBox(*(period ? bound.Year : bound.Period));
        throw vovida::EDatabaseError(std::string(bound.Box) +
                                     (period ? ": the year is missing" : ": the period is missing") +
                                     "...\nEnter both the period and its year, or neither");
    }
}

// ---------------------------------------------------------------------------
// Buttons

void TfrmCompany::SaveRecord() {
    // With nothing being edited no right is asked, so a user without it can still close the window
    // with OK.
    if (!Editing(*tblCompany)) return;
    // Asked before the post starts. A refusal raises, so the record stays in edit with what was
    // typed.
    RequireAccess(kYourCompanyRight);
    tblCompany->Post();
    // Flushed before the main window reads the record again on the next line.
    tblCompany->FlushBuffers();
    RefreshMainRecord();
}

void TfrmCompany::btnOKClick() {
    // A refused right or a failed check raises here, so the window closes only after the record is
    // stored or when there was nothing to store.
    SaveRecord();
    Close();
}

void TfrmCompany::btnCancelClick() {
    // Cancelled before closing, so that FormClose finds no changes left to ask about.
    tblCompany->Cancel();
    Close();
}

void TfrmCompany::btnHelpClick() { ShowHelpContext(kHelpContext); }

void TfrmCompany::popWordWrapClick() {
    memoNotes->SetWordWrap(popWordWrap->isChecked());
    memoNotes->setHorizontalScrollBarPolicy(popWordWrap->isChecked() ? Qt::ScrollBarAlwaysOff
                                                                     : Qt::ScrollBarAsNeeded);
}

void TfrmCompany::Panel2DblClick() { SetClientSize(designedClient_.width(), designedClient_.height()); }

void TfrmCompany::FormClose(TCloseAction& action) {
    // Saving on the way out goes through SaveRecord too, so it meets the same right and the same
    // checks as OK.
    CloseRecordWindow(*this, *tblCompany, [this] { SaveRecord(); }, action);
}

// Runs in two stages: the year-end window does its work first, and only after its OK is the user
// asked whether to close the year for good. A No at that point leaves the fiscal year as it is.
void TfrmCompany::btnYearEndClick() {
    RequireAccess(kYourCompanyRight);
    if (tblCompany->State() == dsEdit) {
        if (MessageDlg(QStringLiteral("Changes must be saved before year-end can proceed...\nSave now?"),
                       TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes) {
            // The edit stays open with its changes; nothing is saved or dropped.
            return;
        }
        // The main window's copy is read again too: the year-end closes the
        // year it holds.
        SaveRecord();
    }
    // The year-end window is found by class name in the registry, so this file needs no header of
    // it. When none is registered the button does nothing more.
    const TCommandWindow* entry = FindCommandWindow(QStringLiteral("TfrmYearEnd"));
    if (!entry) return;
    TForm* yearEnd;
    {
        // The wait cursor covers only the making of the window and is gone before the window is
        // shown.
        THourGlass wait;
        yearEnd = entry->create();
    }
    if (yearEnd->ShowModal() != mrOk) {
        // A refusal may have found the year changed by another copy of the
        // program: the window shows the record as stored.
        if (tblCompany->State() == dsBrowse) tblCompany->Refresh();
        return;
    }
    editCompanyName->setFocus();
    // The year to close, still the one the record holds. For 2024 the question offers to close
    // 2024 and speaks of statements for 2025.
    const int year = tblCompany->FieldByName("FiscalYear")->AsInteger();
    const QString y = QString::number(year), next = QString::number(year + 1);
    if (MessageDlg(QStringLiteral("Year End: Permanently close ") + y + QStringLiteral("?\n\nGL balances have been "
                   "carried forward, etc. so you can now print financial statements for ") + next +
                       QStringLiteral(".  You can leave ") + y +
                       QStringLiteral(" open if there will be more transactions."),
                   TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes) {
        return;
    }
    CloseYear(year);
}

// Hands the registered function the year and a callback that moves the record on; that function
// decides when to call it and returns whether the year was closed.
void TfrmCompany::CloseYear(int year) {
    const TYearEndClose& close = YearEndClose();
    if (!close) return;
    bool closed = false;
    try {
        closed = close(year, [this, year] { RollYearForward(year); });
    } catch (...) {
        // Rolled back: the record goes back to what is stored.
        if (Editing(*tblCompany)) tblCompany->Cancel();
        // Needed even when no edit is open: the new year may have been posted here before the
        // failure undid it. The exception then goes on to the caller.
        tblCompany->Refresh();
        throw;
    }
    if (closed) RefreshMainRecord();
}

// Moves the record into the next year. Closing 2024 gives fiscal year 2025, a default period of 1
// in 2025 where one was set, a warning range from period 1 to period 12 of 2025, and no error
// range.
void TfrmCompany::RollYearForward(int year) {
    // Raised before the year is set: otherwise the year check would refuse 2025 over 2024 as soon
    // as a voucher exists.
    const vovida::TFlagScope rolling(RollingYearForward);
    tblCompany->Edit();
    auto field = [this](const char* name) { return tblCompany->FieldByName(name); };
    field("FiscalYear")->SetAsInteger(year + 1);
    // A default left empty or at 0 stays so. The year and the period are tested separately, each
    // by its own value.
    if (!field("DefaultPeriodYYYY")->IsNull() && field("DefaultPeriodYYYY")->AsInteger() > 0) {
        field("DefaultPeriodYYYY")->SetAsInteger(year + 1);
    }
    if (!field("DefaultPeriodPP")->IsNull() && field("DefaultPeriodPP")->AsInteger() > 0) {
        field("DefaultPeriodPP")->SetAsInteger(1);
    }
    // Unlike the default period, the warning range is set whether or not the company had one
    // before.
    field("WPeriodFromYYYY")->SetAsInteger(year + 1);
    field("WPeriodFromPP")->SetAsInteger(1);
    field("WPeriodToYYYY")->SetAsInteger(year + 1);
    field("WPeriodToPP")->SetAsInteger(12);
    // Both halves of each bound are cleared together, as dsCompanyUpdateData refuses a period
    // without its year or a year without its period.
    for (const char* name : {"EPeriodFromYYYY", "EPeriodFromPP", "EPeriodToYYYY", "EPeriodToPP"}) {
        field(name)->Clear();
    }
    // Keeps the remembered year level with the record, so that 2025 no longer counts as a step
    // forward.
    YearBeforeEdit = year + 1;
    tblCompany->Post();
}

// Replaces any function set earlier; an empty one turns the closing off.
void RegisterYearEndClose(TYearEndClose close) { YearEndClose() = std::move(close); }

TForm* NewCompanyWindow() { return new TfrmCompany(); }

}  // namespace ostrel
