#pragma once

#include "core/remotes/new_remote_provider_item.h"
#include "gui/remotes/remote_dialog_frame.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

class CustomMainMenuButton;
class ProviderTile;
class QGridLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QTabBar;

// The first step of adding a remote: every provider the selected server offers as a tile,
// sorted into tabs by kind, with a search field. A tile opens the remote form; found NAS
// devices are offered in the header.
class NewRemoteDialog : public RemoteDialogFrame {
    Q_OBJECT
public:
    // The tabs, in order; each label is the value's name in every language.
    enum class RemoteTabCategory { all, personal, s3_compatible, servers, virtual_, business };
    static QString tabLabel(RemoteTabCategory tab);
    static const QList<RemoteTabCategory> &tabs();

    // Opens the picker over context's window; a click outside closes it.
    static NewRemoteDialog *show(QWidget *context);

    explicit NewRemoteDialog(QWidget *parent = nullptr);

    const QList<NewRemoteProviderItem> &newRemoteProviders() const { return m_providers; }
    // The items of a tab for the current search.
    QList<NewRemoteProviderItem> itemsOf(RemoteTabCategory tab) const;
    static QList<NewRemoteProviderItem> filterBySearch(const QList<NewRemoteProviderItem> &items,
                                                       const QString &search);
    RemoteTabCategory selectedTab() const { return m_selectedTab; }
    void selectTab(RemoteTabCategory tab);
    void setSearchText(const QString &text);
    QList<ProviderTile *> tiles() const { return m_tiles; }
    bool showsNasButton() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void rebuilt();

protected:
    void changeEvent(QEvent *event) override;

private:
    void buildUi();
    void retranslate();
    void rebuild();
    void rebuildHeader();
    void openForm(const NewRemoteProviderItem &item);
    QCoro::Task<void> runNasFlow();

    QList<NewRemoteProviderItem> m_providers;
    QList<NewRemoteProviderItem> m_shown;
    QString m_search;
    RemoteTabCategory m_selectedTab = RemoteTabCategory::all;

    QLabel *m_title = nullptr;
    CustomMainMenuButton *m_nasButton = nullptr;
    QLineEdit *m_searchField = nullptr;
    QTabBar *m_tabBar = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_grid = nullptr;
    QGridLayout *m_gridLayout = nullptr;
    QList<ProviderTile *> m_tiles;
};
