// Texts kept exactly as typed: the names that find a record, a file or a
// folder (user names, account and sub-account numbers and names, database,
// backup and import folders, import files) and the secrets (passwords).
//
// The engine keeps text in Windows-1252, where a character the code page
// lacks becomes "?" and so equals every other such character: "Иван" is kept
// as "????", the same as "Анна" or "????" typed. A box whose text is a key or
// a secret refuses such a character, naming the box, as it refuses a text too
// long; a login compares nothing that can't be kept. Text is first brought to
// Unicode's composed form, so an accent typed or named as a character of its
// own ("Données" in a folder made on another system) is kept with its letter.
#pragma once

#include <QString>
#include <string>

namespace ostrel {

class TDBEdit;

// Whether every character of Text, in its composed form, has its
// Windows-1252 byte, so that the engine's single-byte form gives the text
// back whole.
bool KeptExactly(const QString& Text);

// Caption + " must contain only letters, digits and signs of Western European
// languages: other characters can't be kept." The text itself is never part
// of the message: it may be a password.
std::string UnkeptTextMessage(const std::string& Caption);

// Raises UnkeptTextMessage (EDatabaseError) unless KeptExactly(Text).
void RefuseUnkeptText(const QString& Text, const std::string& Caption);

// For a folder box whose text can't be kept: Caption + ": the folder '" + the
// first folder of the path that holds such a character + "' must contain
// only ...", as UnkeptTextMessage goes on (a folder name is no secret).
std::string UnkeptFolderMessage(const std::string& Caption, const QString& Folder);

// For a field's OnSetText: raises UnkeptTextMessage when Text (what the field
// was given) is Box's text converted and Box's text isn't kept exactly.
void RefuseUnkeptTypedText(const TDBEdit& Box, const std::string& Text, const std::string& Caption);

// Makes the field Box is bound to (its dataset open) refuse a text typed into
// Box that can't be kept exactly, where the box's text becomes the field's
// value (the box left, or its record saved), unless the box is left for its
// window's Cancel button; any other text is stored as SetAsString stores it.
// Replaces the field's OnSetText; a field without a display label takes
// Caption as its label, naming the box in its own refusals too (a text longer
// than it holds, TField::SetText).
void KeepTypedTextExactly(TDBEdit& Box, const std::string& Caption);

}  // namespace ostrel
