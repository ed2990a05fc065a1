// Two waits over one widget (the file list waits for its folder and for the file chosen in it):
// each puts back only the pointer it showed.

#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>

#include "forms/answer_wait.h"

namespace {

void fire(QObject& owner, const char* name)
{
    auto* timer = owner.findChild<QTimer*>(QString::fromLatin1(name));
    ASSERT_NE(timer, nullptr) << name;
    ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
}

}  // namespace

TEST(AnswerWait, AWaitOverAWidgetAnotherWaitShowsBusyOverLeavesItsPointerAlone)
{
    QWidget list;
    forms::AnswerWait folder(&list, QStringLiteral("folder"));
    forms::AnswerWait file(&list, QStringLiteral("file"));
    folder.start("d:\\slow");
    fire(folder, "folderBusyTimer");
    ASSERT_EQ(list.cursor().shape(), Qt::BusyCursor);

    // A file answers before its wait shows anything, and another is started afresh.
    file.start("d:\\slow\\a.wav");
    file.stop();
    file.start("d:\\slow\\b.wav");
    EXPECT_EQ(list.cursor().shape(), Qt::BusyCursor) << "the folder is still read";

    fire(file, "fileBusyTimer");
    folder.stop();
    file.stop();
    EXPECT_NE(list.cursor().shape(), Qt::BusyCursor);
}
