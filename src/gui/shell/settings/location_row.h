#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QToolButton;

// A settings row for a path: label, field, browse button and description. What the user types
// is reported 500 ms after the last keystroke; a picked path at once, with "/" for "\". An edit
// still waiting when the row goes away (tab switch, dialog closed) is reported then, so that
// nothing typed is lost.
class LocationRow : public QWidget {
    Q_OBJECT
public:
    enum class PickerKind { folder, file, none };
    // Asks the user for a folder or a file; nullopt when cancelled.
    using Picker = std::function<std::optional<QString>(QWidget *parent, PickerKind kind)>;

    static constexpr int kDebounceMs = 500;

    // onChanged must not reach into the row's owner: it may run while the owner is destroyed.
    LocationRow(const QString &label, const QString &description, const QString &value,
                PickerKind kind, bool enabled, std::function<void(const QString &)> onChanged,
                QWidget *parent = nullptr);
    ~LocationRow() override;

    QLineEdit *field() const { return m_field; }
    QToolButton *browseButton() const { return m_browse; }
    QString label() const { return m_label; }

    void setRowEnabled(bool enabled);
    bool isRowEnabled() const { return m_enabled; }
    // The user is at it: the field has the focus or an edit waits to be reported.
    bool isEditing() const;
    bool hasPendingEdit() const { return m_debounce.isActive(); }
    // Reports a waiting edit now.
    void flush();
    // Shows the stored value unless the user is at it.
    void refill(const QString &stored);
    void browse();

    // The system's pickers unless replaced (tests).
    static void setPicker(Picker picker);

private:
    QString m_label;
    QLineEdit *m_field;
    QToolButton *m_browse = nullptr;
    PickerKind m_kind;
    bool m_enabled;
    std::function<void(const QString &)> m_onChanged;
    QTimer m_debounce;
};
