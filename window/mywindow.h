#pragma once

#include "catalogue/lesson.h"
#include "catalogue/portalclient.h"
#include "download/planrun.h"
#include "support/prompts.h"
#include "support/settings.h"
#include "ui_mainwindow.h"

#include <QCheckBox>
#include <QMainWindow>
#include <QMap>
#include <QStringList>
#include <memory>

class DetailsDialog;
class RootLock;
class ProgressView;
class RunDetails;
class Network;

// The window controller: the window itself, all run-time state, the wiring of
// every widget signal and thin handlers that call into the subsystems.
//
// The class name, the QMainWindow and Ui_MainWindow bases (the form's widgets
// as public members), the public fields and the names of its calls (the
// misspelt ones included) stay as they are because the program's outward
// shape requires them; inside, it is an adapter over the core. Kept only for
// that shape, and not used by the window itself: check_down, create_write_txt, create_dir,
// get_m3u8, down_message_box, header, sub_subject and subject_name_format. Kept in their outward
// form though the core has its own: yes_to_all (0, 1, 2 over RecordedLessons), is_id (which leaves
// an empty record, unlike isRecorded), and the public fields grade_id, list_date, dict_id, list_yx,
// dict_js, combox_index, download_path and select_path, which the handlers read and write as the
// window's state.
class MyWindow : public QMainWindow, public Ui_MainWindow
{
    Q_OBJECT

public:
    explicit MyWindow(QWidget *parent = nullptr);
    // Portal requests and downloads use `settings`.
    explicit MyWindow(const Settings &settings, QWidget *parent = nullptr);
    ~MyWindow() override;

    // Seams for the user's answers; tests install scripted ones.
    void setPrompts(std::unique_ptr<Prompts> prompts);
    void setFolderChooser(std::unique_ptr<FolderChooser> chooser);
    void setFolderOpener(std::unique_ptr<FolderOpener> opener);
    Prompts &prompts() { return *prompts_; }

    // --- Application shell ---
    void set_brower_path();

    // --- Lesson catalogue ---
    // The two headers of every portal request, by name.
    static const QMap<QByteArray, QByteArray> header;
    // The portal requests, on the window's HTTP client and the run's settings.
    PortalClient portal() const;
    static bool sub_subject(const QString &title);
    // The subject key and the base subject of a title followed by its cleaned aspect.
    static QPair<QString, QString> subject_name_format(const QString &subject_title);
    // The subject keys of the boxes in list_yx, joined in tick order.
    QString subject_to_str() const;

    // --- Grade and date ---
    // Grade button: fills the date box with the grade's teaching days.
    void rbclicked();
    // Date box: lists the chosen day's lessons and keeps the boxes it covers.
    void select_data(int index);
    static std::optional<QString> get_week_day(const QString &date);

    // --- Subject selection ---
    void hui_kexuan(const QList<QCheckBox *> &boxes);
    void check_santai(QCheckBox *cb);
    void set_checkbox();
    // "清空选项": unticks every subject box.
    void clear_subjects();
    // "浏览" beside the date box: opens the date box's list.
    void show_date_list();
    // Runs check_santai on every state change of each subject box; part of
    // the wiring, so it runs once the form is built.
    void connect_subject_boxes();
    // The 29 subject boxes in box order.
    QList<QCheckBox *> subject_boxes;

    // --- Downloading ---
    // Whether the download record says the lesson was fetched before: a line
    // ends with its id standing whole, or is its label.
    bool is_id(const QString &contentId, const QString &label = QString());
    // Appends one line to the record or a failure log, with its console lines.
    void create_write_txt(const QString &path_file_name, const QString &subject);
    // Makes a folder below the download root; returns its path.
    QString create_dir(const QString &path);
    // Saves one segment with retries on time-outs: 1 to 5 when saved, 6 after
    // six time-outs, 7 when it failed otherwise.
    int check_down(const QString &url, const QString &filename);

    // --- Download planning ---
    // Fetches one lesson: play address, segments, the joined video, the record.
    void get_m3u8(const QString &contentId, const QString &title, const QString &grade);
    // Fetches a lesson, first asking when the record holds it.
    void down_message_box(const QString &contentId, const QString &subject_name,
                          const QString &grade);
    // Every teaching day of the grade: all lessons, or those of the ticked boxes.
    void all_down(bool flag);
    // The download button: starts the plan and returns; the plan runs in the
    // event loop.
    void download_subjcet();
    // A plan started by the download button is running.
    bool downloading() const;
    // "停止": the running plan ends as it does when the window closes, and
    // the window stays.
    void stopPlan();
    // What happened in the plans since the window opened ("详情").
    const RunDetails &details() const { return *details_; }

    // --- Fields ---
    int grade_id = -1;
    const QStringList grades;
    QList<DateEntry> list_date;
    QList<QCheckBox *> list_yx;
    LessonIndex dict_id;
    QString download_path;
    int combox_index = 0;
    QString select_path;
    // The answer remembered for lessons the record holds: 0 ask, 1 skip
    // them all, 2 fetch them all again.
    int yes_to_all = 0;
    QMap<QString, int> dict_js;

private:
    void wireSignals();
    // The running plan's question: a lesson the record holds (asked, or
    // yes_to_all applied, which keeps a Yes to All or No to All), or a day
    // whose lessons could not be had. The plan waits for the answer.
    void planQuestion(const PlanRun::Question &question);
    // The window is closing: true when it may close now; else the running
    // download is stopped and the window closes once it has ended.
    bool closeWhenStopped();
    // A plan carried out into download_path, shown by the progress view.
    void startPlan(int lessons);
    // The plan has ended: the controls take input again.
    void planEnded();

    const Settings settings_;
    std::unique_ptr<Prompts> prompts_;
    std::unique_ptr<FolderChooser> folderChooser_;
    std::unique_ptr<FolderOpener> folderOpener_;
    // The one HTTP client of the window: portal requests, playlists, segments.
    Network *network_ = nullptr;
    // Declared before the plan: the plan's last events reach them.
    std::unique_ptr<RunDetails> details_;
    DetailsDialog *detailsDialog_ = nullptr;
    std::unique_ptr<ProgressView> progressView_;
    // Carries out the download button's plan; the latest stays until the next.
    std::unique_ptr<PlanRun> plan_;
    // Held from the download button's checks until its plan ends.
    std::unique_ptr<RootLock> rootLock_;
    // What could disturb a running download, locked while it runs.
    QList<QWidget *> locked_;
    // The window was closed while a plan ran: it closes once the plan has ended.
    bool closeWhenEnded_ = false;
    // The grade whose teaching days list_date holds, and the grade whose day
    // dict_id was built from (-1 once a later day failed to load). After a
    // failed request they can differ from grade_id; another grade's or day's
    // lessons are then not used, so nothing is fetched under the wrong
    // grade's name and folder, and the download button says the request failed.
    int datesGrade_ = -1;
    int indexGrade_ = -1;
};
