// Paginor Capture. The book as its journal says it is now: each page number's current file, its
// type and printed number, the book's details, targets and resolution. What the exports read.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

#include "capture/Book.h"
#include "capture/BookJournal.h"

namespace book {

struct ViewPage {
  // The page number's current file: the last page line of that number whose file has no later
  // line (a replaced page's latest bytes and hash).
  PageRecord record;
  PageType type = PageType::kNormal;
  // The number printed on it, counted on from the last mark that gave one; nothing where no
  // number is printed, and on pages typed delete or colour target, which are not leaves of the
  // book and do not count.
  std::optional<PrintedNumber> number;

  QString Label() const { return number ? NumberText(*number) : QString(); }
};

struct BookView {
  QString name;
  QDateTime created;
  Naming naming;
  std::vector<ViewPage> pages;      // by page number, pages typed delete included
  Details details;                  // empty when the journal has none
  std::vector<TargetPair> targets;  // the last pair of each number, by number
  std::optional<int> pixelsPerInch;
};

// Folds a journal (read as kOk) into the book's current view.
BookView ViewOf(const Journal& journal);

// The quarter turns clockwise that make a side's pictures upright: the cameras of a book scanner
// stand turned, the left one so that its page reads after three quarter turns, the right one
// after one. The window's viewers show the sides so; every export turns them alike.
constexpr int SideQuarterTurns(bool right) { return right ? 1 : 3; }

}  // namespace book
