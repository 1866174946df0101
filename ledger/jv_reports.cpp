/*
 * Builds the two voucher printouts: each constructor creates its dataset, sets handlers and
 * display formats, opens it and lays out bands whose texts are bound to its fields. Both declare
 * the calculated columns through AddJVCalcFields and fill them through CalcJVFields in their
 * OnCalcFields handlers, so columns and handlers must be in place before Open. The base class
 * keeps the data components apart from the layout, which points into them. Nothing is printed
 * until Prepare or PreviewAndFree is called on the finished object.
 */
#include "ledger/jv_reports.h"


#include "ledger/jv_form.h"
#include "ledger/jv_list_form.h"
#include "ledger/ledger_common.h"
#include "ledger/stored_voucher.h"
#include "platform/component.h"
#include "platform/field.h"
#include "platform/report_layout.h"
#include "platform/typed_fields.h"
#include "shell/ostrel_form.h"
#include "storage/components/query_component.h"
#include "storage/components/table_component.h"

namespace ostrel {

namespace {

// The second section puts negative amounts in parentheses, so -1234.5 reads (1,234.50). The
// trailing # shows a third decimal only when it is not zero.
constexpr const char* kAmountFormat = "#,###,##0.00#;(#,###,##0.00#)";

// Null reads as an empty text, so callers can join the parts without testing each one.
std::string TextOf(const TDataSet& data, const char* field) {
    const TField* f = data.FieldByName(field);
    return f->IsNull() ? std::string() : f->AsString();
}

// TransDate must already exist as a field, so both constructors call this after adding their
// columns. A field of another class than date-time keeps its own format.
void SetDateFormat(TDataSet& data) {
    if (auto* date = dynamic_cast<TDateTimeField*>(data.FieldByName("TransDate"))) {
        date->SetDisplayFormat(LedgerDateFormat());
    }
}

}  // namespace

// Call this while data is closed and already named, since NewField builds the component names from
// data's name. The 6 characters of SourceType are a source of 2, a blank and a type of 3, as in
// "AP Chq".
void AddJVCalcFields(TComponent* owner, TDataSet& data) {
    NewField(owner, data, ftString, "Periodppyyyy", 7, fkCalculated);
    NewField(owner, data, ftString, "SourceType", 6, fkCalculated);
}

// Needs GLPeriod, GLYear, Source and TransType among the fields of data. A Null period or year
// goes to JVPeriodText as 0, and a Null source or type counts as empty text. Without
// renamePayments the stored texts are joined unchanged.
void CalcJVFields(TDataSet& data, bool renamePayments) {
    const TField* period = data.FieldByName("GLPeriod");
    const TField* year = data.FieldByName("GLYear");
    data.FieldByName("Periodppyyyy")
        ->SetAsString(JVPeriodText(period->IsNull() ? 0 : period->AsInteger(), year->IsNull() ? 0 : year->AsInteger()));
    const std::string source = TextOf(data, "Source");
    const std::string type = TextOf(data, "TransType");
    data.FieldByName("SourceType")->SetAsString(renamePayments ? JVSourceType(source, type) : source + " " + type);
}

// The three blanks keep the words apart when both flags are set. With neither flag the text is
// empty.
std::string JVFlagsText(bool autoReverse, bool recurring) {
    std::string text = autoReverse ? "Auto-Reverse   " : "";
    if (recurring) text += "Recurring";
    return text;
}

TJVReport::TJVReport() : data_(std::make_unique<TComponent>(nullptr)), report_(std::make_unique<TQuickReport>()) {
    // A filter that leaves no voucher, or a voucher without lines, still gives a page with its
    // headings.
    report_->PrintIfEmpty = true;
    // The main window may not exist, so it is tested first. Without it, or with other paper
    // chosen, the layout keeps its default size.
    if (frmOstrel && frmOstrel->PaperIsA4) report_->PaperSize = TQRPaperSize::A4;
}

// The layout goes first because its bands point to datasets owned by data_. Destroying the members
// in reverse order of declaration would do the same; written out, the order survives a rearranged
// class.
TJVReport::~TJVReport() {
    report_.reset();
    data_.reset();
}

std::shared_ptr<TReportPages> TJVReport::Prepare() { return report_->Prepare(); }

// The layout is fetched before the move, which leaves report empty. It is then handed the very
// object that owns it, so nothing here may touch the report after the call.
void PreviewAndFree(std::unique_ptr<TJVReport> report) {
    TQuickReport& layout = report->QuickReport();
    layout.PreviewAndFree(std::move(report));
}

// ---------------------------------------------------------------------------

TrptJVs::TrptJVs(const TfrmJVs& list) {
    TQuickReport& report = *report_;
    report.ReportTitle = QStringLiteral("Journal Vouchers");
    // The index named here is only a starting value, replaced below by the one the list window
    // uses. The columns must include the four that CalcJVFields reads.
    tblJV = NewAccountTable(data_.get(), "tblJV", "JV.DAT", "PeriodJVNumberDESC", true,
                            {"GLYear", "GLPeriod", "JVNumber", "Source", "TransType", "TransDate",
                             "TransDescription", "JVAmount", "Posted"});
    AddJVCalcFields(data_.get(), *tblJV);
    tblJV->OnCalcFields = [](TDataSet* d) { CalcJVFields(*d, true); };
    SetDateFormat(*tblJV);
    // NewAccountTable picks the field class from the schema, so these unchecked casts rely on
    // JVAmount being numeric and Posted boolean there.
    static_cast<TNumericField*>(tblJV->FieldByName("JVAmount"))->SetDisplayFormat(kAmountFormat);
    static_cast<TBooleanField*>(tblJV->FieldByName("Posted"))->SetDisplayValues("Yes;No");
    // The report reads through its own table, so printing does not move the list window's cursor.
    // Index, filter and switch are copied before Open, so that the first read already has the
    // window's order and selection.
    tblJV->SetIndexName(list.tblJV->IndexName());
    tblJV->SetFilterText(list.tblJV->Filter());
    tblJV->SetFiltered(list.tblJV->Filtered());
    tblJV->Open();
    report.DataSet = tblJV;

    // Left edges in points; the period is right-aligned in its column.
    constexpr double kPeriod = 0, kPeriodWidth = 38, kNumber = 46, kSource = 90, kDate = 130, kDescription = 196,
                     kAmount = 420, kAmountWidth = 68, kPosted = 494, kPostedWidth = 30;
    // 494 + 30 = 524 points, the same width as the single voucher's page.
    constexpr double kWidth = kPosted + kPostedWidth;
    AddListTitle(report);
    // AddListTitle leaves its large title font set on the report, so the font is set again before
    // the headings are added.
    report.Font = TReportFont{QStringLiteral("Arial"), 8, true};
    TQRBand& header = report.Band(TQRBandType::rbColumnHeader);
    header.Height = 22;
    header.AddRule(0, 1, kWidth, 2);
    header.AddLabel(QStringLiteral("Period"), kPeriod, 6, kPeriodWidth, Qt::AlignRight);
    header.AddLabel(QStringLiteral("JV no."), kNumber, 6);
    header.AddLabel(QStringLiteral("Source"), kSource, 6);
    header.AddLabel(QStringLiteral("Date"), kDate, 6);
    header.AddLabel(QStringLiteral("Description"), kDescription, 6);
    header.AddLabel(QStringLiteral("Amount"), kAmount, 6, kAmountWidth, Qt::AlignRight);
    header.AddLabel(QStringLiteral("Posted"), kPosted, 6, kPostedWidth, Qt::AlignHCenter);
    header.AddRule(0, 19, kWidth, 2);

    report.Font = TReportFont{QStringLiteral("Arial"), 8, false};
    TQRBand& detail = report.Band(TQRBandType::rbDetail);
    detail.Height = 14;
    detail.AddDBText(tblJV, "Periodppyyyy", kPeriod, 2, kPeriodWidth, Qt::AlignRight);
    // Texts end 4 points before the next column: the number gets 90 - 46 - 4 = 40 points.
    detail.AddDBText(tblJV, "JVNumber", kNumber, 2, kSource - kNumber - 4);
    detail.AddDBText(tblJV, "SourceType", kSource, 2, kDate - kSource - 4);
    detail.AddDBText(tblJV, "TransDate", kDate, 2, kDescription - kDate - 4);
    TQRDBText* description = detail.AddDBText(tblJV, "TransDescription", kDescription, 2, kAmount - kDescription - 4);
    // A description wider than its 420 - 196 - 4 = 220 points wraps and makes the row taller
    // instead of being cut.
    description->WordWrap = description->AutoStretch = true;
    detail.AddDBText(tblJV, "JVAmount", kAmount, 2, kAmountWidth, Qt::AlignRight);
    detail.AddDBText(tblJV, "Posted", kPosted, 2, kPostedWidth, Qt::AlignHCenter);
    AddPageFooter(report, kWidth);
}

// ---------------------------------------------------------------------------

TrptJV::TrptJV(std::int32_t jvid, std::int32_t jvNumber) {
    TQuickReport& report = *report_;
    report.ReportTitle = QStringLiteral("JV:  %1").arg(jvNumber);
    // The inner join means a voucher without lines gives no row at all. The outer joins keep a
    // line whose account or sub-account is missing, with those names Null.
    qryJV = NewCompanyQuery(
        data_.get(), "qryJV",
        {"SELECT JV.JVID, JV.GLYear, JV.Source, JV.TransType, JV.GLPeriod, JV.JVNumber, JV.TransDate, "
         "JV.TransDescription, JV.Posted, JV.AutoReverse, JV.Recurring,",
         "JVDet.Seq, JVDet.GLAmount, JVDet.LineDescription,", "A.GLAccount, A.AccountName,",
         "S1.SubAccount AS SubAccount1, S1.SubAccountName AS SubAccount1Name,",
         "S2.SubAccount AS SubAccount2, S2.SubAccountName AS SubAccount2Name,",
         "S3.SubAccount AS SubAccount3, S3.SubAccountName AS SubAccount3Name", "FROM JV",
         "INNER JOIN JVDet ON JVDet.JVID = JV.JVID", "LEFT OUTER JOIN GLAccnt A ON A.GLAccountID = JVDet.GLAccountID",
         "LEFT OUTER JOIN GLAcSub1 S1 ON S1.SubAccountID = JVDet.SubAccount1ID",
         "LEFT OUTER JOIN GLAcSub2 S2 ON S2.SubAccountID = JVDet.SubAccount2ID",
         "LEFT OUTER JOIN GLAcSub3 S3 ON S3.SubAccountID = JVDet.SubAccount3ID ", "WHERE JV.JVID = :SelectedJVID",
         "ORDER BY JVDet.Seq"});
    TDataSet& q = *qryJV;
    TComponent* owner = data_.get();
    // Fields find their columns by name, so these names must match the select list, aliases
    // included.
    for (const char* name : {"JVID", "JVNumber", "Seq"}) NewField(owner, q, ftInteger, name);
    for (const char* name : {"GLYear", "GLPeriod"}) NewField(owner, q, ftSmallint, name);
    NewField(owner, q, ftString, "Source", 2);
    NewField(owner, q, ftString, "TransType", 3);
    NewField(owner, q, ftDate, "TransDate");
    NewField(owner, q, ftString, "TransDescription", 60);
    for (const char* name : {"Posted", "AutoReverse", "Recurring"}) NewField(owner, q, ftBoolean, name);
    NewField(owner, q, ftCurrency, "GLAmount");
    NewField(owner, q, ftString, "LineDescription", 30);
    NewField(owner, q, ftString, "GLAccount", 10);
    NewField(owner, q, ftString, "AccountName", 50);
    for (int k = 1; k <= 3; ++k) {
        const std::string sub = "SubAccount" + std::to_string(k);
        NewField(owner, q, ftString, sub.c_str(), 5);
        NewField(owner, q, ftString, (sub + "Name").c_str(), 12);
    }
    // An account of 10 characters and three sub-accounts of a dash and 5 characters make 10 + 3 *
    // 6 = 28, so the longest number fits.
    NewField(owner, q, ftString, "GLAccountwSubs", 28, fkCalculated);
    // Full names on every level could reach 50 + 3 * (3 + 12) = 95 characters; CalcAccountDisplay
    // cuts the text to 89.
    NewField(owner, q, ftString, "AccountNamewSubs", 89, fkCalculated);
    AddJVCalcFields(owner, q);
    for (const char* name : {"Debit", "Credit"}) {
        static_cast<TNumericField*>(NewField(owner, q, ftCurrency, name, 0, fkCalculated))
            ->SetDisplayFormat(kAmountFormat);
    }
    SetDateFormat(q);
    // Each line sets one of the two columns: 125.00 goes to Debit, -125.00 goes to Credit as
    // 125.00. A Null amount counts as zero.
    qryJV->OnCalcFields = [](TDataSet* d) {
        TField* amount = d->FieldByName("GLAmount");
        const Currency value = amount->IsNull() ? Currency{} : amount->AsCurrency();
        // A zero line prints as a credit of 0.00.
        if (value.Value > 0) d->FieldByName("Debit")->SetAsCurrency(value);
        else d->FieldByName("Credit")->SetAsCurrency(-value);
        CalcAccountDisplay(*d);
        CalcJVFields(*d, false);
    };
    qryJV->ParamByName("SelectedJVID")->SetAsInteger(jvid);
    // VoucherStored is read in the same callback as the rows because an empty result alone cannot
    // tell a deleted voucher from one without lines.
    ReadVoucherWhole([&] {
        VoucherStored = JournalVoucherStored(jvid);
        qryJV->Open();
    });
    report.DataSet = qryJV;

    constexpr double kTotals = 0, kDebit = 40, kAmountWidth = 72, kCredit = 116, kAccount = 196, kName = 300,
                     kDescription = 420, kWidth = 524;
    report.Font = TReportFont{QStringLiteral("Arial"), 14, true};
    TQRBand& title = report.Band(TQRBandType::rbTitle);
    title.Height = 64;
    title.AddSysData(TQRSysDataType::qrsReportTitle, QString(), 0, 0);
    report.Font = TReportFont{QStringLiteral("Arial"), 8, true};
    // Stays empty until the title's BeforePrint handler fills it in.
    TQRLabel* flags = title.AddLabel(QString(), 150, 5);
    flags->Font.Bold = false;
    auto caption = [&](const char* text, double left, double top) { title.AddLabel(QLatin1String(text), left, top); };
    report.Font = TReportFont{QStringLiteral("Arial"), 8, false};
    caption("Source:", 0, 26);
    title.AddDBText(qryJV, "SourceType", 40, 26, 50);
    caption("Period:", 110, 26);
    title.AddDBText(qryJV, "Periodppyyyy", 146, 26, 50);
    caption("Date:", 216, 26);
    title.AddDBText(qryJV, "TransDate", 246, 26, 90);
    caption("Description:", 0, 42);
    // The description has the room to the right edge, which holds the field's
    // 60 characters even of the widest letter; a wider text would wrap there
    // rather than stop at the edge.
    TQRDBText* description = title.AddDBText(qryJV, "TransDescription", 62, 42, kWidth - 62);
    description->WordWrap = description->AutoStretch = true;
    // Turns the captions bold once all are placed; flags is a label too and is left out by its
    // pointer.
    for (const auto& item : title.Items()) {
        if (auto* label = dynamic_cast<TQRLabel*>(item.get()); label && label != flags) label->Font.Bold = true;
    }
    // Every row repeats the voucher's own columns, so whichever row is current gives the right
    // flags. With no row both count as false.
    title.BeforePrint = [this, flags](TQRBand&, bool&) {
        const bool autoReverse = !qryJV->IsEmpty() && qryJV->FieldByName("AutoReverse")->AsBoolean();
        const bool recurring = !qryJV->IsEmpty() && qryJV->FieldByName("Recurring")->AsBoolean();
        flags->SetCaption(QString::fromStdString(JVFlagsText(autoReverse, recurring)));
    };

    report.Font = TReportFont{QStringLiteral("Arial"), 8, true};
    TQRBand& header = report.Band(TQRBandType::rbColumnHeader);
    header.Height = 22;
    header.AddRule(0, 1, kWidth, 2);
    header.AddLabel(QStringLiteral("Debit"), kDebit, 6, kAmountWidth, Qt::AlignRight);
    header.AddLabel(QStringLiteral("Credit"), kCredit, 6, kAmountWidth, Qt::AlignRight);
    header.AddLabel(QStringLiteral("Account no."), kAccount, 6);
    header.AddLabel(QStringLiteral("Name"), kName, 6);
    header.AddLabel(QStringLiteral("Description"), kDescription, 6);
    header.AddRule(0, 19, kWidth, 2);

    report.Font = TReportFont{QStringLiteral("Arial"), 8, false};
    TQRBand& detail = report.Band(TQRBandType::rbDetail);
    detail.Height = 14;
    detail.AddDBText(qryJV, "Debit", kDebit, 2, kAmountWidth, Qt::AlignRight);
    detail.AddDBText(qryJV, "Credit", kCredit, 2, kAmountWidth, Qt::AlignRight);
    // An account number with sub-accounts on every level prints whole on its
    // line, in a smaller size when it must; its name and a line's description
    // can be longer than their columns: they wrap within them.
    detail.AddDBText(qryJV, "GLAccountwSubs", kAccount, 2, kName - kAccount - 4);
    for (TQRDBText* text : {detail.AddDBText(qryJV, "AccountNamewSubs", kName, 2, kDescription - kName - 4),
                            detail.AddDBText(qryJV, "LineDescription", kDescription, 2, kWidth - kDescription)}) {
        text->WordWrap = text->AutoStretch = true;
    }

    // All rows share one JVID, so the group never breaks and its footer comes once, after the last
    // line. The height of 0 keeps the group's own band from taking room.
    TQRGroup* group = report.AddGroup("JVID");
    group->Height = 0;
    TQRBand& footer = group->FooterBand;
    footer.Height = 20;
    // The rule starts 12 points inside the column and is 12 shorter, so it still ends at the
    // column's right edge: 52 + 60 = 40 + 72 = 112.
    footer.AddRule(kDebit + 12, 1, kAmountWidth - 12, 1);
    footer.AddRule(kCredit + 12, 1, kAmountWidth - 12, 1);
    footer.AddLabel(QStringLiteral("Totals:"), kTotals, 5);
    TQRLabel* totalDebit = footer.AddLabel(QString(), kDebit, 5, kAmountWidth, Qt::AlignRight);
    TQRLabel* totalCredit = footer.AddLabel(QString(), kCredit, 5, kAmountWidth, Qt::AlignRight);
    TQRSum* sumDebit = footer.AddSum(qryJV, "Debit");
    TQRSum* sumCredit = footer.AddSum(qryJV, "Credit");
    // The totals are complete only when the footer is due, so the labels are filled here. The
    // pointers are captured by value because the handler runs after the constructor's locals are
    // gone.
    footer.BeforePrint = [=](TQRBand&, bool&) {
        totalDebit->SetAmount(sumDebit->Value(), kAmountFormat);
        totalCredit->SetAmount(sumCredit->Value(), kAmountFormat);
    };
    AddPageFooter(report, kWidth);
}

}  // namespace ostrel
