// Selection of the queue list (click, range, toggle, select all) and moving
// dragged rows to a new place.
#include <algorithm>

#include "VantoQueue.h"

namespace quorvane {

namespace {

// Turns clicks and drags on the queue list into a new selection or a new order. Both look images
// up by id in vantos_, so ranges and fallbacks follow the list as it stands now. Each change is
// built on a local value and handed over whole through setSelection or setVantos.
std::optional<size_t> positionOf(const std::vector<Vanto>& vantos, const std::string& url) {
    for (size_t i = 0; i < vantos.size(); ++i) {
        if (vantos[i].id() == url) return i;
    }
    return std::nullopt;
}

// The first queued image, in list order, that is among ids.
std::optional<std::string> firstSelected(const std::vector<Vanto>& vantos, const std::set<std::string>& ids) {
    for (const Vanto& v : vantos) {
        if (ids.count(v.id())) return v.id();
    }
    return std::nullopt;
}

}  // namespace

void VantoQueue::select(const std::string& url, Qt::KeyboardModifiers modifiers) {
    const bool range = modifiers.testFlag(Qt::ShiftModifier);
    const bool toggle = modifiers.testFlag(Qt::ControlModifier);
    // Edited as a copy, so selection_ changes only through setSelection.
    Selection next = selection_;

    if (range && next.anchor) {
        std::optional<size_t> anchorAt = positionOf(vantos_, *next.anchor);
        std::optional<size_t> clickedAt = positionOf(vantos_, url);
        // If the anchor or the clicked image is no longer queued, no range can be formed and the
        // click is handled as a toggle or a plain click.
        if (anchorAt && clickedAt) {
            size_t lo = std::min(*anchorAt, *clickedAt);
            size_t hi = std::max(*anchorAt, *clickedAt);
            if (!toggle) next.ids.clear();
            // With the anchor at 4 and a click at 1, rows 1 to 4 are selected. The anchor stays,
            // so a following Shift click at 6 selects 4 to 6. With Ctrl held too, the range is
            // added to the earlier selection.
            for (size_t i = lo; i <= hi; ++i) next.ids.insert(vantos_[i].id());
            next.active = url;
            setSelection(std::move(next));
            return;
        }
    }

    if (toggle) {
        if (!next.ids.count(url)) {
            next.ids.insert(url);
            next.active = url;
            next.anchor = url;
        } else {
            next.ids.erase(url);
            // Removing the active image passes that role to the first one still selected. The
            // anchor follows active, so this must come first; when nothing is left, both end up
            // empty.
            if (next.active == url) next.active = firstSelected(vantos_, next.ids);
            if (next.anchor == url) next.anchor = next.active;
        }
        setSelection(std::move(next));
        return;
    }

    setSelection(Selection{{url}, url, url});
}

void VantoQueue::selectAll() {
    if (vantos_.empty()) return;
    // Keeps the active image where there is one, so selecting all does not move the focus to the
    // top.
    std::string focus = selection_.active ? *selection_.active : vantos_.front().id();
    Selection all;
    for (const Vanto& v : vantos_) all.ids.insert(v.id());
    all.active = focus;
    all.anchor = focus;
    setSelection(std::move(all));
}

void VantoQueue::move(const std::set<std::string>& images, const std::string& target, bool after) {
    if (isWorking() || images.empty()) return;
    std::optional<size_t> t = positionOf(vantos_, target);
    if (!t) return;
    std::vector<Vanto> moving;
    std::vector<Vanto> staying;
    size_t stayingInFront = 0;
    // A position in the old list, before anything is taken out. Moving A and D after C in A B C D
    // E gives insertion 3; B and C stay in front, so the result is B C A D E.
    const size_t insertion = after ? *t + 1 : *t;
    for (size_t i = 0; i < vantos_.size(); ++i) {
        if (images.count(vantos_[i].id())) {
            // Collected in list order, so dragged rows keep their order among themselves. The
            // target may itself be one of them.
            moving.push_back(vantos_[i]);
        } else {
            if (i < insertion) ++stayingInFront;
            staying.push_back(vantos_[i]);
        }
    }
    if (moving.empty()) return;
    std::vector<Vanto> reordered;
    reordered.reserve(vantos_.size());
    reordered.insert(reordered.end(), staying.begin(),
                     staying.begin() + static_cast<ptrdiff_t>(stayingInFront));
    reordered.insert(reordered.end(), moving.begin(), moving.end());
    reordered.insert(reordered.end(), staying.begin() + static_cast<ptrdiff_t>(stayingInFront),
                     staying.end());
    // setVantos publishes only when the order actually differs.
    setVantos(std::move(reordered));
}

}  // namespace quorvane
