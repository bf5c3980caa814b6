#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;

// A settings row for a text: label, field across the full width and description. What the user
// types is reported 500 ms after the last keystroke; an edit still waiting when the row goes
// away is reported then. A row that commits on finish hands its text over only when the user
// finishes the edit (Return, leaving the field, the row going away), so no half-typed text is
// ever taken. A password row hides its text until the eye button shows it.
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
    // From now on the text is handed to commit only when an edit is finished; onChanged still
    // hears of it after the pause (to judge it, never to store it). commit answers whether it
    // took the text: a refused text stays in the field as an unfinished edit.
    // commit must not reach into the row's owner: it may run while the owner is destroyed.
    void setCommitOnFinish(std::function<bool(const QString &)> commit);

    QLineEdit *field() const { return m_field; }
    // The eye button of a password row; null for a plain row.
    QAction *visibilityToggle() const { return m_toggle; }
    bool isTextVisible() const { return m_visible; }
    void togglePasswordVisibility();

    bool isEditing() const;
    bool hasPendingEdit() const { return m_debounce.isActive() || m_unfinished; }
    void flush();
    // Shows the stored value unless the user is at it.
    void refill(const QString &stored);
    // A line under the field that says what is wrong with the text; empty hides it.
    void setProblem(const QString &problem);
    QString problem() const;

private:
    void showVisibility();
    void commit();

    QLineEdit *m_field;
    QAction *m_toggle = nullptr;
    QLabel *m_problem;
    bool m_password;
    bool m_visible = false;
    std::function<void(const QString &)> m_onChanged;
    std::function<bool(const QString &)> m_commit;
    // Typed (or refused) and not yet taken by m_commit.
    bool m_unfinished = false;
    QTimer m_debounce;
};
