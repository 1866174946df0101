// The enumerations and sets of the dataset framework: field types, dataset
// states, record fetch modes, bookmark flags, data events and the option sets
// that datasets, fields, definitions and parameters share.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <vector>

namespace ostrel {

// A set over an enumeration whose values lie in 0..63, as a 64-bit mask.
// Value type; the empty set is the default.
template <class E>
class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> items) {
        for (E e : items) bits_ |= Bit(e);
    }

    constexpr bool Contains(E e) const { return (bits_ & Bit(e)) != 0; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr TSet& Include(E e) { bits_ |= Bit(e); return *this; }
    constexpr TSet& Exclude(E e) { bits_ &= ~Bit(e); return *this; }
    constexpr std::uint64_t Bits() const { return bits_; }

    friend constexpr TSet operator+(TSet a, TSet b) { return FromBits(a.bits_ | b.bits_); }
    friend constexpr TSet operator-(TSet a, TSet b) { return FromBits(a.bits_ & ~b.bits_); }
    friend constexpr TSet operator*(TSet a, TSet b) { return FromBits(a.bits_ & b.bits_); }
    friend constexpr bool operator==(TSet a, TSet b) { return a.bits_ == b.bits_; }

private:
    static constexpr std::uint64_t Bit(E e) {
        return std::uint64_t{1} << static_cast<unsigned>(static_cast<std::underlying_type_t<E>>(e));
    }
    static constexpr TSet FromBits(std::uint64_t b) {
        TSet s;
        s.bits_ = b;
        return s;
    }
    std::uint64_t bits_ = 0;  // bit n set when the value with ordinal n is a member
};

// Field types in their fixed ordinal order. The order matters: code
// tests ordinal ranges ("ftBlob to ftTypedBinary", "ftADT to ftIDispatch") and
// older stored parameter lists keep the ordinals.
enum TFieldType : std::uint8_t {
    ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency,
    ftBCD, ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo,
    ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar,
    ftWideString, ftLargeint, ftADT, ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob,
    ftVariant, ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd
};
static_assert(ftBlob == 15 && ftTypedBinary == 21 && ftADT == 26 && ftIDispatch == 34 &&
              ftFMTBcd == 37, "field type ordinals are fixed");

// The field types whose values live outside the record (BLOB, memo, graphic, ...).
constexpr bool IsBlobFieldType(TFieldType t) {
    return (t >= ftBlob && t <= ftTypedBinary) || t == ftOraBlob || t == ftOraClob;
}

// Name of a field type as definitions and messages spell it ("String", "Integer", ...).
const char* FieldTypeName(TFieldType t);

enum TFieldAttribute : std::uint8_t { faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed };
using TFieldAttributes = TSet<TFieldAttribute>;

enum TIndexOption : std::uint8_t {
    ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained
};
using TIndexOptions = TSet<TIndexOption>;

enum TFieldCharCase : std::uint8_t { fcNoChange, fcLowerCase, fcUpperCase };

// Key compression of an index, stored by the engine as 0 to 3 in this order.
enum TIndexCompression : std::uint8_t { icNone, icDuplicateByte, icTrailingByte, icFull };

enum TLocateOption : std::uint8_t { loCaseInsensitive, loPartialKey };
using TLocateOptions = TSet<TLocateOption>;

enum TFilterOption : std::uint8_t { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = TSet<TFilterOption>;

// What an OnEditError, OnPostError or OnDeleteError handler asks for.
enum TDataAction : std::uint8_t { daFail = 0, daAbort = 1, daRetry = 2 };

// What an error handler of a multi-statement operation asks for.
enum TAbortAction : std::uint8_t { aaContinue, aaRetry, aaAbort };

enum TBlobStreamMode : std::uint8_t { bmRead, bmWrite, bmReadWrite };

enum TDataSetState : std::uint8_t {
    dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue,
    dsOldValue, dsCurValue, dsBlockRead, dsInternalCalc, dsOpening
};

enum TGetMode : std::uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : std::uint8_t { grOK, grBOF, grEOF, grError };

// Where a record buffer stands: on a record, before the first, after the last,
// or a record being inserted.
enum TBookmarkFlag : std::uint8_t { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };

enum TResyncModeFlag : std::uint8_t { rmExact, rmCenter };
using TResyncMode = TSet<TResyncModeFlag>;

// Where a control or grid column puts a value within its width.
enum TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };

enum TFieldKind : std::uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

// Notifications a dataset sends to its data sources and links. The Info that
// comes with an event: the field for deFieldChange and deRecordChange (none for a
// whole record), the scroll distance for deDataSetScroll, the active flag for
// deDisabledStateChange, a field pointer's address for deFocusControl.
enum TDataEvent : std::uint8_t {
    deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange,
    deUpdateRecord, deUpdateState, deCheckBrowseMode, dePropertyChange, deFieldListChange,
    deFocusControl, deDisabledStateChange
};

enum TParamType : std::uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

enum TUpdateKind : std::uint8_t { ukModify, ukInsert, ukDelete };
enum TUpdateAction : std::uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };

// A record buffer: memory whose layout the concrete dataset decides.
using TRecordBuffer = std::uint8_t*;

// A bookmark: the bytes that identify a record for the dataset that made it.
// Empty stands for no bookmark.
using TBookmark = std::vector<std::uint8_t>;

// BLOB contents read in one piece (GetBlobFieldData).
using TBlobByteData = std::vector<std::uint8_t>;

}  // namespace ostrel
