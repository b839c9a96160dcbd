#pragma once
// The query as the window's three input fields give it.

#include "search/query.h"

// The query from the three input fields; enables StartButton only when a
// search may start. Window thread only.
SearchQuery QueryFromTheFields();
