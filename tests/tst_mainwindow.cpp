/*
 * Tests the main window from three sides: MyWindow objects built in this process, free functions
 * such as parseSettings and familiesShow called directly, and the finished program run as a child
 * process. A window test builds its own window, swaps in scripted prompts or a scripted folder
 * chooser where a dialog would open, then reads the window's members. Tests that depend on what a
 * process settles at its start, such as signals, a missing display, the font set or the scale, run
 * a child with an edited environment and judge its exit code and output. In many tables the row's
 * tag is also the object name of the widget under test. main fixes the scale and the font before
 * any of this, since the geometry tests hold only under those conditions.
 */
#include "support/downloadroot.h"
#include "support/settings.h"
#include "tests/support/lessonportal.h"
#include "tests/support/scripted.h"
#include "tests/support/signalcatch.h"
#include "tests/support/testfiles.h"
#include "tests/support/windowplan.h"
#include "window/displaycheck.h"
#include "window/formaccess.h"
#include "window/formfont.h"
#include "window/formscale.h"
#include "window/mywindow.h"
#include "window/rundetails.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLayout>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <csignal>
#include <signal.h>
#include <utility>

// Lets Answer be the type of a test table column; closingDuringPlanQuestion_data stores one in
// each row, and QFETCH reads it back through the meta-type.
Q_DECLARE_METATYPE(Answer)

// The main window as built by the form and the controller's constructor.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order they are declared and calls a slot named with the
    // ending _data first, to fill the table of the slot without it. A pair must therefore keep
    // matching names, and moving a slot changes what has run before it.
    void widgets_data();
    void widgets();
    void holderLayouts_data();
    void holderLayouts();
    void gradeButtons_data();
    void gradeButtons();
    void gradeGroupIsExclusiveAcrossBoxes();
    void window();
    void resizeKeepsWidgetsInPlace();
    void startState();
    void formPlaceholder();
    void folderChoice();
    void closingEndsLoopWithZero();
    void closingDuringPlanQuestion_data();
    void closingDuringPlanQuestion();
    void commandLine_data();
    void commandLine();
    void stoppedBySignal_data();
    void stoppedBySignal();
    void containerSetting_data();
    void containerSetting();
    void textsShowWhole_data();
    void textsShowWhole();
    void fontChoice_data();
    void fontChoice();
    void largeText_data();
    void largeText();
    void scaleFollowsDpi();
    void resourceDpi_data();
    void resourceDpi();
    void connectionsSetting_data();
    void connectionsSetting();
    void fontsShowTexts_data();
    void fontsShowTexts();
    void missingFontLine();
    void displayAvailable_data();
    void displayAvailable();
    void noDisplay_data();
    void noDisplay();
    void accessibleNames_data();
    void accessibleNames();
    void tabOrder();
    void returnPressesButton();
    void disabledListsReadable();
};

// One row for a named widget of the form. The tag is the object name that widgets() looks up, so a
// widget renamed in the form needs its tag changed here as well. Two values switch a check off: an
// invalid rectangle for the geometry and a null string for the text.
void TestMainWindow::widgets_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<int>("pointSize"); // 0: no font of its own
    QTest::addColumn<QString>("text");
    auto row = [](const char *name, const char *cls, const char *parent, QRect geometry, int size,
                  const QString &text) {
        QTest::newRow(name) << QString::fromLatin1(cls) << QString::fromLatin1(parent) << geometry
                            << size << text;
    };
    // Rectangles are relative to the parent widget, so moving a group box changes its own row and
    // leaves the rows of its children as they are.
    row("gbox_xk", "QGroupBox", "centralwidget", QRect(290, 10, 301, 251), 0,
        QStringLiteral("学科"));
    // This box sets 9 points on itself, and the boxes and grade buttons inside it set 9 again.
    // widgets() demands a font of the widget's own, so a child that merely inherited the 9 points
    // would fail.
    row("gbox_xd", "QGroupBox", "centralwidget", QRect(10, 10, 251, 251), 9,
        QStringLiteral("学段"));
    row("gbox_other", "QGroupBox", "centralwidget", QRect(10, 280, 381, 91), 0,
        QStringLiteral("其他选项"));
    row("btn_qk", "QPushButton", "centralwidget", QRect(420, 550, 75, 23), 0,
        QStringLiteral("清空选项"));
    row("btn_down", "QPushButton", "centralwidget", QRect(510, 550, 75, 23), 0,
        QStringLiteral("开始下载"));
    row("gbox_qk", "QGroupBox", "centralwidget", QRect(10, 390, 381, 201), 0,
        QStringLiteral("课程表"));
    row("gbox_down", "QGroupBox", "centralwidget", QRect(410, 280, 181, 241), 0,
        QStringLiteral("下载选项"));
    // The holders are plain widgets at fixed places that carry a layout for a few check boxes.
    // They have no text, which the null string says; holderLayouts() checks what is inside them.
    row("layoutWidget", "QWidget", "gbox_xk", QRect(25, 161, 58, 59), 0, QString());
    row("layoutWidget1", "QWidget", "gbox_xk", QRect(16, 140, 238, 22), 0, QString());
    row("layoutWidget2", "QWidget", "gbox_xk", QRect(151, 161, 60, 61), 0, QString());
    row("layoutWidget3", "QWidget", "gbox_xk", QRect(16, 20, 206, 22), 0, QString());
    row("layoutWidget4", "QWidget", "gbox_xk", QRect(215, 161, 80, 78), 0, QString());
    row("widget", "QWidget", "gbox_xk", QRect(87, 161, 63, 59), 0, QString());
    row("widget1", "QWidget", "gbox_xk", QRect(25, 81, 58, 40), 0, QString());
    row("widget2", "QWidget", "gbox_xk", QRect(87, 81, 58, 40), 0, QString());
    row("widget3", "QWidget", "gbox_xk", QRect(151, 81, 58, 40), 0, QString());
    row("widget4", "QWidget", "gbox_xk", QRect(16, 59, 175, 22), 0, QString());
    row("gbox_xd_gz", "QGroupBox", "gbox_xd", QRect(20, 170, 120, 56), 9, QStringLiteral("高中"));
    row("gbox_xd_xx", "QGroupBox", "gbox_xd", QRect(20, 20, 209, 82), 9, QStringLiteral("小学"));
    row("gbox_xd_cz", "QGroupBox", "gbox_xd", QRect(20, 108, 209, 56), 9, QStringLiteral("初中"));
    row("lb_date", "QLabel", "gbox_other", QRect(15, 52, 60, 16), 0, QStringLiteral("日期选择："));
    row("btn_date", "QPushButton", "gbox_other", QRect(288, 50, 75, 23), 0, QStringLiteral("浏览"));
    row("lb_dz", "QLabel", "gbox_other", QRect(15, 22, 60, 16), 0, QStringLiteral("保存地址："));
    // An empty literal is not a null string in Qt, so this row does compare the text and demands
    // an empty field. QString() here would skip the comparison.
    row("le_dz", "QLineEdit", "gbox_other", QRect(80, 22, 201, 20), 0, QStringLiteral(""));
    row("btn_dz", "QPushButton", "gbox_other", QRect(288, 21, 75, 23), 0, QStringLiteral("浏览"));
    row("combox_date", "QComboBox", "gbox_other", QRect(80, 51, 201, 21), 0, QString());
    row("textEdit", "QTextEdit", "gbox_down", QRect(10, 19, 161, 212), 0, QString());
    // A check box gets its place from its holder's layout, which depends on font and style, so the
    // row gives no rectangle. The holder's rectangle and the order of boxes in holderLayouts_data
    // pin the position instead.
    row("cb_yw", "QCheckBox", "layoutWidget3", QRect(), 9, QStringLiteral("语文"));
    row("cb_hx", "QCheckBox", "layoutWidget3", QRect(), 9, QStringLiteral("化学"));
    row("cb_df", "QCheckBox", "layoutWidget3", QRect(), 9, QStringLiteral("道法/思政"));
    row("cb_sx", "QCheckBox", "widget4", QRect(), 9, QStringLiteral("数学"));
    row("cb_sx_rj", "QCheckBox", "widget1", QRect(), 8, QStringLiteral("人教版"));
    row("cb_sx_bsd", "QCheckBox", "widget1", QRect(), 8, QStringLiteral("北师大"));
    row("cb_sw", "QCheckBox", "widget4", QRect(), 9, QStringLiteral("生物"));
    row("cb_sw_rj", "QCheckBox", "widget2", QRect(), 8, QStringLiteral("人教版"));
    row("cb_sw_ys", "QCheckBox", "widget2", QRect(), 8, QStringLiteral("冀少版"));
    row("cb_ls", "QCheckBox", "widget4", QRect(), 9, QStringLiteral("历史"));
    row("cb_ls_rj", "QCheckBox", "widget3", QRect(), 8, QStringLiteral("人教版"));
    row("cb_ls_rm", "QCheckBox", "widget3", QRect(), 8, QStringLiteral("人民版"));
    row("cb_en", "QCheckBox", "layoutWidget1", QRect(), 9, QStringLiteral("英语"));
    row("cb_en_rj", "QCheckBox", "layoutWidget", QRect(), 8, QStringLiteral("人教版"));
    row("cb_en_wy", "QCheckBox", "layoutWidget", QRect(), 8, QStringLiteral("外研版"));
    row("cb_en_kp", "QCheckBox", "layoutWidget", QRect(), 8, QStringLiteral("科普版"));
    row("cb_wl", "QCheckBox", "layoutWidget1", QRect(), 9, QStringLiteral("物理"));
    row("cb_wl_rj", "QCheckBox", "widget", QRect(), 8, QStringLiteral("人教版"));
    row("cb_wl_ly", "QCheckBox", "widget", QRect(), 8, QStringLiteral("沪粤版"));
    row("cb_wl_kj", "QCheckBox", "widget", QRect(), 8, QStringLiteral("教科版"));
    row("cb_kx", "QCheckBox", "layoutWidget1", QRect(), 9, QStringLiteral("科学"));
    row("cb_kx_kj", "QCheckBox", "layoutWidget2", QRect(), 8, QStringLiteral("教科版"));
    row("cb_kx_xj", "QCheckBox", "layoutWidget2", QRect(), 8, QStringLiteral("湘教版"));
    row("cb_kx_yj", "QCheckBox", "layoutWidget2", QRect(), 8, QStringLiteral("粤教版"));
    row("cb_dl", "QCheckBox", "layoutWidget1", QRect(), 9, QStringLiteral("地理"));
    row("cb_dl_rj", "QCheckBox", "layoutWidget4", QRect(), 8, QStringLiteral("人教版"));
    row("cb_dl_zt", "QCheckBox", "layoutWidget4", QRect(), 8, QStringLiteral("中图版"));
    row("cb_dl_yj", "QCheckBox", "layoutWidget4", QRect(), 8, QStringLiteral("粤教版"));
    row("cb_dl_swxq", "QCheckBox", "layoutWidget4", QRect(), 8, QStringLiteral("商务星球版"));
    row("radio_1", "QRadioButton", "gbox_xd_xx", QRect(), 9, QStringLiteral("一年级"));
    row("radio_2", "QRadioButton", "gbox_xd_xx", QRect(), 9, QStringLiteral("二年级"));
    row("radio_3", "QRadioButton", "gbox_xd_xx", QRect(), 9, QStringLiteral("三年级"));
    row("radio_4", "QRadioButton", "gbox_xd_xx", QRect(), 9, QStringLiteral("四年级"));
    row("radio_5", "QRadioButton", "gbox_xd_xx", QRect(), 9, QStringLiteral("五年级"));
    row("radio_6", "QRadioButton", "gbox_xd_xx", QRect(), 9, QStringLiteral("六年级"));
    row("radio_7", "QRadioButton", "gbox_xd_cz", QRect(), 9, QStringLiteral("七年级"));
    row("radio_8", "QRadioButton", "gbox_xd_cz", QRect(), 9, QStringLiteral("八年级"));
    row("radio_9", "QRadioButton", "gbox_xd_cz", QRect(), 9, QStringLiteral("九年级"));
    // radio_12 comes before radio_11 here and in gradeButtons_data: it reads 高一, takes the left
    // cell and has id 9, while radio_11 reads 高二 and has id 10. The number in the object name
    // gives neither the place nor the id.
    row("radio_12", "QRadioButton", "gbox_xd_gz", QRect(), 9, QStringLiteral("高一"));
    row("radio_11", "QRadioButton", "gbox_xd_gz", QRect(), 9, QStringLiteral("高二"));
    row("downEdit", "QTextEdit", "gbox_qk", QRect(), 0, QString());
}

// Builds a fresh window for each row and finds the widget by the row's tag. The window is never
// shown, so the fixed rectangles are compared just as the form sets them.
void TestMainWindow::widgets()
{
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);
    QFETCH(int, pointSize);
    QFETCH(QString, text);
    MyWindow window;
    auto *widget = window.findChild<QWidget *>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(widget);
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    QCOMPARE(widget->parentWidget()->objectName(), parentName);
    // A default QRect has no width or height and counts as invalid, which marks a widget placed by
    // a layout.
    if (geometry.isValid())
        QCOMPARE(widget->geometry(), geometry);
    // WA_SetFont is set on a widget whose font was given explicitly and stays off for one that
    // inherits. Checking the attribute tells 9 points of its own from 9 points that happen to come
    // from the application font, which chooseFormFont may change.
    if (pointSize == 0) {
        QVERIFY(!widget->testAttribute(Qt::WA_SetFont));
    } else {
        QVERIFY(widget->testAttribute(Qt::WA_SetFont));
        QCOMPARE(widget->font().pointSize(), pointSize);
    }
    if (text.isNull())
        return;
    // These classes keep their text under different accessors, so the cast picks the right one. A
    // row that gives a text for any other class fails at the end of the chain rather than passing
    // unchecked.
    if (auto *box = qobject_cast<QGroupBox *>(widget))
        QCOMPARE(box->title(), text);
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        QCOMPARE(button->text(), text);
    else if (auto *label = qobject_cast<QLabel *>(widget))
        QCOMPARE(label->text(), text);
    else if (auto *edit = qobject_cast<QLineEdit *>(widget))
        QCOMPARE(edit->text(), text);
    else
        QFAIL("widget has no text to compare");
}

// Rows tie a holder widget to its layout and to the check boxes in it, from left to right or top
// to bottom. The horizontal rows of subjects are 16 pixels apart, the vertical columns of editions
// touch.
void TestMainWindow::holderLayouts_data()
{
    QTest::addColumn<QString>("layoutName");
    QTest::addColumn<QString>("layoutClass");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<QStringList>("boxes");
    auto row = [](const char *holder, const char *layout, const char *cls, int spacing,
                  const char *boxes) {
        // The names are split at single spaces: "cb_sx_rj cb_sx_bsd" gives two entries. Two spaces
        // in a row would give an empty entry, which matches no box.
        QTest::newRow(holder) << QString::fromLatin1(layout) << QString::fromLatin1(cls) << spacing
                              << QString::fromLatin1(boxes).split(QLatin1Char(' '));
    };
    row("layoutWidget", "vl_en", "QVBoxLayout", 0, "cb_en_rj cb_en_wy cb_en_kp");
    row("layoutWidget1", "hl_ykd", "QHBoxLayout", 16, "cb_en cb_wl cb_kx cb_dl");
    row("layoutWidget2", "vl_kx", "QVBoxLayout", 0, "cb_kx_kj cb_kx_xj cb_kx_yj");
    row("layoutWidget3", "hl_yhd", "QHBoxLayout", 16, "cb_yw cb_hx cb_df");
    row("layoutWidget4", "vl_dl", "QVBoxLayout", 0, "cb_dl_rj cb_dl_zt cb_dl_yj cb_dl_swxq");
    row("widget", "vl_wl", "QVBoxLayout", 0, "cb_wl_rj cb_wl_ly cb_wl_kj");
    row("widget1", "vl_sx", "QVBoxLayout", 0, "cb_sx_rj cb_sx_bsd");
    row("widget2", "vl_sw", "QVBoxLayout", 0, "cb_sw_rj cb_sw_ys");
    row("widget3", "vl_ls", "QVBoxLayout", 0, "cb_ls_rj cb_ls_rm");
    row("widget4", "horizontalLayout", "QHBoxLayout", 16, "cb_sx cb_sw cb_ls");
}

void TestMainWindow::holderLayouts()
{
    QFETCH(QString, layoutName);
    QFETCH(QString, layoutClass);
    QFETCH(int, spacing);
    QFETCH(QStringList, boxes);
    MyWindow window;
    auto *holder = window.findChild<QWidget *>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(holder && holder->layout());
    QLayout *layout = holder->layout();
    QCOMPARE(layout->objectName(), layoutName);
    QCOMPARE(QString::fromLatin1(layout->metaObject()->className()), layoutClass);
    QCOMPARE(layout->spacing(), spacing);
    QCOMPARE(layout->contentsMargins(), QMargins(0, 0, 0, 0));
    // The layout's own item order is compared, since that is what decides the order on screen.
    // itemAt(i)->widget() is null for a spacer or a nested layout, so the loop relies on holders
    // containing widgets alone; a spacer added to one of them needs handling here.
    QStringList inOrder;
    for (int i = 0; i < layout->count(); ++i)
        inOrder << layout->itemAt(i)->widget()->objectName();
    QCOMPARE(inOrder, boxes);
}

// The ids run from 0 to 10 across the three boxes without a gap, in the order of window.grades: id
// 0 belongs to 一年级, id 9 to 十年级 and id 10 to 十一年级, as startState() checks. Changing an id without
// changing that list would pair a button with another grade's name.
void TestMainWindow::gradeButtons_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("layoutName");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("id");
    auto add = [](const char *name, const char *group, const char *layout, int r, int c, int id) {
        QTest::newRow(name) << QString::fromLatin1(group) << QString::fromLatin1(layout) << r << c
                            << id;
    };
    add("radio_1", "gbox_xd_xx", "gridLayout", 0, 0, 0);
    add("radio_2", "gbox_xd_xx", "gridLayout", 0, 1, 1);
    add("radio_3", "gbox_xd_xx", "gridLayout", 0, 2, 2);
    add("radio_4", "gbox_xd_xx", "gridLayout", 1, 0, 3);
    add("radio_5", "gbox_xd_xx", "gridLayout", 1, 1, 4);
    add("radio_6", "gbox_xd_xx", "gridLayout", 1, 2, 5);
    add("radio_7", "gbox_xd_cz", "gridLayout_2", 0, 0, 6);
    add("radio_8", "gbox_xd_cz", "gridLayout_2", 0, 1, 7);
    add("radio_9", "gbox_xd_cz", "gridLayout_2", 0, 2, 8);
    add("radio_12", "gbox_xd_gz", "gridLayout_3", 0, 0, 9);
    add("radio_11", "gbox_xd_gz", "gridLayout_3", 0, 1, 10);
}

// Checks the button's cell in its box's grid and its id in the group that spans all boxes, then
// that checking it makes the group report that id.
void TestMainWindow::gradeButtons()
{
    QFETCH(QString, group);
    QFETCH(QString, layoutName);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, id);
    MyWindow window;
    auto *button = window.findChild<QRadioButton *>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(button);
    auto *grid = qobject_cast<QGridLayout *>(button->parentWidget()->layout());
    QVERIFY(grid);
    QCOMPARE(button->parentWidget()->objectName(), group);
    QCOMPARE(grid->objectName(), layoutName);
    int r, c, rs, cs;
    grid->getItemPosition(grid->indexOf(button), &r, &c, &rs, &cs);
    // Row and column are packed into a QPoint so that one comparison covers both and a failure
    // prints both numbers. The same is done below for the row and column spans, which must be 1 by
    // 1.
    QCOMPARE(QPoint(r, c), QPoint(row, column));
    QCOMPARE(QPoint(rs, cs), QPoint(1, 1));
    QCOMPARE(window.btn_group->id(button), id);
    QVERIFY(!button->isChecked());
    button->setChecked(true);
    QCOMPARE(window.btn_group->checkedId(), id);
}

// Radio buttons exclude one another by themselves only among children of the same parent. radio_2
// and radio_11 sit in different boxes, so it is the shared button group that must uncheck the
// first when the second is checked. Before any choice the group reports -1, the value grade_id
// also starts with.
void TestMainWindow::gradeGroupIsExclusiveAcrossBoxes()
{
    MyWindow window;
    QCOMPARE(window.btn_group->checkedId(), -1);
    QCOMPARE(window.btn_group->buttons().size(), 11);
    QVERIFY(window.btn_group->exclusive());
    window.radio_2->setChecked(true);
    window.radio_11->setChecked(true);
    QVERIFY(!window.radio_2->isChecked());
    QCOMPARE(window.btn_group->checkedId(), 10);
}

// Checks the window as a whole. The initial size, 611 by 625, is ten pixels taller than the
// minimum, and the limits leave little room to grow because the widgets do not move with the
// window.
void TestMainWindow::window()
{
    MyWindow window;
    QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
    QVERIFY(window.isEnabled());
    QCOMPARE(window.size(), QSize(611, 625));
    QCOMPARE(window.minimumSize(), QSize(611, 615));
    QCOMPARE(window.maximumSize(), QSize(800, 825));
    QCOMPARE(window.windowTitle(), QStringLiteral("Quorvel线上教学视频下载 1.0"));
    QCOMPARE(window.centralWidget(), window.centralwidget);
    // Without a layout on the central widget nothing rearranges its children. The fixed rectangles
    // in widgets_data and resizeKeepsWidgetsInPlace() both depend on this.
    QVERIFY(!window.centralwidget->layout());
    QCOMPARE(window.menuBar(), window.menubar);
    QVERIFY(window.menubar->actions().isEmpty());
    QCOMPARE(window.statusBar(), window.statusbar);
    QCOMPARE(window.statusbar->currentMessage(),
             QStringLiteral("  感谢中国电信天翼高清提供视频源"));
    QVERIFY(window.le_dz->isReadOnly());
    QCOMPARE(window.le_dz->minimumSize(), QSize(100, 0));
    QVERIFY(!window.downEdit->isEnabled());
    QVERIFY(!window.textEdit->isEnabled());
    QCOMPARE(window.gbox_qk->layout()->objectName(), QStringLiteral("horizontalLayout_4"));
    QCOMPARE(window.gbox_qk->layout()->indexOf(window.downEdit), 0);
}

// Both requests go far past the limits on purpose: 2000 by 2000 is cut to the maximum and 100 by
// 100 is raised to the minimum. The button near the bottom right corner would be the first to
// shift if something laid the widgets out anew.
void TestMainWindow::resizeKeepsWidgetsInPlace()
{
    MyWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect before = window.btn_down->geometry();
    window.resize(2000, 2000);
    QCOMPARE(window.size(), QSize(800, 825));
    window.resize(100, 100);
    QCOMPARE(window.size(), QSize(611, 615));
    QCOMPARE(window.btn_down->geometry(), before);
    QCOMPARE(window.statusbar->currentMessage(),
             QStringLiteral("  感谢中国电信天翼高清提供视频源"));
}

// State straight after the constructor, before any click or answer from a portal. Lists and maps
// filled later must begin empty, and the grade must begin at -1, which is no valid index into
// grades.
void TestMainWindow::startState()
{
    MyWindow window;
    QCOMPARE(window.combox_date->count(), 1);
    // The prompt entry takes index 0, so real dates start at index 1; that is why
    // closingDuringPlanQuestion() activates 1 to pick the first day.
    QCOMPARE(window.combox_date->itemText(0), QStringLiteral("请选择"));
    QCOMPARE(window.grade_id, -1);
    QCOMPARE(window.grades.size(), 11);
    QCOMPARE(window.grades.at(0), QStringLiteral("一年级"));
    QCOMPARE(window.grades.at(9), QStringLiteral("十年级"));
    QCOMPARE(window.grades.at(10), QStringLiteral("十一年级"));
    QVERIFY(window.list_date.isEmpty());
    QVERIFY(window.list_yx.isEmpty());
    QVERIFY(window.dict_id.isEmpty());
    QCOMPARE(window.download_path, defaultRoot().root);
    QVERIFY(!window.download_path.isEmpty());
    QCOMPARE(window.combox_index, 0);
    QCOMPARE(window.select_path, QString());
    QCOMPARE(window.yes_to_all, 0);
    QCOMPARE(window.dict_js.size(), 7);
    // as_const keeps the loop on the const iterators. A range loop over a non-const Qt container
    // may detach it, copying the data if it is shared.
    for (int count : std::as_const(window.dict_js))
        QCOMPARE(count, 0);
    QVERIFY(window.le_dz->text().isEmpty());
    QCOMPARE(window.le_dz->placeholderText(), defaultRoot().placeholder);
    // The word and the folder apart, not run together.
    QCOMPARE(window.le_dz->placeholderText(), "默认：" + defaultRoot().root);
    QVERIFY(window.textEdit->toPlainText().isEmpty());
    QVERIFY(window.downEdit->toPlainText().isEmpty());
    const auto boxes = window.gbox_xk->findChildren<QCheckBox *>();
    QCOMPARE(boxes.size(), 29);
    for (QCheckBox *box : boxes) {
        QVERIFY2(box->checkState() == Qt::Unchecked, qPrintable(box->objectName()));
        QVERIFY2(box->isEnabled(), qPrintable(box->objectName()));
        QVERIFY2(!box->isTristate(), qPrintable(box->objectName()));
    }
}

// The form alone, without the controller's constructor. Compared with startState() it shows which
// values the constructor supplies: it replaces this placeholder with one naming the real default
// folder, and it adds the 请选择 entry to the date box, which is empty here.
void TestMainWindow::formPlaceholder()
{
    QMainWindow host;
    Ui_MainWindow form;
    form.setupUi(&host);
    QCOMPARE(form.le_dz->placeholderText(), QStringLiteral("默认D盘"));
    QCOMPARE(form.combox_date->count(), 0);
}

// The folder button: chosen folders become the root; a cancel keeps what was there.
void TestMainWindow::folderChoice()
{
    MyWindow window;
    // Shared is the part both sides can reach: the chooser handed to the window takes its answers
    // from it and logs each opening in it, so the test keeps control after ownership of the
    // chooser has moved to the window. An opening with no answer queued counts as a cancel.
    ScriptedFolderChooser::Shared dialog;
    window.setFolderChooser(std::make_unique<ScriptedFolderChooser>(dialog));
    const DefaultRoot root = defaultRoot();

    // Cancelled before any choice: the default root stays, the field stays empty.
    window.btn_dz->click();
    QCOMPARE(dialog.openings.size(), 1);
    QCOMPARE(dialog.openings.at(0).first, QStringLiteral("浏览"));
    // An opening is logged as a pair of title and start folder. With nothing chosen yet the dialog
    // starts at the default root's startFolder, a field apart from root, which is the folder
    // downloads go to.
    QCOMPARE(dialog.openings.at(0).second, root.startFolder);
    QCOMPARE(window.download_path, root.root);
    QVERIFY(window.le_dz->text().isEmpty());
    QCOMPARE(window.select_path, QString());

    // Chosen: the path is taken unchanged.
    dialog.answers << QStringLiteral("/tmp/lessons dir/");
    window.btn_dz->click();
    QCOMPARE(window.download_path, QStringLiteral("/tmp/lessons dir/"));
    QCOMPARE(window.le_dz->text(), QStringLiteral("/tmp/lessons dir/"));

    // Opened again: starts in the chosen folder; a cancel keeps it.
    window.btn_dz->click();
    // Index 2 is the third opening. The answer queued above was used up by the second one, so this
    // one is a cancel again and must leave all three values alone.
    QCOMPARE(dialog.openings.at(2).second, QStringLiteral("/tmp/lessons dir/"));
    QCOMPARE(window.select_path, QStringLiteral("/tmp/lessons dir/"));
    QCOMPARE(window.download_path, QStringLiteral("/tmp/lessons dir/"));
    QCOMPARE(window.le_dz->text(), QStringLiteral("/tmp/lessons dir/"));
}

// The timer cannot fire until exec() runs the event loop, so the close happens inside the loop.
// This needs Qt's default of quitting when the last window closes.
void TestMainWindow::closingEndsLoopWithZero()
{
    MyWindow window;
    window.show();
    QTimer::singleShot(0, &window, &QWidget::close);
    QCOMPARE(QApplication::exec(), 0);
}

// The rows cover the two kinds of box that can be open when the window closes: the question about
// a lesson already in the record, and the one in a plan over all days in which a day's data fails.
void TestMainWindow::closingDuringPlanQuestion_data()
{
    QTest::addColumn<bool>("dayFails"); // else a lesson the record holds is asked about
    QTest::addColumn<Answer>("answer"); // held back until the window has closed
    // The row names say what the answer would do if it were acted on: No fetches the lesson again,
    // Yes skips it. With the window closed, both must lead to the same end state.
    QTest::newRow("fetch again") << false << Answer::No;
    QTest::newRow("skip") << false << Answer::Yes;
    QTest::newRow("day's data failing") << true << Answer::Ok;
}

// The window closes while the plan's question is open: the plan ends once,
// the box goes unanswered and nothing is fetched, recorded or asked for
// after it.
void TestMainWindow::closingDuringPlanQuestion()
{
    QFETCH(bool, dayFails);
    QFETCH(Answer, answer);
    // Closing the last window would otherwise ask the application to quit while this test still
    // waits for the plan to end. The setting belongs to the whole application;
    // closingEndsLoopWithZero() needs it on and is declared earlier, so it runs first.
    QApplication::setQuitOnLastWindowClosed(false);
    LessonPortal portal;
    const FakeLesson lesson{"语文", "古诗", "71"};
    // Two days are served so that a plan which wrongly carried on after the close would have more
    // to ask for. In the failing row the first of them is the day that fails.
    portal.serve({{"2020-03-02", {lesson}}, {"2020-03-03", {{"语文", "作文", "72"}}}}, 2,
                 dayFails ? "2020-03-02" : QString());
    QTemporaryDir root;
    const QString label = LessonPortal::label("2020-03-02", "一年级", lesson);
    // The record already holds this lesson's label, which is what makes the plan ask about it. The
    // same single line must be all that is in the file at the end.
    writeFile(root.path() + "/ydown.txt", (label + "\n").toUtf8());
    Settings settings;
    settings.portalHost = portal.server().hostPort();
    MyWindow window(settings);
    ScriptedPrompts::Shared prompts;
    window.setPrompts(std::make_unique<ScriptedPrompts>(prompts));
    window.download_path = root.path();
    window.show();
    window.btn_group->button(0)->click();
    // The signal is emitted by hand because selecting an entry in code does not emit activated,
    // which is sent for a user's choice. In the failing row no date is picked, so the plan covers
    // all days.
    if (!dayFails)
        emit window.combox_date->activated(1);
    window.cb_yw->click();
    // Must be set before the click on the download button, or the question could be answered
    // before the window is closed.
    prompts.hold = true;
    // The all-days plan's question, or the lesson's.
    prompts.answers = {dayFails ? Answer::Yes : answer};
    window.btn_down->click();
    QTRY_COMPARE(prompts.held.size(), 1);
    // The count is taken while the question is open, after the requests that led up to it.
    // Comparing with it later shows that closing caused no further request, without fixing how
    // many a plan needs.
    const int requests = portal.server().requests().size();
    window.close();
    waitForPlan(window);

    QVERIFY(!window.isVisible());
    // The open question is taken back exactly once, and none is left waiting. A second withdrawal
    // would mean the plan was ended twice.
    QCOMPARE(prompts.withdrawn, 1);
    QVERIFY(prompts.held.isEmpty());
    QCOMPARE(portal.server().requests().size(), requests);
    QVERIFY(portal.fetched().isEmpty());
    QCOMPARE(LessonPortal::recordLines(root.path()), QStringList{label});
    // The lock file and the disabled download button both belong to a running plan. Checking them
    // shows that an end by closing cleans up too: the folder is free for the next run and the
    // button works again.
    QVERIFY(!QFileInfo::exists(root.path() + "/.quorvel.lock"));
    QVERIFY(window.btn_down->isEnabled());
    QCOMPARE(window.yes_to_all, 0);
    // The plan's start, the lesson it cut short, and its one end, last.
    QList<RunDetails::Kind> kinds;
    // The kinds alone are compared, in order, so the wording of the lines can change freely apart
    // from the start of the last one. A plan cut short at a lesson has a Stopped line between its
    // opening and closing lines; one cut short at a failed day has no lesson to report.
    for (const RunDetails::Line &line : window.details().lines())
        kinds << line.kind;
    const QList<RunDetails::Kind> expected =
        dayFails ? QList<RunDetails::Kind>{RunDetails::Kind::Plan, RunDetails::Kind::Plan}
                 : QList<RunDetails::Kind>{RunDetails::Kind::Plan, RunDetails::Kind::Stopped,
                                           RunDetails::Kind::Plan};
    QCOMPARE(kinds, expected);
    QVERIFY(window.details().lines().last().text.startsWith("下载结束："));
}

// The last column is a part of the output, not the whole, so a row names just the words that
// matter to it. Environment entries are written NAME=value.
void TestMainWindow::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // on standard output when 0, else on standard error
    auto row = [](const char *name, const QStringList &arguments, int exitCode,
                  const QString &output, const QStringList &environment = {}) {
        QTest::newRow(name) << arguments << environment << exitCode << output;
    };
    row("help", {"--help"}, 0, "--portal HOST[:PORT]");
    row("version", {"--version"}, 0, "quorvel 1.0");
    // Rows with --version after other options show that those options were accepted: the parser
    // gets to the version only if nothing before it was refused, and no window has to open.
    row("toolkit option with its value", {"-platform", "offscreen", "--version"}, 0, "quorvel 1.0");
    row("toolkit option with two dashes", {"--platform", "offscreen", "--version"}, 0,
        "quorvel 1.0");
    row("toolkit option joined to its value", {"-style=fusion", "-reverse", "--version"}, 0,
        "quorvel 1.0");
    row("unknown option", {"--bogus"}, 2, "未知选项：--bogus");
    // Arguments are judged from left to right, so the mistake is reported even though help is
    // asked for later.
    row("unknown option before help", {"--bogus", "--help"}, 2, "未知选项：--bogus");
    row("unknown single-dash option", {"-x"}, 2, "未知选项：-x");
    // The toolkit's options are taken with one dash or two, as the -platform rows show, while the
    // program's own options need two.
    row("option of ours with one dash", {"-portal", "127.0.0.1"}, 2, "未知选项：-portal");
    row("value joined to a toolkit option that takes none", {"-reverse=1"}, 2,
        "未知选项：-reverse=1");
    row("stray argument", {"lessons"}, 2, "多余的参数：lessons");
    row("toolkit option without its value", {"-platform"}, 2, "-platform 缺少值");
    row("portal without value", {"--portal"}, 2, "--portal 缺少值");
    row("empty joined portal", {"--portal="}, 2, "--portal 缺少值");
    row("empty joined timeout", {"--timeout="}, 2, "--timeout 缺少值");
    row("bad timeout", {"--timeout", "x"}, 2, "不是以秒计的超时时间");
    row("timeout nan", {"--timeout", "nan"}, 2, "不是以秒计的超时时间");
    // The value is in seconds, so 0.0001 is a tenth of a millisecond, below the smallest timeout
    // accepted. The row before it matters because nan parses as a number and fails every
    // comparison, so a plain range test could let it pass.
    row("timeout below a millisecond", {"--timeout", "0.0001"}, 2, "不是以秒计的超时时间");
    row("bad joined timeout", {"--timeout=-1"}, 2, "不是以秒计的超时时间");
    row("bad portal", {"--portal", "a/b"}, 2, "不是主机名");
    row("bad portal in the environment", {}, 2, "环境变量 QUORVEL_PORTAL：不是主机名",
        {"QUORVEL_PORTAL=a b"});
    // 65535 is the highest TCP port, so this is the first one past the end; the next row covers
    // the low end, as port 0 is not accepted either.
    row("port out of range", {"--portal", "127.0.0.1:65536"}, 2, "不是主机名");
    row("port zero", {"--portal", "127.0.0.1:0"}, 2, "不是主机名");
    row("portal as a URL", {"--portal", "http://127.0.0.1:8080/", "--version"}, 0, "quorvel 1.0");
    row("portal by IPv6 address", {"--portal", "[::1]:8080", "--version"}, 0, "quorvel 1.0");
    row("portal given twice", {"--portal", "a", "--portal", "b"}, 2, "--portal 只能给一次");
    row("bad timeout in the environment", {}, 2,
        "环境变量 QUORVEL_TIMEOUT：不是以秒计的超时时间：soon", {"QUORVEL_TIMEOUT=soon"});
    // The same variable value is an error in the row before. Here the option supplies the timeout,
    // so the environment's value must not be reported at all.
    row("option wins over a bad environment", {"--timeout", "5", "--version"}, 0, "quorvel 1.0",
        {"QUORVEL_TIMEOUT=soon"});
    row("help names the container", {"--help"}, 0, "--container mp4|ts");
    row("container without value", {"--container"}, 2, "--container 缺少值");
    row("empty joined container", {"--container="}, 2, "--container 缺少值");
    row("bad container", {"--container", "mkv"}, 2, "不是容器格式（mp4 或 ts）：mkv");
    row("bad container in the environment", {}, 2, "不是容器格式（mp4 或 ts）：avi",
        {"QUORVEL_CONTAINER=avi"});
    row("help names the connections", {"--help"}, 0, "--connections N");
    row("six connections", {"--connections", "6", "--version"}, 0, "quorvel 1.0");
    row("one connection, joined", {"--connections=1", "--version"}, 0, "quorvel 1.0");
    row("no connection", {"--connections", "0"}, 2, "不是 1 到 6 之间的连接数：0");
    row("seven connections", {"--connections=7"}, 2, "不是 1 到 6 之间的连接数");
    // Trailing characters make the value invalid; reading just the leading 4 would accept it.
    row("connections not a number", {"--connections", "4x"}, 2, "不是 1 到 6 之间的连接数");
    row("connections without value", {"--connections"}, 2, "--connections 缺少值");
    row("bad connections in the environment", {}, 2, "不是 1 到 6 之间的连接数：9",
        {"QUORVEL_CONNECTIONS=9"});
    row("connections option wins over the environment", {"--connections", "2", "--version"}, 0,
        "quorvel 1.0", {"QUORVEL_CONNECTIONS=9"});
    row("help names the demo", {"--help"}, 0, "--demo");
    row("help names the download folder's variable", {"--help"}, 0, "QUORVEL_OUT");
    row("help names every rate unit", {"--help"}, 0, "可带 K、M 或 G");
    row("no help of Qt's own", {"--help-all"}, 2, "未知选项：--help-all");
    row("demo with a portal", {"--demo", "--portal", "127.0.0.1"}, 2,
        "--demo 不能与 --portal 同时使用");
    // This portal value is refused in an earlier row when it stands alone. With --demo the
    // variable is ignored, whereas a --portal option next to --demo is a contradiction and an
    // error.
    row("demo wins over the environment's portal", {"--demo", "--version"}, 0, "quorvel 1.0",
        {"QUORVEL_PORTAL=a b"});
}

// Everything here is answered before the toolkit starts: no display is needed.
void TestMainWindow::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QProcess process;
    // The child starts from the real environment minus what could sway the outcome: the display
    // variables, so that a run which got as far as the toolkit would fail, and the program's own
    // settings, which a developer may have exported.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("QUORVEL_PORTAL"));
    env.remove(QStringLiteral("QUORVEL_TIMEOUT"));
    env.remove(QStringLiteral("QUORVEL_CONTAINER"));
    env.remove(QStringLiteral("QUORVEL_CONNECTIONS"));
    // Splits at the first equals sign: section 0 is the name and everything from section 1 on is
    // the value, so a value may contain further equals signs.
    for (const QString &setting : environment)
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QUORVEL_BINARY), arguments);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // The exit code comes first and prints both streams on failure, since a wrong code usually
    // explains itself in the text.
    QVERIFY2(process.exitCode() == exitCode, qPrintable(out + err));
    if (exitCode == 0) {
        QVERIFY2(out.contains(output), qPrintable(out + err));
        return;
    }
    // An error leaves standard output empty, so a caller reading it never takes a message for a
    // result. The reason and the usage line go to standard error together.
    QVERIFY2(out.isEmpty(), qPrintable(out));
    QVERIFY2(err.contains(output), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("用法：quorvel [选项]")), qPrintable(err));
}

void TestMainWindow::stoppedBySignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// The program closes its window on a signal and exits with 128 and its number.
void TestMainWindow::stoppedBySignal()
{
    QFETCH(int, signal);
    // The child gets an empty home folder, so files in the real one neither influence it nor get
    // changed.
    QTemporaryDir home;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QUORVEL_BINARY), QStringList());
    QVERIFY(process.waitForStarted(10000));
    // The signal must not be sent before the program has its handler in place. Until then the
    // default action ends the process, which QProcess reports as a crash instead of a normal exit.
    // A started process is not yet a ready one, hence the polling.
    QTRY_VERIFY_WITH_TIMEOUT(catchesSignal(process.processId(), signal), 60000);
    ::kill(pid_t(process.processId()), signal);
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // With the usual Linux numbers this is 130 for SIGINT, 143 for SIGTERM and 129 for SIGHUP, the
    // values a shell reports for a process ended by those signals.
    QCOMPARE(process.exitCode(), 128 + signal);
}

// A null environment string means the variable is not set at all; the test does not insert it as
// an empty value.
void TestMainWindow::containerSetting_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<bool>("ts");
    QTest::newRow("default") << QStringList() << QString() << false;
    QTest::newRow("ts") << QStringList{"--container", "ts"} << QString() << true;
    QTest::newRow("joined, any case") << QStringList{"--container=TS"} << QString() << true;
    QTest::newRow("mp4") << QStringList{"--container", "mp4"} << QString() << false;
    QTest::newRow("environment") << QStringList() << "ts" << true;
    QTest::newRow("option wins") << QStringList{"--container=mp4"} << "ts" << false;
}

void TestMainWindow::containerSetting()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, environment);
    QFETCH(bool, ts);
    // Starts out empty and does not copy the process's environment, so a variable set on the
    // developer's machine cannot change the result. The same holds in connectionsSetting().
    QProcessEnvironment env;
    if (!environment.isEmpty())
        env.insert(QStringLiteral("QUORVEL_CONTAINER"), environment);
    // The first element plays the part of the program name, as in argv; the arguments to be parsed
    // start after it.
    const SettingsParse parsed = parseSettings(QStringList{"quorvel"} + arguments, env);
    QCOMPARE(parsed.error, QString());
    QCOMPARE(parsed.settings.container == Settings::Container::Ts, ts);
}

// Every text of the form at its fixed geometry, in the font the widget
// really has, with the fonts the program chooses at start (see main below).
void TestMainWindow::textsShowWhole_data()
{
    QTest::addColumn<QString>("text");
    MyWindow window;
    int rows = 0;
    // The rows come from the window itself, so a new button or label is tested without a table
    // entry. Group titles, the line edit, the date box and the text lists are neither buttons nor
    // labels and are passed over.
    for (const QWidget *widget : window.centralwidget->findChildren<QWidget *>()) {
        QString text;
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            text = button->text();
        else if (const auto *label = qobject_cast<const QLabel *>(widget))
            text = label->text();
        else
            continue;
        QTest::newRow(qPrintable(widget->objectName())) << text;
        ++rows;
    }
    // 2 labels, 29 subject boxes, 11 grade buttons, 4 push buttons.
    QCOMPARE(rows, 46);
}

// Compares the space a text needs with the space it really gets: the style's contents area, cut
// down to what the parents leave visible. The window has to be shown first, so that layouts have
// placed the check boxes and radio buttons.
void TestMainWindow::textsShowWhole()
{
    QFETCH(QString, text);
    MyWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *widget = window.findChild<QWidget *>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(widget);
    // What the parents leave visible of the widget, in its own coordinates.
    QRect visible = widget->rect();
    // Each ancestor below the window clips the widget, so its rectangle is moved into the widget's
    // coordinates and intersected. For lb_dz at (15, 22), 60 by 16, in a box of 381 by 91, the box
    // becomes (-15, -22, 381, 91), which covers the whole label and clips nothing. A check box
    // wider than its holder would lose its right end here.
    for (QWidget *parent = widget->parentWidget(); parent != &window;
         parent = parent->parentWidget())
        visible &= QRect(widget->mapFrom(parent, QPoint(0, 0)), parent->size());

    // The style answers questions about sub-areas from a style option, so one is filled with the
    // widget's state and font. QStyleOptionButton serves check boxes, radio buttons and push
    // buttons alike.
    QStyleOptionButton option;
    option.initFrom(widget);
    option.text = text;
    const QStyle *style = widget->style();
    QRect room;
    QRect indicator;
    // The contents area of a check box or radio button is what remains beside its indicator. For
    // push buttons and labels the indicator stays null, and the last check passes for them.
    if (qobject_cast<QCheckBox *>(widget)) {
        room = style->subElementRect(QStyle::SE_CheckBoxContents, &option, widget);
        indicator = style->subElementRect(QStyle::SE_CheckBoxIndicator, &option, widget);
    } else if (qobject_cast<QRadioButton *>(widget)) {
        room = style->subElementRect(QStyle::SE_RadioButtonContents, &option, widget);
        indicator = style->subElementRect(QStyle::SE_RadioButtonIndicator, &option, widget);
    } else if (qobject_cast<QPushButton *>(widget)) {
        room = style->subElementRect(QStyle::SE_PushButtonContents, &option, widget);
    } else {
        room = widget->contentsRect();
    }
    room &= visible;
    // The text is measured in a rectangle far larger than any of these texts, so the result is its
    // natural size and not one forced by wrapping. TextShowMnemonic treats an ampersand as the
    // mark of a shortcut, as the buttons do when drawing.
    const QSize needed = widget->fontMetrics()
                             .boundingRect(QRect(0, 0, 1000, 1000), Qt::TextShowMnemonic, text)
                             .size();
    const QString details = QStringLiteral("%1 needs %2x%3 in %4 (%5 pt, %6x%7 visible)")
                                .arg(widget->font().family())
                                .arg(needed.width())
                                .arg(needed.height())
                                .arg(QStringLiteral("%1x%2").arg(room.width()).arg(room.height()))
                                .arg(widget->font().pointSize())
                                .arg(visible.width())
                                .arg(visible.height());
    QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
             qPrintable(details));
    // Room for the text alone is not enough: the box or circle to click must also lie wholly in
    // the visible part.
    QVERIFY2(indicator.isNull() || visible.contains(indicator), qPrintable(details));
}

// The kept font is the TW family and the replacement is the CN family, both 9 points, so the first
// row can tell a font that was kept from one that was replaced. The last column is empty where the
// platform font must clip nothing.
void TestMainWindow::fontChoice_data()
{
    QTest::addColumn<QFont>("platformFont");
    QTest::addColumn<QString>("chosenFamily");
    QTest::addColumn<int>("chosenPointSize");
    QTest::addColumn<QString>("clippedBefore"); // one of the texts cut off in the platform font
    QTest::newRow("a fitting font is kept")
        << QFont("AR PL UMing TW", 9) << "AR PL UMing TW" << 9 << QString();
    QTest::newRow("a tall family is replaced")
        << QFont("Noto Sans CJK SC", 9) << "AR PL UMing CN" << 9 << "radio_7";
    QTest::newRow("a large size is replaced")
        << QFont("AR PL UMing TW", 12) << "AR PL UMing CN" << 9 << "lb_date";
}

// Works in two steps: it first confirms that the platform font does or does not clip the form,
// then lets chooseFormFont() decide from the same starting point. The first step keeps the table
// honest, since a row about replacement proves little if its font fitted all along.
void TestMainWindow::fontChoice()
{
    QFETCH(QFont, platformFont);
    QFETCH(QString, chosenFamily);
    QFETCH(int, chosenPointSize);
    QFETCH(QString, clippedBefore);
    const QFont chosenAtStart = QApplication::font();
    QApplication::setFont(platformFont);
    {
        // The inner block destroys this window before the application font changes again, so no
        // live window has to follow the change.
        MyWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QStringList clipped = clippedTexts(&window);
        QVERIFY2(clipped.isEmpty() == clippedBefore.isEmpty(),
                 qPrintable(clipped.join(QLatin1Char(' '))));
        QVERIFY2(clippedBefore.isEmpty() || clipped.contains(clippedBefore),
                 qPrintable(clipped.join(' ')));
    }
    // The choice is read and the start font put back before the comparisons, because QCOMPARE
    // leaves the function on a mismatch and the next tests would then run in the wrong font.
    chooseFormFont();
    const QFont chosen = QApplication::font();
    QApplication::setFont(chosenAtStart);
    QCOMPARE(chosen.family(), chosenFamily);
    QCOMPARE(chosen.pointSize(), chosenPointSize);
}

// A desktop that asks for larger text gets the whole form scaled: run in a
// process of its own (the scale is fixed when the application starts), every
// text of the form shows whole and the window is scaled by the ratio.
void TestMainWindow::largeText_data()
{
    // The scale is the dpi divided by 96: 120 gives 1.25, 144 gives 1.5 and 192 gives 2. Below 96
    // it stays at 1, so 72 does not give 0.75.
    QTest::addColumn<QByteArray>("dpi");
    QTest::addColumn<QByteArray>("scale");
    QTest::newRow("120 dpi") << QByteArray("120") << QByteArray("1.25");
    QTest::newRow("144 dpi") << QByteArray("144") << QByteArray("1.5");
    QTest::newRow("192 dpi") << QByteArray("192") << QByteArray("2");
    QTest::newRow("72 dpi, smaller text fits as it is") << QByteArray("72") << QByteArray("1");
}

void TestMainWindow::largeText()
{
    QFETCH(QByteArray, dpi);
    QFETCH(QByteArray, scale);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A scale factor inherited from the desktop would be multiplied with the one under test.
    env.remove(QStringLiteral("QT_SCALE_FACTOR"));
    env.insert(QStringLiteral("QT_FONT_DPI"), QString::fromLatin1(dpi));
    env.insert(QStringLiteral("TST_FORM_SCALE"), QString::fromLatin1(scale));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Runs this same test program again, limited to two of its functions. Its main applies the
    // scale from QT_FONT_DPI before the application is created, and scaleFollowsDpi() reads the
    // expected factor from TST_FORM_SCALE.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("textsShowWhole"), QStringLiteral("scaleFollowsDpi")});
    QVERIFY(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             output.constData());
    // The exit code of a test program counts failures, so a skipped function would also give 0.
    // Looking for the PASS line makes sure the scale check really ran.
    QVERIFY2(output.contains("PASS   : TestMainWindow::scaleFollowsDpi()"), output.constData());
}

// The window's scale is what the start asked for (1 unless a large-text run
// says otherwise), and its text stays at the form's 96 dpi within it.
void TestMainWindow::scaleFollowsDpi()
{
    MyWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const double expected = qEnvironmentVariable("TST_FORM_SCALE", QStringLiteral("1")).toDouble();
    QCOMPARE(window.devicePixelRatioF(), expected);
    // At 192 dpi the pixel ratio of 2 already doubles the text; if the logical dpi stayed at 192
    // as well, the text would grow twice and overflow its fixed boxes. At scale 1 the dpi is left
    // as the desktop gives it, 72 in one of the child runs, so it is not compared.
    if (expected > 1)
        QCOMPARE(window.logicalDpiY(), 96);
}

// The input is text in the form of X resources, one name and value to a line. A result of 0 means
// that no usable value was found, whether it is absent, unreadable or outside the accepted range.
void TestMainWindow::resourceDpi_data()
{
    QTest::addColumn<QByteArray>("resources");
    QTest::addColumn<double>("dpi");
    QTest::newRow("none") << QByteArray() << 0.0;
    QTest::newRow("alone") << QByteArray("Xft.dpi:\t144\n") << 144.0;
    QTest::newRow("among others") << QByteArray("Xcursor.size:\t24\nXft.antialias:\t1\n"
                                                "Xft.dpi:\t120\nXft.hinting:\t1\n")
                                  << 120.0;
    QTest::newRow("spaces around") << QByteArray("  Xft.dpi :  192 ") << 192.0;
    QTest::newRow("fractional") << QByteArray("Xft.dpi: 130.5") << 130.5;
    // The whole name must match; a resource whose name merely begins with Xft.dpi is a different
    // one.
    QTest::newRow("another resource of that name") << QByteArray("Xft.dpiX: 144") << 0.0;
    QTest::newRow("not a number") << QByteArray("Xft.dpi: large") << 0.0;
    QTest::newRow("out of reason") << QByteArray("Xft.dpi: 100000") << 0.0;
    QTest::newRow("negative") << QByteArray("Xft.dpi: -144") << 0.0;
}

void TestMainWindow::resourceDpi()
{
    QFETCH(QByteArray, resources);
    QFETCH(double, dpi);
    // The leading colons are needed: inside the class the plain name means this test slot, which
    // hides the free function. displayAvailable() has the same clash.
    QCOMPARE(::resourceDpi(resources), dpi);
}

// Covers accepted values, both ends of the range from 1 to 6 among them; the refused ones are in
// commandLine_data. With neither option nor variable the number is 4.
void TestMainWindow::connectionsSetting_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<int>("connections");
    QTest::newRow("default") << QStringList() << QString() << 4;
    QTest::newRow("one") << QStringList{"--connections", "1"} << QString() << 1;
    QTest::newRow("six, joined") << QStringList{"--connections=6"} << QString() << 6;
    QTest::newRow("environment") << QStringList() << "2" << 2;
    QTest::newRow("option wins") << QStringList{"--connections", "3"} << "5" << 3;
}

void TestMainWindow::connectionsSetting()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, environment);
    QFETCH(int, connections);
    QProcessEnvironment env;
    if (!environment.isEmpty())
        env.insert(QStringLiteral("QUORVEL_CONNECTIONS"), environment);
    const SettingsParse parsed = parseSettings(QStringList{"quorvel"} + arguments, env);
    QCOMPARE(parsed.error, QString());
    QCOMPARE(parsed.settings.connections, connections);
}

// A list of families shows a text if its fonts together have every character that needs one. The
// pair of a Latin and a CJK family shows what neither the test for the first family alone nor a
// test of single characters would.
void TestMainWindow::fontsShowTexts_data()
{
    QTest::addColumn<QStringList>("families");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shown");
    const QString chinese = QStringLiteral("七年级 数学（人教版）开始下载：");
    QTest::newRow("a Latin font alone") << QStringList{"DejaVu Sans"} << chinese << false;
    QTest::newRow("a compact CJK font") << QStringList{"AR PL UMing CN"} << chinese << true;
    QTest::newRow("a CJK font after a Latin one")
        << QStringList{"DejaVu Sans", "Noto Sans CJK SC"} << chinese << true;
    QTest::newRow("no font") << QStringList() << chinese << false;
    // ASCII text passes even with an empty list, so such characters are not looked up in a font.
    QTest::newRow("ASCII needs no font") << QStringList() << QStringLiteral("Quorvel 1.0") << true;
    // DejaVu Sans has the accented letter but not the Chinese one, and a single missing character
    // is enough for a no.
    QTest::newRow("one character missing")
        << QStringList{"DejaVu Sans"} << QStringLiteral("Quorvel é 七") << false;
}

void TestMainWindow::fontsShowTexts()
{
    QFETCH(QStringList, families);
    QFETCH(QString, text);
    QFETCH(bool, shown);
    const QStringList installed = QFontDatabase().families();
    // A missing family would make the expected result meaningless, so such a row is skipped and
    // not failed.
    for (const QString &family : families)
        if (!installed.contains(family))
            QSKIP(qPrintable(family + QStringLiteral(" is not installed")));
    QCOMPARE(familiesShow(families, text), shown);
}

// Without a CJK font every label is a row of empty boxes: the program says at
// start which Debian packages hold one. A child process is offered Latin fonts
// alone through its fontconfig file.
void TestMainWindow::missingFontLine()
{
    QVERIFY(formTextsHaveFont()); // with the fonts the tests run with
    const QString latinFonts = QStringLiteral("/usr/share/fonts/truetype/dejavu");
    if (!QFileInfo(latinFonts).isDir())
        QSKIP("no DejaVu fonts to offer alone");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // FONTCONFIG_FILE replaces the system's configuration, so the child sees just the one folder
    // named here. The cache goes to the temporary folder too, which keeps the user's own font
    // cache out of it.
    QFile config(dir.filePath("fonts.conf"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("<?xml version=\"1.0\"?>\n<fontconfig><dir>%1</dir>"
                                "<cachedir>%2</cachedir></fontconfig>\n")
                     .arg(latinFonts, dir.filePath("cache"))
                     .toUtf8());
    config.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FONTCONFIG_FILE", config.fileName());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // A portal on this machine's loopback address keeps the child from contacting the real one
    // while it starts.
    env.insert("QUORVEL_PORTAL", "127.0.0.1:9");
    QProcess process;
    process.setProcessEnvironment(env);
    // waitForReadyRead() watches the current read channel, which is standard output unless
    // changed. Without this line the loop below would not wake for the message.
    process.setReadChannel(QProcess::StandardError);
    process.start(QStringLiteral(QUORVEL_BINARY), QStringList());
    const QByteArray line =
        QStringLiteral("没有能显示窗口中文的字体，请安装 Debian 软件包 fonts-noto-cjk 或 "
                       "fonts-arphic-uming / No font shows the window's Chinese text: install the "
                       "Debian package fonts-noto-cjk or fonts-arphic-uming\n")
            .toUtf8();
    QByteArray err;
    // With its window open the program does not end by itself, so the loop watches for the line
    // instead of the exit. Output may arrive in pieces and is collected in err; the loop gives up
    // after 30 seconds without new text, or when the process ends.
    while (!err.contains(line) && process.waitForReadyRead(30000))
        err += process.readAllStandardError();
    // The child is ended before the verdict, since QVERIFY2 returns on failure and a running
    // QProcess should not reach its destructor.
    process.kill();
    process.waitForFinished();
    QVERIFY2(err.contains(line), err.constData());
}

// Each row combines variables and arguments to ask whether a window could open. An X11 display
// counts only if it answers, a Wayland display is accepted by its name, and platforms such as
// offscreen and vnc need neither.
void TestMainWindow::displayAvailable_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("available");
    QTest::newRow("nothing set") << QStringList() << QStringList() << false;
    QTest::newRow("X11 display") << QStringList{"DISPLAY=:0"} << QStringList() << true;
    QTest::newRow("X11 display that does not answer")
        << QStringList{"DISPLAY=:99"} << QStringList() << false;
    QTest::newRow("X11 display that does not answer, Wayland display")
        << QStringList{"DISPLAY=:99", "WAYLAND_DISPLAY=wayland-0"} << QStringList() << true;
    QTest::newRow("X11 display that does not answer, offscreen")
        << QStringList{"DISPLAY=:99", "QT_QPA_PLATFORM=offscreen"} << QStringList() << true;
    QTest::newRow("Wayland display")
        << QStringList{"WAYLAND_DISPLAY=wayland-0"} << QStringList() << true;
    QTest::newRow("xcb named, no display")
        << QStringList{"QT_QPA_PLATFORM=xcb"} << QStringList() << false;
    // A list of platforms is given with semicolons. Both entries here need a display, so the list
    // as a whole is no use without one.
    QTest::newRow("wayland then xcb, no display")
        << QStringList{"QT_QPA_PLATFORM=wayland;xcb"} << QStringList() << false;
    QTest::newRow("offscreen") << QStringList{"QT_QPA_PLATFORM=offscreen"} << QStringList() << true;
    // The text after the colon holds options for the platform, so the name has to be cut off there
    // before it is judged.
    QTest::newRow("vnc with options")
        << QStringList{"QT_QPA_PLATFORM=vnc:size=800x600"} << QStringList() << true;
    QTest::newRow("-platform over the environment")
        << QStringList{"QT_QPA_PLATFORM=xcb"} << QStringList{"quorvel", "-platform", "offscreen"}
        << true;
    QTest::newRow("-platform xcb, no display")
        << QStringList() << QStringList{"quorvel", "-platform", "xcb"} << false;
}

void TestMainWindow::displayAvailable()
{
    QFETCH(QStringList, environment);
    QFETCH(QStringList, arguments);
    QFETCH(bool, available);
    QProcessEnvironment env;
    // Cutting at the first equals sign matters for the vnc row: its value, vnc:size=800x600,
    // contains a second one and must arrive whole.
    for (const QString &setting : environment)
        env.insert(setting.section('=', 0, 0), setting.section('=', 1));
    // Display :0 answers here, any other does not.
    const auto answers = [](const QString &display) { return display == QLatin1String(":0"); };
    QCOMPARE(::displayAvailable(env, arguments, answers), available);
}

void TestMainWindow::noDisplay_data()
{
    QTest::addColumn<QString>("display"); // DISPLAY; none when empty
    // A display number no X server here has taken.
    int free = 90;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(free)))
        ++free;
    QTest::newRow("none named") << QString();
    QTest::newRow("one that does not answer") << QStringLiteral(":%1").arg(free);
}

// Without a display the program says so in one line and what works instead.
void TestMainWindow::noDisplay()
{
    QFETCH(QString, display);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QUORVEL_BINARY), QStringList());
    QVERIFY(process.waitForFinished(10000));
    // When the toolkit itself finds no display it aborts, which would count as a crash. A normal
    // exit with code 1 shows that the program noticed first.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    // The whole of standard error is compared, so a single extra line, such as one from the
    // toolkit, fails the test.
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError()), noDisplayLine() + '\n');
    QVERIFY(process.readAllStandardOutput().isEmpty());
}

// Several controls show the same text: there are two 浏览 buttons, and 人教版 stands under several
// subjects. The accessible name adds what sighted users take from the position, the purpose or the
// subject.
void TestMainWindow::accessibleNames_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("name");
    QTest::newRow("folder field") << "le_dz"
                                  << "保存地址";
    QTest::newRow("folder 浏览") << "btn_dz"
                                 << "选择下载文件夹";
    QTest::newRow("date box") << "combox_date"
                              << "日期选择";
    QTest::newRow("date 浏览") << "btn_date"
                               << "打开日期列表";
    QTest::newRow("lesson list") << "downEdit"
                                 << "课程表";
    QTest::newRow("math edition") << "cb_sx_rj"
                                  << "数学 人教版";
    QTest::newRow("geography edition") << "cb_dl_swxq"
                                       << "地理 商务星球版";
    QTest::newRow("physics edition") << "cb_wl_rj"
                                     << "物理 人教版";
}

void TestMainWindow::accessibleNames()
{
    QFETCH(QString, object);
    QFETCH(QString, name);
    MyWindow window;
    auto *widget = window.findChild<QWidget *>(object);
    QVERIFY(widget);
    QCOMPARE(widget->accessibleName(), name);
    // No two controls a screen reader would confuse.
    QStringList names;
    for (const QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
        // A button without an accessible name is announced by its text, so that text takes part in
        // the comparison. A button with neither counts as an empty name, which can occur once at
        // most before the check fails.
        const QString said =
            button->accessibleName().isEmpty() ? button->text() : button->accessibleName();
        QVERIFY2(!names.contains(said), qPrintable(said));
        names << said;
    }
}

// From the grades at the top left to the download button at the bottom right.
void TestMainWindow::tabOrder()
{
    MyWindow window;
    QStringList chain;
    QWidget *widget = window.radio_1;
    // The focus chain is a ring, so the walk ends when it is back at the first grade. It also
    // passes through widgets that Tab does not stop at and through unnamed inner ones; both are
    // left out of the list.
    do {
        if (widget->focusPolicy() & Qt::TabFocus && !widget->objectName().isEmpty())
            chain << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != window.radio_1);
    // Landmarks and not the full order: other controls may stand between two of them, so adding
    // one to the form does not break the test as long as these keep their sequence.
    const QStringList landmarks = {"radio_1", "radio_9",     "radio_11", "cb_yw",      "cb_df",
                                   "cb_sx",   "cb_sx_rj",    "cb_en",    "cb_dl_swxq", "le_dz",
                                   "btn_dz",  "combox_date", "btn_date", "btn_qk",     "btn_down"};
    int at = -1;
    for (const QString &name : landmarks) {
        const int next = chain.indexOf(name);
        // indexOf() gives -1 for a name that is not in the chain, and -1 is never greater than the
        // last position, which starts at -1. A control that is missing therefore fails just like
        // one out of order.
        QVERIFY2(next > at, qPrintable(name + ": " + chain.join(' ')));
        at = next;
    }
}

// Return on a focused button presses it, as Space does.
void TestMainWindow::returnPressesButton()
{
    ScriptedPrompts::Shared prompts;
    MyWindow window;
    window.setPrompts(std::make_unique<ScriptedPrompts>(prompts));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Without a grade the download button only says to choose one.
    window.btn_down->setFocus();
    QTest::keyClick(window.btn_down, Qt::Key_Return);
    QTRY_COMPARE(prompts.notices.size(), 1);
    // Key_Enter is the key on the number pad, which Qt reports separately from Return, so both are
    // tried. The count of notices shows that one key press leads to one click.
    QTest::keyClick(window.btn_down, Qt::Key_Enter);
    QTRY_COMPARE(prompts.notices.size(), 2);
}

// The lesson lists stay read-only, their text readable at 4.5:1 or better.
void TestMainWindow::disabledListsReadable()
{
    MyWindow window;
    for (QTextEdit *list : {window.downEdit, window.textEdit}) {
        QVERIFY(!list->isEnabled());
        // The text of a QTextEdit is painted on its viewport, so that is the widget whose palette
        // counts. The colours come from the Disabled group because both lists are disabled, and
        // default styles tend to grey that group out.
        const QPalette palette = list->viewport()->palette();
        const double ratio = contrastRatio(palette.color(QPalette::Disabled, QPalette::Text),
                                           palette.color(QPalette::Disabled, QPalette::Base));
        QVERIFY2(ratio >= 4.5, qPrintable(list->objectName() + QString::number(ratio)));
    }
}

// Like the program: the form scaled for the desktop's text size, point sizes
// at 96 dpi and the form's font chosen before any window is built.
int main(int argc, char *argv[])
{
    // Qt reads its scale settings while the application object is being created, so this call has
    // to come before it; chooseFormFont() comes after it because fonts cannot be queried or set
    // without an application.
    scaleFormToDesktopDpi();
    QApplication app(argc, argv);
    chooseFormFont();
    // qExec() gets the command line, so single functions can be named on it; largeText() uses this
    // to run two of them in a child.
    TestMainWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mainwindow.moc"
