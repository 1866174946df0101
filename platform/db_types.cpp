/*
 * Turns a field type's ordinal into its name through a constant table indexed by that ordinal.
 */
#include "platform/db_types.h"

namespace ostrel {

const char* FieldTypeName(TFieldType t) {
    static const char* const kNames[] = {
        "Unknown", "String", "SmallInt", "Integer", "Word", "Boolean", "Float", "Currency",
        "BCD", "Date", "Time", "DateTime", "Bytes", "VarBytes", "AutoInc", "Blob", "Memo",
        "Graphic", "FmtMemo", "ParadoxOle", "DBaseOle", "TypedBinary", "Cursor", "FixedChar",
        "WideString", "Largeint", "ADT", "Array", "Reference", "DataSet", "OraBlob", "OraClob",
        "Variant", "Interface", "IDispatch", "Guid", "TimeStamp", "FMTBcd"};
    static_assert(sizeof kNames / sizeof kNames[0] == ftFMTBcd + 1, "one name per field type");
    // The enum's byte can hold values above 37; those yield "Unknown" instead of reading past the
    // table.
    return t <= ftFMTBcd ? kNames[t] : "Unknown";
}

}  // namespace ostrel
