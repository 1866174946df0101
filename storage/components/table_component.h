// TVOVIDATable, the component through which the program reads and writes one
// table: it names the table in a database, opens an engine cursor on it with the
// chosen exclusivity and read-only mode, selects the active index by name or by
// field list, follows a master dataset (a range on its index), offers ranges, and
// runs the table-level maintenance (exists, delete, empty, lock, optimize,
// repair). Its field and index definitions, read from the table or filled by the
// program to create one, live in table_structure.cpp.
//
// Maintenance on a closed table runs on a temporary cursor and holds the
// dataset's maintenance usage flag for its duration; both are given back also
// when it fails.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/data_source.h"
#include "storage/components/db_dataset.h"
#include "storage/components/table_definitions.h"

namespace vovida {
struct TIndexDefinition;
}

namespace ostrel {

class TStream;
class TStrings;

// What CreateTable takes besides the definitions, with the program's defaults.
struct TCreateTableOptions {
    std::int32_t LocaleID = 0;
    std::uint16_t UserMajorVersion = 1;
    std::uint16_t UserMinorVersion = 0;
    bool Encrypt = false;
    std::string Password;            // never logged; at most 255 characters
    std::string Description;         // at most 255 characters
    std::int32_t IndexPageSize = 4096;
    std::int32_t BlobBlockSize = 512;
    std::int32_t LastAutoIncValue = -1;
    std::string TextIndexFields;     // field names separated by ";"
    const TStrings* TextIndexStopWords = nullptr;  // none: the engine's default stop words
    std::string TextIndexSpaceChars;    // each character a member; empty: the default set
    std::string TextIndexIncludeChars;  // each character a member; empty: the default set
};

class TVOVIDATable : public TVOVIDADBDataSet {
public:
    explicit TVOVIDATable(TComponent* AOwner);
    ~TVOVIDATable() override;

    std::string EngineVersion() const;

    const std::string& TableName() const { return tableName_; }
    // A path names the folder (DatabaseName) and the table; refused while open.
    void SetTableName(const std::string& Value);
    bool Exclusive() const { return exclusive_; }
    void SetExclusive(bool Value);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool Value);

    // The index by name, or by the fields of an index (";" list); the one set
    // last counts. Changing it while open keeps a master range.
    std::string IndexName() const;
    void SetIndexName(const std::string& Value);
    std::string IndexFieldNames() const;
    void SetIndexFieldNames(const std::string& Value);

    // Master-detail: the detail shows the records whose index fields equal the
    // master's MasterFields.
    TDataSource* MasterSource() const { return masterLink_.DataSource(); }
    void SetMasterSource(TDataSource* Value);
    const std::string& MasterFields() const { return masterLink_.FieldNames(); }
    void SetMasterFields(const std::string& Value) { masterLink_.SetFieldNames(Value); }

    // The table's own definitions (the framework's are TDataSet::FieldDefs()).
    TVOVIDAFieldDefs& FieldDefs() { return *fieldDefs_; }
    TVOVIDAIndexDefs& IndexDefs() { return *indexDefs_; }
    bool StoreDefs = false;

    // ---- ranges ---------------------------------------------------------------
    // Limits the table to the keys from StartValues to EndValues (either may be
    // shorter than the index), both included, and goes to the first record.
    void SetRange(const std::vector<Variant>& StartValues, const std::vector<Variant>& EndValues);
    void ApplyRange();
    void CancelRange();
    // Key editing of the range ends: field writes, then Post.
    void SetRangeStart();
    void SetRangeEnd();

    // ---- maintenance --------------------------------------------------------
    bool Exists();
    void DeleteTable();
    // Deletes every record: through the open cursor (which must be exclusive),
    // or on a closed table through an exclusive temporary cursor.
    void EmptyTable();
    void LockTable();
    void UnlockTable();
    // Rewrites the closed table in IndexName's order (empty: the primary index).
    void OptimizeTable(const std::string& IndexName, bool NoBackup);
    // Repairs the closed table; true when nothing was wrong.
    bool RepairTable(bool ForceIndexRebuild);
    // Creates the table from FieldDefs and IndexDefs (table_structure.cpp).
    void CreateTable(const TCreateTableOptions& Options = {});
    // Import, export and streams through the open cursor, or a temporary
    // (shared) one on a closed table.
    void ImportTable(const std::string& FileName, char Delimiter, bool ReadHeaders, const TStrings* Fields,
                     const std::string& DateFormat, const std::string& TimeFormat, char DecimalSeparator);
    void ExportTable(const std::string& FileName, char Delimiter, bool WriteHeaders, const TStrings* Fields,
                     const std::string& DateFormat, const std::string& TimeFormat, char DecimalSeparator);
    void LoadFromStream(TStream& Stream);
    void SaveToStream(TStream& Stream);

    // ---- framework slots ----------------------------------------------------
    void DataEvent(TDataEvent Event, std::intptr_t Info) override;
    void DefChanged(TObject* Sender) override;
    TDataSource* GetDataSource() override { return masterLink_.DataSource(); }
    void GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) override;
    void InitFieldDefs() override;
    void UpdateIndexDefs() override;
    void SuspendFiltersAndRange() override;
    bool RestoreFiltersAndRange() override;

    // ---- provider support (dataset_provider.cpp) ---------------------------
    // TableName; a non-empty text becomes TableName.
    std::string PSGetTableName() override { return tableName_; }
    void PSSetCommandText(const std::string& CommandText) override;
    // The index of IndexName or IndexFieldNames, else the first primary, else the
    // first unique index whose fields are all the table's; none when none is.
    std::unique_ptr<TIndexDef> PSGetDefaultOrder() override;
    std::unique_ptr<TIndexDefs> PSGetIndexDefs(TIndexOptions Types = {}) override;
    // The fields of the first unique index whose fields are all the dataset's.
    std::string PSGetKeyFields() override;
    // Params (named after fields, or unnamed for the index fields in order)
    // become a one-key range on the opened table; none cancels an open table's
    // range. Then PSReset.
    void PSSetParams(const TParams* Params) override;

protected:
    vovida::TDataCursor* CreateCursor() override;
    void PrepareCursor() override;
    bool GetCanModify() override;
    void DoOnNewRecord() override;
    void AddFieldDef(const TConvertedFieldDef& Def) override;
    void ClearFieldDefs() override;

private:
    // A cursor on the held database for TableName, opened when Open.
    std::unique_ptr<vovida::TDataCursor> OpenTempCursor(bool Open, bool Exclusive);
    // The open cursor when there is one, else an open temporary cursor (Temp keeps it).
    vovida::TDataCursor* CursorForReading(std::unique_ptr<vovida::TDataCursor>& Temp, bool Exclusive);
    // Runs Body on the open cursor, or on a temporary one while the database is held.
    void WithOpenOrTempCursor(const std::function<void(vovida::TDataCursor&)>& Body);
    std::string ResolveIndexName(const std::string& Text, bool ByFields);
    void SetIndex(const std::string& Text, bool ByFields);
    void CheckMasterRange();
    void MasterChanged();
    void MasterDisabled();
    // Runs Body holding usage flag Flag (the database is held meanwhile).
    void WithDatabase(TDBFlag Flag, const std::function<void()>& Body);
    // The engine definitions of FieldDefs and IndexDefs (table_structure.cpp).
    void EnsureFieldDefs();
    void ReadIndexDef(const vovida::TIndexDefinition& Def, bool Primary);
    // Whether every field of Index is one of the table's (Dataset: of the dataset's fields).
    bool IndexFieldsExist(const TVOVIDAIndexDef& Index, bool Dataset) const;

    std::unique_ptr<TVOVIDAFieldDefs> fieldDefs_;
    std::unique_ptr<TVOVIDAIndexDefs> indexDefs_;
    TMasterDataLink masterLink_;
    bool exclusive_ = false;
    bool readOnly_ = false;
    std::string indexText_;         // an index name or a field list
    bool indexByFields_ = false;    // indexText_ is a field list
    std::string tableName_;
    bool fillingDefs_ = false;      // the table itself fills or clears its definitions
    struct {
        TDataSource* Source = nullptr;
        std::string Fields;
    } savedMaster_;
};

}  // namespace ostrel
