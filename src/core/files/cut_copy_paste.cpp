/*
 * Holds the copied or cut entries and emits changed() after each replacement or clearing, with the
 * new state already in place for the slots to read.
 */
#include "core/files/cut_copy_paste.h"

#include "core/base/app_log.h"

CutCopyPaste *CutCopyPaste::instance() {
    static CutCopyPaste *clipboard = new CutCopyPaste;
    return clipboard;
}

void CutCopyPaste::copyItem(const FileItemPtr &item) {
    setItems({item}, false);
}

void CutCopyPaste::cutItem(const FileItemPtr &item) {
    setItems({item}, true);
}

void CutCopyPaste::setItems(const QList<FileItemPtr> &items, bool isCut) {
    QList<FileItemPtr> own;
    own.reserve(items.size());
    for (const FileItemPtr &item : items) {
        // Null entries are dropped, so code that walks m_items can dereference without a check.
        if (item)
            own.append(item);
    }
    m_items = std::move(own);
    m_isCut = isCut;
    Q_EMIT changed();
}

void CutCopyPaste::clearItems() {
    m_items = QList<FileItemPtr>();
    Q_EMIT changed();
}

void CutCopyPaste::toStringItems() const {
    for (const FileItemPtr &item : m_items)
        appLogDebug(item->Path);
}
