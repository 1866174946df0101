// Writes that survive a dying process. A child process runs a scenario of record
// changes (appends, modifications and deletions with memos, on a table with a unique
// primary index, a unique and a repeating secondary index and a memo field, with
// caches small enough that changes evict and write mid-way) and commits over two
// tables; it is killed before its N-th change to the folder's files, for every N in
// turn. A fresh process then opens the tables and checks that each is exactly as
// it was before or after the step in flight: every index and the record count
// agree, every row and memo is one of the two states, the deleted-record and free
// BLOB chains are sound, and every key can be added again only as unique keys
// allow. The same runs with the N-th change failing instead, and with forced
// flushes followed by a power cut that loses what was not flushed. A second
// scenario deletes many rows of one table in a transaction committed slice by
// slice, as a DELETE statement commits its own, under the same faults.
//
// Each process makes its own engine after the fork. Every kill point is played;
// failed writes and power cuts every third point (a different third for each step)
// and one power-cut variant a point, cycling through them, unless OSTREL_CRASH_FULL
// is set, which plays them all. Under the sanitizers each of these samples is
// three times sparser (testsupport::KillPointStride). Which part of each sample is
// played turns with the run's sample seed (tests/support/sampling.h), and the last
// point of every run is always played.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "storage/engine/data_cursor.h"
#include "storage/engine/rollback_journal.h"
#include "storage/engine/tests/cursor_test_support.h"
#include "storage/engine/tests/database_test_support.h"
#include "storage/engine/tests/kill_points_support.h"
#include "storage/lib/field_types.h"
#include "storage/lib/little_endian.h"
#include "tests/support/child_process.h"
#include "tests/support/file_faults.h"
#include "tests/support/folder_files.h"
#include "tests/support/read_only_folder.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace vovida;
using enginetest::MakeDefinition;
using enginetest::MakeField;
using enginetest::MakeIndex;
using testsupport::FileFaults;

using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------
// The tables and the scenario

// "Ledger": ID (primary), Name (unique "ByName"), Amount ("ByAmount"), Notes (memo).
enum : std::int16_t { fID = 1, fName, fAmount, fNotes };
// "Totals": Account (primary), Total.
enum : std::int16_t { fAccount = 1, fTotal };
constexpr std::int32_t kBlockSize = 64;  // 46 memo bytes a block

TTableDefinition LedgerDefinition() {
    TTableDefinition definition = MakeDefinition({
        MakeField("ID", kTypeInteger),
        MakeField("Name", kTypeString, 60),
        MakeField("Amount", kTypeInteger),
        MakeField("Notes", kTypeBlob, 0, kSubtypeMemo),
    });
    definition.BlobBlockSize = kBlockSize;
    definition.PrimaryIndex = MakeIndex("", {fID}, true);
    definition.SecondaryIndexes = {MakeIndex("ByName", {fName}, true),
                                   MakeIndex("ByAmount", {fAmount})};
    return definition;
}

TTableDefinition TotalsDefinition() {
    TTableDefinition definition =
        MakeDefinition({MakeField("Account", kTypeInteger), MakeField("Total", kTypeInteger)});
    definition.PrimaryIndex = MakeIndex("", {fAccount}, true);
    return definition;
}

struct TRow {
    std::string Name;
    std::int32_t Amount = 0;
    std::string Notes;
    bool operator==(const TRow&) const = default;
};

struct TState {
    std::map<std::int32_t, TRow> Ledger;
    std::map<std::int32_t, std::int32_t> Totals;
    bool operator==(const TState&) const = default;
};

bool Contains(const std::vector<TState>& States, const TState& State) {
    return std::find(States.begin(), States.end(), State) != States.end();
}

// One step: a change outside a transaction, or a commit over both tables that moves
// an amount into a row and its account's total.
struct TStep {
    enum Kind { Append, Modify, Delete, Post } What;
    std::int32_t ID = 0;
    TRow Row;                  // Append, Modify: the new row
    std::int32_t Account = 0;  // Post: the account, and the amount added to both
    std::int32_t Amount = 0;
};

// Names long enough (a key of 62 bytes, 15 to an index page) for the name index to
// split.
std::string Name(const std::string& Stem) {
    return Stem + std::string(40 - Stem.size(), '.');
}

std::string Notes(std::int32_t ID, std::int32_t Version, std::size_t Length) {
    std::string text;
    while (text.size() < Length) text += "n" + std::to_string(ID) + "v" + std::to_string(Version) + ";";
    text.resize(Length);
    return text;
}

// Enough rows for the index pages (1,024 bytes) to split, memos of one to five
// blocks, deleted slots and blocks taken again, and (WithPosts) two commits.
std::vector<TStep> Scenario(bool WithPosts) {
    std::vector<TStep> steps;
    for (std::int32_t n = 1; n <= 36; ++n) {
        const std::int32_t id = (n * 17) % 37;  // 1 to 36, out of order
        const std::size_t length = (n % 5 == 0) ? 200 : (n % 3 == 0 ? 30 : 0);
        steps.push_back({TStep::Append, id,
                         {Name("name" + std::to_string(1000 + id)), n % 6, Notes(id, 0, length)}});
    }
    const auto row = [&](std::int32_t ID) {
        for (auto it = steps.rbegin(); it != steps.rend(); ++it)
            if (it->ID == ID && it->What != TStep::Post) return it->Row;
        return TRow{};
    };
    steps.push_back({TStep::Modify, 17, {Name("renamed17"), 99, Notes(17, 1, 120)}});
    steps.push_back({TStep::Modify, 5, {row(5).Name, 3, ""}});
    steps.push_back({TStep::Delete, 10, {}});
    steps.push_back({TStep::Delete, 34, {}});  // the chains of its slot and its memo
    steps.push_back({TStep::Post, 17, {}, 2, 25});
    steps.push_back({TStep::Append, 60, {Name("name0060"), 7, Notes(60, 0, 250)}});
    steps.push_back({TStep::Modify, 33, {Name("renamed33"), 4, Notes(33, 1, 90)}});
    steps.push_back({TStep::Post, 60, {}, 3, -40});
    if (!WithPosts) std::erase_if(steps, [](const TStep& s) { return s.What == TStep::Post; });
    return steps;
}

TState InitialState() {
    TState state;
    for (std::int32_t account = 1; account <= 3; ++account) state.Totals[account] = 100 * account;
    return state;
}

TState StateAfter(std::size_t Count, bool WithPosts) {
    const std::vector<TStep> steps = Scenario(WithPosts);
    TState state = InitialState();
    for (std::size_t i = 0; i < Count && i < steps.size(); ++i) {
        const TStep& step = steps[i];
        switch (step.What) {
            case TStep::Append:
            case TStep::Modify: state.Ledger[step.ID] = step.Row; break;
            case TStep::Delete: state.Ledger.erase(step.ID); break;
            case TStep::Post:
                state.Ledger[step.ID].Amount += step.Amount;
                state.Totals[step.Account] += step.Amount;
                break;
        }
    }
    return state;
}

// ---------------------------------------------------------------------------
// A process's view of the tables

// An engine with a session on Folder; Small gives every table a cache of a few
// elements, so that changes evict and write before their flush.
class TUser {
  public:
    TUser(const std::string& Folder, bool Small, bool ForceFlush) {
        if (Small) {
            started.Engine.MaxTableDataBufferSize = 4 * 200;
            started.Engine.MaxTableIndexBufferSize = 3 * (1024 + 56);
            started.Engine.MaxTableBlobBufferSize = 4 * (kBlockSize + 56);
        }
        db.emplace(started.Engine, Folder);
        db->Session->SetForceBufferFlush(ForceFlush);
    }
    std::unique_ptr<TDataCursor> Open(const std::string& Name, bool Exclusive = false) {
        auto cursor = std::make_unique<TDataCursor>(*db->Database);
        cursor->SetTableName(Name);
        cursor->Exclusive = Exclusive;
        cursor->OpenCursor();
        return cursor;
    }
    TDataDirectory& Database() { return *db->Database; }

  private:
    enginetest::TStartedEngine started;
    std::optional<enginetest::TSessionDatabase> db;
};

Bytes Blank(TDataCursor& C) {
    Bytes r(static_cast<std::size_t>(C.GetRecordBufferSize()), 0);
    C.InitRecordBuffer(r.data());
    return r;
}

// Stands on the record with primary key Key; false when there is none.
bool Seek(TDataCursor& C, std::int32_t Key) {
    Bytes key = Blank(C);
    C.WriteFieldValue(1, key.data(), false, false, &Key);
    return C.FindKeyRecord(key.data(), nullptr);
}

void SetNotes(TDataCursor& C, Bytes& R, const std::string& Text) {
    C.OpenBlob(fNotes, R.data(), false, false, bmReadWrite);
    C.TruncateBlob(fNotes, R.data(), false, 0);
    if (!Text.empty())
        C.WriteBlob(fNotes, R.data(), false, static_cast<std::int32_t>(Text.size()), Text.data(), 0);
}

void Fill(TDataCursor& C, Bytes& R, std::int32_t ID, const TRow& Row) {
    C.WriteFieldValue(fID, R.data(), false, false, &ID);
    C.WriteFieldValue(fName, R.data(), false, false, Row.Name.c_str());
    C.WriteFieldValue(fAmount, R.data(), false, false, &Row.Amount);
}

void AppendRow(TDataCursor& C, std::int32_t ID, const TRow& Row) {
    Bytes r = Blank(C);
    Fill(C, r, ID, Row);
    SetNotes(C, r, Row.Notes);
    C.AppendRecord(r.data(), true, false, false, false, true);
    C.FreeRecordBlobs(r.data());
}

// Reads the current record with its lock, lets Change alter it, posts it.
void EditCurrent(TDataCursor& C, const std::function<void(Bytes&)>& Change) {
    Bytes r = Blank(C);
    if (C.GetCurrentRecord(r.data(), false) != 0 || C.GetCurrentRecord(r.data(), true) != 0)
        throw std::runtime_error("no current record");
    Change(r);
    C.ModifyRecord(r.data(), true, false, true);
    C.FreeRecordBlobs(r.data());
}

std::int32_t ReadInteger(TDataCursor& C, std::int16_t Field, const Bytes& R) {
    std::int32_t value = 0;
    bool isNull = false;
    C.ReadFieldValue(Field, R.data(), isNull, &value);
    return value;
}

void RunStep(TUser& User, TDataCursor& Ledger, TDataCursor& Totals, const TStep& Step) {
    switch (Step.What) {
        case TStep::Append: AppendRow(Ledger, Step.ID, Step.Row); break;
        case TStep::Modify:
            if (!Seek(Ledger, Step.ID)) throw std::runtime_error("missing row");
            EditCurrent(Ledger, [&](Bytes& r) {
                Fill(Ledger, r, Step.ID, Step.Row);
                SetNotes(Ledger, r, Step.Row.Notes);
            });
            break;
        case TStep::Delete: {
            if (!Seek(Ledger, Step.ID)) throw std::runtime_error("missing row");
            Bytes r = Blank(Ledger);
            Ledger.GetCurrentRecord(r.data(), false);
            Ledger.DeleteRecord(r.data(), true);
            break;
        }
        case TStep::Post: {
            User.Database().StartTransaction({"Ledger", "Totals"});
            try {
                if (!Seek(Ledger, Step.ID) || !Seek(Totals, Step.Account))
                    throw std::runtime_error("missing row");
                EditCurrent(Ledger, [&](Bytes& r) {
                    const std::int32_t amount = ReadInteger(Ledger, fAmount, r) + Step.Amount;
                    Ledger.WriteFieldValue(fAmount, r.data(), false, false, &amount);
                });
                EditCurrent(Totals, [&](Bytes& r) {
                    const std::int32_t total = ReadInteger(Totals, fTotal, r) + Step.Amount;
                    Totals.WriteFieldValue(fTotal, r.data(), false, false, &total);
                });
                User.Database().CommitTransaction(false, true);
            } catch (...) {
                if (User.Database().InTransaction()) User.Database().RollbackTransaction();
                throw;
            }
            break;
        }
    }
}

// Creates both tables in Folder in their first state.
void CreateTables(const std::string& Folder) {
    TUser user(Folder, false, false);
    for (auto [name, definition] :
         {std::pair{"Ledger", LedgerDefinition()}, std::pair{"Totals", TotalsDefinition()}}) {
        auto cursor = std::make_unique<TDataCursor>(user.Database());
        cursor->SetTableName(name);
        cursor->Exclusive = true;
        cursor->CreateTable(definition, {}, false);
    }
    auto totals = user.Open("Totals");
    for (const auto& [account, total] : InitialState().Totals) {
        Bytes r = Blank(*totals);
        totals->WriteFieldValue(fAccount, r.data(), false, false, &account);
        totals->WriteFieldValue(fTotal, r.data(), false, false, &total);
        totals->AppendRecord(r.data(), true, false, false, false, true);
    }
}

// ---------------------------------------------------------------------------
// Checking the files

std::string FileBytes(const fs::path& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The rows of C walked in index Slot, keyed by ID; "" or what is wrong.
std::string WalkIndex(TDataCursor& C, std::uint8_t Slot, std::map<std::int32_t, TRow>& Rows,
                      bool Ledger) {
    C.SwitchIndex(Slot);
    Bytes r = Blank(C);
    C.SetToBegin();
    std::int32_t count = 0;
    while (C.GetNextRecord(r.data()) == 0) {
        if (++count > 100000) return "index " + std::to_string(Slot) + " loops";
        TRow row;
        const std::int32_t id = ReadInteger(C, 1, r);
        if (Ledger) {
            char name[61] = {};
            bool isNull = false;
            C.ReadFieldValue(fName, r.data(), isNull, name);
            row.Name = name;
            row.Amount = ReadInteger(C, fAmount, r);
            const Bytes notes = C.LoadBlobContents(C.GetTableFieldDef(fNotes), r.data());
            row.Notes.assign(notes.begin(), notes.end());
        } else {
            row.Amount = ReadInteger(C, fTotal, r);
        }
        if (!Rows.emplace(id, row).second) return "index " + std::to_string(Slot) + " repeats a row";
    }
    C.SwitchIndex(0);
    if (count != C.GetTableRecordCount())
        return "index " + std::to_string(Slot) + " holds " + std::to_string(count) +
               " rows, the header counts " + std::to_string(C.GetTableRecordCount());
    return {};
}

// The deleted-record chain of a data file's bytes, read raw: every deleted slot is on
// the chain once and nothing else is, and Live slots are in use, as the header
// counts them. "" or what is wrong.
std::string CheckDeletedChain(const std::string& Data, std::int32_t Live) {
    const auto* d = reinterpret_cast<const std::uint8_t*>(Data.data());
    if (Data.size() < 512) return "data file cut short";
    const std::int32_t recordSize = GetLE16(d + 45);
    const std::int32_t fields = GetLE16(d + 47);
    const std::int32_t slots = static_cast<std::int32_t>(GetLE32(d + 29)) - 1;
    const std::size_t first = 512 + 768 * static_cast<std::size_t>(fields);
    if (Data.size() < first + static_cast<std::size_t>(recordSize) * slots) return "data file cut short";
    auto slot = [&](std::int32_t n) { return d + first + static_cast<std::size_t>(n - 1) * recordSize; };
    std::set<std::int32_t> chained;
    for (std::int32_t n = static_cast<std::int32_t>(GetLE32(d + 25)); n != 0;
         n = static_cast<std::int32_t>(GetLE32(slot(n) + 1))) {
        if (n < 1 || n > slots || !chained.insert(n).second) return "deleted-record chain broken";
        if (slot(n)[0] != kRecordDeleted) return "a slot in use is on the deleted-record chain";
    }
    std::int32_t live = 0;
    for (std::int32_t n = 1; n <= slots; ++n) {
        if (slot(n)[0] != kRecordDeleted) {
            ++live;
        } else if (!chained.count(n)) {
            return "a deleted slot is off the chain";
        }
    }
    if (live != static_cast<std::int32_t>(GetLE32(d + 41))) return "live slots and record count differ";
    if (live != Live) return "live slots and rows differ";
    return {};
}

// The deleted-record chain and the BLOB blocks of Ledger's files, read raw: every
// deleted slot is on the chain once and nothing else is; every block belongs to one
// memo or to the free chain, never to two.
std::string CheckChains(const std::string& Folder, const TState& State) {
    const std::string data = FileBytes(fs::path(Folder) / "Ledger.dat");
    if (std::string failure = CheckDeletedChain(data, static_cast<std::int32_t>(State.Ledger.size()));
        !failure.empty())
        return failure;
    const auto* d = reinterpret_cast<const std::uint8_t*>(data.data());
    const std::int32_t recordSize = GetLE16(d + 45);
    const std::int32_t fields = GetLE16(d + 47);
    const std::int32_t slots = static_cast<std::int32_t>(GetLE32(d + 29)) - 1;
    const std::size_t first = 512 + 768 * static_cast<std::size_t>(fields);
    auto slot = [&](std::int32_t n) { return d + first + static_cast<std::size_t>(n - 1) * recordSize; };
    // The Notes field's first block, after its null flag byte.
    const std::size_t notesAt = GetLE16(d + 512 + 768 * (fNotes - 1) + 172) + 1u;
    std::set<std::int32_t> memoFirst;
    for (std::int32_t n = 1; n <= slots; ++n) {
        if (slot(n)[0] == kRecordDeleted) continue;
        if (const auto block = static_cast<std::int32_t>(GetLE32(slot(n) + notesAt)); block != 0)
            memoFirst.insert(block);
    }

    const std::string blob = FileBytes(fs::path(Folder) / "Ledger.blb");
    const auto* b = reinterpret_cast<const std::uint8_t*>(blob.data());
    const std::int32_t blocks = static_cast<std::int32_t>(GetLE32(b + 29)) - 1;
    if (blob.size() < 512 + static_cast<std::size_t>(kBlockSize) * blocks) return "BLOB file cut short";
    auto block = [&](std::int32_t n) { return b + 512 + static_cast<std::size_t>(n - 1) * kBlockSize; };
    std::set<std::int32_t> seen;
    auto walk = [&](std::int32_t n, bool Free) -> std::string {
        std::int32_t previous = 0;
        for (; n != 0; n = static_cast<std::int32_t>(GetLE32(block(n) + 4))) {
            if (n < 1 || n > blocks) return "a block chain leaves the file";
            if (!seen.insert(n).second) return "a BLOB block is in two places";
            if (!Free && static_cast<std::int32_t>(GetLE32(block(n))) != previous)
                return "a memo's block chain is broken";
            previous = n;
        }
        return {};
    };
    for (std::int32_t n : memoFirst)
        if (std::string failure = walk(n, false); !failure.empty()) return failure;
    if (std::string failure = walk(static_cast<std::int32_t>(GetLE32(b + 25)), true); !failure.empty())
        return failure;
    if (static_cast<std::int32_t>(seen.size()) != blocks) return "BLOB blocks are lost";
    return {};
}

// What is wrong with the tables in Folder, "" when they hold one of Expected: read
// by a process of their own (recovering what the dead one left), then every key
// appended again as unique keys allow.
std::string ReadAndCheckTables(const std::string& Folder, const std::vector<TState>& Expected) {
    TState state;
    {
        TUser user(Folder, false, false);
        auto ledger = user.Open("Ledger");
        auto totals = user.Open("Totals");
        std::map<std::int32_t, TRow> rows[3];
        for (std::uint8_t slot = 0; slot < 3; ++slot) {
            if (std::string failure = WalkIndex(*ledger, slot, rows[slot], true); !failure.empty())
                return failure;
            if (rows[slot] != rows[0]) return "index " + std::to_string(slot) + " holds other rows";
        }
        state.Ledger = rows[0];
        std::map<std::int32_t, TRow> accounts;
        if (std::string failure = WalkIndex(*totals, 0, accounts, false); !failure.empty())
            return "Totals: " + failure;
        for (const auto& [account, row] : accounts) state.Totals[account] = row.Amount;
    }
    if (!Contains(Expected, state)) return "the tables hold neither the state before nor the one after";
    if (std::string failure = CheckChains(Folder, state); !failure.empty()) return failure;
    for (const char* journal : {"Ledger.jnl", "Totals.jnl"})
        if (fs::exists(fs::path(Folder) / journal)) return std::string(journal) + " was left behind";

    // Every key is there exactly once: adding it again fails, a new one goes in.
    TUser user(Folder, false, false);
    auto ledger = user.Open("Ledger");
    for (const auto& [id, row] : state.Ledger) {
        for (const auto& [key, name] : {std::pair{id, Name("fresh" + std::to_string(id))},
                                        std::pair{1000 + id, row.Name}}) {
            try {
                AppendRow(*ledger, key, {name, 0, ""});
                return "a key went in twice";
            } catch (const EVOVIDAEngineError& e) {
                ledger->FreeAllBlobs(true);
                if (e.ErrorCode != VOVIDA_KEYVIOL)
                    return "a repeated key gave " + std::to_string(e.ErrorCode);
            }
        }
    }
    AppendRow(*ledger, 500, {Name("brand-new"), 1, Notes(500, 0, 100)});
    std::map<std::int32_t, TRow> rows;
    return WalkIndex(*ledger, 1, rows, true);
}

// The same, with an engine error taken as what is wrong.
std::string CheckTables(const std::string& Folder, const std::vector<TState>& Expected) {
    try {
        return ReadAndCheckTables(Folder, Expected);
    } catch (const std::exception& e) {
        return e.what();
    }
}

// ---------------------------------------------------------------------------
// The runs

enum class TMode { Shared, Exclusive };

// The rows of both tables as User's open cursors read them.
std::optional<TState> ReadState(TDataCursor& Ledger, TDataCursor& Totals) {
    TState state;
    std::map<std::int32_t, TRow> accounts;
    if (!WalkIndex(Ledger, 0, state.Ledger, true).empty() ||
        !WalkIndex(Totals, 0, accounts, false).empty())
        return std::nullopt;
    for (const auto& [account, row] : accounts) state.Totals[account] = row.Amount;
    return state;
}

// Whether OSTREL_CRASH_FULL asks for every point and variant.
bool FullRun() {
    return testsupport::FullCrashRun();
}

// Steps reported done by a child.
std::size_t StepsDone(testsupport::Channel& Done) {
    std::size_t count = 0;
    while (Done.Wait(0) > 0) ++count;
    return count;
}

// The power cuts a writer killed at write point N under forced flushes (its
// writes logged to Log) may meet: losing what no flush covered of every file, of
// one file only, or of all but one; every variant in a full run, otherwise one a
// point, cycling with N / Stride. Before each, Restore puts the killed writer's
// files back; then the cut is made and Check(variant) judges the files.
void ForEachPowerCut(const std::string& Log, std::int64_t N, std::int64_t Stride,
                     const std::function<void()>& Restore, const std::function<void(std::size_t)>& Check) {
    const std::vector<std::string> unflushed = FileFaults::PowerCut(Log, [](const std::string&) { return false; });
    std::vector<std::function<bool(const std::string&)>> variants = {[](const std::string&) { return true; }};
    for (const std::string& path : unflushed) {
        variants.push_back([path](const std::string& p) { return p == path; });
        variants.push_back([path](const std::string& p) { return p != path; });
    }
    std::int64_t played = 0;
    for (std::size_t v = 0; v < variants.size(); ++v) {
        if (!FullRun() &&
            v != static_cast<std::size_t>(N / Stride + testsupport::SampleSeed()) % variants.size())
            continue;
        Restore();
        FileFaults::PowerCut(Log, variants[v]);
        Check(v);
        if (::testing::Test::HasFatalFailure()) return;
        ++played;
    }
    EXPECT_EQ(testsupport::SampledShareFault(played, FullRun() ? static_cast<std::int64_t>(variants.size()) : 1), "");
}

// The changes to the files that Body, run in a child process (its result the
// child's exit code, which must be 0), counts into its argument; passed back
// through the file Counted.
std::int64_t ChangesInChild(const std::string& Counted, const std::function<int(std::int64_t&)>& Body) {
    testsupport::ChildProcess child([&] {
        std::int64_t changes = 0;
        const int status = Body(changes);
        std::ofstream(Counted) << changes;
        return status;
    });
    EXPECT_EQ(child.Join(), 0);
    std::int64_t changes = 0;
    std::ifstream(Counted) >> changes;
    return changes;
}

// One stretch of the scenario run in children stopped at each change in turn: from
// a copy of Start, steps First to Last - 1 with caches small enough to evict mid-way;
// the tables may be left in any state of Allowed.
struct TTrial {
    std::string Start;
    std::size_t First = 0;
    std::size_t Last = 0;
    std::vector<TState> Allowed;
};

// The runs of either open mode of Ledger (Mode), on a Base test class.
template <class TBase>
class TCrashFixture : public TBase {
  protected:
    virtual TMode Mode() const = 0;
    void SetUp() override {
        base = Folder("base");
        fs::create_directories(base);
        testsupport::ChildProcess create([&] {
            CreateTables(base);
            return 0;
        });
        ASSERT_EQ(create.Join(), 0);
        work = Folder("work");
    }
    std::string Folder(const std::string& Name) const { return (fs::path(dir.path()) / Name).string(); }
    bool Exclusive() const { return Mode() == TMode::Exclusive; }
    // The scenario of the mode: an exclusive Ledger makes no commits (a transaction
    // start writes an exclusive table's cache).
    std::vector<TStep> Steps() const { return Scenario(!Exclusive()); }
    TState After(std::size_t Count) const { return StateAfter(Count, !Exclusive()); }

    // Shared, each step from a copy of the tables before it, allowed to end before
    // or after it; exclusive, the whole scenario, which writes nothing for good
    // before the cursor closes: allowed to end as it began or after every step.
    std::vector<TTrial> Trials() {
        if (!trials.empty()) return trials;
        const std::size_t steps = Steps().size();
        if (Exclusive()) return trials = {{base, 0, steps, {After(0), After(steps)}}};
        testsupport::ChildProcess snapshots([&] {
            Reset(base);
            TUser user(work, true, false);
            auto ledger = user.Open("Ledger");
            auto totals = user.Open("Totals");
            const std::vector<TStep> all = Steps();
            for (std::size_t k = 0; k < all.size(); ++k) {
                fs::copy(work, Folder("before" + std::to_string(k)));
                RunStep(user, *ledger, *totals, all[k]);
            }
            return 0;
        });
        EXPECT_EQ(snapshots.Join(), 0);
        for (std::size_t k = 0; k < steps; ++k)
            trials.push_back({Folder("before" + std::to_string(k)), k, k + 1, {After(k), After(k + 1)}});
        return trials;
    }

    // A fresh copy of From in the work folder.
    void Reset(const std::string& From) {
        fs::remove_all(work);
        fs::copy(From, work);
    }
    // Runs Trial on the work folder in this (child) process, under Faults installed
    // once the tables are open; posts one byte on Done after each step. A failed
    // step rises after the cursors checked, in this process, that the tables read as
    // before it (exit code 3 otherwise).
    int Run(const TTrial& Trial, bool ForceFlush, const std::function<std::unique_ptr<FileFaults>()>& Faults,
            testsupport::Channel& Done, std::int64_t* Changes = nullptr) {
        TUser user(work, true, ForceFlush);
        auto ledger = user.Open("Ledger", Exclusive());
        auto totals = user.Open("Totals");
        const std::vector<TStep> all = Steps();
        const std::unique_ptr<FileFaults> faults = Faults();
        std::size_t step = Trial.First;
        try {
            for (; step < Trial.Last; ++step) {
                RunStep(user, *ledger, *totals, all[step]);
                Done.Post();
            }
            ledger.reset();
            if (Changes) *Changes = faults->Changes();
        } catch (const EVOVIDAEngineError&) {
            if (!faults->Failed()) return 2;
            if (ledger) {
                const std::optional<TState> state = ReadState(*ledger, *totals);
                if (!state || !Contains(FailedStepLeaves(step), *state)) return 3;
            }
            return 1;
        }
        return faults->Failed() ? 4 : 0;
    }
    // The changes Trial makes to the work folder's files.
    std::int64_t CountChanges(const TTrial& Trial, bool ForceFlush) {
        Reset(Trial.Start);
        return ChangesInChild(Folder("changes"), [&](std::int64_t& Changes) {
            testsupport::Channel done;
            return Run(Trial, ForceFlush, [&] { return std::make_unique<FileFaults>(work); }, done, &Changes);
        });
    }
    // Runs Trial on the work folder as it is, the writer killed before write N
    // (logging to Log for a power cut when given); the states the tables may then be
    // in.
    std::vector<TState> KillWriter(const TTrial& Trial, std::int64_t N, bool ForceFlush = false,
                                   const std::string& Log = {}) {
        testsupport::Channel done;
        testsupport::ChildProcess child([&] {
            return Run(Trial, ForceFlush, [&] {
                return std::make_unique<FileFaults>(work, FileFaults::Action::Kill, N, Log);
            }, done);
        });
        EXPECT_EQ(child.Join(), 128 + SIGKILL) << "step " << Trial.First << ", write point " << N;
        return Allowed(Trial, StepsDone(done));
    }
    // Calls Point(Trial, N) for the write points N of every trial, one in Stride (a
    // different one for each trial and each sample seed, moved on by Shift) and
    // always the trial's last, with the work folder reset to the trial's start.
    // Stops at the first fatal failure.
    void ForEachPoint(bool ForceFlush, std::int64_t Stride, std::int64_t Shift,
                      const std::function<void(const TTrial&, std::int64_t)>& Point) {
        const std::vector<TTrial> all = Trials();
        for (std::size_t t = 0; t < all.size(); ++t) {
            const std::int64_t changes = CountChanges(all[t], ForceFlush);
            ASSERT_GT(changes, 0);
            const std::vector<std::int64_t> points =
                testsupport::SampledPoints(changes, Stride, static_cast<std::int64_t>(t) + Shift);
            std::int64_t played = 0;
            for (const std::int64_t n : points) {
                SCOPED_TRACE(testsupport::SampleNote());
                Reset(all[t].Start);
                Point(all[t], n);
                if (::testing::Test::HasFatalFailure()) return;
                ++played;
            }
            EXPECT_EQ(testsupport::SampledShareFault(played, static_cast<std::int64_t>(points.size())), "")
                << "step " << all[t].First;
        }
    }
    // The states a step that failed on a write (its steps before it done) may leave:
    // the state before it. An exclusive table writes only when it evicts or closes,
    // so its write may fail after the step's change was made (in a read that evicts),
    // and a change that fails when a write has failed drops what the table's last
    // flush did not write: the state after the step, or the first one.
    std::vector<TState> FailedStepLeaves(std::size_t Done) const {
        if (!Exclusive()) return {After(Done)};
        return {After(Done), After(Done + 1), After(0)};
    }
    // The states Trial may leave after a child stopped with Done of its steps done.
    static std::vector<TState> Allowed(const TTrial& Trial, std::size_t Done) {
        if (Trial.Last - Trial.First > 1) return Trial.Allowed;
        return Done == 0 ? Trial.Allowed : std::vector<TState>{Trial.Allowed.back()};
    }

    testsupport::TempDir dir;
    std::string base;
    std::string work;
    std::vector<TTrial> trials;  // made by the first call of Trials
};

class CrashSafetyTest : public TCrashFixture<::testing::TestWithParam<TMode>> {
  protected:
    TMode Mode() const override { return GetParam(); }
};

// The runs with Ledger shared, where other processes read it and recover it.
class SharedCrashTest : public TCrashFixture<::testing::Test> {
  protected:
    TMode Mode() const override { return TMode::Shared; }
    // The trial of the first step of kind What.
    TTrial TrialOf(TStep::Kind What) {
        const std::vector<TStep> all = Steps();
        for (const TTrial& trial : Trials())
            if (all[trial.First].What == What) return trial;
        ADD_FAILURE() << "no such step";
        return {};
    }
};


// What must survive: every table as it was before the step in flight or after it,
// whatever write the process was killed before.
TEST_P(CrashSafetyTest, AKilledWriterLeavesEveryTableBeforeOrAfterTheStep) {
    ForEachPoint(false, testsupport::KillPointStride(), 0, [&](const TTrial& Trial, std::int64_t N) {
        const std::vector<TState> allowed = KillWriter(Trial, N);
        ASSERT_EQ(CheckTables(work, allowed), "") << "killed in step " << Trial.First << " at write point " << N;
    });
}

// What must survive: a write that fails fails its step and leaves the tables as
// they were before it, in the writer's own process and in a fresh one.
TEST_P(CrashSafetyTest, AFailedWriteLeavesTheTablesAsBeforeTheStep) {
    ForEachPoint(false, testsupport::KillPointStride(3), 0, [&](const TTrial& Trial, std::int64_t N) {
        testsupport::Channel done;
        testsupport::ChildProcess child([&] {
            return Run(Trial, false, [&] {
                return std::make_unique<FileFaults>(work, FileFaults::Action::Fail, N);
            }, done);
        });
        // 4: the write that failed was one the engine may let go (a journal done
        // with), and every step went through.
        const int status = child.Join();
        ASSERT_TRUE(status == 1 || status == 4)
            << "step " << Trial.First << ", failed write point " << N << ": exit " << status;
        ASSERT_EQ(CheckTables(work, FailedStepLeaves(Trial.First + StepsDone(done))), "")
            << "step " << Trial.First << ", failed write point " << N;
    });
}

// What must survive: when the disk fails for good from one write on (so that not
// even putting the files back works), the next process finds every table as it
// was before the step that failed, or after it where the failure came once the step
// was made.
TEST_P(CrashSafetyTest, ADiskThatDiesLeavesTablesTheNextProcessPutsBack) {
    ForEachPoint(false, testsupport::KillPointStride(3), 1, [&](const TTrial& Trial, std::int64_t N) {
        testsupport::Channel done;
        testsupport::ChildProcess child([&] {
            TUser user(work, true, false);
            auto ledger = user.Open("Ledger", Exclusive());
            auto totals = user.Open("Totals");
            const std::vector<TStep> all = Steps();
            FileFaults faults(work, FileFaults::Action::FailFrom, N);
            try {
                for (std::size_t step = Trial.First; step < Trial.Last; ++step) {
                    RunStep(user, *ledger, *totals, all[step]);
                    done.Post();
                }
                ledger.reset();
            } catch (const EVOVIDAEngineError&) {
            }
            return 0;
        });
        ASSERT_EQ(child.Join(), 0);
        std::vector<TState> allowed = FailedStepLeaves(Trial.First + StepsDone(done));
        allowed.push_back(After(Trial.Last));
        ASSERT_EQ(CheckTables(work, allowed), "")
            << "step " << Trial.First << ", disk dead from write point " << N;
    });
}

// What must survive: under forced flushes, every table before or after the step in
// flight, whatever part of the data not yet flushed a power cut loses.
TEST_P(CrashSafetyTest, APowerCutUnderForcedFlushesLeavesEveryTableBeforeOrAfter) {
    const std::int64_t stride = testsupport::KillPointStride(3);
    const std::string log = Folder("power.log");
    const std::string killed = Folder("killed");
    ForEachPoint(true, stride, 0, [&](const TTrial& Trial, std::int64_t N) {
        const std::vector<TState> allowed = KillWriter(Trial, N, true, log);
        fs::remove_all(killed);
        fs::copy(work, killed);
        ForEachPowerCut(log, N, stride, [&] { Reset(killed); }, [&](std::size_t Variant) {
            ASSERT_EQ(CheckTables(work, allowed), "")
                << "step " << Trial.First << ", power cut at write point " << N << ", variant " << Variant;
        });
    });
}

// What must survive: a process that had the tables open and cached when the
// writer died reads them as before or after the step, never in between (the
// writer's first write moves the change counter, which sends the reader to the
// journal). The changes after the appends: modifications, deletions, commits.
TEST_F(SharedCrashTest, AReaderThatCachedTheTablesSeesThemBeforeOrAfter) {
    const std::vector<TStep> all = Steps();
    for (const TTrial& trial : Trials()) {
        if (all[trial.First].What == TStep::Append) continue;
        const std::int64_t changes = CountChanges(trial, false);
        const std::int64_t stride = testsupport::KillPointStride();
        const std::vector<std::int64_t> points = testsupport::SampledPoints(changes, stride, trial.First);
        std::int64_t played = 0;
        for (const std::int64_t n : points) {
            SCOPED_TRACE(testsupport::SampleNote());
            Reset(trial.Start);
            testsupport::Channel ready, died;
            testsupport::ChildProcess reader([&] {
                TUser user(work, true, false);
                auto ledger = user.Open("Ledger");
                auto totals = user.Open("Totals");
                if (ReadState(*ledger, *totals) != trial.Allowed.front()) return 2;
                ready.Post();
                if (died.Wait() < 0) return 3;
                // As a program does before it reads what others may have changed.
                ledger->Refresh();
                totals->Refresh();
                const std::optional<TState> state = ReadState(*ledger, *totals);
                return state && Contains(trial.Allowed, *state) ? 0 : 1;
            });
            ASSERT_GT(ready.Wait(), 0);
            KillWriter(trial, n);
            died.Post();
            ASSERT_EQ(reader.Join(), 0) << "step " << trial.First << ", writer killed at write point " << n;
            ++played;
        }
        EXPECT_EQ(testsupport::SampledShareFault(played, static_cast<std::int64_t>(points.size())), "")
            << "step " << trial.First;
    }
}

// What must survive: a recovery killed part-way leaves the journal for the next
// one, which finishes it: the tables end before or after the step whose writer
// died, here the commit over both tables and a modification with a memo.
TEST_F(SharedCrashTest, ARecoveryKilledPartWayIsFinishedByTheNextOne) {
    const std::int64_t stride = testsupport::KillPointStride(3);
    const std::string killed = Folder("killed");
    for (const TTrial& trial : {TrialOf(TStep::Post), TrialOf(TStep::Modify)}) {
        const std::int64_t changes = CountChanges(trial, false);
        const std::vector<std::int64_t> points = testsupport::SampledPoints(changes, stride, trial.First);
        std::int64_t played = 0;
        for (const std::int64_t n : points) {
            SCOPED_TRACE(testsupport::SampleNote());
            Reset(trial.Start);
            const std::vector<TState> allowed = KillWriter(trial, n);
            fs::remove_all(killed);
            fs::copy(work, killed);
            for (std::int64_t m = 1;; ++m) {
                Reset(killed);
                testsupport::ChildProcess recoverer([&] {
                    FileFaults faults(work, FileFaults::Action::Kill, m);
                    TUser user(work, false, false);
                    auto ledger = user.Open("Ledger");
                    auto totals = user.Open("Totals");
                    return 0;
                });
                const int status = recoverer.Join();
                ASSERT_TRUE(status == 0 || status == 128 + SIGKILL);
                ASSERT_EQ(CheckTables(work, allowed), "")
                    << "step " << trial.First << ", writer killed at " << n << ", recovery at " << m;
                if (status == 0) break;
            }
            ++played;
        }
        EXPECT_EQ(testsupport::SampledShareFault(played, static_cast<std::int64_t>(points.size())), "")
            << "step " << trial.First;
    }
}

// What must survive, and the fault pinned (a folder that can't be written read a
// table as its dead writer left it, since a read-only open puts back no journal):
// where the folder can't be written (its lock file read-only, which holds the
// superuser too), a table whose writer died is never read as that writer left
// it. A new opener, and a reader that had the tables cached when the writer
// died, are refused with 11013 naming the journal while it holds writes to them
// still to be put back (the folder's UnfinishedTableWrites lists them), and read
// them as before or after the step otherwise; no file of the folder changes.
// Once it can be written, the journal is put back.
TEST_F(SharedCrashTest, AFolderThatCantBeWrittenNeverShowsTheTablesAsTheWriterLeftThem) {
    const std::int64_t stride = testsupport::KillPointStride();
    int refused = 0;
    for (const TTrial& trial : {TrialOf(TStep::Post), TrialOf(TStep::Modify)}) {
        const std::int64_t changes = CountChanges(trial, false);
        for (const std::int64_t n : testsupport::SampledPoints(changes, stride, trial.First)) {
            SCOPED_TRACE("step " + std::to_string(trial.First) + ", writer killed at " + std::to_string(n) + ", " +
                         testsupport::SampleNote());
            Reset(trial.Start);
            std::vector<TState> allowed;
            // 0: read as allowed; 5: refused while writes were left to put back.
            // A table the writer hadn't written yet (its data header, written
            // first, as before) may be read while the journal is there: as it
            // was before the step, which the journal would put back.
            auto read = [&](TDataCursor& Ledger, TDataCursor& Totals, bool Unfinished) {
                try {
                    Ledger.Refresh();
                    Totals.Refresh();
                    const std::optional<TState> state = ReadState(Ledger, Totals);
                    if (Unfinished) return state && *state == trial.Allowed.front() ? 0 : 6;
                    return state && Contains(allowed, *state) ? 0 : 1;
                } catch (const EVOVIDAEngineError& e) {
                    return enginetest::RefusedAsUnfinished(e) && Unfinished ? 5 : 2;
                }
            };
            testsupport::Channel ready, died;
            // The reader's folder is read-only through its lock file alone: its
            // tables stay writable for the writer, and the reader looks for
            // changes (a table whose files carry the read-only mark never does).
            std::optional<testsupport::ReadOnlyFolder> readOnly(std::in_place, work, "vovida.lck");
            testsupport::ChildProcess reader([&] {
                TUser user(work, true, false);
                if (!user.Database().IsReadOnly()) return 4;
                auto ledger = user.Open("Ledger");
                auto totals = user.Open("Totals");
                if (ReadState(*ledger, *totals) != trial.Allowed.front()) return 3;
                ready.Post();
                if (died.Wait() < 0) return 3;
                allowed = trial.Allowed;
                const bool unfinished = !user.Database().UnfinishedTableWrites().empty();
                const int first = read(*ledger, *totals, unfinished);
                // Refused, it stays so at every later look.
                if (first == 5 && read(*ledger, *totals, unfinished) != 5) return 7;
                return first;
            });
            ASSERT_GT(ready.Wait(), 0);
            readOnly.reset();
            allowed = KillWriter(trial, n);
            readOnly.emplace(work);
            const auto files = testsupport::FolderFiles(work);
            died.Post();
            const int cached = reader.Join();
            const int fresh = testsupport::RunInChild([&] {
                TUser user(work, false, false);
                const bool unfinished = !user.Database().UnfinishedTableWrites().empty();
                try {
                    auto ledger = user.Open("Ledger");
                    auto totals = user.Open("Totals");
                    return read(*ledger, *totals, unfinished);
                } catch (const EVOVIDAEngineError& e) {
                    return enginetest::RefusedAsUnfinished(e) && unfinished ? 5 : 2;
                }
            });
            EXPECT_TRUE(cached == 0 || cached == 5) << cached;
            EXPECT_TRUE(fresh == 0 || fresh == 5) << fresh;
            if (fresh == 5) ++refused;
            EXPECT_EQ(testsupport::FolderFiles(work), files) << "a file of the folder changed";
            readOnly.reset();
            ASSERT_EQ(CheckTables(work, allowed), "");
        }
    }
    EXPECT_GT(refused, 0) << "no kill point left a journal to put back";
}

// What must survive: a journal that is cut short or damaged before anything was
// written in place (its last records, or all of it) is taken up to its last sound
// record or dropped, and the tables are as before.
TEST_F(SharedCrashTest, ADamagedJournalIsTakenUpToItsLastSoundRecord) {
    const TTrial trial = TrialOf(TStep::Modify);
    const std::string log = Folder("power.log");
    // Kill the writer at its first write to a table file after the journal's.
    CountChanges(trial, false);
    {
        Reset(trial.Start);
        testsupport::Channel done;
        testsupport::ChildProcess child([&] {
            return Run(trial, false, [&] { return std::make_unique<FileFaults>(work, FileFaults::Action::Count, 0, log); },
                       done);
        });
        ASSERT_EQ(child.Join(), 0);
    }
    std::int64_t first = 0;
    bool journaled = false;
    const auto changes = FileFaults::Changes(log);
    for (std::size_t i = 0; i < changes.size() && first == 0; ++i) {
        const std::string ext = fs::path(changes[i].second).extension().string();
        if (changes[i].first != vovida::TFileChange::Write) continue;
        if (ext == ".jnl") journaled = true;
        else if (journaled && (ext == ".dat" || ext == ".idx" || ext == ".blb"))
            first = static_cast<std::int64_t>(i) + 1;
    }
    ASSERT_GT(first, 0);
    Reset(trial.Start);
    KillWriter(trial, first);
    const std::string killed = Folder("killed");
    fs::remove_all(killed);
    fs::copy(work, killed);
    const fs::path journal = fs::path(work) / "Ledger.jnl";
    const std::string whole = FileBytes(fs::path(killed) / "Ledger.jnl");
    ASSERT_GT(whole.size(), 100u);

    // Cut at every length near the front, then every 7 bytes; one byte turned at
    // every 5th byte.
    std::vector<std::string> damaged;
    for (std::size_t length = 0; length < whole.size(); length += length < 64 ? 1 : 7)
        damaged.push_back(whole.substr(0, length));
    for (std::size_t at = 0; at < whole.size(); at += 5) {
        std::string turned = whole;
        turned[at] = static_cast<char>(turned[at] ^ 0x5A);
        damaged.push_back(turned);
    }
    for (std::size_t d = 0; d < damaged.size(); ++d) {
        Reset(killed);
        std::ofstream(journal, std::ios::binary | std::ios::trunc) << damaged[d];
        ASSERT_EQ(CheckTables(work, {trial.Allowed.front()}), "") << "damaged journal " << d;
    }
}

// What must survive, and the fault pinned (a pointer journal left beside its table
// after the recovery): a commit whose writer died right after it made a table's
// pointer journal, before any record of that table reached the main journal, is
// rolled back by whoever opens either table first, and no journal is left.
TEST_F(SharedCrashTest, APointerJournalMadeJustBeforeTheWriterDiedGoesWithTheRecovery) {
    const TTrial trial = TrialOf(TStep::Post);
    const std::string log = Folder("power.log");
    {
        Reset(trial.Start);
        testsupport::Channel done;
        testsupport::ChildProcess child([&] {
            return Run(trial, false, [&] { return std::make_unique<FileFaults>(work, FileFaults::Action::Count, 0, log); },
                       done);
        });
        ASSERT_EQ(child.Join(), 0);
    }
    // The pointer: the first journal made while another one is there; the kill comes
    // right after its write.
    const auto changes = FileFaults::Changes(log);
    std::set<std::string> journals;
    std::string pointer;
    std::int64_t killAt = 0;
    for (std::size_t i = 0; i < changes.size() && killAt == 0; ++i) {
        const fs::path path(changes[i].second);
        if (path.extension() != ".jnl") continue;
        const std::string name = path.filename().string();
        if (changes[i].first == vovida::TFileChange::Create) {
            if (!journals.empty() && pointer.empty()) pointer = name;
            journals.insert(name);
        } else if (changes[i].first == vovida::TFileChange::Delete) {
            journals.erase(name);
        } else if (changes[i].first == vovida::TFileChange::Write && name == pointer) {
            killAt = static_cast<std::int64_t>(i) + 2;
        }
    }
    ASSERT_GT(killAt, 0) << "the commit made no pointer journal";
    journals.erase(pointer);
    ASSERT_EQ(journals.size(), 1u);
    const std::string main = *journals.begin();

    Reset(trial.Start);
    KillWriter(trial, killAt);
    ASSERT_TRUE(fs::exists(fs::path(work) / pointer));
    ASSERT_TRUE(fs::exists(fs::path(work) / main));
    const std::string killed = Folder("killed");
    fs::remove_all(killed);
    fs::copy(work, killed);
    for (const std::string& journal : {pointer, main}) {
        const std::string opened = fs::path(journal).stem().string();
        SCOPED_TRACE("first opened: " + opened);
        Reset(killed);
        testsupport::ChildProcess opener([&] {
            TUser user(work, false, false);
            user.Open(opened);
            return 0;
        });
        ASSERT_EQ(opener.Join(), 0);
        for (const auto& entry : fs::directory_iterator(work))
            EXPECT_NE(entry.path().extension(), ".jnl") << entry.path().filename() << " was left behind";
        EXPECT_EQ(CheckTables(work, {trial.Allowed.front()}), "");
    }
}

// ---------------------------------------------------------------------------
// A statement's delete of many rows, committed in slices

// "Lines": ID (primary), Amount ("ByAmount"), Note; IDs 1 to kLines.
constexpr std::int32_t kLines = 1200;

TTableDefinition LinesDefinition() {
    TTableDefinition definition = MakeDefinition(
        {MakeField("ID", kTypeInteger), MakeField("Amount", kTypeInteger), MakeField("Note", kTypeString, 24)});
    definition.PrimaryIndex = MakeIndex("", {1}, true);
    definition.SecondaryIndexes = {MakeIndex("ByAmount", {2})};
    return definition;
}

std::int32_t LineAmount(std::int32_t ID) {
    return (ID * 7919) % 1000;
}

std::string LineNote(std::int32_t ID) {
    return "line " + std::to_string(ID);
}

// The IDs each slice deletes, as a DELETE statement's own transaction commits them
// (the transaction kept but for the last): rows far apart, every third (records
// close together with others between them), a run longer than a read of the
// journal's, and every other row.
std::vector<std::vector<std::int32_t>> DeleteSlices() {
    std::vector<std::vector<std::int32_t>> slices(4);
    for (std::int32_t id = 5; id <= 400; id += 131) slices[0].push_back(id);
    for (std::int32_t id = 402; id <= 600; id += 3) slices[1].push_back(id);
    for (std::int32_t id = 620; id <= 1150; ++id) slices[2].push_back(id);
    for (std::int32_t id = 1151; id <= kLines; id += 2) slices[3].push_back(id);
    return slices;
}

// The IDs left after the first Count slices.
std::set<std::int32_t> LinesLeft(std::size_t Count) {
    std::set<std::int32_t> left;
    for (std::int32_t id = 1; id <= kLines; ++id) left.insert(id);
    const auto slices = DeleteSlices();
    for (std::size_t k = 0; k < std::min(Count, slices.size()); ++k)
        for (std::int32_t id : slices[k]) left.erase(id);
    return left;
}

// The IDs of Lines in index Slot; "" or what is wrong with a row.
std::string WalkLines(TDataCursor& C, std::uint8_t Slot, std::set<std::int32_t>& IDs) {
    C.SwitchIndex(Slot);
    Bytes r = Blank(C);
    C.SetToBegin();
    while (C.GetNextRecord(r.data()) == 0) {
        const std::int32_t id = ReadInteger(C, 1, r);
        char note[25] = {};
        bool isNull = false;
        C.ReadFieldValue(3, r.data(), isNull, note);
        if (ReadInteger(C, 2, r) != LineAmount(id) || note != LineNote(id))
            return "row " + std::to_string(id) + " is not as written";
        if (!IDs.insert(id).second) return "index " + std::to_string(Slot) + " repeats a row";
    }
    C.SwitchIndex(0);
    return {};
}

// What is wrong with Lines in Folder, "" when it holds the rows left after one of
// the slice counts Allowed: read by a process of its own (recovering what a dead
// writer left), its indexes sound and alike, its deleted-record chain whole.
std::string CheckLines(const std::string& Folder, const std::vector<std::size_t>& Allowed) {
    try {
        std::set<std::int32_t> ids;
        {
            TUser user(Folder, false, false);
            auto lines = user.Open("Lines");
            if (!enginetest::TableSound(*lines)) return "an index is not sound";
            std::set<std::int32_t> byAmount;
            if (std::string failure = WalkLines(*lines, 0, ids); !failure.empty()) return failure;
            if (std::string failure = WalkLines(*lines, 1, byAmount); !failure.empty()) return failure;
            if (byAmount != ids) return "the indexes hold other rows";
        }
        if (std::none_of(Allowed.begin(), Allowed.end(), [&](std::size_t k) { return LinesLeft(k) == ids; }))
            return "Lines holds " + std::to_string(ids.size()) + " rows, as after no committed slice";
        if (fs::exists(fs::path(Folder) / "Lines.jnl")) return "Lines.jnl was left behind";
        return CheckDeletedChain(FileBytes(fs::path(Folder) / "Lines.dat"), static_cast<std::int32_t>(ids.size()));
    } catch (const std::exception& e) {
        return e.what();
    }
}

class SlicedDeleteCrashTest : public ::testing::Test {
  protected:
    void SetUp() override {
        base = (fs::path(dir.path()) / "base").string();
        work = (fs::path(dir.path()) / "work").string();
        fs::create_directories(base);
        testsupport::ChildProcess create([&] {
            TUser user(base, false, false);
            auto creator = std::make_unique<TDataCursor>(user.Database());
            creator->SetTableName("Lines");
            creator->Exclusive = true;
            TTableDefinition definition = LinesDefinition();
            creator->CreateTable(definition, {}, false);
            auto lines = user.Open("Lines", true);
            for (std::int32_t id = 1; id <= kLines; ++id) {
                Bytes r = Blank(*lines);
                const std::int32_t amount = LineAmount(id);
                const std::string note = LineNote(id);
                lines->WriteFieldValue(1, r.data(), false, false, &id);
                lines->WriteFieldValue(2, r.data(), false, false, &amount);
                lines->WriteFieldValue(3, r.data(), false, false, note.c_str());
                lines->AppendRecord(r.data(), true, false, false, false, true);
            }
            return 0;
        });
        ASSERT_EQ(create.Join(), 0);
    }
    void Reset() {
        fs::remove_all(work);
        fs::copy(base, work);
    }
    // Deletes the slices' rows in this (child) process, in one transaction committed
    // after each slice, under Faults installed once the table is open; posts one
    // byte on Done after each commit. 0 when all went through, 1 when a write
    // failed as Faults meant it to.
    int Delete(bool ForceFlush, const std::function<std::unique_ptr<FileFaults>()>& Faults,
               testsupport::Channel& Done, std::int64_t* Changes = nullptr) {
        TUser user(work, true, ForceFlush);
        auto lines = user.Open("Lines");
        const auto slices = DeleteSlices();
        const std::unique_ptr<FileFaults> faults = Faults();
        try {
            user.Database().StartTransaction({"Lines"});
            for (std::size_t k = 0; k < slices.size(); ++k) {
                for (std::int32_t id : slices[k]) {
                    if (!Seek(*lines, id)) return 2;
                    Bytes r = Blank(*lines);
                    lines->GetCurrentRecord(r.data(), false);
                    lines->DeleteRecord(r.data(), false);
                }
                user.Database().CommitTransaction(false, k + 1 == slices.size());
                Done.Post();
            }
        } catch (const EVOVIDAEngineError&) {
            if (user.Database().InTransaction()) user.Database().RollbackTransaction();
            return faults->Failed() ? 1 : 3;
        }
        if (Changes) *Changes = faults->Changes();
        return faults->Failed() ? 4 : 0;
    }
    std::int64_t CountChanges(bool ForceFlush) {
        Reset();
        return ChangesInChild((fs::path(dir.path()) / "changes").string(), [&](std::int64_t& Changes) {
            testsupport::Channel done;
            return Delete(ForceFlush, [&] { return std::make_unique<FileFaults>(work); }, done, &Changes);
        });
    }
    // Kills the writer before write N (logging to Log for a power cut when given);
    // the slice counts the table may then be left at.
    std::vector<std::size_t> KillWriter(std::int64_t N, bool ForceFlush = false, const std::string& Log = {}) {
        testsupport::Channel done;
        testsupport::ChildProcess child([&] {
            return Delete(ForceFlush, [&] { return std::make_unique<FileFaults>(work, FileFaults::Action::Kill, N, Log); },
                          done);
        });
        EXPECT_EQ(child.Join(), 128 + SIGKILL) << "write point " << N;
        const std::size_t committed = StepsDone(done);
        return {committed, committed + 1};
    }

    testsupport::TempDir dir;
    std::string base;
    std::string work;
};

// What must survive: a delete of many rows in one transaction committed slice by
// slice (as a DELETE statement commits its own), its process killed before any of
// its writes, leaves the table as after a committed slice: the one before the
// commit in flight or the one after it.
TEST_F(SlicedDeleteCrashTest, AKilledWriterLeavesTheTableAsAfterACommittedSlice) {
    const std::int64_t changes = CountChanges(false);
    ASSERT_GT(changes, 0);
    Reset();
    ASSERT_EQ(CheckLines(work, {0}), "");
    const std::int64_t stride = testsupport::KillPointStride();
    const std::vector<std::int64_t> points = testsupport::SampledPoints(changes, stride);
    std::int64_t played = 0;
    for (const std::int64_t n : points) {
        SCOPED_TRACE(testsupport::SampleNote());
        Reset();
        const std::vector<std::size_t> allowed = KillWriter(n);
        ASSERT_EQ(CheckLines(work, allowed), "") << "killed at write point " << n;
        ++played;
    }
    EXPECT_EQ(testsupport::SampledShareFault(played, static_cast<std::int64_t>(points.size())), "");
}

// What must survive: a write of that delete that fails fails the commit in flight,
// which leaves the table as after the slice before it, in a fresh process.
TEST_F(SlicedDeleteCrashTest, AFailedWriteLeavesTheTableAsAfterTheSliceBefore) {
    const std::int64_t changes = CountChanges(false);
    const std::int64_t stride = testsupport::KillPointStride(3);
    const std::vector<std::int64_t> points = testsupport::SampledPoints(changes, stride);
    std::int64_t played = 0;
    for (const std::int64_t n : points) {
        SCOPED_TRACE(testsupport::SampleNote());
        Reset();
        testsupport::Channel done;
        testsupport::ChildProcess child([&] {
            return Delete(false, [&] { return std::make_unique<FileFaults>(work, FileFaults::Action::Fail, n); }, done);
        });
        const int status = child.Join();
        ASSERT_TRUE(status == 1 || status == 4) << "failed write point " << n << ": exit " << status;
        const std::size_t committed = StepsDone(done);
        ASSERT_EQ(CheckLines(work, {committed}), "") << "failed write point " << n;
        ++played;
    }
    EXPECT_EQ(testsupport::SampledShareFault(played, static_cast<std::int64_t>(points.size())), "");
}

// What must survive: under forced flushes, a power cut after the writer died at
// any write point, losing what no flush covered (of every file, of one, or of all
// but one), leaves the table as after a committed slice.
TEST_F(SlicedDeleteCrashTest, APowerCutUnderForcedFlushesLeavesTheTableAsAfterACommittedSlice) {
    const std::int64_t changes = CountChanges(true);
    const std::int64_t stride = testsupport::KillPointStride(3);
    const std::string log = (fs::path(dir.path()) / "power.log").string();
    const std::string killed = (fs::path(dir.path()) / "killed").string();
    const std::vector<std::int64_t> points = testsupport::SampledPoints(changes, stride, 1);
    std::int64_t played = 0;
    for (const std::int64_t n : points) {
        SCOPED_TRACE(testsupport::SampleNote());
        Reset();
        const std::vector<std::size_t> allowed = KillWriter(n, true, log);
        fs::remove_all(killed);
        fs::copy(work, killed);
        ForEachPowerCut(log, n, stride, [&] {
            fs::remove_all(work);
            fs::copy(killed, work);
        }, [&](std::size_t Variant) {
            ASSERT_EQ(CheckLines(work, allowed), "") << "power cut at write point " << n << ", variant " << Variant;
        });
        if (::testing::Test::HasFatalFailure()) return;
        ++played;
    }
    EXPECT_EQ(testsupport::SampledShareFault(played, static_cast<std::int64_t>(points.size())), "");
}

// What must hold of the sample the walks play: each run's last point always, and
// over as many seeds in a row as the stride, every point of every run and every case.
TEST(SampledWalkTest, SuccessiveSeedsReachEveryPointAndEachRunPlaysItsLast) {
    for (const std::int64_t stride : {1, 2, 3, 9}) {
        for (const std::int64_t count : {1, 2, 5, 17, 520}) {
            for (const std::int64_t salt : {0, 7}) {
                std::set<std::int64_t> reached;
                for (std::int64_t seed = 20439; seed < 20439 + stride; ++seed) {
                    const std::vector<std::int64_t> points = testsupport::SampledPointsOf(seed, count, stride, salt);
                    ASSERT_FALSE(points.empty());
                    EXPECT_EQ(points.back(), count) << "seed " << seed << ", stride " << stride << ": the last point";
                    EXPECT_LE(points.size(), static_cast<std::size_t>(count / stride + 2));
                    reached.insert(points.begin(), points.end());
                    // The share a walk of cases checks it played: one in stride.
                    std::int64_t cases = 0;
                    for (std::int64_t i = 0; i < count; ++i) cases += testsupport::SampledCaseOf(seed, i, stride, salt);
                    EXPECT_EQ(testsupport::SampledCountOf(seed, count, stride, salt), cases)
                        << "seed " << seed << ", " << count << " cases, stride " << stride;
                    EXPECT_GE(cases, count / stride);
                    EXPECT_LE(cases, (count + stride - 1) / stride);
                }
                EXPECT_EQ(reached.size(), static_cast<std::size_t>(count))
                    << count << " points, stride " << stride << ", salt " << salt;
            }
        }
        // Cases: each seed plays one in stride; a second choice turned by Turn
        // reaches every pair over stride * stride seeds.
        std::set<std::pair<std::int64_t, std::int64_t>> pairs;
        for (std::int64_t seed = 3; seed < 3 + stride * stride; ++seed) {
            for (std::int64_t i = 0; i < stride; ++i) {
                for (std::int64_t j = 0; j < stride; ++j) {
                    if (testsupport::SampledCaseOf(seed, i, stride) && testsupport::SampledCaseOf(seed, j, stride, 0, stride))
                        pairs.insert({i, j});
                }
            }
        }
        EXPECT_EQ(pairs.size(), static_cast<std::size_t>(stride * stride)) << "stride " << stride;
    }
}

// The seed moves between runs of one day: each run of a test on a day counts
// one more than the run before it, a new day starts again at its own number,
// and a walk's share comes out the same from the count of its cases.
TEST(SampledWalkTest, EachRunOfADayTakesTheNextSeedAndANewDayStartsAtItsNumber) {
    const std::int64_t day = 20439;
    const std::int64_t first = testsupport::sampledetail::RunsBefore(day);
    EXPECT_EQ(testsupport::sampledetail::RunsBefore(day), first + 1);
    EXPECT_EQ(testsupport::sampledetail::RunsBefore(day), first + 2);
    EXPECT_EQ(testsupport::sampledetail::RunsBefore(day + 1), 0);
    EXPECT_EQ(testsupport::sampledetail::RunsBefore(day + 1), 1);
    EXPECT_EQ(testsupport::sampledetail::RunsBefore(day), 0);
    // Successive runs of one day play successive parts.
    std::set<std::int64_t> parts;
    for (std::int64_t run = 0; run < 3; ++run) parts.insert(testsupport::SamplePartOf(day + run, 3));
    EXPECT_EQ(parts.size(), 3u);
    // The seed of this run is handed to the processes it starts.
    const char* handed = std::getenv("OSTREL_SAMPLE_SEED");
    ASSERT_NE(handed, nullptr);
    EXPECT_EQ(std::string(handed), std::to_string(testsupport::SampleSeed()));
}

INSTANTIATE_TEST_SUITE_P(BothOpenModes, CrashSafetyTest,
                         ::testing::Values(TMode::Shared, TMode::Exclusive),
                         [](const auto& Info) {
                             return Info.param == TMode::Shared ? "Shared" : "Exclusive";
                         });

}  // namespace
