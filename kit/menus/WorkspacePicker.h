// A single choice among values, as a workspace menu.
#ifndef QV_KIT_WORKSPACEPICKER_H
#define QV_KIT_WORKSPACEPICKER_H

#include <functional>
#include <optional>
#include <vector>

#include "KitBinding.h"
#include "WorkspaceMenu.h"

namespace quorvane {

// A WorkspaceMenu with a label that lists `options` in order, titled by `title`:
// the face shows the current selection's title, its row carries the check mark,
// the `recommended` option the "推荐" badge. Choosing a row closes the list, then
// writes the option through the binding. The owner calls refresh() when the
// selection changes elsewhere. T needs ==.
template <typename T>
class WorkspacePicker : public WorkspaceMenu {
  public:
    WorkspacePicker(const QString& label, KitBinding<T> selection, std::vector<T> options,
                    std::optional<double> minimumWidth, std::function<QString(const T&)> title,
                    std::optional<T> recommended = std::nullopt, QWidget* parent = nullptr)
        : WorkspaceMenu(QString(), label, {}, minimumWidth, false, parent),
          selection_(std::move(selection)),
          options_(std::move(options)),
          titleOf_(std::move(title)),
          recommended_(std::move(recommended)) {
        refresh();
    }

    // Re-reads the selection: face title and rows.
    void refresh() {
        const T current = selection_.get();
        std::vector<WorkspaceMenuItem> items;
        items.reserve(options_.size());
        for (const T& option : options_) {
            WorkspaceMenuItem item;
            item.title = titleOf_(option);
            item.isSelected = option == current;
            item.isRecommended = recommended_ && *recommended_ == option;
            item.action = [this, option] {
                selection_.set(option);
                refresh();
            };
            items.push_back(std::move(item));
        }
        setTitle(titleOf_(current));
        setItems(std::move(items));
    }

    const std::vector<T>& options() const { return options_; }

  private:
    KitBinding<T> selection_;
    std::vector<T> options_;
    std::function<QString(const T&)> titleOf_;
    std::optional<T> recommended_;
};

}  // namespace quorvane

#endif
