/*
 * Builds the main window and joins its form to the parts that prompt, download and report
 * progress. The constructor first completes the form, then creates the helpers, and connects the
 * widget signals last, so no handler wired there runs against a half-built window. Console events
 * flow into the run details, which the details dialog shows, while the progress view calls back to
 * stop the plan, open the folder or show that dialog. The folder handler at the end sets the
 * download path those actions use.
 */
#include "window/mywindow.h"

#include "catalogue/grades.h"
#include "download/plan.h"
#include "download/planrun.h"
#include "download/rootlock.h"
#include "net/network.h"
#include "support/console.h"
#include "support/downloadroot.h"
#include "window/detailsdialog.h"
#include "window/formaccess.h"
#include "window/messageboxprompts.h"
#include "window/progressview.h"
#include "window/rundetails.h"
#include "window/windowicon.h"
#include "window/windowwatcher.h"

namespace
{
// Grade id of each grade button; the id, not the number in the name, is the grade.
struct GradeButton {
    QRadioButton *Ui_MainWindow::*button;
    int id;
};
// Ids run one below the button number except at the end, where the order turns: radio_11 gives 10
// and radio_12 gives 9.
const GradeButton gradeButtons[] = {
    {&Ui_MainWindow::radio_1, 0},   {&Ui_MainWindow::radio_2, 1},  {&Ui_MainWindow::radio_3, 2},
    {&Ui_MainWindow::radio_4, 3},   {&Ui_MainWindow::radio_5, 4},  {&Ui_MainWindow::radio_6, 5},
    {&Ui_MainWindow::radio_7, 6},   {&Ui_MainWindow::radio_8, 7},  {&Ui_MainWindow::radio_9, 8},
    {&Ui_MainWindow::radio_11, 10}, {&Ui_MainWindow::radio_12, 9},
};
} // namespace

MyWindow::MyWindow(QWidget *parent) : MyWindow(Settings(), parent) {}

MyWindow::MyWindow(const Settings &settings, QWidget *parent)
    : QMainWindow(parent), grades(gradeNames()), settings_(settings)
{
    setupUi(this);
    // The form reads quorvel.png from the working directory.
    setWindowIcon(iconOrBuiltIn(windowIcon()));
    for (const GradeButton &entry : gradeButtons) {
        // Taken out and added again so that each button carries the table's id instead of the one
        // it got in the form.
        btn_group->removeButton(this->*entry.button);
        btn_group->addButton(this->*entry.button, entry.id);
    }
    nameControls(this);
    orderTabs(this);
    pressButtonsOnReturn(this);
    readableDisabledLists(this);
    statusbar->showMessage(QStringLiteral("  感谢中国电信天翼高清提供视频源"));

    combox_date->clear();
    combox_date->addItem(QStringLiteral("请选择"));

    const DefaultRoot root = defaultRoot();
    download_path = root.root;
    le_dz->setPlaceholderText(root.placeholder);
    // The seven subjects that have edition boxes start with none ticked.
    for (const char *subject : {"数学", "生物", "历史", "英语", "物理", "科学", "地理"})
        dict_js.insert(QString::fromUtf8(subject), 0);

    prompts_ = std::make_unique<MessageBoxPrompts>(this);
    folderChooser_ = std::make_unique<FolderDialogChooser>(this);
    folderOpener_ = std::make_unique<DesktopFolderOpener>();
    network_ = new Network(settings_, this);
    details_ = std::make_unique<RunDetails>();
    // The watcher writes to details_, so details_ must exist before this call and the destructor
    // must clear the watcher.
    setConsoleWatcher(this, [this](const ConsoleEvent &event) { details_->consoleEvent(event); });
    detailsDialog_ = new DetailsDialog(*details_, this);
    ProgressView::Actions actions;
    actions.stop = [this] { stopPlan(); };
    // Both members are read at the click, so a later setFolderOpener() or a newly chosen folder
    // takes effect here.
    actions.openFolder = [this] { folderOpener_->openFolder(download_path); };
    actions.details = [this] {
        detailsDialog_->show();
        detailsDialog_->raise();
    };
    progressView_ = std::make_unique<ProgressView>(statusbar, std::move(actions));
    locked_ = {gbox_xd, gbox_xk, gbox_other, btn_qk, btn_down};
    new WindowWatcher(
        this, [this] { return closeWhenStopped(); }, [this] { progressView_->userActed(); });

    wireSignals();
}

MyWindow::~MyWindow()
{
    // Runs before the members are destroyed, so no console line can reach a details_ that is gone.
    clearConsoleWatcher(this);
}

void MyWindow::setPrompts(std::unique_ptr<Prompts> prompts)
{
    prompts_ = std::move(prompts);
}

void MyWindow::setFolderChooser(std::unique_ptr<FolderChooser> chooser)
{
    folderChooser_ = std::move(chooser);
}

void MyWindow::setFolderOpener(std::unique_ptr<FolderOpener> opener)
{
    folderOpener_ = std::move(opener);
}

// Connections in a fixed order: handlers on the same signal run in this order.
void MyWindow::wireSignals()
{
    const auto gradeClicked = QOverload<QAbstractButton *>::of(&QButtonGroup::buttonClicked);
    connect(btn_group, gradeClicked, this, &MyWindow::rbclicked);
    connect(btn_group, gradeClicked, this, &MyWindow::set_checkbox);
    connect(btn_dz, &QPushButton::clicked, this, &MyWindow::set_brower_path);
    connect(btn_down, &QPushButton::clicked, this, &MyWindow::download_subjcet);
    // activated comes only from the user's choice, so clearing and refilling the box in code does
    // not run select_data().
    connect(combox_date, QOverload<int>::of(&QComboBox::activated), this, &MyWindow::select_data);
    connect_subject_boxes();
    connect(btn_qk, &QPushButton::clicked, this, &MyWindow::clear_subjects);
    connect(btn_date, &QPushButton::clicked, this, &MyWindow::show_date_list);
}

void MyWindow::set_brower_path()
{
    select_path = le_dz->text();
    const DefaultRoot root = defaultRoot();
    // The dialog opens at the path in the text field only once a folder other than the default
    // root is in use and the field is not empty.
    const QString start =
        (download_path == root.root || select_path.isEmpty()) ? root.startFolder : select_path;
    const QString chosen = folderChooser_->chooseFolder(QStringLiteral("浏览"), start);
    // Cancelling keeps both the download path and the text field as they were.
    if (chosen.isEmpty())
        return;
    download_path = chosen;
    le_dz->setText(chosen);
}
