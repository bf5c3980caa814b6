#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class DialogOverlay;

// A sheet at the bottom of the window that lists the values an option may take (each with its
// explanation); a click picks one, a click above the sheet or Escape closes it.
class OptionChoiceSheet : public QWidget {
    Q_OBJECT
public:
    struct Choice {
        QString value;
        QString help;
    };

    // Opens over context's window and completes with the chosen value, or nothing.
    static QCoro::Task<std::optional<QString>> choose(QWidget *context, QString title, QString help,
                                                      QList<Choice> choices);
    static OptionChoiceSheet *open(QWidget *context, const QString &title, const QString &help,
                                   const QList<Choice> &choices);

    OptionChoiceSheet(const QString &title, const QString &help, const QList<Choice> &choices,
                      QWidget *parent = nullptr);
    DialogOverlay *overlay() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_panel = nullptr;
};
