#include "storage/lib/locale_string_list.h"

#include <algorithm>

#include "storage/lib/locale_compare.h"

namespace vovida {

template <typename Compare>
bool TLocaleStringList::Search(std::int32_t start, std::int32_t& index, Compare compare) const {
    // A lower bound: the first entry that does not sort before the text, so
    // that among several equal entries (prefix searches) the first one wins.
    // An unknown locale's answer -2 counts as sorting before.
    std::int32_t low = std::clamp<std::int32_t>(start, 0, GetCount());
    std::int32_t high = GetCount() - 1;
    while (low <= high) {
        const std::int32_t probe =
            static_cast<std::int32_t>((static_cast<std::uint32_t>(low) + high) >> 1);
        if (compare(Items[Index(probe)].Text) < 0) {
            low = probe + 1;
        } else {
            high = probe - 1;
        }
    }
    index = low;
    return low < GetCount() && compare(Items[Index(low)].Text) == 0;
}

bool TLocaleStringList::Find(std::string_view text, std::int32_t& index) const {
    return Search(0, index, [&](const std::string& entry) {
        return CompareLocaleStrings(LocaleID, entry, text, 0, true);
    });
}

bool TLocaleStringList::FindWithWildcards(std::string_view text, std::int32_t& index) const {
    return Search(0, index, [&](const std::string& entry) {
        if (!entry.empty() && entry.back() == '*') {
            // Compare the prefix before the "*" with as many characters of the
            // text; a shorter text compares by its own end.
            const std::string_view prefix(entry.data(), entry.size() - 1);
            if (prefix.empty()) return 0;
            return CompareLocaleStrings(LocaleID, prefix, text.substr(0, prefix.size()), 0, true);
        }
        return CompareLocaleStrings(LocaleID, entry, text, 0, true);
    });
}

bool TLocaleStringList::FindPrefix(std::string_view text, std::int32_t& index,
                                   std::int32_t n) const {
    const std::int32_t start = index;
    const std::int32_t length = std::max<std::int32_t>(n, 0);
    return Search(start, index, [&](const std::string& entry) {
        return CompareLocaleStrings(LocaleID, entry, text, length, true);
    });
}

std::int32_t TLocaleStringList::AddObject(std::string_view text, std::intptr_t object) {
    // Texts that come in their sorted order (a list copied, read back or built from
    // a sorted table) go after the last entry at the cost of one comparison.
    if (!Items.empty() && CompareLocaleStrings(LocaleID, Items.back().Text, text, 0, true) < 0) {
        Items.push_back(Item{std::string(text), object});
        return GetCount() - 1;
    }
    std::int32_t index;
    if (Find(text, index)) return index;
    Items.insert(Items.begin() + index, Item{std::string(text), object});
    return index;
}

void TLocaleStringList::Delete(std::int32_t index) {
    Items.erase(Items.begin() + index);
}

void TLocaleStringList::Assign(const TLocaleStringList& other) {
    if (&other == this) return;
    Items.clear();
    Items.reserve(other.Items.size());
    for (const Item& item : other.Items) AddObject(item.Text, item.Object);
}

void TLocaleStringList::SetCapacity(std::int32_t capacity) {
    if (capacity > 0) Items.reserve(static_cast<std::size_t>(capacity));
}

std::int32_t TLocaleStringList::IndexOf(std::string_view text) const {
    std::int32_t index;
    return Find(text, index) ? index : -1;
}

int TLocaleStringList::CompareItems(std::int32_t index1, std::int32_t index2) const {
    return CompareLocaleStrings(LocaleID, Items[Index(index1)].Text, Items[Index(index2)].Text, 0,
                                true);
}

void TLocaleStringList::Sort() {
    std::stable_sort(Items.begin(), Items.end(), [&](const Item& a, const Item& b) {
        // An unknown locale (-2 both ways) leaves the order as it is.
        const int c = CompareLocaleStrings(LocaleID, a.Text, b.Text, 0, true);
        return c < 0 && c != -2;
    });
}

int CompareLocaleListItems(const TLocaleStringList& list, std::int32_t index1,
                           std::int32_t index2) {
    return list.CompareItems(index1, index2);
}

bool SameLocaleStringLists(TLocaleID locale, const TLocaleStringList* a,
                           const TLocaleStringList* b) {
    if (!a || !b) return a == b;
    if (a->GetCount() != b->GetCount()) return false;
    for (std::int32_t i = 0; i < a->GetCount(); ++i) {
        if (CompareLocaleStrings(locale, a->Get(i), b->Get(i), 0, true) != 0) return false;
    }
    return true;
}

}  // namespace vovida
