#pragma once
// A label for a path in drive form ("c:\home\ann\Music\bell.wav"). Where the path is wider than
// the label, it is shown cut in the middle, whole folder names at a time, so that the file's own
// name stays in view: "c:\home\ann\…\bell.wav". text() and the accessible name stay the whole
// path, and so does the tooltip while the path is cut.

#include <QLabel>

#include "platform_export.h"

namespace forms {

// The path as it fits in width: whole when it fits, else the leading folders that fit, an
// ellipsis and the last name; where not even "c:\…\name" fits, "…\name"; where not even the
// name fits, the name alone cut in its middle (its extension stays).
PLATFORM_EXPORT QString elidedPath(const QString& path, const QFontMetrics& metrics, int width);

class PLATFORM_EXPORT PathLabel : public QLabel {
    Q_OBJECT
public:
    explicit PathLabel(QWidget* parent = nullptr);

    // What the label shows now.
    QString shownText() const;
    bool isCut() const { return shownText() != text(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace forms
