/*
 * Makes the empty tables of a company database from the schema's descriptions, and looks up a
 * database name on a database server. Creation goes through the list of tables, with one temporary
 * table component for each, and writes wherever the main window's database component points at
 * that moment, so that location has to be set first. The server lookup borrows the caller's
 * session: it swaps the administrator's login in, reads the names, and swaps the session's own
 * login back.
 */
#include "companydb/company_database.h"

#include <memory>

#include "companydb/company_schema.h"
#include "platform/application.h"
#include "platform/form_base.h"
#include "platform/string_list.h"
#include "shell/command_rights.h"
#include "shell/session_settings.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"
#include "storage/lib/ansi_text.h"

namespace ostrel {

// Both lists are cleared before they are filled, so a component that carried definitions from an
// earlier use ends up with the schema's alone.
void SetCompanyTableDefs(TVOVIDATable& Table, const TCompanyTable& Schema) {
    Table.FieldDefs().Clear();
    for (const TCompanyField& field : Schema.Fields) {
        Table.FieldDefs().Add(field.Name, field.Type, field.Size, field.Required);
    }
    Table.IndexDefs().Clear();
    for (const TCompanyIndex& index : Schema.Indexes) {
        Table.IndexDefs().Add(index.Name, index.Fields, index.Options, index.DescFields, icNone);
    }
}

void CreateCompanyTable(const TCompanyTable& Table) {
    auto table = std::make_unique<TVOVIDATable>(nullptr);
    table->SetSessionName("mySession");
    table->SetDatabaseName("myDatabase");
    table->SetTableName(Table.Name);
    SetCompanyTableDefs(*table, Table);
    TCreateTableOptions options = CompanyTableOptions();
    // An empty stop word list takes the place of whatever list the options came with. The options
    // keep the address alone, so the list has to live until CreateTable returns.
    TStringList noStopWords;
    options.TextIndexStopWords = &noStopWords;
    table->CreateTable(options);
}

void CreateAllTables() {
    THourGlass wait;
    // A company being made: the program's own writes.
    const TWritesUnder own = TWritesUnder::Program();
    for (const TCompanyTable& table : CompanyTables()) CreateCompanyTable(table);
}

TServerAdminLogin ServerAdminLogin(const TSessionSettings& Settings) {
    return {Settings.remoteUser.toStdString(), Settings.remotePassword.toStdString(), kServerAdminPort};
}

namespace {

// What the server check changes on the session, to be put back.
struct TRemoteLogin {
    std::int32_t Port;
    bool Encryption;
    std::string User;
    std::string Password;
};

TRemoteLogin LoginOf(const TVOVIDASession& Session) {
    return {Session.RemotePort(), Session.RemoteEncryption(), Session.RemoteUser(), Session.RemotePassword()};
}

// The session's settings can change only while it is inactive.
void SetLogin(TVOVIDASession& Session, const TRemoteLogin& Login) {
    Session.SetRemotePort(Login.Port);
    Session.SetRemoteEncryption(Login.Encryption);
    Session.SetRemoteUser(Login.User);
    Session.SetRemotePassword(Login.Password);
}

}  // namespace

bool DatabaseExistsOnServer(TVOVIDASession& Session, const std::string& DatabaseName,
                            const TServerAdminLogin& Admin) {
    if (Session.GetActive()) Session.Close();
    // Read before the first change to the session; both ways out of the try below write these four
    // values back.
    const TRemoteLogin own = LoginOf(Session);
    bool found = false;
    try {
        SetLogin(Session, {Admin.Port, true, Admin.User, Admin.Password});
        Session.SetActive(true);
        Session.StartRemoteServer();
        TStringList names;
        Session.GetRemoteDatabaseNames(names);
        for (int i = 0; i < names.Count() && !found; ++i) {
            found = vovida::AnsiSameText(names.Get(i), DatabaseName);
        }
        // This close is inside the try, so when it fails the handler still tries to close again
        // and restores the login before the error rises.
        Session.Close();
    } catch (...) {
        // The failure is what the caller sees; a failing logout on the way out
        // would only hide it.
        try {
            Session.Close();
        } catch (...) {
        }
        SetLogin(Session, own);
        throw;
    }
    SetLogin(Session, own);
    return found;
}

}  // namespace ostrel
