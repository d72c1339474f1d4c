// The main window's keys for the queue: Ctrl+A selects every row, Delete and
// Backspace remove the selection, wherever the keyboard focus is in the window.
#ifndef QUORVANE_QUEUE_KEYBOARD_SHORTCUTS_H
#define QUORVANE_QUEUE_KEYBOARD_SHORTCUTS_H

#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <optional>

class QKeyEvent;
class QWidget;

namespace quorvane {

// Watches the key presses of the application and takes those aimed at the window
// that holds `area` (looked up at each key, so the area may move into its window
// later):
// - with a text field focused, every key goes to the field;
// - Ctrl alone with A: calls selectAll; the key is taken when it returns true;
// - Delete (forward delete, also the keypad's) or Backspace without Shift, Ctrl,
//   Alt or Meta (Caps Lock and the keypad do not count): a repeat (see isRepeat)
//   is taken and
//   ignored (holding the key removes once); otherwise calls removeSelection and
//   takes the key when it returns true;
// - every other key, and every key of another window, passes on.
// Each action says whether it handled the key. Main thread.
class QueueKeyboardShortcuts : public QObject {
    Q_OBJECT
  public:
    QueueKeyboardShortcuts(QWidget* area, std::function<bool()> selectAll,
                           std::function<bool()> removeSelection);
    ~QueueKeyboardShortcuts() override;

    // What happens to a key press aimed at the window (the rules above, without
    // the window and text-field tests).
    enum class Outcome { Pass, SelectAll, RemoveSelection, Swallow };
    static Outcome outcome(int key, Qt::KeyboardModifiers modifiers, bool isRepeat);

    // Whether a press of a key is the keyboard's auto-repeat: Qt says so, or the
    // key was still down (a window system that sends repeats as presses alone),
    // or the key's last release came at the very same time with no other key in
    // between (one that sends each repeat as a release and a press stamped alike;
    // Qt tells those apart only when the press has already arrived as it looks at
    // the release). `releasedAt` is that release, none once another key came.
    static bool isRepeat(bool reportedRepeat, bool keyDown, std::optional<unsigned long> releasedAt,
                         unsigned long pressedAt);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<QWidget> area_;
    std::function<bool()> selectAll_;
    std::function<bool()> removeSelection_;
    // Per delete key: whether it is down, and when it was last let go (forgotten
    // at any other key: fast typing gives distinct presses one stamp too).
    struct KeyState {
        bool down = false;
        std::optional<unsigned long> releasedAt;
    };
    std::map<int, KeyState> keys_;
};

}  // namespace quorvane

#endif
