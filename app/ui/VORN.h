#pragma once
// The about box "Information": authors, citation and version.

#include <QWidget>

class VORN : public QWidget {
  Q_OBJECT
 public:
  VORN();
};
