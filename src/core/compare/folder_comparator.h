#pragma once

#include "core/compare/compact_file_item.h"
#include "core/compare/compare_walk.h"
#include "core/model/connection_info.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class AppContext;

// Compares two folders of the selected server (any two remotes, or a local disk): it lists both
// trees level by level and pairs their entries by name and size (and one hash when asked).
//
//     FolderComparator comparator(left, leftPath, right, rightPath);
//     auto walk = comparator.compareFolders(leftPath, rightPath, std::nullopt);
//     while (auto batch = co_await walk->next()) ...   // comparator.stop() ends it
class FolderComparator {
public:
    FolderComparator(QString srcRemote, QString srcPath, QString dstRemote, QString dstPath);

    const QString &srcRemote() const { return m_srcRemote; }
    const QString &dstRemote() const { return m_dstRemote; }
    const QString &srcPath() const { return m_srcPath; }
    const QString &dstPath() const { return m_dstPath; }
    bool isCancelled() const { return m_cancelled; }

    void setRemote(QString left, QString right);
    void setFolderPath(QString left, QString right);
    // Clears the stop flag for the next walk; a walk that was stopped stays stopped.
    void reset();
    // Stops the current walk at its next listing boundary: the level being listed gives no rows.
    void stop();

    // How many listings may run ahead of the walk (1: strictly one after another).
    void setListingsAhead(int count) { m_listingsAhead = count; }
    // Reads the trees this way whatever the run prefers (tests and benchmarks compare the two).
    void setListingMode(std::optional<CompareWalk::ListingMode> mode) { m_forcedMode = mode; }
    // Where failed listings are recorded (the call log); null records nothing.
    void setContext(AppContext *context) { m_context = context; }

    // The entries of one folder; empty when stopped or when the listing failed.
    QCoro::Task<QList<CompactFileItem>> fetchFileList(QString remote, QString path,
                                                      std::optional<QString> hashType);
    // A walk of the two trees from these folders (either may be absent), on the server selected
    // now.
    std::shared_ptr<CompareWalk>
    compareFolders(std::optional<QString> leftPath, std::optional<QString> rightPath,
                   std::optional<QString> hashType,
                   CompareWalk::ListingMode mode = CompareWalk::ListingMode::recursive);

private:
    QString m_srcRemote;
    QString m_srcPath;
    QString m_dstRemote;
    QString m_dstPath;
    bool m_cancelled = false;
    int m_listingsAhead = CompareWalk::kDefaultListingsAhead;
    std::optional<CompareWalk::ListingMode> m_forcedMode;
    AppContext *m_context = nullptr;
    std::weak_ptr<CompareWalk> m_walk;
};
