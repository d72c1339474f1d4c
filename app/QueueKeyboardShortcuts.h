// The main window's keys for the queue: Ctrl+A selects every row, Delete and
// Backspace remove the selection, wherever the keyboard focus is in the window.
#ifndef QUORVANE_QUEUE_KEYBOARD_SHORTCUTS_H
#define QUORVANE_QUEUE_KEYBOARD_SHORTCUTS_H

#include <QObject>
#include <QPointer>
#include <functional>

class QKeyEvent;
class QWidget;

namespace quorvane {

// Watches the key presses of the application and takes those aimed at `window`:
// - with a text field focused, every key goes to the field;
// - Ctrl alone with A: calls selectAll; the key is taken when it returns true;
// - Delete or Backspace without Shift, Ctrl, Alt or Meta: a repeat is taken and
//   ignored (holding the key removes once); otherwise calls removeSelection and
//   takes the key when it returns true;
// - every other key, and every key of another window, passes on.
// Each action says whether it handled the key. Main thread.
class QueueKeyboardShortcuts : public QObject {
    Q_OBJECT
  public:
    QueueKeyboardShortcuts(QWidget* window, std::function<bool()> selectAll,
                           std::function<bool()> removeSelection);
    ~QueueKeyboardShortcuts() override;

    // What happens to a key press aimed at the window (the rules above, without
    // the window and text-field tests).
    enum class Outcome { Pass, SelectAll, RemoveSelection, Swallow };
    static Outcome outcome(int key, Qt::KeyboardModifiers modifiers, bool isRepeat);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<QWidget> window_;
    std::function<bool()> selectAll_;
    std::function<bool()> removeSelection_;
};

}  // namespace quorvane

#endif
