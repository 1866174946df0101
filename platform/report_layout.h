// Report layouts: bands of items that a layout prints from its datasets into a
// store of pages (report_pages.h).
//
// A layout (TQuickReport) holds at most one band of each of the kinds title,
// column header, detail, summary and page footer, any number of groups (a
// header band printed when the group's key field changes, and its footer), of
// sub-details (a band per record of a second dataset, which the layout's
// events range to the master record, with its own footer) and of child bands
// (a band per item of a list, after its parent band). Generation, per page:
// the title on page 1, the column header, then per record of the layout's
// dataset the group headers, the detail and its children, the sub-details with
// their footers, the group footers when the key changes or the data ends, then
// the summary; the page footer sits at the bottom of every page. A band that
// doesn't fit above the page footer moves to the next page (one higher than a
// page's body, a stretching text of many lines, starts where it stands and goes
// on at the top of the next pages, each line printed once; so does a title
// higher than the first page, each further page with its column header), and takes along
// the bands before it that keep with their next one (a group's header, a
// heading of lines), so that no heading ends a page without its first line;
// a band that keeps with the one before it (a group's footer, the report's
// summary, a totals line) takes that one along, so that no page starts with a
// totals line.
//
// Every band's BeforePrint event may refuse the band or change its height and
// items (move, size, show, hide, embolden); AfterPrint follows each turn.
// Sums (TQRSum) add a field of their dataset up in the currency type for each
// record of that dataset and restart after their band's turn; events write
// them, formatted, into labels (TQRLabel::SetAmount).
//
// Positions and sizes are points (1/72 inch); an item's position is relative
// to its band, whose left edge is the printable area's.
#pragma once

#include <QMarginsF>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "platform/report_pages.h"
#include "storage/lib/currency.h"
#include "storage/lib/date_time.h"

namespace ostrel {

class TDataSet;
class TQuickReport;
class TQRBand;
class TQRChildBand;
class TQRGenerator;

// What a band holds: a position and a size within the band.
class TQRItem {
public:
    virtual ~TQRItem() = default;
    double Left = 0;
    double Top = 0;
    double Width = 0;      // texts: 0 is as wide as the text
    double Height = 0;     // texts: 0 is one line of the font
    bool Enabled = true;   // printed; false hides the item
};

// A text item. The text is aligned within the item's width; word-wrapped text
// breaks within it and, with AutoStretch, makes the band as high as it needs.
// A text that doesn't wrap and is wider than the item's width (an amount, a
// voucher or account number, a caption) prints whole in a smaller size that
// fits (down to 4 points), unless the item cuts it; one still wider at 4 points
// goes on over further lines of that size within the width (after a group of
// digits where one ends), and its band grows to hold them.
class TQRText : public TQRItem {
public:
    TReportFont Font;
    Qt::Alignment Alignment = Qt::AlignLeft;
    bool WordWrap = false;
    bool AutoStretch = false;
    // A text that doesn't wrap and is wider than the item prints the start its
    // width holds instead, in its own size (Text stays whole for the exports):
    // for a place whose design has no room for more. Never for numbers or codes.
    bool CutToWidth = false;
    // The text printed now (empty prints nothing); amounts give their value
    // (IsNumber, Number, NumberFormat, and IsMoney and Money for an amount of
    // the currency type) into the printed text.
    virtual QString PrintText(const TQRGenerator& generator) const = 0;
    virtual void PrintNumber(TPageText& printed) const { (void)printed; }
};

// A fixed caption, or an amount formatted with FormatCurr.
class TQRLabel : public TQRText {
public:
    const QString& Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    // Caption = value formatted by format (FormatCurr, from its exact digits);
    // exports see the value.
    void SetAmount(vovida::Currency value, const std::string& format);

    QString PrintText(const TQRGenerator&) const override { return caption_; }
    void PrintNumber(TPageText& printed) const override;

private:
    QString caption_;
    bool isAmount_ = false;
    vovida::Currency amount_;
    std::string format_;
};

// The display text of a field of the current record (a memo's whole text).
// Number fields print as numbers in exports, with the field's display format;
// money fields as their exact amounts.
class TQRDBText : public TQRText {
public:
    TDataSet* DataSet = nullptr;
    std::string DataField;

    QString PrintText(const TQRGenerator&) const override;
    void PrintNumber(TPageText& printed) const override;
};

enum class TQRSysDataType { qrsReportTitle, qrsPageNumber, qrsDateTime };

// Data of the run: the report title, the page number or the date and time the
// generation began, after the prefix Text ("Page ", "Printed at ").
class TQRSysData : public TQRText {
public:
    TQRSysDataType Data = TQRSysDataType::qrsReportTitle;
    QString Text;

    QString PrintText(const TQRGenerator& generator) const override;
};

// A rule: a horizontal line across Width, or a vertical one down Height when
// Width is 0, Pen points thick, centred on its rectangle.
class TQRShape : public TQRItem {
public:
    double Pen = 1;
};

// A hidden sum of a field over the records of its dataset, in the currency
// type; a null value adds nothing. Restarts after its band's turn when
// ResetAfterPrint is on.
class TQRSum {
public:
    TDataSet* DataSet = nullptr;
    std::string DataField;
    bool ResetAfterPrint = true;
    vovida::Currency Value() const { return value_; }
    void Add();    // adds the current record's value
    void Reset() { value_ = {}; }

private:
    vovida::Currency value_;
};

class TQRBand {
public:
    TQRBand(TQuickReport& report, TQRBandType type);
    virtual ~TQRBand();
    TQRBand(const TQRBand&) = delete;
    TQRBand& operator=(const TQRBand&) = delete;

    TQuickReport& Report() const { return report_; }
    TQRBandType BandType() const { return type_; }
    double Height = 20;    // points; stretched by AutoStretch texts
    bool Enabled = true;   // false: the band never prints
    // Stays on one page with the band printed after it: when that one doesn't
    // fit below it, both start the next page. Events may set it per turn.
    bool KeepWithNext = false;
    // Stays on one page with the band printed before it (and what keeps with
    // that one): when this one doesn't fit, they all start the next page. On
    // from the start for footers and summaries, which close what is above them.
    bool KeepWithPrevious = false;

    // Items, made with the layout's font; the band owns them.
    TQRLabel* AddLabel(const QString& caption, double left, double top, double width = 0,
                       Qt::Alignment alignment = Qt::AlignLeft);
    TQRDBText* AddDBText(TDataSet* dataSet, const std::string& field, double left, double top,
                         double width = 0, Qt::Alignment alignment = Qt::AlignLeft);
    TQRSysData* AddSysData(TQRSysDataType data, const QString& text, double left, double top,
                           double width = 0, Qt::Alignment alignment = Qt::AlignLeft);
    TQRShape* AddRule(double left, double top, double width, double pen = 1);
    TQRSum* AddSum(TDataSet* dataSet, const std::string& field);

    const std::vector<std::unique_ptr<TQRItem>>& Items() const { return items_; }
    const std::vector<std::unique_ptr<TQRSum>>& Sums() const { return sums_; }

    // Before the band prints: set PrintBand false to refuse it.
    std::function<void(TQRBand& Sender, bool& PrintBand)> BeforePrint;
    // After its turn, printed or refused.
    std::function<void(TQRBand& Sender, bool BandPrinted)> AfterPrint;

    // The bands printed after this one, each once per item of its list.
    std::vector<TQRChildBand*> Children;

private:
    template <class T>
    T* Add(std::unique_ptr<T> item);

    TQuickReport& report_;
    TQRBandType type_;
    std::vector<std::unique_ptr<TQRItem>> items_;
    std::vector<std::unique_ptr<TQRSum>> sums_;
};

// A group: this band is its header, printed when the value of Expression (a
// field of the layout's dataset, as text) changes, and kept with the group's
// first band; FooterBand closes it, while the dataset still stands on the
// group's last record, and is kept with the group's last band.
class TQRGroup : public TQRBand {
public:
    TQRGroup(TQuickReport& report, const std::string& expression);
    std::string Expression;
    TQRBand FooterBand;
};

// A band per record of DataSet, after each master record (its detail, the
// detail's children and AfterPrint, which is where a layout ranges DataSet to
// the master record). FooterBand follows the rows; with no rows neither the
// band nor the footer prints unless PrintIfEmpty.
class TQRSubDetail : public TQRBand {
public:
    TQRSubDetail(TQuickReport& report, TDataSet* dataSet);
    TDataSet* DataSet = nullptr;
    bool PrintIfEmpty = false;
    TQRBand FooterBand;
};

// A band printed once per entry of Items after its parent band has printed;
// ItemIndex and Item() tell its events which entry it prints. It prints as a
// band of its type: rbChild, or rbSummary for the totals line of a report that
// lists its lines in child bands (it then keeps with the last of them).
class TQRChildBand : public TQRBand {
public:
    explicit TQRChildBand(TQuickReport& report, TQRBandType type = TQRBandType::rbChild) : TQRBand(report, type) {}
    QStringList Items;
    int ItemIndex = -1;
    QString Item() const { return ItemIndex >= 0 && ItemIndex < Items.size() ? Items[ItemIndex] : QString(); }
};

enum class TQRPaperSize { Default, Letter, A4 };  // Default: the printer's paper

class TQuickReport : public QObject {
    Q_OBJECT
public:
    explicit TQuickReport(QObject* owner = nullptr);
    ~TQuickReport() override;

    QString ReportTitle;
    TDataSet* DataSet = nullptr;       // the detail band's records; none: no detail rows
    TQRPaperSize PaperSize = TQRPaperSize::Default;
    QPageLayout::Orientation Orientation = QPageLayout::Portrait;
    QMarginsF Margins{36, 36, 36, 36}; // points
    bool PrintIfEmpty = true;          // pages also when the dataset has no records
    TReportFont Font;                  // of items made from now on
    // Left edges (band points) of the spreadsheet columns; empty: the left
    // edges of the column header's texts (or the detail's, without one).
    std::vector<double> ExportColumns;
    // The time "Printed at " shows; 0 takes the time generation begins.
    vovida::TDateTime PrintTime = 0;

    // The bands, made on first use (one each); child bands are not among them.
    TQRBand& Band(TQRBandType type);
    TQRBand* FindBand(TQRBandType type) const;
    TQRGroup* AddGroup(const std::string& expression);
    TQRSubDetail* AddSubDetail(TDataSet* dataSet);
    // A child band printed after parent, as a band of type (rbChild or rbSummary).
    TQRChildBand* AddChildBand(TQRBand& parent, TQRBandType type = TQRBandType::rbChild);

    // Generates every page now; errors of the events rise.
    std::shared_ptr<TReportPages> Prepare();
    // Shows a new preview window (preview_form.h) that shows the pages as they
    // are made, a step at a time from the event loop. afterPreview runs when
    // that window has closed: closing the layout's form, dropping what the
    // report read. The layout and its datasets must live until then.
    void Preview(std::function<void()> afterPreview);
    // Preview for a layout that Owner holds (with the datasets it reads): once
    // the preview window has closed and afterPreview has run, Owner is freed
    // from the event loop.
    void PreviewAndFree(std::shared_ptr<void> Owner, std::function<void()> afterPreview = {});
    // Starts stepwise generation without a window (the preview's engine).
    std::shared_ptr<TReportPages> StartGeneration();

    // The paper in use: Letter, A4, or the default printer's (Letter without one).
    QPageSize ResolvedPageSize() const;

    // For the generator.
    const std::vector<std::unique_ptr<TQRBand>>& Bands() const { return bands_; }

private:
    std::vector<std::unique_ptr<TQRBand>> bands_;  // every band, in the order made
    std::unique_ptr<TQRGenerator> generator_;       // the generation under way
};

// The run of one generation; the events of text items read it.
class TQRGenerator : public QObject {
    Q_OBJECT
public:
    TQRGenerator(TQuickReport& report, std::shared_ptr<TReportPages> pages);
    ~TQRGenerator() override;

    int PageNumber() const { return pageNumber_; }
    vovida::TDateTime PrintTime() const { return printTime_; }
    const TQuickReport& Report() const { return report_; }

    // Runs one step: records until a page is done. False once generation ended.
    bool Step();
    // Generation has not ended.
    bool Running() const { return stage_ != TStage::Done && pages_->Generating(); }
    // Runs the steps from the event loop until the end.
    void RunStepwise();

private:
    enum class TStage { Start, Records, End, Done };
    void StartPage();
    void EndPage();
    // Ends the page and starts the next; with moveRun, the run of bands at the
    // page's foot goes over, to stay with the band about to print.
    void BreakPage(bool moveRun);
    bool PrintBand(TQRBand& band);
    void PrintChildren(TQRBand& band);
    void ProcessRecord();
    void PrintSubDetail(TQRSubDetail& sub);
    void AddSums(TDataSet* dataSet);
    std::vector<QString> GroupKeys() const;
    double FooterHeight() const;
    // The height between a later page's column header and its page footer.
    double BodyHeight() const;
    // More than a later page's column header stands above y_ on the page (a
    // body band, the title): a band that doesn't fit finds more room on the
    // next page.
    bool PageHoldsMore() const;
    void StepNow();

    TQuickReport& report_;
    std::shared_ptr<TReportPages> pages_;
    std::vector<TQRGroup*> groups_;        // outermost first
    std::vector<QString> keys_;            // group keys of the current groups
    TStage stage_ = TStage::Start;
    TReportPage page_;                     // the page being made
    bool pageOpen_ = false;
    bool pageHasBody_ = false;             // a band beyond the headers is on the page
    bool pageDone_ = false;                // a page was finished in this step
    int pageNumber_ = 0;
    double y_ = 0;                         // next band's top, points
    // The last body band printed on the page with the bands kept with it (a
    // heading before it, or the band before a footer): where their items
    // begin on the page and their top.
    struct TRun {
        std::size_t Texts = 0, Lines = 0;
        double Top = 0;
        bool AfterBody = false;            // body bands stand above them on the page
    };
    std::optional<TRun> run_;
    // A band's items laid out with its top at 0 (x on the page), and its
    // height: its own, or as high as its stretching texts and the further
    // lines of a text too wide for its item need.
    struct TLaidBand {
        TReportPage Items;
        double Height = 0;
    };
    TLaidBand LayBand(TQRBand& band) const;
    // Puts laid items on the page with their band's top at y_.
    void PlaceBand(const TReportPage& items);
    // Puts a band that goes past bottom on the page and the pages after it:
    // on each page what ends above bottom, every line of a stretching text
    // once, the rest at the next page's top; y_ ends below its last part, and
    // last tells where that part begins.
    void PlaceOverPages(TLaidBand laid, double bottom, TRun& last);
    bool runKeepsWithNext_ = false;        // the run's last band keeps with the next one
    // Where the summary's child bands go on in the next step (child, item).
    std::optional<std::pair<std::size_t, int>> summaryChildren_;
    vovida::TDateTime printTime_ = 0;
};

}  // namespace ostrel
