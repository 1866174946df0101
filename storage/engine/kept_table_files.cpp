/*
 * Moves whole tables in and out of one list, with a running byte total, under one mutex. Keep
 * appends at the end and evicts from the front, so the list's order is its age order. Take passes
 * ownership back to the caller, while Forget and Clear destroy what they remove. Every change to
 * the list is matched by a change to Bytes under the same lock.
 */
#include "storage/engine/kept_table_files.h"

#include <algorithm>
#include <utility>

#include "storage/lib/ansi_text.h"
#include "storage/lib/locale_compare.h"

namespace vovida {

namespace {

// The registry's rule for one file name: trimmed of blanks, without regard to case.
bool SameFileName(const std::string& A, const std::string& B) {
    return CompareTextShort(TrimBlanks(A), TrimBlanks(B)) == 0;
}

}  // namespace

TKeptTableFiles::~TKeptTableFiles() {
    Clear();
}

// Table must not be null, and its Bytes must not change while it is kept, since the same figure is
// subtracted when it leaves.
void TKeptTableFiles::Keep(std::unique_ptr<TKeptTable> Table, std::int64_t Budget) {
    // What leaves the store is freed outside its lock.
    std::vector<std::unique_ptr<TKeptTable>> freed;
    {
        std::lock_guard<std::mutex> guard(Lock);
        const std::string& name = Table->Files[0].Name;
        for (auto at = Tables.begin(); at != Tables.end();) {
            if (SameFileName((*at)->Files[0].Name, name)) {
                Bytes -= (*at)->Bytes;
                freed.push_back(std::move(*at));
                at = Tables.erase(at);
            } else {
                ++at;
            }
        }
        Bytes += Table->Bytes;
        Tables.push_back(std::move(Table));
        std::size_t gone = 0;
        // The new table stands last, so it goes too if it alone exceeds Budget. With 60 and 30
        // kept, a new 50 and a Budget of 100, the sum 140 falls to 80 once the 60 goes, and the
        // loop stops.
        while (Bytes > Budget && gone < Tables.size()) {
            Bytes -= Tables[gone]->Bytes;
            freed.push_back(std::move(Tables[gone]));
            ++gone;
        }
        // The slots before gone hold only moved-from null pointers by now.
        Tables.erase(Tables.begin(), Tables.begin() + static_cast<std::ptrdiff_t>(gone));
    }
}

std::unique_ptr<TKeptTable> TKeptTableFiles::Take(const std::string& DataName) {
    std::lock_guard<std::mutex> guard(Lock);
    for (auto at = Tables.begin(); at != Tables.end(); ++at) {
        if (!SameFileName((*at)->Files[0].Name, DataName)) continue;
        std::unique_ptr<TKeptTable> taken = std::move(*at);
        Tables.erase(at);
        Bytes -= taken->Bytes;
        return taken;
    }
    return nullptr;
}

void TKeptTableFiles::Forget(const std::string& FileName) {
    // Declared before the guard and so destroyed after it: the tables are freed once the lock is
    // released.
    std::vector<std::unique_ptr<TKeptTable>> freed;
    std::lock_guard<std::mutex> guard(Lock);
    for (auto at = Tables.begin(); at != Tables.end();) {
        const auto& files = (*at)->Files;
        const bool named = std::any_of(files.begin(), files.end(), [&](const TKeptTable::TFileState& f) {
            return f.Kept && SameFileName(f.Name, FileName);
        });
        if (named) {
            Bytes -= (*at)->Bytes;
            freed.push_back(std::move(*at));
            at = Tables.erase(at);
        } else {
            ++at;
        }
    }
}

void TKeptTableFiles::Clear() {
    std::vector<std::unique_ptr<TKeptTable>> freed;
    std::lock_guard<std::mutex> guard(Lock);
    freed.swap(Tables);
    Bytes = 0;
}

std::size_t TKeptTableFiles::GetCount() {
    std::lock_guard<std::mutex> guard(Lock);
    return Tables.size();
}

std::int64_t TKeptTableFiles::GetBytes() {
    std::lock_guard<std::mutex> guard(Lock);
    return Bytes;
}

}  // namespace vovida
