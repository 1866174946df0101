/*
 * Turns the bytes a dataset keeps for a field into the types a caller asks for, and back. Reading
 * goes through a GetValue that returns false for null, from which the getters make an empty text,
 * a zero or a null variant. Writing is funnelled the other way: texts, floats and variants are
 * converted step by step until they reach the one setter of the class that checks the limits,
 * where it has some, and hands a buffer to SetData. Conversions that fail raise before that call,
 * so the stored value stays as it was. Blob fields have no such buffer and work through streams
 * opened by the dataset. The first functions fit date formats to edit masks, and the last one
 * picks a field class for a type.
 */
#include "platform/typed_fields.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/dataset.h"
#include "platform/db_error.h"
#include "platform/number_format.h"
#include "platform/stream.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/canonical_text.h"
#include "storage/lib/number_text.h"

namespace ostrel {

// Copies the settings with each run of one or two y widened to yyyy, so "d/m/yy" becomes
// "d/m/yyyy". A run of three or more is kept as it is, and so is quoted text: the y's in "d/m
// 'yy'" are not a year.
vovida::TFormatSettings WithFourDigitYears(const vovida::TFormatSettings& Settings) {
    vovida::TFormatSettings wide = Settings;
    const std::string& format = Settings.ShortDateFormat;
    std::string widened;
    char quote = 0;
    for (std::size_t i = 0; i < format.size();) {
        const char c = format[i];
        if (quote == 0 && (c == 'y' || c == 'Y')) {
            std::size_t n = 1;
            while (i + n < format.size() && (format[i + n] == 'y' || format[i + n] == 'Y')) ++n;
            widened += n <= 2 ? std::string("yyyy") : format.substr(i, n);
            i += n;
            continue;
        }
        // Only the quote character that opened a literal closes it. The other kind inside it is
        // plain text, so "'a\"y'" is one literal and its y is not widened.
        if (c == '\'' || c == '"') quote = quote == 0 ? c : quote == c ? 0 : quote;
        widened += c;
        ++i;
    }
    wide.ShortDateFormat = widened;
    return wide;
}

// Builds the date format whose text fills the digits of EditMask, in the day, month and year order
// of ShortDateFormat. "!99/99/0000;1;_" with "m/d/yyyy" gives "mm/dd/yyyy". An empty result means
// that the mask is not a plain date mask, and callers then fall back on their usual text or mask.
std::string MaskedDateFormat(const std::string& EditMask, const std::string& ShortDateFormat) {
    // Widths of the mask's digit runs between date separators.
    const std::string mask = EditMask.substr(0, EditMask.find(';'));
    // Starts with one run, because separators stand between runs: two slashes make three widths.
    std::vector<int> widths(1, 0);
    for (char c : mask) {
        if (c == '/') {
            widths.push_back(0);
        } else if (c == '0' || c == '9' || c == '#') {
            // Required and optional digits count alike, since the format writes leading zeros and
            // fills them all.
            ++widths.back();
        } else if (c != '!' && c != '<' && c != '>') {
            // A literal, a letter or an escape makes this no pure date mask; positions could no
            // longer be matched with the format.
            return std::string();
        }
    }
    // The order of day, month and year in the short date format.
    std::string order;
    // Only the first sight of each letter counts, so "dd/mm/yyyy" gives "dmy" and "yyyy-mm-dd"
    // gives "ymd". The separators of the short format play no part here.
    for (char c : ShortDateFormat) {
        const char part = static_cast<char>(c == 'M' || c == 'm' ? 'm' : (c == 'D' || c == 'd' ? 'd' : (c == 'Y' || c == 'y' ? 'y' : 0)));
        if (part != 0 && order.find(part) == std::string::npos) order += part;
    }
    if (widths.size() != 3 || order.size() != 3) return std::string();
    std::string format;
    for (std::size_t i = 0; i < 3; ++i) {
        int width = widths[i];
        // Day and month need exactly two digits and a year two or four. Anything else would give
        // text that doesn't line up with the mask.
        if (order[i] == 'y' ? (width != 2 && width != 4) : width != 2) return std::string();
        // A year that comes first shows its four digits: "26/12/17" would
        // read as the 26th of December to a reader of dates day first.
        if (i == 0 && order[i] == 'y') width = 4;
        if (i > 0) format += '/';
        format.append(static_cast<std::size_t>(width), order[i]);
    }
    return format;
}

// Widens the first digit run of the mask where MaskedDateFormat asks for more digits than it has,
// which happens with a two-digit year in front. "99/99/00" with "yyyy/mm/dd" becomes "9999/99/00".
// Mask and text have to agree, so a change to the width rule there must hold here too.
std::string RegionalDateMask(const std::string& EditMask, const std::string& ShortDateFormat) {
    const std::string format = MaskedDateFormat(EditMask, ShortDateFormat);
    if (format.empty()) return EditMask;
    // The widths of the mask's first run and of the format's.
    std::size_t first = 0;
    // Skips the leading direction and case marks, which take up no character of the text.
    while (first < EditMask.size() && (EditMask[first] == '!' || EditMask[first] == '<' || EditMask[first] == '>')) {
        ++first;
    }
    std::size_t end = first;
    while (end < EditMask.size() && (EditMask[end] == '0' || EditMask[end] == '9' || EditMask[end] == '#')) ++end;
    // The format has three runs at this point, so a slash is found and its index is the width of
    // the first run.
    const std::size_t wanted = format.find('/');
    if (end - first >= wanted) return EditMask;
    // The run is lengthened with its own last digit character, which keeps the added places as
    // required or optional as that one. A usable format implies a first run of at least two
    // digits, so end - 1 points at a digit. The rest of the mask, with its parts after the
    // semicolon, is carried over.
    return EditMask.substr(0, end) + std::string(wanted - (end - first), EditMask[end - 1]) + EditMask.substr(end);
}

namespace {

// Copies instead of casting the pointer: the byte buffers promise no alignment for T, and reading
// them through another type would be undefined.
template <class T>
T LoadValue(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// T decides how many bytes are written, so callers cast to the stored width first: an int passed
// for a 16-bit field would write four bytes.
template <class T>
void StoreValue(std::uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

std::string IntToStr(std::int64_t v) { return std::to_string(v); }
// These four share one decimal separator, so a number written by FloatText or CurrText is read
// back by ReadFloat or ReadCurr under the same settings.
std::string FloatText(double v) { return vovida::FloatToStr(v, DecimalSeparator()); }
std::string CurrText(Currency v) { return vovida::CurrToStr(v, DecimalSeparator()); }
bool ReadFloat(std::string_view text, double& v) { return vovida::TryTextToFloat(text, v, DecimalSeparator()); }
bool ReadCurr(std::string_view text, Currency& v) { return vovida::TryTextToCurr(text, v, DecimalSeparator()); }

// Stores text in an integer field f: "" clears it; any other text that is not
// an integer raises.
void SetIntegerFromText(TField& f, const std::string& text) {
    if (text.empty()) {
        f.Clear();
        return;
    }
    std::int64_t n = 0;
    if (!vovida::TryStrToInt64(text, n)) {
        DatabaseErrorFmt("'%s' is not a valid integer value for field '%s'", text, f.DisplayName());
    }
    // Goes through the field's own setter, so the limits of a narrower field also hold for text.
    f.SetAsLargeInt(n);
}

// A float rounded half to even for an integer field f; raises beyond 64 bits.
std::int64_t IntegerFromFloat(const TField& f, double v) {
    std::int64_t n = 0;
    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    if (!TryRoundToInt64(v, n)) {
        DatabaseErrorFmt("'%s' is not a valid integer value for field '%s'", FloatText(v), f.DisplayName());
    }
    return n;
}

// A float rounded to four decimals, ties to even, for a money field f; raises
// beyond the range of Currency.
Currency CurrencyFromFloat(const TField& f, double v) {
    Currency c;
    if (!MoneyFromDouble(v, c)) {
        DatabaseErrorFmt("'%s' is not a valid floating point value for field '%s'", FloatText(v),
                         f.DisplayName());
    }
    return c;
}

// A text read as a number into value: the field's own form (ReadCurr,
// ReadFloat) or a text the user typed (ReadTypedNumber).
template <class T>
using TNumberReader = bool (*)(std::string_view, T&);
// Give the readers of typed text the exact signature of TNumberReader, so that they can be passed
// where ReadCurr and ReadFloat are.
bool ReadTypedCurr(std::string_view text, Currency& v) { return ReadTypedCurrency(text, v); }
bool ReadTypedFloat(std::string_view text, double& v) { return ReadTypedNumber(text, v); }

// Reads text into a number field f by read: "" clears it (false); any other
// text that is not a number raises.
template <class T>
bool ReadNumberText(TField& f, const std::string& text, TNumberReader<T> read, T& value) {
    // False tells the caller that the field has already been cleared and that value was not set;
    // storing it then would undo the clearing.
    if (text.empty()) {
        f.Clear();
        return false;
    }
    if (!read(text, value)) {
        DatabaseErrorFmt("'%s' is not a valid floating point value for field '%s'", text, f.DisplayName());
    }
    return true;
}

// Stores text read exactly as a decimal in a money field f: "" clears it; any
// other text that is not a number raises.
void SetCurrencyFromText(TField& f, const std::string& text, TNumberReader<Currency> read = ReadCurr) {
    Currency c;
    if (ReadNumberText(f, text, read, c)) f.SetAsCurrency(c);
}

// Stores a variant in an integer field by its kind: text, float, currency or integer.
void SetIntegerFromVariant(TField& f, const Variant& V) {
    // Text is tested first and goes through the text setter, so "" clears the field. Floats and
    // dates go through the rounding setter, while integers avoid it and keep their 64 bits.
    if (V.IsString()) {
        f.SetAsString(V.AsString());
    } else if (V.VarType() == varSingle || V.VarType() == varDouble || V.VarType() == varDate) {
        f.SetAsFloat(V.AsDouble());
    } else if (V.VarType() == varCurrency) {
        f.SetAsCurrency(V.AsCurrency());
    } else {
        f.SetAsLargeInt(V.AsInt64());
    }
}

}  // namespace

// ---- TStringField ----------------------------------------------------------

TStringField::TStringField(TComponent* AOwner) : TField(AOwner) {
    SetDataType(ftString);
    TField::SetSize(20);
}

void TStringField::SetFixedChar(bool Value) {
    CheckInactive();
    // Ignored for any other type: a TGuidField has ftGuid and keeps it.
    if (DataType() == ftString || DataType() == ftFixedChar) SetDataType(Value ? ftFixedChar : ftString);
}

// Returns false for null and leaves Value alone. The text ends at the first zero byte or after
// Size() bytes, whichever comes first, since a text that fills the field has no terminator to rely
// on.
bool TStringField::GetValue(std::string& Value) const {
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(DataSize()) + 1, 0);
    if (!GetData(buf.data())) return false;
    const std::size_t max = static_cast<std::size_t>(Size());
    std::size_t n = 0;
    while (n < max && buf[n] != 0) ++n;
    Value.assign(reinterpret_cast<const char*>(buf.data()), n);
    // Fixed-length values come padded with blanks: "AB   " in a field of 5 reads as "AB". In other
    // string fields trailing blanks belong to the value and stay.
    if (FixedChar()) {
        while (!Value.empty() && Value.back() == ' ') Value.pop_back();
    }
    return true;
}

std::string TStringField::GetAsString() const {
    std::string s;
    return GetValue(s) ? s : std::string();
}

// Cuts text longer than Size() without raising: "ABCD" in a field of 3 stores "ABC". The zeros
// left in the buffer end a shorter text, which GetValue depends on. Empty text is written as such
// and does not call Clear, unlike in the number fields.
void TStringField::SetAsString(const std::string& V) {
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(DataSize()), 0);
    const std::size_t n = std::min(V.size(), static_cast<std::size_t>(Size()));
    std::memcpy(buf.data(), V.data(), n);
    SetData(buf.data());
}

// Null and empty text read as 0, but text that is not an integer raises. The other number and date
// getters of this class follow the same rule.
std::int32_t TStringField::GetAsInteger() const {
    const std::string s = GetAsString();
    if (s.empty()) return 0;
    std::int32_t v = 0;
    if (!vovida::TryStrToInt(s, v)) vovida::RaiseConversionError("'%s' is not a valid integer value", s);
    return v;
}

std::int64_t TStringField::GetAsLargeInt() const {
    const std::string s = GetAsString();
    if (s.empty()) return 0;
    std::int64_t v = 0;
    if (!vovida::TryStrToInt64(s, v)) vovida::RaiseConversionError("'%s' is not a valid integer value", s);
    return v;
}

double TStringField::GetAsFloat() const {
    const std::string s = GetAsString();
    if (s.empty()) return 0;
    double v = 0;
    if (!ReadFloat(s, v)) vovida::RaiseConversionError(vovida::SInvalidFloat, s);
    return v;
}

// Reads the decimal text straight into Currency, without a double in between that could change its
// last digit.
Currency TStringField::GetAsCurrency() const {
    const std::string s = GetAsString();
    Currency c;
    if (s.empty()) return c;
    if (!ReadCurr(s, c)) vovida::RaiseConversionError(vovida::SInvalidFloat, s);
    return c;
}

// Looks at the first letter alone, in either case: "T", "true" and "yes" are true, and all else,
// "1" included, is false. SetAsBoolean writes "T" or "F" to match.
bool TStringField::GetAsBoolean() const {
    const std::string s = GetAsString();
    if (s.empty()) return false;
    const std::uint8_t c = vovida::AnsiUpperChar(static_cast<std::uint8_t>(s[0]));
    return c == 'T' || c == 'Y';
}

TDateTime TStringField::GetAsDateTime() const {
    const std::string s = GetAsString();
    if (s.empty()) return 0;
    TDateTime dt = 0;
    if (!vovida::TryStrToDateTime(s, dt)) vovida::RaiseConversionError(vovida::SInvalidDateTime, s);
    return dt;
}

// Tells null from empty text, which GetAsString returns alike.
Variant TStringField::GetAsVariant() const {
    std::string s;
    return GetValue(s) ? Variant(s) : Variant::Null();
}

// This setter and those below turn the value into text and share SetAsString, so the length limit
// of the field applies to them as well.
void TStringField::SetVarValue(const Variant& V) { SetAsString(V.AsString()); }
void TStringField::SetAsInteger(std::int32_t V) { SetAsString(IntToStr(V)); }
void TStringField::SetAsLargeInt(std::int64_t V) { SetAsString(IntToStr(V)); }
void TStringField::SetAsFloat(double V) { SetAsString(FloatText(V)); }
void TStringField::SetAsBoolean(bool V) { SetAsString(V ? "T" : "F"); }
void TStringField::SetAsDateTime(TDateTime V) { SetAsString(vovida::FormatDateTime("c", V)); }

TGuidField::TGuidField(TComponent* AOwner) : TStringField(AOwner) {
    SetDataType(ftGuid);
    TField::SetSize(38);
}

// The size asked for is ignored, because a GUID in braces has one length: 32 hex digits, 4 hyphens
// and 2 braces make 38.
void TGuidField::SetSize(int /*Value*/) { TField::SetSize(38); }

// ---- TWideStringField ------------------------------------------------------

TWideStringField::TWideStringField(TComponent* AOwner) : TField(AOwner) {
    SetDataType(ftWideString);
    TField::SetSize(20);
}

// Size() counts UTF-16 units of two bytes, low byte first, whatever the byte order of the machine:
// AC 20 reads as U+20AC. A zero unit ends the text early; null returns false and leaves Value
// alone.
bool TWideStringField::GetValue(std::u16string& Value) const {
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(DataSize()) + 1, 0);
    if (!GetData(buf.data())) return false;
    Value.clear();
    for (int i = 0; i < Size(); ++i) {
        const char16_t c = static_cast<char16_t>(buf[2 * i] | (buf[2 * i + 1] << 8));
        if (c == 0) break;
        Value.push_back(c);
    }
    return true;
}

std::u16string TWideStringField::AsWideString() const {
    std::u16string s;
    return GetValue(s) ? s : std::u16string();
}

// Writes the byte order that GetValue reads and cuts V to Size() units. The rest of the buffer
// stays zero and so ends a shorter text.
void TWideStringField::SetAsWideString(const std::u16string& V) {
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(DataSize()), 0);
    const std::size_t n = std::min(V.size(), static_cast<std::size_t>(Size()));
    for (std::size_t i = 0; i < n; ++i) {
        buf[2 * i] = static_cast<std::uint8_t>(V[i] & 0xFF);
        buf[2 * i + 1] = static_cast<std::uint8_t>(V[i] >> 8);
    }
    SetData(buf.data());
}

// The plain string forms pass through the ANSI conversion. AsWideString and the variant forms keep
// the UTF-16 text, so use those where characters outside that code page matter.
std::string TWideStringField::GetAsString() const { return Utf16ToAnsi(AsWideString()); }
void TWideStringField::SetAsString(const std::string& V) { SetAsWideString(AnsiToUtf16(V)); }

Variant TWideStringField::GetAsVariant() const {
    std::u16string s;
    return GetValue(s) ? Variant(s) : Variant::Null();
}

void TWideStringField::SetVarValue(const Variant& V) { SetAsWideString(V.AsOleStr()); }

// ---- TNumericField ---------------------------------------------------------

void TNumericField::SetDisplayFormat(const std::string& Value) {
    displayFormat_ = Value;
    // An active dataset is told, because text already shown was made with the old format.
    if (DataSet() != nullptr && DataSet()->Active()) DataSet()->DataEvent(deDataSetChange, 0);
}

// No event is sent: this format is used only by GetText for editing, which reads it afresh on each
// call.
void TNumericField::SetEditFormat(const std::string& Value) { editFormat_ = Value; }

// The general road for numeric fields: it rounds what GetAsFloat gives and raises if that is
// beyond 64 bits. Null arrives here as 0. Integer kinds override it and so avoid the double.
std::int64_t TNumericField::GetAsLargeInt() const {
    std::int64_t n = 0;
    if (!TryRoundToInt64(GetAsFloat(), n)) AccessError("LargeInt");
    return n;
}

std::int32_t TNumericField::GetAsInteger() const {
    const std::int64_t n = GetAsLargeInt();
    // Checked before the cast, which would otherwise wrap: 3000000000 raises instead of turning
    // negative.
    if (n < INT32_MIN || n > INT32_MAX) AccessError("Integer");
    return static_cast<std::int32_t>(n);
}

TNumericField::TNumericField(TComponent* AOwner) : TField(AOwner) { SetAlignment(taRightJustify); }

std::string TNumericField::GetText(bool DisplayText) const {
    if (IsNull()) return std::string();
    // Without an edit format the display format serves for editing too. If the chosen one is
    // empty, AsString gives the text.
    const std::string& format = (DisplayText || editFormat_.empty()) ? displayFormat_ : editFormat_;
    if (!format.empty()) {
        // An amount shows its own digits, not a double's beyond its decimals.
        Currency money;
        if (MoneyOfField(*this, money)) return FormatCurr(format, money);
        return FormatFloat(format, AsFloat());
    }
    return AsString();
}

// ---- TIntegerField and its narrower kinds ----------------------------------

TIntegerField::TIntegerField(TComponent* AOwner) : TIntegerField(AOwner, ftInteger, INT32_MIN, INT32_MAX) {}

// The range belongs to the storage type, apart from the MinValue and MaxValue a form may set. It
// is kept in 64 bits so that SetAsLargeInt can compare before it narrows.
TIntegerField::TIntegerField(TComponent* AOwner, TFieldType Type, std::int64_t MinRange,
                             std::int64_t MaxRange)
    : TNumericField(AOwner), minRange_(MinRange), maxRange_(MaxRange) {
    SetDataType(Type);
}

int TIntegerField::DataSize() const { return (DataType() == ftSmallint || DataType() == ftWord) ? 2 : 4; }

bool TIntegerField::GetValue(std::int32_t& Value) const {
    std::uint8_t buf[4] = {};
    if (!GetData(buf)) return false;
    // The width and sign must follow the type: the bytes FF FF are -1 in a smallint but 65535 in a
    // word.
    switch (DataType()) {
        case ftSmallint: Value = LoadValue<std::int16_t>(buf); break;
        case ftWord: Value = LoadValue<std::uint16_t>(buf); break;
        default: Value = LoadValue<std::int32_t>(buf); break;
    }
    return true;
}

std::string TIntegerField::GetAsString() const {
    std::int32_t v = 0;
    return GetValue(v) ? IntToStr(v) : std::string();
}

std::int32_t TIntegerField::GetAsInteger() const {
    std::int32_t v = 0;
    return GetValue(v) ? v : 0;
}

std::int64_t TIntegerField::GetAsLargeInt() const { return GetAsInteger(); }
double TIntegerField::GetAsFloat() const { return GetAsInteger(); }
Currency TIntegerField::GetAsCurrency() const { return Currency::FromUnits(GetAsInteger()); }

Variant TIntegerField::GetAsVariant() const {
    std::int32_t v = 0;
    return GetValue(v) ? Variant(v) : Variant::Null();
}

// The setters of this class end here, so this is the one place where the range is checked.
void TIntegerField::SetAsLargeInt(std::int64_t V) {
    std::int64_t lo = minRange_, hi = maxRange_;
    // Both limits at 0 mean that none are set. Once either is non-zero both count, so they have to
    // be set together. They can only narrow the range of the type: 1 to 100 on a smallint gives 1
    // to 100, while 0 to 100000 gives 0 to 32767.
    if (MinValue != 0 || MaxValue != 0) {
        lo = std::max<std::int64_t>(lo, MinValue);
        hi = std::min<std::int64_t>(hi, MaxValue);
    }
    if (V < lo || V > hi) {
        DatabaseErrorFmt("%lld is not a valid value for field '%s'. The allowed range is %lld to %lld",
                         static_cast<long long>(V), DisplayName(), static_cast<long long>(lo),
                         static_cast<long long>(hi));
    }
    // The range check above makes the narrowing casts below lossless.
    std::uint8_t buf[4] = {};
    switch (DataType()) {
        case ftSmallint: StoreValue(buf, static_cast<std::int16_t>(V)); break;
        case ftWord: StoreValue(buf, static_cast<std::uint16_t>(V)); break;
        default: StoreValue(buf, static_cast<std::int32_t>(V)); break;
    }
    SetData(buf);
}

void TIntegerField::SetAsInteger(std::int32_t V) { SetAsLargeInt(V); }

void TIntegerField::SetAsFloat(double V) { SetAsLargeInt(IntegerFromFloat(*this, V)); }

void TIntegerField::SetAsCurrency(Currency V) {
    // Whole amounts take the exact integer road. Others are rounded like a float: 12.5000 gives 12
    // and 13.5000 gives 14.
    if (V.Value % Currency::kScale == 0) {
        SetAsLargeInt(V.Value / Currency::kScale);
    } else {
        SetAsFloat(V.ToDouble());
    }
}

void TIntegerField::SetAsString(const std::string& V) { SetIntegerFromText(*this, V); }

void TIntegerField::SetVarValue(const Variant& V) { SetIntegerFromVariant(*this, V); }

TSmallintField::TSmallintField(TComponent* AOwner) : TIntegerField(AOwner, ftSmallint, -32768, 32767) {}
TWordField::TWordField(TComponent* AOwner) : TIntegerField(AOwner, ftWord, 0, 65535) {}
TAutoIncField::TAutoIncField(TComponent* AOwner) : TIntegerField(AOwner, ftAutoInc, INT32_MIN, INT32_MAX) {}

// ---- TLargeintField --------------------------------------------------------

TLargeintField::TLargeintField(TComponent* AOwner) : TNumericField(AOwner) { SetDataType(ftLargeint); }

bool TLargeintField::GetValue(std::int64_t& Value) const {
    std::uint8_t buf[8] = {};
    if (!GetData(buf)) return false;
    Value = LoadValue<std::int64_t>(buf);
    return true;
}

std::string TLargeintField::GetAsString() const {
    std::int64_t v = 0;
    return GetValue(v) ? IntToStr(v) : std::string();
}

// Reads the stored integer directly; the general form in TNumericField would go through a double
// and lose digits.
std::int64_t TLargeintField::GetAsLargeInt() const {
    std::int64_t v = 0;
    return GetValue(v) ? v : 0;
}

// A double is exact only up to 2^53, so 9007199254740993 comes out as 9007199254740992. Use
// GetAsLargeInt where each digit counts.
double TLargeintField::GetAsFloat() const { return static_cast<double>(GetAsLargeInt()); }

Variant TLargeintField::GetAsVariant() const {
    std::int64_t v = 0;
    return GetValue(v) ? Variant(static_cast<long long>(v)) : Variant::Null();
}

// No range check is needed, as every 64-bit value fits the storage.
void TLargeintField::SetAsLargeInt(std::int64_t V) {
    std::uint8_t buf[8];
    StoreValue(buf, V);
    SetData(buf);
}

void TLargeintField::SetAsFloat(double V) { SetAsLargeInt(IntegerFromFloat(*this, V)); }

void TLargeintField::SetAsString(const std::string& V) { SetIntegerFromText(*this, V); }

void TLargeintField::SetVarValue(const Variant& V) { SetIntegerFromVariant(*this, V); }

// ---- TFloatField and TCurrencyField ----------------------------------------

TFloatField::TFloatField(TComponent* AOwner) : TFloatField(AOwner, ftFloat) {}

TFloatField::TFloatField(TComponent* AOwner, TFieldType Type) : TNumericField(AOwner) {
    SetDataType(Type);
}

bool TFloatField::GetValue(double& Value) const {
    std::uint8_t buf[8] = {};
    if (!GetData(buf)) return false;
    Value = LoadValue<double>(buf);
    return true;
}

std::string TFloatField::GetAsString() const {
    double v = 0;
    return GetValue(v) ? FloatText(v) : std::string();
}

double TFloatField::GetAsFloat() const {
    double v = 0;
    return GetValue(v) ? v : 0;
}

Variant TFloatField::GetAsVariant() const {
    double v = 0;
    return GetValue(v) ? Variant(v) : Variant::Null();
}

void TFloatField::SetAsFloat(double V) {
    // As with integers, two zero limits mean none. A TCurrencyField gets here with its amount
    // already rounded: with a maximum of 10 it accepts 10.00004 as 10, which a plain float field
    // refuses.
    if ((MinValue != 0 || MaxValue != 0) && (V < MinValue || V > MaxValue)) {
        DatabaseErrorFmt("%s is not a valid value for field '%s'. The allowed range is %s to %s",
                         FloatText(V), DisplayName(), FloatText(MinValue), FloatText(MaxValue));
    }
    std::uint8_t buf[8];
    StoreValue(buf, V);
    SetData(buf);
}

void TFloatField::SetAsString(const std::string& V) {
    double d = 0;
    if (ReadNumberText<double>(*this, V, ReadFloat, d)) SetAsFloat(d);
}

// Typed text takes a different road from SetAsString: RefuseTwoReadings sees it before anything is
// stored or cleared, and ReadTypedFloat reads it in place of the field's own form.
void TFloatField::SetEditText(const std::string& V) {
    RefuseTwoReadings(V, DisplayName());
    double d = 0;
    if (ReadNumberText<double>(*this, V, ReadTypedFloat, d)) SetAsFloat(d);
}

void TFloatField::SetVarValue(const Variant& V) {
    if (V.IsString()) {
        SetAsString(V.AsString());
    } else if (V.VarType() == varCurrency) {
        // Kept apart from the float branch so that a TCurrencyField gets the amount itself and
        // needs no rounding from a double.
        SetAsCurrency(V.AsCurrency());
    } else {
        SetAsFloat(V.AsDouble());
    }
}

// IsCurrency is what makes MoneyOfField, and through it GetText, treat the stored double as an
// amount.
TCurrencyField::TCurrencyField(TComponent* AOwner) : TFloatField(AOwner, ftCurrency) { IsCurrency = true; }

void TCurrencyField::SetAsFloat(double V) {
    // Rounds to four decimals first, so 1.23456 is stored as the double nearest to 1.2346. The
    // call names the base class because an unqualified one would call this method again without
    // end.
    TFloatField::SetAsFloat(MoneyToDouble(CurrencyFromFloat(*this, V)));
}

void TCurrencyField::SetAsCurrency(Currency V) { TFloatField::SetAsFloat(MoneyToDouble(V)); }

void TCurrencyField::SetAsString(const std::string& V) { SetCurrencyFromText(*this, V); }

void TCurrencyField::SetEditText(const std::string& V) {
    RefuseTwoReadings(V, DisplayName());
    SetCurrencyFromText(*this, V, ReadTypedCurr);
}

Currency TCurrencyField::GetAsCurrency() const {
    Currency c;
    double v = 0;
    // Null skips the conversion and gives 0; only a stored number that Currency can't hold raises.
    if (GetValue(v) && !MoneyFromDouble(v, c)) AccessError("Currency");
    return c;
}

// Finds the exact amount in a field that holds money. False covers null, a field that isn't money
// and a double beyond the range of Currency; GetText then formats the float instead.
bool MoneyOfField(const TField& field, Currency& money) {
    if (const auto* bcd = dynamic_cast<const TBCDField*>(&field)) return bcd->GetValue(money);
    const auto* number = dynamic_cast<const TFloatField*>(&field);
    double v = 0;
    return number && number->IsCurrency && number->GetValue(v) && MoneyFromDouble(v, money);
}

// ---- TBCDField -------------------------------------------------------------

TBCDField::TBCDField(TComponent* AOwner) : TNumericField(AOwner) {
    SetDataType(ftBCD);
    TField::SetSize(4);
}

// Reads the scaled integer straight into the Currency. The second argument has to match the one
// SetAsCurrency passes to SetData, or the value would be written in one form and read in another.
bool TBCDField::GetValue(Currency& Value) const { return GetData(&Value.Value, false); }

std::string TBCDField::GetAsString() const {
    Currency c;
    return GetValue(c) ? CurrText(c) : std::string();
}

Currency TBCDField::GetAsCurrency() const {
    Currency c;
    return GetValue(c) ? c : Currency();
}

double TBCDField::GetAsFloat() const { return GetAsCurrency().ToDouble(); }

Variant TBCDField::GetAsVariant() const {
    Currency c;
    return GetValue(c) ? Variant(c) : Variant::Null();
}

void TBCDField::SetAsCurrency(Currency V) {
    // Compares the exact amounts, after any rounding done by the setters that lead here. Two zero
    // limits mean none.
    if ((MinValue.Value != 0 || MaxValue.Value != 0) && (V < MinValue || V > MaxValue)) {
        DatabaseErrorFmt("%s is not a valid value for field '%s'. The allowed range is %s to %s",
                         CurrText(V), DisplayName(), CurrText(MinValue), CurrText(MaxValue));
    }
    SetData(&V.Value, false);
}

void TBCDField::SetAsFloat(double V) { SetAsCurrency(CurrencyFromFloat(*this, V)); }

void TBCDField::SetAsLargeInt(std::int64_t V) {
    // Scaled in 128 bits, because the product can pass 64 bits before it can be tested: 10^15
    // times 10000 is 10^19, above the limit of about 9.22 * 10^18, and raises, while 9 * 10^14
    // still fits.
    const __int128 scaled = static_cast<__int128>(V) * Currency::kScale;
    if (scaled > INT64_MAX || scaled < INT64_MIN) {
        DatabaseErrorFmt("'%s' is not a valid floating point value for field '%s'", IntToStr(V),
                         DisplayName());
    }
    SetAsCurrency(Currency::FromRaw(static_cast<std::int64_t>(scaled)));
}

void TBCDField::SetAsInteger(std::int32_t V) { SetAsLargeInt(V); }

void TBCDField::SetAsString(const std::string& V) { SetCurrencyFromText(*this, V); }

void TBCDField::SetEditText(const std::string& V) {
    RefuseTwoReadings(V, DisplayName());
    SetCurrencyFromText(*this, V, ReadTypedCurr);
}

void TBCDField::SetVarValue(const Variant& V) {
    if (V.IsString()) {
        SetAsString(V.AsString());
    } else {
        SetAsCurrency(V.AsCurrency());
    }
}

// ---- TBooleanField ---------------------------------------------------------

TBooleanField::TBooleanField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftBoolean); }

// Splits at the first semicolon: "Yes;No" gives Yes for true and No for false. Both parts must
// have text. The check comes before the members change, so a refused value leaves the old texts in
// force.
void TBooleanField::SetDisplayValues(const std::string& Value) {
    const std::size_t p = Value.find(';');
    std::string t = p == std::string::npos ? Value : Value.substr(0, p);
    std::string f = p == std::string::npos ? std::string() : Value.substr(p + 1);
    if (t.empty() || f.empty()) {
        DatabaseErrorFmt("'%s' is not a valid value for the display values of field '%s'", Value,
                         DisplayName());
    }
    displayValues_ = Value;
    trueText_ = std::move(t);
    falseText_ = std::move(f);
    if (DataSet() != nullptr && DataSet()->Active()) DataSet()->DataEvent(deDataSetChange, 0);
}

bool TBooleanField::GetValue(bool& Value) const {
    std::uint8_t buf[2] = {};
    if (!GetData(buf)) return false;
    // The value is kept as a 16-bit integer, and any non-zero one is true: -1 reads as true
    // although SetAsBoolean writes 1.
    Value = LoadValue<std::int16_t>(buf) != 0;
    return true;
}

std::string TBooleanField::GetAsString() const {
    bool b = false;
    if (!GetValue(b)) return std::string();
    return b ? trueText_ : falseText_;
}

bool TBooleanField::GetAsBoolean() const {
    bool b = false;
    return GetValue(b) && b;
}

Variant TBooleanField::GetAsVariant() const {
    bool b = false;
    return GetValue(b) ? Variant(b) : Variant::Null();
}

void TBooleanField::SetAsBoolean(bool V) {
    std::uint8_t buf[2];
    StoreValue(buf, static_cast<std::int16_t>(V ? 1 : 0));
    SetData(buf);
}

// Accepts any beginning of the display texts, in either case: with "Yes;No", "n" is false and "Ye"
// is true. Words that match neither go to TryStrToBool, and empty text clears the field.
void TBooleanField::SetAsString(const std::string& V) {
    if (V.empty()) {
        Clear();
        return;
    }
    auto prefixOf = [&V](const std::string& text) {
        // The length is tested first, so text longer than a display value can't match it.
        return V.size() <= text.size() && vovida::AnsiSameText(V, text.substr(0, V.size()));
    };
    // False is tried first and wins a tie: with "On;Off", "o" stores false.
    if (prefixOf(falseText_)) {
        SetAsBoolean(false);
    } else if (prefixOf(trueText_)) {
        SetAsBoolean(true);
    } else {
        bool b = false;
        if (!TryStrToBool(V, b)) {
            DatabaseErrorFmt("'%s' is not a valid boolean value for field '%s'", V, DisplayName());
        }
        SetAsBoolean(b);
    }
}

void TBooleanField::SetVarValue(const Variant& V) {
    if (V.IsString()) {
        SetAsString(V.AsString());
    } else {
        SetAsBoolean(V.AsBoolean());
    }
}

// ---- TDateTimeField, TDateField, TTimeField --------------------------------

TDateTimeField::TDateTimeField(TComponent* AOwner) : TDateTimeField(AOwner, ftDateTime) {}

TDateTimeField::TDateTimeField(TComponent* AOwner, TFieldType Type) : TField(AOwner) { SetDataType(Type); }

TDateField::TDateField(TComponent* AOwner) : TDateTimeField(AOwner, ftDate) {}
TTimeField::TTimeField(TComponent* AOwner) : TDateTimeField(AOwner, ftTime) {}

void TDateTimeField::SetDisplayFormat(const std::string& Value) {
    displayFormat_ = Value;
    if (DataSet() != nullptr && DataSet()->Active()) DataSet()->DataEvent(deDataSetChange, 0);
}

bool TDateTimeField::GetValue(TDateTime& Value) const { return GetData(&Value, false); }

TDateTime TDateTimeField::GetAsDateTime() const {
    TDateTime d = 0;
    return GetValue(d) ? d : 0;
}

double TDateTimeField::GetAsFloat() const { return GetAsDateTime(); }

std::string TDateTimeField::GetAsString() const {
    TDateTime d = 0;
    if (!GetValue(d)) return std::string();
    // Each kind writes only the part it stands for, and SetAsString reads it back with the parser
    // for the same kind.
    switch (DataType()) {
        case ftDate: return vovida::FormatDateTime("ddddd", d);
        case ftTime: return vovida::FormatDateTime("tt", d);
        default: return vovida::FormatDateTime("c", d);
    }
}

std::string TDateTimeField::GetText(bool DisplayText) const {
    TDateTime d = 0;
    if (!GetValue(d)) return std::string();
    if (DisplayText && !displayFormat_.empty()) return vovida::FormatDateTime(displayFormat_, d);
    // Text edited under a mask must fill its places: with "99/99/0000" and the short format
    // "d/m/yyyy", 5 March 2024 is given as "05/03/2024", not "5/3/2024". A mask that gives no
    // format leaves the usual text. Display text never takes this branch.
    if (!DisplayText && DataType() == ftDate && !EditMask().empty()) {
        const std::string format = MaskedDateFormat(EditMask(), vovida::FormatSettings().ShortDateFormat);
        if (!format.empty()) return vovida::FormatDateTime(format, d);
    }
    return GetAsString();
}

Variant TDateTimeField::GetAsVariant() const {
    TDateTime d = 0;
    return GetValue(d) ? Variant::FromDateTime(d) : Variant::Null();
}

void TDateTimeField::SetAsDateTime(TDateTime V) {
    vovida::TTimeStamp ts;
    // The time stamp itself is thrown away; the conversion serves to refuse a value outside the
    // range of dates before it is stored.
    if (!vovida::TryDateTimeToTimeStamp(V, ts)) vovida::RaiseConversionError(vovida::SInvalidDate, FloatText(V));
    SetData(&V, false);
}

void TDateTimeField::SetAsString(const std::string& V) {
    if (V.empty()) {
        Clear();
        return;
    }
    TDateTime d = 0;
    switch (DataType()) {
        case ftDate:
            if (!vovida::TryStrToDate(V, d)) vovida::RaiseConversionError(vovida::SInvalidDate, V);
            break;
        case ftTime:
            if (!vovida::TryStrToTime(V, d)) vovida::RaiseConversionError(vovida::SInvalidTime, V);
            break;
        default:
            if (!vovida::TryStrToDateTime(V, d)) vovida::RaiseConversionError(vovida::SInvalidDateTime, V);
            break;
    }
    SetAsDateTime(d);
}

void TDateTimeField::SetVarValue(const Variant& V) { SetAsDateTime(V.AsDateTime()); }

// ---- TBytesField -----------------------------------------------------------

TBytesField::TBytesField(TComponent* AOwner) : TBytesField(AOwner, ftBytes) {}

TBytesField::TBytesField(TComponent* AOwner, TFieldType Type) : TField(AOwner) {
    SetDataType(Type);
    TField::SetSize(16);
}

TVarBytesField::TVarBytesField(TComponent* AOwner) : TBytesField(AOwner, ftVarBytes) {}

// Returns all DataSize() bytes, zeros included, as there is no terminator in binary data. A
// shorter value comes back with the zeros SetAsString padded it with.
std::string TBytesField::GetAsString() const {
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(DataSize()));
    if (!GetData(buf.data())) return std::string();
    return std::string(buf.begin(), buf.end());
}

Variant TBytesField::GetAsVariant() const {
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(DataSize()));
    if (!GetData(buf.data())) return Variant::Null();
    return Variant::ByteArray(std::move(buf));
}

// Longer input is cut at the size of the buffer and shorter input is filled up with zeros; neither
// raises.
void TBytesField::SetAsString(const std::string& V) {
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(DataSize()), 0);
    std::memcpy(buf.data(), V.data(), std::min(V.size(), buf.size()));
    SetData(buf.data());
}

void TBytesField::SetVarValue(const Variant& V) {
    if (!V.IsByteArray()) {
        SetAsString(V.AsString());
        return;
    }
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(DataSize()), 0);
    std::memcpy(buf.data(), V.Bytes().data(), std::min(V.Bytes().size(), buf.size()));
    SetData(buf.data());
}

// ---- TBlobField ------------------------------------------------------------

TBlobField::TBlobField(TComponent* AOwner) : TBlobField(AOwner, ftBlob) {}

TBlobField::TBlobField(TComponent* AOwner, TFieldType Type) : TField(AOwner) { SetDataType(Type); }

TMemoField::TMemoField(TComponent* AOwner) : TBlobField(AOwner, ftMemo) {}
TGraphicField::TGraphicField(TComponent* AOwner) : TBlobField(AOwner, ftGraphic) {}

void TBlobField::SetBlobType(TFieldType Value) {
    CheckInactive();
    // A type that is no blob type is ignored without an error.
    if (IsBlobFieldType(Value)) SetDataType(Value);
}

// The caller owns the stream. It can be null, which each caller must test for: readers treat that
// as an empty blob, while the methods that store data raise. The cast is needed because the
// dataset takes a field it may change, even for reading.
std::unique_ptr<TStream> TBlobField::OpenStream(TBlobStreamMode Mode) const {
    CheckDataSet();
    return DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), Mode);
}

std::int64_t TBlobField::BlobSize() const {
    std::unique_ptr<TStream> s = OpenStream(bmRead);
    return s ? s->Size() : 0;
}

void TBlobField::LoadFromStream(TStream& Stream) {
    std::unique_ptr<TStream> s = OpenStream(bmWrite);
    if (!s) AccessError("Blob");
    // Rewound only once the target is open, so the copy starts at the beginning wherever the
    // caller left Stream.
    Stream.SetPosition(0);
    s->CopyFrom(Stream, 0);
}

void TBlobField::SaveToStream(TStream& Stream) const {
    std::unique_ptr<TStream> s = OpenStream(bmRead);
    // Without a blob stream the target is left as it was, where LoadFromStream would raise.
    if (s) Stream.CopyFrom(*s, 0);
}

void TBlobField::ClearBlob() {
    std::unique_ptr<TStream> s = OpenStream(bmWrite);
    // Where the dataset gives a stream, it is let go with nothing written to it; Clear is for a
    // dataset that gives none.
    if (!s) Clear();
}

std::string TBlobField::GetAsString() const {
    std::unique_ptr<TStream> s = OpenStream(bmRead);
    if (!s) return std::string();
    const std::int64_t size = s->Size();
    std::string out(static_cast<std::size_t>(size), '\0');
    s->SetPosition(0);
    // Cut to the count that Read returned, so a short read leaves no zeros at the end that aren't
    // data.
    out.resize(static_cast<std::size_t>(s->Read(out.data(), size)));
    return out;
}

void TBlobField::SetAsString(const std::string& V) {
    std::unique_ptr<TStream> s = OpenStream(bmWrite);
    if (!s) AccessError("Blob");
    s->WriteBuffer(V.data(), static_cast<std::int64_t>(V.size()));
}

Variant TBlobField::GetAsVariant() const {
    // Asked first, because GetAsString returns empty text for null and for an empty blob alike.
    if (IsNull()) return Variant::Null();
    return Variant(GetAsString());
}

void TBlobField::SetVarValue(const Variant& V) {
    if (V.IsByteArray()) {
        SetAsString(std::string(V.Bytes().begin(), V.Bytes().end()));
    } else {
        SetAsString(V.AsString());
    }
}

void TBlobField::FreeBuffers() {
    if (modified_) {
        // Reset before the call, so that a CloseBlob that led back here would find nothing left to
        // do.
        modified_ = false;
        if (DataSet() != nullptr) DataSet()->CloseBlob(this);
    }
}

// ---- default classes -------------------------------------------------------

namespace {

// Gives each class a plain function with the same signature, which a constructor can't offer, so
// that DefaultFieldClass can return its address.
template <class T>
TField* Make(TComponent* AOwner) {
    return new T(AOwner);
}

// TStringField starts out as ftString, so the fixed-length kind needs this second step.
TField* MakeFixedChar(TComponent* AOwner) {
    auto* f = new TStringField(AOwner);
    f->SetFixedChar(true);
    return f;
}

TField* MakeBlob(TComponent* AOwner) { return new TBlobField(AOwner); }

}  // namespace

// Returns a maker, not a field; the caller owns what it creates. Types without a class give
// nullptr, to be tested before the call. Types that share a class also share its starting type: a
// field made for ftOraClob reports ftMemo until SetBlobType changes it.
TFieldClass DefaultFieldClass(TFieldType Type) {
    switch (Type) {
        case ftString: return &Make<TStringField>;
        case ftFixedChar: return &MakeFixedChar;
        case ftGuid: return &Make<TGuidField>;
        case ftWideString: return &Make<TWideStringField>;
        case ftSmallint: return &Make<TSmallintField>;
        case ftWord: return &Make<TWordField>;
        case ftInteger: return &Make<TIntegerField>;
        case ftAutoInc: return &Make<TAutoIncField>;
        case ftLargeint: return &Make<TLargeintField>;
        case ftBoolean: return &Make<TBooleanField>;
        case ftFloat: return &Make<TFloatField>;
        case ftCurrency: return &Make<TCurrencyField>;
        case ftBCD: return &Make<TBCDField>;
        case ftDate: return &Make<TDateField>;
        case ftTime: return &Make<TTimeField>;
        case ftDateTime: return &Make<TDateTimeField>;
        case ftBytes: return &Make<TBytesField>;
        case ftVarBytes: return &Make<TVarBytesField>;
        case ftMemo: case ftFmtMemo: case ftOraClob: return &Make<TMemoField>;
        case ftGraphic: return &Make<TGraphicField>;
        case ftBlob: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftOraBlob:
            return &MakeBlob;
        default: return nullptr;
    }
}

}  // namespace ostrel
