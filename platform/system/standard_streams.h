#pragma once
// The standard streams of a program: stdin, stdout and stderr.

// Holds the numbers of the three standard streams for the whole run, where
// the program was started with one of them closed (`>&-`), so that no file,
// folder or ring opened later takes one: rows and messages would go to it and
// fail with a misleading reason, or not fail at all. A closed stream stays
// closed to the program: a write to it fails as before. Called first thing
// in main, before any thread or file exists.
void HoldStandardStreams();

// Flushes stdout and stderr and lets go of them, so that whoever reads them
// learns at once that the output is complete: the process itself may not end
// while one of its threads is held in a call on a dead share.
void CloseOutputStreams();
