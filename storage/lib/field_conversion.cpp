/*
 * Converts one field value from one column type to another inside a single buffer, which holds the
 * source value on entry and the destination value on return. ConvertFieldValue builds a Converter,
 * whose Run picks a routine by source type; that routine decodes the value into a local, then
 * checks and writes it in the destination's form. Text, date and time, BCD and integer results go
 * through shared store helpers. A false result means the value had no equivalent, and the buffer
 * then holds zeros or, for unreadable temporal text, the zero date-time. ParseTemporalConstant
 * runs the same path on constants given as text.
 */
#include "storage/lib/field_conversion.h"

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "storage/lib/ansi_text.h"
#include "storage/lib/canonical_text.h"
#include "storage/lib/currency.h"
#include "storage/lib/database_error.h"
#include "storage/lib/date_time.h"
#include "storage/lib/field_types.h"
#include "storage/lib/format_settings.h"
#include "storage/lib/little_endian.h"
#include "storage/lib/number_text.h"
#include "storage/lib/string_functions.h"

namespace vovida {

namespace {

// Source types that Run decodes or copies; a source of another type makes Run return true with the
// buffer untouched.
bool HasStoredForm(std::uint8_t type) {
    switch (type) {
        case kTypeString:
        case kTypeDate:
        case kTypeBoolean:
        case kTypeSmallInt:
        case kTypeInteger:
        case kTypeFloat:
        case kTypeBcd:
        case kTypeBytes:
        case kTypeTime:
        case kTypeTimestamp:
        case kTypeWord:
        case kTypeVarBytes:
        case kTypeLargeInt: return true;
        default: return false;
    }
}

bool IsBytesType(std::uint8_t type) { return type == kTypeBytes || type == kTypeVarBytes; }

// Source and destination share buf_, so each routine must finish reading the source before its
// first write. The object serves one conversion: afterwards the source value is gone.
class Converter {
public:
    Converter(std::uint8_t sourceType, std::uint16_t sourceSize, std::uint8_t destType,
              std::uint16_t destSize, std::uint8_t destScale, std::uint8_t* buffer)
        : st_(sourceType), ss_(sourceSize), dt_(destType), ds_(destSize), scale_(destScale),
          buf_(buffer) {}

    // The order of the tests matters: equal types leave first, then sources without a stored form,
    // then byte sources, then byte destinations. The switch therefore only sees pairs that need a
    // real change of representation.
    bool Run() {
        if (st_ == dt_) {
            // Ends the text inside a shorter destination. With sizes 7 and 4, "ABCDEF" gets its
            // zero at index 3 and becomes "ABC".
            if (st_ == kTypeString && ss_ > ds_ && ds_ > 0) buf_[ds_ - 1] = 0;
            return true;
        }
        if (!HasStoredForm(st_)) return true;
        // Bytes are never interpreted: apart from the zero put at the end of a shorter
        // destination, they stay as they are.
        if (IsBytesType(st_)) {
            if (dt_ == kTypeBlob) return Fail();
            if (ss_ > ds_ && ds_ > 0) buf_[ds_ - 1] = 0;
            return true;
        }
        if (IsBytesType(dt_)) return ToBytes();
        switch (st_) {
            case kTypeString: return FromString();
            case kTypeDate: return FromDate();
            case kTypeBoolean: return FromBoolean();
            case kTypeSmallInt:
                return FromInteger(static_cast<std::int16_t>(GetLE16(buf_)));
            case kTypeInteger:
                return FromInteger(static_cast<std::int32_t>(GetLE32(buf_)));
            case kTypeWord: return FromInteger(GetLE16(buf_));
            case kTypeLargeInt:
                return FromInteger(static_cast<std::int64_t>(GetLE64(buf_)));
            case kTypeFloat: return FromFloat(GetLEDouble(buf_));
            case kTypeBcd: return FromBcd();
            case kTypeTime: return FromTime();
            case kTypeTimestamp: return FromTimestamp();
            default: return Fail();
        }
    }

    // Zeroes the destination value and reports it as not converted.
    bool Fail() {
        // The larger of the two sizes is cleared, so a fixed-size type is fully zeroed even when
        // the given destination size is smaller than its value.
        std::memset(buf_, 0, std::max<std::size_t>(ds_, FixedTypeValueSize(dt_)));
        return false;
    }

private:
    // The value's bytes already lie in place, so only leftovers need clearing: whatever follows a
    // string's terminator, then the part of the destination beyond the source size.
    bool ToBytes() {
        if (st_ == kTypeString) {
            const std::size_t length = ValueBufferText(buf_, ss_).size();
            if (length < ss_) std::memset(buf_ + length, 0, ss_ - length);
        }
        if (ds_ > ss_) std::memset(buf_ + ss_, 0, ds_ - ss_);
        return true;
    }


    // Copies the text with its terminator. The destination size is not consulted here, so the
    // caller's buffer must have room for the longest short string plus one byte.
    bool WriteText(const std::string& text) {
        const std::string shortText = ToShortString(text);
        std::memcpy(buf_, shortText.c_str(), shortText.size() + 1);
        return true;
    }

    // Stores an integer in an integer destination; false (zeroed) when it does
    // not fit the destination's range.
    bool StoreInteger(std::int64_t v) {
        switch (dt_) {
            case kTypeSmallInt:
                if (v < -32768 || v > 32767) return Fail();
                PutLE16(buf_, static_cast<std::uint16_t>(v));
                return true;
            case kTypeWord:
                if (v < 0 || v > 65535) return Fail();
                PutLE16(buf_, static_cast<std::uint16_t>(v));
                return true;
            case kTypeInteger:
                if (v < INT32_MIN || v > INT32_MAX) return Fail();
                PutLE32(buf_, static_cast<std::uint32_t>(v));
                return true;
            default:
                PutLE64(buf_, static_cast<std::uint64_t>(v));
                return true;
        }
    }

    bool StoreBcd(Currency value) {
        TBcd bcd;
        if (!CurrencyToBcdValue(scale_, bcd, value)) return Fail();
        // The namespace must be spelled out, because the member of the same name hides the free
        // function that writes the BCD bytes.
        vovida::StoreBcd(bcd, buf_);
        return true;
    }

    // True is written as 0xFFFF here but as 1 when it comes from text; FromBoolean accepts both,
    // since it tests for nonzero.
    bool StoreBooleanOf(bool nonZero) {
        PutLE16(buf_, nonZero ? 0xFFFF : 0);
        return true;
    }

    bool FromString() {
        const std::string text = ValueBufferText(buf_, ss_);
        switch (dt_) {
            case kTypeDate:
            case kTypeTime:
            case kTypeTimestamp: {
                TDateTime value;
                try {
                    value = dt_ == kTypeDate   ? ParseCanonicalDate(text)
                            : dt_ == kTypeTime ? ParseCanonicalTime(text)
                                               : ParseCanonicalDateTime(text);
                } catch (const EConvertError&) {
                    // Unreadable temporal text leaves 1899-12-30 00:00 rather than zero bytes: a
                    // Date becomes 693594 and a Time becomes 0.
                    StoreDateTimeZero(dt_, buf_);
                    return false;
                }
                return StoreDateTime(value);
            }
            case kTypeBoolean:
                if (!IsValidBooleanText(text)) return Fail();
                PutLE16(buf_, AnsiSameText(text, "TRUE") ? 1 : 0);
                return true;
            case kTypeSmallInt:
            case kTypeInteger:
            case kTypeWord: {
                // Parsing is 32-bit for all three types, and StoreInteger then applies the
                // narrower range: "70000" parses but is refused for a Word.
                std::int32_t v;
                if (!TryStrToInt(text, v)) return Fail();
                return StoreInteger(v);
            }
            case kTypeLargeInt: {
                std::int64_t v;
                if (!TryStrToInt64(text, v)) return Fail();
                return StoreInteger(v);
            }
            case kTypeFloat: {
                double v;
                // Float text uses a point whatever the regional settings are, whereas BCD text
                // below follows the settings' decimal separator, as FromBcd does when writing.
                if (!TryTextToFloat(text, v, '.')) return Fail();
                PutLEDouble(buf_, v);
                return true;
            }
            case kTypeBcd: {
                Currency v;
                if (!TryTextToCurr(text, v, FormatSettings().DecimalSeparator)) return Fail();
                return StoreBcd(v);
            }
            default: return Fail();
        }
    }

    bool StoreDateTime(TDateTime value) {
        TTimeStamp ts;
        if (!TryDateTimeToTimeStamp(value, ts)) {
            StoreDateTimeZero(dt_, buf_);
            return false;
        }
        StoreTimeStampValue(dt_, ts, buf_);
        return true;
    }

    bool FromDate() {
        const std::int32_t day = static_cast<std::int32_t>(GetLE32(buf_));
        if (day < 1 || day > kMaxDayNumber) return Fail();
        if (dt_ == kTypeString) return WriteText(FormatCanonicalDate(StoredDateToDateTime(day)));
        if (dt_ == kTypeTimestamp) {
            // The cast comes first so that the product is computed as a double; day 693594 gives
            // 59,926,521,600,000, far beyond 32 bits.
            PutLEDouble(buf_, static_cast<double>(day) * kMSecsPerDay);
            return true;
        }
        return Fail();
    }

    bool FromBoolean() {
        const bool b = GetLE16(buf_) != 0;
        if (dt_ == kTypeString) return WriteText(FormatCanonicalBoolean(b));
        if (IsIntegerType(dt_)) return StoreInteger(b ? 1 : 0);
        if (dt_ == kTypeFloat) {
            PutLEDouble(buf_, b ? 1.0 : 0.0);
            return true;
        }
        if (dt_ == kTypeBcd) return StoreBcd(Currency::FromUnits(b ? 1 : 0));
        return Fail();
    }

    bool FromInteger(std::int64_t v) {
        if (dt_ == kTypeString) return WriteText(std::to_string(v));
        if (dt_ == kTypeBoolean) return StoreBooleanOf(v != 0);
        if (IsIntegerType(dt_)) return StoreInteger(v);
        if (dt_ == kTypeFloat) {
            // A double holds whole numbers exactly only up to 2^53, so larger values may be
            // rounded: 9007199254740993 becomes 9007199254740992.
            PutLEDouble(buf_, static_cast<double>(v));
            return true;
        }
        if (dt_ == kTypeBcd) {
            // A Currency holds the amount multiplied by kScale, so the limit keeps that product
            // within 64 bits.
            const std::int64_t limit = INT64_MAX / Currency::kScale;
            if (v > limit || v < -limit) return Fail();
            return StoreBcd(Currency::FromUnits(v));
        }
        return Fail();
    }

    bool FromFloat(double v) {
        if (dt_ == kTypeString) return WriteText(FormatCanonicalFloat(v));
        if (dt_ == kTypeBoolean) return StoreBooleanOf(v != 0.0);
        if (IsIntegerType(dt_)) {
            // The fraction is dropped toward zero: 2.7 gives 2 and -2.7 gives -2.
            const double whole = std::trunc(v);
            // Casting a double outside the 64-bit range is undefined, so it is checked first. The
            // upper bound is exclusive because 2^63 itself does not fit, and the negated form also
            // refuses NaN, for which both comparisons are false.
            if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) return Fail();
            return StoreInteger(static_cast<std::int64_t>(whole));
        }
        if (dt_ == kTypeBcd) {
            Currency c;
            if (!Currency::FromDouble(v, c)) return Fail();
            return StoreBcd(c);
        }
        return Fail();
    }

    bool FromBcd() {
        Currency c;
        // Every BCD conversion passes through Currency, so a value Currency cannot take fails even
        // when the destination is text.
        if (!TryBcdValueToCurrency(LoadBcd(buf_), c)) return Fail();
        if (dt_ == kTypeString) return WriteText(CurrToStr(c, FormatSettings().DecimalSeparator));
        if (dt_ == kTypeBoolean) return StoreBooleanOf(c.Value != 0);
        if (dt_ == kTypeFloat) {
            PutLEDouble(buf_, c.ToDouble());
            return true;
        }
        // Integer division removes the scale and drops the decimals toward zero.
        if (IsIntegerType(dt_)) return StoreInteger(c.Value / Currency::kScale);
        return Fail();
    }

    bool FromTime() {
        const std::int32_t ms = static_cast<std::int32_t>(GetLE32(buf_));
        if (ms < 0 || ms >= kMSecsPerDay) return Fail();
        if (dt_ == kTypeString) return WriteText(FormatCanonicalTime(true, StoredTimeToDateTime(ms)));
        if (dt_ == kTypeTimestamp) {
            // A time has no date of its own, so the current local date is added: 3,600,000 becomes
            // 01:00 today, and the result depends on the day of the conversion.
            std::int32_t today;
            if (!TryDateTimeToStoredDate(Today(), today)) return Fail();
            PutLEDouble(buf_, TimeStampToMSecs(TTimeStamp{ms, today}));
            return true;
        }
        return Fail();
    }

    // The split checks the range once for all destinations; a Date then keeps only the day number
    // and a Time only the milliseconds of the day.
    bool FromTimestamp() {
        TTimeStamp ts;
        if (!TryMSecsToTimeStamp(GetLEDouble(buf_), ts)) return Fail();
        switch (dt_) {
            case kTypeString:
                return WriteText(FormatCanonicalDateTime(true, TimeStampToDateTime(ts)));
            case kTypeDate:
                PutLE32(buf_, static_cast<std::uint32_t>(ts.Date));
                return true;
            case kTypeTime:
                PutLE32(buf_, static_cast<std::uint32_t>(ts.Time));
                return true;
            default: return Fail();
        }
    }

    std::uint8_t st_;     // source type
    std::uint16_t ss_;    // source size
    std::uint8_t dt_;     // destination type
    std::uint16_t ds_;    // destination size
    std::uint8_t scale_;  // destination scale (BCD decimals)
    std::uint8_t* buf_;   // the value buffer, source on entry, destination on return
};

}  // namespace

// Any type other than Date and Time is written as an 8-byte Timestamp, so callers must pass a
// temporal type and a buffer with room for it.
void StoreTimeStampValue(std::uint8_t fieldType, const TTimeStamp& ts, std::uint8_t* buffer) {
    if (fieldType == kTypeDate)
        PutLE32(buffer, static_cast<std::uint32_t>(ts.Date));
    else if (fieldType == kTypeTime)
        PutLE32(buffer, static_cast<std::uint32_t>(ts.Time));
    else
        PutLEDouble(buffer, TimeStampToMSecs(ts));
}

void StoreDateTimeZero(std::uint8_t fieldType, std::uint8_t* buffer) {
    StoreTimeStampValue(fieldType, TTimeStamp{0, kDateDelta}, buffer);
}

// The text ends at the first zero byte or, when there is none, at size, so a value that fills its
// whole field needs no terminator. A size of 0 gives an empty string.
std::string ValueBufferText(const std::uint8_t* buffer, std::size_t size) {
    const void* end = std::memchr(buffer, 0, size);
    const std::size_t n =
        end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - buffer) : size;
    return std::string(reinterpret_cast<const char*>(buffer), n);
}

bool ConvertFieldValue(std::uint8_t sourceType, std::uint16_t sourceSize,
                       std::uint8_t /*sourceScale*/, std::uint8_t destType,
                       std::uint16_t destSize, std::uint8_t destScale, std::uint8_t* buffer) {
    Converter converter(sourceType, sourceSize, destType, destSize, destScale, buffer);
    try {
        return converter.Run();
    } catch (const std::exception&) {
        // Standard exceptions thrown by the parsing and formatting helpers end here as an ordinary
        // failure, with the destination zeroed even if it was partly written.
        return converter.Fail();
    }
}

// Replaces the text in the buffer with its stored temporal value. Other field types return true
// with the text left in place. The text is looked for within kValueBufferMinSize bytes, so the
// buffer must be at least that large.
bool ParseTemporalConstant(std::uint8_t* buffer, std::uint8_t fieldType) {
    if (fieldType != kTypeDate && fieldType != kTypeTime && fieldType != kTypeTimestamp) return true;
    return ConvertFieldValue(kTypeString, kValueBufferMinSize, 0, fieldType,
                             static_cast<std::uint16_t>(FixedTypeValueSize(fieldType)), 0, buffer);
}

}  // namespace vovida
