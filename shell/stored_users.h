// The Users table as the store holds it now, for the checks that let a user in
// or refuse a command: the login, the access check and the commands that need
// a login. The main window's tblUsers keeps what it read when the company was
// opened; another copy of the program may have changed a password, taken a
// right away or deleted a user since.
#pragma once

#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

class TComponent;
class TVOVIDAQuery;

// One user as stored.
struct TStoredUser {
    std::string Name;       // UserName (Windows-1252)
    std::string Password;   // Password; a Null one reads as empty
    bool Security = false;  // the Security right; a Null one reads as false
};

// The Users table as a statement reads it when made.
class TStoredUsers {
public:
    // The open company's ("myDatabase" of "mySession"), or the Users table of
    // another database (a folder) through another session.
    explicit TStoredUsers(const std::string& Database = "myDatabase", const std::string& Session = "mySession");
    ~TStoredUsers();
    TStoredUsers(const TStoredUsers&) = delete;
    TStoredUsers& operator=(const TStoredUsers&) = delete;

    // No user is stored: security is off.
    bool Empty() const;
    // Every user, in the table's order.
    std::vector<TStoredUser> All();
    // The row whose UserName is name exactly (letter case counts); none when
    // there is no such row.
    std::optional<TStoredUser> Find(const std::string& name);
    // Whether the user named name has the Boolean right of that column; false
    // when the user has no row or the right is Null.
    bool HasRight(const std::string& name, const std::string& right);
    // The user that a login typed as userName and password lets in, as the
    // login compares them: the name exactly, letter case counting, and both
    // without their trailing blanks (a text field keeps none); a name or a
    // password holding a character Windows-1252 lacks matches nothing; a
    // user saved without a password is matched by the empty one. None when
    // they match no user.
    std::optional<TStoredUser> Login(const QString& userName, const QString& password);
    // Every user by name, with the Boolean columns set in the row (a Null
    // one reads as false).
    std::map<std::string, std::set<std::string>> Rights();

private:
    // The user of the statement's current row.
    TStoredUser Current() const;
    std::unique_ptr<TComponent> owner_;
    TVOVIDAQuery* query_ = nullptr;  // all the rows, owned by owner_
};

}  // namespace ostrel
