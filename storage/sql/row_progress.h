// The progress and abort rule shared by the row loops of SELECT, INSERT ... SELECT,
// UPDATE and DELETE: a percentage of the driver's records, reported through the
// statement's abortable progress callback whenever it has grown by the session's
// progress step since the last report.
#pragma once

#include <algorithm>
#include <cstdint>

#include "storage/engine/data_cursor.h"
#include "storage/sql/data_query.h"

namespace vovida {

class TRowProgress {
  public:
    // Total: the driver's record count at the start.
    TRowProgress(TDataQuery& Query, std::int32_t Total)
        : Query(Query), Total(Total), Step(Query.GetProgressStepPercent()) {}

    // Counts a new driver record (a physical record number other than the last
    // one seen) and reports when due; true when the callback asked to stop.
    bool Row(std::int32_t PhysicalRecord) {
        if (PhysicalRecord == LastRecord) return Aborted;
        LastRecord = PhysicalRecord;
        Count(false);
        return Aborted;
    }
    // Counts every call as a new row (INSERT ... SELECT).
    bool EveryRow() {
        Count(false);
        return Aborted;
    }
    // After a loop that was not aborted: 100 unless it was the last report.
    void Finish() {
        if (!Aborted && LastPercent != 100) {
            bool abort = false;
            Query.ReportProgress(100, abort);
            LastPercent = 100;
        }
    }
    bool IsAborted() const { return Aborted; }

  private:
    void Count(bool) {
        const std::int32_t percent =
            Total > 0 ? static_cast<std::int32_t>(static_cast<std::int64_t>(Counter) * 100 / Total) : 100;
        ++Counter;
        if (percent >= LastPercent + Step) {
            bool abort = false;
            Query.ReportProgress(static_cast<std::uint16_t>(std::min(percent, 100)), abort);
            LastPercent = percent;
            if (abort) Aborted = true;
        }
    }

    TDataQuery& Query;
    std::int32_t Total;
    std::int32_t Step;
    std::int32_t Counter = 1;
    std::int32_t LastPercent = 0;
    std::int32_t LastRecord = -1;
    bool Aborted = false;
};

}  // namespace vovida
