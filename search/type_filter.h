#pragma once
// The query's type filter over the names of a walk's files, and the count of
// the files that pass it.

#include <cstdint>
#include <string>
#include <string_view>

#include "search/query.h"
#include "search/run_hooks.h"

// With one buffer for every file's folded extension. It belongs to one walk:
// a thread_local buffer would be shared too, but the C library ends the
// process when memory runs short as it registers such a buffer's destructor.
class QueryTypes {
 public:
  explicit QueryTypes(const SearchQuery& query) : query_(query) {}

  bool Pass(std::string_view name);

 private:
  const SearchQuery& query_;
  std::string extension_;
};

// The files below the query's root that pass its type filter.
std::int32_t CountFiles(const SearchQuery& query, const RunHooks& hooks);
