#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;

// A dense settings row: the checkbox first, then the title with its subtitle in caption style
// below. A click anywhere on the row toggles it and reports the new value.
class DenseCheckboxTile : public QWidget {
    Q_OBJECT
public:
    DenseCheckboxTile(const QString &title, const QString &subtitle, bool value,
                      std::function<void(bool)> onChanged, QWidget *parent = nullptr);

    bool isChecked() const;
    // Shows a stored value without reporting it.
    void setValue(bool value);
    QCheckBox *checkBox() const { return m_box; }
    QString title() const;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QCheckBox *m_box;
    QLabel *m_title;
    std::function<void(bool)> m_onChanged;
};
