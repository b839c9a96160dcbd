#pragma once
// What the window shows of a search run: the run's reports turned into the
// window operations, on the worker thread, as synchronous calls. Rows are
// kept until the run ends and then loaded into the list all at once.

#include <vector>

#include "search/run.h"

// The rows of the running search; the worker's while it runs.
extern std::vector<ResultRecord> ResultList;

// The reports as the window shows them.
const RunReports& WindowReports();
// The search worker's body: a run over Query, counted and shown in the window.
void RunSearchInTheWindow();

// Disables or enables the inputs that a run must not see change.
void SetInputsDisabled(bool disabled);
// Replaces the list's rows by ResultList's, which is emptied.
void LoadResults();
