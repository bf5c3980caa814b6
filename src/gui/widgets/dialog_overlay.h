#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

// A modal layer over a whole window: a dimmed barrier with one dialog on it. Dialogs live inside
// the window they belong to, so they move with it and never get lost behind it. Layers stack;
// keys and focus stay inside the topmost one while it is open.
class DialogOverlay : public QWidget {
    Q_OBJECT
public:
    enum class Placement {
        centered,  // the content keeps its size hint and sits in the middle
        fillLayer, // the content covers the whole layer and places its own parts
    };

    // Takes ownership of content.
    explicit DialogOverlay(QWidget *content, bool dismissible,
                           Placement placement = Placement::centered);
    ~DialogOverlay() override;

    // Shows the layer over host's window (host itself when it is a window).
    void open(QWidget *host);
    // Closes with a value; the first close wins, later ones are ignored.
    void close(const QVariant &result = QVariant());
    // Closes when the barrier is clicked or Escape is pressed, when dismissible.
    void dismiss();

    bool isDismissible() const { return m_dismissible; }
    bool isFinished() const { return m_outcome->finished; }
    QVariant result() const { return m_outcome->result; }
    QWidget *content() const { return m_content; }

    // Runs once, after the layer has closed (also when it is destroyed unclosed), from the event
    // loop, never inside the click that closed it.
    void whenFinished(std::function<void(const QVariant &)> callback);

    // The open layers of all windows, oldest first.
    static QList<DialogOverlay *> openOverlays();
    static DialogOverlay *topmost();

    // co_await overlay->finished() gives the value the layer was closed with.
    struct Awaiter;
    Awaiter finished();

    // A widget inside the content that marks itself this way counts as barrier for clicks.
    static constexpr const char *kBarrierProperty = "nimbaraDialogBarrier";

Q_SIGNALS:
    void closed(const QVariant &result);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct Outcome {
        bool finished = false;
        QVariant result;
        std::vector<std::function<void(const QVariant &)>> callbacks;
    };
    void finish(const QVariant &result);
    void layoutContent();
    void focusContent();
    static void notify(const std::shared_ptr<Outcome> &outcome);

    QPointer<QWidget> m_content;
    bool m_dismissible;
    Placement m_placement;
    std::shared_ptr<Outcome> m_outcome = std::make_shared<Outcome>();
    QPointer<QWidget> m_previousFocus;

    friend struct Awaiter;
};

struct DialogOverlay::Awaiter {
    std::shared_ptr<DialogOverlay::Outcome> outcome;
    bool await_ready() const noexcept { return outcome->finished; }
    void await_suspend(std::coroutine_handle<> handle) {
        outcome->callbacks.push_back([handle](const QVariant &) { handle.resume(); });
    }
    QVariant await_resume() const { return outcome->result; }
};
