// Lists of strings: the abstract list that SQL texts, field lists and list
// controls share (lines, Text, name=value pairs, delimited forms), and the string
// list that holds its lines and announces changes (OnChange).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/component.h"

namespace ostrel {

// An ordered list of Windows-1252 strings, each with an optional object.
// Lines are compared without regard to case (AnsiSameText) unless a subclass
// says otherwise.
class TStrings : public TPersistent {
public:
    virtual int Count() const = 0;
    // The Index-th line; raises EListError "List index out of bounds (%d)".
    virtual std::string Get(int Index) const = 0;
    // Replaces the Index-th line, keeping its object.
    virtual void Put(int Index, const std::string& S);
    virtual TObject* GetObject(int Index) const;
    virtual void PutObject(int Index, TObject* AObject);
    virtual void Insert(int Index, const std::string& S) = 0;
    void InsertObject(int Index, const std::string& S, TObject* AObject);
    virtual void Delete(int Index) = 0;
    virtual void Clear() = 0;

    std::string operator[](int Index) const { return Get(Index); }

    // Appends a line; returns its index.
    virtual int Add(const std::string& S);
    int AddObject(const std::string& S, TObject* AObject);
    void Append(const std::string& S) { Add(S); }
    void AddStrings(const TStrings& Strings);
    void Exchange(int Index1, int Index2);
    void Move(int CurIndex, int NewIndex);

    // Index of the first line equal to S, or -1.
    virtual int IndexOf(const std::string& S) const;
    int IndexOfObject(const TObject* AObject) const;
    // Index of the first "Name=..." line, or -1.
    int IndexOfName(const std::string& Name) const;
    // The name part of a "Name=Value" line ("" when the line has no "=").
    std::string Names(int Index) const;
    std::string ValueFromIndex(int Index) const;
    // The value of the first "Name=..." line, "" when none.
    std::string Values(const std::string& Name) const;
    // Sets or adds "Name=Value"; an empty Value deletes the line.
    void SetValues(const std::string& Name, const std::string& Value);

    // The lines, each followed by a line break ("\n").
    virtual std::string Text() const;
    // Replaces the lines with those of Value, split at CR, LF or CR LF.
    virtual void SetText(const std::string& Value);
    // The lines joined by Delimiter; a line holding a blank, the delimiter, the
    // quote character or a control character is quoted (the quote doubled inside).
    std::string DelimitedText() const;
    // Replaces the lines with the items of Value (quoted items unquoted; without
    // StrictDelimiter, blanks separate items too).
    void SetDelimitedText(const std::string& Value);
    // DelimitedText with "," and '"'.
    std::string CommaText() const;
    void SetCommaText(const std::string& Value);

    std::vector<std::string> ToVector() const;
    bool Equals(const TStrings& Strings) const;

    // Brackets a batch of changes; OnChange-style notifications wait for the end.
    void BeginUpdate();
    void EndUpdate();

    // Copies the lines and objects of another string list.
    void Assign(const TPersistent* Source) override;
    void AssignTo(TPersistent* Dest) const override;

    char Delimiter = ',';          // separator of DelimitedText
    char QuoteChar = '"';          // quote of DelimitedText
    char NameValueSeparator = '='; // separator of name=value lines
    bool StrictDelimiter = false;  // only Delimiter separates items

protected:
    // Called when the first BeginUpdate starts (true) and the last EndUpdate ends (false).
    virtual void SetUpdateState(bool /*Updating*/) {}
    int UpdateCount() const { return updateCount_; }
    // Compares two lines for IndexOf and sorting (<0, 0, >0); without regard to case.
    virtual int CompareStrings(const std::string& S1, const std::string& S2) const;
    [[noreturn]] void IndexError(int Index) const;

private:
    std::string DelimitedTextWith(char Delimiter, char QuoteChar) const;

    int updateCount_ = 0;  // depth of BeginUpdate brackets
};

enum TDuplicates : std::uint8_t { dupIgnore, dupAccept, dupError };

// A string list that holds its lines, can keep them sorted, and tells OnChanging
// before and OnChange after each change (once per BeginUpdate/EndUpdate batch).
class TStringList : public TStrings {
public:
    TStringList() = default;

    int Count() const override { return static_cast<int>(items_.size()); }
    std::string Get(int Index) const override;
    void Put(int Index, const std::string& S) override;
    TObject* GetObject(int Index) const override;
    void PutObject(int Index, TObject* AObject) override;
    // Raises EListError "Operation not allowed on sorted list" while Sorted.
    void Insert(int Index, const std::string& S) override;
    void Delete(int Index) override;
    void Clear() override;
    // Appends, or inserts in order while Sorted (Duplicates decides about equal lines).
    int Add(const std::string& S) override;
    int IndexOf(const std::string& S) const override;

    // Binary search of a sorted list: true when found; Index is where S is or belongs.
    bool Find(const std::string& S, int& Index) const;
    void Sort();

    bool Sorted() const { return sorted_; }
    void SetSorted(bool Value);
    bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool Value);

    TDuplicates Duplicates = dupIgnore;  // what Add does with an equal line while Sorted
    TNotifyEvent OnChange;               // after a change (or a batch of changes)
    TNotifyEvent OnChanging;             // before a change

protected:
    void SetUpdateState(bool Updating) override;
    int CompareStrings(const std::string& S1, const std::string& S2) const override;
    virtual void Changed();
    virtual void Changing();

private:
    void InsertItem(int Index, const std::string& S, TObject* AObject);

    std::vector<std::pair<std::string, TObject*>> items_;  // lines and their objects
    bool sorted_ = false;          // kept in order by CompareStrings
    bool caseSensitive_ = false;   // compare with regard to case
};

// Splits a ";"-separated list of names (field lists such as "A;B"), trimming
// blanks around each name and dropping empty names.
std::vector<std::string> SplitSemicolonList(const std::string& List);

}  // namespace ostrel
