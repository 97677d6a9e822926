#include "net/network.h"

#include "support/settings.h"

#include <QNetworkRequest>
#include <QSslCertificate>

Network::Network(const Settings &settings, QObject *parent)
    : QNetworkAccessManager(parent), tls_(QSslConfiguration::defaultConfiguration())
{
    tls_.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Setting the list also stops Qt from looking into the system's store.
    if (!settings.caFile.isEmpty())
        tls_.setCaCertificates(QSslCertificate::fromPath(settings.caFile, QSsl::Pem));
}

QNetworkReply *Network::createRequest(Operation op, const QNetworkRequest &request,
                                      QIODevice *outgoingData)
{
    if (request.url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    QNetworkRequest trusted(request);
    trusted.setSslConfiguration(tls_);
    return QNetworkAccessManager::createRequest(op, trusted, outgoingData);
}
