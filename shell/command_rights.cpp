#include "shell/command_rights.h"

#include <QObject>
#include <QTimer>
#include <array>
#include <memory>
#include <stdexcept>
#include <utility>

#include "platform/application.h"
#include "platform/form_base.h"
#include "platform/message_service.h"
#include "shell/company_session.h"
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

std::function<void()>& LoginOffer() {
    static std::function<void()> logIn;
    return logIn;
}

bool loginOffered = false;  // a login offered is to come

// What a login offered is asked under: made anew with each way of logging in
// set, so that a login offered under one that was replaced since never comes.
std::unique_ptr<QObject>& OfferContext() {
    static std::unique_ptr<QObject> context;
    return context;
}

QString SecurityTitle() { return Application().Title() + QStringLiteral(" Security"); }

// A refusal of Command while nobody is logged in to the open company, which
// has users: asks whether to log in, and a Yes asks the login once the
// refused command has ended; the command may then be tried again.
void OfferLogin(const QString& Command) {
    const TCompanySession& session = CompanySession();
    // The company had no users when it was opened here, and another copy of
    // the program has added one since; or a login was cancelled.
    const QString nobody = session.UsersCameAfterLogin()
                               ? QStringLiteral("No one is logged in to this company, which has users now: ")
                               : QStringLiteral("No one is logged in to this company: ");
    if (MessageBox(nobody + Command + QStringLiteral(" is available once a user has logged in.\n\nLog in now?"),
                   SecurityTitle(), mbYes | mbNo, TMsgIcon::Stop, mrYes) != mrYes ||
        loginOffered) {
        return;
    }
    loginOffered = true;
    QTimer::singleShot(0, OfferContext().get(), [] {
        loginOffered = false;
        // Someone may have logged in meanwhile, or the company closed.
        const TCompanySession& now = CompanySession();
        if (!now.CompanyOpen() || !now.UserName().isEmpty() || !LoginOffer()) return;
        RunGuarded([] { LoginOffer()(); });
    });
}

// Says that Command is refused to whoever is logged in: the user by name, or
// that nobody is logged in (with the login offered where one can be made).
void SayRefused(const QString& Command) {
    const TCompanySession& session = CompanySession();
    if (!session.UserName().isEmpty()) {
        MessageBox(session.UserName() + QStringLiteral(" is not allowed access to ") + Command + QLatin1Char('.'),
                   SecurityTitle(), mbOK, TMsgIcon::Stop);
        return;
    }
    if (session.CompanyOpen() && !session.PackRepairOnly() && LoginOffer() && OfferContext()) {
        OfferLogin(Command);
        return;
    }
    MessageBox(QStringLiteral("No one is logged in to this company: ") + Command +
                   QStringLiteral(" is available once a user has logged in."),
               SecurityTitle(), mbOK, TMsgIcon::Stop);
}

std::string AnsiOf(const QString& Text) { return vovida::Utf8ToAnsi(Text.toStdString()); }

}  // namespace

bool HasAccess(const QString& Right, const QString& Caption) {
    TCompanySession& session = CompanySession();
    // While the Users table can't be read nobody is logged in: Pack/Repair,
    // which repairs it, is the one command left.
    if (session.PackRepairOnly()) {
        if (Right == QLatin1String(kPackRepairRight.Name)) return true;
        MessageBox(QStringLiteral("No one is logged in: the Users table of this company can't be read.\n"
                                  "Run File > General > Pack/Repair to repair it."),
                   SecurityTitle(), mbOK, TMsgIcon::Stop);
        return false;
    }
    if (session.AllowedAsStored(AnsiOf(Right))) return true;
    SayRefused(Caption.isEmpty() ? Right : Caption);
    return false;
}

bool HasLogin(const QString& Caption) {
    TCompanySession& session = CompanySession();
    if (session.CompanyOpen() && !session.PackRepairOnly() && session.AllowedAsStored(std::string())) return true;
    if (Caption.isEmpty()) return false;
    SayRefused(Caption);
    return false;
}

void SetLoginOffer(std::function<void()> LogIn) {
    OfferContext() = LogIn ? std::make_unique<QObject>() : nullptr;
    LoginOffer() = std::move(LogIn);
    loginOffered = false;
}

void RequireAccess(const TRight& Right) {
    if (!Allowed(Right)) throw vovida::EAbort();
}

void RequireLogin(const QString& Caption) {
    if (!HasLogin(Caption)) throw vovida::EAbort();
}

bool Allowed(const TRight& Right) { return HasAccess(Text(Right.Name), Text(Right.Caption)); }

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
    if (!CompanySession().WritesToOpenCompany(Write)) return;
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
