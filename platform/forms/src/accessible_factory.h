#pragma once
// Qt asks every installed accessibility factory about every object, so each of ours is
// installed once, the first time a widget needs it.

#include <QAccessible>

namespace forms::detail {

template <QAccessible::InterfaceFactory factory>
void installAccessibleFactoryOnce()
{
    static const bool installed = (QAccessible::installFactory(factory), true);
    (void)installed;
}

}  // namespace forms::detail
