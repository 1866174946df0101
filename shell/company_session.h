// Who is logged in to the open company, and what its Users table lets them
// do as it is stored now: the one place that knows it. The main window opens
// companies and logs users in (shell/ostrel_form.h) and tells it here; the
// rights door (shell/command_rights.h) asks it at every command and every
// write. It knows no window.
//
// The rights as stored: another copy of the program may take a right away,
// delete a user or add the first user at any moment, and this copy's next
// write must go by it. The Users table's rows are read again only when the
// table changed since they were read: its change counters, which every
// change moves (another process's too, once written), are looked at in the
// table's header at each check, a read lock and a few hundred bytes, where a
// read of the rows is a statement over the whole table. They are looked at
// while the main window's Users table is open, as it is while a company is
// open (whoever changes the table's files closes it first, and opens it again
// after); otherwise, and on a database server, the rows are read at each
// check.
#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace ostrel {

class TComponent;
class TVOVIDADatabase;
class TVOVIDASession;
class TVOVIDATable;
struct TTableWrite;

// The open company has users, as its last access check read them: every
// access is checked while it is on (shared; the session sets it).
extern bool SecurityActive;

class TCompanySession {
public:
    TCompanySession();
    ~TCompanySession();
    TCompanySession(const TCompanySession&) = delete;
    TCompanySession& operator=(const TCompanySession&) = delete;

    // The main window's data components, which every table of the program
    // binds to ("mySession", "myDatabase"), and its Users table, kept open
    // while a company is: whoever changes the table's files closes it first,
    // and what this keeps open on the table closes with it. Null pointers:
    // none (the main window is gone).
    void SetDataComponents(TVOVIDASession* Session, TVOVIDADatabase* Database, TVOVIDATable* Users);
    TVOVIDASession* Session() const { return session_; }
    TVOVIDADatabase* Database() const { return database_; }

    // --- the company open

    // A company is about to open (or none is): nobody is logged in, and
    // every access is checked until its users are read.
    void BeginOpen();
    // The open ended; Opened when a company is open now.
    void EndOpen(bool Opened);
    // The open company's windows and its session were closed: what is
    // written until the next open is no open company's.
    void Closed();
    bool CompanyOpen() const { return companyOpen_; }
    // Whether a write goes to a table of the open company (its database, or
    // its folder named in a table's path); false while no company is open.
    bool WritesToOpenCompany(const TTableWrite& Write) const;

    // --- who is logged in

    // The login found no users: nobody logs in, and every access passes
    // while none is stored.
    void LoggedInWithoutUsers();
    // User (the name as stored) logged in.
    void LoggedInAs(const QString& User);
    // Nobody is logged in to the open company, which has users: a login
    // cancelled or being asked.
    void NobodyLoggedIn();
    // The Users table can't be trusted: nobody can be let in, Pack/Repair
    // alone may run.
    void UsersUnreadable();
    // A login let someone in to the open company, or found no users.
    bool LoggedIn() const { return loggedIn_; }
    bool PackRepairOnly() const { return packRepairOnly_; }
    // The logged-in user; empty while nobody is.
    const QString& UserName() const { return userName_; }
    // True while nobody is logged in to the open company because it had no
    // users at its login: once it has some, a refusal asks for the login.
    bool UsersCameAfterLogin() const;
    // The row of the user named Stored (as stored before) was saved in this
    // copy under the name Saved: when that user is the one logged in, the
    // session goes on under the new name.
    void UserSaved(const std::string& Stored, const std::string& Saved);

    // --- the rights as stored

    // Whether the logged-in user may use the right of that column (any
    // command that needs a login when Right is empty), by the Users table as
    // stored now: always while no user is stored (SecurityActive turns off);
    // otherwise only a user whose row is still there, with the right set,
    // and nobody while nobody is logged in. Without an open company, what
    // the last open left holds. Raises what reading the table raises.
    bool AllowedAsStored(const std::string& Right);
    // How many times the Users table's rows were read for AllowedAsStored
    // since the program started (a read when they changed, or at each check
    // where the table's change counters can't be seen).
    std::uint64_t UsersReads() const { return usersReads_; }

private:
    // One user's rights: the names of the Boolean columns that are set.
    using TUsersRights = std::map<std::string, std::set<std::string>>;
    // The users and their rights as stored now: the rows read before while
    // the table's change counters say nothing changed since, else read now.
    const TUsersRights& UsersAsStored();
    // The change counters of the Users table as stored now; none where they
    // can't be seen (a database server's table, a table that won't open) or
    // the main window's Users table is closed.
    std::optional<std::uint64_t> UsersChangeCount();
    // Forgets the rows read and closes what watches the table.
    void ForgetUsers();
    // Frees what watches the table.
    void DropWatch();
    // The session talks to a database server.
    bool Remote() const;

    TVOVIDASession* session_ = nullptr;
    TVOVIDADatabase* database_ = nullptr;
    TVOVIDATable* users_ = nullptr;      // the main window's Users table
    bool companyOpen_ = false;           // a company is open
    bool loggedIn_ = false;              // a login let someone in, or found no users
    bool packRepairOnly_ = false;        // its Users table can't be read
    QString userName_;                   // who logged in; empty for nobody
    std::unique_ptr<TComponent> watchOwner_;  // owns watch_
    TVOVIDATable* watch_ = nullptr;      // the Users table whose counters are looked at
    std::optional<TUsersRights> read_;   // the rows as last read
    std::optional<std::uint64_t> readAt_;  // the change counters they were read at, when seen
    std::uint64_t usersReads_ = 0;
};

// The program's one session.
TCompanySession& CompanySession();

}  // namespace ostrel
