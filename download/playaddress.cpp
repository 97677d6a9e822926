/*
 * Puts one question to a callback until an answer fits or the tries run out. Answers come back
 * through the event loop and lead to another ask or to finish. Start, cancel and finish each move
 * run_ on, so an answer to an older run is dropped.
 */
#include "download/playaddress.h"

namespace
{
constexpr int playLookups = 3;
} // namespace

PlayAddressLookup::PlayAddressLookup(Lookup lookup) : lookup_(std::move(lookup))
{
    cancelled_.setSingleShot(true);
    cancelled_.setInterval(0);
    connect(&cancelled_, &QTimer::timeout, this, [this] {
        emit finished({Outcome::cancellation(), QString()});
    });
}

void PlayAddressLookup::start(const QString &contentId)
{
    // A cancel not yet reported is dropped here, so only the new run emits finished.
    cancelled_.stop();
    ++run_;
    running_ = true;
    contentId_ = contentId;
    asked_ = 0;
    ask();
}

void PlayAddressLookup::cancel()
{
    if (!running_)
        return;
    running_ = false;
    ++run_;
    cancelled_.start();
}

void PlayAddressLookup::ask()
{
    // The first three calls see 0, 1 and 2 and ask; a fourth sees 3 and fails.
    if (asked_++ == playLookups)
        return finish({Outcome::failure(QStringLiteral("抱歉无法下载。")), QString()});
    // The answer is taken up from the event loop, however the lookup gives it.
    const int run = run_;
    lookup_(contentId_, [this, run](const std::optional<QString> &url) {
        QMetaObject::invokeMethod(
            this,
            [this, run, url] {
                if (run == run_)
                    answered(url);
            },
            Qt::QueuedConnection);
    });
}

void PlayAddressLookup::answered(const std::optional<QString> &url)
{
    if (!url || !url->contains(QLatin1String(".mp4.m3u8")))
        return ask();
    finish({Outcome::success(), *url});
}

void PlayAddressLookup::finish(const PlayAddress &address)
{
    running_ = false;
    ++run_;
    emit finished(address);
}
