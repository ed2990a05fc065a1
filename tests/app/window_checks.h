#pragma once
// The designed settings of a window's controls as a table, and the checks that read them back
// from the widgets. Places are given in twips as designed; the checks turn them into pixels at
// 15 twips to the pixel.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <QRect>
#include <QSize>

class QObject;
class QWidget;

struct FontSpec {
    const char* family;
    double points;
    bool bold;
    bool italic;
};

enum class Look {
    Unchecked,
    RedOnBlack,  // red text on an opaque black background
    Platform,    // opaque, in the platform's colours for its kind
};

enum class Sizing {
    Designed,     // exactly the designed place
    FitsText,     // designed left and top, sized to its text
    FitsPicture,  // designed left and top, sized to its picture
};

struct ControlSpec {
    const char* name;
    const char* kind;  // a class the control inherits, e.g. "QLabel" or "forms::PictureBox"
    QRect twips;       // left, top, width, height
    Sizing sizing = Sizing::Designed;
    const char* text = nullptr;  // caption, button text or combo box text; nullptr: none checked
    std::optional<FontSpec> font = {};
    Look look = Look::Unchecked;
    Qt::Alignment alignment = {};  // horizontal alignment; none: not checked
    QSize pictureSize = {};        // for FitsPicture
};

inline void PrintTo(const ControlSpec& spec, std::ostream* out) { *out << spec.name; }

// A designed length in twips as pixels; fails the test when it is no whole number of pixels.
int pixels(int twips);
QRect pixels(const QRect& twips);

// The object names of parent's direct children that have one, in creation order.
std::vector<std::string> namedChildren(const QObject& parent);

// Checks every setting spec names on the child of parent with spec's name.
void checkControl(const QWidget& parent, const ControlSpec& spec);

// The same table's names, in order.
std::vector<std::string> namesOf(const std::vector<ControlSpec>& table);
