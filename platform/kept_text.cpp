/*
 * Refuses text that doesn't convert exactly to the ANSI encoding, with a message naming the box or
 * folder at fault. KeepTypedTextExactly ties the check to an edit box through its field's
 * OnSetText, which compares, refuses by raising EDatabaseError, or stores the text.
 */
#include "platform/kept_text.h"

#include <QAbstractButton>
#include <QPointer>
#include <QRegularExpression>

#include "platform/db_controls.h"
#include "platform/field.h"
#include "platform/form_base.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"

namespace ostrel {

namespace {

// Begins with a blank because it is appended to a caption or a quoted folder name.
constexpr char kOnlyWestern[] =
    " must contain only letters, digits and signs of Western European languages: other characters can't be kept.";

}  // namespace

bool KeptExactly(const QString& Text) {
    std::string ansi;
    return vovida::Utf8ToAnsiExactly(Text.toStdString(), ansi);
}

std::string UnkeptTextMessage(const std::string& Caption) { return Caption + kOnlyWestern; }

// Names the first part that can't be kept, splitting at both kinds of slash; when no single part
// fails, the whole path is named.
std::string UnkeptFolderMessage(const std::string& Caption, const QString& Folder) {
    QString part = Folder;
    for (const QString& name : Folder.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts)) {
        if (!KeptExactly(name)) {
            part = name;
            break;
        }
    }
    return Caption + ": the folder '" + part.toStdString() + "'" + kOnlyWestern;
}

void RefuseUnkeptText(const QString& Text, const std::string& Caption) {
    if (!KeptExactly(Text)) throw vovida::EDatabaseError(UnkeptTextMessage(Caption));
}

void RefuseUnkeptTypedText(const TDBEdit& Box, const std::string& Text, const std::string& Caption) {
    const QString typed = Box.text();
    // The box is judged only when its converted text equals the value being set; a value from
    // elsewhere passes.
    if (vovida::Utf8ToAnsi(typed.toStdString()) == Text) RefuseUnkeptText(typed, Caption);
}

void KeepTypedTextExactly(TDBEdit& Box, const std::string& Caption) {
    TField* field = Box.Field();
    if (field == nullptr) return;
    // The field's own refusals (a text too long) name the box too.
    if (field->DisplayName() == field->FieldName()) field->SetDisplayLabel(Caption);
    // The handler stays with the field and may outlive the box; the pointer then turns null and
    // the text is stored unchecked.
    QPointer<TDBEdit> box(&Box);
    field->OnSetText = [box, Caption](TField* sender, const std::string& text) {
        // A box left for its window's Cancel throws its text away: no refusal
        // stands in the way.
        const auto* form = box ? qobject_cast<const TForm*>(box->window()) : nullptr;
        const bool cancelling = form && form->CancelButton() && form->CancelButton()->hasFocus();
        if (box && !cancelling) RefuseUnkeptTypedText(*box, text, Caption);
        // A refusal raises before this call, so the field isn't given the text.
        sender->SetAsString(text);
    };
}

}  // namespace ostrel
