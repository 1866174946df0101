// Data-aware controls: Qt widgets that show and edit one field of the current
// record of a data source through a field data link. Each control shows the
// field when the record or the field changes, starts editing (AutoEdit) at the
// first change the user makes (a refused edit leaves the control as it was),
// and writes its value through the field when the dataset asks (UpdateData,
// before a post) and when it loses the focus. TField::FocusControl focuses it.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/mask_edit.h"
#include "platform/unmatched_text.h"

#include "platform/data_source.h"
#include "platform/variant.h"

class QButtonGroup;
class QRadioButton;

namespace ostrel {

class TField;

// A field's input mask ("!99/99/00;1;_", field.h) as a QLineEdit input mask:
// "0" (a digit) and "9" (a digit or blank) swap, "L"/"l", "A"/"a", "C"/"c" become
// Qt's letter, letter-or-digit and any-character codes, "/" and ":" the regional
// separators, "!" is dropped and the blank character is kept; a date mask
// whose year comes first in the short date format takes four digits there
// (RegionalDateMask). Empty for none.
std::string QtInputMask(const std::string& EditMask);

// Whether a key changes the text of an edit box (typing, deleting, cut, paste).
bool KeyChangesText(QKeyEvent* Event);

// The link of a control to one field of a data source.
class TFieldDataLink : public TDataLink {
public:
    explicit TFieldDataLink(QWidget* Control) : control_(Control) {}

    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(const std::string& Value);
    // The field while the link is active, else none.
    TField* Field() const { return field_; }
    // A field to edit, a dataset that can modify and a link that is not read-only.
    bool CanModify() const;
    // Starts editing (AutoEdit) for a change the user makes; false when refused
    // (a refusal other than a silent abort is shown by the application).
    bool EditForChange();
    // The control holds a change that is not yet written to the field.
    bool Modified() const { return modified_; }
    void SetModified() { modified_ = true; }
    // Forgets the control's change and shows the field again.
    void Reset();

    std::function<void()> OnDataChange;     // show the field
    std::function<void()> OnEditingChange;  // the editing state changed
    std::function<void()> OnUpdateData;     // write the control's value to the field

protected:
    void ActiveChanged() override { UpdateField(); }
    void LayoutChanged() override { UpdateField(); }
    void RecordChanged(TField* Field) override;
    void EditingChanged() override;
    void UpdateData() override;
    void FocusControl(TField** Field) override;

private:
    void UpdateField();

    QWidget* control_;           // the control that shows the field
    std::string fieldName_;
    TField* field_ = nullptr;    // the field shown, while active
    bool modified_ = false;      // the control was changed by the user
};

// An edit box: the edit text while focused, the display text otherwise; its
// length comes from the field, one character past a string field's size, so
// that a text typed too long is refused when written (TField::SetText)
// rather than cut, unseen, as it is typed; read-only when the dataset can't
// modify. A
// text the field puts in the box holding the focus (or the one that gets it
// back with its window) is selected whole, as Tab selects it.
class TDBEdit : public TMaskEdit {
    Q_OBJECT
public:
    explicit TDBEdit(QWidget* Parent = nullptr);
    TFieldDataLink& DataLink() { return link_; }
    void SetDataSource(TDataSource* Value) { link_.SetDataSource(Value); }
    void SetDataField(const std::string& Value) { link_.SetFieldName(Value); }
    TField* Field() const { return link_.Field(); }
    void SetReadOnly(bool Value);

protected:
    bool event(QEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;

private:
    void ShowField();
    void WriteField();

    TFieldDataLink link_;
    bool readOnly_ = false;  // read-only by the program
};

// Whether a data-aware box or a grid's cell of Window holds text typed and not
// yet written to its field: a change of the record as much as a field already
// changed.
bool HoldsTypedChange(const QWidget& Window);

// A check box: ticked for a true value; Null shows unticked.
class TDBCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit TDBCheckBox(const QString& Caption, QWidget* Parent = nullptr);
    TFieldDataLink& DataLink() { return link_; }
    void SetDataSource(TDataSource* Value) { link_.SetDataSource(Value); }
    void SetDataField(const std::string& Value) { link_.SetFieldName(Value); }

protected:
    void nextCheckState() override;

private:
    TFieldDataLink link_;
};

// A group of radio buttons whose items store Values (the item texts when no
// values are given); a value that is no item's selects none.
class TDBRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TDBRadioGroup(const QString& Caption, QWidget* Parent = nullptr);
    TFieldDataLink& DataLink() { return link_; }
    void SetDataSource(TDataSource* Value) { link_.SetDataSource(Value); }
    void SetDataField(const std::string& Value) { link_.SetFieldName(Value); }
    // Item captions (UTF-8) and the values they store (Windows-1252, as fields hold text).
    void SetItems(const std::vector<std::string>& Items);
    void SetValues(const std::vector<std::string>& Values);
    // The checked item, or -1.
    int ItemIndex() const;
    QRadioButton* Button(int Index) const;

private:
    void ShowField();
    void Clicked(int Index);

    TFieldDataLink link_;
    QButtonGroup* group_;
    std::vector<QRadioButton*> buttons_;
    std::vector<std::string> values_;
};

// A multi-line text; Enter makes a line break. Word wrap can be switched.
class TDBMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TDBMemo(QWidget* Parent = nullptr);
    TFieldDataLink& DataLink() { return link_; }
    void SetDataSource(TDataSource* Value) { link_.SetDataSource(Value); }
    void SetDataField(const std::string& Value) { link_.SetFieldName(Value); }
    void SetWordWrap(bool Value);

protected:
    bool event(QEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;

private:
    void ShowField();
    TFieldDataLink link_;
    bool loading_ = false;  // the field's text is being put in
};

// A label that shows the field's display text (nothing while the dataset is
// closed); with AutoSize it takes the size of its text.
class TDBText : public QLabel {
    Q_OBJECT
public:
    explicit TDBText(QWidget* Parent = nullptr);
    TFieldDataLink& DataLink() { return link_; }
    void SetDataSource(TDataSource* Value) { link_.SetDataSource(Value); }
    void SetDataField(const std::string& Value) { link_.SetFieldName(Value); }
    void SetAutoSize(bool Value);

private:
    void ShowField();
    TFieldDataLink link_;
    bool autoSize_ = false;  // the label follows its text's size
};

// A lookup combo box: lists the records of ListSource by their ListField
// (";" list: the first shows in the box, all of them in the drop-down list)
// and stores the chosen record's KeyField in its data field, or, without a
// data field, keeps it as its KeyValue. Null or a key that is no record's
// shows nothing. Keys typed into the closed box choose as they are typed (the
// keys of one burst together): the first record whose code (a list field
// after the first) starts with them, as typed and then with its letters in
// either case, else the first whose shown field starts with them in either
// case; "N" chooses the code "N" before a name starting with N. A key that
// continues no record beeps and chooses nothing: the box keeps what was
// typed from that key on (TUnmatchedText), and refuses to be left with it
// (box_leaving.h), "No " + Caption + " begins with 'zz'.", until a choice
// made another way (the list, an arrow, the program) or a new burst that
// finds a record; Esc takes it back.
class TDBLookupComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TDBLookupComboBox(QWidget* Parent = nullptr);
    ~TDBLookupComboBox() override;
    TFieldDataLink& DataLink() { return link_; }
    void SetDataSource(TDataSource* Value) { link_.SetDataSource(Value); }
    void SetDataField(const std::string& Value) { link_.SetFieldName(Value); }
    void SetListSource(TDataSource* Value);
    void SetKeyField(const std::string& Value);
    void SetListField(const std::string& Value);
    // Width of the drop-down list in pixels; 0: the box's width.
    void SetDropDownWidth(int Value) { dropDownWidth_ = Value; }
    // What the box's records are called in a refusal of keys typed that
    // matched none ("subaccount 2 number or name").
    void SetCaption(const std::string& Value) { caption_ = Value; }
    // Raises the refusal of keys typed that matched no record, if any.
    void TakeTyped();
    Variant KeyValue() const { return keyValue_; }
    void SetKeyValue(const Variant& Value);
    // The stored values (as the dataset holds them, not display texts) of the
    // list fields of the row the key named when it was last set, by a choice
    // from the list, SetKeyValue or the bound field: what the user saw when
    // choosing. Reading the list again keeps them, so that a window can tell
    // whether the key still names that row. Empty when the key named no row.
    const std::vector<std::string>& KeyRow() const { return keyRow_; }
    // The list is showing (Enter then chooses in it).
    bool ListVisible() const { return listVisible_; }
    // Closes the list; Accept chooses its highlighted row first.
    void CloseUp(bool Accept);

    std::function<void()> OnCloseUp;  // a record was chosen from the list

    void showPopup() override;
    void hidePopup() override;

protected:
    bool event(QEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;

private:
    class TListLink;
    // The item the text typed chooses (see the class); -1 for none.
    int FindTyped(const QString& Typed) const;
    // Reads the list's records into the items.
    void LoadList();
    void ShowKey();
    void Chosen(int Index);
    // The keys typed no longer count: a record was chosen otherwise.
    void ForgetTyped();

    TFieldDataLink link_;
    std::unique_ptr<TListLink> listLink_;
    std::string keyField_;
    std::string listField_;
    int dropDownWidth_ = 0;
    Variant keyValue_;               // the key shown (Null for none)
    std::vector<Variant> keys_;      // key of each item
    std::vector<std::vector<std::string>> rows_;  // the list fields' stored values of each item
    std::vector<std::string> keyRow_;  // KeyRow
    // The stored values of the item whose key is Key; empty when none.
    std::vector<std::string> RowOf(const Variant& Key) const;
    bool listVisible_ = false;
    bool loading_ = false;           // items are being filled
    QString typed_;                  // the keys of the burst that found a record
    QElapsedTimer typedAt_;          // when its last key came
    TUnmatchedText unmatched_;       // the keys typed that matched no record
    bool choosingTyped_ = false;     // the keys typed are choosing a record
    std::string caption_ = "item of the list";
};

}  // namespace ostrel
