#pragma once
// What a caller that sets a list's path or pattern and then reads its rows waits for: a folder
// slower to answer than the lists' grace is shown later (forms/lists.h).

#include <QTest>

#include "forms/lists.h"

namespace testsupport {

// Whether list came to show the whole of its path's listing within timeoutMs, running events.
inline bool listed(const forms::ListControl& list, int timeoutMs = 5000)
{
    return QTest::qWaitFor([&] { return list.listedWhole(); }, timeoutMs);
}

// Whether the directory list and the file list that follows it (DirList_Change) came to show the
// whole of one folder within timeoutMs.
inline bool listedTogether(const forms::DirListBox& dirs, const forms::FileListBox& files, int timeoutMs = 5000)
{
    return QTest::qWaitFor([&] { return dirs.listedWhole() && files.listedWhole() && files.path() == dirs.path(); },
                           timeoutMs);
}

}  // namespace testsupport
