#include "shell/command_rights.h"

#include <array>
#include <stdexcept>
#include <utility>

#include "shell/ostrel_form.h"
#include "storage/components/table_writes.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"
#include "storage/lib/path_names.h"

namespace ostrel {

namespace {

QString Text(const char* Latin) { return QString::fromLatin1(Latin); }

// The commands' writes being made now, innermost last.
std::vector<TWritesUnder*>& Commands() {
    static std::vector<TWritesUnder*> commands;
    return commands;
}

struct TTableKept {
    const char* Table;
    const TRight* Right;
};

// The tables whose every write, made by no command that names its own right,
// is a write under the right of the window that edits them.
constexpr std::array kTablesKept{
    TTableKept{"Users", &kSecurityRight},      TTableKept{"Company", &kYourCompanyRight},
    TTableKept{"Logo", &kYourCompanyRight},    TTableKept{"GLAccnt", &kGLAccountsRight},
    TTableKept{"GLAcSub1", &kGLAccountsRight}, TTableKept{"GLAcSub2", &kGLAccountsRight},
    TTableKept{"GLAcSub3", &kGLAccountsRight}, TTableKept{"JV", &kJVsRight},
    TTableKept{"JVDet", &kJVsRight},           TTableKept{"JVCtl", &kJVsRight},
    TTableKept{"GLActual", &kJVsRight},        TTableKept{"GLHist", &kJVsRight},
    TTableKept{"GLBudget", &kGLBudgetRight},   TTableKept{"FStmt", &kGLReportsRight},
    TTableKept{"FStmtCtl", &kGLReportsRight},  TTableKept{"FStmtLin", &kGLReportsRight},
    TTableKept{"FStmtLAc", &kGLReportsRight},  TTableKept{"FStmtLTo", &kGLReportsRight},
};

// The table's name without its folder and data extension.
std::string BareTableName(const std::string& Table) {
    return vovida::ExtractBaseFileName(vovida::NormalizePathDelimiters(vovida::TrimName(Table)), ".DAT");
}

// The fault of a write no right guards: a command that writes the table must
// name the rights it writes under.
class EUnguardedWrite : public std::runtime_error {
public:
    explicit EUnguardedWrite(const std::string& Table)
        : std::runtime_error("The table '" + Table +
                             "' of this company was about to be written by a command that names no right it "
                             "writes under; nothing was written.") {}
};

}  // namespace

void RequireAccess(const TRight& Right) {
    if (!Allowed(Right)) throw vovida::EAbort();
}

void RequireLogin(const QString& Caption) {
    if (!frmOstrel->HasLogin(Caption)) throw vovida::EAbort();
}

bool Allowed(const TRight& Right) { return frmOstrel->HasAccess(Text(Right.Name), Text(Right.Caption)); }

const TRight* TableRight(std::string_view Table) {
    const std::string name(Table);
    for (const TTableKept& kept : kTablesKept) {
        if (vovida::AnsiSameText(kept.Table, name)) return kept.Right;
    }
    return nullptr;
}

TWritesUnder::TWritesUnder(std::initializer_list<TRight> Rights) : TWritesUnder(TKind::Rights, Rights, nullptr) {}

TWritesUnder::TWritesUnder(TKind Kind, std::vector<TRight> Rights, const char* Caption)
    : kind_(Kind), rights_(std::move(Rights)), caption_(Caption) {
    Commands().push_back(this);
}

TWritesUnder TWritesUnder::Login(const char* Caption) { return TWritesUnder(TKind::Login, {}, Caption); }

TWritesUnder TWritesUnder::Program() { return TWritesUnder(TKind::Program, {}, nullptr); }

TWritesUnder::~TWritesUnder() {
    std::vector<TWritesUnder*>& commands = Commands();
    for (auto i = commands.end(); i != commands.begin();) {
        if (*--i == this) {
            commands.erase(i);
            break;
        }
    }
}

void TWritesUnder::Ask() {
    if (allowed_) return;
    switch (kind_) {
        case TKind::Program: break;
        case TKind::Login: RequireLogin(Text(caption_)); break;
        case TKind::Rights:
            for (const TRight& right : rights_) RequireAccess(right);
            break;
    }
    allowed_ = true;
}

void GuardCompanyWrite(const TTableWrite& Write) {
    if (frmOstrel == nullptr || !frmOstrel->WritesToOpenCompany(Write)) return;
    if (!Commands().empty()) {
        Commands().back()->Ask();
        return;
    }
    const std::string table = BareTableName(Write.Table);
    if (const TRight* right = TableRight(table)) {
        RequireAccess(*right);
        return;
    }
    // A server names a table of its in-memory database as bare as one of the
    // company's: only the company's tables kept under a right are told.
    if (!Write.Resolved) return;
    throw EUnguardedWrite(table.empty() ? std::string("(every table)") : table);
}

}  // namespace ostrel
