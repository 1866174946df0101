/*
 * Moves values between dataset fields and Qt widgets through one TFieldDataLink per control, which
 * holds the field pointer and the flag for an unwritten change. Dataset events reach the link,
 * which calls OnDataChange so that the control shows the field. The other way, a user's change
 * first has to pass EditForChange, then marks the link modified, and UpdateData calls OnUpdateData
 * to store it. Edit boxes and memos write on leaving the box, while check boxes, radio groups and
 * lookup combos write at each choice. The lookup combo has a second link to the dataset that fills
 * its list.
 */
#include "platform/db_controls.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/application.h"
#include "platform/box_leaving.h"
#include "platform/form_base.h"
#include "platform/dataset.h"
#include "platform/db_grid.h"
#include "platform/field.h"
#include "platform/typed_fields.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"
#include "storage/lib/format_settings.h"

namespace ostrel {

namespace {

QString FieldText(TField* Field, bool Display) {
    return Field != nullptr ? QString::fromUtf8(Field->TextUtf8(Display)) : QString();
}

// A text typed into a masked box that holds none of the mask's input: empty.
QString UnmaskedText(const QLineEdit& Edit) {
    if (Edit.inputMask().isEmpty()) return Edit.text();
    // With a mask set, text() still returns the separators. An untouched date box gives something
    // like "//", which has no letter or digit and so counts as empty, while "1//" is returned
    // whole.
    for (QChar c : Edit.text()) {
        if (c.isLetterOrNumber()) return Edit.text();
    }
    return QString();
}

// A box holding a change typed asks for Esc (the shortcut override) before
// the window has it: its Esc takes the change back. True when Event was that.
bool AsksForEscape(QEvent* Event, bool Modified) {
    if (Event->type() != QEvent::ShortcutOverride || static_cast<QKeyEvent*>(Event)->key() != Qt::Key_Escape ||
        !Modified) {
        return false;
    }
    // Accepting the override makes Qt deliver the key as an ordinary key press to this widget
    // instead of triggering a window shortcut.
    Event->accept();
    return true;
}

// Item roles of a lookup combo: the text of the drop-down list, of the box.
constexpr int kListRole = Qt::UserRole;
constexpr int kBoxRole = Qt::UserRole + 1;

}  // namespace

bool KeyChangesText(QKeyEvent* Event) {
    // Paste and cut are matched first because they usually come with Ctrl, which the modifier test
    // at the end turns away.
    if (Event->matches(QKeySequence::Paste) || Event->matches(QKeySequence::Cut)) return true;
    if (Event->key() == Qt::Key_Backspace || Event->key() == Qt::Key_Delete) return true;
    const QString text = Event->text();
    return !text.isEmpty() && text.at(0).isPrint() &&
           !(Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

// Translates section one of the mask character by character and appends the blank character in
// Qt's form. With '.' as date separator and a mask that RegionalDateMask leaves alone,
// "!99/99/00;1;_" loses its '!', each 9 becomes 0, each '/' becomes '.', each 0 becomes 9, and the
// result is "00.00.99;_".
std::string QtInputMask(const std::string& DesignedMask) {
    if (DesignedMask.empty()) return std::string();
    const vovida::TFormatSettings& settings = vovida::FormatSettings();
    // A date whose year comes first takes the year's four digits.
    const std::string EditMask = RegionalDateMask(DesignedMask, settings.ShortDateFormat);
    const std::size_t first = EditMask.find(';');
    const std::string mask = EditMask.substr(0, first);
    // The blank character is the third section (after the save-literals flag).
    char blank = '_';
    if (first != std::string::npos) {
        const std::size_t second = EditMask.find(';', first + 1);
        // A missing or empty third section leaves the underscore as blank.
        if (second != std::string::npos && second + 1 < EditMask.size()) blank = EditMask[second + 1];
    }
    // A character that Qt would read as a mask code is escaped with a backslash, so that it
    // appears as itself.
    auto literal = [](std::string& out, char c) {
        if (std::string("AaNnXx9 0Dd#HhBb><!;[]{}\\").find(c) != std::string::npos) out += '\\';
        out += c;
    };
    std::string out;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        const char c = mask[i];
        switch (c) {
            case '!': break;
            case '0': out += '9'; break;
            case '9': out += '0'; break;
            case '#': out += '#'; break;
            case 'L': out += 'A'; break;
            case 'l': out += 'a'; break;
            case 'A': out += 'N'; break;
            case 'a': out += 'n'; break;
            case 'C': out += 'X'; break;
            case 'c': out += 'x'; break;
            case '>': out += '>'; break;
            case '<':
                // The pair "<>" ends case conversion, which Qt writes as '!'. Skipping the second
                // character keeps it from being read as a '>' that starts upper case.
                if (i + 1 < mask.size() && mask[i + 1] == '>') {
                    out += '!';
                    ++i;
                } else {
                    out += '<';
                }
                break;
            case '/': literal(out, settings.DateSeparator); break;
            case ':': literal(out, settings.TimeSeparator); break;
            case '\\':
                // The character after a backslash is taken as it stands, even if it is a mask
                // code. A backslash at the very end is dropped.
                if (i + 1 < mask.size()) literal(out, mask[++i]);
                break;
            default: literal(out, c); break;
        }
    }
    return out + ';' + blank;
}

// ---- TFieldDataLink --------------------------------------------------------------

void TFieldDataLink::SetFieldName(const std::string& Value) {
    fieldName_ = Value;
    UpdateField();
}

bool TFieldDataLink::CanModify() const {
    return !ReadOnly() && field_ != nullptr && field_->CanModify();
}

bool TFieldDataLink::EditForChange() {
    if (!CanModify()) return false;
    if (Editing()) return true;
    try {
        Edit();
    } catch (...) {
        Application().HandleException(std::current_exception());
        return false;
    }
    // Edit() returning without an exception is not taken as success; only the state it leaves
    // behind counts.
    return Editing();
}

void TFieldDataLink::Reset() {
    // The flag is cleared before the handler runs, because TDBEdit::ShowField asks Modified() when
    // deciding whether to keep a widened mask.
    modified_ = false;
    if (OnDataChange) OnDataChange();
}

void TFieldDataLink::RecordChanged(TField* Field) {
    // Null stands for the whole record. A change of some other field is ignored, since going on
    // would throw away what the user has typed here.
    if (Field != nullptr && Field != field_) return;
    modified_ = false;
    if (OnDataChange) OnDataChange();
}

void TFieldDataLink::EditingChanged() {
    if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::UpdateData() {
    if (!modified_) return;
    if (field_ != nullptr && OnUpdateData) OnUpdateData();
    // Reached only when OnUpdateData did not throw. After a refusal the flag stays set, so the
    // control still counts as changed and the next save tries again.
    modified_ = false;
}

void TFieldDataLink::FocusControl(TField** Field) {
    if (*Field == nullptr || *Field != field_ || control_ == nullptr) return;
    if (control_->isEnabled() && control_->focusPolicy() != Qt::NoFocus) {
        *Field = nullptr;
        control_->setFocus();
    }
}

// Looks the field up anew whenever the name, the active state or the layout changes, so that no
// pointer from an earlier layout is kept. A change not yet written is dropped with the old field.
void TFieldDataLink::UpdateField() {
    field_ = Active() && !fieldName_.empty() ? DataSet()->FindField(fieldName_) : nullptr;
    modified_ = false;
    if (OnDataChange) OnDataChange();
    if (OnEditingChange) OnEditingChange();
}

// ---- TDBEdit -----------------------------------------------------------------------

TDBEdit::TDBEdit(QWidget* Parent) : TMaskEdit(Parent), link_(this) {
    link_.OnDataChange = [this] { ShowField(); };
    link_.OnEditingChange = [this] { QLineEdit::setReadOnly(readOnly_ || !link_.CanModify()); };
    link_.OnUpdateData = [this] {
        // A refusal, on leaving the box or at a save, keeps the box in view
        // with the focus.
        try {
            link_.Field()->SetTextUtf8(UnmaskedText(*this).toStdString());
        } catch (...) {
            KeepRefusedBox(*this);
            // Thrown on so that UpdateData leaves the change marked as unwritten and the caller
            // learns of the refusal.
            throw;
        }
    };
    // textEdited comes only from the user's edits, not from setText, so showing a field doesn't
    // mark it as changed.
    connect(this, &QLineEdit::textEdited, this, [this] { link_.SetModified(); });
}

void TDBEdit::SetReadOnly(bool Value) {
    readOnly_ = Value;
    link_.SetReadOnly(Value);
    QLineEdit::setReadOnly(readOnly_ || !link_.CanModify());
}

void TDBEdit::ShowField() {
    TField* field = link_.Field();
    const bool focused = hasFocus();
    // The mask applies only while the box has the focus; the display text shown otherwise need not
    // fit it.
    const QString mask = field != nullptr && focused ? QString::fromStdString(QtInputMask(field->EditMask())) : QString();
    // A part widened by the digits typed stays while the box holds them.
    if (mask != inputMask() && !(link_.Modified() && WidenedFrom(mask))) setInputMask(mask);
    // A string field of size 10 gives a limit of 11. Other fields get 32767, the usual limit of a
    // QLineEdit.
    const int length = field != nullptr && field->DataType() == ftString && field->Size() > 0
                           ? field->Size() + 1
                           : 32767;
    if (length != maxLength()) setMaxLength(length);
    if (field != nullptr) setAlignment(field->Alignment() == taRightJustify ? Qt::AlignRight
                                       : field->Alignment() == taCenter   ? Qt::AlignHCenter
                                                                          : Qt::AlignLeft);
    // The same text stays untouched, with its selection. A value the program
    // puts into the box (the calendar's date, a step of + or -, a picker's
    // choice, the edit form of the value on entering) is selected whole, as
    // entering by Tab selects it, so that the first key typed replaces it:
    // in the box holding the focus, or in the one that gets it back when its
    // window is active again.
    const QString text = FieldText(field, !focused);
    if (text != UnmaskedText(*this)) {
        setText(text);
        if (focused || window()->focusWidget() == this) selectAll();
    }
    // This is QLineEdit's own flag, separate from the link's Modified().
    setModified(false);
    QLineEdit::setReadOnly(readOnly_ || !link_.CanModify());
}

void TDBEdit::WriteField() {
    // Writes the change and shows the field again; a refused value keeps the focus.
    link_.UpdateRecord();
}

void TDBEdit::keyPressEvent(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_Escape && link_.Modified()) {
        link_.Reset();
        selectAll();
        return;
    }
    if (KeyChangesText(Event) && !isReadOnly()) {
        // Stays false if the guarded call fails. The key is then not passed on, and the text
        // remains as it was.
        bool allowed = false;
        RunGuarded([&] { allowed = link_.EditForChange(); });
        if (!allowed) return;
    }
    TMaskEdit::keyPressEvent(Event);
}

void TDBEdit::focusInEvent(QFocusEvent* Event) {
    // Swaps the display text for the edit text and its mask. With a change pending this is
    // skipped, as it would overwrite what was typed.
    if (!link_.Modified()) ShowField();
    TMaskEdit::focusInEvent(Event);
}

bool TDBEdit::event(QEvent* Event) {
    if (AsksForEscape(Event, link_.Modified())) return true;
    return QLineEdit::event(Event);
}

void TDBEdit::focusOutEvent(QFocusEvent* Event) {
    if (!IsBoxLeaving(*Event) || LeftToThrowAway(*this)) {
        // The focus away a while, another box's check putting the focus back,
        // or the focus going to Cancel: the box keeps what was typed and
        // writes nothing (a save writes it later, with its checks).
        QLineEdit::focusOutEvent(Event);
        return;
    }
    TBoxLeavingCheck checking;
    bool written = true;
    RunGuarded([&] {
        // Set back to true only after WriteField has returned, so an exception on the way leaves
        // it false.
        written = false;
        WriteField();
        written = true;
    });
    QLineEdit::focusOutEvent(Event);
    // A refused text must not reach ShowField below, which would replace it with the field's
    // value. The focus is put back only after the base class has handled its loss.
    if (!written) {
        KeepRefusedBox(*this);
        return;
    }
    // The focus is gone by now, so this removes the mask and puts the display text in.
    ShowField();
}

// findChildren searches at all depths, so boxes on nested panels are found too. Check boxes and
// radio groups are not searched, because they hold no typed text and write each click at once.
bool HoldsTypedChange(const QWidget& Window) {
    for (TDBEdit* edit : Window.findChildren<TDBEdit*>()) {
        if (edit->DataLink().Modified()) return true;
    }
    for (TDBMemo* memo : Window.findChildren<TDBMemo*>()) {
        if (memo->DataLink().Modified()) return true;
    }
    for (TDBGrid* grid : Window.findChildren<TDBGrid*>()) {
        if (grid->EditorModified()) return true;
    }
    return false;
}

// ---- TDBCheckBox ---------------------------------------------------------------------

TDBCheckBox::TDBCheckBox(const QString& Caption, QWidget* Parent) : QCheckBox(Caption, Parent), link_(this) {
    link_.OnDataChange = [this] {
        TField* field = link_.Field();
        // setChecked does not pass through nextCheckState, so showing a value never starts an
        // edit.
        setChecked(field != nullptr && !field->IsNull() && field->AsBoolean());
    };
    link_.OnUpdateData = [this] { link_.Field()->SetAsBoolean(isChecked()); };
}

void TDBCheckBox::nextCheckState() {
    RunGuarded([&] {
        // Asked before the base class moves the tick, so a refusal leaves the box as it was. The
        // tick must have moved before UpdateRecord, because the write reads isChecked().
        if (!link_.EditForChange()) return;
        QCheckBox::nextCheckState();
        link_.SetModified();
        link_.UpdateRecord();
    });
}

// ---- TDBRadioGroup ---------------------------------------------------------------------

TDBRadioGroup::TDBRadioGroup(const QString& Caption, QWidget* Parent)
    : QGroupBox(Caption, Parent), link_(this), group_(new QButtonGroup(this)) {
    new QVBoxLayout(this);
    // An exclusive group can't go back to having no button checked, which a Null or unknown value
    // needs. Clicked therefore keeps the choice single by hand.
    group_->setExclusive(false);
    link_.OnDataChange = [this] { ShowField(); };
    link_.OnUpdateData = [this] {
        const int index = ItemIndex();
        if (index >= 0) link_.Field()->SetAsString(values_[static_cast<std::size_t>(index)]);
    };
    // idClicked is emitted for clicks only, so the setChecked calls in ShowField and Clicked don't
    // come back here.
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) { Clicked(id); });
}

void TDBRadioGroup::SetItems(const std::vector<std::string>& Items) {
    for (QRadioButton* button : buttons_) delete button;
    buttons_.clear();
    for (std::size_t i = 0; i < Items.size(); ++i) {
        auto* button = new QRadioButton(QString::fromUtf8(Items[i]), this);
        group_->addButton(button, static_cast<int>(i));
        layout()->addWidget(button);
        buttons_.push_back(button);
    }
    // Values of a matching count are kept, even under new captions. Otherwise the captions replace
    // all of them: four items over three values store their own texts.
    if (values_.size() != Items.size()) {
        values_.clear();
        for (const std::string& item : Items) values_.push_back(vovida::Utf8ToAnsi(item));
    }
    ShowField();
}

void TDBRadioGroup::SetValues(const std::vector<std::string>& Values) {
    values_ = Values;
    // Keeps one value for each button, as ShowField indexes both by the same number. Two values
    // for three buttons give the third an empty string. Call SetItems first: with no buttons yet,
    // this drops every value.
    values_.resize(buttons_.size());
    ShowField();
}

int TDBRadioGroup::ItemIndex() const {
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        if (buttons_[i]->isChecked()) return static_cast<int>(i);
    }
    return -1;
}

// An index out of range, -1 included, throws std::out_of_range.
QRadioButton* TDBRadioGroup::Button(int Index) const { return buttons_.at(static_cast<std::size_t>(Index)); }

void TDBRadioGroup::ShowField() {
    TField* field = link_.Field();
    const std::string value = field != nullptr && !field->IsNull() ? field->AsString() : std::string();
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        // Null checks nothing, not even an item whose value is the empty string.
        buttons_[i]->setChecked(field != nullptr && !field->IsNull() && values_[i] == value);
    }
}

void TDBRadioGroup::Clicked(int Index) {
    RunGuarded([&] {
        if (!link_.EditForChange()) {
            // Qt has already toggled the clicked button, so the field's value is shown again to
            // undo that.
            ShowField();
            return;
        }
        // In a group that is not exclusive, clicking the checked button unchecks it. Setting every
        // button from Index checks it again.
        for (std::size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setChecked(static_cast<int>(i) == Index);
        link_.SetModified();
        link_.UpdateRecord();
    });
}

// ---- TDBMemo --------------------------------------------------------------------------

TDBMemo::TDBMemo(QWidget* Parent) : QPlainTextEdit(Parent), link_(this) {
    link_.OnDataChange = [this] { ShowField(); };
    link_.OnEditingChange = [this] { setReadOnly(!link_.CanModify()); };
    link_.OnUpdateData = [this] { link_.Field()->SetAsUtf8(toPlainText().toStdString()); };
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // textChanged is also emitted when ShowField puts the text in, and loading_ keeps that
        // from counting as the user's change.
        if (!loading_) link_.SetModified();
    });
}

void TDBMemo::SetWordWrap(bool Value) {
    setLineWrapMode(Value ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TDBMemo::ShowField() {
    loading_ = true;
    TField* field = link_.Field();
    setPlainText(field != nullptr ? QString::fromUtf8(field->AsUtf8()) : QString());
    setReadOnly(!link_.CanModify());
    loading_ = false;
}

void TDBMemo::keyPressEvent(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_Escape && link_.Modified()) {
        link_.Reset();
        return;
    }
    // Enter is named separately because its text is a control character, which KeyChangesText does
    // not count as printable.
    const bool changes = KeyChangesText(Event) || Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
    if (changes && !isReadOnly()) {
        bool allowed = false;
        RunGuarded([&] { allowed = link_.EditForChange(); });
        if (!allowed) return;
    }
    QPlainTextEdit::keyPressEvent(Event);
}

bool TDBMemo::event(QEvent* Event) {
    if (AsksForEscape(Event, link_.Modified())) return true;
    return QPlainTextEdit::event(Event);
}

void TDBMemo::focusOutEvent(QFocusEvent* Event) {
    if (IsBoxLeaving(*Event) && !LeftToThrowAway(*this)) CheckBoxLeaving([&] { link_.UpdateRecord(); });
    QPlainTextEdit::focusOutEvent(Event);
}

// ---- TDBText ----------------------------------------------------------------------------

TDBText::TDBText(QWidget* Parent) : QLabel(Parent), link_(this) {
    link_.OnDataChange = [this] { ShowField(); };
}

void TDBText::SetAutoSize(bool Value) {
    autoSize_ = Value;
    if (autoSize_) adjustSize();
}

void TDBText::ShowField() {
    TField* field = link_.Field();
    setText(FieldText(field, true));
    // Without a field the last alignment stays.
    if (field != nullptr) {
        setAlignment((field->Alignment() == taRightJustify ? Qt::AlignRight
                      : field->Alignment() == taCenter    ? Qt::AlignHCenter
                                                          : Qt::AlignLeft) |
                     Qt::AlignVCenter);
    }
    if (autoSize_) adjustSize();
}

// ---- TDBLookupComboBox --------------------------------------------------------------------

class TDBLookupComboBox::TListLink : public TDataLink {
public:
    explicit TListLink(TDBLookupComboBox* Combo) : combo_(Combo) {}

protected:
    void ActiveChanged() override { combo_->LoadList(); }
    void DataSetChanged() override { combo_->LoadList(); }
    // Moving through the list's dataset changes none of its records, and reloading here would walk
    // all of them at each step.
    void DataSetScrolled(int) override {}
    void RecordChanged(TField*) override {}

private:
    TDBLookupComboBox* combo_;
};

TDBLookupComboBox::TDBLookupComboBox(QWidget* Parent)
    : QComboBox(Parent), link_(this), listLink_(std::make_unique<TListLink>(this)), keyValue_(Null()) {
    setEditable(false);
    link_.OnDataChange = [this] {
        // Writing a choice made by typing leads back here. The burst must survive that, or the
        // second key would start a new search.
        if (!choosingTyped_) ForgetTyped();
        TField* field = link_.Field();
        if (field != nullptr) {
            const Variant key = field->IsNull() ? Null() : field->Value();
            // The row is looked up again only for a different key or when none was known. A mere
            // refresh thus keeps the values the user saw when choosing.
            if (!VarSameValue(key, keyValue_) || keyRow_.empty()) keyRow_ = RowOf(key);
            keyValue_ = key;
        }
        ShowKey();
    };
    link_.OnUpdateData = [this] { link_.Field()->SetValue(keyValue_); };
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        ForgetTyped();  // chosen in the list or by an arrow
        Chosen(index);
    });
}

TDBLookupComboBox::~TDBLookupComboBox() {
    // Both links are detached while the combo's members still exist, so no later notification
    // reaches a combo being destroyed.
    listLink_->SetDataSource(nullptr);
    link_.SetDataSource(nullptr);
}

void TDBLookupComboBox::SetListSource(TDataSource* Value) {
    // The list source, key field and list field can be set in any order. Each setter reloads, and
    // the list stays empty until all three are usable.
    listLink_->SetDataSource(Value);
    LoadList();
}

void TDBLookupComboBox::SetKeyField(const std::string& Value) {
    keyField_ = Value;
    LoadList();
}

void TDBLookupComboBox::SetListField(const std::string& Value) {
    listField_ = Value;
    LoadList();
}

void TDBLookupComboBox::SetKeyValue(const Variant& Value) {
    ForgetTyped();
    keyValue_ = Value.IsClear() ? Null() : Value;
    keyRow_ = RowOf(keyValue_);
    ShowKey();
}

// keys_, rows_ and the combo's items share one index, and the first match wins.
std::vector<std::string> TDBLookupComboBox::RowOf(const Variant& Key) const {
    if (Key.IsClear()) return {};
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (VarSameValue(keys_[i], Key)) return rows_[i];
    }
    return {};
}

void TDBLookupComboBox::LoadList() {
    if (loading_) return;  // the walk's own EnableControls
    loading_ = true;
    clear();
    keys_.clear();
    rows_.clear();
    TDataSet* ds = listLink_->Active() ? listLink_->DataSet() : nullptr;
    TField* key = ds != nullptr && !keyField_.empty() ? ds->FindField(keyField_) : nullptr;
    std::vector<TField*> fields;
    if (ds != nullptr && !listField_.empty()) {
        try {
            fields = ds->GetFieldList(listField_);
        } catch (...) {
            // A list of fields that can't be resolved gives an empty list instead of an error.
            fields.clear();
        }
    }
    if (key != nullptr && !fields.empty()) {
        RunGuarded([&] {
            // The walk moves the dataset's cursor, so the position is remembered and restored.
            // DisableControls keeps other controls from following each step, and both ways out
            // must undo it.
            const TBookmark mark = ds->GetBookmark();
            ds->DisableControls();
            try {
                for (ds->First(); !ds->Eof(); ds->Next()) {
                    // The box shows the first list field; the list shows all of them.
                    QString shown = QString::fromUtf8(fields[0]->TextUtf8(true));
                    QStringList columns;
                    std::vector<std::string> values;
                    for (TField* f : fields) {
                        columns << QString::fromUtf8(f->TextUtf8(true));
                        values.push_back(f->IsNull() ? std::string() : f->AsString());
                    }
                    rows_.push_back(std::move(values));
                    addItem(shown);
                    setItemData(count() - 1, columns.join(QStringLiteral("  ")), kListRole);
                    setItemData(count() - 1, shown, kBoxRole);
                    keys_.push_back(key->IsNull() ? Null() : key->Value());
                }
                if (!mark.empty()) ds->GotoBookmark(mark);
            } catch (...) {
                ds->EnableControls();
                throw;
            }
            ds->EnableControls();
        });
    }
    loading_ = false;
    // clear() lost the selection, but keyValue_ survived, so the item is found again in the new
    // list.
    ShowKey();
}

void TDBLookupComboBox::ShowKey() {
    int index = -1;
    if (!keyValue_.IsClear()) {
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            if (VarSameValue(keys_[i], keyValue_)) {
                index = static_cast<int>(i);
                break;
            }
        }
    }
    // The earlier value is restored, not simply false, so a call made while loading_ is already
    // set doesn't end that state early.
    const bool was = loading_;
    loading_ = true;
    setCurrentIndex(index);
    loading_ = was;
}

void TDBLookupComboBox::Chosen(int Index) {
    if (loading_ || Index < 0 || Index >= static_cast<int>(keys_.size())) return;
    RunGuarded([&] {
        if (link_.Field() != nullptr) {
            if (!link_.EditForChange()) {
                ShowKey();
                return;
            }
            // Set before UpdateRecord, because OnUpdateData writes keyValue_ to the field.
            keyValue_ = keys_[static_cast<std::size_t>(Index)];
            keyRow_ = rows_[static_cast<std::size_t>(Index)];
            link_.SetModified();
            link_.UpdateRecord();
        } else {
            keyValue_ = keys_[static_cast<std::size_t>(Index)];
            keyRow_ = rows_[static_cast<std::size_t>(Index)];
        }
        // Runs for choices made by typed keys or arrows too, but not after a refused edit or a
        // failed write.
        if (OnCloseUp) OnCloseUp();
    });
    ShowKey();
}

void TDBLookupComboBox::showPopup() {
    // The drop-down list shows every list field of an item.
    for (int i = 0; i < count(); ++i) setItemText(i, itemData(i, kListRole).toString());
    if (dropDownWidth_ > 0) view()->setMinimumWidth(dropDownWidth_);
    listVisible_ = true;
    QComboBox::showPopup();
}

void TDBLookupComboBox::CloseUp(bool Accept) {
    // Read before the list closes. With nothing highlighted the row is -1, which Chosen ignores.
    const int highlighted = view()->currentIndex().row();
    hidePopup();
    if (Accept) Chosen(highlighted);
}

// With rows (name, code) of ("Nagel", "12") and ("Other", "N"), typing "N" gives 1, since codes go
// before names. "n" also gives 1, on the pass that ignores case. "na" fits no code and gives 0 by
// name.
int TDBLookupComboBox::FindTyped(const QString& Typed) const {
    auto starts = [&](std::size_t field, Qt::CaseSensitivity cs) {
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            // The rows hold text as stored, so it is converted before being compared with the keys
            // typed.
            if (field < rows_[i].size() && QString::fromStdString(vovida::AnsiToUtf8(rows_[i][field])).startsWith(Typed, cs)) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    const std::size_t fields = rows_.empty() ? 0 : rows_.front().size();
    // The codes beside the shown field first, as typed, then in either case.
    for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        for (std::size_t field = 1; field < fields; ++field) {
            if (const int found = starts(field, cs); found >= 0) return found;
        }
    }
    return starts(0, Qt::CaseInsensitive);
}

void TDBLookupComboBox::keyPressEvent(QKeyEvent* Event) {
    const QString text = Event->text();
    const bool typing = !isEditable() && !text.isEmpty() && text.at(0).isPrint() &&
                        !(Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!typedAt_.isValid() || typedAt_.elapsed() > QApplication::keyboardInputInterval()) {
        // A new burst: a search anew.
        typed_.clear();
        // Only a typed character clears the unmatched keys. A Tab or arrow after a pause leaves
        // them, so the box can still refuse to be left.
        if (typing) unmatched_.Clear();
    }
    // Space opens the list, as in every combo box, unless it continues a name.
    if (!typing || (Event->key() == Qt::Key_Space && typed_.isEmpty())) {
        QComboBox::keyPressEvent(Event);
        return;
    }
    Event->accept();
    // Restarted at each typed key, so the limit applies to the gap between keys and not to the
    // whole burst.
    typedAt_.start();
    const QString kept = typed_;
    const int index = FindTyped(kept + text);
    // Only keys that found a record extend the search. After "12", a failing "x" leaves "12", and
    // a following "3" looks for "123".
    if (index >= 0) typed_ = kept + text;
    else QApplication::beep();  // the key is dropped: no record is guessed at
    unmatched_.Typed(kept, text, index >= 0, typed_);
    // A key that finds the record already shown writes nothing.
    if (index >= 0 && index != currentIndex()) {
        choosingTyped_ = true;
        Chosen(index);
        choosingTyped_ = false;
    }
}

void TDBLookupComboBox::TakeTyped() {
    if (!unmatched_.Holds()) return;
    unmatched_.Refused();
    // The next key starts a new search, while unmatched_ is not cleared here and still supplies
    // the text of the message.
    typed_.clear();
    throw vovida::EDatabaseError("No " + caption_ + " begins with '" + unmatched_.Text().toStdString() + "'.");
}

bool TDBLookupComboBox::event(QEvent* Event) {
    // Esc takes back the keys typed that matched nothing before it is the
    // window's.
    if (Event->type() == QEvent::ShortcutOverride && unmatched_.Holds() &&
        static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape) {
        Event->accept();
        return true;
    }
    // The second half of the Esc handling: the override accepted above makes the key arrive here
    // as a press, which is used up by forgetting the keys.
    if (Event->type() == QEvent::KeyPress && unmatched_.Holds() &&
        static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape) {
        ForgetTyped();
        return true;
    }
    return QComboBox::event(Event);
}

void TDBLookupComboBox::focusOutEvent(QFocusEvent* Event) {
    if (unmatched_.Holds() && IsBoxLeaving(*Event) && !LeftToThrowAway(*this)) {
        TBoxLeavingCheck checking;
        bool taken = false;
        RunGuarded([&] {
            TakeTyped();
            taken = true;
        });
        QComboBox::focusOutEvent(Event);
        if (!taken) KeepRefusedBox(*this);
        return;
    }
    // Losing the focus for a while, without leaving the box, does not end the burst.
    if (IsBoxLeaving(*Event)) typed_.clear();  // the next keys typed search anew
    QComboBox::focusOutEvent(Event);
}

void TDBLookupComboBox::ForgetTyped() {
    typed_.clear();
    unmatched_.Clear();
}

void TDBLookupComboBox::hidePopup() {
    QComboBox::hidePopup();
    listVisible_ = false;
    // Puts back the first list field alone, undoing the full texts that showPopup gave the items.
    for (int i = 0; i < count(); ++i) setItemText(i, itemData(i, kBoxRole).toString());
}

}  // namespace ostrel
