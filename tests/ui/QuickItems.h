#pragma once

#include <QQuickItem>
#include <QString>

namespace quelm::quickitems {

// The item named `name` (its objectName) at or below `root`, or null.
inline QQuickItem* child(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* c : root->childItems())
        if (QQuickItem* found = child(c, name)) return found;
    return nullptr;
}

// Whether that item exists and is visible.
inline bool shows(QQuickItem* root, const QString& name) {
    QQuickItem* i = child(root, name);
    return i && i->isVisible();
}

}  // namespace quelm::quickitems
