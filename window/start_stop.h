#pragma once
// The window thread's side of a search run: the start/stop toggle behind
// StartButton and the Return key, starting the worker, the stop request and
// the wait for the worker's end.

// Stops a running search and answers 0; otherwise shows the stop caption and
// answers 1: the caller is to start a worker now.
int ToggleSearch();
// Asks the running worker to stop and waits for its end, serving the window
// all along and dropping its events except size changes, which it lays out.
// Only while IsWorkerRunning.
void StopSearch();
void StartWorker();
// Never waits.
bool IsWorkerRunning();
// The program's end: stops a running search, then lets go of the results and
// of the worker's record.
void EndSearches();
