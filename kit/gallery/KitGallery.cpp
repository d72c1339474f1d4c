/*
 * Builds sheets of sample controls in fixed states and saves them as PNG files, once in the light
 * and once in the dark appearance. renderAll() drives the work: it changes shared preferences,
 * builds a sheet, shows it off screen, lets its events run, grabs the picture and deletes the
 * sheet. The sheet methods fill the grid of a common Sheet widget and force states without real
 * input. Settings used by the samples live in function-local statics, which outlast the sheets and
 * carry over from one appearance to the next.
 */
#include "KitGallery.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <functional>

#include "AccessibilityPreferences.h"
#include "AppearanceSetting.h"
#include "AppearanceSettings.h"
#include "ExportFormatPicker.h"
#include "SettingsStore.h"
#include "WorkspaceMenu.h"
#include "WorkspaceMenuList.h"
#include "WorkspaceMenuRow.h"
#include "WorkspacePicker.h"
#include "AppearanceContext.h"
#include "DesignIcon.h"
#include "FadingScrollView.h"
#include "FloatingPanelMaterial.h"
#include "GlassBackdrop.h"
#include "GlassSettings.h"
#include "KitPainting.h"
#include "PanelBackground.h"
#include "PanelWindowButton.h"
#include "PanelWindowButtonStyle.h"
#include "WorkspaceButton.h"
#include "WorkspaceMessagePanel.h"
#include "WorkspacePanelHeader.h"
#include "WorkspaceHover.h"
#include "WorkspaceSpinner.h"
#include "WorkspaceSwitch.h"
#include "WorkspaceTheme.h"
#include "GalleryFont.h"

namespace quorvane {
namespace {

enum class State { Enabled, Disabled, Hovered, Pressed };
// This order sets the columns of the state headers. panelsSheet() also pairs it by index with its
// own list of titles, so the two must change together.
constexpr State kStates[] = {State::Enabled, State::Disabled, State::Hovered, State::Pressed};

QString stateTitle(State s) {
    switch (s) {
        case State::Enabled:
            return QStringLiteral("正常");
        case State::Disabled:
            return QStringLiteral("停用");
        case State::Hovered:
            return QStringLiteral("悬停");
        case State::Pressed:
            return QStringLiteral("按下");
    }
    return {};
}

// A sheet: a stand-in desktop picture under the glass backdrop, content on top.
class Sheet : public QWidget {
  public:
    // The backdrop is a child but not in the layout, so it can cover the margins too;
    // resizeEvent() gives it its size. The stretch at the end takes spare height, which keeps the
    // grid directly below the heading.
    explicit Sheet(const QString& title) {
        backdrop_ = new GlassBackdrop(this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 20, 24, 24);
        layout->setSpacing(14);
        auto* heading = new QLabel(title);
        heading->setFont(KitPainting::systemFont(KitPainting::kTitle2Size, QFont::Bold));
        layout->addWidget(heading);
        grid = new QGridLayout();
        grid->setHorizontalSpacing(18);
        grid->setVerticalSpacing(12);
        layout->addLayout(grid);
        layout->addStretch(1);
    }
    // Filled directly by the sheet methods. addLayout() hands it to the outer layout, so it is not
    // deleted here.
    QGridLayout* grid;

  protected:
    void resizeEvent(QResizeEvent*) override {
        // No layout manages the backdrop, so it would keep its old size without this. lower()
        // keeps it beneath the heading and grid content, which are its siblings.
        backdrop_->setGeometry(rect());
        backdrop_->lower();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The gradient runs from the top left corner to the bottom right, so what lies behind a
        // translucent sample depends on its place in the sheet.
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0.0, QColor(0x3B6EA8));
        g.setColorAt(0.5, QColor(0xC77B5A));
        g.setColorAt(1.0, QColor(0x4E8F63));
        p.fillRect(rect(), g);
    }

  private:
    GlassBackdrop* backdrop_;
};

QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    label->setFont(KitPainting::systemFont(12, QFont::DemiBold));
    QPalette pal = label->palette();
    // Resolved once and stored in the label's palette. A caption therefore keeps the colour of the
    // appearance in force when it was made.
    pal.setColor(QPalette::WindowText, WorkspaceTheme::secondaryText().resolve());
    label->setPalette(pal);
    return label;
}

// Writes into row 0 from column0 on. Sheets pass 1, which leaves column 0 for row captions and
// puts the four titles in columns 1 to 4.
void addStateHeader(QGridLayout* grid, int column0) {
    int c = column0;
    for (State s : kStates) grid->addWidget(caption(stateTitle(s)), 0, c++);
}

// Forces a state by calling the widget, with no pointer or key event. W needs setEnabled(),
// setDown() and a hover() with setHovering(), and all must compile even if a caller never uses
// that state. Nothing is undone, so each state needs a new widget.
template <typename W>
void applyState(W* w, State s) {
    switch (s) {
        case State::Enabled:
            break;
        case State::Disabled:
            w->setEnabled(false);
            break;
        case State::Hovered:
            w->hover()->setHovering(true);
            break;
        case State::Pressed:
            w->setDown(true);
            break;
    }
}

}  // namespace

// The names become file names, such as buttons-light.png. Their order must match the list of
// makers in renderAll(), which is paired with them by index; a swap would save pictures under the
// wrong name.
QStringList KitGallery::sheetNames() {
    return {"buttons", "switches", "materials", "icons", "scroll", "panels", "messages", "menus", "settings"};
}

QWidget* KitGallery::buttonsSheet() {
    auto* sheet = new Sheet(QStringLiteral("按钮"));
    addStateHeader(sheet->grid, 1);
    // The texts are plain char literals decoded with QString::fromUtf8() when used, so they have
    // to be UTF-8 in the compiled program.
    const struct {
        WorkspaceButtonStyle::Kind kind;
        const char* name;
        const char* label;
    } rows[] = {
        {WorkspaceButtonStyle::Kind::Neutral, "普通", "选择文件夹"},
        {WorkspaceButtonStyle::Kind::Quiet, "安静", "清空列表"},
        {WorkspaceButtonStyle::Kind::Selected, "选中", "知道了"},
        {WorkspaceButtonStyle::Kind::UpdateAvailable, "可更新", "有新版本"},
        {WorkspaceButtonStyle::Kind::Primary, "主要", "开始压缩"},
    };
    // Row 0 already holds the state titles.
    int r = 1;
    for (const auto& row : rows) {
        sheet->grid->addWidget(caption(QString::fromUtf8(row.name)), r, 0);
        int c = 1;
        for (State s : kStates) {
            auto* b = new WorkspaceButton(QString::fromUtf8(row.label), row.kind);
            applyState(b, s);
            // The alignment keeps the button at its preferred size; without one the grid may
            // stretch it over the cell.
            sheet->grid->addWidget(b, r, c++, Qt::AlignLeft | Qt::AlignVCenter);
        }
        ++r;
    }
    return sheet;
}

QWidget* KitGallery::switchesSheet() {
    auto* sheet = new Sheet(QStringLiteral("开关"));
    addStateHeader(sheet->grid, 1);
    const struct {
        const char* name;
        bool on;
        WorkspaceSwitchStyle style;
    } rows[] = {
        {"开", true, WorkspaceSwitchStyle()},
        {"关", false, WorkspaceSwitchStyle()},
        {"靠右", true, WorkspaceSwitchStyle(true, true)},
        {"无标签", false, WorkspaceSwitchStyle(false, false)},
    };
    int r = 1;
    for (const auto& row : rows) {
        sheet->grid->addWidget(caption(QString::fromUtf8(row.name)), r, 0);
        int c = 1;
        for (State s : kStates) {
            auto* w = new WorkspaceSwitch(QStringLiteral("替换原图"), row.style);
            w->setChecked(row.on);
            // At its natural width a trailing switch looks like a leading one, as label, spacing
            // and track fill it. At 170 the track starts at 131, which opens a gap beyond the
            // usual 8 if the label is narrower than 123.
            if (row.style.alignsTrailing()) w->setMinimumWidth(170);
            applyState(w, s);
            // Added without an alignment, unlike the buttons, so a trailing switch can expand over
            // its cell.
            sheet->grid->addWidget(w, r, c++);
        }
        ++r;
    }
    return sheet;
}

QWidget* KitGallery::materialsSheet() {
    auto* sheet = new Sheet(QStringLiteral("材质"));
    // Fixes the size, centres a caption in w and returns w, so that a tile can be made and added
    // to the grid in one expression. It installs a layout, so w must not have one yet.
    const auto tile = [](QWidget* w, const QString& text) {
        w->setFixedSize(150, 90);
        auto* l = new QVBoxLayout(w);
        l->addWidget(caption(text), 0, Qt::AlignCenter);
        return w;
    };
    // Glass washes at three transparencies, with and without the tint.
    static GlassSettings settings[6];
    const double percents[] = {0, 40, 100};
    int c = 0;
    for (int tint = 0; tint < 2; ++tint) {
        for (double percent : percents) {
            // c runs from 0 to 5 across both tint rows, so c % 3 is the column and the index
            // equals c: the tinted tile at 40 is c = 4, slot 3 + 1. A slot per tile keeps one
            // tile's values from changing another's. Both values are set again on each call, since
            // the slots are static.
            GlassSettings& s = settings[tint * 3 + c % 3];
            s.setTransparency(percent);
            s.setUseCustomTint(tint == 1);
            auto* holder = new QWidget();
            // Made before tile() adds the caption, as later siblings stack above earlier ones and
            // the text would otherwise be covered. It is outside the layout, so it gets the tile's
            // 150 by 90 by hand.
            auto* backdrop = new GlassBackdrop(s, holder);
            backdrop->setGeometry(0, 0, 150, 90);
            tile(
                holder,
                QStringLiteral("透明度 %1%2").arg(percent).arg(tint ? QStringLiteral(" · 着色") : QString()));
            sheet->grid->addWidget(holder, tint, c % 3);
            ++c;
        }
    }
    sheet->grid->addWidget(tile(new PanelBackground(), QStringLiteral("面板背景")), 2, 0);
    sheet->grid->addWidget(
        tile(new PanelBackground(WorkspaceTheme::raisedPanelFill()), QStringLiteral("凸起面板")), 2, 1);
    sheet->grid->addWidget(tile(new FloatingPanelMaterial(), QStringLiteral("浮动面板")), 2, 2);
    return sheet;
}

QWidget* KitGallery::iconsSheet() {
    auto* sheet = new Sheet(QStringLiteral("图标"));
    const QStringList names = {
        "upload",       "photo",        "warning",       "folder",       "help",           "history",
        "reset-output", "chevron-left", "chevron-right", "chevron-down", "chevron-picker", "checkmark",
        "spinner",      "zoom-in",      "zoom-out",      "expand",       "restore",        "panel-close"};
    int i = 0;
    for (const QString& name : names) {
        auto* cell = new QWidget();
        auto* l = new QVBoxLayout(cell);
        l->setSpacing(4);
        l->addWidget(new DesignIcon(name, 24, name != "warning"), 0, Qt::AlignCenter);
        l->addWidget(caption(name), 0, Qt::AlignCenter);
        // Fills six columns row by row, so index 7 lands in row 1, column 1. The 18 names end in
        // row 2 and the spinner takes row 3; a nineteenth name would land on top of it.
        sheet->grid->addWidget(cell, i / 6, i % 6);
        ++i;
    }
    auto* spinners = new QWidget();
    auto* row = new QHBoxLayout(spinners);
    row->addWidget(caption(QStringLiteral("加载中")));
    row->addWidget(new WorkspaceSpinner());
    sheet->grid->addWidget(spinners, 3, 0, 1, 2);
    return sheet;
}

QWidget* KitGallery::scrollSheet() {
    auto* sheet = new Sheet(QStringLiteral("渐隐滚动视图"));
    auto* view = new FadingScrollView();
    auto* content = new QWidget();
    auto* l = new QVBoxLayout(content);
    // The lines need more height than the 220 given to the view, so there is something to scroll
    // when renderAll() moves to the middle.
    for (int i = 1; i <= 24; ++i) {
        auto* label = new QLabel(QStringLiteral("第 %1 批 · 已导出 %2 个文件").arg(i).arg(i * 3));
        label->setFont(KitPainting::systemFont(13));
        l->addWidget(label);
    }
    view->setContent(content);
    view->setFixedSize(300, 220);
    auto* panel = new PanelBackground();
    auto* pl = new QVBoxLayout(panel);
    pl->setContentsMargins(12, 12, 12, 12);
    pl->addWidget(view);
    sheet->grid->addWidget(panel, 0, 0);
    // renderAll() finds the view through this property to scroll it. The name must be the same in
    // both places, or the picture silently shows the top of the list. Stored as a QObject pointer,
    // it needs a cast back when read.
    sheet->setProperty("qvScrollView", QVariant::fromValue(static_cast<QObject*>(view)));
    return sheet;
}

namespace {

// A window button drawn with its focus ring, which only keyboard focus would show.
class FocusedWindowButton : public QWidget {
  public:
    // The widget has no size hint of its own, so a layout could shrink it to nothing without a
    // fixed size.
    FocusedWindowButton() { setFixedSize(32, 32); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        PanelWindowButtonStyle(true).paint(p, QRectF(rect()), "expand", false, 0.0);
    }
};

// Content on the floating panel surface, as the presenter hosts it.
QWidget* onPanelSurface(QWidget* content, const QMargins& margins = QMargins()) {
    // The layout makes the surface the parent of the content, so deleting the sheet frees both.
    // Margins are set even when they are zero, since a new layout otherwise starts with margins
    // taken from the style.
    auto* surface = new FloatingPanelMaterial();
    auto* l = new QVBoxLayout(surface);
    l->setContentsMargins(margins);
    l->addWidget(content);
    return surface;
}

}  // namespace

QWidget* KitGallery::panelsSheet() {
    auto* sheet = new Sheet(QStringLiteral("浮动面板"));
    // A panel with a maximizable header.
    auto* content = new QWidget();
    content->setFixedWidth(460);
    auto* l = new QVBoxLayout(content);
    l->setContentsMargins(20, 16, 20, 20);
    l->setSpacing(12);
    l->addWidget(new WorkspacePanelHeader(QStringLiteral("压缩结果"), true, std::nullopt, nullptr));
    auto* body = new QLabel(QStringLiteral("已处理 12/12 张 · 已导出 24 个文件"));
    body->setFont(KitPainting::systemFont(13));
    l->addWidget(body);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(new WorkspaceButton(QStringLiteral("查看历史"), WorkspaceButtonStyle::Kind::Neutral));
    row->addWidget(new WorkspaceButton(QStringLiteral("完成"), WorkspaceButtonStyle::Kind::Selected));
    l->addLayout(row);
    // Spans five columns because the button cells in row 2 use five. With a narrower span, the
    // panel's 460 would fall on fewer columns and spread the buttons unevenly.
    sheet->grid->addWidget(onPanelSurface(content), 0, 0, 1, 5);

    // A maximized panel's header shows the restore button; the title takes its size.
    auto* maximized = new WorkspacePanelHeader(QStringLiteral("对比预览（已最大化）"), true, 15.0, nullptr);
    // This header is built alone, with no panel to maximize, so the restore icon and its texts are
    // set by hand.
    maximized->maximizeButton()->setIcon(WorkspacePanelHeader::kRestoreIcon, QStringLiteral("还原窗口"),
                                         QStringLiteral("还原窗口"));
    maximized->setFixedWidth(460);
    sheet->grid->addWidget(onPanelSurface(maximized, QMargins(20, 10, 20, 10)), 1, 0, 1, 5);

    // The window buttons in their states.
    const QString states[] = {QStringLiteral("正常"), QStringLiteral("停用"), QStringLiteral("悬停"),
                              QStringLiteral("按下"), QStringLiteral("聚焦")};
    // Columns 0 to 3 take their state from kStates. Column 4 has a title but no State, so it must
    // branch off before kStates[c] is read, which would be past the end.
    for (int c = 0; c < 5; ++c) {
        auto* cell = new QWidget();
        auto* cl = new QVBoxLayout(cell);
        cl->addWidget(caption(states[c]), 0, Qt::AlignCenter);
        QWidget* button;
        if (c == 4) {
            button = new FocusedWindowButton();
        } else {
            auto* b = new PanelWindowButton(c == 2 ? DesignIcon::kPanelClose : "expand",
                                            QStringLiteral("关闭"), QStringLiteral("关闭（Esc）"));
            applyState(b, kStates[c]);
            button = b;
        }
        cl->addWidget(button, 0, Qt::AlignCenter);
        sheet->grid->addWidget(onPanelSurface(cell, QMargins(10, 6, 10, 10)), 2, c);
    }
    return sheet;
}

QWidget* KitGallery::messagesSheet() {
    auto* sheet = new Sheet(QStringLiteral("消息面板"));
    sheet->grid->addWidget(onPanelSurface(new WorkspaceMessagePanel(
                               UpdateNotice(QStringLiteral("已是最新版本"),
                                            QStringLiteral("当前使用的压缩引擎已是最新版本，无需更新。")),
                               nullptr)),
                           0, 0);
    // Adds an action title and a callback to the arguments of the first panel. The callback is
    // empty, so the action changes nothing here.
    sheet->grid->addWidget(
        onPanelSurface(new WorkspaceMessagePanel(
            UpdateNotice(QStringLiteral("压缩后替换原图？"),
                         QStringLiteral("开启后，每张图片压缩完成并确认更小之后，会用压缩结果替换原图。"
                                        "原图不会进入废纸篓，替换之后无法恢复。请确认已经备份重要的文件。")),
            nullptr, QStringLiteral("开启替换"), [] {})),
        1, 0);
    return sheet;
}

QWidget* KitGallery::menusSheet() {
    auto* sheet = new Sheet(QStringLiteral("菜单与选择器"));
    const QStringList qualities = {QStringLiteral("极致质量"), QStringLiteral("刚刚好"),
                                   QStringLiteral("极致压缩")};
    // Static because the pickers' bindings read and write it after this method has returned. The
    // pickers share it, so a choice made in one is the value the others read.
    static QString quality = QStringLiteral("刚刚好");
    // Returns a new picker on each call, since a widget can have only one parent and this face is
    // needed in several places. The list of qualities is captured by value and so does not depend
    // on the local.
    const auto qualityPicker = [qualities] {
        return new WorkspacePicker<QString>(
            QStringLiteral("质量"),
            KitBinding<QString>{[] { return quality; }, [](const QString& q) { quality = q; }},
            std::vector<QString>(qualities.begin(), qualities.end()), std::nullopt,
            [](const QString& q) { return q; }, QStringLiteral("刚刚好"));
    };
    // Faces in their states.
    sheet->grid->addWidget(caption(QStringLiteral("选择器")), 0, 0);
    sheet->grid->addWidget(caption(QStringLiteral("菜单")), 1, 0);
    sheet->grid->addWidget(caption(QStringLiteral("格式")), 2, 0);
    int c = 1;
    // Pressed is left out, so the faces fill columns 1 to 3. Their titles go below them in row 3,
    // as row 0 holds the first kind of face.
    for (State s : {State::Enabled, State::Disabled, State::Hovered}) {
        sheet->grid->addWidget(caption(stateTitle(s)), 3, c, Qt::AlignLeft);
        // Three kinds of menu are held by their common base, which lets one loop apply the state
        // and place them. The format picker's binding returns a fixed selection and ignores
        // writes.
        WorkspaceMenu* faces[] = {
            qualityPicker(),
            new WorkspaceMenu(QStringLiteral("添加"), std::nullopt, {}),
            new ExportFormatPicker(
                KitBinding<ExportFormatChoice::Selection>{
                    [] {
                        return ExportFormatChoice::Selection{OutputFormat::png, OutputFormat::pdf};
                    },
                    [](const ExportFormatChoice::Selection&) {}},
                [] { return false; }, [] {}),
        };
        for (int r = 0; r < 3; ++r) {
            applyState(faces[r], s);
            sheet->grid->addWidget(faces[r], r, c, Qt::AlignLeft | Qt::AlignVCenter);
        }
        ++c;
    }
    // Open lists, drawn in place under their faces.
    const auto openMenu = [](WorkspaceMenu* face, const std::vector<WorkspaceMenuItem>& items,
                             std::optional<int> focus, std::optional<int> hovered) {
        // As the popup lies: centred under the face, its surface 4 points below it.
        auto* holder = new QWidget();
        // Puts the face under the same parent as the list, so both share one coordinate system and
        // are deleted with the holder.
        face->setParent(holder);
        auto* list = new WorkspaceMenuList(false, holder);
        // Items go in first, because the focused option and the hovered row are given as positions
        // among them. Both are optional; a hovered index must name an existing row.
        list->setItems(items);
        list->setFocusedOption(focus);
        if (hovered) list->row(*hovered)->hover()->setHovering(true);
        // The holder has no layout, so face and list get their sizes here. The centring below
        // compares their widths and would be wrong with the sizes they start with.
        face->resize(face->sizeHint());
        list->adjustSize();
        const int width = std::max(face->width(), list->width());
        face->move((width - face->width()) / 2, WorkspaceMenuList::kShadowMargin);
        // QRect::bottom() is one less than the true lower edge, hence the + 1; the 4 is the gap.
        // The margin is taken off because the list's surface begins that far inside its widget. It
        // cancels the face's own offset, so a face 28 high puts the list at 32 whatever the margin
        // is.
        list->move((width - list->width()) / 2,
                   face->geometry().bottom() + 1 + 4 - WorkspaceMenuList::kShadowMargin);
        // Without a layout the holder reports no useful size, so the grid depends on this one. The
        // + 1 again turns bottom() into a height.
        holder->setFixedSize(width, list->geometry().bottom() + 1);
        return holder;
    };
    std::vector<WorkspaceMenuItem> qualityItems;
    for (const QString& q : qualities)
        qualityItems.push_back({q, q == quality, q == QStringLiteral("刚刚好"), true, nullptr});
    // Focus goes to index 1 and hover to index 2, so the two highlights appear on different rows
    // of one list.
    sheet->grid->addWidget(openMenu(qualityPicker(), qualityItems, 1, 2), 4, 0, 1, 2, Qt::AlignTop);
    std::vector<WorkspaceMenuItem> formatItems;
    // Uses the same png and pdf selection that the face below returns, so the open list agrees
    // with its face; change both together. The fourth value is false only for a jpg row that is
    // not the original format.
    for (const ExportFormatChoice::Row& row :
         ExportFormatChoice::rows({OutputFormat::png, OutputFormat::pdf}, false))
        formatItems.push_back({row.title, row.isSelected, false,
                               row.format != OutputFormat::jpg || row.isOriginalFormat, nullptr});
    auto* formatFace = new ExportFormatPicker(
        KitBinding<ExportFormatChoice::Selection>{
            [] {
                return ExportFormatChoice::Selection{OutputFormat::png, OutputFormat::pdf};
            },
            [](const ExportFormatChoice::Selection&) {}},
        [] { return false; }, [] {});
    sheet->grid->addWidget(openMenu(formatFace, formatItems, 0, std::nullopt), 4, 2, 1, 2, Qt::AlignTop);
    // The third title is far longer than the others, which shows how the list deals with text
    // beyond its usual width.
    std::vector<WorkspaceMenuItem> addItems = {
        {QStringLiteral("添加图片…"), false, false, true, nullptr},
        {QStringLiteral("添加文件夹…"), false, false, true, nullptr},
        {QStringLiteral("一个很长很长很长很长很长很长很长很长很长很长很长很长的菜单项目标题"), false, false,
         true, nullptr},
    };
    sheet->grid->addWidget(openMenu(new WorkspaceMenu(QStringLiteral("添加"), std::nullopt, {}), addItems,
                                    std::nullopt, std::nullopt),
                           4, 4, 1, 1, Qt::AlignTop);
    return sheet;
}

QWidget* KitGallery::settingsSheet() {
    auto* sheet = new Sheet(QStringLiteral("外观设置"));
    // Static so that the objects passed to the views still exist after this method returns. They
    // keep their values from the light pass into the dark one, so the loop resets each of them
    // before use.
    static MemorySettingsStore stores[2];
    static AppearanceSetting appearances[2];
    static GlassSettings glasses[2];
    for (int i = 0; i < 2; ++i) {
        stores[i] = MemorySettingsStore();
        appearances[i].bindToStore(nullptr);
        glasses[i].bindToStore(nullptr);
        appearances[i].setMode(i == 0 ? AppAppearance::system : AppAppearance::dark);
        glasses[i].restoreDefaults();
        // Only the second column departs from the defaults. These values are set before its view
        // is created, so they are in place when the view first reads them.
        if (i == 1) {
            glasses[i].setUseCustomTint(true);
            glasses[i].setTintRGB(0x8040FF);
            glasses[i].setTransparency(72);
            stores[i].setBoolean(QLatin1String("compressionTelemetryEnabled"), false);
        }
        auto* view = new AppearanceSettings(
            appearances[i], glasses[i], stores[i], [] {}, i == 1);
        sheet->grid->addWidget(onPanelSurface(view), 0, i, Qt::AlignTop);
    }
    sheet->grid->addWidget(caption(QStringLiteral("默认")), 1, 0, Qt::AlignHCenter);
    sheet->grid->addWidget(caption(QStringLiteral("自定义底色 · 使用统计")), 1, 1, Qt::AlignHCenter);
    return sheet;
}

// Returns the paths written. On the first failure it returns an empty list and fills error if one
// was given, but files already saved stay on disk. The folder is created with any missing parents,
// and files of the same name are replaced.
QStringList KitGallery::renderAll(const QString& outDir, QString* error) {
    if (!QDir().mkpath(outDir)) {
        if (error) *error = QStringLiteral("cannot create folder %1").arg(outDir);
        return {};
    }
    // Comes before any sheet is built, since controls measure their text to find their size.
    useGalleryCJKFont();
    // States are shown at rest: hover and tint fades apply at once.
    AccessibilityPreferences& prefs = AccessibilityPreferences::shared();
    // These preferences are shared by the whole process. Each exit below has to put them back and
    // clear the appearance override; a new early return must do the same, or the gallery's values
    // stay in force.
    const AccessibilityPreferences::Values saved = prefs.values();
    prefs.setValues({true, false});

    QStringList written;
    const struct {
        Appearance appearance;
        const char* name;
    } looks[] = {{Appearance::Light, "light"}, {Appearance::Dark, "dark"}};
    using Maker = QWidget* (*)();
    // Paired with sheetNames() by index. The loop runs to the number of names, so a name added
    // without a maker would read past the end of this array.
    const Maker makers[] = {&buttonsSheet, &switchesSheet, &materialsSheet, &iconsSheet,   &scrollSheet,
                            &panelsSheet,  &messagesSheet, &menusSheet,     &settingsSheet};
    const QStringList names = sheetNames();
    for (const auto& look : looks) {
        // Set before the sheet is made. Colours are resolved while it is being built, and this is
        // why each look builds new sheets instead of repainting the old ones.
        AppearanceContext::shared().setOverride(look.appearance);
        for (int i = 0; i < names.size(); ++i) {
            QWidget* sheet = makers[i]();
            if (!sheet) continue;
            QPalette pal = sheet->palette();
            // Child labels without a text colour of their own, such as the heading, inherit this
            // one. Captions set theirs and keep it.
            pal.setColor(QPalette::WindowText, WorkspaceTheme::primaryText().resolve());
            sheet->setPalette(pal);
            // Has to be set before show(). The sheet then goes through normal showing and layout,
            // but no window appears on the desktop.
            sheet->setAttribute(Qt::WA_DontShowOnScreen);
            sheet->show();
            sheet->adjustSize();
            // Lets pending layout and resize events run, so that the scroll range below is known.
            // Before that the maximum could still be 0, and half of it would leave the view at the
            // top.
            QApplication::processEvents();
            // Sheets without the property yield a null pointer, which qobject_cast turns into
            // null, so they skip the scrolling.
            if (auto* view =
                    qobject_cast<FadingScrollView*>(sheet->property("qvScrollView").value<QObject*>()))
                view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
            // Runs again so that whatever the scrolling has queued is done before the picture is
            // taken.
            QApplication::processEvents();
            const QString file = QDir(outDir).filePath(QStringLiteral("%1-%2.png").arg(names[i], look.name));
            if (!sheet->grab().save(file, "PNG")) {
                if (error) *error = QStringLiteral("cannot write %1").arg(file);
                delete sheet;
                prefs.setValues(saved);
                AppearanceContext::shared().setOverride(std::nullopt);
                return {};
            }
            written << file;
            // The sheet has no parent to delete it. Freeing it here also means that only one sheet
            // exists at a time.
            delete sheet;
        }
    }
    prefs.setValues(saved);
    // Clears the override rather than restoring an earlier one, so a caller that had set its own
    // must set it again.
    AppearanceContext::shared().setOverride(std::nullopt);
    return written;
}

}  // namespace quorvane
