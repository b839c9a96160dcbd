#pragma once
// The texts that show a run's progress and end, in the window's status bar
// and on varimo-cli's stderr alike.

#include <cstdint>
#include <string>

#include "search/run_reports.h"
#include "search/text_rules.h"
#include "texts/fixed_texts.h"

// The share of the counted files that has been scanned, truncated: 249 of
// 1000 show "24%". 64-bit, so that the product cannot overflow.
inline std::string ProgressShareText(std::int32_t scanned, std::int32_t counted) {
  return DecimalText(static_cast<std::int64_t>(scanned) * 100 / counted) + "%";
}

// The count text, or what ran short when the search is incomplete.
inline std::string EndText(const RunEnd& end) {
  switch (end.shortage) {
    case Shortage::FileHandles:
      return kShortOfHandlesText;
    case Shortage::Memory:
      return kShortOfMemoryText;
    case Shortage::None:
      break;
  }
  return DecimalText(end.filesWithMatches) + kFilesWithMatchesText;
}
