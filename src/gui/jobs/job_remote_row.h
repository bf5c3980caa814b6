#pragma once

#include "core/model/remote_item.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

// One place of the job editor (source, destination or an extra destination): the remote's
// icon, "remote:path" shortened to fit, and a Select button that opens the folder picker.
class JobRemoteRow : public QWidget {
    Q_OBJECT
public:
    explicit JobRemoteRow(std::function<void()> onSelect, QWidget *parent = nullptr);

    void setPlace(const std::optional<QString> &remote, const QString &path);
    QString displayText() const { return m_text; }
    // The remote as the picker should open it: the known remote, or a local stand-in.
    RemoteItem remoteItem() const;

    static QString displayTextFor(const std::optional<QString> &remote, const QString &path);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    std::optional<QString> m_remote;
    QString m_path;
    QString m_text;
    QLabel *m_icon;
    QLabel *m_label;
};
