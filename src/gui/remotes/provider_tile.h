#pragma once

#include "core/remotes/new_remote_provider_item.h"

#include <QWidget>

class QLabel;
class QVariantAnimation;

// One provider of the new-remote picker: its icon and name; the whole tile explains the backend
// in its tooltip and reacts to the pointer with a soft accent tint.
class ProviderTile : public QWidget {
    Q_OBJECT
public:
    explicit ProviderTile(const NewRemoteProviderItem &item, QWidget *parent = nullptr);

    const NewRemoteProviderItem &item() const { return m_item; }
    // A description cut into lines of 65 characters, each followed by a line break.
    static QString wrapDescription(const QString &description);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void chosen(const NewRemoteProviderItem &item);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void animateHover(qreal target);
    void updateName();

    NewRemoteProviderItem m_item;
    QLabel *m_icon;
    QLabel *m_name;
    QVariantAnimation *m_hover;
    qreal m_hoverAmount = 0;
};
