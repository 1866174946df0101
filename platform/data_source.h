// Data sources and data links: how controls, grids and detail datasets follow a
// dataset. A data source stands between one dataset and any number of data
// links; the dataset's notifications reach every link through it. A link sees a
// window of BufferCount records of the dataset's buffer window (grids show one
// row per record of it); a master link makes a detail dataset follow its master.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/db_types.h"

namespace ostrel {

class TDataLink;
class TDataSet;
class TField;

using TDataChangeEvent = std::function<void(TObject* Sender, TField* Field)>;

class TDataSource : public TComponent {
public:
    explicit TDataSource(TComponent* AOwner);
    ~TDataSource() override;

    TDataSet* DataSet() const { return dataSet_; }
    // Shows ADataSet (or none). Raises "Circular data links are not allowed" when
    // ADataSet is this source's own detail (directly or through further links).
    void SetDataSet(TDataSet* ADataSet);
    bool Enabled() const { return enabled_; }
    // A disabled source shows nothing: its links are inactive.
    void SetEnabled(bool Value);
    // The dataset's state, or dsInactive without an enabled, open dataset.
    TDataSetState State() const { return state_; }
    // Puts the dataset into Edit when AutoEdit is on and it is browsing.
    void Edit();
    // Whether ADataSet's master chain reaches this data source.
    bool IsLinkedTo(TDataSet* ADataSet) const;
    int DataLinkCount() const { return static_cast<int>(links_.size()); }

    bool AutoEdit = true;          // Edit starts editing on a browsing dataset
    TDataChangeEvent OnDataChange; // a record or field changed (Field none: the whole record)
    TNotifyEvent OnStateChange;    // the state changed
    TNotifyEvent OnUpdateData;     // the dataset asks for pending edits

private:
    friend class TDataSet;
    friend class TDataLink;
    void DataEvent(TDataEvent Event, std::intptr_t Info);
    // Sends Event to the detail links only (DetailsOnly) or to all links,
    // detail links first.
    void NotifyLinkTypes(TDataEvent Event, std::intptr_t Info, bool DetailsOnly);
    void NotifyDataLinks(TDataEvent Event, std::intptr_t Info);
    void AddDataLink(TDataLink* Link);
    void RemoveDataLink(TDataLink* Link);
    void UpdateState();
    void SetState(TDataSetState Value);

    TDataSet* dataSet_ = nullptr;        // the dataset shown
    std::vector<TDataLink*> links_;      // the links attached
    bool enabled_ = true;
    TDataSetState state_ = dsInactive;   // the state the links see
};

// A link from a control (or a detail dataset) to a data source. Subclasses
// override the notifications they care about. A link is owned by whoever
// made it; it leaves its data source when freed.
class TDataLink : public TPersistent {
public:
    TDataLink() = default;
    ~TDataLink() override;

    TDataSource* DataSource() const { return dataSource_; }
    void SetDataSource(TDataSource* ADataSource);
    TDataSet* DataSet() const;
    // The data source is enabled and its dataset open.
    bool Active() const { return active_; }
    // The dataset is in Edit, Insert or SetKey and the link is not read-only.
    bool Editing() const { return editing_; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool Value);
    // Records the link looks at; the dataset's window is at least this large.
    int BufferCount() const { return bufferCount_; }
    void SetBufferCount(int Value);
    // Position of the dataset's active record within the link's records.
    int ActiveRecord() const;
    // Makes the link's Value-th record the dataset's active record (to read a
    // row of a grid); give the old value back afterwards.
    void SetActiveRecord(int Value);
    // Records available to the link (at most BufferCount).
    int RecordCount() const;
    bool Eof() const;
    bool Bof() const;
    int MoveBy(int Distance);
    // Starts editing through the data source (AutoEdit); returns Editing.
    bool Edit();
    // Writes the control's pending edit (UpdateData), without echoing it back.
    void UpdateRecord();
    // The dataset this link makes follow its master, or none for controls.
    virtual TDataSet* GetDetailDataSet() { return nullptr; }

protected:
    virtual void ActiveChanged() {}
    virtual void CheckBrowseMode() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    // Distance: rows the link's view moved (positive: towards later records).
    virtual void DataSetScrolled(int /*Distance*/) { DataSetChanged(); }
    virtual void EditingChanged() {}
    virtual void FocusControl(TField** /*Field*/) {}
    virtual void LayoutChanged() { DataSetChanged(); }
    // A field (or, for none, the whole record) changed.
    virtual void RecordChanged(TField* /*Field*/) {}
    virtual void UpdateData() {}
    virtual void DataEvent(TDataEvent Event, std::intptr_t Info);

private:
    friend class TDataSource;
    friend class TDataSet;
    void SetActive(bool Value);
    void SetEditing(bool Value);
    void UpdateState();
    void UpdateRange();

    TDataSource* dataSource_ = nullptr;
    bool active_ = false;
    bool editing_ = false;
    bool readOnly_ = false;
    bool updating_ = false;   // UpdateData is running
    int bufferCount_ = 1;
    int firstRecord_ = 0;     // dataset buffer of the link's first record
};

// A link that makes a dataset follow another (a detail); subclasses name it.
class TDetailDataLink : public TDataLink {};

// The link of a detail dataset to its master: MasterFields (";" list) name the
// master's key fields; OnMasterChange runs when the master moves or one of them
// changes, OnMasterDisable when the master closes or the link is cut.
class TMasterDataLink : public TDetailDataLink {
public:
    explicit TMasterDataLink(TDataSet* ADataSet) : dataSet_(ADataSet) {}

    const std::string& FieldNames() const { return fieldNames_; }
    void SetFieldNames(const std::string& Value);
    // The master fields named by FieldNames, while active.
    const std::vector<TField*>& Fields() const { return fields_; }
    TDataSet* GetDetailDataSet() override { return dataSet_; }

    TNotifyEvent OnMasterChange;
    TNotifyEvent OnMasterDisable;

protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    void LayoutChanged() override { ActiveChanged(); }
    void RecordChanged(TField* Field) override;

private:
    TDataSet* dataSet_;              // the detail dataset
    std::string fieldNames_;         // master key fields, ";" list
    std::vector<TField*> fields_;    // the master's fields of that list
};

}  // namespace ostrel
