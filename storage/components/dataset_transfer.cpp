// Delimited-text import and export and table streams of TVOVIDADataSet, run on
// a cursor the table or query hands over: its own or a temporary one.

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/stream.h"
#include "platform/string_list.h"
#include "storage/components/cursor_dataset.h"
#include "storage/components/session_component.h"
#include "storage/components/table_writes.h"
#include "storage/engine/data_cursor.h"
#include "storage/lib/scope_cleanup.h"

namespace ostrel {

namespace {

// The longest list accepted: 1024 names pass, 1025 are refused before the cursor is asked about
// any of them.
constexpr std::size_t kMaxTransferFields = 1024;

// The field definitions of a column list: the cursor's definition of each name,
// an empty one (a skipped column) for a name the cursor lacks when Skip, else
// the cursor's error; every field of the cursor without a list.
std::vector<vovida::TFieldDefinition> ColumnsOf(vovida::TDataCursor& Cursor, const TStrings* Fields, bool Skip) {
    std::vector<vovida::TFieldDefinition> columns;
    if (Fields == nullptr) {
        // Without a list the columns follow the cursor's own field order. The limit below applies
        // to explicit lists only.
        for (const vovida::TCursorFieldDef& def : Cursor.GetFieldDefs()) columns.push_back(def);
        return columns;
    }
    if (static_cast<std::size_t>(Fields->Count()) > kMaxTransferFields)
        DatabaseError("More than 1024 fields are listed for an import or export");
    for (int i = 0; i < Fields->Count(); ++i) {
        const std::string name = Fields->Get(i);
        // The empty definition keeps the later columns in place. With "A;X;B" listed and X
        // unknown, B is still the third column; leaving X out would put the file's second column
        // into B.
        if (Skip && !Cursor.FieldNameExists(name)) {
            columns.emplace_back();
        } else {
            columns.push_back(Cursor.GetFieldDefByName(name));
        }
    }
    return columns;
}

// Runs before the cursor is touched, so an overlong text fails with the table and the dataset's
// position unchanged.
void CheckTransferTexts(const std::string& FileName, const std::string& DateFormat, const std::string& TimeFormat) {
    CheckShortText(FileName, "A file name");
    CheckShortText(DateFormat, "A date format");
    CheckShortText(TimeFormat, "A time format");
}

}  // namespace

void TVOVIDADataSet::RunTransfer(vovida::TDataCursor& Cursor, bool ResyncAfter,
                                 const std::function<void()>& Body) {
    // True only when the transfer runs on the dataset's own cursor, the one case in which its
    // position has to be restored. A temporary cursor leaves nothing to take up.
    const bool open = Active() && &Cursor == cursor_;
    // An active dataset is brought to browse mode even for a temporary cursor, so that no edit
    // stays unfinished during the transfer.
    if (Active()) CheckBrowseMode();
    // Comes before the cleanup is set up: if the check or the synchronising fails, nothing has
    // moved yet and there is nothing to restore.
    if (open) SyncCursor();
    // An open dataset takes its place up again afterwards, also after a failure.
    vovida::TScopeCleanup takeUp([&] {
        if (!open) return;
        CursorPosChanged();
        try {
            // This runs while the scope is left, possibly with an exception from Body under way,
            // so a failure here is reported instead of thrown. Import and load resync because they
            // change records; export and save just restore the position.
            UpdateCursorPos();
            if (ResyncAfter) Resync({});
        } catch (...) {
            InternalHandleException();
        }
    });
    Body();
}

void TVOVIDADataSet::RunImport(vovida::TDataCursor& Cursor, const std::string& FileName, char Delimiter,
                               bool ReadHeaders, const TStrings* Fields, const std::string& DateFormat,
                               const std::string& TimeFormat, char DecimalSeparator) {
    CheckTransferTexts(FileName, DateFormat, TimeFormat);
    // The write guard comes before RunTransfer, so a refused write leaves the dataset's state and
    // position alone.
    GuardTableWrite(Cursor);
    RunTransfer(Cursor, true, [&] {
        // With headers the list is left empty and Fields is not consulted. Without them, unknown
        // names become skipped columns.
        const std::vector<vovida::TFieldDefinition> columns =
            ReadHeaders ? std::vector<vovida::TFieldDefinition>() : ColumnsOf(Cursor, Fields, true);
        // The event is looked up on each report, so a handler cleared during the import is not
        // called.
        Cursor.SetProgressEvent([this](std::int32_t Percent) {
            if (OnImportProgress) OnImportProgress(this, static_cast<std::uint16_t>(Percent));
        });
        Cursor.ImportTable(FileName, Delimiter, columns, DateFormat, TimeFormat, DecimalSeparator, ReadHeaders,
                           static_cast<bool>(OnImportProgress));
    });
}

void TVOVIDADataSet::RunExport(vovida::TDataCursor& Cursor, const std::string& FileName, char Delimiter,
                               bool WriteHeaders, const TStrings* Fields, const std::string& DateFormat,
                               const std::string& TimeFormat, char DecimalSeparator) {
    CheckTransferTexts(FileName, DateFormat, TimeFormat);
    RunTransfer(Cursor, false, [&] {
        // Unlike an import, an export does not skip: a listed name that the cursor lacks raises
        // the cursor's error before ExportTable starts.
        const std::vector<vovida::TFieldDefinition> columns = ColumnsOf(Cursor, Fields, false);
        Cursor.SetProgressEvent([this](std::int32_t Percent) {
            if (OnExportProgress) OnExportProgress(this, static_cast<std::uint16_t>(Percent));
        });
        Cursor.ExportTable(FileName, Delimiter, columns, DateFormat, TimeFormat, DecimalSeparator, WriteHeaders,
                           static_cast<bool>(OnExportProgress));
    });
}

void TVOVIDADataSet::RunLoadFromStream(vovida::TDataCursor& Cursor, TStream& Stream) {
    GuardTableWrite(Cursor);
    RunTransfer(Cursor, true, [&] {
        Cursor.SetProgressEvent([this](std::int32_t Percent) {
            if (OnLoadFromStreamProgress) OnLoadFromStreamProgress(this, static_cast<std::uint16_t>(Percent));
        });
        // The whole stream, whatever its position.
        std::vector<std::uint8_t> block(static_cast<std::size_t>(std::max<std::int64_t>(Stream.Size(), 0)));
        // The block is sized for the whole stream, so reading has to begin at position 0. The
        // count actually read, not the block's size, goes to the cursor; an empty stream is not
        // read at all and passes 0 bytes.
        Stream.SetPosition(0);
        const std::int64_t read =
            block.empty() ? 0 : Stream.Read(block.data(), static_cast<std::int64_t>(block.size()));
        Cursor.LoadFromStream(block.data(), read, vovida::TDataCursor::smPlainRecords,
                              static_cast<bool>(OnLoadFromStreamProgress), false);
    });
}

void TVOVIDADataSet::RunSaveToStream(vovida::TDataCursor& Cursor, TStream& Stream) {
    RunTransfer(Cursor, false, [&] {
        Cursor.SetProgressEvent([this](std::int32_t Percent) {
            if (OnSaveToStreamProgress) OnSaveToStreamProgress(this, static_cast<std::uint16_t>(Percent));
        });
        // The image is complete in memory before the target stream is cut to zero, so a failure in
        // the cursor leaves the stream's old content in place.
        const std::vector<std::uint8_t> image =
            Cursor.SaveToStream(vovida::TDataCursor::smPlainRecords, static_cast<bool>(OnSaveToStreamProgress));
        // Emptying first keeps the tail of a longer old content from remaining behind a shorter
        // image.
        Stream.SetSize(0);
        Stream.SetPosition(0);
        if (!image.empty()) Stream.Write(image.data(), static_cast<std::int64_t>(image.size()));
    });
}

}  // namespace ostrel
