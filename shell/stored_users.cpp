/*
 * Reads the whole Users table with one statement when the object is made, then answers every
 * question from those rows. The methods share the statement's cursor: a walk moves it, and a
 * successful Find leaves it on the row found. The rows aren't read again, so a check that needs
 * the present state needs a new object.
 */
#include "shell/stored_users.h"

#include "platform/component.h"
#include "platform/field.h"
#include "platform/kept_text.h"
#include "platform/variant.h"
#include "storage/components/query_component.h"
#include "storage/lib/ansi_text.h"

namespace ostrel {

TStoredUsers::TStoredUsers(const std::string& Database, const std::string& Session)
    : owner_(std::make_unique<TComponent>(nullptr)) {
    query_ = new TVOVIDAQuery(owner_.get());
    query_->SetName("qryStoredUsers");
    query_->SetSessionName(Session);
    query_->SetDatabaseName(Database);
    query_->SQL().Add("SELECT * FROM Users");
    // A statement reads the rows as they stand now, not the buffers a table
    // component of this copy read before.
    query_->Open();
}

// Defined here because the header only declares TComponent, and unique_ptr needs the complete type
// to delete it.
TStoredUsers::~TStoredUsers() = default;

bool TStoredUsers::Empty() const { return query_->IsEmpty(); }

namespace {

bool BooleanOf(const TField* field) { return !field->IsNull() && field->AsBoolean(); }

}  // namespace

std::vector<TStoredUser> TStoredUsers::All() {
    std::vector<TStoredUser> users;
    for (query_->First(); !query_->Eof(); query_->Next()) users.push_back(Current());
    return users;
}

std::optional<TStoredUser> TStoredUsers::Find(const std::string& name) {
    // An empty name never matches, even if a row holds one.
    if (name.empty()) return std::nullopt;
    const TField* stored = query_->FieldByName("UserName");
    // Letter case counts: the rows are compared as stored.
    for (query_->First(); !query_->Eof(); query_->Next()) {
        if (!stored->IsNull() && stored->AsString() == name) return Current();
    }
    return std::nullopt;
}

TStoredUser TStoredUsers::Current() const {
    auto text = [this](const char* name) {
        const TField* field = query_->FieldByName(name);
        return field->IsNull() ? std::string() : field->AsString();
    };
    return TStoredUser{text("UserName"), text("Password"), BooleanOf(query_->FieldByName("Security"))};
}

std::optional<TStoredUser> TStoredUsers::Login(const QString& userName, const QString& password) {
    // Tested before the conversion below, so that text Windows-1252 can't hold is never compared
    // in an altered form.
    if (!KeptExactly(userName) || !KeptExactly(password)) return std::nullopt;
    // Only trailing blanks go: "Ann  " becomes "Ann", while " Secret" keeps its blank and doesn't
    // match "Secret".
    auto stored = [](const QString& text) {
        std::string kept = vovida::Utf8ToAnsi(text.toStdString());
        while (!kept.empty() && kept.back() == ' ') kept.pop_back();
        return kept;
    };
    std::optional<TStoredUser> user = Find(stored(userName));
    if (!user || user->Password != stored(password)) return std::nullopt;
    return user;
}

bool TStoredUsers::HasRight(const std::string& name, const std::string& right) {
    // Find is called for its cursor too: the right is then read from the row it stopped on.
    if (!Find(name)) return false;
    return BooleanOf(query_->FieldByName(right));
}

std::map<std::string, std::set<std::string>> TStoredUsers::Rights() {
    std::map<std::string, std::set<std::string>> rights;
    const TField* name = query_->FieldByName("UserName");
    for (query_->First(); !query_->Eof(); query_->Next()) {
        // Made even when no right is set, so such a user appears with an empty set; rows with the
        // same name would share one set.
        std::set<std::string>& set = rights[name->IsNull() ? std::string() : name->AsString()];
        for (const TField* field : query_->Fields()) {
            if (field->DataType() == ftBoolean && BooleanOf(field)) set.insert(field->FieldName());
        }
    }
    return rights;
}

}  // namespace ostrel
