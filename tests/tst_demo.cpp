#include "support/settings.h"
#include "testportal/testportal.h"
#include "tests/support/mp4check.h"
#include "tests/support/scripted.h"
#include "tests/support/testfiles.h"
#include "tests/support/windowplan.h"
#include "tools/samplelessons.h"
#include "tools/samplemedia.h"
#include "window/mywindow.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The demo as a user runs it: the sample portal, a folder chosen, a grade,
// a day and a box clicked, the download button pressed; the video plays.
class TestDemo : public QObject
{
    Q_OBJECT

private slots:
    void downloadFromSamplePortal();
    void commandLineDemo();
};

void TestDemo::downloadFromSamplePortal()
{
    QTemporaryDir media;
    QVERIFY(sample::ensureVideos(media.path()));
    TestPortal portal;
    sample::serve(portal, media.path());
    Settings settings;
    settings.portalHost = portal.hostPort();

    QTemporaryDir root;
    ScriptedFolderChooser::Shared dialog;
    dialog.answers << root.path();
    ScriptedPrompts::Shared prompts;
    MyWindow window(settings);
    window.setFolderChooser(std::make_unique<ScriptedFolderChooser>(dialog));
    window.setPrompts(std::make_unique<ScriptedPrompts>(prompts));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ConsoleCapture console;

    QTest::mouseClick(window.btn_dz, Qt::LeftButton);
    QTest::mouseClick(window.radio_7, Qt::LeftButton, {}, QPoint(8, window.radio_7->height() / 2));
    QCOMPARE(window.combox_date->count(), 4);
    emit window.combox_date->activated(1);
    QCOMPARE(window.downEdit->toPlainText(), QStringLiteral("1:语文-（部编版）古诗二首\n"
                                                            "2:数学-（人教版）认识图形\n"
                                                            "3:道德与法治-（部编版）我们的班级\n"));
    QTest::mouseClick(window.cb_sx_rj, Qt::LeftButton, {},
                      QPoint(8, window.cb_sx_rj->height() / 2));
    QCOMPARE(window.textEdit->toPlainText(), QStringLiteral("已选【1】门课"));
    QTest::mouseClick(window.btn_down, Qt::LeftButton);
    waitForPlan(window);
    QVERIFY(prompts.notices.isEmpty());
    QVERIFY(prompts.questions.isEmpty());

    const QString label =
        QStringLiteral("2020-03-02-七年级-数学-（人教版）认识图形-示例教师90006001");
    const QString video = root.path() + QStringLiteral("/七年级/") + label + QStringLiteral(".mp4");
    QVERIFY2(QFile::exists(video), qPrintable(console.lines.join('\n')));
    QCOMPARE(readAll(root.path() + "/ydown.txt"), (label + "\n").toUtf8());
    // That lesson is the sample's encrypted one: decrypted on the way in.
    QCOMPARE(sample::videoOf("90006001"), sample::encryptedVideo);
    QVERIFY(readAll(media.path() + "/video3/lesson.mp4.m3u8").contains("METHOD=AES-128"));
    // The program's default: the lesson remuxed into an MP4 file.
    QCOMPARE(mp4Faults(video, "h264,aac", 6.0), QString());
}

// quorvel-cli --demo as a package user runs it: the sample portal beside the
// program, with the videos made at build time, stands in for any portal.
void TestDemo::commandLineDemo()
{
    QTemporaryDir root;
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QUORVEL_PORTAL", "portal.invalid");
    cli.setProcessEnvironment(env);
    cli.start(QUORVEL_CLI, {"--demo", "get", "七年级", "--day", "1", "--subject", "数学人教",
                            "--out", root.path()});
    QVERIFY(cli.waitForFinished(60000));
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0, qPrintable(err));
    QVERIFY2(QString::fromUtf8(cli.readAllStandardOutput()).contains("下载结束：完成1课"),
             qPrintable(err));
    const QString video =
        root.path() + "/七年级/2020-03-02-七年级-数学-（人教版）认识图形-示例教师90006001.mp4";
    QCOMPARE(mp4Faults(video, "h264,aac", 6.0), QString());
}

QTEST_MAIN(TestDemo)
#include "tst_demo.moc"
