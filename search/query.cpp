/*
 * Turns the three input texts into a SearchQuery and judges whether a search may start. The term
 * text is split at each ';' field; each field is kept folded as UTF-8 in TermList, and its content
 * forms go to ContentTerms for scanning file bytes. TestRoot opens the root listing only to learn
 * whether it opens.
 */
#include "search/query.h"

#include "platform/system/code_page.h"
#include "platform/system/folder_listing.h"
#include "platform/system/paths.h"
#include "search/text_rules.h"

namespace {

constexpr char kTermSeparator = ';';

void AddContentForms(std::string_view term, std::vector<ContentTerm>& forms) {
  forms.push_back({FoldCaseUtf8(term), FoldRule::Utf8});
  if (const std::optional<std::string> ansi = AnsiCodePageForm(term)) {
    ContentTerm ansiForm{FoldCaseWindows1252(*ansi), FoldRule::Windows1252};
    // Equal only for ASCII terms, which both rules fold alike: a second form
    // would only cost time.
    if (ansiForm.bytes != forms.back().bytes) {
      forms.push_back(std::move(ansiForm));
    }
  }
}

}  // namespace

SearchQuery MakeQuery(std::string_view terms, std::string_view types, std::string_view path) {
  SearchQuery query;
  // The default holds one empty term; cleared so that only the loop's fields, always at least one,
  // make the list.
  query.TermList.clear();
  // Every field, empty ones too: "a;;b" has three terms, "" has one.
  for (std::size_t start = 0;;) {
    const std::size_t end = terms.find(kTermSeparator, start);
    // On the last field, end is npos, so the length npos - start reaches past the text and substr
    // takes the rest.
    const std::string_view term = terms.substr(start, end - start);
    query.TermList.push_back(FoldCaseUtf8(term));
    AddContentForms(term, query.ContentTerms);
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
  query.FileTypes = FoldCaseUtf8(types);
  query.RootPath = WithoutTrailingSeparator(path);
  return query;
}

RootTest TestRoot(const std::string& rootPath) {
  FolderListing listing = OpenListing(rootPath);
  // The failure reason is read before the listing is closed.
  RootTest test{.opens = listing.IsOpen(), .failureReason = listing.FailureReason()};
  CloseListing(listing);
  return test;
}

bool MayStartSearch(const SearchQuery& query, const RootTest& root) {
  // front() always exists, so a text like ";b", whose first field is empty, keeps the search from
  // starting.
  return root.opens && !query.TermList.front().empty();
}
