// Paginor Capture. View > Flagged Pages: the pages the page checks found wanting, each until it
// is counted again, with the count beside the menu and the strip's marks kept in step with them.
#pragma once

#include <QDialog>
#include <QObject>
#include <functional>
#include <set>
#include <utility>

#include "capture/CaptureSession.h"

class PageStrip;
class QLabel;
class QMenuBar;
class QPushButton;
class QTreeWidget;

// The list: one row a flag, in the order F8 takes them (the lowest page first): its spread, its
// page and what was found. Enter or a double click reshoots the row's spread as F8 does; Show
// (or Space) shows it in the viewers. It follows the flags while it is open.
class FlaggedPagesDlg : public QDialog {
  Q_OBJECT

 public:
  FlaggedPagesDlg(capture::CaptureSession& session, std::function<void(const capture::Flag&)> show,
                  QWidget* parent = nullptr);

  // The rows as they stand, for tests: "0009.JPG-0010.JPG\t0009.JPG\tblurred?".
  QStringList Rows() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Fill();
  const capture::Flag* Current() const;
  void Reshoot();
  void Show();

  capture::CaptureSession& m_session;
  std::function<void(const capture::Flag&)> m_show;
  QTreeWidget* m_list = nullptr;
  QLabel* m_empty = nullptr;
  QPushButton* m_reshoot = nullptr;
  QPushButton* m_showButton = nullptr;
};

// What the main window keeps of the flags: the count beside its menu ("2 flagged", a click
// opens the list), the marks of the book's strip, and the list window.
class FlaggedPages : public QObject {
  Q_OBJECT

 public:
  // `show` shows a flagged page that the strip does not hold (no book is open).
  FlaggedPages(capture::CaptureSession& session, PageStrip* strip, QMenuBar* menuBar,
               std::function<void(shot::Side, const QString&)> show, QWidget* window);

  // View > Flagged Pages: the list, raised when it is open already.
  void ShowList();
  FlaggedPagesDlg* List() const { return m_dialog; }
  QLabel* CountLabel() const { return m_count; }
  // The strip was given its spreads anew (without marks): it takes the flags' marks again.
  void StripLoaded();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Update();
  void MarkStrip();
  void Show(const capture::Flag& flag);

  capture::CaptureSession& m_session;
  PageStrip* m_strip;
  std::function<void(shot::Side, const QString&)> m_showPage;
  QWidget* m_window;
  QLabel* m_count = nullptr;
  FlaggedPagesDlg* m_dialog = nullptr;
  std::set<std::pair<int, bool>> m_marked;  // the strip's pages marked: spread, right page
};

// A page's mark in the strip: "blurred?", "dark? same?".
QString MarkText(const QStringList& findings);
