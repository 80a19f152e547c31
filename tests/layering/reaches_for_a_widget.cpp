// Paginor Capture tests. Built against a layer below the widgets, this must not compile: the
// layer's link line gives it no widgets.
#include <QWidget>

QWidget* MakeWidget() { return new QWidget; }
