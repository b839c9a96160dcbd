#pragma once
// The query as the window's three input fields give it.

// Rebuilds Query from the three input fields and enables StartButton only when
// a search may start. Window thread only.
void RebuildQuery();
