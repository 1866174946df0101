// A sorted list of texts without duplicates, ordered and searched under one
// locale without regard to case: the stop words of text indexes, the word
// lists of text searches and the name lists of cursors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/lib/windows_locales.h"

namespace vovida {

class TLocaleStringList {
  public:
    // An empty list under locale 0.
    TLocaleStringList() = default;
    TLocaleStringList(const TLocaleStringList&) = default;
    TLocaleStringList& operator=(const TLocaleStringList&) = default;

    TLocaleID GetLocaleID() const { return LocaleID; }
    // Sets the locale used from then on; the entries keep their order until Sort.
    void SetLocaleID(TLocaleID id) { LocaleID = id; }

    std::int32_t GetCount() const { return static_cast<std::int32_t>(Items.size()); }
    // Requires 0 <= index < GetCount().
    const std::string& Get(std::int32_t index) const { return Items[Index(index)].Text; }
    // The number or reference attached to an entry (0 when none was given).
    std::intptr_t GetObject(std::int32_t index) const { return Items[Index(index)].Object; }
    void PutObject(std::int32_t index, std::intptr_t object) {
        Items[Index(index)].Object = object;
    }

    // Inserts the text at its sorted position and returns that position; when an
    // equal entry exists (locale comparison, case ignored) nothing is added and
    // the existing entry's position is returned.
    std::int32_t Add(std::string_view text) { return AddObject(text, 0); }
    std::int32_t AddObject(std::string_view text, std::intptr_t object);
    // Removes the entry at index (0 <= index < GetCount()).
    void Delete(std::int32_t index);
    void Clear() { Items.clear(); }
    // Replaces the entries by the other list's texts and attached values, added
    // one by one under this list's locale.
    void Assign(const TLocaleStringList& other);
    void SetCapacity(std::int32_t capacity);
    std::int32_t GetCapacity() const { return static_cast<std::int32_t>(Items.capacity()); }
    // The position of an entry equal to the text, or -1.
    std::int32_t IndexOf(std::string_view text) const;

    // Binary search: true when an entry equals the text; index is its position,
    // or the position where the text would be inserted.
    bool Find(std::string_view text, std::int32_t& index) const;
    // As Find, but an entry ending in "*" equals every text that begins with the
    // entry's characters before the "*".
    bool FindWithWildcards(std::string_view text, std::int32_t& index) const;
    // As Find, but searches from the incoming index on and compares only the
    // first n characters of entry and text (n = 0 compares whole texts). Gives
    // the first matching entry at or after the start, else false and the
    // insertion position at or after the start.
    bool FindPrefix(std::string_view text, std::int32_t& index, std::int32_t n) const;
    // Sorts the entries under the list's locale (after a change of locale).
    void Sort();

    // The list's comparison of two entries by position.
    int CompareItems(std::int32_t index1, std::int32_t index2) const;

  private:
    struct Item {
        std::string Text;          // the entry
        std::intptr_t Object = 0;  // attached number or reference
    };

    static std::size_t Index(std::int32_t i) { return static_cast<std::size_t>(i); }
    // The first position in [start, count) whose entry does not sort before the
    // text under compare(entry, text); found tells whether it compares equal.
    template <typename Compare>
    bool Search(std::int32_t start, std::int32_t& index, Compare compare) const;

    TLocaleID LocaleID = kAnsiStandardLocale;  // locale of comparisons
    std::vector<Item> Items;                   // entries in sorted order
};

// The comparison with which a locale string list sorts: its two entries under
// its locale, without regard to case.
int CompareLocaleListItems(const TLocaleStringList& list, std::int32_t index1, std::int32_t index2);

// True when both lists are absent, or both hold the same number of entries and
// each pair at the same position compares equal under the locale without regard
// to case; false when exactly one is absent.
bool SameLocaleStringLists(TLocaleID locale, const TLocaleStringList* a,
                           const TLocaleStringList* b);

}  // namespace vovida
