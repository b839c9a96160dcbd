/*
 * Counts the files below a query's root whose folded extension passes the query's type filter,
 * walking with only a per-file step.
 */
#include "search/type_filter.h"

#include "search/text_rules.h"
#include "search/walk.h"

bool QueryTypes::Pass(std::string_view name) {
  // Resizing extension_ for each name reuses its storage over the whole walk.
  FoldCaseUtf8Into(ExtensionOf(name), extension_);
  return PassesTypeFilter(query_.FileTypes, extension_);
}

std::int32_t CountFiles(const SearchQuery& query, const RunHooks& hooks) {
  std::int32_t files = 0;
  QueryTypes types(query);
  WalkFolder(
      query.RootPath,
      {.perFile =
           [&files, &types](const std::string&, std::string_view name, const FolderListing&) {
             if (types.Pass(name)) {
               ++files;
             }
           },
       .folderEnd = nullptr,
       .freeHandles = nullptr},
      hooks);
  return files;
}
