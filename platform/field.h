// Fields: the column objects of a dataset through which values are read and
// written, and the list of a dataset's fields.
//
// A field's value travels through a buffer in its native format, the engine's
// stored form of the type (strings zero-terminated Windows-1252, dates as day
// numbers, timestamps as milliseconds, BCD as the 34-byte record, ...; see the
// typed field classes). GetData and SetData with NativeFormat false use the
// framework's working forms instead: TDateTime for dates and times, Currency for
// BCD; the dataset converts between the two (TDataSet::DataConvert).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/component.h"
#include "platform/db_types.h"
#include "platform/variant.h"

namespace ostrel {

class TDataSet;
class TField;

using TFieldNotifyEvent = std::function<void(TField* Sender)>;
// Gives the text of a field (DisplayText: for display, else for editing).
using TFieldGetTextEvent = std::function<void(TField* Sender, std::string& Text, bool DisplayText)>;
// Stores a text typed for a field.
using TFieldSetTextEvent = std::function<void(TField* Sender, const std::string& Text)>;

// A column of a dataset. A field belongs to its owner (a window or the dataset)
// and is attached to one dataset (SetDataSet), which binds it to a field
// definition when it opens. Calculated and lookup fields live in the
// dataset's calculated-field area instead of the record.
class TField : public TComponent {
public:
    explicit TField(TComponent* AOwner);
    ~TField() override;

    // ---- binding -------------------------------------------------------
    TDataSet* DataSet() const { return dataSet_; }
    // Attaches the field to ADataSet (or detaches it); both datasets must be
    // closed. A second field of the same name raises "Duplicate field name '%s'".
    void SetDataSet(TDataSet* ADataSet);
    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(const std::string& Value);
    // Number of the field definition the field is bound to; -1 for calculated
    // and lookup fields; 0 while unbound.
    int FieldNo() const { return fieldNo_; }
    TFieldType DataType() const { return dataType_; }
    // Characters of a string, bytes of a binary value, decimals of a BCD value.
    int Size() const { return size_; }
    virtual void SetSize(int Value);
    // Bytes of the native value buffer.
    virtual int DataSize() const { return 0; }
    // Position of the has-value byte in the calculated-field area (calculated and
    // lookup fields); the value follows it.
    int Offset() const { return offset_; }
    TFieldKind FieldKind() const { return fieldKind_; }
    void SetFieldKind(TFieldKind Value);
    bool Calculated() const { return fieldKind_ == fkCalculated; }
    void SetCalculated(bool Value) { SetFieldKind(Value ? fkCalculated : fkData); }
    bool Lookup() const { return fieldKind_ == fkLookup; }
    // Position in the dataset's field list; SetIndex moves the field in it.
    int Index() const;
    void SetIndex(int Value);
    virtual bool IsBlob() const { return false; }

    bool Required() const { return required_; }
    void SetRequired(bool Value) { required_ = Value; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool Value);
    bool Visible() const { return visible_; }
    void SetVisible(bool Value);
    int DisplayWidth() const;
    void SetDisplayWidth(int Value);
    // DisplayLabel when set, else FieldName.
    std::string DisplayName() const;
    std::string DisplayLabel() const { return DisplayName(); }
    void SetDisplayLabel(const std::string& Value);
    const std::string& Origin() const { return origin_; }
    void SetOrigin(const std::string& Value) { origin_ = Value; }
    // The dataset is open, can modify, and the field is not read-only (a
    // calculated or lookup field only while the dataset computes it).
    bool CanModify() const;

    // ---- lookup fields -------------------------------------------------
    TDataSet* LookupDataSet() const { return lookupDataSet_; }
    void SetLookupDataSet(TDataSet* Value);
    const std::string& KeyFields() const { return keyFields_; }
    void SetKeyFields(const std::string& Value);
    const std::string& LookupKeyFields() const { return lookupKeyFields_; }
    void SetLookupKeyFields(const std::string& Value);
    const std::string& LookupResultField() const { return lookupResultField_; }
    void SetLookupResultField(const std::string& Value);

    // ---- values --------------------------------------------------------
    bool IsNull() const;
    // Makes the value null.
    void Clear();
    Variant Value() const { return GetAsVariant(); }
    // Null (or Unassigned) clears the field; other values convert by type.
    void SetValue(const Variant& V) { SetAsVariant(V); }
    Variant AsVariant() const { return GetAsVariant(); }
    void SetAsVariant(const Variant& V);
    std::string AsString() const { return GetAsString(); }
    virtual void SetAsString(const std::string& V);
    // AsString as UTF-8, for the windows (characters Windows-1252 lacks become "?").
    std::string AsUtf8() const;
    void SetAsUtf8(const std::string& V);
    std::int32_t AsInteger() const { return GetAsInteger(); }
    virtual void SetAsInteger(std::int32_t V);
    std::int64_t AsLargeInt() const { return GetAsLargeInt(); }
    virtual void SetAsLargeInt(std::int64_t V);
    double AsFloat() const { return GetAsFloat(); }
    virtual void SetAsFloat(double V);
    Currency AsCurrency() const { return GetAsCurrency(); }
    virtual void SetAsCurrency(Currency V);
    bool AsBoolean() const { return GetAsBoolean(); }
    virtual void SetAsBoolean(bool V);
    TDateTime AsDateTime() const { return GetAsDateTime(); }
    virtual void SetAsDateTime(TDateTime V);

    // The value as the record was when editing began (state dsOldValue).
    Variant OldValue() const;
    // The value being edited (state dsNewValue).
    Variant NewValue() const;
    void SetNewValue(const Variant& V);
    // The value as it now stands in the table (state dsCurValue).
    Variant CurValue() const;

    // Text for editing and for display; numeric and date-time fields with a
    // display or edit format write it by that format.
    // OnGetText, when set, gives both texts; OnSetText, when set, stores the text.
    // A text typed is never cut: one longer than a string field holds is
    // refused, "<DisplayName> must not be longer than <Size> characters".
    std::string Text() const { return TextOf(false); }
    void SetText(const std::string& V);
    std::string DisplayText() const { return TextOf(true); }
    // The same in UTF-8, for the windows.
    std::string TextUtf8(bool Display) const;
    void SetTextUtf8(const std::string& V);

    // The input mask of the field's controls: mask characters, then whether the
    // literals are kept and the blank character ("!99/99/00;1;_": "/" stands for the regional date separator). A date
    // field with a mask gives its edit text in the short date order with each
    // part as wide as the mask's.
    const std::string& EditMask() const { return editMask_; }
    void SetEditMask(const std::string& Value) { editMask_ = Value; }
    // Where controls and grid columns put the value; numbers default to the right.
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment Value) { alignment_ = Value; }

    // Assigns an AppendRecord/SetFields value: Null and Unassigned clear the
    // field; integers, floats, currency, Booleans, dates and strings go through
    // the accessor of their kind.
    void AssignValue(const Variant& V);
    // Copies the value of another field (or clears for none).
    void Assign(const TPersistent* Source) override;

    // Reads the value into Buffer (none: only test for a value); false when null.
    bool GetData(void* Buffer, bool NativeFormat = true) const;
    // Writes the value from Buffer; none makes it null.
    void SetData(const void* Buffer, bool NativeFormat = true);
    // Runs OnValidate with Buffer as the value the field is about to take; the
    // handler reads it through the field's accessors.
    void Validate(const void* Buffer);
    // Moves the input focus to the field's control (deFocusControl).
    void FocusControl();
    // Drops whatever the field keeps between Post/Cancel (BLOB caches).
    virtual void FreeBuffers() {}

    TFieldNotifyEvent OnChange;    // after the value changed
    TFieldNotifyEvent OnValidate;  // before a new value is stored; raise to refuse it
    TFieldGetTextEvent OnGetText;  // replaces Text and DisplayText
    TFieldSetTextEvent OnSetText;  // replaces SetText

protected:
    virtual std::string GetAsString() const;
    virtual std::int32_t GetAsInteger() const;
    virtual std::int64_t GetAsLargeInt() const;
    virtual double GetAsFloat() const;
    virtual Currency GetAsCurrency() const;
    virtual bool GetAsBoolean() const;
    virtual TDateTime GetAsDateTime() const;
    virtual Variant GetAsVariant() const;
    // Stores a variant that is neither Null nor Unassigned.
    virtual void SetVarValue(const Variant& V);
    virtual std::string GetText(bool DisplayText) const { (void)DisplayText; return GetAsString(); }
    // Stores a text the user typed (SetText without OnSetText); numbers read
    // it as typed in the regional or the C format (ReadTypedNumber).
    virtual void SetEditText(const std::string& V) { SetAsString(V); }
    virtual int GetDefaultWidth() const { return 10; }

    // Field classes set their type once, in their constructor.
    void SetDataType(TFieldType Value) { dataType_ = Value; }
    // Raises "Cannot access field '%s' as type %s".
    [[noreturn]] void AccessError(const char* TypeName) const;
    // Raises "Field '%s' must have a dataset"-style errors when unattached.
    void CheckDataSet() const;
    void CheckInactive() const;

    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TDataSet;
    friend class TFields;
    std::string TextOf(bool DisplayText) const;
    // Fills a calculated or lookup field from its lookup dataset.
    void CalcLookupValue();
    // The OnChange notification.
    void Change();

    TDataSet* dataSet_ = nullptr;      // the dataset the field belongs to
    std::string fieldName_;            // name of the column
    int fieldNo_ = 0;                  // bound field definition, -1 calculated
    TFieldType dataType_ = ftUnknown;  // set by the field class
    int size_ = 0;                     // characters, bytes or decimals
    int offset_ = 0;                   // position in the calculated-field area
    TFieldKind fieldKind_ = fkData;
    bool required_ = false;            // Post refuses a null value
    bool readOnly_ = false;            // writes are refused
    bool visible_ = true;              // shown by grids
    int displayWidth_ = 0;             // characters a grid column shows; 0: the default
    std::string displayLabel_;         // column caption; empty: FieldName
    std::string origin_;               // table and column it comes from
    std::string editMask_;             // input mask of the field's controls
    TAlignment alignment_ = taLeftJustify;
    TDataSet* lookupDataSet_ = nullptr;
    std::string keyFields_;            // this dataset's key fields (";" list)
    std::string lookupKeyFields_;      // the lookup dataset's key fields
    std::string lookupResultField_;    // the lookup dataset's result field
    const void* validateBuffer_ = nullptr;  // value being validated (native form)
    bool validating_ = false;          // OnValidate is running
};

// The fields of a dataset, in order. The list does not own its fields.
class TFields {
public:
    explicit TFields(TDataSet* ADataSet) : dataSet_(ADataSet) {}

    int Count() const { return static_cast<int>(list_.size()); }
    TField* operator[](int Index) const { return Items(Index); }
    // Raises EListError "List index out of bounds (%d)".
    TField* Items(int Index) const;
    int IndexOf(const TField* Field) const;
    // The field of that name (without regard to case), or none.
    TField* FindField(const std::string& FieldName) const;
    // Raises EDatabaseError "Field '%s' not found".
    TField* FieldByName(const std::string& FieldName) const;
    // The field bound to definition FieldNo, or none.
    TField* FieldByNumber(int FieldNo) const;
    auto begin() const { return list_.begin(); }
    auto end() const { return list_.end(); }

private:
    friend class TField;
    friend class TDataSet;
    void Add(TField* Field);
    void Remove(TField* Field);
    void SetFieldIndex(TField* Field, int Value);
    // Empties the list (the fields are not told).
    void Clear();
    // Forgets every remembered lookup; called on every change of the list or
    // of a listed field's name.
    void NamesChanged() const { lookups_.clear(); }

    TDataSet* dataSet_;            // the dataset the fields belong to
    std::vector<TField*> list_;    // the fields, in order
    // FindField's answers (nullptr included) by the exact name asked: callers
    // ask the same few names for every row.
    mutable std::unordered_map<std::string, TField*> lookups_;
};

}  // namespace ostrel
