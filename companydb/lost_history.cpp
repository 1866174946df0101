#include "companydb/lost_history.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <set>
#include <sstream>

#include "platform/screen_text.h"
#include "shell/ostrel_form.h"
#include "platform/disk_path.h"
#include "storage/components/database_component.h"
#include "storage/lib/database_error.h"
#include "storage/lib/os_layer.h"

namespace ostrel {

namespace {

// The file's lines:
//   "Ostrel GL History rows lost" (what the file is, for a reader who finds it)
//   "unnamed" N                   rows lost that no voucher names
//   "row" JVID account sub1 sub2 sub3 year period amount
// a missing sub-account as "-", the amount in ten-thousandths.
constexpr const char* kHeading = "Ostrel GL History rows lost";
constexpr const char* kFileName = "GLHist.lost";

// The file's full name; empty for a company on a database server.
std::string FileName() {
    const std::string folder = frmOstrel ? frmOstrel->VOVIDADatabase1->Directory() : std::string();
    return folder.empty() ? std::string() : vovida::ResolveFileName(folder + "/" + kFileName);
}

TLostHistory Read(const std::string& Name) {
    TLostHistory lost;
    QFile file(DiskPathOfName(Name));
    if (!file.open(QIODevice::ReadOnly)) return lost;
    std::istringstream in(file.readAll().toStdString());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "unnamed") {
            std::int64_t count = 0;
            if (fields >> count && count > 0) lost.Unnamed += count;
        } else if (kind == "row") {
            TLostHistoryRow row;
            std::string subs[3];
            std::int64_t amount = 0;
            if (!(fields >> row.JVID >> row.Key.Account >> subs[0] >> subs[1] >> subs[2] >> row.Year >> row.Period >>
                  amount))
                continue;  // a line nobody could have meant
            bool readable = true;
            for (std::size_t i = 0; i < 3; ++i) {
                if (subs[i] == "-") continue;
                try {
                    row.Key.Sub[i] = std::stoi(subs[i]);
                } catch (const std::exception&) {
                    readable = false;
                }
            }
            row.Amount = vovida::Currency::FromRaw(amount);
            if (readable) lost.Rows.push_back(row);
        }
    }
    return lost;
}

// Writes Lost in place of the file (whole or not at all), or removes the
// file when nothing is left.
void Write(const std::string& Name, const TLostHistory& Lost) {
    if (Lost.Empty()) {
        if (vovida::DiskFileExists(Name) && !vovida::DeleteDiskFile(Name))
            throw vovida::EDatabaseError("Unable to remove " + Name);
        return;
    }
    std::ostringstream out;
    out << kHeading << "\n";
    if (Lost.Unnamed > 0) out << "unnamed " << Lost.Unnamed << "\n";
    for (const TLostHistoryRow& row : Lost.Rows) {
        out << "row " << row.JVID << " " << row.Key.Account;
        for (const auto& sub : row.Key.Sub) out << " " << (sub ? std::to_string(*sub) : std::string("-"));
        out << " " << row.Year << " " << row.Period << " " << row.Amount.Value << "\n";
    }
    QSaveFile file(DiskPathOfName(Name));
    const std::string text = out.str();
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.commit())
        throw vovida::EDatabaseError("Unable to write to " + Name);
}

}  // namespace

void RememberLostHistory(const TLostHistory& Lost) {
    const std::string name = FileName();
    if (name.empty() || Lost.Empty()) return;
    TLostHistory known = Read(name);
    known.Unnamed += Lost.Unnamed;
    for (const TLostHistoryRow& row : Lost.Rows)
        if (std::find(known.Rows.begin(), known.Rows.end(), row) == known.Rows.end()) known.Rows.push_back(row);
    Write(name, known);
}

TLostHistory KnownLostHistory() {
    const std::string name = FileName();
    if (name.empty() || !vovida::DiskFileExists(name)) return {};
    const TLostHistory known = Read(name);
    // A row still lost is one a posted voucher calls for and GL History lacks.
    const std::vector<TLostHistoryRow> missing = MissingHistoryRows();
    std::multiset<TLostHistoryRow> open(missing.begin(), missing.end());
    TLostHistory still;
    still.Unnamed = known.Unnamed;
    for (const TLostHistoryRow& row : known.Rows) {
        const auto at = open.find(row);
        if (at == open.end()) continue;
        open.erase(at);
        still.Rows.push_back(row);
    }
    if (still.Rows.size() != known.Rows.size() || still.Empty()) {
        // Tidying only: a folder that can't be written to keeps the file,
        // and what is still lost is told all the same.
        try {
            Write(name, still);
        } catch (const std::exception&) {
        }
    }
    return still;
}

void ForgetLostHistory() {
    const std::string name = FileName();
    if (!name.empty()) Write(name, {});
}

std::vector<std::string> LostHistoryText(const TLostHistory& Lost, std::size_t Limit) {
    std::vector<std::string> lines = LostHistoryRowLines(Lost.Rows, Limit);
    if (Lost.Unnamed > 0)
        lines.push_back(std::to_string(Lost.Unnamed) + (Lost.Unnamed == 1 ? " GL History row" : " GL History rows") +
                        " lost that no posted voucher names.");
    return lines;
}

}  // namespace ostrel
