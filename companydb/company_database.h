// Making a new company database: its 54 empty tables, in a folder or in a
// database on a database server, and asking a server whether it offers a
// database of a name. The company database dialog runs both; they work on the
// main window's session "mySession" and database "myDatabase".
#pragma once

#include <cstdint>
#include <string>

namespace ostrel {

struct TCompanyTable;
struct TSessionSettings;
class TVOVIDASession;
class TVOVIDATable;

// Fills Table's field and index definitions with those of the company table
// Schema, as a new company database creates it.
void SetCompanyTableDefs(TVOVIDATable& Table, const TCompanyTable& Schema);

// Creates one company table in the database "myDatabase" of session "mySession"
// through a table component of its own, which is freed also when the creation
// fails. Raises the engine's error (13060 when the table exists).
void CreateCompanyTable(const TCompanyTable& Table);

// Creates the 54 tables of a company database, in CompanyTables() order, in the
// database that "myDatabase" points at (its directory, or its remote database).
// The first failure stops the run and rises: the tables made before it stay, the
// later ones are not made. The tables stay empty; no control row is written.
// Shows the hourglass meanwhile.
void CreateAllTables();

// The server's administration port.
inline constexpr std::int32_t kServerAdminPort = 12006;

// The login of a database server's administrator.
struct TServerAdminLogin {
    std::string User;
    std::string Password;                   // never logged or shown
    std::int32_t Port = kServerAdminPort;
};

// The administrator login of the settings file (its RemoteUser and
// RemotePassword, as the main window read them) on the administration port.
TServerAdminLogin ServerAdminLogin(const TSessionSettings& Settings);

// Whether the server of the remote session Session offers a database named
// DatabaseName (letter case ignored). Closes the session when it is active (the
// caller has closed the company first), logs on as Admin with encryption on,
// asks the server to start accepting connections and reads its database names,
// then closes the session. The session's own port, encryption, user and password
// are put back on every path, also when the logon or a request fails; such a
// failure rises. Leaves the session inactive.
bool DatabaseExistsOnServer(TVOVIDASession& Session, const std::string& DatabaseName,
                            const TServerAdminLogin& Admin);

}  // namespace ostrel
