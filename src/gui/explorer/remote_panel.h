#pragma once

#include "core/model/remote_item.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;
class QVBoxLayout;
struct RemoteUsageAnswer;

// A remote card: icon, name and type, how much of its storage is used (RemoteUsage: asked once
// for the cards of both panels), and Open.
class RemotePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kUsedColor = 0xFF80B9E2;
    static constexpr QRgb kFreeColor = 0xFFACACAC;
    static constexpr QRgb kOtherColor = 0xFFAFCF3C;

    RemotePanel(RemoteItem remoteItem, bool inExplorerPanel, int panelIndex,
                std::function<void()> onRemoteChanged, QWidget *parent = nullptr);

    const RemoteItem &remoteItem() const { return m_remoteItem; }
    // The usage rows shown ("Used", "Free", "Other"), or the one text in their place.
    QStringList usageTexts() const;

    // Base text size for a card width: 7, 11, 13 or 14.
    static int baseTextSize(int width);

    // The ring's sections as percentages of used + free (+ other when reported); a free value
    // below 1 counts as 0, an unreported used as 0. Empty when the total is 0.
    static QList<double> ringShares(qint64 used, qint64 free, qint64 other);
    // The alias remotes of the list that point at a remote (their "remote" option begins with
    // its name and ":").
    static QStringList aliasesOf(const QString &remoteName, const QList<RemoteItem> &remotes);

    // Edit (the remote form) and Delete (after the alias check and a confirmation); the remote
    // manager's buttons, and the card's context menu in a panel's grid.
    void edit();
    void confirmDelete();
    // The context menu of a card in a panel's grid: Open, Edit, Delete.
    class QMenu *buildContextMenu();

    // Every card asks the server for its remote's usage again (the reload of the remote list).
    static void forgetUsage();

Q_SIGNALS:
    // The usage area has its answer.
    void usageShown();
    // Open was chosen, by the card's button or its menu.
    void opened();

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // `fresh`: ask the server even when a recent answer is kept (the remote was edited).
    void fetchUsage(bool fresh = false);
    void showUsage(const RemoteUsageAnswer &answer);
    void showUsageRows(const QList<std::tuple<QString, QColor, qint64>> &rows);
    void showUsageText(const QString &text);
    void applySizes();
    void open();
    QCoro::Task<> deleteRemote();

    RemoteItem m_remoteItem;
    bool m_inExplorerPanel;
    int m_panelIndex;
    std::function<void()> m_onRemoteChanged;
    QLabel *m_icon;
    QLabel *m_name;
    QLabel *m_type;
    QWidget *m_usage;
    QVBoxLayout *m_usageLayout;
    QWidget *m_openButton;
    QWidget *m_ring = nullptr;
    QStringList m_usageTexts;
    // Counts the usage requests; only the last one's answer is shown.
    quint64 m_usageGeneration = 0;
    // The usage is asked once the card is on the screen.
    bool m_usageWanted = true;
};
