/*
 * Implements a dataset's fields: their tie to the dataset, their properties, access to their
 * values, and the ordered list that finds them by name. GetData and SetData pass values to and
 * from the dataset, while the base typed accessors mostly raise an access error or convert through
 * another accessor. Changes of structure, such as name, size, kind or lookup settings, need an
 * inactive dataset; display changes are also accepted on an active one, which then sends a data
 * event. While OnValidate runs, GetData serves the proposed value in place of the record's.
 */
#include "platform/field.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/dataset.h"
#include "platform/db_error.h"
#include "platform/gui_hooks.h"
#include "storage/lib/ansi_text.h"

namespace ostrel {

TField::TField(TComponent* AOwner) : TComponent(AOwner) {}

// The dataset is closed before the field leaves its list, so no open dataset loses a field. An
// exception from Close goes to the application's handler because it must not escape a destructor,
// and the removal below still takes place.
TField::~TField() {
    Destroying();
    if (dataSet_ != nullptr) {
        try {
            // A dataset being destroyed closes without firing its events.
            if (dataSet_->Active()) dataSet_->Close();
        } catch (...) {
            ApplicationHandleException(this);
        }
        dataSet_->fields_.Remove(this);
        dataSet_ = nullptr;
    }
    if (lookupDataSet_ != nullptr) RemoveFreeNotification(lookupDataSet_);
}

void TField::CheckDataSet() const {
    if (dataSet_ == nullptr) DatabaseErrorFmt("Field '%s' has no dataset", DisplayName());
}

void TField::CheckInactive() const {
    if (dataSet_ != nullptr) dataSet_->CheckInactive();
}

// Every check runs before either list is touched, so a refused move leaves the field where it was.
// Null detaches the field, and a field without a name skips the duplicate test.
void TField::SetDataSet(TDataSet* ADataSet) {
    if (ADataSet == dataSet_) return;
    if (dataSet_ != nullptr) dataSet_->CheckInactive();
    if (ADataSet != nullptr) {
        ADataSet->CheckInactive();
        if (!fieldName_.empty() && ADataSet->fields_.FindField(fieldName_) != nullptr) {
            DatabaseErrorFmt("Duplicate field name '%s'", fieldName_);
        }
    }
    if (dataSet_ != nullptr) dataSet_->fields_.Remove(this);
    dataSet_ = ADataSet;
    if (dataSet_ != nullptr) dataSet_->fields_.Add(this);
}

void TField::SetFieldName(const std::string& Value) {
    if (Value == fieldName_) return;
    CheckInactive();
    if (dataSet_ != nullptr) {
        // FindField ignores case, so changing "name" to "Name" finds this same field; comparing
        // with this lets such a respelling through.
        TField* other = dataSet_->fields_.FindField(Value);
        if (other != nullptr && other != this) DatabaseErrorFmt("Duplicate field name '%s'", Value);
    }
    fieldName_ = Value;
    // The list remembers the answers to name searches, so it has to be told of a rename.
    if (dataSet_ != nullptr) dataSet_->fields_.NamesChanged();
}

void TField::SetSize(int Value) {
    CheckInactive();
    size_ = Value;
}

void TField::SetFieldKind(TFieldKind Value) {
    if (Value == fieldKind_) return;
    CheckInactive();
    fieldKind_ = Value;
}

int TField::Index() const { return dataSet_ != nullptr ? dataSet_->fields_.IndexOf(this) : -1; }

// Unlike the structural setters, this works on an open dataset, which then gets a layout event.
// Without a dataset there is no order to change, and the call does nothing.
void TField::SetIndex(int Value) {
    if (dataSet_ == nullptr) return;
    dataSet_->fields_.SetFieldIndex(this, Value);
    if (dataSet_->Active()) dataSet_->DataEvent(deLayoutChange, 0);
}

void TField::SetReadOnly(bool Value) {
    if (Value == readOnly_) return;
    readOnly_ = Value;
    if (dataSet_ != nullptr && dataSet_->Active()) dataSet_->DataEvent(deDataSetChange, 0);
}

void TField::SetVisible(bool Value) {
    if (Value == visible_) return;
    visible_ = Value;
    if (dataSet_ != nullptr && dataSet_->Active()) dataSet_->DataEvent(deLayoutChange, 0);
}

int TField::DisplayWidth() const { return displayWidth_ > 0 ? displayWidth_ : GetDefaultWidth(); }

void TField::SetDisplayWidth(int Value) {
    if (Value == displayWidth_) return;
    displayWidth_ = Value;
    if (dataSet_ != nullptr && dataSet_->Active()) dataSet_->DataEvent(deLayoutChange, 0);
}

std::string TField::DisplayName() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }

void TField::SetDisplayLabel(const std::string& Value) {
    if (Value == displayLabel_) return;
    // A label equal to the field name is stored as empty, so DisplayName keeps following the name
    // if that changes later.
    displayLabel_ = Value == fieldName_ ? std::string() : Value;
    if (dataSet_ != nullptr && dataSet_->Active()) dataSet_->DataEvent(deLayoutChange, 0);
}

// Data and internally calculated fields follow the dataset's own answer. The other kinds accept
// values only while the dataset calculates fields, sets a search key or evaluates a filter.
bool TField::CanModify() const {
    if (readOnly_ || dataSet_ == nullptr || !dataSet_->Active()) return false;
    if (fieldKind_ == fkData || fieldKind_ == fkInternalCalc) return dataSet_->CanModify();
    const TDataSetState s = dataSet_->State();
    return s == dsCalcFields || s == dsInternalCalc || s == dsSetKey || s == dsFilter;
}

void TField::SetLookupDataSet(TDataSet* Value) {
    if (Value == lookupDataSet_) return;
    CheckInactive();
    if (lookupDataSet_ != nullptr) RemoveFreeNotification(lookupDataSet_);
    lookupDataSet_ = Value;
    // Registering here brings the opRemove call to Notification, which drops the pointer before it
    // can dangle.
    if (lookupDataSet_ != nullptr) lookupDataSet_->FreeNotification(this);
}

void TField::SetKeyFields(const std::string& Value) {
    CheckInactive();
    keyFields_ = Value;
}

void TField::SetLookupKeyFields(const std::string& Value) {
    CheckInactive();
    lookupKeyFields_ = Value;
}

void TField::SetLookupResultField(const std::string& Value) {
    CheckInactive();
    lookupResultField_ = Value;
}

void TField::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == lookupDataSet_) lookupDataSet_ = nullptr;
}

// Returns false when the value is null. A null Buffer copies nothing and only asks whether there
// is a value, which is how IsNull uses it.
bool TField::GetData(void* Buffer, bool NativeFormat) const {
    CheckDataSet();
    if (validating_) {
        if (validateBuffer_ == nullptr) return false;
        if (Buffer != nullptr) {
            if (NativeFormat) {
                std::memcpy(Buffer, validateBuffer_, static_cast<std::size_t>(DataSize()));
            } else {
                dataSet_->DataConvert(const_cast<TField*>(this), validateBuffer_, Buffer, false);
            }
        }
        return true;
    }
    return dataSet_->GetFieldData(const_cast<TField*>(this), Buffer, NativeFormat);
}

void TField::SetData(const void* Buffer, bool NativeFormat) {
    CheckDataSet();
    dataSet_->SetFieldData(this, Buffer, NativeFormat);
}

// Points GetData at Buffer while the handler runs, so the handler reads the new value through the
// field's usual accessors; a null Buffer makes the field read as null. The previous state is put
// back on return and on an exception, so a nested call leaves the outer validation intact.
void TField::Validate(const void* Buffer) {
    if (!OnValidate) return;
    const bool wasValidating = validating_;
    const void* wasBuffer = validateBuffer_;
    validating_ = true;
    validateBuffer_ = Buffer;
    try {
        OnValidate(this);
    } catch (...) {
        validating_ = wasValidating;
        validateBuffer_ = wasBuffer;
        throw;
    }
    validating_ = wasValidating;
    validateBuffer_ = wasBuffer;
}

void TField::FocusControl() {
    if (dataSet_ != nullptr && dataSet_->Active()) {
        TField* self = this;
        // The event carries the address of a local pointer, valid only during this call; a
        // receiver must not keep it.
        dataSet_->DataEvent(deFocusControl, reinterpret_cast<std::intptr_t>(&self));
    }
}

bool TField::IsNull() const { return !GetData(nullptr); }

void TField::Clear() { SetData(nullptr); }

void TField::SetAsVariant(const Variant& V) {
    if (V.IsClear()) {
        Clear();
    } else {
        SetVarValue(V);
    }
}

std::string TField::TextOf(bool DisplayText) const {
    if (!OnGetText) return GetText(DisplayText);
    std::string text;
    OnGetText(const_cast<TField*>(this), text, DisplayText);
    return text;
}

// The length is tested before OnSetText, so a handler never gets a text too long for a string
// field. With Size 10, a text of 11 bytes raises the error; a Size of 0 sets no limit. SetTextUtf8
// converts first, so its count is of Windows-1252 bytes, not UTF-8 ones.
void TField::SetText(const std::string& V) {
    if (DataType() == ftString && Size() > 0 && V.size() > static_cast<std::size_t>(Size())) {
        DatabaseErrorFmt("%s must not be longer than %d characters", DisplayName(), Size());
    }
    if (OnSetText) {
        OnSetText(this, V);
    } else {
        SetEditText(V);
    }
}

std::string TField::TextUtf8(bool Display) const { return vovida::AnsiToUtf8(TextOf(Display)); }

void TField::SetTextUtf8(const std::string& V) { SetText(vovida::Utf8ToAnsi(V)); }

std::string TField::AsUtf8() const { return vovida::AnsiToUtf8(AsString()); }

void TField::SetAsUtf8(const std::string& V) { SetAsString(vovida::Utf8ToAnsi(V)); }

void TField::AccessError(const char* TypeName) const {
    DatabaseErrorFmt("Cannot access field '%s' as type %s", DisplayName(), TypeName);
}

// Fallback text made of the class name without its first letter: "TBlobField" would give
// "(BlobField)".
std::string TField::GetAsString() const { return "(" + ClassName().substr(1) + ")"; }
void TField::SetAsString(const std::string&) { AccessError("String"); }
std::int32_t TField::GetAsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(std::int32_t) { AccessError("Integer"); }
std::int64_t TField::GetAsLargeInt() const { return GetAsInteger(); }
void TField::SetAsLargeInt(std::int64_t V) {
    // A value outside 32 bits, such as 3000000000, raises an error here rather than being cut by
    // the cast below.
    if (V < INT32_MIN || V > INT32_MAX) AccessError("LargeInt");
    SetAsInteger(static_cast<std::int32_t>(V));
}
double TField::GetAsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
Currency TField::GetAsCurrency() const {
    Currency c;
    if (!Currency::FromDouble(GetAsFloat(), c)) AccessError("Currency");
    return c;
}
void TField::SetAsCurrency(Currency V) { SetAsFloat(V.ToDouble()); }
bool TField::GetAsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
TDateTime TField::GetAsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(TDateTime) { AccessError("DateTime"); }
Variant TField::GetAsVariant() const { AccessError("Variant"); }
void TField::SetVarValue(const Variant&) { AccessError("Variant"); }

Variant TField::OldValue() const {
    CheckDataSet();
    return dataSet_->GetStateFieldValue(dsOldValue, const_cast<TField*>(this));
}

Variant TField::NewValue() const {
    CheckDataSet();
    return dataSet_->GetStateFieldValue(dsNewValue, const_cast<TField*>(this));
}

void TField::SetNewValue(const Variant& V) {
    CheckDataSet();
    dataSet_->SetStateFieldValue(dsNewValue, this, V);
}

Variant TField::CurValue() const {
    CheckDataSet();
    return dataSet_->GetStateFieldValue(dsCurValue, const_cast<TField*>(this));
}

// Picks the setter by the variant's own type, so the field's class decides how to convert it;
// empty and null both clear the field.
void TField::AssignValue(const Variant& V) {
    switch (V.VarType()) {
        case varEmpty:
        case varNull:
            Clear();
            break;
        case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
            SetAsInteger(V.AsInteger());
            break;
        case varLongWord: case varInt64: {
            const std::int64_t n = V.AsInt64();
            // A value that fits 32 bits goes through SetAsInteger, so 5 held as an Int64 is
            // treated like a plain integer; 3000000000 takes the large setter.
            if (n >= INT32_MIN && n <= INT32_MAX) {
                SetAsInteger(static_cast<std::int32_t>(n));
            } else {
                SetAsLargeInt(n);
            }
            break;
        }
        case varSingle: case varDouble:
            SetAsFloat(V.AsDouble());
            break;
        case varCurrency:
            SetAsCurrency(V.AsCurrency());
            break;
        case varBoolean:
            SetAsBoolean(V.AsBoolean());
            break;
        case varDate:
            SetAsDateTime(V.AsDateTime());
            break;
        case varString: case varOleStr:
            SetAsString(V.AsString());
            break;
        default:
            SetAsVariant(V);
            break;
    }
}

void TField::Assign(const TPersistent* Source) {
    if (Source == nullptr) {
        Clear();
        return;
    }
    if (const auto* field = dynamic_cast<const TField*>(Source)) {
        SetAsVariant(field->AsVariant());
        return;
    }
    TComponent::Assign(Source);
}

// When the lookup dataset is missing or closed, the field's value is left as it was, not cleared.
void TField::CalcLookupValue() {
    if (lookupDataSet_ != nullptr && lookupDataSet_->Active() && dataSet_ != nullptr) {
        SetAsVariant(lookupDataSet_->Lookup(lookupKeyFields_, dataSet_->FieldValues(keyFields_),
                                            lookupResultField_));
    }
}

void TField::Change() {
    if (OnChange) OnChange(this);
}

TField* TFields::Items(int Index) const {
    if (Index < 0 || Index >= Count()) {
        throw EListError(FormatPrintf("List index out of bounds (%d)", Index));
    }
    return list_[static_cast<std::size_t>(Index)];
}

int TFields::IndexOf(const TField* Field) const {
    const auto it = std::find(list_.begin(), list_.end(), Field);
    return it == list_.end() ? -1 : static_cast<int>(it - list_.begin());
}

// Remembers each answer under the exact spelling asked, misses included as null, so "ID" and "id"
// take two entries that lead to the same field. The scan itself ignores case, and the first match
// in list order wins. Any change to the list or to a name must therefore call NamesChanged.
TField* TFields::FindField(const std::string& FieldName) const {
    const auto known = lookups_.find(FieldName);
    if (known != lookups_.end()) return known->second;
    TField* found = nullptr;
    for (TField* f : list_) {
        if (vovida::AnsiSameText(f->FieldName(), FieldName)) {
            found = f;
            break;
        }
    }
    // Names asked are few literals; an unusual caller asking many different
    // names only restarts the memory.
    constexpr std::size_t kMaxLookups = 256;
    if (lookups_.size() >= kMaxLookups) lookups_.clear();
    lookups_.emplace(FieldName, found);
    return found;
}

TField* TFields::FieldByName(const std::string& FieldName) const {
    TField* f = FindField(FieldName);
    if (f == nullptr) DatabaseErrorFmt("Field '%s' not found", FieldName);
    return f;
}

TField* TFields::FieldByNumber(int FieldNo) const {
    for (TField* f : list_) {
        if (f->FieldNo() == FieldNo) return f;
    }
    return nullptr;
}

void TFields::Add(TField* Field) {
    list_.push_back(Field);
    NamesChanged();
}

void TFields::Remove(TField* Field) {
    list_.erase(std::remove(list_.begin(), list_.end(), Field), list_.end());
    NamesChanged();
}

void TFields::Clear() {
    list_.clear();
    NamesChanged();
}

// Value is the final position, since the insertion follows the removal: moving A to 2 in A B C D
// gives B C A D. Out-of-range values are clamped, so 9 among four fields means 3. A field not in
// the list is ignored.
void TFields::SetFieldIndex(TField* Field, int Value) {
    const int cur = IndexOf(Field);
    if (cur < 0) return;
    Value = std::clamp(Value, 0, Count() - 1);
    list_.erase(list_.begin() + cur);
    list_.insert(list_.begin() + Value, Field);
    NamesChanged();
}

}  // namespace ostrel
