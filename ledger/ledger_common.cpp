/*
 * Gives the ledger's windows and printouts their common pieces: account texts, voucher source
 * filters, masked dates, datasets on the company store, window placement and report bands. A
 * dataset is built in steps: NewAccountTable or NewCompanyQuery creates and names it, NewField may
 * add columns, and the caller opens it. Once it is open, CalcAccountDisplay can serve as part of
 * its OnCalcFields handler. The functions share no changing state of their own; date texts follow
 * the format settings at the time of the call.
 */
#include "ledger/ledger_common.h"

#include <QEvent>
#include <QLineEdit>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include "companydb/company_schema.h"
#include "platform/application.h"
#include "platform/field.h"
#include "platform/form_base.h"
#include "platform/report_layout.h"
#include "platform/string_list.h"
#include "shell/ostrel_form.h"
#include "storage/components/database_component.h"
#include "platform/typed_fields.h"
#include "storage/components/query_component.h"
#include "storage/components/table_component.h"
#include "shell/window_services.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"
#include "storage/lib/format_settings.h"

namespace ostrel {

// Adds each level's number after a dash. A missing level leaves "- " only when a later level is
// present, so the later number keeps its place: 4000 with 10, none and 30 gives "4000-10- -30",
// while 4000 with 10 alone gives "4000-10".
std::string GLAccountwSubs(const std::string& account, const std::array<std::optional<std::string>, 3>& subs) {
    std::string text = account;
    for (int level = 0; level < 3; ++level) {
        if (subs[level]) {
            text += "-" + *subs[level];
        } else {
            for (int later = level + 1; later < 3; ++later) {
                if (subs[later]) {
                    text += "- ";
                    // One placeholder per missing level is enough, however many later levels are
                    // present: none, 20 and 30 give "4000- -20-30".
                    break;
                }
            }
        }
    }
    return text;
}

// Missing levels are skipped without a placeholder, unlike in GLAccountwSubs, so the text alone
// does not tell which level a name belongs to.
std::string AccountNamewSubs(const std::string& name, const std::array<std::optional<std::string>, 3>& names) {
    std::string text = name;
    for (const auto& n : names) {
        if (n) text += " - " + *n;
    }
    return text;
}

namespace {

// Keeps Null apart from an empty text: an empty sub-account still counts as present and adds its
// dash.
std::optional<std::string> OptionalTextOf(const TDataSet& data, const std::string& name) {
    const TField* f = data.FieldByName(name);
    if (f->IsNull()) return std::nullopt;
    return f->AsString();
}

}  // namespace

// For use inside OnCalcFields. The dataset must have GLAccount, AccountName, SubAccount1 to
// SubAccount3 with their Name fields, and the two calculated fields set here.
void CalcAccountDisplay(TDataSet& data) {
    std::array<std::optional<std::string>, 3> subs, names;
    for (int level = 0; level < 3; ++level) {
        const std::string n = std::to_string(level + 1);
        subs[level] = OptionalTextOf(data, "SubAccount" + n);
        names[level] = OptionalTextOf(data, "SubAccount" + n + "Name");
    }
    // The cuts at 28 and 89 equal the sizes TrptJV gives these fields; change them together. A
    // shorter text passes whole.
    data.FieldByName("GLAccountwSubs")
        ->SetAsString(GLAccountwSubs(data.FieldByName("GLAccount")->AsString(), subs).substr(0, 28));
    data.FieldByName("AccountNamewSubs")
        ->SetAsString(AccountNamewSubs(data.FieldByName("AccountName")->AsString(), names).substr(0, 89));
}

namespace {

struct TVoucherSource {
    const char* Item;
    const char* Source;
    const char* TransType;  // null: any type
};
// The order is shared: VoucherSourceItems lists the rows in it and VoucherSourceCondition takes
// the same index back, so a new row serves both.
constexpr TVoucherSource kVoucherSources[] = {
    {"AP Invoices", "AP", "Inv"}, {"AP Payments", "AP", "Chq"}, {"AR Invoices", "AR", "Inv"},
    {"AR Payments", "AR", "Pmt"}, {"GL JVs", "GL", nullptr},    {"Inv Adjustments", "IN", nullptr},
};

}  // namespace

QStringList VoucherSourceItems() {
    QStringList items;
    for (const TVoucherSource& s : kVoucherSources) items << QLatin1String(s.Item);
    return items;
}

// An index outside the table, such as -1, gives an empty condition. Index 1 gives (Source = 'AP')
// AND (TransType = 'Chq'); index 4 has no type and gives (Source = 'GL') alone.
std::string VoucherSourceCondition(int index) {
    if (index < 0 || index >= static_cast<int>(std::size(kVoucherSources))) return {};
    const TVoucherSource& s = kVoucherSources[index];
    std::string condition = "(Source = '" + std::string(s.Source) + "')";
    if (s.TransType) condition += " AND (TransType = '" + std::string(s.TransType) + "')";
    return condition;
}

// Three pairs of blanks with the current date separator between them; with "/" that is 8
// characters.
QString EmptyDateMaskText() {
    const QString sep(ScreenChar(vovida::FormatSettings().DateSeparator));
    return QStringLiteral("  ") + sep + QStringLiteral("  ") + sep + QStringLiteral("  ");
}

QString MaskedDateText(double date) {
    // Zero stands for no date, matching what ParseMaskedDate returns for an empty mask.
    if (date <= 0) return QString();
    const std::string format = MaskedDateFormat(kDateEditMask, vovida::FormatSettings().ShortDateFormat);
    // When no masked format results, "ddddd" asks FormatDateTime for the short date form.
    return ScreenText(vovida::FormatDateTime(format.empty() ? "ddddd" : format, date));
}

// One digit is enough to make the text count as filled in, so a half-typed date goes on to the
// parser instead of passing as no date.
bool IsEmptyDateMaskText(const QString& text) {
    for (QChar c : text) {
        if (c.isDigit()) return false;
    }
    return true;
}

vovida::TDateTime ParseMaskedDate(const QString& text, const std::string& label) {
    if (IsEmptyDateMaskText(text)) return 0;
    return ParseDateWindowed(text, label);
}

// Types count from 1 (Asset) to 5 (Equity). Any other number, including the 0 that NewAccountTable
// passes for Null, gives an empty text.
const char* AccountTypeName(int accountType) {
    static const char* const kNames[] = {"Asset", "Liability", "Revenue", "Expense", "Equity"};
    return accountType >= 1 && accountType <= 5 ? kNames[accountType - 1] : "";
}

TVOVIDATable* NewAccountTable(TComponent* owner, const std::string& name, const std::string& file,
                              const std::string& indexName, bool readOnly,
                              std::initializer_list<const char*> columns, bool withTypeName) {
    // The file and each column must be known to the company schema, with columns spelled exactly
    // as there, since type, size and required flag are taken from it.
    const TCompanyTable* definition = FindCompanyTable(file);
    auto* table = new TVOVIDATable(owner);
    table->SetName(name);
    table->SetSessionName("mySession");
    table->SetDatabaseName("myDatabase");
    table->SetTableName(file);
    table->SetIndexName(indexName);
    table->SetReadOnly(readOnly);
    for (const char* column : columns) {
        const TCompanyField* found = nullptr;
        for (const TCompanyField& f : definition->Fields) {
            if (std::string_view(f.Name) == column) found = &f;
        }
        TField* field = DefaultFieldClass(found->Type)(owner);
        if (found->Type == ftString) field->SetSize(found->Size);
        field->SetRequired(found->Required);
        // Table name plus column, as in tblJVGLYear, keeps component names apart when one owner
        // holds several tables.
        field->SetName(name + column);
        field->SetFieldName(column);
        field->SetDataSet(table);
    }
    if (withTypeName) {
        auto* typeName = new TStringField(owner);
        typeName->SetSize(13);
        typeName->SetFieldKind(fkCalculated);
        typeName->SetName(name + "AccountTypeName");
        typeName->SetFieldName("AccountTypeName");
        typeName->SetDataSet(table);
        // Needs AccountType among the columns. A caller that sets its own OnCalcFields replaces
        // this handler and must then fill AccountTypeName itself.
        table->OnCalcFields = [](TDataSet* d) {
            TField* type = d->FieldByName("AccountType");
            d->FieldByName("AccountTypeName")->SetAsString(AccountTypeName(type->IsNull() ? 0 : type->AsInteger()));
        };
    }
    return table;
}

// The query belongs to owner and comes back closed, so parameters, fields and handlers can still
// be set.
TVOVIDAQuery* NewCompanyQuery(TComponent* owner, const std::string& name, std::initializer_list<std::string> lines) {
    auto* query = new TVOVIDAQuery(owner);
    query->SetName(name);
    query->SetSessionName("mySession");
    query->SetDatabaseName("myDatabase");
    for (const std::string& line : lines) query->SQL().Add(line);
    return query;
}

void ExecCompanySQL(const std::string& statement, const std::function<void(int)>& progress) {
    TVOVIDAQuery query(nullptr);
    query.SetSessionName("MySession");
    query.SetDatabaseName("MyDatabase");
    query.SQL().Add(statement);
    // The handler refers to progress by reference, which holds because the query ends with this
    // function. Its bool argument is left as it came.
    if (progress) query.OnQueryProgress = [&progress](TObject*, std::uint16_t percent, bool&) { progress(percent); };
    query.ExecSQL();
}

// Takes top before left, while QPoint wants left first. A TForm places itself; other widgets are
// pulled onto the primary screen, or onto an assumed 1024 by 768 area when there is none.
void PlaceOnScreen(QWidget& dialog, int top, int left) {
    if (auto* form = qobject_cast<TForm*>(&dialog)) {
        form->PlaceFrameOnScreen(QPoint(left, top));
        return;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    dialog.move(PulledOntoScreen(area, dialog.frameGeometry().size(), QPoint(left, top)));
}

void PlaceOver(QWidget& dialog, const QWidget& window) {
    if (auto* form = qobject_cast<TForm*>(&dialog)) {
        form->PlaceFrameOver(window);
        return;
    }
    const QSize size = dialog.frameGeometry().size();
    const QPoint centred = CentredOver(window.frameGeometry(), size);
    // Going through PlaceOnScreen pulls the dialog back when centring over a window near the edge
    // would put part of it outside.
    PlaceOnScreen(dialog, centred.y(), centred.x());
}

// The view menu must be showing before the position of its item can be mapped to the screen, so it
// is opened first. Each popup is skipped when the menu is already visible.
void OpenSortByMenu(QMenuBar& bar, QMenu& view, QMenu& sortBy) {
    bar.setActiveAction(view.menuAction());
    if (!view.isVisible()) view.popup(bar.mapToGlobal(bar.actionGeometry(view.menuAction()).bottomLeft()));
    view.setActiveAction(sortBy.menuAction());
    if (!sortBy.isVisible()) {
        const QRect item = view.actionGeometry(sortBy.menuAction());
        sortBy.popup(view.mapToGlobal(item.topRight()));
    }
}

// A size of 0 keeps the class's default. The dataset must already have its name, which starts the
// component name, and the field is attached last, when its kind and name are set.
TField* NewField(TComponent* owner, TDataSet& data, TFieldType type, const char* name, int size, TFieldKind kind) {
    TField* field = DefaultFieldClass(type)(owner);
    if (size) field->SetSize(size);
    field->SetFieldKind(kind);
    field->SetName(data.Name() + name);
    field->SetFieldName(name);
    field->SetDataSet(&data);
    return field;
}

// Changes the report's current font, so set it again before adding further items.
void AddListTitle(TQuickReport& report) {
    report.Font = TReportFont{QStringLiteral("Arial"), 16, true};
    TQRBand& title = report.Band(TQRBandType::rbTitle);
    title.Height = 30;
    title.AddSysData(TQRSysDataType::qrsReportTitle, QString(), 0, 0);
}

void AddPageFooter(TQuickReport& report, double width, double rulePen) {
    report.Font = TReportFont{QStringLiteral("Arial"), 8, false};
    TQRBand& footer = report.Band(TQRBandType::rbPageFooter);
    footer.Height = 20;
    footer.AddRule(0, 2, width, rulePen);
    footer.AddSysData(TQRSysDataType::qrsDateTime, QStringLiteral("Printed at "), 0, 6);
    // The box of 180 points ends at the right edge: for a width of 524 it starts at 344.
    footer.AddSysData(TQRSysDataType::qrsPageNumber, QStringLiteral("Page "), width - 180, 6, 180, Qt::AlignRight);
}

// Only the first letter of the short date format decides: "M/d/yyyy" gives "mmm d, yyyy", while
// "dd.MM.yyyy", "yyyy-MM-dd" or an empty format gives "dd mmm yyyy".
const char* LedgerDateFormat() {
    const std::string& shortFormat = vovida::FormatSettings().ShortDateFormat;
    const bool monthFirst = !shortFormat.empty() && (shortFormat[0] == 'm' || shortFormat[0] == 'M');
    return monthFirst ? "mmm d, yyyy" : "dd mmm yyyy";
}

// Returns quietly when a printer is installed and otherwise raises, so print code placed after the
// call is not reached.
void RefuseWithoutPrinter() {
    if (PrinterInstalled()) return;
    throw vovida::EDatabaseError(
        "You do not have a default printer defined.\n\nTo preview or print reports a printer must be defined, "
        "though not necessarily attached.");
}

// True means the event was handled here and should go no further; false leaves it to the caller's
// normal handling.
bool ListStripEvent(const QObject* watched, const QEvent* event, const QWidget* strip, const QWidget* filterOffImage,
                    const std::function<void()>& restoreSize, const std::function<void()>& filterOff) {
    if (watched == strip && event->type() == QEvent::MouseButtonDblClick) {
        restoreSize();
        return true;
    }
    if (watched == filterOffImage && event->type() == QEvent::MouseButtonRelease) {
        RunGuarded(filterOff);
        return true;
    }
    return false;
}

QPushButton* NewDialogButton(QWidget* parent, const char* text, const char* name, int left, int top) {
    auto* button = new QPushButton(QLatin1String(text), parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(TForm::Scaled(left), TForm::Scaled(top), TForm::Scaled(75), TForm::Scaled(25));
    return button;
}

// The top is used as given, while left and width are scaled here. The range of 0 to 100 fits the
// percentages ExecCompanySQL reports.
QProgressBar* NewProgressBar(QWidget* parent, int left, int top, int width) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QStringLiteral("ProgressBar1"));
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setGeometry(TForm::Scaled(left), top, TForm::Scaled(width), TForm::Scaled(16));
    return bar;
}

}  // namespace ostrel
