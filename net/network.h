#pragma once

#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QString>
#include <optional>

struct Settings;

// The client that every request of a front end goes through. An https
// request trusts the certificates of the settings' CA bundle, or else the
// system's, and its peer is always verified: a certificate fault fails the
// request, never bypassed.
class Network : public QNetworkAccessManager
{
    Q_OBJECT
public:
    explicit Network(const Settings &settings, QObject *parent = nullptr);

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    const QSslConfiguration &tls();

    QString caFile_;
    // Read once, at the first https request: a system bundle holds a few
    // hundred certificates, which a lesson over http never needs.
    std::optional<QSslConfiguration> tls_;
};
