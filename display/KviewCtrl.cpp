// Paginor Capture. The image viewer widget of the page viewers.
#include "display/KviewCtrl.h"

CKviewctrl1::CKviewctrl1(QWidget* parent) : QWidget(parent) {}
CKviewctrl1::~CKviewctrl1() = default;
void CKviewctrl1::SetImageFile(const QString& path) { m_imageFile = path; }
void CKviewctrl1::Refresh() { update(); }
void CKviewctrl1::SetFitWidth(bool fit) { m_fitWidth = fit; }
void CKviewctrl1::SetFitHeight(bool fit) { m_fitHeight = fit; }
void CKviewctrl1::SetRotation(int quarterTurns) { m_rotation = quarterTurns; }
void CKviewctrl1::SetZoomIn(short value) { m_zoomIn = value; }
void CKviewctrl1::SetZoomOut(short value) { m_zoomOut = value; }
void CKviewctrl1::SetOption19(int value) { m_option19 = value; }
void CKviewctrl1::SetOption62(int value) { m_option62 = value; }
void CKviewctrl1::SetOption64(unsigned value) { m_option64 = value; }
void CKviewctrl1::SetOption73(int value) { m_option73 = value; }
void CKviewctrl1::SetOption77(int value) { m_option77 = value; }
