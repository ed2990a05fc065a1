#pragma once
// Fonts and colours as the windows are designed: point sizes as designed (fractions included),
// colours as RGB.

#include <QColor>
#include <QFont>

class QWidget;

inline const QColor kDesignRed{255, 0, 0};
inline const QColor kDesignBlack{0, 0, 0};

QFont designFont(const QString& family, double points, bool bold, bool italic = false);

// The widget paints its whole area in back and draws its text in text.
void setColours(QWidget* widget, const QColor& text, const QColor& back);
