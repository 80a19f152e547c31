// Paginor Capture. The image viewer widget of the page viewers.
#pragma once

#include <QWidget>

// Shows one picture file, fitted or zoomed, turned by quarter turns. A setting stays in force
// until it is put again; a change becomes visible with Refresh.
class CKviewctrl1 : public QWidget {
  Q_OBJECT

 public:
  explicit CKviewctrl1(QWidget* parent = nullptr);
  ~CKviewctrl1() override;

  void SetImageFile(const QString& path);
  void Refresh();
  void SetFitWidth(bool fit);
  void SetFitHeight(bool fit);
  void SetRotation(int quarterTurns);  // 0, 1, 2, 3 for 0, 90, 180, 270 degrees clockwise
  void SetZoomIn(short value);
  void SetZoomOut(short value);
  void SetOption19(int value);
  void SetOption62(int value);
  void SetOption64(unsigned value);
  void SetOption73(int value);
  void SetOption77(int value);

  QString ImageFile() const { return m_imageFile; }
  bool FitWidth() const { return m_fitWidth; }
  bool FitHeight() const { return m_fitHeight; }
  int Rotation() const { return m_rotation; }
  short ZoomIn() const { return m_zoomIn; }
  short ZoomOut() const { return m_zoomOut; }
  int Option19() const { return m_option19; }

 signals:
  void Event7();
  void Event9();

 private:
  QString m_imageFile;
  bool m_fitWidth = false;
  bool m_fitHeight = false;
  int m_rotation = 0;
  short m_zoomIn = 1;
  short m_zoomOut = 1;
  int m_option19 = 0;
  int m_option62 = 0;
  unsigned m_option64 = 0;
  int m_option73 = 0;
  int m_option77 = 0;
};
