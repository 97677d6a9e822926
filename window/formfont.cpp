/*
 * Measures whether the form's texts fit and whether fonts exist to show them. chooseFormFont
 * builds throwaway copies of the form, one per font tried, and counts the cut texts through
 * clippedTexts and textFits. It changes the application font while trying and leaves the best one
 * in force, so a QApplication must exist. formTextsHaveFont is a separate question: it gathers the
 * form's texts and asks familiesShow about their characters.
 */
#include "window/formfont.h"

#include "ui_mainwindow.h"

#include <QApplication>
#include <QFontDatabase>
#include <QRawFont>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <optional>

namespace
{
// Compact families in Debian (fonts-arphic-uming): CJK line height 1 em.
const char *const compactFamilies[] = {"AR PL UMing CN"};
constexpr int formPointSize = 9;

// What the parents of `widget` leave visible of it, in its own coordinates.
QRect visiblePart(const QWidget *widget)
{
    // Intersects the widget with each parent up to its window. A widget 40 wide at x = 90 in a
    // parent 100 wide sees that parent from -90 to 9, which leaves 10 pixels visible.
    QRect visible = widget->rect();
    for (const QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        visible &= QRect(widget->mapFrom(parent, QPoint(0, 0)), parent->size());
        if (parent->isWindow())
            break;
    }
    return visible;
}

// Where a button's style puts its text and its indicator (none for a push
// button), by the button's class.
struct ButtonParts {
    const char *className;
    QStyle::SubElement text;
    std::optional<QStyle::SubElement> indicator;
};
const ButtonParts buttonParts[] = {
    {"QCheckBox", QStyle::SE_CheckBoxContents, QStyle::SE_CheckBoxIndicator},
    {"QRadioButton", QStyle::SE_RadioButtonContents, QStyle::SE_RadioButtonIndicator},
    {"QPushButton", QStyle::SE_PushButtonContents, std::nullopt},
};

// Compares the size the text needs with the room the style gives it, cut down to what the parents
// leave visible. Widgets that are neither label nor button always fit.
bool textFits(const QWidget *widget)
{
    QString text;
    QRect room = widget->contentsRect();
    bool indicatorShown = true;
    const QRect visible = visiblePart(widget);
    if (const auto *label = qobject_cast<const QLabel *>(widget)) {
        text = label->text();
    } else if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
        text = button->text();
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = text;
        for (const ButtonParts &parts : buttonParts) {
            if (!button->inherits(parts.className))
                continue;
            room = button->style()->subElementRect(parts.text, &option, button);
            // The check mark or radio circle must be visible as a whole; a partly hidden one
            // counts as cut off even if the text fits.
            if (parts.indicator)
                indicatorShown = visible.contains(
                    button->style()->subElementRect(*parts.indicator, &option, button));
        }
    } else {
        return true;
    }
    // The large rectangle keeps the measurement from being limited by the widget, and the mnemonic
    // flag keeps an "&" shortcut mark from counting as a character.
    const QSize needed = widget->fontMetrics()
                             .boundingRect(QRect(0, 0, 4096, 4096), Qt::TextShowMnemonic, text)
                             .size();
    room &= visible;
    return indicatorShown && needed.width() <= room.width() && needed.height() <= room.height();
}

// How many texts a freshly built form cuts off with the fonts now in force.
int clippedCount()
{
    QMainWindow window;
    // Lets show() lay out and style the form without a window appearing on screen.
    window.setAttribute(Qt::WA_DontShowOnScreen);
    Ui_MainWindow form;
    form.setupUi(&window);
    window.show();
    return clippedTexts(&window).size();
}

} // namespace

QStringList clippedTexts(const QWidget *root)
{
    QStringList clipped;
    // isVisibleTo asks whether a widget would show along with root, so root itself may be hidden.
    for (const QWidget *widget : root->findChildren<QWidget *>())
        if (widget->isVisibleTo(root) && !textFits(widget))
            clipped << widget->objectName();
    return clipped;
}

void chooseFormFont()
{
    int fewest = clippedCount();
    if (fewest == 0)
        return;
    // Saved before the first trial, since each trial replaces the application font.
    QFont best = QApplication::font();
    const QStringList installed = QFontDatabase().families();
    for (const char *family : compactFamilies) {
        if (!installed.contains(QLatin1String(family)))
            continue;
        QApplication::setFont(QFont(QString::fromLatin1(family), formPointSize));
        const int clipped = clippedCount();
        if (clipped == 0)
            return;
        // A tie keeps the earlier font. With 5 texts cut at first, a family that cuts 3 becomes
        // the best, and a later one must cut fewer than 3.
        if (clipped < fewest) {
            fewest = clipped;
            best = QApplication::font();
        }
    }
    // The last family tried is still in force here, even if it was worse.
    QApplication::setFont(best);
}

// Each character needs at least one family that has it, not the same one for all. ASCII is taken
// for granted, so an empty family list passes only for pure ASCII text.
bool familiesShow(const QStringList &families, const QString &text)
{
    // Raw fonts: a QFont's metrics would answer for its fallbacks too.
    QList<QRawFont> fonts;
    for (const QString &family : families)
        fonts << QRawFont::fromFont(QFont(family));
    for (const uint character : text.toUcs4()) {
        if (character < 0x80)
            continue;
        if (std::none_of(fonts.begin(), fonts.end(), [character](const QRawFont &font) {
                return font.isValid() && font.supportsCharacter(character);
            }))
            return false;
    }
    return true;
}

bool formTextsHaveFont()
{
    // Never shown, because only the texts are read and no layout is needed.
    QMainWindow window;
    Ui_MainWindow form;
    form.setupUi(&window);
    QString texts = window.windowTitle();
    for (const QWidget *widget : window.findChildren<QWidget *>()) {
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            texts += label->text();
        else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            texts += button->text();
    }
    // Fonts that hold Chinese characters list themselves for the script.
    return familiesShow(QFontDatabase().families(QFontDatabase::SimplifiedChinese), texts);
}
