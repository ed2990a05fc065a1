/*
 * Compares live widgets with rows of a table of designed settings. A row's control is looked up by
 * name under its parent, then its class, place, text, font, colours and alignment are checked in
 * turn, skipping what the row leaves unset. Most mismatches are recorded without stopping, so one
 * run shows several wrong settings of a control.
 */
#include "window_checks.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

#include "forms/picture.h"

int pixels(int twips)
{
    // The failure doesn't stop the conversion: 100 twips leave 10 over, are reported, and still
    // give 6 pixels.
    EXPECT_EQ(twips % 15, 0) << twips << " twips is no whole number of pixels";
    return twips / 15;
}

QRect pixels(const QRect& twips)
{
    // Width and height are converted, not the right edge: QRect's right() is left + width - 1, so
    // 150 twips from 0 would give 149, no multiple of 15.
    return QRect(pixels(twips.x()), pixels(twips.y()), pixels(twips.width()), pixels(twips.height()));
}

std::vector<std::string> namedChildren(const QObject& parent)
{
    std::vector<std::string> names;
    // Raising or lowering a child widget moves it in this list, so the order is that of creation
    // only while nobody restacks.
    for (const QObject* child : parent.children())
        if (!child->objectName().isEmpty()) names.push_back(child->objectName().toStdString());
    return names;
}

std::vector<std::string> namesOf(const std::vector<ControlSpec>& table)
{
    std::vector<std::string> names;
    for (const ControlSpec& spec : table) names.emplace_back(spec.name);
    return names;
}

namespace {

QString shownText(const QWidget& control)
{
    if (const auto* label = qobject_cast<const QLabel*>(&control)) return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&control)) return button->text();
    if (const auto* combo = qobject_cast<const QComboBox*>(&control)) return combo->currentText();
    if (const auto* frame = qobject_cast<const QGroupBox*>(&control)) return frame->title();
    ADD_FAILURE() << control.objectName().toStdString() << " shows no text";
    return {};
}

void checkSize(const QWidget& control, const ControlSpec& spec)
{
    const QRect designed = pixels(spec.twips);
    switch (spec.sizing) {
    case Sizing::Designed: EXPECT_EQ(control.geometry(), designed); break;
    case Sizing::FitsText:
        EXPECT_EQ(control.pos(), designed.topLeft());
        EXPECT_EQ(control.size(), control.sizeHint());
        // A row whose text happens to need exactly the designed size fails here.
        EXPECT_NE(control.size(), designed.size()) << "still the designed size, not its text's";
        break;
    case Sizing::FitsPicture: {
        EXPECT_EQ(control.pos(), designed.topLeft());
        EXPECT_EQ(control.size(), spec.pictureSize);
        const auto* box = qobject_cast<const forms::PictureBox*>(&control);
        // This ends only checkSize; checkControl still goes on to the text, font and look.
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->autoSize());
        EXPECT_EQ(box->picture().size(), spec.pictureSize);
        break;
    }
    }
}

void checkLook(const QWidget& control, Look look)
{
    const QPalette& palette = control.palette();
    switch (look) {
    // Returns before the opacity check below, which the other looks share.
    case Look::Unchecked: return;
    case Look::RedOnBlack:
        EXPECT_EQ(palette.color(QPalette::WindowText), QColor(255, 0, 0));
        EXPECT_EQ(palette.color(QPalette::Window), QColor(0, 0, 0));
        break;
    case Look::Platform: {
        const QPalette platform = QApplication::palette(&control);
        EXPECT_EQ(palette.color(QPalette::Window), platform.color(QPalette::Window));
        EXPECT_EQ(palette.color(QPalette::WindowText), platform.color(QPalette::WindowText));
        EXPECT_NE(palette.color(QPalette::Window), QColor(0, 0, 0)) << "would vanish into the black window";
        EXPECT_NE(palette.color(QPalette::Window), palette.color(QPalette::WindowText));
        break;
    }
    }
    EXPECT_TRUE(control.autoFillBackground()) << "not opaque";
}

}  // namespace

void checkControl(const QWidget& parent, const ControlSpec& spec)
{
    SCOPED_TRACE(spec.name);
    // A control inside a frame is found only when that frame is passed as parent.
    const auto* control = parent.findChild<const QWidget*>(QString::fromUtf8(spec.name), Qt::FindDirectChildrenOnly);
    ASSERT_NE(control, nullptr) << "no control named " << spec.name;
    EXPECT_TRUE(control->inherits(spec.kind)) << control->metaObject()->className() << " is no " << spec.kind;

    checkSize(*control, spec);
    // An empty string is still compared; only nullptr skips the check.
    if (spec.text) {
        EXPECT_EQ(shownText(*control).toStdString(), spec.text);
    }
    if (spec.font) {
        const QFont font = control->font();
        EXPECT_EQ(font.family().toStdString(), spec.font->family);
        EXPECT_DOUBLE_EQ(font.pointSizeF(), spec.font->points);
        EXPECT_EQ(font.bold(), spec.font->bold);
        EXPECT_EQ(font.italic(), spec.font->italic);
    }
    checkLook(*control, spec.look);
    if (spec.alignment) {
        const auto* label = qobject_cast<const QLabel*>(control);
        ASSERT_NE(label, nullptr);
        // The vertical part is masked out, so a label aligned right and centred vertically matches
        // a plain AlignRight.
        EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, spec.alignment);
    }
}
