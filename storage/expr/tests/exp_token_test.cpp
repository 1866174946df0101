/*
 * Pins the rules of a single expression tree node: its value buffer, argument list, copying,
 * comparison, stored form and binary record. The tests build nodes directly and call their methods
 * without parsing or evaluating anything. Two sizes are kept apart: Size says how many bytes of
 * the value count, the capacity how many are allocated. Copies share argument pointers with their
 * source, and the record test writes a node into a byte buffer, reads it back and compares the
 * two.
 */
#include "storage/expr/exp_token.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "storage/lib/blob_reference.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"

using namespace vovida;

namespace {

TEST(ExpToken, NewNode) {
    TExpToken node;
    EXPECT_EQ(node.ValueCapacity(), 1024u);
    EXPECT_EQ(node.Size, 0u);
    EXPECT_EQ(node.ArgumentCount(), 0u);
    EXPECT_EQ(node.Kind, 0);
    EXPECT_FALSE(node.IsNull);
    EXPECT_EQ(node.Value()[0], 0);
    EXPECT_EQ(node.Value()[1023], 0);
}

TEST(ExpToken, ValueCapacityRule) {
    TExpToken node;
    // The byte at index 5 is a marker that must survive each resize until the one to 0, which
    // drops the buffer and leaves Value() null.
    node.Value()[5] = 7;
    node.ResizeValue(1);
    EXPECT_EQ(node.ValueCapacity(), 1024u);
    EXPECT_EQ(node.Value()[5], 7);  // kept
    node.ResizeValue(2000);
    EXPECT_EQ(node.ValueCapacity(), 2000u);
    EXPECT_EQ(node.Value()[5], 7);
    EXPECT_EQ(node.Value()[1999], 0);  // grown bytes are zero
    node.ResizeValue(1500);
    EXPECT_EQ(node.ValueCapacity(), 2000u);  // never shrinks above 1024
    node.ResizeValue(10);
    EXPECT_EQ(node.ValueCapacity(), 1024u);  // a larger block shrinks to 1024
    EXPECT_EQ(node.Value()[5], 7);
    node.ResizeValue(0);
    EXPECT_EQ(node.ValueCapacity(), 0u);
    EXPECT_EQ(node.Value(), nullptr);

    node.SetValueSize(3000);
    EXPECT_EQ(node.Size, 3000u);
    EXPECT_EQ(node.ValueCapacity(), 3000u);
    node.SetValueSize(3000);
    EXPECT_EQ(node.ValueCapacity(), 3000u);
    node.SetValueSize(4);
    EXPECT_EQ(node.ValueCapacity(), 1024u);
}

TEST(ExpToken, Arguments) {
    TExpToken node;
    TExpToken argument;
    // Setting place 3 of an empty list fills places 0 to 2 with null, and reading past the end
    // gives null too, so callers must test the pointer.
    node.SetArgument(3, &argument);
    ASSERT_EQ(node.ArgumentCount(), 4u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(node.GetArgument(i), nullptr);
    EXPECT_EQ(node.GetArgument(3), &argument);
    EXPECT_EQ(node.GetArgument(4), nullptr);
    node.SetArgument(0, &argument);
    EXPECT_EQ(node.ArgumentCount(), 4u);
    node.Arguments.clear();  // the node does not own its arguments
}

TEST(ExpToken, AssignSharesOperandsAndArguments) {
    TExpressionTree tree = NewExpToken();
    tree->Kind = kNodeFunction;
    tree->Code = kExpUpper;
    tree->Text = "UPPER";
    tree->Line = 4;
    tree->Column = 9;
    tree->SetTextValue("abc");
    TExpressionTree argument = NewExpToken();
    argument->Kind = kNodeColumn;
    argument->Name = "Name";
    tree->SetArgument(0, argument.release());

    {
        TExpToken copy;
        copy.Assign(*tree);
        EXPECT_EQ(copy.GetArgument(0), tree->GetArgument(0));
        EXPECT_EQ(copy.Text, "UPPER");
        EXPECT_EQ(copy.GetTextValue(), "abc");
        EXPECT_EQ(copy.Line, 0);
        EXPECT_EQ(copy.Column, 0);
        EXPECT_TRUE(copy.IsEqual(*tree));
    }  // destroying the copy leaves the shared argument alone
    EXPECT_EQ(tree->GetArgument(0)->Name, "Name");

    TExpToken value;
    value.AssignValue(*tree);
    EXPECT_EQ(value.GetTextValue(), "abc");
    EXPECT_EQ(value.Size, 4u);
    EXPECT_EQ(value.Kind, 0);
    EXPECT_EQ(value.ArgumentCount(), 0u);
}

TEST(ExpToken, IsEqual) {
    TExpToken a, b;
    a.Kind = b.Kind = kNodeConstant;
    a.Type = b.Type = kTypeInteger;
    a.Size = b.Size = 4;
    PutLE32(a.Value(), 5);
    PutLE32(b.Value(), 6);
    EXPECT_FALSE(a.IsEqual(b));
    PutLE32(b.Value(), 5);
    // Only the first Size bytes of a constant count: with Size 4, a difference at index 4 is
    // ignored, and so is the differing source text.
    b.Value()[4] = 1;  // beyond the size
    b.Text = "5.0";
    EXPECT_TRUE(a.IsEqual(b));
    b.IsNull = true;
    EXPECT_FALSE(a.IsEqual(b));

    TExpToken c, d;
    c.Kind = d.Kind = kNodeColumn;
    c.Name = "Amount";
    d.Name = "AMOUNT";
    c.TableName = "gl";
    d.TableName = "GL";
    c.Value()[0] = 1;  // values of columns are not compared
    EXPECT_TRUE(c.IsEqual(d));
    d.Scale = 2;
    EXPECT_FALSE(c.IsEqual(d));
    // Scale goes back to 0 so that PartialLength is the only difference left and decides the
    // result alone.
    d.Scale = 0;
    d.PartialLength = 3;
    EXPECT_FALSE(c.IsEqual(d));
}

TEST(ExpToken, StorageForm) {
    TExpToken text;
    text.Type = kTypeString;
    // 600 letters take 601 bytes with the terminator and are stored as a memo BLOB, while the 512
    // letters further down take 513 and stay a String. The reference holds the address of the
    // node's own buffer and the length without terminator, so it is usable only while that buffer
    // lives.
    text.SetTextValue(std::string(600, 'x'));
    EXPECT_EQ(text.GetStorageType(), kTypeBlob);
    EXPECT_EQ(text.GetStorageSubtype(), kSubtypeMemo);
    EXPECT_EQ(text.GetStorageSize(), kBlobReferenceSize);
    std::uint8_t reference[kBlobReferenceSize];
    text.GetStorageValue(reference);
    std::uint32_t length = 0;
    EXPECT_EQ(GetBlobReference(reference, length), text.Value());  // a full 64-bit address
    EXPECT_EQ(length, 600u);

    TExpToken shortText;
    shortText.Type = kTypeString;
    shortText.Subtype = kSubtypeFixedChar;
    shortText.SetTextValue(std::string(512, 'y'));
    EXPECT_EQ(shortText.GetStorageType(), kTypeString);
    EXPECT_EQ(shortText.GetStorageSubtype(), kSubtypeFixedChar);
    EXPECT_EQ(shortText.GetStorageSize(), 513u);
    std::vector<std::uint8_t> copy(513);
    shortText.GetStorageValue(copy.data());
    EXPECT_EQ(std::memcmp(copy.data(), shortText.Value(), 513), 0);

    // A picture keeps its last byte; an empty BLOB has length 0.
    TExpToken graphic;
    graphic.Type = kTypeBlob;
    graphic.Subtype = kSubtypeGraphic;
    // A graphic of Size 5 reports length 5, whereas the memo "note", also of Size 5, reports 4
    // because its terminator is left out. A memo of Size 0 must give 0 and not wrap below zero.
    graphic.Size = 5;
    graphic.GetStorageValue(reference);
    GetBlobReference(reference, length);
    EXPECT_EQ(length, 5u);
    TExpToken memo;
    memo.Type = kTypeBlob;
    memo.Subtype = kSubtypeMemo;
    memo.GetStorageValue(reference);
    GetBlobReference(reference, length);
    EXPECT_EQ(length, 0u);
    memo.SetTextValue("note");
    memo.GetStorageValue(reference);
    GetBlobReference(reference, length);
    EXPECT_EQ(length, 4u);
}

TEST(ExpToken, AnEmptyTextWithNoBytesBehindItIsAnEmptyValue) {
    // Pins the fault that a NULL memo read into a filter copied its text from a null
    // pointer: an empty view without bytes must not be read.
    TExpToken node;
    // An earlier text is set first, so that a call that merely skipped the empty view would leave
    // the old bytes and Size behind and be noticed.
    node.SetTextValue("previous");
    node.SetTextValue(std::string_view());
    EXPECT_EQ(node.Size, 1u);
    EXPECT_EQ(node.Value()[0], 0);
    EXPECT_EQ(node.GetTextValue(), "");
}

TEST(ExpToken, RecordRoundTrip) {
    TExpToken node;
    node.Text = "[Amount]";
    node.Kind = kNodeColumn;
    node.Code = 0;
    node.OptimizeLevel = 2;
    node.Name = "Amount";
    // 513 needs two bytes and the 70000 of PartialLength more than two, so a field written too
    // narrow would come back changed: 70000 cut to 16 bits is 4464.
    node.FieldNumber = 513;
    node.TableName = "GL";
    node.Line = 3;
    node.Column = 7;
    node.Type = kTypeBcd;
    node.Subtype = 0;
    node.Scale = 2;
    node.PartialLength = 70000;
    node.CaseInsensitive = true;
    node.SetValueSize(34);
    for (int i = 0; i < 34; ++i) node.Value()[i] = static_cast<std::uint8_t>(i + 1);
    node.IsNull = true;

    // Three filler bytes put the record at offset 3. WriteRecord must leave them alone and return
    // the end position, not the length: 3 + 159 = 162.
    std::vector<std::uint8_t> buffer(3, 0xEE);
    const std::uint32_t end = node.WriteRecord(buffer, 3);
    EXPECT_EQ(end, 3 + node.GetRecordSize());
    EXPECT_EQ(node.GetRecordSize(), 19 * 4 + 35 + 8 + 6 + 34u);
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(GetLE32(buffer.data() + 3), 8u);  // the text item's length

    TExpToken read;
    std::uint32_t readEnd = 0;
    ASSERT_TRUE(read.ReadRecord(buffer.data(), end, 3, readEnd));
    EXPECT_EQ(readEnd, end);
    EXPECT_TRUE(read.IsEqual(node) == false);  // the table name is not in the record
    read.TableName = "GL";
    EXPECT_TRUE(read.IsEqual(node));
    EXPECT_EQ(read.Text, "[Amount]");
    EXPECT_EQ(read.FieldNumber, 513);
    EXPECT_EQ(read.OptimizeLevel, 2);
    EXPECT_EQ(read.Line, 0);
    EXPECT_EQ(read.Column, 0);
    EXPECT_EQ(read.Size, 34u);
    EXPECT_EQ(read.Value()[33], 34);
    EXPECT_TRUE(read.IsNull);
    EXPECT_EQ(read.ArgumentCount(), 0u);

    // A count of arguments whose records cannot follow in the buffer does not read.
    node.SetArgument(1, nullptr);
    buffer.clear();
    const std::uint32_t withArguments = node.WriteRecord(buffer, 0);
    // Each of the two announced arguments needs at least 111 bytes (19 * 4 + 35), the size of a
    // record with empty text, name and value. With 222 bytes after the node's own record the read
    // succeeds, with 221 it must fail.
    buffer.resize(withArguments + 2 * 111);
    TExpToken counted;
    ASSERT_TRUE(counted.ReadRecord(buffer.data(), withArguments + 2 * 111, 0, readEnd));
    EXPECT_EQ(counted.ArgumentCount(), 2u);
    EXPECT_EQ(counted.GetArgument(1), nullptr);
    EXPECT_FALSE(counted.ReadRecord(buffer.data(), withArguments + 2 * 111 - 1, 0, readEnd));

    // Cut anywhere, the record does not read.
    node.Arguments.clear();
    buffer.resize(3);
    node.WriteRecord(buffer, 3);
    // Tries each length from an empty record to one byte short, so that each field is cut at least
    // once.
    for (std::uint32_t length = 3; length < end; ++length) {
        TExpToken cut;
        EXPECT_FALSE(cut.ReadRecord(buffer.data(), length, 3, readEnd)) << length;
    }
}

TEST(ExpToken, PredicatesAndKindNames) {
    TExpToken upper, column, search;
    upper.Kind = kNodeFunction;
    upper.Code = kExpUpper;
    column.Kind = kNodeColumn;
    EXPECT_TRUE(IsCaseConversion(&upper));
    EXPECT_FALSE(IsCaseConversionOfColumn(&upper));
    upper.SetArgument(0, &column);
    EXPECT_TRUE(IsCaseConversionOfColumn(&upper));
    upper.Arguments.clear();
    search.Kind = kNodeFunction;
    search.Code = kExpTextSearch;
    EXPECT_TRUE(IsTextSearch(&search));
    EXPECT_FALSE(IsTextSearch(&upper));
    EXPECT_FALSE(IsCaseConversion(nullptr));

    EXPECT_EQ(NodeKindName(kNodeUnary), "unary operator");
    EXPECT_EQ(NodeKindName(kNodeExtendedBinary), "extended binary operator");
    EXPECT_EQ(NodeKindName(kNodeColumn), "column name");
    EXPECT_EQ(NodeKindName(kNodeConstant), "constant value");
    EXPECT_EQ(NodeKindName(kNodeFunction), "function name");
    EXPECT_EQ(NodeKindName(kNodeUnused), "");
}

}  // namespace
