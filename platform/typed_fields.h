// The field classes, one per kind of value, and the default class of each field
// type. Native value buffers (what GetData/SetData move, byte for byte the
// engine's stored form):
//
//   TStringField        ftString, ftFixedChar, ftGuid   Size + 1 bytes, zero-terminated Windows-1252
//   TWideStringField    ftWideString                    2 x Size + 1 bytes, UTF-16LE, zero-terminated when shorter
//   TSmallintField      ftSmallint                      int16
//   TWordField          ftWord                          uint16
//   TIntegerField       ftInteger                       int32
//   TAutoIncField       ftAutoInc                       int32
//   TLargeintField      ftLargeint                      int64
//   TBooleanField       ftBoolean                       int16, 0 false, 1 true (any non-zero read as true)
//   TFloatField         ftFloat                         double
//   TCurrencyField      ftCurrency                      double (never a 64-bit integer)
//   TBCDField           ftBCD                           the 34-byte TBcd record
//   TDateField          ftDate                          int32 day number, 0001-01-01 is 1
//   TTimeField          ftTime                          int32 milliseconds since midnight
//   TDateTimeField      ftDateTime                      double, day number x 86,400,000 + milliseconds
//   TBytesField         ftBytes                         Size bytes
//   TVarBytesField      ftVarBytes                      Size bytes
//   TBlobField ...      ftBlob, ftMemo, ftGraphic, ...  no buffer: contents through CreateBlobStream
//
// All multi-byte values are in the machine's (little-endian) order, as records
// hold them. A null value reads as 0, False or "" through the accessors. Texts
// of numbers, dates and times (AsString, SetAsString) are in the regional formats
// of vovida::FormatSettings(): short date, long time, the decimal separator.
#pragma once

#include <memory>
#include <string>

#include "platform/field.h"
#include "storage/lib/format_settings.h"

namespace ostrel {

class TStream;

class TStringField : public TField {
public:
    explicit TStringField(TComponent* AOwner);
    int DataSize() const override { return Size() + 1; }
    // Fixed-length strings (ftFixedChar) give their text without trailing blanks.
    bool FixedChar() const { return DataType() == ftFixedChar; }
    void SetFixedChar(bool Value);
    // The text; false when null.
    bool GetValue(std::string& Value) const;

    // Stores the text cut to Size characters.
    void SetAsString(const std::string& V) override;
    void SetAsInteger(std::int32_t V) override;
    void SetAsLargeInt(std::int64_t V) override;
    void SetAsFloat(double V) override;
    void SetAsBoolean(bool V) override;  // "T" or "F"
    void SetAsDateTime(TDateTime V) override;

protected:
    std::string GetAsString() const override;
    std::int32_t GetAsInteger() const override;
    std::int64_t GetAsLargeInt() const override;
    double GetAsFloat() const override;
    Currency GetAsCurrency() const override;
    bool GetAsBoolean() const override;  // first character T/Y true, F/N false
    TDateTime GetAsDateTime() const override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& V) override;
    int GetDefaultWidth() const override { return Size() > 0 ? Size() : 10; }
};

class TGuidField : public TStringField {
public:
    explicit TGuidField(TComponent* AOwner);
    void SetSize(int Value) override;  // always 38
};

class TWideStringField : public TField {
public:
    explicit TWideStringField(TComponent* AOwner);
    int DataSize() const override { return 2 * Size() + 1; }
    bool GetValue(std::u16string& Value) const;
    std::u16string AsWideString() const;
    void SetAsWideString(const std::u16string& V);
    void SetAsString(const std::string& V) override;

protected:
    std::string GetAsString() const override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& V) override;
};

// Numbers: display and edit formats (FormatFloat, the regional separators).
class TNumericField : public TField {
public:
    explicit TNumericField(TComponent* AOwner);
    const std::string& DisplayFormat() const { return displayFormat_; }
    void SetDisplayFormat(const std::string& Value);
    const std::string& EditFormat() const { return editFormat_; }
    void SetEditFormat(const std::string& Value);

protected:
    std::string GetText(bool DisplayText) const override;
    // The float value rounded half to even; raises beyond the type.
    std::int64_t GetAsLargeInt() const override;
    std::int32_t GetAsInteger() const override;

private:
    std::string displayFormat_;  // format of DisplayText ("#,##0.00")
    std::string editFormat_;     // format of Text; DisplayFormat when empty
};

// Whole numbers of 16 or 32 bits. MinValue and MaxValue limit stored values
// when either is not 0; the type's own range always applies.
class TIntegerField : public TNumericField {
public:
    explicit TIntegerField(TComponent* AOwner);
    int DataSize() const override;
    bool GetValue(std::int32_t& Value) const;
    std::int32_t MinValue = 0;
    std::int32_t MaxValue = 0;

    // Raises "%d is not a valid value for field '%s'. The allowed range is %d to %d".
    void SetAsInteger(std::int32_t V) override;
    void SetAsLargeInt(std::int64_t V) override;
    void SetAsFloat(double V) override;  // rounded half to even
    void SetAsCurrency(Currency V) override;
    // "" clears; other text must be an integer ("'%s' is not a valid integer value for field '%s'").
    void SetAsString(const std::string& V) override;

protected:
    TIntegerField(TComponent* AOwner, TFieldType Type, std::int64_t MinRange, std::int64_t MaxRange);
    std::string GetAsString() const override;
    std::int32_t GetAsInteger() const override;
    std::int64_t GetAsLargeInt() const override;
    double GetAsFloat() const override;
    Currency GetAsCurrency() const override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& V) override;

private:
    std::int64_t minRange_;  // smallest value the type holds
    std::int64_t maxRange_;  // largest value the type holds
};

class TSmallintField : public TIntegerField {
public:
    explicit TSmallintField(TComponent* AOwner);
};

class TWordField : public TIntegerField {
public:
    explicit TWordField(TComponent* AOwner);
};

class TAutoIncField : public TIntegerField {
public:
    explicit TAutoIncField(TComponent* AOwner);
};

class TLargeintField : public TNumericField {
public:
    explicit TLargeintField(TComponent* AOwner);
    int DataSize() const override { return 8; }
    bool GetValue(std::int64_t& Value) const;
    void SetAsInteger(std::int32_t V) override { SetAsLargeInt(V); }
    void SetAsLargeInt(std::int64_t V) override;
    void SetAsFloat(double V) override;
    void SetAsString(const std::string& V) override;

protected:
    std::string GetAsString() const override;
    std::int64_t GetAsLargeInt() const override;
    double GetAsFloat() const override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& V) override;
};

// Floating-point numbers. MinValue and MaxValue limit stored values when either
// is not 0.
class TFloatField : public TNumericField {
public:
    explicit TFloatField(TComponent* AOwner);
    int DataSize() const override { return 8; }
    bool GetValue(double& Value) const;
    bool IsCurrency = false;  // shown as money, in the currency format
    int Precision = 15;      // significant digits of the display
    double MinValue = 0;
    double MaxValue = 0;

    void SetAsFloat(double V) override;
    void SetAsInteger(std::int32_t V) override { SetAsFloat(V); }
    void SetAsLargeInt(std::int64_t V) override { SetAsFloat(static_cast<double>(V)); }
    void SetAsString(const std::string& V) override;

protected:
    TFloatField(TComponent* AOwner, TFieldType Type);
    void SetEditText(const std::string& V) override;
    std::string GetAsString() const override;
    double GetAsFloat() const override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& V) override;
};

// Money kept as a double. Every store rounds to four decimals, ties to even.
class TCurrencyField : public TFloatField {
public:
    explicit TCurrencyField(TComponent* AOwner);
    void SetAsFloat(double V) override;
    void SetAsCurrency(Currency V) override;
    void SetAsString(const std::string& V) override;  // read exactly as a decimal

protected:
    Currency GetAsCurrency() const override;
    void SetEditText(const std::string& V) override;
};

// The exact amount a money field (currency or BCD) holds, rounded to four
// decimals as MoneyFromDouble rounds a double (number_format.h); false for a
// null value, a value outside the currency range and any other field.
bool MoneyOfField(const TField& field, Currency& money);

// BCD numbers; Size is the number of decimals. Values are handed out as Currency.
class TBCDField : public TNumericField {
public:
    explicit TBCDField(TComponent* AOwner);
    int DataSize() const override { return 34; }
    bool GetValue(Currency& Value) const;
    int Precision = 32;      // digits of the stored value
    Currency MinValue;       // with MaxValue: limits when either is not 0
    Currency MaxValue;

    void SetAsCurrency(Currency V) override;
    void SetAsFloat(double V) override;
    void SetAsInteger(std::int32_t V) override;
    void SetAsLargeInt(std::int64_t V) override;
    void SetAsString(const std::string& V) override;

protected:
    std::string GetAsString() const override;
    double GetAsFloat() const override;
    Currency GetAsCurrency() const override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& V) override;
    void SetEditText(const std::string& V) override;
};

class TBooleanField : public TField {
public:
    explicit TBooleanField(TComponent* AOwner);
    int DataSize() const override { return 2; }
    bool GetValue(bool& Value) const;
    // The texts of true and false, "True;False" by default.
    const std::string& DisplayValues() const { return displayValues_; }
    void SetDisplayValues(const std::string& Value);

    void SetAsBoolean(bool V) override;
    // "" clears; otherwise a leading part of the true or false text (without
    // regard to case), "True"/"False" or an integer.
    void SetAsString(const std::string& V) override;

protected:
    std::string GetAsString() const override;
    bool GetAsBoolean() const override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& V) override;

private:
    std::string displayValues_ = "True;False";  // "true text;false text"
    std::string trueText_ = "True";
    std::string falseText_ = "False";
};

// Dates and times, handed out as TDateTime. Values outside 0001-01-01 to
// 9999-12-31 are refused. AsString writes the short date ("ddddd"), the long
// time ("tt") or both ("c"); SetAsString reads the same regional forms.
class TDateTimeField : public TField {
public:
    explicit TDateTimeField(TComponent* AOwner);
    int DataSize() const override { return 8; }
    bool GetValue(TDateTime& Value) const;
    const std::string& DisplayFormat() const { return displayFormat_; }
    void SetDisplayFormat(const std::string& Value);

    void SetAsDateTime(TDateTime V) override;
    void SetAsFloat(double V) override { SetAsDateTime(V); }
    // "" clears; else a date, a time or both in the regional formats.
    void SetAsString(const std::string& V) override;

protected:
    TDateTimeField(TComponent* AOwner, TFieldType Type);
    std::string GetAsString() const override;
    TDateTime GetAsDateTime() const override;
    double GetAsFloat() const override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& V) override;
    std::string GetText(bool DisplayText) const override;

private:
    std::string displayFormat_;  // format of DisplayText (vovida::FormatDateTime)
};

class TDateField : public TDateTimeField {
public:
    explicit TDateField(TComponent* AOwner);
    int DataSize() const override { return 4; }
};

class TTimeField : public TDateTimeField {
public:
    explicit TTimeField(TComponent* AOwner);
    int DataSize() const override { return 4; }
};

// Raw bytes of a fixed size; handed out as a byte array.
class TBytesField : public TField {
public:
    explicit TBytesField(TComponent* AOwner);
    int DataSize() const override { return Size(); }
    // Stores the bytes of the text, cut or zero-padded to Size.
    void SetAsString(const std::string& V) override;

protected:
    TBytesField(TComponent* AOwner, TFieldType Type);
    std::string GetAsString() const override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& V) override;
};

class TVarBytesField : public TBytesField {
public:
    explicit TVarBytesField(TComponent* AOwner);
};

// Contents kept outside the record (BLOB, memo, graphic), read and written
// through the dataset's BLOB streams. Modified stays set from the first write
// until the record is posted or cancelled.
class TBlobField : public TField {
public:
    explicit TBlobField(TComponent* AOwner);
    bool IsBlob() const override { return true; }
    TFieldType BlobType() const { return DataType(); }
    void SetBlobType(TFieldType Value);
    bool Modified() const { return modified_; }
    void SetModified(bool Value) { modified_ = Value; }
    // Size of the contents in bytes.
    std::int64_t BlobSize() const;
    // Replaces the contents with all of Stream.
    void LoadFromStream(TStream& Stream);
    // Writes the contents to Stream at its position.
    void SaveToStream(TStream& Stream) const;
    // Empties the contents (through a write stream when the dataset has one).
    void ClearBlob();
    void FreeBuffers() override;

    void SetAsString(const std::string& V) override;

protected:
    TBlobField(TComponent* AOwner, TFieldType Type);
    std::string GetAsString() const override;
    Variant GetAsVariant() const override;
    void SetVarValue(const Variant& V) override;
    std::unique_ptr<TStream> OpenStream(TBlobStreamMode Mode) const;

private:
    bool modified_ = false;  // written during the current edit
};

class TMemoField : public TBlobField {
public:
    explicit TMemoField(TComponent* AOwner);
};

class TGraphicField : public TBlobField {
public:
    explicit TGraphicField(TComponent* AOwner);
};

// The date format that fits a date edit mask: the short date format's order of
// day, month and year with each part as wide as the mask's digit run between
// date separators ("!99/99/00;1;_" and "M/d/yyyy" give "mm/dd/yy"), except a
// year that comes first, which is four digits wide ("yyyy/MM/dd" gives
// "yyyy/mm/dd"); empty when the mask is no such date mask.
std::string MaskedDateFormat(const std::string& EditMask, const std::string& ShortDateFormat);
// The date edit mask as a box shows it under the short date format: a year
// that comes first widened to four digits ("!99/99/00;1;_" under "yyyy/MM/dd"
// is "!9999/99/00;1;_"); any other mask as it is.
std::string RegionalDateMask(const std::string& EditMask, const std::string& ShortDateFormat);
// The settings with the year of their short date format written with its
// four digits ("M/d/yy" becomes "M/d/yyyy"), for the dates a file or a page
// keeps: FormatDateTime's "ddddd" and "c" then write "12/8/2026", never
// "12/8/26".
vovida::TFormatSettings WithFourDigitYears(const vovida::TFormatSettings& Settings = vovida::FormatSettings());

// Makes a field of a field class with an owner.
using TFieldClass = TField* (*)(TComponent* AOwner);

// The class of the fields a dataset makes for a field definition of type Type;
// none for types without one (ftUnknown, ftCursor, ftADT, ...).
TFieldClass DefaultFieldClass(TFieldType Type);

}  // namespace ostrel
