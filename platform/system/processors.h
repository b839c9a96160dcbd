#pragma once
// The processors this process may run on.

// How many there are; 0 when the system does not say.
int UsableProcessors();
