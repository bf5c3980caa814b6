#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;

// A settings row for a text: label, field across the full width and description. What the user
// types is reported 500 ms after the last keystroke; an edit still waiting when the row goes
// away is reported then. A password row hides its text until the eye button shows it.
class TextInputRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 500;

    // onChanged must not reach into the row's owner: it may run while the owner is destroyed.
    TextInputRow(const QString &label, const QString &description, const QString &value,
                 bool password, std::function<void(const QString &)> onChanged,
                 QWidget *parent = nullptr);
    ~TextInputRow() override;

    void setOnChanged(std::function<void(const QString &)> onChanged) {
        m_onChanged = std::move(onChanged);
    }

    QLineEdit *field() const { return m_field; }
    // The eye button of a password row; null for a plain row.
    QAction *visibilityToggle() const { return m_toggle; }
    bool isTextVisible() const { return m_visible; }
    void togglePasswordVisibility();

    bool isEditing() const;
    bool hasPendingEdit() const { return m_debounce.isActive(); }
    void flush();
    // Shows the stored value unless the user is at it.
    void refill(const QString &stored);
    // A line under the field that says what is wrong with the text; empty hides it.
    void setProblem(const QString &problem);
    QString problem() const;

private:
    void showVisibility();

    QLineEdit *m_field;
    QAction *m_toggle = nullptr;
    QLabel *m_problem;
    bool m_password;
    bool m_visible = false;
    std::function<void(const QString &)> m_onChanged;
    QTimer m_debounce;
};
