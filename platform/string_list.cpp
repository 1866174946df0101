/*
 * Implements string lists in two layers: TStrings builds searching, name=value access, text and
 * delimited forms, moving and assigning on a few virtual primitives, and TStringList supplies
 * these over a vector of line and object pairs. Edits started in TStrings come back through the
 * virtual calls, so bounds checks, sorted order and notifications hold whichever layer starts
 * them. Changing has to run before the vector is touched and Changed after it; both stay silent
 * while the update depth is above zero. Sorted lookup depends on the order CompareStrings defines,
 * so switching the case rule sorts the list again.
 */
#include "platform/string_list.h"

#include <algorithm>

#include "platform/db_error.h"
#include "storage/lib/ansi_text.h"

namespace ostrel {

namespace {

// Orders by the bytes of the upper-cased texts, not by a locale's collation. Folding decides where
// punctuation falls: "_" (0x5F) comes after "a" here, because "a" becomes "A" (0x41), while a
// case-sensitive comparison puts "_" before "a" (0x61).
int CompareAnsiText(const std::string& a, const std::string& b) {
    const std::string ua = vovida::AnsiUpperCase(a);
    const std::string ub = vovida::AnsiUpperCase(b);
    return ua < ub ? -1 : (ub < ua ? 1 : 0);
}

std::string TrimBlanks(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

}  // namespace

void TStrings::IndexError(int Index) const {
    throw EListError(FormatPrintf("List index out of bounds (%d)", Index));
}

// Reads the object first because Delete discards it, then rebuilds the line from the primitives a
// subclass has to supply.
void TStrings::Put(int Index, const std::string& S) {
    TObject* obj = GetObject(Index);
    InsideUpdate(*this, [&] {
        Delete(Index);
        InsertObject(Index, S, obj);
    });
}

TObject* TStrings::GetObject(int /*Index*/) const { return nullptr; }

void TStrings::PutObject(int /*Index*/, TObject* /*AObject*/) {}

void TStrings::InsertObject(int Index, const std::string& S, TObject* AObject) {
    Insert(Index, S);
    PutObject(Index, AObject);
}

int TStrings::Add(const std::string& S) {
    const int index = Count();
    Insert(index, S);
    return index;
}

// Uses the index Add returned, since a sorted list may place the line anywhere. When a sorted
// TStringList ignores a duplicate, that index is the existing line's, and its object is replaced.
int TStrings::AddObject(const std::string& S, TObject* AObject) {
    const int index = Add(S);
    PutObject(index, AObject);
    return index;
}

void TStrings::AddStrings(const TStrings& Strings) {
    InsideUpdate(*this, [&] {
        for (int i = 0; i < Strings.Count(); ++i) AddObject(Strings.Get(i), Strings.GetObject(i));
    });
}

void TStrings::Exchange(int Index1, int Index2) {
    InsideUpdate(*this, [&] {
        const std::string s1 = Get(Index1), s2 = Get(Index2);
        TObject* o1 = GetObject(Index1);
        TObject* o2 = GetObject(Index2);
        Put(Index1, s2);
        PutObject(Index1, o2);
        Put(Index2, s1);
        PutObject(Index2, o1);
    });
}

// NewIndex is the final position, counted after the removal: moving index 0 to 2 in A, B, C leaves
// B, C after the Delete and gives B, C, A.
void TStrings::Move(int CurIndex, int NewIndex) {
    if (CurIndex == NewIndex) return;
    InsideUpdate(*this, [&] {
        const std::string s = Get(CurIndex);
        TObject* o = GetObject(CurIndex);
        Delete(CurIndex);
        InsertObject(NewIndex, s, o);
    });
}

int TStrings::CompareStrings(const std::string& S1, const std::string& S2) const {
    return CompareAnsiText(S1, S2);
}

int TStrings::IndexOf(const std::string& S) const {
    for (int i = 0; i < Count(); ++i) {
        if (CompareStrings(Get(i), S) == 0) return i;
    }
    return -1;
}

int TStrings::IndexOfObject(const TObject* AObject) const {
    for (int i = 0; i < Count(); ++i) {
        if (GetObject(i) == AObject) return i;
    }
    return -1;
}

// The first separator splits the line, so "A=B=C" has the name "A" here and the value "B=C" in
// ValueFromIndex.
std::string TStrings::Names(int Index) const {
    const std::string s = Get(Index);
    const std::size_t p = s.find(NameValueSeparator);
    return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStrings::ValueFromIndex(int Index) const {
    const std::string s = Get(Index);
    const std::size_t p = s.find(NameValueSeparator);
    return p == std::string::npos ? std::string() : s.substr(p + 1);
}

int TStrings::IndexOfName(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i) {
        const std::string s = Get(i);
        const std::size_t p = s.find(NameValueSeparator);
        // A line without a separator has no name, so a bare "A" is not found as "A".
        // CompareStrings applies the list's own case rule to names.
        if (p != std::string::npos && CompareStrings(s.substr(0, p), Name) == 0) return i;
    }
    return -1;
}

std::string TStrings::Values(const std::string& Name) const {
    const int i = IndexOfName(Name);
    return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStrings::SetValues(const std::string& Name, const std::string& Value) {
    const int i = IndexOfName(Name);
    if (Value.empty()) {
        if (i >= 0) Delete(i);
        return;
    }
    const std::string line = Name + NameValueSeparator + Value;
    if (i >= 0) {
        Put(i, line);
    } else {
        Add(line);
    }
}

std::string TStrings::Text() const {
    std::string out;
    for (int i = 0; i < Count(); ++i) {
        out += Get(i);
        // The break after the last line lets a trailing empty line survive SetText: "a" and ""
        // give "a\n\n", which splits back into two lines.
        out += '\n';
    }
    return out;
}

void TStrings::SetText(const std::string& Value) {
    InsideUpdate(*this, [&] {
        Clear();
        std::size_t start = 0;
        const std::size_t n = Value.size();
        while (start < n) {
            std::size_t end = start;
            while (end < n && Value[end] != '\r' && Value[end] != '\n') ++end;
            Add(Value.substr(start, end - start));
            // Taking an optional CR and then an optional LF counts CR LF as one break. "a\r\n\nb"
            // gives "a", "" and "b", while a break at the very end adds no empty line.
            if (end < n && Value[end] == '\r') ++end;
            if (end < n && Value[end] == '\n') ++end;
            start = end;
        }
    });
}

std::string TStrings::DelimitedText() const { return DelimitedTextWith(Delimiter, QuoteChar); }

std::string TStrings::DelimitedTextWith(char Delimiter, char QuoteChar) const {
    std::string out;
    for (int i = 0; i < Count(); ++i) {
        const std::string s = Get(i);
        bool quote = false;
        for (char c : s) {
            const unsigned char u = static_cast<unsigned char>(c);
            // With StrictDelimiter a space needs no quotes, because SetDelimitedText does not
            // split at it then.
            if (c == QuoteChar || c == Delimiter || (!StrictDelimiter && u <= ' ') ||
                (StrictDelimiter && u < ' ')) {
                quote = true;
                break;
            }
        }
        if (i > 0) out += Delimiter;
        if (quote) {
            out += QuoteChar;
            for (char c : s) {
                if (c == QuoteChar) out += QuoteChar;
                out += c;
            }
            out += QuoteChar;
        } else {
            out += s;
        }
    }
    // Without the quotes a single empty line would come out as an empty string, which
    // SetDelimitedText reads as no items.
    if (Count() == 1 && Get(0).empty()) out = std::string(2, QuoteChar);
    return out;
}

void TStrings::SetDelimitedText(const std::string& Value) {
    InsideUpdate(*this, [&] {
        Clear();
        const std::size_t n = Value.size();
        std::size_t p = 0;
        auto blank = [&](std::size_t i) {
            return !StrictDelimiter && i < n && static_cast<unsigned char>(Value[i]) >= 1 &&
                   static_cast<unsigned char>(Value[i]) <= ' ';
        };
        while (blank(p)) ++p;
        while (p < n) {
            std::string item;
            if (Value[p] == QuoteChar) {
                ++p;
                while (p < n) {
                    // A doubled quote stands for one quote character and a single one closes the
                    // item, so "a""b" yields a"b. Without a closing quote the item runs to the end
                    // of Value.
                    if (Value[p] == QuoteChar) {
                        if (p + 1 < n && Value[p + 1] == QuoteChar) {
                            item += QuoteChar;
                            p += 2;
                            continue;
                        }
                        ++p;
                        break;
                    }
                    item += Value[p++];
                }
            } else {
                const std::size_t start = p;
                while (p < n && Value[p] != Delimiter &&
                       (StrictDelimiter || static_cast<unsigned char>(Value[p]) > ' ')) {
                    ++p;
                }
                item = Value.substr(start, p - start);
            }
            Add(item);
            while (blank(p)) ++p;
            // The delimiter is optional after an item, so "a b,c" yields three items unless
            // StrictDelimiter is set. A delimiter at the very end stands for one more, empty item:
            // "a," gives "a" and "".
            if (p < n && Value[p] == Delimiter) {
                ++p;
                if (p == n) Add(std::string());
                while (blank(p)) ++p;
            }
        }
    });
}

std::string TStrings::CommaText() const { return DelimitedTextWith(',', '"'); }

// Leaves Delimiter and QuoteChar changed for later DelimitedText calls, whereas CommaText passes
// its characters as arguments. StrictDelimiter stays as it was and still decides whether blanks
// split items.
void TStrings::SetCommaText(const std::string& Value) {
    Delimiter = ',';
    QuoteChar = '"';
    SetDelimitedText(Value);
}

std::vector<std::string> TStrings::ToVector() const {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(Count()));
    for (int i = 0; i < Count(); ++i) out.push_back(Get(i));
    return out;
}

bool TStrings::Equals(const TStrings& Strings) const {
    if (Count() != Strings.Count()) return false;
    for (int i = 0; i < Count(); ++i) {
        if (Get(i) != Strings.Get(i)) return false;
    }
    return true;
}

void TStrings::BeginUpdate() {
    // Runs while the depth is still 0, so that TStringList's Changing can notify; raising the
    // count first would silence it.
    if (updateCount_ == 0) SetUpdateState(true);
    ++updateCount_;
}

void TStrings::EndUpdate() {
    // The depth drops to 0 before SetUpdateState, so that Changed can notify. A call without a
    // matching BeginUpdate does nothing.
    if (updateCount_ > 0 && --updateCount_ == 0) SetUpdateState(false);
}

void TStrings::Assign(const TPersistent* Source) {
    if (const auto* src = dynamic_cast<const TStrings*>(Source)) {
        if (src == this) return;
        InsideUpdate(*this, [&] {
            Clear();
            Delimiter = src->Delimiter;
            QuoteChar = src->QuoteChar;
            NameValueSeparator = src->NameValueSeparator;
            StrictDelimiter = src->StrictDelimiter;
            AddStrings(*src);
        });
        return;
    }
    TPersistent::Assign(Source);
}

void TStrings::AssignTo(TPersistent* Dest) const { TPersistent::AssignTo(Dest); }

std::string TStringList::Get(int Index) const {
    if (Index < 0 || Index >= Count()) IndexError(Index);
    return items_[static_cast<std::size_t>(Index)].first;
}

void TStringList::Put(int Index, const std::string& S) {
    // New text in place could break the order Find relies on. PutObject has no such check because
    // objects take no part in the order.
    if (sorted_) throw EListError("Operation not allowed on sorted list");
    if (Index < 0 || Index >= Count()) IndexError(Index);
    Changing();
    items_[static_cast<std::size_t>(Index)].first = S;
    Changed();
}

TObject* TStringList::GetObject(int Index) const {
    if (Index < 0 || Index >= Count()) IndexError(Index);
    return items_[static_cast<std::size_t>(Index)].second;
}

void TStringList::PutObject(int Index, TObject* AObject) {
    if (Index < 0 || Index >= Count()) IndexError(Index);
    Changing();
    items_[static_cast<std::size_t>(Index)].second = AObject;
    Changed();
}

// Checks neither range nor order: Insert tests Index before the call, and Add passes the end or
// the position Find gave.
void TStringList::InsertItem(int Index, const std::string& S, TObject* AObject) {
    Changing();
    items_.insert(items_.begin() + Index, {S, AObject});
    Changed();
}

void TStringList::Insert(int Index, const std::string& S) {
    if (sorted_) throw EListError("Operation not allowed on sorted list");
    if (Index < 0 || Index > Count()) IndexError(Index);
    InsertItem(Index, S, nullptr);
}

void TStringList::Delete(int Index) {
    if (Index < 0 || Index >= Count()) IndexError(Index);
    Changing();
    items_.erase(items_.begin() + Index);
    Changed();
}

void TStringList::Clear() {
    if (items_.empty()) return;
    Changing();
    items_.clear();
    Changed();
}

int TStringList::Add(const std::string& S) {
    if (!sorted_) {
        const int index = Count();
        InsertItem(index, S, nullptr);
        return index;
    }
    // Find sets index even when it finds nothing. With dupAccept a new line goes in front of its
    // equals, since Find then stops at the first of them.
    int index = 0;
    if (Find(S, index)) {
        if (Duplicates == dupIgnore) return index;
        if (Duplicates == dupError) throw EListError("String list does not allow duplicates");
    }
    InsertItem(index, S, nullptr);
    return index;
}

int TStringList::IndexOf(const std::string& S) const {
    if (!sorted_) return TStrings::IndexOf(S);
    int index = 0;
    return Find(S, index) ? index : -1;
}

// Needs the lines to be in CompareStrings order. On a hit, dupAccept keeps searching to the left
// for the first equal line; otherwise lo = mid with hi = mid - 1 ends the loop at that hit. For A,
// C, E and S = "D", mid 1 sets lo to 2, mid 2 sets hi to 1, and Index is 2, where D belongs.
bool TStringList::Find(const std::string& S, int& Index) const {
    int lo = 0, hi = Count() - 1;
    bool found = false;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = CompareStrings(items_[static_cast<std::size_t>(mid)].first, S);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                if (Duplicates != dupAccept) lo = mid;
            }
        }
    }
    Index = lo;
    return found;
}

void TStringList::Sort() {
    Changing();
    std::stable_sort(items_.begin(), items_.end(), [this](const auto& a, const auto& b) {
        return CompareStrings(a.first, b.first) < 0;
    });
    Changed();
}

void TStringList::SetSorted(bool Value) {
    if (sorted_ == Value) return;
    // Sorting comes before the flag is set, so the list is in order by the time Add and IndexOf
    // start to use Find. Clearing the flag leaves the lines where they are.
    if (Value) Sort();
    sorted_ = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
    if (caseSensitive_ == Value) return;
    caseSensitive_ = Value;
    // The old order may be wrong under the new case rule and would mislead the binary search in
    // Find.
    if (sorted_) Sort();
}

int TStringList::CompareStrings(const std::string& S1, const std::string& S2) const {
    if (caseSensitive_) return S1 < S2 ? -1 : (S2 < S1 ? 1 : 0);
    return CompareAnsiText(S1, S2);
}

void TStringList::SetUpdateState(bool Updating) {
    if (Updating) {
        Changing();
    } else {
        Changed();
    }
}

void TStringList::Changed() {
    if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
    if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

std::vector<std::string> SplitSemicolonList(const std::string& List) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // With "<=" the piece after a trailing ";" is still visited, found empty and dropped. For
    // "A;B" the last piece ends at 3, so start becomes 4 and the loop stops.
    while (start <= List.size()) {
        std::size_t end = List.find(';', start);
        if (end == std::string::npos) end = List.size();
        std::string name = TrimBlanks(List.substr(start, end - start));
        if (!name.empty()) out.push_back(std::move(name));
        start = end + 1;
    }
    return out;
}

}  // namespace ostrel
