#include "platform/kept_text.h"

#include <QAbstractButton>
#include <QPointer>

#include "platform/db_controls.h"
#include "platform/field.h"
#include "platform/form_base.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"

namespace ostrel {

bool KeptExactly(const QString& Text) {
    const std::string utf8 = Text.toStdString();
    return vovida::AnsiToUtf8(vovida::Utf8ToAnsi(utf8)) == utf8;
}

std::string UnkeptTextMessage(const std::string& Caption) {
    return Caption +
           " must contain only letters, digits and signs of Western European languages: other characters can't be "
           "kept.";
}

void RefuseUnkeptText(const QString& Text, const std::string& Caption) {
    if (!KeptExactly(Text)) throw vovida::EDatabaseError(UnkeptTextMessage(Caption));
}

void RefuseUnkeptTypedText(const TDBEdit& Box, const std::string& Text, const std::string& Caption) {
    const QString typed = Box.text();
    if (vovida::Utf8ToAnsi(typed.toStdString()) == Text) RefuseUnkeptText(typed, Caption);
}

void KeepTypedTextExactly(TDBEdit& Box, const std::string& Caption) {
    TField* field = Box.Field();
    if (field == nullptr) return;
    QPointer<TDBEdit> box(&Box);
    field->OnSetText = [box, Caption](TField* sender, const std::string& text) {
        // A box left for its window's Cancel throws its text away: no refusal
        // stands in the way.
        const auto* form = box ? qobject_cast<const TForm*>(box->window()) : nullptr;
        const bool cancelling = form && form->CancelButton() && form->CancelButton()->hasFocus();
        if (box && !cancelling) RefuseUnkeptTypedText(*box, text, Caption);
        sender->SetAsString(text);
    };
}

}  // namespace ostrel
