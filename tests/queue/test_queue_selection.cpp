// Selecting rows of the queue list and moving dragged rows.
#include <gtest/gtest.h>

#include "SettingsStore.h"
#include "VantoQueue.h"
#include "queue_fakes.h"
#include "test_files.h"

using namespace quorvane;

namespace {

// A queue holding one file per name, in that order, with the first one selected
// (as a first import leaves it).
class QueueWithFiles {
  public:
    // Imports the files through the queue's own entry point and returns only once the import has
    // ended, so a test starts with a settled list. The names must differ, because each one becomes
    // a file in the same directory. The checks here do not abort, so a failed import still lets
    // the test body run.
    explicit QueueWithFiles(const std::vector<std::string>& names)
        : queue(QString::fromStdString(dir.file("history")), store, QueueServices{.import = &import}) {
        for (const std::string& name : names) {
            qvtest::write_file(dir.file(name), {1, 2, 3});
            paths.push_back(dir.file(name));
        }
        queue.importURLs(paths);
        // The count below means something only after importing() has turned false.
        EXPECT_TRUE(qvtest::runUntil([&] { return !queue.importing(); }));
        EXPECT_EQ(names.size(), queue.vantos().size());
    }

    // Row numbers refer to the order of the constructor's names. After a move, at(0) still gives
    // the first imported path, wherever that row now stands.
    std::string at(size_t i) const { return paths.at(i); }
    std::vector<std::string> order() const {
        std::vector<std::string> names;
        for (const Vanto& v : queue.vantos()) names.push_back(v.name());
        return names;
    }

    // The members are built in this order and destroyed in reverse. The queue takes a path inside
    // dir, the store and a pointer to import, so it has to stay below all three.
    qvtest::TempDir dir;
    MemorySettingsStore store;
    qvtest::RecordingImport import;
    VantoQueue queue;
    std::vector<std::string> paths;
};

constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kToggle = Qt::ControlModifier;
const Qt::KeyboardModifiers kShiftToggle = Qt::ShiftModifier | Qt::ControlModifier;

struct Click {
    size_t row;
    Qt::KeyboardModifiers modifiers;
};

// Rows stand for paths here; an empty active or anchor means that the queue must report no focus
// or no anchor.
struct SelectionCase {
    const char* name;
    std::vector<Click> clicks;
    std::set<size_t> ids;
    std::optional<size_t> active;
    std::optional<size_t> anchor;
};

}  // namespace

// Row 0 is already selected when the clicks begin. That is why the cases without an anchor start
// by toggling row 0: this empties the selection and clears the anchor, so the Shift click on row 2
// selects row 2 alone.
TEST(QueueSelection, ClickTable) {
    // Clicking 5 and then Shift-clicking 2 selects 2 to 5 with the anchor still at 5.
    // Shift-clicking 7 replaces that with 5 to 7, while adding Control keeps the old range and
    // gives 2 to 7. A focus that is toggled off passes to the lowest selected row: from 2 to 6,
    // removing 2 puts it on 3.
    const std::vector<SelectionCase> cases = {
        {"plain click", {{3, kNone}}, {3}, 3, 3},
        {"other modifier bits are ignored", {{4, Qt::AltModifier | Qt::MetaModifier}}, {4}, 4, 4},
        {"Shift without an anchor acts as a plain click", {{0, kToggle}, {2, kShift}}, {2}, 2, 2},
        {"Shift and Control without an anchor toggle; the toggled image anchors the next range",
         {{0, kToggle}, {2, kShiftToggle}, {4, kShiftToggle}},
         {2, 3, 4},
         4,
         2},
        {"range from the anchor; the anchor stays", {{5, kNone}, {2, kShift}}, {2, 3, 4, 5}, 2, 5},
        {"a second range starts again from the anchor",
         {{5, kNone}, {2, kShift}, {7, kShift}},
         {5, 6, 7},
         7,
         5},
        {"with Control the second range is added",
         {{5, kNone}, {2, kShift}, {7, kShiftToggle}},
         {2, 3, 4, 5, 6, 7},
         7,
         5},
        {"toggling the only selected image leaves nothing",
         {{3, kNone}, {3, kToggle}},
         {},
         std::nullopt,
         std::nullopt},
        {"toggling adds and moves focus and anchor", {{1, kNone}, {4, kToggle}}, {1, 4}, 4, 4},
        {"toggling off an image that is neither focus nor anchor only removes it",
         {{1, kNone}, {3, kShift}, {2, kToggle}},
         {1, 3},
         3,
         1},
        {"toggling off the focus moves it to the first selected image; the anchor stays",
         {{6, kNone}, {2, kShift}, {2, kToggle}},
         {3, 4, 5, 6},
         3,
         6},
        {"toggling off the focus that is also the anchor moves both",
         {{2, kNone}, {4, kToggle}, {6, kToggle}, {6, kToggle}},
         {2, 4},
         2,
         2},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new queue for each case keeps one case's selection and anchor out of the next.
        QueueWithFiles f({"a.png", "b.png", "c.png", "d.png", "e.png", "f.png", "g.png", "h.png"});
        for (const Click& click : c.clicks) f.queue.select(f.at(click.row), click.modifiers);
        std::set<std::string> ids;
        for (size_t i : c.ids) ids.insert(f.at(i));
        EXPECT_EQ(ids, f.queue.selectedURLs());
        // The explicit optional gives both branches one type, since a string and nullopt have none
        // in common.
        EXPECT_EQ(c.active ? std::optional<std::string>(f.at(*c.active)) : std::nullopt,
                  f.queue.focusedURL());
        EXPECT_EQ(c.anchor ? std::optional<std::string>(f.at(*c.anchor)) : std::nullopt,
                  f.queue.selection().anchor);
    }
}

// Selecting everything leaves an existing focus and anchor alone; with neither set, both go to the
// first row.
TEST(QueueSelection, SelectAllKeepsTheFocus) {
    QueueWithFiles f({"a.png", "b.png", "c.png"});
    std::set<std::string> all(f.paths.begin(), f.paths.end());

    f.queue.select(f.at(1), kNone);
    f.queue.selectAll();
    EXPECT_EQ(all, f.queue.selectedURLs());
    EXPECT_EQ(f.at(1), f.queue.focusedURL());
    EXPECT_EQ(f.at(1), f.queue.selection().anchor);

    f.queue.select(f.at(0), kToggle);  // off: focus moves to b
    f.queue.select(f.at(1), kToggle);  // off: focus moves to c
    f.queue.select(f.at(2), kToggle);  // off: nothing focused
    // The second half tests selectAll without a focus, so it is pointless to go on if one remains.
    ASSERT_FALSE(f.queue.focusedURL());
    f.queue.selectAll();
    EXPECT_EQ(all, f.queue.selectedURLs());
    EXPECT_EQ(f.at(0), f.queue.focusedURL());
    EXPECT_EQ(f.at(0), f.queue.selection().anchor);
}

TEST(QueueSelection, SelectingWorksWhileWorking) {
    QueueWithFiles f({"a.png", "b.png"});
    // Holding the import keeps the queue working while the click below is made.
    f.import.hold();
    f.queue.importURLs({f.dir.file("missing.png")});
    ASSERT_TRUE(f.queue.isWorking());
    f.queue.select(f.at(1), kNone);
    EXPECT_EQ(f.at(1), f.queue.focusedURL());
    // The held import has to finish before the fixture is destroyed.
    f.import.release();
    ASSERT_TRUE(qvtest::runUntil([&] { return !f.queue.importing(); }));
}

TEST(QueueSelection, MoveTable) {
    // The rows in moving are looked up in list, while target is a file name; after chooses the
    // side of the target on which the moved rows land.
    struct MoveCase {
        const char* name;
        std::vector<std::string> list;
        std::set<size_t> moving;
        std::string target;
        bool after;
        std::vector<std::string> expected;
    };
    // Moving a and c before b in a, b, c, d gives a, c, b, d. When the target is itself moved, the
    // group gathers at its place: b and d dropped after b give a, b, d, c.
    const std::vector<MoveCase> cases = {
        {"one image after its neighbour",
         {"a.png", "b.png", "c.png"},
         {0},
         "b.png",
         true,
         {"b.png", "a.png", "c.png"}},
        {"the last image before the first",
         {"a.png", "b.png", "c.png"},
         {2},
         "a.png",
         false,
         {"c.png", "a.png", "b.png"}},
        {"two images keep their list order",
         {"a.png", "b.png", "c.png", "d.png"},
         {0, 2},
         "b.png",
         false,
         {"a.png", "c.png", "b.png", "d.png"}},
        {"a move onto one of the moved images",
         {"a.png", "b.png", "c.png", "d.png"},
         {1, 3},
         "b.png",
         true,
         {"a.png", "b.png", "d.png", "c.png"}},
        {"after the last image",
         {"a.png", "b.png", "c.png"},
         {0},
         "c.png",
         true,
         {"b.png", "c.png", "a.png"}},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        QueueWithFiles f(c.list);
        std::set<std::string> moving;
        // A set of paths carries no drag order, so the order of the moved rows can come only from
        // the list.
        for (size_t i : c.moving) moving.insert(f.at(i));
        // Selecting row 1 needs at least two names in every list. The selection is expected to
        // follow the file and not the position, so it must be equal before and after the move.
        f.queue.select(f.at(1), kNone);
        VantoQueue::Selection before = f.queue.selection();
        f.queue.move(moving, f.dir.file(c.target), c.after);
        EXPECT_EQ(c.expected, f.order());
        EXPECT_EQ(before, f.queue.selection());
    }
}

TEST(QueueSelection, MovesThatChangeNothingPublishNothing) {
    QueueWithFiles f({"a.png", "b.png", "c.png"});
    const std::vector<std::string> order = f.order();
    int changes = 0;
    // Connected after the fixture's import, so the signals of that import are not counted.
    QObject::connect(&f.queue, &VantoQueue::vantosChanged, [&] { ++changes; });

    // Putting a and b after b yields a, b, c again, which must not be announced as a change.
    f.queue.move({f.at(0), f.at(1)}, f.at(1), true);         // already in place
    f.queue.move({f.at(0)}, f.dir.file("gone.png"), false);  // target not queued
    f.queue.move({}, f.at(2), true);                         // nothing dragged
    f.queue.move({f.dir.file("gone.png")}, f.at(0), false);  // nothing queued dragged
    EXPECT_EQ(0, changes);
    EXPECT_EQ(order, f.order());

    // Refused while an import runs.
    f.import.hold();
    // The import stays held during the next move, which would otherwise give c, a, b. The missing
    // file adds no row, so the count must still be 0 once the import has ended.
    f.queue.importURLs({f.dir.file("missing.png")});
    f.queue.move({f.at(2)}, f.at(0), false);
    f.import.release();
    ASSERT_TRUE(qvtest::runUntil([&] { return !f.queue.importing(); }));
    EXPECT_EQ(order, f.order());
    EXPECT_EQ(0, changes);
}
