// What the balance windows' tests share: money from units, a save dialog
// answered with a fixed path, the amount columns of a printed list and its
// first page saved beside the screenshots.
#pragma once

#include <QImage>
#include <QPainter>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/preview_form.h"
#include "platform/report_export.h"
#include "platform/report_layout.h"
#include "platform/report_pages.h"
#include "storage/lib/currency.h"

namespace ostrel {

using vovida::Currency;

inline Currency C(double units) {
    Currency c;
    Currency::FromDouble(units, c);
    return c;
}

// Save dialogs answered with a fixed path.
struct SaveTo : TReportDialogs {
    explicit SaveTo(QString path) : path_(std::move(path)) { previous_ = SetReportDialogs(this); }
    ~SaveTo() override { SetReportDialogs(previous_); }
    bool ExecutePrintDialog(TPrintDialogOptions&, QWidget*) override { return false; }
    bool ExecuteSaveDialog(TSaveDialogOptions& options, QWidget*) override {
        proposed = options.FileName;
        options.FileName = path_;
        return true;
    }
    void PrintPages(const TReportPages&) override {}
    bool OpenFile(const QString&) override { return true; }
    QString proposed;

private:
    QString path_;
    TReportDialogs* previous_ = nullptr;
};

// Every amount of a printed column, as a number ("CR" negative); the last is the total.
inline std::map<std::string, std::vector<Currency>> AmountColumns(const std::vector<std::string>& dump) {
    std::map<std::string, std::vector<Currency>> columns;
    for (const std::string& line : dump) {
        std::istringstream in(line);
        std::string page, top, left, text;
        in >> page >> top >> left;
        std::getline(in, text);
        if (!text.empty() && text[0] == ' ') text.erase(0, 1);
        if (!text.empty() && text.back() == '*') text.pop_back();
        if (text.empty() || text.find_first_not_of("0123456789,.CR") != std::string::npos || text.find('.') == std::string::npos) continue;
        bool negative = text.size() > 2 && text.substr(text.size() - 2) == "CR";
        if (negative) text.resize(text.size() - 2);
        std::string digits;
        for (char c : text) if (c != ',') digits += c;
        columns[left].push_back(negative ? -C(std::stod(digits)) : C(std::stod(digits)));
    }
    return columns;
}

inline void SavePages(const TReportPages& pages, const char* name) {
    const char* dir = std::getenv("OSTREL_SCREENSHOT_DIR");
    if (dir == nullptr) return;
    const QSizeF paper = pages.PaperSize();
    QImage image((paper * 1.5).toSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    DrawReportPage(painter, pages.Page(1), 1.5);
    painter.end();
    image.save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
    ExportReportToPdf(pages, QString::fromLocal8Bit(dir) + "/" + name + ".pdf");
}

}  // namespace ostrel
