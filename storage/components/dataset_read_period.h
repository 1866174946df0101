// TDataSetReadPeriod keeps one read period of a dataset's table for a scope
// (TVOVIDADataSet::BeginReadPeriod): the operations inside share the table's
// read lock, which the engine gives back at bounded intervals and the scope's
// end gives back, also when it is left by an exception.
#pragma once

#include "storage/components/cursor_dataset.h"

namespace ostrel {

class TDataSetReadPeriod {
public:
    explicit TDataSetReadPeriod(TVOVIDADataSet& DataSet) : dataSet_(DataSet) { dataSet_.BeginReadPeriod(); }
    // Gives the lock back quietly (a failed unlock leaves it to the table's close).
    ~TDataSetReadPeriod() {
        try {
            dataSet_.EndReadPeriod();
        } catch (...) {
        }
    }
    TDataSetReadPeriod(const TDataSetReadPeriod&) = delete;
    TDataSetReadPeriod& operator=(const TDataSetReadPeriod&) = delete;

private:
    TVOVIDADataSet& dataSet_;
};

}  // namespace ostrel
