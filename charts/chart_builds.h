// The builds of the GL Charts wizard's seven charts (four of them with a budget
// variant): each runs its statements on the wizard's query and turns the rows
// into the chart description the chart window draws.
#pragma once

#include <cstdint>
#include <string>

#include "charts/chart_description.h"
#include "charts/chart_range.h"

namespace ostrel {

class TVOVIDAQuery;

// Builds the chart Options.ListIndex chooses (with its budget variant for
// indices 0, 1, 4 and 5 when Options.Budget is set) from the company database
// Query is bound to. Query is closed and its SQL replaced; it is left closed.
// Engine errors from the statements rise; so does the band error of
// ReadBandEdit for Top Expenses, before anything else is done. The budget
// variants drop the in-memory table they gather into once it is read.
TChartDescription BuildGLChart(const TGLChartOptions& Options, TVOVIDAQuery& Query);

// The whole number a Top Expenses band edit holds: an empty Text first becomes
// Default ("1" for editShowFrom, "10" for editShowTo). Text that is no whole
// number raises EConvertError "'<text>' is not a valid integer value for
// '<Label>'" (Label: "From" or "To", the edit's label).
std::int32_t ReadBandEdit(std::string& Text, const char* Default, const char* Label);

}  // namespace ostrel
