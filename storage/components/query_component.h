// TVOVIDAQuery runs SQL text through statement handles and presents a SELECT's
// result as a dataset. The text may hold several statements separated by ";":
// they are prepared and run one after the other, each with the callbacks of its
// kind bound to the component's events, and OnQueryError decides per failed
// statement whether to go on, try again or stop. ":name" parameters are parsed
// out of the text into Params, one statement at a time; a query with a
// DataSource takes unset parameters from the master's current record.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "platform/data_source.h"
#include "platform/string_list.h"
#include "storage/components/db_dataset.h"
#include "storage/components/query_params.h"

namespace vovida {
class TQueryStatement;
}

namespace ostrel {

class TVOVIDAQuery;

using TQueryProgressEvent = std::function<void(TObject* Sender, std::uint16_t PercentDone, bool& Abort)>;
using TQueryErrorEvent = std::function<void(TObject* Sender, const std::exception& E, TAbortAction& Action)>;

// The query's link to its master: a change of the master's record runs the query again.
class TVOVIDAQueryDataLink : public TDetailDataLink {
public:
    explicit TVOVIDAQueryDataLink(TVOVIDAQuery* Query) : query_(Query) {}
    TDataSet* GetDetailDataSet() override;

protected:
    void ActiveChanged() override;
    void RecordChanged(TField* Field) override;
    void CheckBrowseMode() override;

private:
    TVOVIDAQuery* query_;
};

class TVOVIDAQuery : public TVOVIDADBDataSet {
public:
    explicit TVOVIDAQuery(TComponent* AOwner);
    ~TVOVIDAQuery() override;

    std::string EngineVersion() const;

    // The SQL text as lines; a change closes and unprepares the query and parses
    // its first statement's parameters anew.
    TStringList& SQL() { return sql_; }
    void SetSQL(const TStrings& Value);
    TVOVIDAParams& Params() { return params_; }
    // Takes the values of the parameters of Value with the same names.
    void SetParams(const TVOVIDAParams& Value);
    TVOVIDAParam* ParamByName(const std::string& Name) const { return params_.ParamByName(Name); }
    // Parameters are made from the text while on.
    bool ParamCheck = true;
    bool RequestLive = false;
    std::int32_t MaxRowCount() const { return maxRowCount_; }
    // -1: no limit.
    void SetMaxRowCount(std::int32_t Value);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool Value);
    TDataSource* DataSource() const { return dataLink_.DataSource(); }
    void SetDataSource(TDataSource* Value);
    // The plan text of each statement run while PlanWanted is on.
    bool PlanWanted = false;
    TStringList& Plan() { return plan_; }

    // The rows the statements of the last run changed, and their time in seconds.
    std::int32_t RowsAffected() const { return rowsAffected_; }
    double ExecutionTime() const { return executionTime_; }

    void Prepare();
    void UnPrepare();
    bool Prepared() const { return prepared_; }
    // Runs the whole text; the query is left open on the result when the last
    // statement is a SELECT, else closed.
    void ExecSQL();

    // Import, export and streams on the open result.
    void ImportTable(const std::string& FileName, char Delimiter, bool ReadHeaders, const TStrings* Fields,
                     const std::string& DateFormat, const std::string& TimeFormat, char DecimalSeparator);
    void ExportTable(const std::string& FileName, char Delimiter, bool WriteHeaders, const TStrings* Fields,
                     const std::string& DateFormat, const std::string& TimeFormat, char DecimalSeparator);
    void LoadFromStream(TStream& Stream);
    void SaveToStream(TStream& Stream);

    // ---- provider support (dataset_provider.cpp) ---------------------------
    // ExecSQL.
    void PSExecute() override;
    // The index of the text's ORDER BY; none without one.
    std::unique_ptr<TIndexDef> PSGetDefaultOrder() override;
    // A copy of Params in a list the query owns.
    TParams* PSGetParams() override;
    // A non-empty list becomes Params; the query closes.
    void PSSetParams(const TParams* Params) override;
    // The table of a single-table SELECT text; empty otherwise.
    std::string PSGetTableName() override;
    // A non-empty text becomes SQL.
    void PSSetCommandText(const std::string& CommandText) override;

    TDataSource* GetDataSource() override { return dataLink_.DataSource(); }
    void GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) override;
    bool SetDBFlag(TDBFlag Flag, bool Value) override;
    void Disconnect() override;

    TQueryProgressEvent OnQueryProgress;
    TProgressPercentEvent OnSaveProgress;  // never raised here
    TNotifyEvent OnGetParams, BeforeExecute, AfterExecute;
    TQueryErrorEvent OnQueryError;

protected:
    vovida::TDataCursor* CreateCursor() override;
    bool GetCanModify() override;

private:
    friend class TVOVIDAQueryDataLink;

    void QueryChanged();
    // Splits the next statement off the text at the parse position.
    void ParseSQL(bool CreateParams);
    void SetPrepared(bool Value);
    void PrepareStatement();
    // Runs every statement of the text; the last one's result cursor, or none.
    vovida::TDataCursor* ExecuteStatements();
    void BindCallbacks(std::uint8_t Kind);
    void SetParamsFromDataSource();
    void RefreshParams();
    void ResetParsePositions();

    std::unique_ptr<vovida::TQueryStatement> statement_;
    TStringList plan_;
    TStringList sql_;
    bool prepared_ = false;
    TVOVIDAParams params_;
    std::unique_ptr<TParams> providerParams_;  // the copy of Params PSGetParams hands out
    std::string statementText_;      // the current statement, parameters as "?"
    struct TParsePosition {
        std::size_t Pos = 0;         // where the next statement starts (0-based)
        int Line = 1;
        int Column = 1;
        int StartLine = 1;           // where the current statement starts
        int StartColumn = 1;
    } parse_, savedParse_;
    TVOVIDAQueryDataLink dataLink_;
    std::int32_t maxRowCount_ = -1;
    std::int32_t rowsAffected_ = 0;
    double executionTime_ = 0;
    bool readOnly_ = false;
    bool executedOpen_ = false;      // ExecSQL opens on a result it already has
    vovida::TDataCursor* executedCursor_ = nullptr;
};

}  // namespace ostrel
