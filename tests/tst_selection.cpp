#include "support/settings.h"
#include "testportal/testportal.h"
#include "tests/support/scripted.h"
#include "window/mywindow.h"
#include "window/subjectboxes.h"

#include <QAbstractItemView>
#include <QStyleOptionButton>
#include <QtTest>
#include <utility>

namespace
{
const QStringList subjectBoxNames = {
    QStringLiteral("cb_sx"), QStringLiteral("cb_sw"), QStringLiteral("cb_ls"),
    QStringLiteral("cb_en"), QStringLiteral("cb_wl"), QStringLiteral("cb_kx"),
    QStringLiteral("cb_dl"),
};

QString statusFor(int count)
{
    return QStringLiteral("已选【%1】门课").arg(count);
}

QStringList namesOf(const QList<QCheckBox *> &boxes)
{
    QStringList names;
    for (const QCheckBox *box : boxes)
        names << box->objectName();
    return names;
}

QList<QCheckBox *> allBoxes(const MyWindow &window)
{
    return window.gbox_xk->findChildren<QCheckBox *>();
}

// The edition boxes of a subject box, told by the form's names (cb_sx_rj is
// under cb_sx), not by the program's own tables.
QList<QCheckBox *> editionsOf(const MyWindow &window, const QCheckBox *subject)
{
    QList<QCheckBox *> editions;
    for (QCheckBox *box : allBoxes(window)) {
        if (box->objectName().startsWith(subject->objectName() + QLatin1Char('_')))
            editions << box;
    }
    return editions;
}

QCheckBox *boxNamed(const MyWindow &window, const QString &name)
{
    return window.gbox_xk->findChild<QCheckBox *>(name);
}

QStringList enabledNames(const MyWindow &window)
{
    QStringList names;
    for (const QCheckBox *box : allBoxes(window)) {
        if (box->isEnabled())
            names << box->objectName();
    }
    names.sort();
    return names;
}

// A real mouse click on the button's indicator, where a user clicks.
void click(QAbstractButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    const QStyle::SubElement indicator = qobject_cast<QRadioButton *>(button)
                                             ? QStyle::SE_RadioButtonIndicator
                                             : QStyle::SE_CheckBoxIndicator;
    const QPoint at = button->style()->subElementRect(indicator, &option, button).center();
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, at);
}

void clickGrade(MyWindow &window, int gradeId)
{
    click(window.btn_group->button(gradeId));
}

Qt::CheckState stateFromLetter(const QString &letter)
{
    if (letter == QLatin1String("C"))
        return Qt::Checked;
    if (letter == QLatin1String("P"))
        return Qt::PartiallyChecked;
    return Qt::Unchecked;
}

// The invariants that hold after every outermost run: the selection is the
// ticked edition and stand-alone boxes in tick order (`expected`), the counts
// match the ticked editions, a subject box is tri-state exactly while its
// count is at least 1 and its state fits the count, and the status text
// shows the selection's length (or is still empty when no run wrote it).
void checkSelection(const MyWindow &window, const QStringList &expected, bool statusShown,
                    const QString &context)
{
    const QByteArray where = context.toUtf8();
    const QStringList selection = namesOf(window.list_yx);
    QVERIFY2(selection == expected,
             (where + ": list_yx is " + selection.join(QLatin1Char(' ')).toUtf8() + ", expected " +
              expected.join(QLatin1Char(' ')).toUtf8())
                 .constData());

    QStringList ticked;
    for (QCheckBox *box : allBoxes(window)) {
        const QByteArray name = where + ": " + box->objectName().toUtf8();
        if (!subjectBoxNames.contains(box->objectName())) {
            QVERIFY2(!box->isTristate(), name.constData());
            QVERIFY2(box->checkState() != Qt::PartiallyChecked, name.constData());
            if (box->isChecked())
                ticked << box->objectName();
            continue;
        }
        const QList<QCheckBox *> editions = editionsOf(window, box);
        int count = 0;
        for (const QCheckBox *edition : editions)
            count += edition->isChecked() ? 1 : 0;
        QVERIFY2(window.dict_js.value(box->text(), -99) == count, name.constData());
        QVERIFY2(box->isTristate() == (count >= 1), name.constData());
        if (count == editions.size())
            QVERIFY2(box->checkState() == Qt::Checked, name.constData());
        else if (count > 0)
            QVERIFY2(box->checkState() != Qt::Unchecked, name.constData());
        else
            QVERIFY2(box->checkState() != Qt::PartiallyChecked, name.constData());
    }
    QStringList sortedSelection = selection;
    sortedSelection.sort();
    ticked.sort();
    QVERIFY2(sortedSelection == ticked, (where + ": ticked boxes and list_yx differ").constData());
    QVERIFY2(window.dict_js.size() == 7, where.constData());

    const QString status = statusShown ? statusFor(selection.size()) : QString();
    QVERIFY2(window.textEdit->toPlainText() == status,
             (where + ": status " + window.textEdit->toPlainText().toUtf8()).constData());
}
} // namespace

#define CHECK_SELECTION(window, expected, statusShown, context)                                    \
    do {                                                                                           \
        checkSelection(window, expected, statusShown, context);                                    \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

// The local portal's, set once the test case starts.
Settings sessionSettings;

// A shown window whose notices are recorded instead of shown.
struct Session {
    Session() { window.setPrompts(std::make_unique<ScriptedPrompts>(prompts)); }
    ScriptedPrompts::Shared prompts;
    MyWindow window{sessionSettings};
};

#define START(session)                                                                             \
    Session session;                                                                               \
    session.window.show();                                                                         \
    QVERIFY(QTest::qWaitForWindowExposed(&session.window))

// The subject boxes a grade offers and how they follow each other when the
// user clicks them.
class TestSelection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void availability_data();
    void availability();
    void gradeResetOrder_data();
    void gradeResetOrder();
    void gradeClickWithNothingTicked();
    void refusedBeforeGrade();
    void workedMathSequence();
    void sequences_data();
    void sequences();
    void disabledEditions();
    void handlerEdges();
    void clearButton();
    void dateButtonOpensList();

private:
    std::unique_ptr<TestPortal> portal_;
};

// A grade click also loads the grade's teaching days; a local portal answers
// every request with a page without days, so such loads are quick and quiet.
void TestSelection::initTestCase()
{
    portal_ = std::make_unique<TestPortal>();
    portal_->setFallback([](const TestPortal::Request &) {
        return TestPortal::ok("<html><body><select></select></body></html>",
                              "text/html; charset=utf-8");
    });
    sessionSettings.portalHost = portal_->hostPort();
    sessionSettings.timeoutMs = 2000;
}

void TestSelection::availability_data()
{
    QTest::addColumn<int>("gradeId");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<int>("selectable"); // edition and stand-alone boxes enabled
    auto row = [](const char *tag, int id, const char *names, int selectable) {
        QStringList enabled = QString::fromLatin1(names).split(QLatin1Char(' '));
        enabled.sort();
        QTest::newRow(tag) << id << enabled << selectable;
    };
    const char *primaryLow =
        "cb_yw cb_df cb_sx cb_sx_rj cb_sx_bsd cb_kx cb_kx_kj cb_kx_xj cb_kx_yj";
    const char *primaryHigh = "cb_yw cb_df cb_sx cb_sx_rj cb_sx_bsd cb_en cb_en_rj cb_en_wy "
                              "cb_en_kp cb_kx cb_kx_kj cb_kx_xj cb_kx_yj";
    const char *senior = "cb_yw cb_hx cb_df cb_sx cb_sx_bsd cb_sw cb_sw_rj cb_ls cb_ls_rj "
                         "cb_ls_rm cb_en cb_en_rj cb_wl cb_wl_rj cb_dl cb_dl_rj cb_dl_zt";
    row("一年级", 0, primaryLow, 7);
    row("二年级", 1, primaryLow, 7);
    row("三年级", 2, primaryHigh, 10);
    row("四年级", 3, primaryHigh, 10);
    row("五年级", 4, primaryHigh, 10);
    row("六年级", 5, primaryHigh, 10);
    row("七年级", 6,
        "cb_yw cb_df cb_sx cb_sx_rj cb_sx_bsd cb_sw cb_sw_rj cb_sw_ys cb_ls cb_ls_rj cb_en "
        "cb_en_rj cb_dl cb_dl_rj cb_dl_zt cb_dl_yj cb_dl_swxq",
        12);
    row("八年级", 7,
        "cb_yw cb_df cb_sx cb_sx_rj cb_sx_bsd cb_sw cb_sw_rj cb_sw_ys cb_ls cb_ls_rj cb_en "
        "cb_en_rj cb_wl cb_wl_rj cb_wl_ly cb_wl_kj cb_dl cb_dl_rj cb_dl_zt cb_dl_yj cb_dl_swxq",
        15);
    row("九年级", 8, "cb_yw cb_hx cb_sx cb_sx_rj cb_en cb_en_rj cb_wl cb_wl_ly", 5);
    row("高一", 9, senior, 11);
    row("高二", 10, senior, 11);
}

// Each grade's enabled set; ticking all it offers; clicking the grade again
// resets everything, also what a chosen day would have changed.
void TestSelection::availability()
{
    QFETCH(int, gradeId);
    QFETCH(QStringList, enabled);
    QFETCH(int, selectable);
    START(session);
    MyWindow &window = session.window;

    clickGrade(window, gradeId);
    QCOMPARE(window.grade_id, gradeId);
    QCOMPARE(enabledNames(window), enabled);
    CHECK_SELECTION(window, {}, false, QStringLiteral("after the grade click"));

    QStringList expected;
    for (QCheckBox *box : allBoxes(window)) {
        if (!box->isEnabled() || subjectBoxNames.contains(box->objectName()))
            continue;
        click(box);
        expected << box->objectName();
        CHECK_SELECTION(window, expected, true, QStringLiteral("ticked ") + box->objectName());
    }
    QCOMPARE(window.list_yx.size(), selectable);

    for (QCheckBox *box : allBoxes(window))
        box->setEnabled(!box->isEnabled());
    clickGrade(window, gradeId);
    QCOMPARE(window.grade_id, gradeId);
    QCOMPARE(enabledNames(window), enabled);
    for (const QCheckBox *box : allBoxes(window))
        QVERIFY2(box->checkState() == Qt::Unchecked, qPrintable(box->objectName()));
    CHECK_SELECTION(window, {}, true, QStringLiteral("after the second grade click"));
    QCOMPARE(window.textEdit->toPlainText(), statusFor(0));
}

void TestSelection::gradeResetOrder_data()
{
    QTest::addColumn<int>("firstGrade");
    QTest::addColumn<QString>("ticked");
    QTest::addColumn<int>("secondGrade");
    QTest::addColumn<QString>("watched");
    QTest::addColumn<bool>("enabledAtUntick");
    auto row = [](const char *tag, int first, const char *ticked, int second, const char *watched,
                  bool enabled) {
        QTest::newRow(tag) << first << QString::fromLatin1(ticked) << second
                           << QString::fromLatin1(watched) << enabled;
    };
    // 七年级 and 八年级 disable what they withhold before unticking.
    row("化学 九年级 then 七年级", 8, "cb_hx", 6, "cb_hx", false);
    row("化学 九年级 then 八年级", 8, "cb_hx", 7, "cb_hx", false);
    row("历史人民 高一 then 七年级", 9, "cb_ls_rm", 6, "cb_ls_rm", false);
    // The other grades untick each box before disabling it.
    row("化学 九年级 then 一年级", 8, "cb_hx", 0, "cb_hx", true);
    row("英语 七年级 then 一年级", 6, "cb_en", 0, "cb_en", true);
    // The edition goes with its subject box, before the loop reaches it.
    row("英语人教 七年级 then 一年级", 6, "cb_en", 0, "cb_en_rj", true);
}

// Whether a box is still enabled when a grade click unticks it, and that the
// selection is empty afterwards either way.
void TestSelection::gradeResetOrder()
{
    QFETCH(int, firstGrade);
    QFETCH(QString, ticked);
    QFETCH(int, secondGrade);
    QFETCH(QString, watched);
    QFETCH(bool, enabledAtUntick);
    START(session);
    MyWindow &window = session.window;

    clickGrade(window, firstGrade);
    click(boxNamed(window, ticked));
    QCheckBox *box = boxNamed(window, watched);
    QVERIFY(box->isChecked());
    QList<bool> enabledWhenUnticked;
    connect(box, checkStateChanged, box, [&] {
        if (box->checkState() == Qt::Unchecked)
            enabledWhenUnticked << box->isEnabled();
    });
    clickGrade(window, secondGrade);
    QCOMPARE(enabledWhenUnticked, QList<bool>{enabledAtUntick});
    QVERIFY(!box->isEnabled());
    CHECK_SELECTION(window, {}, true, QStringLiteral("after the second grade"));
    for (int count : std::as_const(window.dict_js))
        QCOMPARE(count, 0);
}

void TestSelection::gradeClickWithNothingTicked()
{
    START(session);
    MyWindow &window = session.window;
    QSignalSpy written(window.textEdit, &QTextEdit::textChanged);

    clickGrade(window, 2);
    QCOMPARE(written.count(), 0);
    QVERIFY(window.textEdit->toPlainText().isEmpty());

    click(window.cb_yw);
    click(window.cb_yw);
    QCOMPARE(window.textEdit->toPlainText(), statusFor(0));
    written.clear();
    clickGrade(window, 6);
    clickGrade(window, 6);
    QCOMPARE(written.count(), 0);
    QCOMPARE(window.textEdit->toPlainText(), statusFor(0));
}

// Before a grade is chosen every tick is undone with one notice, shown after
// the untick, and nothing else changes.
void TestSelection::refusedBeforeGrade()
{
    START(session);
    MyWindow &window = session.window;
    QCheckBox *current = nullptr;
    QList<Qt::CheckState> stateAtNotice;
    session.prompts.onNotice = [&] { stateAtNotice << current->checkState(); };

    const QList<QCheckBox *> boxes = allBoxes(window);
    QCOMPARE(boxes.size(), 29);
    for (int i = 0; i < boxes.size(); ++i) {
        current = boxes.at(i);
        click(current);
        const QByteArray name = current->objectName().toUtf8();
        QVERIFY2(current->checkState() == Qt::Unchecked, name.constData());
        QVERIFY2(session.prompts.notices.size() == i + 1, name.constData());
        QCOMPARE(session.prompts.notices.last(), QStringLiteral("请选选择年级"));
        QCOMPARE(stateAtNotice.last(), Qt::Unchecked);
        CHECK_SELECTION(window, {}, false, QString::fromUtf8(name));
        for (int count : std::as_const(window.dict_js))
            QCOMPARE(count, 0);
    }
    QCOMPARE(window.grade_id, -1);

    // 清空选项 has nothing to untick and says nothing.
    click(window.btn_qk);
    QCOMPARE(session.prompts.notices.size(), boxes.size());
    QVERIFY(window.textEdit->toPlainText().isEmpty());
}

// Ticking 数学 with both editions enabled: the editions' own runs count them
// and move 数学 through partly ticked to ticked while its run goes on.
void TestSelection::workedMathSequence()
{
    START(session);
    MyWindow &window = session.window;
    clickGrade(window, 1);

    struct Seen {
        Qt::CheckState subject;
        bool tristate;
        QStringList selection;
        int count;
    };
    QList<Seen> seen;
    for (QCheckBox *edition : {window.cb_sx_rj, window.cb_sx_bsd}) {
        // Runs after the edition's own run has finished.
        connect(edition, checkStateChanged, edition, [&] {
            seen.append({window.cb_sx->checkState(), window.cb_sx->isTristate(),
                         namesOf(window.list_yx), window.dict_js.value(QStringLiteral("数学"))});
        });
    }
    QSignalSpy subjectChanges(window.cb_sx, checkStateChanged);

    click(window.cb_sx);
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen.at(0).subject, Qt::PartiallyChecked);
    QVERIFY(seen.at(0).tristate);
    QCOMPARE(seen.at(0).selection, QStringList{QStringLiteral("cb_sx_rj")});
    QCOMPARE(seen.at(0).count, 1);
    QCOMPARE(seen.at(1).subject, Qt::Checked);
    QCOMPARE(seen.at(1).selection,
             (QStringList{QStringLiteral("cb_sx_rj"), QStringLiteral("cb_sx_bsd")}));
    QCOMPARE(seen.at(1).count, 2);
    // The click, then partly ticked and ticked from the count rule.
    QCOMPARE(subjectChanges.count(), 3);
    QCOMPARE(window.cb_sx->checkState(), Qt::Checked);
    QVERIFY(window.cb_sx->isTristate());
    CHECK_SELECTION(window, (QStringList{QStringLiteral("cb_sx_rj"), QStringLiteral("cb_sx_bsd")}),
                    true, QStringLiteral("after 数学"));
    QCOMPARE(window.textEdit->toPlainText(), QStringLiteral("已选【2】门课"));
}

void TestSelection::sequences_data()
{
    // Each step: the box or grade button clicked | list_yx after it | states
    // after it (C ticked, P partly ticked, U unticked).
    QTest::addColumn<int>("gradeId");
    QTest::addColumn<QStringList>("steps");
    auto row = [](const char *tag, int grade, std::initializer_list<const char *> steps) {
        QStringList list;
        for (const char *step : steps)
            list << QString::fromLatin1(step);
        QTest::newRow(tag) << grade << list;
    };
    row("九年级 数学 over three clicks", 8,
        {"cb_sx | cb_sx_rj | cb_sx:P cb_sx_rj:C cb_sx_bsd:U",
         "cb_sx_bsd | cb_sx_rj | cb_sx:P cb_sx_bsd:U", // disabled: the click does nothing
         "cb_sx | cb_sx_rj | cb_sx:C cb_sx_rj:C cb_sx_bsd:U", "cb_sx | | cb_sx:U cb_sx_rj:U"});
    row("七年级 英语", 6, {"cb_en | cb_en_rj | cb_en:P cb_en_rj:C cb_en_wy:U cb_en_kp:U"});
    row("三年级 英语 adds three", 2,
        {"cb_en | cb_en_rj cb_en_wy cb_en_kp | cb_en:C", "cb_en | | cb_en:U"});
    row("八年级 地理 one by one", 7,
        {"cb_dl_rj | cb_dl_rj | cb_dl:P", "cb_dl_zt | cb_dl_rj cb_dl_zt | cb_dl:P",
         "cb_dl_yj | cb_dl_rj cb_dl_zt cb_dl_yj | cb_dl:P",
         "cb_dl_swxq | cb_dl_rj cb_dl_zt cb_dl_yj cb_dl_swxq | cb_dl:C",
         "cb_dl_zt | cb_dl_rj cb_dl_yj cb_dl_swxq | cb_dl:P",
         "cb_dl_rj | cb_dl_yj cb_dl_swxq | cb_dl:P", "cb_dl_yj | cb_dl_swxq | cb_dl:P",
         "cb_dl_swxq | | cb_dl:U"});
    row("道法 then 数学 then 语文, 数学 unticked", 1,
        {"cb_df | cb_df | cb_df:C", "cb_sx | cb_df cb_sx_rj cb_sx_bsd | cb_sx:C",
         "cb_yw | cb_df cb_sx_rj cb_sx_bsd cb_yw | cb_yw:C",
         "cb_sx | cb_df cb_yw | cb_sx:U cb_sx_rj:U cb_sx_bsd:U"});
    row("partly ticked 英语 clicked ticks the rest in table order", 3,
        {"cb_en_wy | cb_en_wy | cb_en:P", "cb_en | cb_en_wy cb_en_rj cb_en_kp | cb_en:C",
         "cb_en | | cb_en:U cb_en_rj:U cb_en_wy:U cb_en_kp:U"});
    row("partly ticked 地理 stays partly ticked with editions disabled", 9,
        {"cb_dl_rj | cb_dl_rj | cb_dl:P", "cb_dl | cb_dl_rj cb_dl_zt | cb_dl:P cb_dl_zt:C",
         "cb_dl | cb_dl_rj cb_dl_zt | cb_dl:C", "cb_dl | | cb_dl:U cb_dl_rj:U cb_dl_zt:U"});
    row("stand-alone untick keeps the others' order", 0,
        {"cb_yw | cb_yw | cb_yw:C", "cb_kx_xj | cb_yw cb_kx_xj | cb_kx:P",
         "cb_df | cb_yw cb_kx_xj cb_df | cb_df:C", "cb_yw | cb_kx_xj cb_df | cb_yw:U",
         "cb_kx | cb_kx_xj cb_df cb_kx_kj cb_kx_yj | cb_kx:C",
         "cb_kx_xj | cb_df cb_kx_kj cb_kx_yj | cb_kx:P"});
    row("七年级 partly ticked 英语, then 一年级", 6,
        {"cb_en | cb_en_rj | cb_en:P", "radio_1 | | cb_en:U cb_en_rj:U"});
    row("九年级 化学, then 七年级", 8, {"cb_hx | cb_hx | cb_hx:C", "radio_7 | | cb_hx:U"});
    row("same grade again", 3,
        {"cb_en_kp | cb_en_kp | cb_en:P", "cb_yw | cb_en_kp cb_yw | cb_yw:C",
         "radio_4 | | cb_en:U cb_en_kp:U cb_yw:U"});
}

// Scripted clicks with the selection and the states after each.
void TestSelection::sequences()
{
    QFETCH(int, gradeId);
    QFETCH(QStringList, steps);
    START(session);
    MyWindow &window = session.window;
    clickGrade(window, gradeId);
    QSignalSpy written(window.textEdit, &QTextEdit::textChanged);

    for (const QString &step : std::as_const(steps)) {
        const QStringList parts = step.split(QLatin1Char('|'));
        QCOMPARE(parts.size(), 3);
        auto *button = window.findChild<QAbstractButton *>(parts.at(0).trimmed());
        QVERIFY2(button, qPrintable(step));
        click(button);
        CHECK_SELECTION(window, parts.at(1).split(QLatin1Char(' '), Qt::SkipEmptyParts),
                        written.count() > 0, step);
        for (const QString &state : parts.at(2).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QStringList pair = state.split(QLatin1Char(':'));
            QCheckBox *box = boxNamed(window, pair.at(0));
            QVERIFY2(box, qPrintable(state));
            QVERIFY2(box->checkState() == stateFromLetter(pair.at(1)),
                     qPrintable(step + QStringLiteral(": ") + state));
        }
    }
}

// Editions disabled after the grade click, as a chosen day may leave them: a
// subject without an enabled edition ticks and unticks alone, and unticking a
// subject unticks its ticked editions whether they are enabled or not.
void TestSelection::disabledEditions()
{
    START(session);
    MyWindow &window = session.window;
    clickGrade(window, 2);
    for (QCheckBox *edition : {window.cb_en_rj, window.cb_en_wy, window.cb_en_kp})
        edition->setEnabled(false);

    click(window.cb_en);
    QCOMPARE(window.cb_en->checkState(), Qt::Checked);
    QVERIFY(!window.cb_en->isTristate());
    CHECK_SELECTION(window, {}, true, QStringLiteral("英语 ticked"));

    click(window.cb_en);
    QCOMPARE(window.cb_en->checkState(), Qt::Unchecked);
    CHECK_SELECTION(window, {}, true, QStringLiteral("英语 unticked"));
    for (const QCheckBox *edition : {window.cb_en_rj, window.cb_en_wy, window.cb_en_kp})
        QCOMPARE(edition->checkState(), Qt::Unchecked);

    click(window.cb_kx);
    CHECK_SELECTION(window,
                    (QStringList{QStringLiteral("cb_kx_kj"), QStringLiteral("cb_kx_xj"),
                                 QStringLiteral("cb_kx_yj")}),
                    true, QStringLiteral("科学 ticked"));
    window.cb_kx_xj->setEnabled(false);
    click(window.cb_kx);
    QCOMPARE(window.cb_kx_xj->checkState(), Qt::Unchecked);
    QCOMPARE(window.cb_kx->checkState(), Qt::Unchecked);
    CHECK_SELECTION(window, {}, true, QStringLiteral("科学 unticked"));
}

// Runs that no click makes: a count that would fall below zero, and a run
// for a partly ticked subject box.
void TestSelection::handlerEdges()
{
    START(session);
    MyWindow &window = session.window;
    clickGrade(window, 1);
    click(window.cb_sx_rj);
    QCOMPARE(window.cb_sx->checkState(), Qt::PartiallyChecked);

    // Partly ticked subject: only the status text is written again.
    window.textEdit->setPlainText(QStringLiteral("stale"));
    window.check_santai(window.cb_sx);
    QCOMPARE(window.textEdit->toPlainText(), statusFor(1));
    QCOMPARE(window.cb_sx->checkState(), Qt::PartiallyChecked);
    QCOMPARE(window.cb_sx_bsd->checkState(), Qt::Unchecked);
    CHECK_SELECTION(window, {QStringLiteral("cb_sx_rj")}, true, QStringLiteral("partly ticked"));

    // An unticked edition whose count is already 0: back to 0, 数学 untouched.
    window.dict_js[QStringLiteral("数学")] = 0;
    window.check_santai(window.cb_sx_bsd);
    QCOMPARE(window.dict_js.value(QStringLiteral("数学")), 0);
    QCOMPARE(window.cb_sx->checkState(), Qt::PartiallyChecked);
    QVERIFY(window.cb_sx->isTristate());
    QCOMPARE(namesOf(window.list_yx), QStringList{QStringLiteral("cb_sx_rj")});

    // An unticked edition while list_yx is empty: only the count changes.
    click(window.cb_sx_rj);
    QVERIFY(window.list_yx.isEmpty());
    window.dict_js[QStringLiteral("数学")] = 1;
    window.check_santai(window.cb_sx_rj);
    QCOMPARE(window.dict_js.value(QStringLiteral("数学")), 0);
    QCOMPARE(window.cb_sx->checkState(), Qt::Unchecked);
    QVERIFY(!window.cb_sx->isTristate());
    CHECK_SELECTION(window, {}, true, QStringLiteral("nothing ticked"));
}

// 清空选项 unticks everything through the ordinary handling; the grade and
// the enabled boxes stay.
void TestSelection::clearButton()
{
    START(session);
    MyWindow &window = session.window;
    clickGrade(window, 7);
    for (QCheckBox *box :
         {window.cb_df, window.cb_dl_zt, window.cb_sx, window.cb_wl_kj, window.cb_yw})
        click(box);
    CHECK_SELECTION(window,
                    (QStringList{QStringLiteral("cb_df"), QStringLiteral("cb_dl_zt"),
                                 QStringLiteral("cb_sx_rj"), QStringLiteral("cb_sx_bsd"),
                                 QStringLiteral("cb_wl_kj"), QStringLiteral("cb_yw")}),
                    true, QStringLiteral("ticked"));
    window.cb_ls->setEnabled(false);
    const QStringList enabled = enabledNames(window);
    const int notices = session.prompts.notices.size();

    QTest::mouseClick(window.btn_qk, Qt::LeftButton);
    for (const QCheckBox *box : allBoxes(window))
        QVERIFY2(box->checkState() == Qt::Unchecked, qPrintable(box->objectName()));
    CHECK_SELECTION(window, {}, true, QStringLiteral("cleared"));
    QCOMPARE(window.textEdit->toPlainText(), statusFor(0));
    QCOMPARE(enabledNames(window), enabled);
    QCOMPARE(window.grade_id, 7);
    QCOMPARE(session.prompts.notices.size(), notices);
}

void TestSelection::dateButtonOpensList()
{
    START(session);
    MyWindow &window = session.window;
    QVERIFY(!window.combox_date->view()->isVisible());
    QTest::mouseClick(window.btn_date, Qt::LeftButton);
    QTRY_VERIFY(window.combox_date->view()->isVisible());
    QCOMPARE(window.combox_date->count(), 1);
    window.combox_date->hidePopup();
}

QTEST_MAIN(TestSelection)
#include "tst_selection.moc"
