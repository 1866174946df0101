#include "platform/report_layout.h"

#include <QPrinterInfo>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "platform/application.h"
#include "platform/dataset.h"
#include "platform/number_format.h"
#include "platform/preview_form.h"
#include "platform/screen_text.h"
#include "platform/typed_fields.h"
#include "platform/work_progress.h"
#include "storage/lib/format_settings.h"

namespace ostrel {

namespace {

bool IsNumberType(TFieldType type) {
    switch (type) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftAutoInc:
        case ftLargeint:
            return true;
        default:
            return false;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Items

void TQRLabel::SetCaption(const QString& caption) {
    caption_ = caption;
    isAmount_ = false;
}

void TQRLabel::SetAmount(vovida::Currency value, const std::string& format) {
    amount_ = value;
    caption_ = ScreenText(FormatCurr(format, amount_));
    format_ = format;
    isAmount_ = true;
}

void TQRLabel::PrintNumber(TPageText& printed) const {
    if (!isAmount_) return;
    printed.IsNumber = printed.IsMoney = true;
    printed.Money = amount_;
    printed.Number = MoneyToDouble(amount_);
    printed.NumberFormat = format_;
}

QString TQRDBText::PrintText(const TQRGenerator&) const {
    if (!DataSet) return {};
    TField* field = DataSet->FieldByName(DataField);
    if (field->IsNull()) return {};
    if (field->DataType() == ftMemo) return QString::fromStdString(field->AsUtf8());
    return ScreenText(field->DisplayText());
}

void TQRDBText::PrintNumber(TPageText& printed) const {
    if (!DataSet) return;
    TField* field = DataSet->FieldByName(DataField);
    if (field->IsNull() || !IsNumberType(field->DataType())) return;
    printed.IsNumber = true;
    printed.Number = field->AsFloat();
    printed.IsMoney = MoneyOfField(*field, printed.Money);
    const auto* numeric = dynamic_cast<const TNumericField*>(field);
    printed.NumberFormat = numeric ? numeric->DisplayFormat() : std::string();
}

QString TQRSysData::PrintText(const TQRGenerator& generator) const {
    switch (Data) {
        case TQRSysDataType::qrsReportTitle:
            return Text + generator.Report().ReportTitle;
        case TQRSysDataType::qrsPageNumber:
            return Text + QString::number(generator.PageNumber());
        case TQRSysDataType::qrsDateTime:
            // The year whole: the page is kept, filed, exported.
            return Text + ScreenText(vovida::FormatDateTime("c", generator.PrintTime(), WithFourDigitYears()));
    }
    return Text;
}

void TQRSum::Add() {
    TField* field = DataSet->FieldByName(DataField);
    if (!field->IsNull()) value_ += field->AsCurrency();
}

// ---------------------------------------------------------------------------
// Bands

TQRBand::TQRBand(TQuickReport& report, TQRBandType type)
    : KeepWithPrevious(type == TQRBandType::rbGroupFooter || type == TQRBandType::rbSummary),
      report_(report),
      type_(type) {}

TQRBand::~TQRBand() = default;

namespace {

// A text item put at its place in the band, in the layout's font.
template <class T>
std::unique_ptr<T> Placed(std::unique_ptr<T> text, double left, double top, double width,
                          Qt::Alignment alignment, const TReportFont& font) {
    text->Left = left;
    text->Top = top;
    text->Width = width;
    text->Alignment = alignment;
    text->Font = font;
    return text;
}

}  // namespace

template <class T>
T* TQRBand::Add(std::unique_ptr<T> item) {
    T* raw = item.get();
    items_.push_back(std::move(item));
    return raw;
}

TQRLabel* TQRBand::AddLabel(const QString& caption, double left, double top, double width,
                            Qt::Alignment alignment) {
    auto label = std::make_unique<TQRLabel>();
    label->SetCaption(caption);
    return Add(Placed(std::move(label), left, top, width, alignment, report_.Font));
}

TQRDBText* TQRBand::AddDBText(TDataSet* dataSet, const std::string& field, double left, double top,
                              double width, Qt::Alignment alignment) {
    auto text = std::make_unique<TQRDBText>();
    text->DataSet = dataSet;
    text->DataField = field;
    return Add(Placed(std::move(text), left, top, width, alignment, report_.Font));
}

TQRSysData* TQRBand::AddSysData(TQRSysDataType data, const QString& text, double left, double top,
                                double width, Qt::Alignment alignment) {
    auto sys = std::make_unique<TQRSysData>();
    sys->Data = data;
    sys->Text = text;
    return Add(Placed(std::move(sys), left, top, width, alignment, report_.Font));
}

TQRShape* TQRBand::AddRule(double left, double top, double width, double pen) {
    auto rule = std::make_unique<TQRShape>();
    rule->Left = left;
    rule->Top = top;
    rule->Width = width;
    rule->Pen = pen;
    return Add(std::move(rule));
}

TQRSum* TQRBand::AddSum(TDataSet* dataSet, const std::string& field) {
    auto sum = std::make_unique<TQRSum>();
    sum->DataSet = dataSet;
    sum->DataField = field;
    sums_.push_back(std::move(sum));
    return sums_.back().get();
}

TQRGroup::TQRGroup(TQuickReport& report, const std::string& expression)
    : TQRBand(report, TQRBandType::rbGroupHeader),
      Expression(expression),
      FooterBand(report, TQRBandType::rbGroupFooter) {
    Height = 0;
    KeepWithNext = true;
    FooterBand.Height = 0;
}

TQRSubDetail::TQRSubDetail(TQuickReport& report, TDataSet* dataSet)
    : TQRBand(report, TQRBandType::rbSubDetail),
      DataSet(dataSet),
      FooterBand(report, TQRBandType::rbGroupFooter) {
    FooterBand.Height = 0;
}

// ---------------------------------------------------------------------------
// The layout

TQuickReport::TQuickReport(QObject* owner) : QObject(owner) {}

TQuickReport::~TQuickReport() = default;

TQRBand* TQuickReport::FindBand(TQRBandType type) const {
    for (const auto& band : bands_) {
        if (band->BandType() == type && !dynamic_cast<const TQRChildBand*>(band.get())) return band.get();
    }
    return nullptr;
}

TQRBand& TQuickReport::Band(TQRBandType type) {
    switch (type) {
        case TQRBandType::rbGroupHeader:
        case TQRBandType::rbGroupFooter:
        case TQRBandType::rbSubDetail:
        case TQRBandType::rbChild:
            throw std::logic_error("groups, sub-details and child bands are added with their own calls");
        default:
            break;
    }
    if (TQRBand* band = FindBand(type)) return *band;
    bands_.push_back(std::make_unique<TQRBand>(*this, type));
    return *bands_.back();
}

TQRGroup* TQuickReport::AddGroup(const std::string& expression) {
    auto group = std::make_unique<TQRGroup>(*this, expression);
    TQRGroup* raw = group.get();
    bands_.push_back(std::move(group));
    return raw;
}

TQRSubDetail* TQuickReport::AddSubDetail(TDataSet* dataSet) {
    auto sub = std::make_unique<TQRSubDetail>(*this, dataSet);
    TQRSubDetail* raw = sub.get();
    bands_.push_back(std::move(sub));
    return raw;
}

TQRChildBand* TQuickReport::AddChildBand(TQRBand& parent, TQRBandType type) {
    if (type != TQRBandType::rbChild && type != TQRBandType::rbSummary) {
        throw std::logic_error("a child band prints as a child or as the summary");
    }
    auto child = std::make_unique<TQRChildBand>(*this, type);
    TQRChildBand* raw = child.get();
    parent.Children.push_back(raw);
    bands_.push_back(std::move(child));
    return raw;
}

QPageSize TQuickReport::ResolvedPageSize() const {
    switch (PaperSize) {
        case TQRPaperSize::Letter:
            return QPageSize(QPageSize::Letter);
        case TQRPaperSize::A4:
            return QPageSize(QPageSize::A4);
        case TQRPaperSize::Default:
            break;
    }
    QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    if (!printer.isNull() && printer.defaultPageSize().isValid()) return printer.defaultPageSize();
    return QPageSize(QPageSize::Letter);
}

namespace {

// A new store told the layout's paper, title and spreadsheet columns.
std::shared_ptr<TReportPages> NewPages(const TQuickReport& report) {
    auto pages = std::make_shared<TReportPages>();
    pages->Title = report.ReportTitle;
    pages->PageSize = report.ResolvedPageSize();
    pages->Orientation = report.Orientation;
    pages->Margins = report.Margins;
    std::vector<double> columns = report.ExportColumns;
    if (columns.empty()) {
        const TQRBand* source = report.FindBand(TQRBandType::rbColumnHeader);
        if (!source) source = report.FindBand(TQRBandType::rbDetail);
        if (source) {
            for (const auto& item : source->Items()) {
                if (dynamic_cast<const TQRText*>(item.get())) columns.push_back(item->Left);
            }
        }
    }
    if (columns.empty()) columns.push_back(0);
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    for (double& c : columns) c += report.Margins.left();
    pages->Columns = std::move(columns);
    pages->BeginGeneration();
    return pages;
}

}  // namespace

std::shared_ptr<TReportPages> TQuickReport::Prepare() {
    if (generator_ && generator_->Running()) throw std::logic_error("The report is being generated");
    auto pages = NewPages(*this);
    generator_ = std::make_unique<TQRGenerator>(*this, pages);
    while (generator_->Step()) {
    }
    return pages;
}

std::shared_ptr<TReportPages> TQuickReport::StartGeneration() {
    if (generator_ && generator_->Running()) throw std::logic_error("The report is being generated");
    auto pages = NewPages(*this);
    generator_ = std::make_unique<TQRGenerator>(*this, pages);
    generator_->RunStepwise();
    return pages;
}

void TQuickReport::Preview(std::function<void()> afterPreview) {
    std::shared_ptr<TReportPages> pages = StartGeneration();
    ShowReportPreview(*this, pages, std::move(afterPreview));
}

void TQuickReport::PreviewAndFree(std::shared_ptr<void> Owner, std::function<void()> afterPreview) {
    Preview([owner = std::move(Owner), after = std::move(afterPreview)]() mutable {
        if (after) after();
        // The closing preview may still use the layout: it goes once the event
        // loop is back, and what it took goes back to the system.
        QTimer::singleShot(0, [kept = std::move(owner)]() mutable {
            kept.reset();
            ReturnFreedMemory();
        });
    });
}

// ---------------------------------------------------------------------------
// Generation

namespace {

// Marks the store as inside a step while it lives.
class TStepScope {
public:
    explicit TStepScope(TReportPages& pages) : pages_(pages) { pages_.SetInStep(true); }
    ~TStepScope() { pages_.SetInStep(false); }
    TStepScope(const TStepScope&) = delete;
    TStepScope& operator=(const TStepScope&) = delete;

private:
    TReportPages& pages_;
};

// Records (or child bands) a step handles at most before it lets the event
// loop run.
constexpr int kRecordsPerStep = 200;
// How long a step waits for long work to end, milliseconds.
constexpr int kWaitForWork = 50;
// The smallest size, in points, a text too wide for its item shrinks to.
constexpr double kSmallestFigureSize = 4;

// The left edge of a line lineWidth wide placed in rect by the alignment.
double AlignedLeft(const QRectF& rect, Qt::Alignment alignment, double lineWidth) {
    if (alignment & Qt::AlignRight) return rect.right() - lineWidth;
    if (alignment & Qt::AlignHCenter) return rect.center().x() - lineWidth / 2;
    return rect.left();
}

// The width of the widest of lines in font.
double WidestLine(const TReportFont& font, const QStringList& lines) {
    double widest = 0;
    for (const QString& line : lines) widest = std::max(widest, ReportTextWidth(font, line));
    return widest;
}

// Text broken into lines of at most width points in font: each line the
// longest start of the rest that fits, ending where a line may end when it
// can, else where it is full; at least a character a line. A figure's line
// ends only after a group separator of its whole units (as the region writes
// it: a comma, a blank, a no-break space), so its decimals stay with the last
// group; any other text's after a comma or a blank.
QStringList BrokenToWidth(const TReportFont& font, const QString& text, double width, bool isNumber) {
    const QChar group = ScreenChar(vovida::FormatSettings().ThousandSeparator);
    auto endsLine = [&](QChar c) { return isNumber ? c == group : c == QLatin1Char(',') || c == QLatin1Char(' '); };
    QStringList lines;
    QString rest = text;
    while (!rest.isEmpty()) {
        QString start = ReportFittingStart(font, rest, width);
        if (start.size() < rest.size()) {
            // A blank that may end the line right after the start (the start
            // comes without it) ends it there; else the last place before.
            const QChar next = rest[start.size()];
            qsizetype end = next.isSpace() && endsLine(next) ? start.size() : start.size() - 1;
            while (end > 0 && !endsLine(rest[end])) --end;
            if (end > 0) start = rest.left(end + 1);
        }
        if (start.isEmpty()) start = rest.left(1);
        rest.remove(0, start.size());
        while (!rest.isEmpty() && rest.front().isSpace()) rest.remove(0, 1);
        lines << start.trimmed();
    }
    if (lines.isEmpty()) lines << QString();
    return lines;
}

// How a text that doesn't wrap prints in its item: its lines, their font,
// the widest line's width and how far below the item's top they start.
struct TFittedText {
    TReportFont Font;
    QStringList Lines;
    double Width = 0;
    double Shift = 0;
};

// The one place where a text that doesn't wrap is fitted to its item's width.
// A text that fits prints as it is. One wider than the item (a seven-figure
// balance in a narrow column, a voucher number of ten digits, an account
// number of wide letters) prints whole in the size that fits, down to the
// smallest, centred on its line, rather than over the item beside it or cut;
// one still wider at the smallest size (a figure of thirteen digits) goes on
// over further lines of that size within the item's width, from the item's
// line down, and its band grows to hold them. An item made to cut prints the
// start its width holds, in its own size (never an amount).
TFittedText FitText(const TQRText& text, const QString& printed, bool isNumber) {
    TFittedText fit{text.Font, QStringList{printed}, ReportTextWidth(text.Font, printed), 0};
    const double width = text.Width;
    if (width <= 0 || fit.Width <= width) return fit;
    if (!isNumber && text.CutToWidth) {
        fit.Lines = QStringList{ReportFittingStart(fit.Font, printed, width)};
        fit.Width = ReportTextWidth(fit.Font, fit.Lines.front());
        return fit;
    }
    while (fit.Width > width && fit.Font.Size > kSmallestFigureSize) {
        const double fitting = std::floor(fit.Font.Size * width / fit.Width * 4) / 4;
        fit.Font.Size = std::max(kSmallestFigureSize, std::min(fit.Font.Size - 0.25, fitting));
        fit.Width = ReportTextWidth(fit.Font, printed);
    }
    if (fit.Width > width) {
        fit.Lines = BrokenToWidth(fit.Font, printed, width, isNumber);
        fit.Width = WidestLine(fit.Font, fit.Lines);
    }
    const double lines = static_cast<double>(fit.Lines.size()) * ReportLineHeight(fit.Font);
    fit.Shift = std::max(0.0, (ReportLineHeight(text.Font) - lines) / 2);
    return fit;
}

// The part of whole that lines from..from+count-1 of it print (lines made from
// whole by ReportWrappedLines, each a piece of it in order): from the first's
// start to the last's end, with the line ends and blanks between them.
QString TextOfLines(const QString& whole, const QStringList& lines, qsizetype from, qsizetype count) {
    qsizetype at = 0, start = -1, end = -1;
    for (qsizetype i = 0; i < from + count && i < lines.size(); ++i) {
        const qsizetype found = whole.indexOf(lines[i], at);
        if (found < 0) return lines.mid(from, count).join(QLatin1Char('\n'));
        if (i == from) start = found;
        at = found + lines[i].size();
        end = at;
    }
    return start < 0 ? QString() : whole.mid(start, end - start);
}

// A text whose lines may print on different pages: a wrapped text of more
// than one line. Any other text, and a rule, stays whole.
bool SplitsByLines(const TPageText& text) { return text.WordWrap && text.Lines.size() > 1; }

// Lines from..from+count-1 of a wrapped text, moved down by dy: their own
// rectangle and extent, and the part of the text they print. Nothing when
// they are blank.
std::optional<TPageText> LinesPart(const TPageText& text, qsizetype from, qsizetype count, double dy) {
    const double lineHeight = ReportLineHeight(text.Font);
    TPageText part = text;
    part.Lines = text.Lines.mid(from, count);
    part.Text = TextOfLines(text.Text, text.Lines, from, count);
    if (part.Text.trimmed().isEmpty()) return std::nullopt;
    part.Rect = QRectF(text.Rect.left(), text.Rect.top() + from * lineHeight + dy, text.Rect.width(), count * lineHeight);
    const double widest = WidestLine(part.Font, part.Lines);
    part.Extent = QRectF(AlignedLeft(part.Rect, part.Alignment, widest), part.Rect.top(), widest, count * lineHeight);
    return part;
}

// Where the first line of a band's laid items ends, below the band's top:
// the highest bottom of a text (of a wrapped text's first line) or a rule.
double FirstLineBottom(const TReportPage& items) {
    double bottom = std::numeric_limits<double>::infinity();
    for (const TPageText& t : items.Texts) {
        bottom = std::min(bottom, SplitsByLines(t) ? t.Rect.top() + ReportLineHeight(t.Font) : t.Extent.bottom());
    }
    for (const TPageLine& l : items.Lines) bottom = std::min(bottom, std::max(l.Line.y1(), l.Line.y2()));
    return std::isinf(bottom) ? 0 : bottom;
}

// A band's laid items (its top at 0) parted at room below its top: Above,
// what ends within room (each text, rule and line of a wrapped text whole);
// Below, the rest, moved up by Cut so that its highest top is at 0.
struct TBandSplit {
    TReportPage Above, Below;
    double Cut = 0;
};

TBandSplit SplitLaidBand(const TReportPage& items, double room) {
    constexpr double kTolerance = 0.01;
    // The lines of each text that end within room.
    auto fittingLines = [&](const TPageText& t) {
        const double lineHeight = ReportLineHeight(t.Font);
        qsizetype n = 0;
        while (n < t.Lines.size() && t.Rect.top() + (n + 1) * lineHeight <= room + kTolerance) ++n;
        return n;
    };
    double cut = std::numeric_limits<double>::infinity();
    for (const TPageText& t : items.Texts) {
        if (SplitsByLines(t)) {
            const qsizetype n = fittingLines(t);
            if (n < t.Lines.size()) cut = std::min(cut, t.Rect.top() + n * ReportLineHeight(t.Font));
        } else if (t.Extent.bottom() > room + kTolerance) {
            cut = std::min(cut, t.Extent.top());
        }
    }
    for (const TPageLine& l : items.Lines) {
        if (std::max(l.Line.y1(), l.Line.y2()) > room + kTolerance) cut = std::min(cut, std::min(l.Line.y1(), l.Line.y2()));
    }
    TBandSplit split;
    if (std::isinf(cut)) {
        split.Above = items;
        return split;
    }
    split.Cut = cut;
    for (const TPageText& t : items.Texts) {
        if (SplitsByLines(t)) {
            const qsizetype n = fittingLines(t);
            if (n > 0) {
                if (auto part = LinesPart(t, 0, n, 0)) split.Above.Texts.push_back(std::move(*part));
            }
            if (n < t.Lines.size()) {
                if (auto part = LinesPart(t, n, t.Lines.size() - n, -cut)) split.Below.Texts.push_back(std::move(*part));
            }
        } else if (t.Extent.bottom() <= room + kTolerance) {
            split.Above.Texts.push_back(t);
        } else {
            TPageText moved = t;
            moved.Rect.translate(0, -cut);
            moved.Extent.translate(0, -cut);
            split.Below.Texts.push_back(std::move(moved));
        }
    }
    for (const TPageLine& l : items.Lines) {
        if (std::max(l.Line.y1(), l.Line.y2()) <= room + kTolerance) {
            split.Above.Lines.push_back(l);
        } else {
            TPageLine moved = l;
            moved.Line.translate(0, -cut);
            split.Below.Lines.push_back(moved);
        }
    }
    return split;
}

}  // namespace

TQRGenerator::TQRGenerator(TQuickReport& report, std::shared_ptr<TReportPages> pages)
    : report_(report), pages_(std::move(pages)) {
    for (const auto& band : report_.Bands()) {
        if (auto* group = dynamic_cast<TQRGroup*>(band.get())) groups_.push_back(group);
    }
}

TQRGenerator::~TQRGenerator() = default;

void TQRGenerator::RunStepwise() { QTimer::singleShot(0, this, &TQRGenerator::StepNow); }

void TQRGenerator::StepNow() {
    // Long work changes tables meanwhile, and lets the event loop run: the
    // pages go on once it has ended.
    if (TWorkProgress::Running()) {
        QTimer::singleShot(kWaitForWork, this, &TQRGenerator::StepNow);
        return;
    }
    bool more = false;
    try {
        more = Step();
    } catch (...) {
        Application().HandleException(std::current_exception());
    }
    if (more) QTimer::singleShot(0, this, &TQRGenerator::StepNow);
}

bool TQRGenerator::Step() {
    if (stage_ == TStage::Done) return false;
    if (!pages_->Generating()) {
        stage_ = TStage::Done;
        return false;
    }
    try {
        TStepScope scope(*pages_);
        pageDone_ = false;
        TDataSet* data = report_.DataSet;
        if (stage_ == TStage::Start) {
            printTime_ = report_.PrintTime != 0 ? report_.PrintTime : vovida::Now();
            bool empty = true;
            if (data) {
                data->First();
                empty = data->Eof();
            }
            if (empty && !report_.PrintIfEmpty) {
                stage_ = TStage::Done;
                pages_->FinishGeneration();
                return false;
            }
            StartPage();
            stage_ = empty ? TStage::End : TStage::Records;
        }
        for (int records = 0; stage_ == TStage::Records && !pageDone_ && records < kRecordsPerStep; ++records) {
            if (keys_.size() != groups_.size()) {
                keys_ = GroupKeys();
                for (TQRGroup* group : groups_) PrintBand(*group);
            }
            ProcessRecord();
            data->Next();
            // The groups from the outermost whose key changed close, while the
            // data stands on their last record, and open again.
            std::size_t broken = groups_.size();
            if (data->Eof()) {
                broken = 0;
            } else {
                std::vector<QString> next = GroupKeys();
                for (std::size_t g = 0; g < groups_.size(); ++g) {
                    if (next[g] != keys_[g]) {
                        broken = g;
                        break;
                    }
                }
            }
            if (broken < groups_.size()) {
                const bool eof = data->Eof();
                if (!eof) data->Prior();
                for (std::size_t g = groups_.size(); g-- > broken;) PrintBand(groups_[g]->FooterBand);
                if (!eof) {
                    data->Next();
                    keys_ = GroupKeys();
                    for (std::size_t g = broken; g < groups_.size(); ++g) PrintBand(*groups_[g]);
                }
            }
            if (data->Eof()) stage_ = TStage::End;
        }
        if (stage_ == TStage::End && !pageDone_) {
            if (TQRBand* summary = report_.FindBand(TQRBandType::rbSummary)) {
                // The summary's child bands (a report's lines) go on where the
                // last step left them.
                if (summaryChildren_) PrintChildren(*summary);
                else PrintBand(*summary);
            }
            if (!summaryChildren_) {
                EndPage();
                stage_ = TStage::Done;
            }
        }
    } catch (...) {
        // The pages so far are not the report.
        stage_ = TStage::Done;
        pages_->FailGeneration();
        throw;
    }
    if (stage_ == TStage::Done) pages_->FinishGeneration();
    return stage_ != TStage::Done;
}

std::vector<QString> TQRGenerator::GroupKeys() const {
    std::vector<QString> keys;
    for (TQRGroup* group : groups_) {
        keys.push_back(QString::fromStdString(report_.DataSet->FieldByName(group->Expression)->AsUtf8()));
    }
    return keys;
}

void TQRGenerator::ProcessRecord() {
    AddSums(report_.DataSet);
    if (TQRBand* detail = report_.FindBand(TQRBandType::rbDetail)) PrintBand(*detail);
    for (const auto& band : report_.Bands()) {
        if (auto* sub = dynamic_cast<TQRSubDetail*>(band.get())) PrintSubDetail(*sub);
    }
}

void TQRGenerator::PrintSubDetail(TQRSubDetail& sub) {
    if (!sub.Enabled || !sub.DataSet) return;
    bool any = false;
    for (sub.DataSet->First(); !sub.DataSet->Eof(); sub.DataSet->Next()) {
        any = true;
        AddSums(sub.DataSet);
        PrintBand(sub);
    }
    if (any || sub.PrintIfEmpty) PrintBand(sub.FooterBand);
}

void TQRGenerator::AddSums(TDataSet* dataSet) {
    if (!dataSet) return;
    auto add = [dataSet](TQRBand& band) {
        for (const auto& sum : band.Sums()) {
            if (sum->DataSet == dataSet) sum->Add();
        }
    };
    for (const auto& band : report_.Bands()) {
        add(*band);
        if (auto* group = dynamic_cast<TQRGroup*>(band.get())) add(group->FooterBand);
        if (auto* sub = dynamic_cast<TQRSubDetail*>(band.get())) add(sub->FooterBand);
    }
}

double TQRGenerator::FooterHeight() const {
    TQRBand* footer = report_.FindBand(TQRBandType::rbPageFooter);
    return footer && footer->Enabled ? footer->Height : 0;
}

double TQRGenerator::BodyHeight() const {
    double top = pages_->PrintableArea().top();
    if (TQRBand* header = report_.FindBand(TQRBandType::rbColumnHeader); header && header->Enabled) top += header->Height;
    return pages_->PrintableArea().bottom() - FooterHeight() - top;
}

void TQRGenerator::StartPage() {
    page_ = TReportPage();
    const int started = ++pageNumber_;
    y_ = pages_->PrintableArea().top();
    pageHasBody_ = false;
    run_.reset();
    runKeepsWithNext_ = false;
    if (pageNumber_ == 1) {
        if (TQRBand* title = report_.FindBand(TQRBandType::rbTitle)) PrintBand(*title);
    }
    // A title that went on over further pages started each with its column
    // header: the header of the page where the title ends stands above it.
    if (pageNumber_ != started) return;
    TQRBand* header = report_.FindBand(TQRBandType::rbColumnHeader);
    if (!header) return;
    // Below a title that leaves no room for the header and a line under it,
    // the header starts the next page, as on every later page.
    const TQRBand* detail = report_.FindBand(TQRBandType::rbDetail);
    const double room = (header->Enabled ? header->Height : 0) + (detail ? detail->Height : 0);
    if (pageNumber_ == 1 && y_ > pages_->PrintableArea().top() + 0.01 &&
        y_ + room > pages_->PrintableArea().bottom() - FooterHeight()) {
        EndPage();
        StartPage();
        return;
    }
    PrintBand(*header);
}

bool TQRGenerator::PageHoldsMore() const {
    const double freshTop = pages_->PrintableArea().bottom() - FooterHeight() - BodyHeight();
    return pageHasBody_ || y_ > freshTop + 0.01;
}

void TQRGenerator::EndPage() {
    if (TQRBand* footer = report_.FindBand(TQRBandType::rbPageFooter); footer && footer->Enabled) {
        bool print = true;
        if (footer->BeforePrint) footer->BeforePrint(*footer, print);
        if (print) {
            const TLaidBand laid = LayBand(*footer);
            y_ = pages_->PrintableArea().bottom() - laid.Height;
            PlaceBand(laid.Items);
        }
        if (footer->AfterPrint) footer->AfterPrint(*footer, print);
    }
    pages_->AddPage(std::move(page_));
    page_ = TReportPage();
    pageDone_ = true;
}

void TQRGenerator::BreakPage(bool moveRun) {
    const std::optional<TRun> run = moveRun && run_ && run_->AfterBody ? run_ : std::nullopt;
    const bool keepsWithNext = runKeepsWithNext_;
    TReportPage moved;
    double runHeight = 0;
    if (run) {
        auto texts = page_.Texts.begin() + static_cast<std::ptrdiff_t>(run->Texts);
        auto lines = page_.Lines.begin() + static_cast<std::ptrdiff_t>(run->Lines);
        moved.Texts.assign(std::make_move_iterator(texts), std::make_move_iterator(page_.Texts.end()));
        moved.Lines.assign(lines, page_.Lines.end());
        page_.Texts.erase(texts, page_.Texts.end());
        page_.Lines.erase(lines, page_.Lines.end());
        runHeight = y_ - run->Top;
    }
    EndPage();
    StartPage();
    if (!run) return;
    const double shift = y_ - run->Top;
    run_ = TRun{page_.Texts.size(), page_.Lines.size(), y_, false};
    runKeepsWithNext_ = keepsWithNext;
    for (TPageText& text : moved.Texts) {
        text.Rect.translate(0, shift);
        text.Extent.translate(0, shift);
        page_.Texts.push_back(std::move(text));
    }
    for (TPageLine& line : moved.Lines) {
        line.Line.translate(0, shift);
        page_.Lines.push_back(line);
    }
    y_ += runHeight;
    pageHasBody_ = true;
}

bool TQRGenerator::PrintBand(TQRBand& band) {
    if (!band.Enabled) return false;
    bool print = true;
    if (band.BeforePrint) band.BeforePrint(band, print);
    if (print) {
        TLaidBand laid = LayBand(band);
        const double height = laid.Height;
        const bool header = band.BandType() == TQRBandType::rbTitle ||
                            band.BandType() == TQRBandType::rbColumnHeader;
        const double bottom = pages_->PrintableArea().bottom() - FooterHeight();
        // The band joins the run of bands above it when the last of them keeps
        // with its next one, or when it keeps with the one before it.
        auto joins = [&] { return run_ && (runKeepsWithNext_ || band.KeepWithPrevious); };
        bool afterBody = false;
        if (!header) {
            // A band that doesn't fit above the page footer starts a new page,
            // with the run it joins, unless the page holds nothing but its
            // column header; one too high to go with them goes alone. A band
            // higher than a page's body (a note of many lines) starts where it
            // stands when its first line fits there, and goes on over the pages
            // it needs.
            const double needs = height > BodyHeight() ? FirstLineBottom(laid.Items) : height;
            if (PageHoldsMore() && y_ + needs > bottom) BreakPage(joins());
            if (PageHoldsMore() && y_ + needs > bottom) BreakPage(false);
            afterBody = PageHoldsMore();
            pageHasBody_ = true;
        }
        TRun placed{page_.Texts.size(), page_.Lines.size(), y_, afterBody};
        // A title higher than the room above the page footer (the notes of a
        // statement) goes on over the pages it needs, as a body band does, each
        // below its column header; the column header itself stays whole.
        if (band.BandType() != TQRBandType::rbColumnHeader && y_ + height > bottom) {
            PlaceOverPages(std::move(laid), bottom, placed);
        } else {
            PlaceBand(laid.Items);
            y_ += height;
        }
        if (!header) {
            if (!joins()) run_ = placed;
            runKeepsWithNext_ = band.KeepWithNext;
        }
    }
    if (band.AfterPrint) band.AfterPrint(band, print);
    for (const auto& sum : band.Sums()) {
        if (sum->ResetAfterPrint) sum->Reset();
    }
    if (print) PrintChildren(band);
    return print;
}

void TQRGenerator::PlaceOverPages(TLaidBand laid, double bottom, TRun& last) {
    double height = laid.Height;
    for (;;) {
        TBandSplit split = SplitLaidBand(laid.Items, bottom - y_);
        if (split.Below.Texts.empty() && split.Below.Lines.empty()) break;
        if (split.Above.Texts.empty() && split.Above.Lines.empty()) {
            // Nothing of it fits below the bands above it: it starts on the
            // next page. On a page of nothing but its headers its first line
            // prints all the same.
            if (last.AfterBody) {
                EndPage();
                StartPage();
                pageHasBody_ = true;
                last = TRun{page_.Texts.size(), page_.Lines.size(), y_, false};
                continue;
            }
            split = SplitLaidBand(laid.Items, FirstLineBottom(laid.Items));
        }
        PlaceBand(split.Above);
        EndPage();
        StartPage();
        pageHasBody_ = true;
        last = TRun{page_.Texts.size(), page_.Lines.size(), y_, false};
        laid.Items = std::move(split.Below);
        height = std::max(0.0, height - split.Cut);
    }
    PlaceBand(laid.Items);
    y_ += height;
}

void TQRGenerator::PrintChildren(TQRBand& band) {
    // The summary's children are all that is left to print: they stop at the
    // end of a page, or after a step's share, and the next step goes on.
    const bool resumable = band.BandType() == TQRBandType::rbSummary && &band == report_.FindBand(band.BandType());
    std::size_t first = 0;
    int item = 0;
    if (resumable && summaryChildren_) {
        first = summaryChildren_->first;
        item = summaryChildren_->second;
        summaryChildren_.reset();
    }
    int turns = 0;
    for (std::size_t c = first; c < band.Children.size(); ++c) {
        TQRChildBand* child = band.Children[c];
        for (int i = c == first ? item : 0; i < child->Items.size(); ++i) {
            if (resumable && (pageDone_ || turns >= kRecordsPerStep)) {
                summaryChildren_.emplace(c, i);
                return;
            }
            child->ItemIndex = i;
            PrintBand(*child);
            ++turns;
        }
        child->ItemIndex = -1;
    }
}

void TQRGenerator::PlaceBand(const TReportPage& items) {
    for (TPageText text : items.Texts) {
        text.Rect.translate(0, y_);
        text.Extent.translate(0, y_);
        page_.Texts.push_back(std::move(text));
    }
    for (TPageLine line : items.Lines) {
        line.Line.translate(0, y_);
        page_.Lines.push_back(line);
    }
}

TQRGenerator::TLaidBand TQRGenerator::LayBand(TQRBand& band) const {
    TLaidBand laid;
    laid.Height = band.Height;
    const double x = pages_->PrintableArea().left();
    std::vector<const TQRShape*> shapes;
    for (const auto& item : band.Items()) {
        if (!item->Enabled) continue;
        if (auto* shape = dynamic_cast<const TQRShape*>(item.get())) {
            shapes.push_back(shape);
            continue;
        }
        auto* text = dynamic_cast<TQRText*>(item.get());
        if (!text) continue;
        TPageText out;
        out.Text = text->PrintText(*this);
        if (out.Text.isEmpty()) continue;
        out.Font = text->Font;
        out.Alignment = text->Alignment & Qt::AlignHorizontal_Mask;
        out.Band = band.BandType();
        text->PrintNumber(out);
        const double lineHeight = ReportLineHeight(text->Font);
        double itemHeight = text->Height > 0 ? text->Height : lineHeight;
        out.WordWrap = text->WordWrap && text->Width > 0;
        if (out.WordWrap) {
            const double width = text->Width;
            // The lines are broken here, once, and printed as they are.
            out.Lines = ReportWrappedLines(text->Font, out.Text, width);
            const double wrapped = out.Lines.size() * lineHeight;
            if (text->AutoStretch) {
                itemHeight = std::max(itemHeight, wrapped);
                // A stretching text makes its band as high as its lines.
                laid.Height = std::max(laid.Height, text->Top + wrapped);
            }
            // Without AutoStretch the item shows the lines its height holds.
            const auto shown = std::max<qsizetype>(1, static_cast<qsizetype>((itemHeight + 0.01) / lineHeight));
            if (out.Lines.size() > shown) out.Lines = out.Lines.mid(0, shown);
            out.Rect = QRectF(x + text->Left, text->Top, width, itemHeight);
            // The glyphs lie where the widest printed line does.
            const double widest = WidestLine(out.Font, out.Lines);
            out.Extent = QRectF(AlignedLeft(out.Rect, out.Alignment, widest), out.Rect.top(), widest,
                                out.Lines.size() * lineHeight);
        } else {
            const TFittedText fit = FitText(*text, out.Text, out.IsNumber);
            const double width = text->Width > 0 ? text->Width : fit.Width;
            out.Font = fit.Font;
            out.Lines = fit.Lines;
            const double linesHeight = out.Lines.size() * ReportLineHeight(out.Font);
            out.Rect = QRectF(x + text->Left, text->Top + fit.Shift, width, std::max(itemHeight - fit.Shift, linesHeight));
            out.Extent = QRectF(AlignedLeft(out.Rect, out.Alignment, fit.Width), out.Rect.top(), fit.Width, linesHeight);
            // A text that went on over more lines makes its band as high as they are.
            if (out.Lines.size() > 1) laid.Height = std::max(laid.Height, out.Extent.bottom());
        }
        laid.Items.Texts.push_back(std::move(out));
    }
    for (const TQRShape* shape : shapes) {
        TPageLine line;
        line.Width = shape->Pen;
        line.Band = band.BandType();
        if (shape->Width > 0) {
            const double middle = shape->Top + (shape->Height > 0 ? shape->Height : shape->Pen) / 2;
            line.Line = QLineF(x + shape->Left, middle, x + shape->Left + shape->Width, middle);
        } else {
            const double middle = x + shape->Left + shape->Pen / 2;
            const double bottom = shape->Height > 0 ? shape->Top + shape->Height : laid.Height;
            line.Line = QLineF(middle, shape->Top, middle, bottom);
        }
        laid.Items.Lines.push_back(line);
    }
    return laid;
}

}  // namespace ostrel
