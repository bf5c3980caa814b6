#pragma once

#include <QWidget>

// Tab 3 of the settings: entry points to the proxy settings, the connection manager and the
// application log. It stores nothing of its own.
class SettingsNetworkMiscTab : public QWidget {
    Q_OBJECT
public:
    explicit SettingsNetworkMiscTab(QWidget *parent = nullptr);

    void openProxySettings();
    void openConnectionManager();
    void openApplicationLog();
};
