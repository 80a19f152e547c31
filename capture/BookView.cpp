// Paginor Capture. The book's current view, folded from its journal.
#include "capture/BookView.h"

#include <map>

namespace book {

BookView ViewOf(const Journal& journal) {
  BookView view;
  view.name = journal.name;
  view.created = journal.created;
  view.naming = journal.naming;
  view.details = journal.details.value_or(Details());
  view.pixelsPerInch = journal.pixelsPerInch;

  // A file's last line is its current page; of the current lines, the latest of each page number
  // is that page's file (a page shot again under another naming replaces the first file).
  std::map<QString, size_t> lastLine;
  for (size_t i = 0; i < journal.pages.size(); ++i) lastLine[journal.pages[i].file] = i;
  std::map<int, const PageRecord*> byPage;
  for (size_t i = 0; i < journal.pages.size(); ++i) {
    const PageRecord& record = journal.pages[i];
    if (lastLine[record.file] == i) byPage[record.page] = &record;
  }

  std::map<int, PageType> types;
  std::map<int, PrintedNumber> numbers;
  for (const Mark& mark : journal.marks) {
    const int first = mark.spread && mark.page % 2 == 0 ? mark.page - 1 : mark.page;
    if (mark.type) {
      types[first] = *mark.type;
      if (mark.spread) types[first + 1] = *mark.type;
    }
    if (mark.number) numbers[first] = *mark.number;
  }

  PrintedNumber running{PrintedNumber::Style::kNone, 0};
  auto nextNumber = numbers.begin();
  for (const auto& [page, record] : byPage) {
    ViewPage entry;
    entry.record = *record;
    if (const auto type = types.find(page); type != types.end()) entry.type = type->second;
    // A number given on a page without a file (a gap) still holds from there on.
    for (; nextNumber != numbers.end() && nextNumber->first <= page; ++nextNumber) {
      running = nextNumber->second;
    }
    const bool leaf = entry.type != PageType::kDelete && entry.type != PageType::kColourTarget;
    if (leaf && running.style != PrintedNumber::Style::kNone) {
      entry.number = running;
      ++running.value;
    }
    view.pages.push_back(entry);
  }

  std::map<int, TargetPair> targets;
  for (const TargetPair& pair : journal.targets) targets[pair.number] = pair;
  for (const auto& [number, pair] : targets) view.targets.push_back(pair);
  return view;
}

}  // namespace book
