/*
 * Carries a dataset's events through a data source to its links and keeps each link's window
 * inside the dataset's buffers. Events enter at TDataSource::DataEvent, which turns state changes
 * into SetState and passes others on while the source is active; each link then updates itself and
 * calls the matching virtual hook. TMasterDataLink uses these hooks to make a detail dataset
 * follow its master. Source and link point at each other, and AddDataLink and RemoveDataLink keep
 * both sides in step.
 */
#include "platform/data_source.h"

#include <algorithm>

#include "platform/dataset.h"
#include "platform/db_error.h"

namespace ostrel {

// ---- TDataSource -----------------------------------------------------------

TDataSource::TDataSource(TComponent* AOwner) : TComponent(AOwner) {}

TDataSource::~TDataSource() {
    // Comes first because SetState checks this flag: links still go inactive during teardown, but
    // OnStateChange and OnDataChange stay silent.
    Destroying();
    if (dataSet_ != nullptr) dataSet_->RemoveDataSource(this);
    while (!links_.empty()) links_.back()->SetDataSource(nullptr);
}

void TDataSource::SetDataSet(TDataSet* ADataSet) {
    if (ADataSet == dataSet_) return;
    // Checked before anything is detached, so a refused dataset leaves the current one in place.
    if (IsLinkedTo(ADataSet)) DatabaseError("Circular data links are not allowed", this);
    if (dataSet_ != nullptr) dataSet_->RemoveDataSource(this);
    if (ADataSet != nullptr) ADataSet->AddDataSource(this);
}

void TDataSource::SetEnabled(bool Value) {
    enabled_ = Value;
    UpdateState();
}

// Climbs from a dataset to its master source and on to that source's dataset. If detail D has this
// source as its master, the first step already returns true; a dataset without a source, or a
// source without a dataset, ends the climb with false.
bool TDataSource::IsLinkedTo(TDataSet* ADataSet) const {
    while (ADataSet != nullptr) {
        TDataSource* source = ADataSet->GetDataSource();
        if (source == nullptr) return false;
        if (source == this) return true;
        ADataSet = source->DataSet();
    }
    return false;
}

void TDataSource::Edit() {
    if (AutoEdit && dataSet_ != nullptr && state_ == dsBrowse) dataSet_->Edit();
}

void TDataSource::UpdateState() {
    SetState(enabled_ && dataSet_ != nullptr ? dataSet_->State() : dsInactive);
}

void TDataSource::SetState(TDataSetState Value) {
    if (state_ == Value) return;
    const TDataSetState prior = state_;
    // Stored before the links are told, because their UpdateState reads it back through State().
    state_ = Value;
    NotifyDataLinks(deUpdateState, 0);
    if (IsDestroying()) return;
    if (OnStateChange) OnStateChange(this);
    // Leaving dsInactive means a whole record has appeared, hence the null field.
    if (prior == dsInactive && OnDataChange) OnDataChange(this, nullptr);
}

void TDataSource::DataEvent(TDataEvent Event, std::intptr_t Info) {
    if (Event == deUpdateState) {
        UpdateState();
        return;
    }
    if (Event == deDisabledStateChange) {
        // The dataset closed while its controls were disabled: the links must
        // stop reading it now; other state changes wait for EnableControls.
        if (Info == 0) SetState(dsInactive);
        return;
    }
    if (state_ == dsInactive) return;
    // Links go first, so on deUpdateRecord the controls have written their edits before
    // OnUpdateData runs.
    NotifyDataLinks(Event, Info);
    switch (Event) {
        case deFieldChange:
            if (OnDataChange) OnDataChange(this, reinterpret_cast<TField*>(Info));
            break;
        case deRecordChange:
        case deDataSetChange:
        case deDataSetScroll:
        case deLayoutChange:
            if (OnDataChange) OnDataChange(this, nullptr);
            break;
        case deUpdateRecord:
            if (OnUpdateData) OnUpdateData(this);
            break;
        default:
            break;
    }
}

void TDataSource::NotifyLinkTypes(TDataEvent Event, std::intptr_t Info, bool DetailsOnly) {
    const std::vector<TDataLink*> links = links_;
    for (TDataLink* link : links) {
        // A handler may detach or free other links during the round. The search compares addresses
        // only, so a link that has gone is skipped without being touched.
        if (std::find(links_.begin(), links_.end(), link) == links_.end()) continue;
        const bool detail = link->GetDetailDataSet() != nullptr;
        // The flag picks one of two separate groups: false reaches only links without a detail
        // dataset.
        if (detail == DetailsOnly) link->DataEvent(Event, Info);
    }
}

void TDataSource::NotifyDataLinks(TDataEvent Event, std::intptr_t Info) {
    // Detail datasets first, so that they have followed before controls redraw.
    NotifyLinkTypes(Event, Info, true);
    NotifyLinkTypes(Event, Info, false);
}

void TDataSource::AddDataLink(TDataLink* Link) {
    links_.push_back(Link);
    Link->dataSource_ = this;
    // The dataset adjusts its buffers before the link becomes active and computes its window from
    // them.
    if (dataSet_ != nullptr) dataSet_->UpdateBufferCount();
    Link->UpdateState();
}

void TDataSource::RemoveDataLink(TDataLink* Link) {
    // Cleared first so that UpdateState finds no source and switches the link to inactive, running
    // its hooks.
    Link->dataSource_ = nullptr;
    links_.erase(std::remove(links_.begin(), links_.end(), Link), links_.end());
    Link->UpdateState();
    if (dataSet_ != nullptr) dataSet_->UpdateBufferCount();
}

// ---- TDataLink -------------------------------------------------------------

TDataLink::~TDataLink() {
    // Runs no hooks, since the derived part is already gone. Call SetDataSource(nullptr)
    // beforehand when ActiveChanged must still run, for instance to raise OnMasterDisable.
    if (dataSource_ != nullptr) {
        TDataSource* source = dataSource_;
        dataSource_ = nullptr;
        source->links_.erase(std::remove(source->links_.begin(), source->links_.end(), this),
                             source->links_.end());
        if (source->dataSet_ != nullptr && !source->dataSet_->IsDestroying()) {
            source->dataSet_->UpdateBufferCount();
        }
    }
}

void TDataLink::SetDataSource(TDataSource* ADataSource) {
    if (ADataSource == dataSource_) return;
    if (dataSource_ != nullptr) dataSource_->RemoveDataLink(this);
    if (ADataSource != nullptr) ADataSource->AddDataLink(this);
}

TDataSet* TDataLink::DataSet() const { return dataSource_ != nullptr ? dataSource_->DataSet() : nullptr; }

void TDataLink::SetReadOnly(bool Value) {
    if (readOnly_ == Value) return;
    readOnly_ = Value;
    UpdateState();
}

void TDataLink::SetBufferCount(int Value) {
    if (Value < 1) Value = 1;
    if (bufferCount_ == Value) return;
    bufferCount_ = Value;
    if (active_) {
        DataSet()->UpdateBufferCount();
        UpdateRange();
    }
}

int TDataLink::ActiveRecord() const {
    if (!active_) return 0;
    if (dataSource_->State() == dsSetKey) return 0;
    // With the dataset's active record in buffer 7 and firstRecord_ 5, the link's row is 2;
    // SetActiveRecord(2) maps back to 7.
    return DataSet()->activeRecord_ - firstRecord_;
}

void TDataLink::SetActiveRecord(int Value) {
    if (!active_ || dataSource_->State() == dsSetKey) return;
    DataSet()->activeRecord_ = Value + firstRecord_;
}

int TDataLink::RecordCount() const {
    if (!active_) return 0;
    if (dataSource_->State() == dsSetKey) return 1;
    // With 12 records, firstRecord_ 5 and a link of 10, 7 rows are available.
    return std::min(std::max(DataSet()->recordCount_ - firstRecord_, 0), bufferCount_);
}

bool TDataLink::Eof() const { return active_ && DataSet()->Eof(); }

bool TDataLink::Bof() const { return active_ && DataSet()->Bof(); }

int TDataLink::MoveBy(int Distance) { return active_ ? DataSet()->MoveBy(Distance) : 0; }

bool TDataLink::Edit() {
    if (!readOnly_ && dataSource_ != nullptr) dataSource_->Edit();
    // The flag is set by UpdateState, not here, so the result tells whether editing really began.
    return editing_;
}

void TDataLink::UpdateRecord() {
    // While set, DataEvent drops field and record changes, so the control is not refreshed by its
    // own write. It must be cleared on an exception too, or the link would go on ignoring changes.
    updating_ = true;
    try {
        UpdateData();
    } catch (...) {
        updating_ = false;
        throw;
    }
    updating_ = false;
}

void TDataLink::SetActive(bool Value) {
    if (active_ == Value) return;
    active_ = Value;
    if (Value) {
        // The window is fixed before ActiveChanged, so that hook can already rely on ActiveRecord
        // and RecordCount.
        UpdateRange();
    } else {
        firstRecord_ = 0;
    }
    ActiveChanged();
}

void TDataLink::SetEditing(bool Value) {
    if (editing_ == Value) return;
    editing_ = Value;
    EditingChanged();
}

void TDataLink::UpdateState() {
    const bool active = dataSource_ != nullptr && dataSource_->State() != dsInactive;
    SetActive(active);
    // Read again because ActiveChanged, run by SetActive, may have changed the state.
    const TDataSetState s = dataSource_ != nullptr ? dataSource_->State() : dsInactive;
    SetEditing(active && !readOnly_ && (s == dsEdit || s == dsInsert || s == dsSetKey));
}

void TDataLink::UpdateRange() {
    const TDataSet* ds = DataSet();
    if (ds == nullptr) return;
    // Smallest and largest first record that keep the active record in view. With a link of 5, 10
    // buffers and active record 7, the bounds are 3 and 5, so a firstRecord_ of 0 becomes 3.
    const int lowest = std::max(ds->activeRecord_ - bufferCount_ + 1, 0);
    const int highest = std::min(std::max(ds->bufferCount_ - bufferCount_, 0), ds->activeRecord_);
    // std::clamp requires an upper bound no lower than the lower one, hence the inner max.
    firstRecord_ = std::clamp(firstRecord_, lowest, std::max(lowest, highest));
    // Show as many records as the window holds.
    if (firstRecord_ + bufferCount_ > ds->recordCount_) {
        // With 6 records, active record 5, 10 buffers and a link of 4, a firstRecord_ of 5 drops
        // to 2, filling all four rows.
        firstRecord_ = std::max(lowest, std::max(ds->recordCount_ - bufferCount_, 0));
    }
}

void TDataLink::DataEvent(TDataEvent Event, std::intptr_t Info) {
    if (Event == deUpdateState) {
        UpdateState();
        return;
    }
    if (!active_) return;
    switch (Event) {
        case deFieldChange:
        case deRecordChange:
            if (!updating_) RecordChanged(reinterpret_cast<TField*>(Info));
            break;
        case deDataSetChange:
            UpdateRange();
            DataSetChanged();
            break;
        case deDataSetScroll: {
            // Follows the records to their new buffers, then clamps; only the correction counts as
            // movement of the view. With the bounds 3 and 5 from above, firstRecord_ 3 and Info -1
            // give 2, clamped to 3, so the distance is 1.
            firstRecord_ += static_cast<int>(Info);
            const int shifted = firstRecord_;
            UpdateRange();
            DataSetScrolled(firstRecord_ - shifted);
            break;
        }
        case deLayoutChange:
            UpdateRange();
            LayoutChanged();
            break;
        case deUpdateRecord:
            UpdateRecord();
            break;
        case deCheckBrowseMode:
            CheckBrowseMode();
            break;
        case deFocusControl:
            FocusControl(reinterpret_cast<TField**>(Info));
            break;
        default:
            break;
    }
}

// ---- TMasterDataLink -------------------------------------------------------

void TMasterDataLink::SetFieldNames(const std::string& Value) {
    if (fieldNames_ == Value) return;
    fieldNames_ = Value;
    ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
    // Emptied first so that no field of a closed or replaced master stays in the list.
    fields_.clear();
    if (Active()) {
        try {
            fields_ = DataSet()->GetFieldList(fieldNames_);
        } catch (...) {
            fields_.clear();
            throw;
        }
    }
    if (dataSet_->Active() && !dataSet_->IsDestroying()) {
        // An open master with an empty field list is treated like no master and leads to
        // OnMasterDisable.
        if (Active() && !fields_.empty()) {
            if (OnMasterChange) OnMasterChange(this);
        } else if (OnMasterDisable) {
            OnMasterDisable(this);
        }
    }
}

void TMasterDataLink::CheckBrowseMode() {
    if (dataSet_->Active()) dataSet_->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* Field) {
    if (DataSource()->State() == dsSetKey || !dataSet_->Active() || fields_.empty()) return;
    // A null Field means the whole record changed, as after a scroll, and passes; a single field
    // matters only if it is in the list.
    if (Field != nullptr && std::find(fields_.begin(), fields_.end(), Field) == fields_.end()) return;
    if (OnMasterChange) OnMasterChange(this);
}

}  // namespace ostrel
