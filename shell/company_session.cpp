#include "shell/company_session.h"

#include <QFileInfo>

#include "platform/component.h"
#include "platform/disk_path.h"
#include "shell/stored_users.h"
#include "storage/components/database_component.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"
#include "storage/components/table_writes.h"
#include "storage/engine/data_directory.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/path_names.h"

namespace ostrel {

bool SecurityActive = false;

namespace {

// Whether two folder paths (as the engine keeps them) name one folder: alike
// without regard to case, as the engine finds names, or one folder on disk.
bool SameFolder(const std::string& A, const std::string& B) {
    auto plain = [](const std::string& folder) {
        return vovida::RemoveTrailingBackslashes(vovida::NormalizePathDelimiters(folder));
    };
    const std::string a = plain(A), b = plain(B);
    if (vovida::AnsiSameText(a, b)) return true;
    auto onDisk = [](const std::string& folder) { return QFileInfo(DiskPathOfName(folder)).canonicalFilePath(); };
    const QString disk = onDisk(a);
    return !disk.isEmpty() && disk.compare(onDisk(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

TCompanySession::TCompanySession() = default;

TCompanySession::~TCompanySession() = default;

TCompanySession& CompanySession() {
    static TCompanySession session;
    return session;
}

void TCompanySession::SetDataComponents(TVOVIDASession* Session, TVOVIDADatabase* Database, TVOVIDATable* Users) {
    // What watched the table of the components before goes with them, and
    // no company is open on the new ones.
    ForgetUsers();
    DropWatch();
    if (users_) users_->BeforeClose = nullptr;
    companyOpen_ = loggedIn_ = packRepairOnly_ = false;
    userName_.clear();
    session_ = Session;
    database_ = Database;
    users_ = Users;
    if (users_) {
        // The table's files are changed only with every component on it
        // closed (Pack/Repair, the kept copy put back, a mend): what watches
        // it closes with the main window's.
        users_->BeforeClose = [this](TDataSet*) { ForgetUsers(); };
    }
}

// ---------------------------------------------------------------------------
// The company open

void TCompanySession::BeginOpen() {
    ForgetUsers();
    companyOpen_ = false;
    loggedIn_ = false;
    packRepairOnly_ = false;
    SecurityActive = true;
    userName_.clear();
}

void TCompanySession::EndOpen(bool Opened) { companyOpen_ = Opened; }

void TCompanySession::Closed() {
    ForgetUsers();
    companyOpen_ = false;
}

bool TCompanySession::Remote() const { return session_ != nullptr && session_->SessionType() == stRemote; }

bool TCompanySession::WritesToOpenCompany(const TTableWrite& Write) const {
    if (!companyOpen_ || Write.Directory == nullptr || database_ == nullptr) return false;
    const std::string table = vovida::NormalizePathDelimiters(vovida::TrimName(Write.Table));
    // A table named by a path is one of that folder (or of the in-memory
    // database); a bare name one of the database the write works in.
    if (vovida::IsPathName(table)) {
        const std::string folder = vovida::ExtractFileFolder(table);
        if (vovida::IsMemoryDatabase(folder)) return false;
        if (Remote()) return vovida::AnsiSameText(vovida::TrimBackslashes(folder), database_->RemoteDatabase());
        return SameFolder(folder, database_->Directory());
    }
    const vovida::TDataDirectory& database = *Write.Directory;
    if (database.IsInMemory()) return false;
    if (database.IsRemote()) {
        return Remote() && vovida::AnsiSameText(database.GetDatabaseName(), database_->RemoteDatabase());
    }
    return !Remote() && SameFolder(database.GetDirectoryPath(), database_->Directory());
}

// ---------------------------------------------------------------------------
// Who is logged in

void TCompanySession::LoggedInWithoutUsers() {
    SecurityActive = false;
    userName_.clear();
    loggedIn_ = true;
    packRepairOnly_ = false;
}

void TCompanySession::LoggedInAs(const QString& User) {
    SecurityActive = true;
    userName_ = User;
    loggedIn_ = true;
    packRepairOnly_ = false;
}

void TCompanySession::NobodyLoggedIn() {
    SecurityActive = true;
    userName_.clear();
    loggedIn_ = false;
}

void TCompanySession::UsersUnreadable() {
    NobodyLoggedIn();
    packRepairOnly_ = true;
}

bool TCompanySession::UsersCameAfterLogin() const {
    return companyOpen_ && loggedIn_ && !packRepairOnly_ && userName_.isEmpty();
}

void TCompanySession::UserSaved(const std::string& Stored, const std::string& Saved) {
    if (userName_.isEmpty() || Stored == Saved) return;
    if (vovida::Utf8ToAnsi(userName_.toStdString()) != Stored) return;
    userName_ = QString::fromStdString(vovida::AnsiToUtf8(Saved));
}

// ---------------------------------------------------------------------------
// The rights as stored

bool TCompanySession::AllowedAsStored(const std::string& Right) {
    // Without an open company there is no Users table to read: what the last
    // open left holds (off before any, on after one that failed).
    if (!companyOpen_) return !SecurityActive;
    const TUsersRights& users = UsersAsStored();
    // Security is on while a user is stored, whatever the table held when
    // the company was opened: the first user added in another copy holds at
    // this copy's next check, and so does the last one deleted.
    SecurityActive = !users.empty();
    if (!SecurityActive) return true;
    // While security is on, no name (nobody logged in) has no rights.
    if (userName_.isEmpty()) return false;
    const auto user = users.find(vovida::Utf8ToAnsi(userName_.toStdString()));
    if (user == users.end()) return false;
    return Right.empty() || user->second.count(Right) > 0;
}

const TCompanySession::TUsersRights& TCompanySession::UsersAsStored() {
    // The counters first: a change made while the rows are read moves them
    // past those kept, and the next check reads the rows again.
    const std::optional<std::uint64_t> counters = UsersChangeCount();
    if (counters && read_ && readAt_ == counters) return *read_;
    // A statement reads the rows as they stand now, not the buffers a table
    // component of this copy read before.
    read_ = TStoredUsers().Rights();
    readAt_ = counters;
    ++usersReads_;
    return *read_;
}

std::optional<std::uint64_t> TCompanySession::UsersChangeCount() {
    // A database server's table keeps its counters to itself. While the main
    // window's Users table is closed, its files may be about to change (only
    // a table nobody has open can be repaired or replaced): nothing more is
    // opened on it.
    if (Remote() || users_ == nullptr || !users_->Active()) {
        ForgetUsers();
        return std::nullopt;
    }
    try {
        if (watch_ == nullptr || !watch_->Active()) {
            read_.reset();
            if (watch_ == nullptr) {
                watchOwner_ = std::make_unique<TComponent>(nullptr);
                watch_ = new TVOVIDATable(watchOwner_.get());
                watch_->SetName("tblUsersWatched");
                watch_->SetSessionName("mySession");
                watch_->SetDatabaseName("myDatabase");
                watch_->SetTableName("Users.DAT");
                watch_->SetReadOnly(true);
            }
            watch_->Open();
        }
        // The table's read lock, which re-reads its header: another copy's
        // change is seen once it is written, this copy's at once.
        return watch_->LookForChanges();
    } catch (const std::exception&) {
        // What can't watch the table reads it at each check, and raises
        // there what reading it raises.
        ForgetUsers();
        return std::nullopt;
    }
}

void TCompanySession::ForgetUsers() {
    read_.reset();
    readAt_.reset();
    if (watch_ == nullptr) return;
    try {
        watch_->Close();
    } catch (const std::exception&) {
        // Closed as far as it goes; made anew at the next check.
        DropWatch();
    }
}

void TCompanySession::DropWatch() {
    watch_ = nullptr;
    watchOwner_.reset();
}

}  // namespace ostrel
