#pragma once

#include "core/model/file_item.h"

#include <QList>
#include <QObject>

// The explorer's own clipboard of listing entries, one for the whole process and both panels,
// apart from the system clipboard. It always keeps a list of its own: callers hand it copies, so
// a later change of a selection never changes what a paste brings.
class CutCopyPaste : public QObject {
    Q_OBJECT
public:
    static CutCopyPaste *instance();

    QList<FileItemPtr> items() const { return m_items; }
    bool isCut() const { return m_isCut; }
    bool hasItems() const { return !m_items.isEmpty(); }
    int count() const { return int(m_items.size()); }

    void copyItem(const FileItemPtr &item);
    void cutItem(const FileItemPtr &item);
    // Several entries at once; the list is copied.
    void setItems(const QList<FileItemPtr> &items, bool isCut);
    // Empties the list; isCut keeps its value.
    void clearItems();
    // One debug line per entry with its Path.
    void toStringItems() const;

Q_SIGNALS:
    void changed();

private:
    CutCopyPaste() = default;

    QList<FileItemPtr> m_items;
    bool m_isCut = false;
};
