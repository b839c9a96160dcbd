#pragma once
// A search run: a count pass and a search pass over the tree below the
// query's root, reporting to the front end that started it.

#include "search/query.h"
#include "search/run_options.h"
#include "search/run_reports.h"
#include "search/run_state.h"

// The whole run over `query`, heeding the stop request of `state`. Every
// thread of the run works for `state`, which outlives the run. The run keeps
// its own copies of the query and the options.
void RunSearch(const SearchQuery& query, const RunOptions& options, const RunReports& reports,
               RunState& state);

// Runs under way now, also those let go by their front ends: none once every
// run has ended.
int RunsUnderWay();
