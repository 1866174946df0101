#include "platform/report_layout.h"

#include <QPrinterInfo>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/application.h"
#include "platform/dataset.h"
#include "platform/number_format.h"
#include "platform/preview_form.h"
#include "platform/screen_text.h"
#include "platform/typed_fields.h"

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
    amount_ = value.ToDouble();
    caption_ = ScreenText(FormatFloat(format, amount_));
    format_ = format;
    isAmount_ = true;
}

bool TQRLabel::PrintNumber(double& value, std::string& format) const {
    if (!isAmount_) return false;
    value = amount_;
    format = format_;
    return true;
}

QString TQRDBText::PrintText(const TQRGenerator&) const {
    if (!DataSet) return {};
    TField* field = DataSet->FieldByName(DataField);
    if (field->IsNull()) return {};
    if (field->DataType() == ftMemo) return QString::fromStdString(field->AsUtf8());
    return ScreenText(field->DisplayText());
}

bool TQRDBText::PrintNumber(double& value, std::string& format) const {
    if (!DataSet) return false;
    TField* field = DataSet->FieldByName(DataField);
    if (field->IsNull() || !IsNumberType(field->DataType())) return false;
    value = field->AsFloat();
    const auto* numeric = dynamic_cast<const TNumericField*>(field);
    format = numeric ? numeric->DisplayFormat() : std::string();
    return true;
}

QString TQRSysData::PrintText(const TQRGenerator& generator) const {
    switch (Data) {
        case TQRSysDataType::qrsReportTitle:
            return Text + generator.Report().ReportTitle;
        case TQRSysDataType::qrsPageNumber:
            return Text + QString::number(generator.PageNumber());
        case TQRSysDataType::qrsDateTime:
            return Text + ScreenText(vovida::FormatDateTime("c", generator.PrintTime()));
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
        // The closing preview may still use the layout: it goes once the event loop is back.
        QTimer::singleShot(0, [kept = std::move(owner)] {});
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

// Records a step handles at most before it lets the event loop run.
constexpr int kRecordsPerStep = 200;
// The smallest size, in points, a text too wide for its item shrinks to.
constexpr double kSmallestFigureSize = 4;

// The left edge of a line lineWidth wide placed in rect by the alignment.
double AlignedLeft(const QRectF& rect, Qt::Alignment alignment, double lineWidth) {
    if (alignment & Qt::AlignRight) return rect.right() - lineWidth;
    if (alignment & Qt::AlignHCenter) return rect.center().x() - lineWidth / 2;
    return rect.left();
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
            if (TQRBand* summary = report_.FindBand(TQRBandType::rbSummary)) PrintBand(*summary);
            EndPage();
            stage_ = TStage::Done;
        }
    } catch (...) {
        stage_ = TStage::Done;
        pages_->FinishGeneration();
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

double TQRGenerator::BandHeight(TQRBand& band) const {
    double height = band.Height;
    for (const auto& item : band.Items()) {
        auto* text = dynamic_cast<TQRText*>(item.get());
        if (!text || !text->Enabled || !text->WordWrap || !text->AutoStretch || text->Width <= 0) continue;
        QString printed = text->PrintText(*this);
        if (printed.isEmpty()) continue;
        height = std::max(height, text->Top + ReportWrappedHeight(text->Font, printed, text->Width));
    }
    return height;
}

void TQRGenerator::StartPage() {
    page_ = TReportPage();
    ++pageNumber_;
    y_ = pages_->PrintableArea().top();
    pageHasBody_ = false;
    run_.reset();
    runKeepsWithNext_ = false;
    if (pageNumber_ == 1) {
        if (TQRBand* title = report_.FindBand(TQRBandType::rbTitle)) PrintBand(*title);
    }
    if (TQRBand* header = report_.FindBand(TQRBandType::rbColumnHeader)) PrintBand(*header);
}

void TQRGenerator::EndPage() {
    if (TQRBand* footer = report_.FindBand(TQRBandType::rbPageFooter); footer && footer->Enabled) {
        bool print = true;
        if (footer->BeforePrint) footer->BeforePrint(*footer, print);
        if (print) {
            const double height = BandHeight(*footer);
            y_ = pages_->PrintableArea().bottom() - height;
            EmitBand(*footer, height);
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
        const double height = BandHeight(band);
        const bool header = band.BandType() == TQRBandType::rbTitle ||
                            band.BandType() == TQRBandType::rbColumnHeader;
        // The band joins the run of bands above it when the last of them keeps
        // with its next one, or when it keeps with the one before it.
        auto joins = [&] { return run_ && (runKeepsWithNext_ || band.KeepWithPrevious); };
        bool afterBody = false;
        if (!header) {
            // A band that doesn't fit above the page footer starts a new page,
            // with the run it joins, unless the page holds nothing but its
            // headers; one too high to go with them goes alone.
            const double bottom = pages_->PrintableArea().bottom() - FooterHeight();
            if (pageHasBody_ && y_ + height > bottom) BreakPage(joins());
            if (pageHasBody_ && y_ + height > bottom) BreakPage(false);
            afterBody = pageHasBody_;
            pageHasBody_ = true;
        }
        const std::size_t texts = page_.Texts.size(), lines = page_.Lines.size();
        const double top = y_;
        EmitBand(band, height);
        y_ += height;
        if (!header) {
            if (!joins()) run_ = TRun{texts, lines, top, afterBody};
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

void TQRGenerator::PrintChildren(TQRBand& band) {
    for (TQRChildBand* child : band.Children) {
        for (int i = 0; i < child->Items.size(); ++i) {
            child->ItemIndex = i;
            PrintBand(*child);
        }
        child->ItemIndex = -1;
    }
}

void TQRGenerator::EmitBand(TQRBand& band, double height) {
    const double x = pages_->PrintableArea().left();
    for (const auto& item : band.Items()) {
        if (!item->Enabled) continue;
        if (auto* shape = dynamic_cast<TQRShape*>(item.get())) {
            TPageLine line;
            line.Width = shape->Pen;
            line.Band = band.BandType();
            if (shape->Width > 0) {
                const double middle = y_ + shape->Top + (shape->Height > 0 ? shape->Height : shape->Pen) / 2;
                line.Line = QLineF(x + shape->Left, middle, x + shape->Left + shape->Width, middle);
            } else {
                const double middle = x + shape->Left + shape->Pen / 2;
                const double bottom = shape->Height > 0 ? shape->Top + shape->Height : height;
                line.Line = QLineF(middle, y_ + shape->Top, middle, y_ + bottom);
            }
            page_.Lines.push_back(line);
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
        out.IsNumber = text->PrintNumber(out.Number, out.NumberFormat);
        double textWidth = ReportTextWidth(text->Font, out.Text);
        const double lineHeight = ReportLineHeight(text->Font);
        const double width = text->Width > 0 ? text->Width : textWidth;
        double itemHeight = text->Height > 0 ? text->Height : lineHeight;
        out.WordWrap = text->WordWrap && text->Width > 0;
        if (out.WordWrap) {
            // The lines are broken here, once, and printed as they are.
            out.Lines = ReportWrappedLines(text->Font, out.Text, width);
            const double wrapped = out.Lines.size() * lineHeight;
            if (text->AutoStretch) itemHeight = std::max(itemHeight, wrapped);
            // Without AutoStretch the item shows the lines its height holds.
            const auto shown = std::max<qsizetype>(1, static_cast<qsizetype>((itemHeight + 0.01) / lineHeight));
            if (out.Lines.size() > shown) out.Lines = out.Lines.mid(0, shown);
            out.Rect = QRectF(x + text->Left, y_ + text->Top, width, itemHeight);
            // The glyphs lie where the widest printed line does.
            double widest = 0;
            for (const QString& line : out.Lines) widest = std::max(widest, ReportTextWidth(out.Font, line));
            out.Extent = QRectF(AlignedLeft(out.Rect, out.Alignment, widest), out.Rect.top(), widest,
                                out.Lines.size() * lineHeight);
        } else {
            out.Lines = QStringList{out.Text};
            out.Rect = QRectF(x + text->Left, y_ + text->Top, width, itemHeight);
            if (text->Width > 0 && textWidth > width && !out.IsNumber && text->CutToWidth) {
                // A place designed to cut prints the start its width holds;
                // Text stays whole for the exports.
                out.Lines = QStringList{ReportFittingStart(out.Font, out.Text, width)};
                textWidth = ReportTextWidth(out.Font, out.Lines.front());
            } else if (text->Width > 0 && textWidth > width) {
                // Any other text wider than its item (a seven-figure balance
                // in a narrow column, a voucher number of ten digits, an
                // account number of wide letters) prints whole in the size that
                // fits, centred on its line, rather than over the item beside
                // it or cut.
                while (textWidth > width && out.Font.Size > kSmallestFigureSize) {
                    const double fitting = std::floor(out.Font.Size * width / textWidth * 4) / 4;
                    out.Font.Size = std::max(kSmallestFigureSize, std::min(out.Font.Size - 0.25, fitting));
                    textWidth = ReportTextWidth(out.Font, out.Text);
                }
                const double shift = (lineHeight - ReportLineHeight(out.Font)) / 2;
                out.Rect.adjust(0, shift, 0, 0);
            }
            out.Extent = QRectF(AlignedLeft(out.Rect, out.Alignment, textWidth), out.Rect.top(), textWidth,
                                ReportLineHeight(out.Font));
        }
        page_.Texts.push_back(std::move(out));
    }
}

}  // namespace ostrel
